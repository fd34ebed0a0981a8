// Frame-exact tests of the zebras, curtains, lines and the spot (ids 65 to
// 73). Each transition follows a slide of an "old" pattern filling the
// client, so every frame is a known mix of the old screen and the Picture
// surface; the tests compute that mix per pixel from a plain description of
// what each frame has uncovered, independent of the blocks the routines copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"
#include "support/effect_run.h"

using fxtest::EffectHarness;
using fxtest::EffectRun;
using fxtest::Image;
using fxtest::SameImage;

namespace {

// Pixels for which shows(x, y) holds from fresh, the others from old.
Image Mix(const Image& old, const Image& fresh, const std::function<bool(int, int)>& shows) {
    Image out = old;
    for (int y = 0; y < old.height; y++)
        for (int x = 0; x < old.width; x++)
            if (shows(x, y)) out.Set(x, y, fresh.At(x, y));
    return out;
}

// Runs the transition to its end; every frame is then checked against
// shows(k, x, y): does frame k show the Picture surface at (x, y)?
void RunAndCheck(EffectRun& r, int nFrames, const std::function<bool(int, int, int)>& shows) {
    ASSERT_TRUE(r.h.RunTransition());
    const auto& f = r.h.Frames();
    ASSERT_EQ((int)f.size(), nFrames);
    const Image fresh = r.h.Picture();
    for (int k = 0; k < nFrames; k++) {
        ASSERT_TRUE(SameImage(f[k].image, Mix(r.old, fresh, [&](int x, int y) { return shows(k, x, y); })))
            << "frame " << k;
    }
    // One frame per turn at the frame period; the hold follows the end.
    for (int k = 0; k + 1 < nFrames; k++) ASSERT_EQ(f[k + 1].tick - f[k].tick, 33u) << "frame " << k;
    EXPECT_EQ(r.h.vi.bBegun, 0);
    EXPECT_EQ(r.h.vi.bPosing, 1);
}

bool IsRows(int id) { return id == EF_ZEBRA_V || id == EF_ZEBRA_SHUTTLE_V; }
bool IsShuttle(int id) { return id == EF_ZEBRA_SHUTTLE_H || id == EF_ZEBRA_SHUTTLE_V; }

// Stripe s = c / 5 of b = extent / 5 whole stripes (s = b: the columns left
// over). Both-ends zebras: the leftover in frame 0, even stripe s in frame
// s / 2, odd stripe s (counted from the far end) in frame (b - s) / 2.
// Shuttles: the even stripes in the first pass, then the leftover and the
// odd stripes in the same order in the second.
bool ZebraShows(int id, int nExtent, int k, int c) {
    const int b = nExtent / 5, s = c / 5;
    const bool even = s % 2 == 0;
    if (!IsShuttle(id)) return s == b || (even ? s / 2 <= k : (b - s) / 2 <= k);
    const int nPass = nExtent / 10 + 1;
    if (k < nPass) return even && s / 2 <= k;
    return even || s == b || (b - s) / 2 <= k - nPass;
}

// Curtains: column j (of width W/24, the outermost one reaching the right
// edge) shows its top (S - j) * (H/24) rows in step S = k + 1; the right
// curtain counts columns from the left edge, the left one from x = 25 * cw.
bool CurtainShows(int id, int W, int H, int k, int x, int y) {
    const int cw = std::max(1, W / 24), rh = std::max(1, H / 24);
    const int j = id == EF_CURTAIN_RIGHT ? std::min(x / cw, 24) : 25 - std::min(x / cw, 25);
    return y < (k + 1 - j) * rh;
}

// The runtime library's generator, from a known seed.
struct Lcg {
    uint32_t state;
    int Next() {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7fff);
    }
};

// The frames a transition of id takes on a W x H client with a picture that
// fills it.
int FullPictureFrames(int id, int W, int H) {
    const int nRows = H, nCols = W;
    switch (id) {
    case EF_ZEBRA_H: return W / 10 + 1;
    case EF_ZEBRA_V: return H / 10 + 1;
    case EF_ZEBRA_SHUTTLE_H: return 2 * (W / 10 + 1);
    case EF_ZEBRA_SHUTTLE_V: return 2 * (H / 10 + 1);
    case EF_CURTAIN_RIGHT:
    case EF_CURTAIN_LEFT: {
        const int rh = std::max(1, H / 24), nLast = id == EF_CURTAIN_RIGHT ? 24 : 25;
        return nLast + (H + rh - 1) / rh;
    }
    case EF_LINE_RIGHT: return nRows / 4 + 1;
    case EF_LINE_DOWN: return nCols / 4 + 1;
    case EF_SPOT_IN: return (std::max(W, H) + 1) / 2;
    }
    return -1;
}

}  // namespace

