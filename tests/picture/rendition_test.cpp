// Renditions: a picture loaded while the drawn size is known keeps only its
// scaled rendition, and draws exactly what the whole decoded picture draws.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture_support.h"
#include "platform/picture/dispose.h"
#include "platform/picture/image.h"
#include "platform/picture/picture.h"
#include "platform/picture/render.h"

using namespace pictest;

// What the picture memory budget holds once the pixels let go so far are
// freed (big ones are freed on a thread of their own).
static size_t Charged() {
    plat::WaitForDisposals();
    return pic::MemoryCharged();
}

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

size_t StrideFor16(int w) { return ((size_t)w * 2 + 3) & ~(size_t)3; }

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
    const size_t before = Charged();
    IPicture* whole = LoadDrawnAt(jpeg, 0, 0);
    ASSERT_NE(whole, nullptr);
    const size_t wholeBytes = Charged() - before;
    IPicture* rendition = LoadDrawnAt(jpeg, 300, 200);
    ASSERT_NE(rendition, nullptr);
    EXPECT_LT(Charged() - before - wholeBytes, wholeBytes / 20);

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
    EXPECT_EQ(Charged(), before);
}

// The whole picture drawn within the rendition's size comes from the
// rendition, scaled by the same resampler, without decoding the picture;
// bigger drawings, parts of the picture and the literal switch decode it.
TEST(Rendition, SmallerDrawingsComeFromTheRendition) {
    const std::vector<uint8_t> jpeg = MakeJpeg(1500, 1000, 1);
    IPicture* whole = LoadDrawnAt(jpeg, 0, 0);
    ASSERT_NE(whole, nullptr);
    LONG hw = 0, hh = 0;
    whole->get_Width(&hw);
    whole->get_Height(&hh);
    // The rendition, as the whole picture draws it at 640 x 427.
    Surface r(640, 427);
    Draw(whole, r, 0, 0, 640, 427);
    pic::SourceView rv;
    rv.width = 640;
    rv.height = 427;
    rv.stride = r.bm.stride;
    rv.bottomUp = false;
    rv.pixels = r.bm.pixels.data();
    struct Case {
        int x, y, cx, cy;
        bool part, literal, decodes;
    } cases[] = {
        {0, 0, 640, 427, false, false, false},   // the rendition itself
        {5, 3, 320, 213, false, false, false},   // half
        {-40, 7, 640, 100, false, false, false},  // squeezed, clipped
        {0, 0, 1, 1, false, false, false},
        {0, 0, 641, 427, false, false, true},    // wider
        {0, 0, 600, 428, false, false, true},    // taller
        {0, 0, 320, 213, true, false, true},     // a part of the picture
        {0, 0, 320, 213, false, true, true},     // drawn from the picture itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy << (c.part ? " part" : "")
                                        << (c.literal ? " literal" : ""));
        IPicture* p = LoadDrawnAt(jpeg, 640, 427);
        ASSERT_NE(p, nullptr);
        const bool bWas = plat::SetDrawsFromRendition(!c.literal);
        const uint64_t before = plat::PictureFullDecodes();
        Surface got(700, 500, 0x55), expected(700, 500, 0x55);
        if (c.part) {
            ASSERT_EQ(p->Render(&got.dc, c.x, c.y, c.cx, c.cy, 100, hh, hw / 2, -hh / 2, nullptr), S_OK);
            ASSERT_EQ(whole->Render(&expected.dc, c.x, c.y, c.cx, c.cy, 100, hh, hw / 2, -hh / 2, nullptr), S_OK);
        } else {
            Draw(p, got, c.x, c.y, c.cx, c.cy);
            if (c.decodes) {
                Draw(whole, expected, c.x, c.y, c.cx, c.cy);
            } else {
                pic::DestView d;
                d.pixels = expected.bm.pixels.data();
                d.width = 700;
                d.height = 500;
                d.stride = expected.bm.stride;
                ASSERT_TRUE(pic::RenderScaled(rv, d, c.x, c.y, c.cx, c.cy, 0, 0, 640, 427));
            }
        }
        EXPECT_EQ(plat::PictureFullDecodes() - before, c.decodes ? 1u : 0u);
        EXPECT_TRUE(SamePixels(expected, got));
        plat::SetDrawsFromRendition(bWas);
        p->Release();
    }
    whole->Release();
}

