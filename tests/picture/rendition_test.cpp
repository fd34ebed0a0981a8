// Renditions: a picture loaded while the drawn size is known keeps only its
// scaled rendition, and draws exactly what the whole decoded picture draws.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture_support.h"
#include "platform/picture/image.h"
#include "platform/picture/picture.h"
#include "platform/picture/render.h"

using namespace pictest;

namespace {

// A detailed W x H JPEG (gradients and noise, so every filter tap counts),
// with an EXIF orientation tag when `orientation` is not 1.
std::vector<uint8_t> MakeJpeg(int w, int h, int orientation) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245 + 12345;
            uint8_t* p = &rgb[((size_t)y * w + x) * 3];
            p[0] = (uint8_t)(128 + 100 * std::sin(x * 0.031 + y * 0.007) + ((seed >> 16) & 15));
            p[1] = (uint8_t)(y * 255 / h);
            p[2] = (uint8_t)((x ^ y) & 255);
        }
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    if (orientation != 1) {
        // "Exif\0\0", little-endian TIFF, one IFD entry: Orientation, SHORT, 1.
        const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                0x12, 0x01, 3, 0, 1, 0, 0, 0, (uint8_t)orientation, 0, 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[(size_t)c.next_scanline * w * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

int g_cx = 0, g_cy = 0;
bool FixedSize(int, int, int* cx, int* cy) {
    *cx = g_cx;
    *cy = g_cy;
    return true;
}

// Loads `bytes` with pictures drawn at cx x cy (0 x 0: no rendition).
IPicture* LoadDrawnAt(const std::vector<uint8_t>& bytes, int cx, int cy) {
    g_cx = cx;
    g_cy = cy;
    plat::SetPictureRenditionSize(cx > 0 ? &FixedSize : nullptr);
    IPicture* p = Load(bytes);
    plat::SetPictureRenditionSize(nullptr);
    return p;
}

void Draw(IPicture* p, Surface& s, int x, int y, int cx, int cy) {
    LONG hw = 0, hh = 0;
    p->get_Width(&hw);
    p->get_Height(&hh);
    ASSERT_EQ(p->Render(&s.dc, x, y, cx, cy, 0, hh, hw, -hh, nullptr), S_OK);
}

bool SamePixels(const Surface& a, const Surface& b) {
    return a.bm.pixels.size() == b.bm.pixels.size() &&
           std::memcmp(a.bm.pixels.data(), b.bm.pixels.data(), a.bm.pixels.size()) == 0;
}

}  // namespace

// The rendition, drawn where the placement draws it (clipped at the edges
// too), is byte for byte the whole picture drawn there, for upright and
// turned JPEGs, shrunk, stretched and enlarged along one axis, with the
// vector loops and without.
TEST(Rendition, DrawsWhatTheWholePictureDraws) {
    struct Case {
        int orientation, cx, cy, x, y, sw, sh;
    } cases[] = {
        {1, 640, 427, 0, 0, 640, 427},    // fitted
        {1, 1024, 682, 0, -1, 1024, 680},  // fitted, a row cut off at the top and the bottom
        {1, 321, 241, 7, 3, 321, 241},    // stretched
        {1, 800, 1200, -80, -60, 640, 480},  // narrower, taller: clipped on every side
        {6, 427, 640, 5, 0, 440, 640},     // turned a quarter
        {3, 320, 213, 0, 0, 320, 213},     // turned half
        {8, 300, 450, 0, 0, 300, 450},
    };
    const bool avx2 = pic::SetVectorLoops(true);
    for (int orientation : {1, 6, 3, 8}) {
        const std::vector<uint8_t> jpeg = MakeJpeg(1500, 1000, orientation);
        IPicture* whole = LoadDrawnAt(jpeg, 0, 0);
        ASSERT_NE(whole, nullptr);
        for (const Case& c : cases) {
            if (c.orientation != orientation) continue;
            for (bool vector : {true, false}) {
                if (!vector && !avx2) continue;
                pic::SetVectorLoops(vector);
                SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", " << c.cx << "x" << c.cy
                                                << (vector ? ", vector loops" : ", plain loops"));
                IPicture* rendition = LoadDrawnAt(jpeg, c.cx, c.cy);
                ASSERT_NE(rendition, nullptr);
                Surface expected(c.sw, c.sh, 0x55), got(c.sw, c.sh, 0x55);
                Draw(whole, expected, c.x, c.y, c.cx, c.cy);
                Draw(rendition, got, c.x, c.y, c.cx, c.cy);
                EXPECT_TRUE(SamePixels(expected, got));
                // Drawn again at the same size: still the same.
                Draw(rendition, got, c.x, c.y, c.cx, c.cy);
                EXPECT_TRUE(SamePixels(expected, got));
                rendition->Release();
            }
        }
        whole->Release();
    }
    pic::SetVectorLoops(true);
}

