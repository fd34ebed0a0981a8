// Loading picture files into the picture object and measuring them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ole.h"
#include "platform/picture/prefetch.h"
#include "saver/core/viewinfo.h"
#include "saver/pictures/pictures.h"
#include "saver/pictures/pictures_internal.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;

namespace {

// The width is in HIMETRIC units, not pixels, and p must not be null.
int WidthOf(IPicture* p) {
    OLE_XSIZE_HIMETRIC cx = 0;
    p->get_Width(&cx);
    return cx;
}

TEST(ReadFileToMemory, ReadsTheWholeFileAndFailsCleanly) {
    EffectHarness h;
    // The size is above 64 KB and not a round number, so a length cut to 16 bits or a lost last
    // partial block would show up in the checks.
    std::vector<uint8_t> bytes(70001);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 7);
    std::string good = h.AddFile("data.bin", bytes);
    std::string empty = h.AddFile("empty.jpg", {});

    HGLOBAL hMem = (HGLOBAL)1;
    DWORD dwSize = 0;
    ASSERT_EQ(ReadFileToMemory(good.c_str(), &hMem, &dwSize), 1);
    ASSERT_NE(hMem, nullptr);
    EXPECT_EQ(dwSize, bytes.size());
    EXPECT_EQ(GlobalSize(hMem), bytes.size());
    const uint8_t* p = (const uint8_t*)GlobalLock(hMem);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, bytes.data(), bytes.size()), 0);
    GlobalUnlock(hMem);
    // On success the block belongs to the caller, who unlocks and frees it.
    GlobalFree(hMem);

    const std::string missing = h.Folder() + "/missing.bmp";
    // An empty file counts as a failure just like a missing one, and so does a path that names a
    // folder.
    for (const std::string& path : {empty, missing, h.Folder()}) {
        SCOPED_TRACE(path);
        // Set to a non-null value for each path, so that nullptr afterwards proves the failing
        // call cleared it.
        hMem = (HGLOBAL)1;
        EXPECT_EQ(ReadFileToMemory(path.c_str(), &hMem, &dwSize), 0);
        EXPECT_EQ(hMem, nullptr);
    }
}

TEST(LoadPictureFile, RecognisesTheFormatByContent) {
    EffectHarness h;
    Image pic = Image::Pattern(40, 30);
    std::string bmpAsJpg = h.AddBmp("photo.jpg", pic);
    std::string jpegAsBmp = h.AddJpeg("picture.bmp", Image(64, 48, RGB(200, 100, 50)));
    std::string textAsGif = h.AddFile("anim.gif", {'G', 'I', 'F', ' ', 'n', 'o', 't', '\n'});
    std::string empty = h.AddFile("empty.jpg", {});

    IPicture* lpPicture = nullptr;
    ASSERT_EQ(LoadPictureFile(&lpPicture, bmpAsJpg.c_str()), 1);
    ASSERT_NE(lpPicture, nullptr);
    // GetPictureSize takes no argument and measures the picture held in h.vi, so the loaded one is
    // stored there first. The reference moves along with it, and the next load into the same field
    // replaces it.
    h.vi.lpPicture = lpPicture;
    GetPictureSize();
    EXPECT_EQ(h.vi.dx, 40);
    EXPECT_EQ(h.vi.dy, 30);

    ASSERT_EQ(LoadPictureFile(&h.vi.lpPicture, jpegAsBmp.c_str()), 1);
    GetPictureSize();
    EXPECT_EQ(h.vi.dx, 64);
    EXPECT_EQ(h.vi.dy, 48);

    // Failures leave the previous picture in place.
    IPicture* lpBefore = h.vi.lpPicture;
    for (const std::string& path : {textAsGif, empty, h.Folder() + "/missing.gif"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(LoadPictureFile(&h.vi.lpPicture, path.c_str()), 0);
        EXPECT_EQ(h.vi.lpPicture, lpBefore);
    }
    // The pointers are known to be equal by now; what counts is that the picture still answers
    // after three failed loads.
    EXPECT_EQ(WidthOf(h.vi.lpPicture), WidthOf(lpBefore));
}

TEST(LoadPictureFile, ReleasesThePreviousPictureExactlyOnce) {
    EffectHarness h;
    std::string a = h.AddBmp("a.bmp", Image(10, 10, RGB(255, 0, 0)));
    std::string b = h.AddBmp("b.bmp", Image(20, 10, RGB(0, 255, 0)));

    ASSERT_EQ(LoadPictureFile(&h.vi.lpPicture, a.c_str()), 1);
    IPicture* lpFirst = h.vi.lpPicture;
    lpFirst->AddRef();  // our own reference keeps it alive to count
    ASSERT_EQ(LoadPictureFile(&h.vi.lpPicture, b.c_str()), 1);
    // The extra reference also makes this comparison reliable: while the first picture is alive,
    // the second cannot be given the same address.
    EXPECT_NE(h.vi.lpPicture, lpFirst);
    // The loader dropped its reference once: ours is the last one.
    EXPECT_EQ(lpFirst->Release(), 0u);
}

TEST(LoadCurrentPicture, LoadsTheEntryAtTheIndex) {
    EffectHarness h;
    h.AddBmp("a.bmp", Image(10, 12, RGB(255, 0, 0)));
    h.AddFile("b.gif", {'x'});
    h.AddBmp("c.bmp", Image(30, 14, RGB(0, 0, 255)));

    // Index 2 is c.bmp. Its width of 30 tells it apart from a.bmp, which is 10 wide.
    h.vi.nPictureIndex = 2;
    ASSERT_EQ(LoadCurrentPicture(&h.vi), 1);
    GetPictureSize();
    EXPECT_EQ(h.vi.dx, 30);
    // The single byte in b.gif is no picture, so this load fails. The width read afterwards is
    // still 30, from the picture loaded before.
    h.vi.nPictureIndex = 1;
    EXPECT_EQ(LoadCurrentPicture(&h.vi), 0);
    EXPECT_EQ(h.vi.nPictureIndex, 1);  // the loader never moves the index
    GetPictureSize();
    EXPECT_EQ(h.vi.dx, 30);
}

// The next picture is decoded in the background, but in a folder of one
// picture that is the picture just loaded: nothing is decoded twice.
TEST(LoadCurrentPicture, PrefetchesTheNextPictureOnlyWhenThereIsAnother) {
    EffectHarness h;
    h.AddBmp("a.bmp", Image(10, 12, RGB(255, 0, 0)));
    h.vi.nPictureIndex = 0;
    // The count covers the whole process and may already include decodes from other tests, so only
    // its growth is compared.
    int before = plat::PrefetchDecodeCount();
    ASSERT_EQ(LoadCurrentPicture(&h.vi), 1);
    // Decoding happens in the background; without waiting, the count could be read before a decode
    // that should not have been started.
    plat::WaitForPrefetch();
    EXPECT_EQ(plat::PrefetchDecodeCount(), before);

    h.AddBmp("b.bmp", Image(20, 12, RGB(0, 255, 0)));
    // The index is still 0, so a.bmp is loaded once more. Now b.bmp follows it, which accounts for
    // the one extra decode.
    ASSERT_EQ(LoadCurrentPicture(&h.vi), 1);
    plat::WaitForPrefetch();
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 1);
    plat::CancelPrefetch();
}

