// Frame-exact tests of the scroll family (ids 5 to 16) on small clients: the
// offsets of every frame, the rest pose, the black end frame, and the pixels
// of the frames that show where the old screen, the black trail and the new
// picture lie. Each transition follows a slide of an "old" picture filling
// the client, so the old screen is a known pattern.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"
#include "support/effect_run.h"

using fxtest::EffectHarness;
using fxtest::EffectRun;
using fxtest::Image;
using fxtest::SameImage;

namespace {

// from, from+1 (or -1), ..., to.
std::vector<int> Seq(int from, int to) {
    std::vector<int> v;
    const int step = to >= from ? 1 : -1;
    for (int n = from;; n += step) {
        v.push_back(n);
        if (n == to) break;
    }
    return v;
}

bool AllBlack(const Image& img) { return img.IsAll(0); }

}  // namespace

// W = 800, a 400-wide picture centred (cx = 200), id 9: steps of W/5 = 160,
// the step that would pass 0 is clamped to the rest pose, and the call that
// finds 640 (640 + 200 > 800) ends on a black screen.
TEST(ScrollTest, SteppedRightRestsAtZeroAndEndsBlack) {
    EffectRun r(800, 8, EF_SCROLL_STEP_RIGHT, Image::Pattern(400, 8, 3));
    r.Run();
    const auto& f = r.h.Frames();
    EXPECT_EQ(r.h.DrawXs(), (std::vector<int>{-600, -440, -280, -120, 0, 160, 320, 480, 640}));
    ASSERT_EQ(f.size(), 9u);

    // The rest frame poses once, for POSE_SECOND; the steps are 300 ms apart.
    EXPECT_EQ(r.RestFrame(), 4);
    EXPECT_EQ(f[4].bPosing, 1);
    EXPECT_EQ(f[3].bPosing, 0);
    EXPECT_GE(f[5].tick - f[4].tick, 2000u);
    for (int i : {0, 1, 2, 5, 6, 7}) EXPECT_GE(f[i + 1].tick - f[i].tick, 300u) << "frame " << i;

    // At rest: the black left margin and the picture; the right margin keeps
    // the old screen, which the block (margin and picture only) never covered.
    Image rest = r.h.Placed(r.pic, 200, 0);
    rest.Draw(r.old.Crop(600, 0, 200, 8), 600, 0);
    EXPECT_TRUE(SameImage(f[4].image, rest));
    // One step later the trail behind the picture is black.
    Image moved = r.h.Placed(r.pic, 360, 0);
    moved.Draw(r.old.Crop(760, 0, 40, 8), 760, 0);
    EXPECT_TRUE(SameImage(f[5].image, moved));

    EXPECT_TRUE(AllBlack(f.back().image));
    EXPECT_TRUE(AllBlack(r.h.Picture()));
    EXPECT_EQ(f.back().bBegun, 0);
}

// The same with id 5: frames at -600 ... -1, the rest frame at 0, 1 ... 600,
// and the call that finds 601 ends.
TEST(ScrollTest, SmoothRightMovesOnePixelPerFrame) {
    EffectRun r(800, 4, EF_SCROLL_SMOOTH_RIGHT, Image::Pattern(400, 4, 3));
    r.Run();
    EXPECT_EQ(r.h.DrawXs(), Seq(-600, 601));
    EXPECT_EQ(r.RestFrame(), 600);
    EXPECT_TRUE(AllBlack(r.h.Frames().back().image));
    EXPECT_TRUE(AllBlack(r.h.Picture()));
}

// A picture larger than the client (negative nCenterX): cx+ = 0, the whole
// surface is copied, and the scroll runs from -W to beyond W.
TEST(ScrollTest, PictureWiderThanClientScrollsTheWholeSurface) {
    EffectRun r(240, 60, EF_SCROLL_STEP_RIGHT, Image::Pattern(300, 30, 3));
    r.h.RunFrames(1);
    ASSERT_EQ(r.h.Frames().size(), 1u);
    EXPECT_LT(r.h.vi.nCenterX, 0);
    const Image placed = r.h.Picture();
    r.Run();
    EXPECT_EQ(r.h.DrawXs(), (std::vector<int>{-240, -192, -144, -96, -48, 0, 48, 96, 144, 192, 240, 288}));
    EXPECT_EQ(r.RestFrame(), 5);
    EXPECT_TRUE(SameImage(r.h.Frames()[5].image, placed));
    EXPECT_TRUE(AllBlack(r.h.Frames().back().image));
}