// A rendition holds a fraction of the picture's memory; another size, and
// the pixels themselves, bring the whole picture back, as decoded.
TEST(Rendition, OtherSizesAndThePixelsDecodeThePictureAgain) {
    const std::vector<uint8_t> jpeg = MakeJpeg(1500, 1000, 1);
    const size_t before = pic::MemoryCharged();
    IPicture* whole = LoadDrawnAt(jpeg, 0, 0);
    ASSERT_NE(whole, nullptr);
    const size_t wholeBytes = pic::MemoryCharged() - before;
    IPicture* rendition = LoadDrawnAt(jpeg, 300, 200);
    ASSERT_NE(rendition, nullptr);
    EXPECT_LT(pic::MemoryCharged() - before - wholeBytes, wholeBytes / 20);

    LONG hw = 0, hh = 0, rw = 0, rh = 0;
    whole->get_Width(&hw);
    whole->get_Height(&hh);
    rendition->get_Width(&rw);
    rendition->get_Height(&rh);
    EXPECT_EQ(rw, hw);
    EXPECT_EQ(rh, hh);

    // Another size, and a part of the picture.
    Surface expected(500, 400), got(500, 400);
    Draw(whole, expected, 10, 10, 450, 300);
    ASSERT_EQ(whole->Render(&expected.dc, 0, 0, 200, 100, 1000, 2000, 3000, -1500, nullptr), S_OK);
    Draw(rendition, got, 10, 10, 450, 300);
    ASSERT_EQ(rendition->Render(&got.dc, 0, 0, 200, 100, 1000, 2000, 3000, -1500, nullptr), S_OK);
    EXPECT_TRUE(SamePixels(expected, got));

    // The pixels: the decoded picture's, and changes to them show.
    OLE_HANDLE hw0 = 0, hr0 = 0;
    ASSERT_EQ(whole->get_Handle(&hw0), S_OK);
    ASSERT_EQ(rendition->get_Handle(&hr0), S_OK);
    DIBSECTION a{}, b{};
    ASSERT_NE(GetObject((HGDIOBJ)hw0, sizeof a, &a), 0);
    ASSERT_NE(GetObject((HGDIOBJ)hr0, sizeof b, &b), 0);
    ASSERT_EQ(b.dsBm.bmWidth, 1500);
    ASSERT_EQ(b.dsBm.bmHeight, 1000);
    ASSERT_EQ(b.dsBm.bmBitsPixel, 24);
    const size_t bytes = (size_t)a.dsBm.bmWidthBytes * a.dsBm.bmHeight;
    EXPECT_EQ(std::memcmp(a.dsBm.bmBits, b.dsBm.bmBits, bytes), 0);
    std::memset(a.dsBm.bmBits, 0x20, bytes);
    std::memset(b.dsBm.bmBits, 0x20, bytes);
    Draw(whole, expected, 0, 0, 300, 200);
    Draw(rendition, got, 0, 0, 300, 200);
    EXPECT_TRUE(SamePixels(expected, got));
    EXPECT_EQ(*got.px(100, 100), 0x20);
    whole->Release();
    rendition->Release();
    EXPECT_EQ(pic::MemoryCharged(), before);
}