// The size and pixel format of a picture kept as its rendition are known
// without decoding it, and are those of the bitmap get_Handle gives once it
// is decoded: JPEGs upright (scaled as they are decoded) and turned, on a
// 24-bit and a 16-bit screen; BMPs with a palette, with 5-6-5 and 32-bit masks.
TEST(Rendition, FormatWithoutDecoding) {
    std::vector<uint8_t> rows565(StrideFor16(400) * 300, 0x5A);
    std::vector<uint8_t> rows32((size_t)400 * 4 * 300, 0x33);
    std::vector<uint8_t> rows8((size_t)400 * 300);
    for (size_t i = 0; i < rows8.size(); i++) rows8[i] = (uint8_t)(i % 3);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int screenBits;
    } cases[] = {
        {"jpeg upright", MakeJpeg(600, 400, 1), 32},
        {"jpeg turned", MakeJpeg(600, 400, 6), 32},
        {"jpeg, 16-bit screen", MakeJpeg(600, 400, 1), 16},
        {"bmp palette", MakeBmp(400, 300, 8, rows8, {0x102030, 0x405060, 0x708090}), 32},
        {"bmp 5-6-5", MakeBmp(400, 300, 16, rows565, {}, 3, {0xF800, 0x07E0, 0x001F}), 32},
        {"bmp 32", MakeBmp(400, 300, 32, rows32, {}, 3, {0xFF0000, 0x00FF00, 0x0000FF}), 32},
    };
    const int bits = plat::Display().bitsPixel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Display().bitsPixel = c.screenBits;
        IPicture* p = LoadDrawnAt(c.bytes, 150, 100);
        plat::Display().bitsPixel = bits;
        ASSERT_NE(p, nullptr);
        const uint64_t before = plat::PictureFullDecodes();
        plat::PictureFormat f;
        ASSERT_TRUE(plat::GetPictureFormat(p, &f));
        EXPECT_EQ(plat::PictureFullDecodes(), before);
        OLE_HANDLE h = 0;
        ASSERT_EQ(p->get_Handle(&h), S_OK);
        EXPECT_EQ(plat::PictureFullDecodes(), before + 1);
        DIBSECTION ds{};
        ASSERT_NE(GetObject((HGDIOBJ)h, sizeof ds, &ds), 0);
        EXPECT_EQ(f.width, ds.dsBm.bmWidth);
        EXPECT_EQ(f.height, ds.dsBm.bmHeight);
        EXPECT_EQ(f.bitsPixel, ds.dsBm.bmBitsPixel);
        const bool masks = ds.dsBmih.biCompression == BI_BITFIELDS;
        for (int i = 0; i < 3; i++) EXPECT_EQ(f.masks[i], masks ? ds.dsBitfields[i] : 0u);
        EXPECT_EQ(f.palette, ds.dsBmih.biClrUsed > 0);
        // Decoded, the picture answers the same.
        plat::PictureFormat g;
        ASSERT_TRUE(plat::GetPictureFormat(p, &g));
        EXPECT_EQ(g.width, f.width);
        EXPECT_EQ(g.height, f.height);
        EXPECT_EQ(g.bitsPixel, f.bitsPixel);
        for (int i = 0; i < 3; i++) EXPECT_EQ(g.masks[i], f.masks[i]);
        EXPECT_EQ(g.palette, f.palette);
        p->Release();
    }
    // Any other object is not a loaded picture.
    plat::PictureFormat f;
    EXPECT_FALSE(plat::GetPictureFormat(nullptr, &f));
}

// A picture's own pixels decoded in the background while only its rendition
// is held: drawings within the rendition still come from the rendition, the
// first that needs the picture takes the background decode (the same pixels
// as a plain load), and a picture released while its decode runs gives its
// memory back.
TEST(Rendition, BackgroundDecodeOfThePictureItself) {
    const std::vector<uint8_t> jpeg = MakeJpeg(1500, 1000, 1);
    const size_t before = Charged();
    IPicture* whole = LoadDrawnAt(jpeg, 0, 0);
    IPicture* rendition = LoadDrawnAt(jpeg, 300, 200);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(rendition, nullptr);
    Surface expected(700, 500), got(700, 500), fromRendition(700, 500);
    Draw(rendition, fromRendition, 5, 5, 200, 150);
    plat::StartFullPictureDecode(rendition);
    plat::StartFullPictureDecode(rendition);  // once is enough
    Draw(rendition, got, 5, 5, 200, 150);
    EXPECT_TRUE(SamePixels(fromRendition, got));
    Draw(whole, expected, 5, 5, 200, 150);
    Draw(whole, expected, 0, 0, 650, 450);
    Draw(rendition, got, 0, 0, 650, 450);  // past the rendition: the picture itself
    EXPECT_TRUE(SamePixels(expected, got));
    OLE_HANDLE hw = 0, hr = 0;
    ASSERT_EQ(whole->get_Handle(&hw), S_OK);
    ASSERT_EQ(rendition->get_Handle(&hr), S_OK);
    DIBSECTION a{}, b{};
    ASSERT_NE(GetObject((HGDIOBJ)hw, sizeof a, &a), 0);
    ASSERT_NE(GetObject((HGDIOBJ)hr, sizeof b, &b), 0);
    ASSERT_EQ(b.dsBm.bmWidth, 1500);
    EXPECT_EQ(std::memcmp(a.dsBm.bmBits, b.dsBm.bmBits, (size_t)a.dsBm.bmWidthBytes * a.dsBm.bmHeight), 0);
    rendition->Release();

    for (int i = 0; i < 3; ++i) {
        IPicture* p = LoadDrawnAt(jpeg, 300, 200);
        ASSERT_NE(p, nullptr);
        plat::StartFullPictureDecode(p);
        p->Release();
    }
    plat::StartFullPictureDecode(whole);  // holds the picture itself: nothing to do
    whole->Release();
    EXPECT_EQ(Charged(), before);
}