// Every frame of the zebras. 1024 (b = 204, r = 4) and 1023 (r = 3, covered
// again by the last even stripe), 1029 (b odd: the first odd block covers the
// leftover), and clients too small for a whole stripe pair.
TEST(ZebraTest, EveryFrameUncoversTheStripesOfItsStep) {
    struct Case {
        int id, w, h, frames;
    };
    const Case cases[] = {
        {EF_ZEBRA_H, 1024, 2, 103},         {EF_ZEBRA_H, 1023, 2, 103},        {EF_ZEBRA_H, 1029, 1, 103},
        {EF_ZEBRA_H, 9, 3, 1},              {EF_ZEBRA_V, 2, 1024, 103},        {EF_ZEBRA_V, 3, 17, 2},
        {EF_ZEBRA_SHUTTLE_H, 1024, 2, 206}, {EF_ZEBRA_SHUTTLE_H, 1023, 1, 206}, {EF_ZEBRA_SHUTTLE_V, 2, 1029, 206},
        {EF_ZEBRA_SHUTTLE_V, 4, 12, 4},     {EF_ZEBRA_SHUTTLE_H, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << GetEffectName(c.id) << " " << c.w << "x" << c.h);
        EffectRun r(c.w, c.h, c.id, Image::Pattern(c.w, c.h, 3));
        const int nExtent = IsRows(c.id) ? c.h : c.w;
        RunAndCheck(r, c.frames, [&](int k, int x, int y) { return ZebraShows(c.id, nExtent, k, IsRows(c.id) ? y : x); });
        EXPECT_TRUE(SameImage(r.h.Window(), r.pic));
    }
}

// The first frame of ZebraH on 1024 columns, by hand: the leftover columns
// 1020..1023, the even stripe at 0 and the odd stripe at 1015; the second
// adds 10..14 and 1005..1009; the last even stripe lies at 1020, the last
// odd one at -5 (nothing).
TEST(ZebraTest, FirstFramesOfZebraHOn1024Columns) {
    EffectRun r(1024, 1, EF_ZEBRA_H, Image::Pattern(1024, 1, 3));
    r.h.RunFrames(2);
    const auto& f = r.h.Frames();
    ASSERT_EQ(f.size(), 2u);
    auto shown = [&](const Image& img, int x) { return img.At(x, 0) == r.pic.At(x, 0); };
    for (int x = 0; x < 1024; x++) {
        const bool first = x < 5 || x >= 1015;
        EXPECT_EQ(shown(f[0].image, x), first) << x;
        EXPECT_EQ(shown(f[1].image, x), first || (x >= 10 && x < 15) || (x >= 1005 && x < 1010)) << x;
    }
}

// The curtains' staircase, every frame: H = 1050 (rh = 43) ends at S = 49;
// H = 768 takes 48 frames to the right and 49 to the left. On the preview
// (152 x 112: cw = 6, 8 columns left over) and on 47 columns the outermost
// column reaches the right edge, and below 24 pixels the steps are 1 pixel.
TEST(CurtainTest, EveryFrameShowsTheStaircase) {
    struct Case {
        int id, w, h, frames;
    };
    const Case cases[] = {
        {EF_CURTAIN_RIGHT, 48, 1050, 49}, {EF_CURTAIN_RIGHT, 24, 768, 48}, {EF_CURTAIN_LEFT, 24, 768, 49},
        {EF_CURTAIN_RIGHT, 152, 112, 52}, {EF_CURTAIN_LEFT, 152, 112, 53}, {EF_CURTAIN_LEFT, 47, 30, 55},
        {EF_CURTAIN_RIGHT, 47, 30, 54},   {EF_CURTAIN_RIGHT, 10, 10, 34},  {EF_CURTAIN_LEFT, 10, 10, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << GetEffectName(c.id) << " " << c.w << "x" << c.h);
        EffectRun r(c.w, c.h, c.id, Image::Pattern(c.w, c.h, 3));
        RunAndCheck(r, c.frames, [&](int k, int x, int y) { return CurtainShows(c.id, c.w, c.h, k, x, y); });
        EXPECT_TRUE(SameImage(r.h.Window(), r.pic));
    }
}