// The size in HIMETRIC and back at the screen's logical resolution.
TEST(GetPictureSize, MeasuresInScreenPixels) {
    // Small and odd sizes test the rounding both ways. One pixel at 120 dpi is 21.17 HIMETRIC
    // units, stored as 21, and 21 * 120 / 2540 = 0.99 has to round back to 1.
    struct Case {
        int dpi, width, height;
    } cases[] = {{96, 96, 96}, {120, 120, 120}, {96, 800, 600}, {120, 1023, 1}, {144, 333, 777}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.width << " x " << c.height);
        // Each case needs its own harness, because the resolution is given when it is built and
        // has to be in place before the picture is loaded.
        EffectHarness h(240, 180, 32, c.dpi);
        std::string path = h.AddBmp("p.bmp", Image(c.width, c.height, RGB(9, 9, 9)));
        ASSERT_EQ(LoadPictureFile(&h.vi.lpPicture, path.c_str()), 1);
        GetPictureSize();
        EXPECT_EQ(h.vi.dx, c.width);
        EXPECT_EQ(h.vi.dy, c.height);
        // As many pixels as there are dots per inch make exactly one inch, which is 2540 HIMETRIC
        // units at every resolution.
        if (c.width == c.dpi) {
            EXPECT_EQ(h.vi.nHimetricWidth, 2540);
        }
    }
}

}  // namespace


namespace {

// Rounded to the nearest pixel, halves away from zero, without overflowing
// on the product.
TEST(HimetricToPixels, RoundsHalvesAwayFromZero) {
    // At 1 dpi, 1270 is exactly half a pixel and goes to 1, or to -1 when negative, while 1269
    // falls to 0. The product 30000000 * 96 = 2880000000 does not fit in a signed 32-bit int, so
    // that case needs wider arithmetic. A resolution of 0 gives 0.
    struct Case {
        int nHimetric, nDpi, nPixels;
    } cases[] = {
        {2540, 96, 96},  {2540, 120, 120},         {1270, 1, 1},     {1269, 1, 0},  {-1270, 1, -1},
        {-1269, 1, 0},   {30000000, 96, 1133858},  {21167, 96, 800}, {0, 96, 0},    {2540, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HimetricToPixels(c.nHimetric, c.nDpi), c.nPixels) << c.nHimetric << " at " << c.nDpi << " dpi";
}

}  // namespace