// AFTER_IMAGE: nothing is filled black, so every column the picture leaves
// keeps its left edge column; the end frame still blackens the Picture
// surface (and shows the smear).
TEST(ScrollTest, AfterImageSmearsTheLeftEdge) {
    EffectRun r(40, 10, EF_SCROLL_SMOOTH_RIGHT, Image::Pattern(40, 10, 3), true);
    r.Run();
    const auto& f = r.h.Frames();
    EXPECT_EQ(r.h.DrawXs(), Seq(-40, 41));
    const Image edge = r.pic.Crop(0, 0, 1, 10);

    // Entering: the old screen is still ahead of the picture.
    Image entering = r.old;
    entering.Draw(r.pic.Crop(30, 0, 10, 10), 0, 0);
    EXPECT_TRUE(SameImage(f[10].image, entering));  // nDrawX = -30

    Image smear = r.pic;
    smear.Draw(r.pic, 12, 0);
    for (int x = 0; x < 12; x++) smear.Draw(edge, x, 0);
    EXPECT_TRUE(SameImage(f[52].image, smear));  // nDrawX = 12

    Image all(40, 10);
    for (int x = 0; x < 40; x++) all.Draw(edge, x, 0);
    EXPECT_TRUE(SameImage(f.back().image, all));
    EXPECT_TRUE(AllBlack(r.h.Picture()));
}

// Id 15 with W = 1023: five steps of 204 leave nDrawX at -3; the sixth is cut
// to 3 and ends the transition with the whole new surface on screen.
TEST(ScrollTest, SteppedPageScrollCutsItsLastStep) {
    EffectRun r(1023, 4, EF_PAGE_SCROLL_STEP_RIGHT, Image::Pattern(1023, 4, 3));
    r.Run();
    const auto& f = r.h.Frames();
    EXPECT_EQ(r.h.DrawXs(), (std::vector<int>{-819, -615, -411, -207, -3, 0}));
    ASSERT_EQ(f.size(), 6u);
    for (int i = 0; i < 5; i++) EXPECT_GE(f[i + 1].tick - f[i].tick, 300u) << "frame " << i;

    // nDrawX = -3: the old screen has moved 5 x 204 = 1020 pixels.
    Image pushed = r.old;
    pushed.Draw(r.old, 1020, 0);
    pushed.Draw(r.pic, -3, 0);
    EXPECT_TRUE(SameImage(f[4].image, pushed));
    EXPECT_TRUE(SameImage(f[5].image, r.pic));
    EXPECT_EQ(f[5].bBegun, 0);
    EXPECT_EQ(r.RestFrame(), -1);  // page scrolls never pose in the middle
}

// Id 13 ends in the call that brings nDrawX to 0, after W frames, showing
// the whole new surface; then the new picture is held for CHANGE_TIME.
TEST(ScrollTest, SmoothPageScrollEndsAfterWFrames) {
    EffectRun r(50, 6, EF_PAGE_SCROLL_SMOOTH_RIGHT, Image::Pattern(30, 4, 3));
    r.Run();
    const auto& f = r.h.Frames();
    EXPECT_EQ(r.h.DrawXs(), Seq(-49, 0));
    const Image placed = r.h.Placed(r.pic, 10, 1);

    // Frame 9 (nDrawX = -40): the old screen pushed 10 pixels to the right.
    Image pushed = r.old;
    pushed.Draw(r.old, 10, 0);
    pushed.Draw(placed, -40, 0);
    EXPECT_TRUE(SameImage(f[9].image, pushed));
    EXPECT_TRUE(SameImage(f.back().image, placed));
    EXPECT_TRUE(SameImage(r.h.Prev(), placed));

    r.h.RunPose();
    EXPECT_GE(r.h.clock.now - f.back().tick, 5000u);
}