// The lines take their band places from the runtime library's generator as
// it stands (four numbers a frame, n mod H or n mod W) and end after
// extent/4 + 1 frames with the whole picture, whatever the bands were.
TEST(LineTest, BandsComeFromTheGeneratorAndTheLastFrameShowsAll) {
    struct Case {
        int id, w, h;
    };
    const Case cases[] = {{EF_LINE_RIGHT, 5, 768}, {EF_LINE_DOWN, 1024, 3}, {EF_LINE_RIGHT, 6, 7}, {EF_LINE_DOWN, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << GetEffectName(c.id) << " " << c.w << "x" << c.h);
        EffectRun r(c.w, c.h, c.id, Image::Pattern(c.w, c.h, 3));
        const bool bColumns = c.id == EF_LINE_DOWN;
        const int nExtent = bColumns ? c.w : c.h;
        const int nFrames = nExtent / 4 + 1;

        // shown[k][p]: band position p is new in frame k.
        const unsigned seed = 4242;
        Lcg lcg{seed};
        std::vector<std::vector<bool>> shown(nFrames, std::vector<bool>(nExtent, false));
        std::vector<bool> now(nExtent, false);
        for (int k = 0; k < nFrames; k++) {
            for (int b = 0; b < 4; b++) {
                const int p = lcg.Next() % nExtent;
                for (int q = p; q < p + 4 && q < nExtent; q++) now[q] = true;
            }
            shown[k] = k == nFrames - 1 ? std::vector<bool>(nExtent, true) : now;
        }
        crt_srand(seed);
        RunAndCheck(r, nFrames, [&](int k, int x, int y) { return shown[k][bColumns ? x : y]; });
        EXPECT_TRUE(SameImage(r.h.Window(), r.pic));
    }
}

namespace {

// The spot square of frame k (n = k + 1) for a picture corner (x0, y0).
bool SpotShows(int W, int H, int x0, int y0, int k, int px, int py) {
    const int n = k + 1;
    const int x = std::max(W / 2 - n, x0), y = std::max(H / 2 - n, y0);
    return px >= x && px < x + 2 * n && py >= y && py < y + 2 * n;
}

}  // namespace

// The spot grows around the centre until its corner is held at the picture's
// corner and it holds the picture area (W - 2 * nCenterX wide):
//  - 40 x 30 centred on 80 x 60 (the corner (20, 15)): x is held from n = 20,
//    y from n = 15; it ends at n = 20 with the square (20, 15) of 40 x 40,
//    which shows black margin rows below the picture and keeps the old
//    screen around;
//  - 41 x 21 on 81 x 61: the corner alone would end at n = 20 with the
//    picture's last column (60) still old; one more frame takes it in;
//  - 100 x 80 on 81 x 61: fitted to the height, 76 x 61 at (2, 0) in an area
//    of 77 columns: 39 frames;
//  - a picture that fills the client.
TEST(SpotTest, SquareGrowsUntilItHoldsThePicture) {
    struct Case {
        int w, h, pw, ph, x0, y0, frames;
    };
    const Case cases[] = {
        {80, 60, 40, 30, 20, 15, 20}, {81, 61, 41, 21, 20, 20, 21}, {81, 61, 100, 80, 2, 0, 39},
        {80, 60, 80, 60, 0, 0, 40},   {81, 60, 81, 60, 0, 0, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " on " << c.w << "x" << c.h);
        EffectRun r(c.w, c.h, EF_SPOT_IN, Image::Pattern(c.pw, c.ph, 3));
        RunAndCheck(r, c.frames, [&](int k, int x, int y) { return SpotShows(c.w, c.h, c.x0, c.y0, k, x, y); });
        EXPECT_EQ(r.h.vi.nDrawX, c.x0);
        EXPECT_EQ(r.h.vi.nDrawY, c.y0);
        if (c.pw <= c.w && c.ph <= c.h) {
            const Image shown = r.h.Window().Crop(c.x0, c.y0, c.pw, c.ph);
            EXPECT_TRUE(SameImage(shown, r.pic));
        }
    }
    // The first example by hand: the old screen left of the square, black
    // below the picture inside it.
    EffectRun r(80, 60, EF_SPOT_IN, Image::Pattern(40, 30, 3));
    ASSERT_TRUE(r.h.RunTransition());
    const Image last = r.h.Frames().back().image;
    EXPECT_EQ(last.At(19, 30), r.old.At(19, 30));
    EXPECT_EQ(last.At(20, 15), r.pic.At(0, 0));
    EXPECT_EQ(last.At(59, 54), 0u);
    EXPECT_EQ(last.At(60, 54), r.old.At(60, 54));
    EXPECT_EQ(last.At(59, 55), r.old.At(59, 55));
}

