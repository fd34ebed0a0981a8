// Loading picture files into the picture object and measuring them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ole.h"
#include "platform/picture/picture.h"
#include "platform/picture/prefetch.h"
#include "saver/core/viewinfo.h"
#include "saver/effects/effects.h"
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

// The file whole as it is, or nothing: an empty file, a missing one, a
// folder and a FIFO (which would block a plain read) give no stream.
TEST(CreateStreamOnPictureFile, ReadsTheWholeFileAndFailsCleanly) {
    EffectHarness h;
    std::vector<uint8_t> bytes(700001);  // several pieces of the read
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 7);
    std::string good = h.AddFile("data.bin", bytes);
    std::string empty = h.AddFile("empty.jpg", {});

    IStream* s = plat::CreateStreamOnPictureFile(good.c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Size(), bytes.size());
    EXPECT_EQ(std::memcmp(s->Data(), bytes.data(), bytes.size()), 0);
    s->Release();

    const std::string missing = h.Folder() + "/missing.bmp";
    const std::string fifo = h.Folder() + "/fifo.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {empty, missing, h.Folder(), fifo}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(plat::CreateStreamOnPictureFile(path.c_str()), nullptr);
    }
    unlink(fifo.c_str());
}

// While the saver stops (every decode fails then) a load reads no file and
// reports no picture as unreadable; afterwards the same picture loads.
TEST(LoadCurrentPicture, ReadsNothingAndReportsNothingWhileStopping) {
    EffectHarness h;
    const std::string path = h.AddBmp("stopping.bmp", Image(10, 12, RGB(255, 0, 0)));
    h.vi.nPictureIndex = 0;
    pic::SetDecodeStop(true);
    EXPECT_EQ(plat::CreateStreamOnPictureFile(path.c_str()), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadCurrentPicture(&h.vi), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    pic::SetDecodeStop(false);
    EXPECT_EQ(LoadCurrentPicture(&h.vi), 1);
    plat::CancelPrefetch();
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

// The pictures decoded ahead are those the running transition still loads,
// or else as many as the next transition of the play list loads (four for
// the collage), in order and wrapping, never the picture just loaded; each
// later load takes its own decode.
TEST(LoadCurrentPicture, PrefetchesAsManyPicturesAsAreLoadedNext) {
    struct Case {
        const char* name;
        std::vector<int> effects;
        int cursor, pictures, index, stillToLoad;
        std::vector<int> ahead;  // the pictures decoded ahead, in order
    } cases[] = {
        {"collage next", {EF_SLIDE, EF_COLLAGE_4PANEL}, 0, 6, 0, 0, {1, 2, 3, 4}},
        {"collage next, wrapping", {EF_SLIDE, EF_COLLAGE_4PANEL}, 0, 6, 4, 0, {5, 0, 1, 2}},
        {"slide after the collage", {EF_COLLAGE_4PANEL, EF_SLIDE}, 0, 6, 0, 0, {1}},
        {"the list wraps to a slide", {EF_SLIDE, EF_COLLAGE_4PANEL}, 1, 6, 0, 0, {1}},
        {"four-panel slide next", {EF_SLIDE, EF_SLIDE_4PANEL}, 0, 6, 0, 0, {1}},
        {"collage next, three pictures", {EF_SLIDE, EF_COLLAGE_4PANEL}, 0, 3, 1, 0, {2, 0}},
        {"two more in this transition", {EF_COLLAGE_4PANEL}, 0, 6, 2, 2, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectHarness h;
        std::vector<std::string> paths;
        for (int i = 0; i < c.pictures; ++i)
            paths.push_back(h.AddBmp("p" + std::to_string(i) + ".bmp", Image(10 + i, 8, RGB(0, 0, 40 * i))));
        h.vi.nEffectCount = 0;
        for (int id : c.effects) h.vi.nEffectList[h.vi.nEffectCount++] = id;
        h.vi.nEffectCursor = c.cursor;
        h.vi.nPictureIndex = c.index;
        const int before = plat::PrefetchDecodeCount();
        ASSERT_EQ(LoadCurrentPictureAhead(&h.vi, c.stillToLoad), 1);
        plat::WaitForPrefetch();
        EXPECT_EQ(plat::PrefetchDecodeCount(), before + (int)c.ahead.size());
        // Taken in turn: a load of one not decoded ahead would be decoded on
        // the spot and leave the entries as they are.
        for (int i : c.ahead) {
            std::vector<uint8_t> bytes;
            FILE* f = fopen(paths[(size_t)i].c_str(), "rb");
            ASSERT_TRUE(f);
            bytes.resize(4096);
            bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
            fclose(f);
            pic::Image img;
            EXPECT_TRUE(plat::TakePrefetchedPicture(bytes.data(), bytes.size(), plat::Display().bitsPixel, img))
                << "picture " << i;
            EXPECT_EQ(img.width, 10 + i);
        }
        plat::CancelPrefetch();
    }
}

// The collage over a play list of collages: the picture shown before it
// has the collage's four decoded ahead, the collage's loads keep the rest
// of them wanted, and its last load asks for the next collage's four.
TEST(LoadCurrentPicture, ACollageTakesItsFourPicturesFromThePrefetch) {
    EffectHarness h(64, 48);
    for (int i = 0; i < 9; ++i) h.AddBmp("p" + std::to_string(i) + ".bmp", Image(20, 16, RGB(0, 20 * i, 0)));
    h.UseEffects({EF_COLLAGE_4PANEL});
    h.Start();
    const int before = plat::PrefetchDecodeCount();
    h.vi.nPictureIndex = 0;
    ASSERT_EQ(LoadCurrentPicture(&h.vi), 1);
    plat::WaitForPrefetch();
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 4);
    Collage4Panel(&h.vi);
    EXPECT_EQ(h.vi.nPictureIndex, 4);
    EXPECT_EQ(h.vi.bPosing, 1);
    plat::WaitForPrefetch();
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 8);  // nothing decoded twice
    plat::CancelPrefetch();
}

// Before a zoom out, which draws its picture at the picture's own size in
// its first frame, the next picture is decoded ahead as itself: taken by
// the load, it needs no decode when its pixels are asked for. Before any
// other effect it is decoded ahead as its rendition.
TEST(LoadCurrentPicture, BeforeAZoomOutThePictureItselfIsDecodedAhead) {
    struct Case {
        int nNext;
        bool bWhole;
    } cases[] = {{EF_ZOOM_OUT, true}, {EF_ZOOM_IN, false}, {EF_SLIDE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nNext);
        EffectHarness h(64, 48);
        for (int i = 0; i < 3; ++i) h.AddBmp("p" + std::to_string(i) + ".bmp", Image(200, 150, RGB(0, 40 * i, 9)));
        h.UseEffects({EF_SLIDE, c.nNext});
        h.Start();
        h.vi.nPictureIndex = 0;
        ASSERT_EQ(LoadCurrentPicture(&h.vi), 1);
        plat::WaitForPrefetch();
        h.vi.nEffectCursor = 1;
        h.vi.nPictureIndex = 1;
        ASSERT_EQ(LoadCurrentPicture(&h.vi), 1);
        const uint64_t before = plat::PictureFullDecodes();
        PICTUREBUFFER buf;
        ASSERT_EQ(GetPictureBuffer(h.vi.lpPicture, &buf), 1);
        EXPECT_EQ(buf.nWidth, 200);
        EXPECT_EQ(plat::PictureFullDecodes() - before, c.bWhole ? 0u : 1u);
        plat::CancelPrefetch();
    }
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