// The scrolls on a 40 x 30 client with a 20 x 10 picture (cx = cy = 10):
// every offset, the rest frame (black behind the picture, the old screen in
// the margin ahead of it), and the black end.
TEST(ScrollTest, FourDirectionsSmoothAndStepped) {
    struct Case {
        int id;
        bool vertical;
        std::vector<int> offsets;
        int oldL, oldT, oldR, oldB;  // the margin that still shows the old screen at rest
    };
    const Case cases[] = {
        {EF_SCROLL_SMOOTH_RIGHT, false, Seq(-30, 31), 30, 0, 40, 30},
        {EF_SCROLL_STEP_RIGHT, false, {-30, -22, -14, -6, 0, 8, 16, 24, 32}, 30, 0, 40, 30},
        {EF_SCROLL_SMOOTH_LEFT, false, Seq(30, -31), 0, 0, 10, 30},
        {EF_SCROLL_STEP_LEFT, false, {30, 22, 14, 6, 0, -8, -16, -24, -32}, 0, 0, 10, 30},
        {EF_SCROLL_SMOOTH_UP, true, Seq(20, -21), 0, 0, 40, 10},
        {EF_SCROLL_STEP_UP, true, {20, 14, 8, 2, 0, -6, -12, -18, -24}, 0, 0, 40, 10},
        {EF_SCROLL_SMOOTH_DOWN, true, Seq(-20, 21), 0, 20, 40, 30},
        {EF_SCROLL_STEP_DOWN, true, {-20, -14, -8, -2, 0, 6, 12, 18, 24}, 0, 20, 40, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GetEffectName(c.id));
        EffectRun r(40, 30, c.id, Image::Pattern(20, 10, 3));
        r.Run();
        EXPECT_EQ(c.vertical ? r.h.DrawYs() : r.h.DrawXs(), c.offsets);

        const int rest = r.RestFrame();
        ASSERT_GE(rest, 0);
        const auto& f = r.h.Frames()[rest];
        EXPECT_EQ(c.vertical ? f.nDrawY : f.nDrawX, 0);
        EXPECT_EQ(f.bPosing, 1);
        Image expected = r.h.Placed(r.pic, 10, 10);
        expected.Draw(r.old.Crop(c.oldL, c.oldT, c.oldR - c.oldL, c.oldB - c.oldT), c.oldL, c.oldT);
        EXPECT_TRUE(SameImage(f.image, expected));

        EXPECT_TRUE(AllBlack(r.h.Frames().back().image));
        EXPECT_TRUE(AllBlack(r.h.Picture()));
        r.h.RunPose();
        EXPECT_GE(r.h.clock.now - r.h.Frames().back().tick, 2000u);  // POSE_SECOND, not CHANGE_TIME
        EXPECT_LT(r.h.clock.now - r.h.Frames().back().tick, 5000u);
    }
}

// Both page scrolls, smooth and stepped: the offsets, the first frame (old
// screen pushed by one step, the new surface entering behind it) and the
// last (the whole new surface).
TEST(ScrollTest, PageScrollsRightAndDown) {
    struct Case {
        int id;
        bool vertical;
        std::vector<int> offsets;
        int step;
    };
    const Case cases[] = {
        {EF_PAGE_SCROLL_SMOOTH_RIGHT, false, Seq(-39, 0), 1},
        {EF_PAGE_SCROLL_STEP_RIGHT, false, {-32, -24, -16, -8, 0}, 8},
        {EF_PAGE_SCROLL_SMOOTH_DOWN, true, Seq(-29, 0), 1},
        {EF_PAGE_SCROLL_STEP_DOWN, true, {-24, -18, -12, -6, 0}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GetEffectName(c.id));
        EffectRun r(40, 30, c.id, Image::Pattern(20, 10, 3));
        r.Run();
        EXPECT_EQ(c.vertical ? r.h.DrawYs() : r.h.DrawXs(), c.offsets);
        const Image placed = r.h.Placed(r.pic, 10, 10);

        Image first = r.old;
        first.Draw(r.old, c.vertical ? 0 : c.step, c.vertical ? c.step : 0);
        first.Draw(placed, c.vertical ? 0 : c.offsets[0], c.vertical ? c.offsets[0] : 0);
        EXPECT_TRUE(SameImage(r.h.Frames().front().image, first));
        EXPECT_TRUE(SameImage(r.h.Frames().back().image, placed));
        EXPECT_EQ(r.RestFrame(), -1);
    }
}

// With AFTER_IMAGE, the first frame of a scroll that takes the new picture's
// columns (rows) from its own offset: after a 120 x 100 picture, a 61 x 51 one
// starts just outside the client, so the first frame shows the screen as it
// was. The offset is that of the new picture, placed by the begin step, not
// the one the previous picture left.
TEST(ScrollTest, FirstFrameAfterAWiderPictureUsesTheNewPlacement) {
    for (int id : {EF_SCROLL_SMOOTH_LEFT, EF_SCROLL_STEP_LEFT, EF_SCROLL_SMOOTH_UP, EF_SCROLL_STEP_UP}) {
        SCOPED_TRACE(GetEffectName(id));
        EffectHarness h(240, 200);
        h.UseEffects({id});
        const Image wide = Image::Pattern(120, 100, 7);
        h.ShowOldScreen(wide);
        const Image shown = h.Placed(wide, 60, 50);
        ASSERT_TRUE(SameImage(h.Window(), shown));
        h.AddBmp("small.bmp", Image::Pattern(61, 51, 3));
        h.vi.bAfterImage = 1;
        h.RunTurn();
        ASSERT_EQ(h.Frames().size(), 1u);
        EXPECT_TRUE(SameImage(h.Frames()[0].image, shown));
    }
}