// With random placement the spot still grows from the centre, and a picture
// placed right of and below the centre is uncovered wholly before the
// transition ends (its corner is reached at once).
TEST(SpotTest, RandomPlacementFarFromTheCentreIsUncoveredWholly) {
    const int W = 80, H = 60;
    const Image pic = Image::Pattern(10, 8, 3);
    for (int64_t epoch = 1700000000; epoch < 1700000000 + 200; epoch++) {
        EffectRun r(W, H, EF_SPOT_IN, pic, false, 1);
        r.h.clock.epochSeconds = epoch;
        r.h.RunFrames(1);
        const int x0 = r.h.vi.nRndX, y0 = r.h.vi.nRndY;
        if (x0 < W / 2 || y0 < H / 2) continue;

        ASSERT_TRUE(r.h.RunTransition());
        const auto& f = r.h.Frames();
        ASSERT_EQ(f.size(), 5u);  // 2n >= 10 and 2n >= 8
        const Image fresh = r.h.Picture();
        EXPECT_TRUE(SameImage(fresh.Crop(x0, y0, 10, 8), pic));
        for (int k = 0; k < 5; k++) {
            EXPECT_TRUE(SameImage(f[k].image, Mix(r.old, fresh, [&](int x, int y) {
                                      return SpotShows(W, H, x0, y0, k, x, y);
                                  })))
                << "frame " << k;
        }
        EXPECT_TRUE(SameImage(r.h.Window().Crop(x0, y0, 10, 8), pic));
        return;
    }
    FAIL() << "no placement right of and below the centre";
}

// Every routine on clients from 1 x 1 to the preview: a picture that cannot
// be loaded costs one turn without a frame, the transition then ends with
// the whole new picture after its number of frames, is held for CHANGE_TIME,
// and the next transition of the same id starts again from the beginning.
TEST(ZebrasFamilyTest, AllIdsEndWithTheWholePictureOnAnyClient) {
    const int ids[] = {EF_ZEBRA_H,       EF_ZEBRA_V,      EF_ZEBRA_SHUTTLE_H, EF_ZEBRA_SHUTTLE_V, EF_CURTAIN_RIGHT,
                       EF_CURTAIN_LEFT,  EF_LINE_RIGHT,   EF_LINE_DOWN,       EF_SPOT_IN};
    const int sizes[][2] = {{1, 1}, {2, 3}, {41, 23}, {152, 112}};
    for (const auto& s : sizes) {
        const int W = s[0], H = s[1];
        for (int id : ids) {
            SCOPED_TRACE(testing::Message() << GetEffectName(id) << " " << W << "x" << H);
            EffectHarness h(W, H);
            const Image old = Image::Pattern(W, H, 7), pic = Image::Pattern(W, H, 3);
            h.UseEffects({id});
            h.ShowOldScreen(old);
            h.AddFile("broken.bmp", {'B', 'M', 1, 2, 3});
            h.AddBmp("new.bmp", pic);
            const int nFrames = FullPictureFrames(id, W, H);

            ASSERT_TRUE(h.RunTransition());
            ASSERT_FALSE(h.Turns().empty());
            EXPECT_EQ(h.Turns()[0].frames, 0);
            EXPECT_EQ(h.vi.nPictureIndex, 2);
            EXPECT_EQ((int)h.Frames().size(), nFrames);
            EXPECT_TRUE(SameImage(h.Frames().back().image, pic));
            const uint32_t tEnd = h.Frames().back().tick;
            h.RunPose();
            EXPECT_GE(h.clock.now - tEnd, 5000u);

            h.ClearRecords();
            ASSERT_TRUE(h.RunTransition());
            EXPECT_EQ(h.vi.nPictureIndex, 0);
            EXPECT_EQ((int)h.Frames().size(), nFrames);
            EXPECT_TRUE(SameImage(h.Frames().back().image, old));
        }
    }
}

// A client without rows (or columns), as a preview window can have while it
// is laid out: the lines have no place for a band and end in their first
// frame instead of dividing by the empty extent.
TEST(LineTest, ClientWithoutRowsOrColumnsEndsAtOnce) {
    const int cases[][3] = {{EF_LINE_RIGHT, 8, 0}, {EF_LINE_DOWN, 0, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(GetEffectName(c[0]));
        EffectHarness h(c[1], c[2]);
        h.UseEffects({c[0]});
        h.AddBmp("new.bmp", Image::Pattern(4, 4, 3));
        ASSERT_TRUE(h.RunTransition(10));
        EXPECT_EQ(h.Frames().size(), 1u);
        EXPECT_EQ(h.vi.bPosing, 1);
    }
}
