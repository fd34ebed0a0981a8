// Frame-exact tests of the wipes (ids 25 to 30) and the rolls (ids 31 to 34)
// on small clients. Every transition follows a slide of an "old" picture that
// fills the client, so the screen before it is a known pattern; each frame is
// compared with a reference built here from the old screen and the new
// picture's placed surface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"
#include "support/effect_run.h"

using fxtest::EffectHarness;
using fxtest::EffectRun;
using fxtest::Image;
using fxtest::SameImage;

namespace {

// base with the w x h block at (l, t) of src copied into it, clipped.
Image WithBlock(Image base, const Image& src, int l, int t, int w, int h) {
    for (int y = std::max(t, 0); y < std::min(t + h, base.height); y++)
        for (int x = std::max(l, 0); x < std::min(l + w, base.width); x++) base.Set(x, y, src.At(x, y));
    return base;
}

enum Dir { RIGHT, LEFT, UP, DOWN };

// The block a wipe (or roll) has uncovered after v steps inside the
// rectangle (x0, y0), w x h.
void Uncovered(Dir d, int v, int x0, int y0, int w, int h, int* l, int* t, int* bw, int* bh) {
    *l = x0, *t = y0, *bw = w, *bh = h;
    switch (d) {
    case RIGHT: *bw = v; break;
    case LEFT: *l = x0 + w - v, *bw = v; break;
    case UP: *t = y0 + h - v, *bh = v; break;
    case DOWN: *bh = v; break;
    }
}

bool Vertical(Dir d) { return d == UP || d == DOWN; }

}  // namespace

// All six wipes, centred, at a random corner and with AFTER_IMAGE, with an
// even-sized and an odd-sized picture (whose rectangle is one pixel wider and
// higher than the picture: W - 2 * nCenterX). Every frame is checked: the
// wipes in copy one more line per frame inside the rectangle over the old
// screen, and their last frame one line beyond it; the in-out wipes uncover
// from black, pose with the transition running, then blacken the rectangle on
// the screen and on the Picture surface.
TEST(WipesTest, EveryFrameOfEveryWipe) {
    struct Wipe {
        int id;
        Dir dir;
        bool inOut;
    };
    const Wipe wipes[] = {
        {EF_WIPE_INOUT_RIGHT, RIGHT, true}, {EF_WIPE_INOUT_DOWN, DOWN, true}, {EF_WIPE_IN_RIGHT, RIGHT, false},
        {EF_WIPE_IN_LEFT, LEFT, false},     {EF_WIPE_IN_UP, UP, false},       {EF_WIPE_IN_DOWN, DOWN, false},
    };
    struct Setup {
        int pw, ph;
        bool bAfterImage, bRandom;
    };
    const Setup setups[] = {
        {20, 10, false, false}, {21, 11, false, false}, {20, 10, false, true}, {20, 10, true, false},
    };
    const int W = 40, H = 30;
    for (const Wipe& wp : wipes) {
        for (const Setup& s : setups) {
            SCOPED_TRACE(std::string(GetEffectName(wp.id)) + " picture " + std::to_string(s.pw) + "x" +
                         std::to_string(s.ph) + (s.bAfterImage ? " after-image" : "") +
                         (s.bRandom ? " random" : ""));
            EffectRun r(W, H, wp.id, Image::Pattern(s.pw, s.ph, 3), s.bAfterImage, s.bRandom ? 1 : 0);
            r.Run();
            const auto& f = r.h.Frames();
            const auto& vi = r.h.vi;

            // The rectangle: the centred corner, or the random one, which
            // must differ from it for this case to mean anything.
            const int cx = (W - s.pw) / 2, cy = (H - s.ph) / 2;
            const int effW = W - 2 * cx, effH = H - 2 * cy;
            int x0 = cx, y0 = cy;
            if (s.bRandom) {
                EXPECT_TRUE(vi.nRndX != cx || vi.nRndY != cy);
                x0 = vi.nRndX, y0 = vi.nRndY;
            }

            // The Picture surface the wipe copies from: the new picture over
            // black, except where the begin step left the old picture there
            // (AFTER_IMAGE, and ids 27 and 30, which keep the Picture surface).
            const bool bKeepsPicture = s.bAfterImage || wp.id == EF_WIPE_IN_RIGHT || wp.id == EF_WIPE_IN_DOWN;
            Image picture = bKeepsPicture ? r.old : Image(W, H);
            picture.Draw(r.pic, x0, y0);
            // The screen the uncovering starts from.
            const Image start = wp.inOut && !s.bAfterImage ? Image(W, H) : r.old;

            const int n = (Vertical(wp.dir) ? effH : effW) + 1;
            ASSERT_EQ((int)f.size(), wp.inOut ? 2 * n : n);
            for (int v = 1; v <= n; v++) {
                int l, t, bw, bh;
                Uncovered(wp.dir, v, x0, y0, effW, effH, &l, &t, &bw, &bh);
                ASSERT_TRUE(SameImage(f[v - 1].image, WithBlock(start, picture, l, t, bw, bh))) << "frame " << v;
            }
            if (!wp.inOut) {
                EXPECT_EQ(r.MidPoseFrame(), -1);
                EXPECT_EQ(f.back().bBegun, 0);
                continue;
            }

            // The hold between the phases, with the transition still running.
            EXPECT_EQ(r.MidPoseFrame(), n - 1);
            EXPECT_GE(f[n].tick - f[n - 1].tick, 5000u);
            const Image shown = f[n - 1].image;
            Image covered = shown;
            for (int v = 1; v <= n; v++) {
                int l, t, bw, bh;
                Uncovered(wp.dir, v, x0, y0, effW, effH, &l, &t, &bw, &bh);
                covered = shown;
                covered.Fill(l, t, l + bw, t + bh, 0);
                ASSERT_TRUE(SameImage(f[n + v - 1].image, covered)) << "covering frame " << v;
            }
            // The black rectangle (and the line beyond it) stays on the
            // Picture surface too; the rest of it is untouched.
            Image blackened = picture;
            if (wp.dir == RIGHT) {
                blackened.Fill(x0, y0, x0 + n, y0 + effH, 0);
            } else {
                blackened.Fill(x0, y0, x0 + effW, y0 + n, 0);
            }
            EXPECT_TRUE(SameImage(r.h.Picture(), blackened));

            // Then the hold on the result.
            EXPECT_EQ(f.back().bBegun, 0);
            r.h.RunPose();
            EXPECT_GE(r.h.clock.now - f.back().tick, 5000u);
            EXPECT_TRUE(SameImage(r.h.Window(), covered));
        }
    }
}

// A 400-pixel-wide picture rectangle: 401 frames per phase around the hold,
// the 401st frame of each phase copies (blackens) the whole rectangle and the
// column right of it; with AFTER_IMAGE the old screen shows around it, and
// the covering leaves that column black as well.
TEST(WipesTest, InOutWipeOf400Columns) {
    EffectRun r(420, 6, EF_WIPE_INOUT_RIGHT, Image::Pattern(400, 4, 3), true);
    r.Run();
    const auto& f = r.h.Frames();
    ASSERT_EQ(f.size(), 802u);
    EXPECT_EQ(r.MidPoseFrame(), 400);
    Image placed = r.old;
    placed.Draw(r.pic, 10, 1);
    EXPECT_TRUE(SameImage(f[399].image, WithBlock(r.old, placed, 10, 1, 400, 4)));
    EXPECT_TRUE(SameImage(f[400].image, placed));
    Image end = r.old;
    end.Fill(10, 1, 411, 5, 0);
    EXPECT_TRUE(SameImage(f[801].image, end));
}

// The rolls copy whole client columns (rows) in steps of an eighth of the
// client, margins included, 100 ms apart; the call that passes the edge
// shows the whole Picture surface and ends. Includes W = 1366 (step 170, the
// ninth frame covers the last six columns), an extent with W mod 8 >= W/8
// (more than nine frames), and clients under 8 pixels, which step by one.
TEST(RollsTest, StepsAndEnd) {
    struct Case {
        int id;
        Dir dir;
        int w, h;
        std::vector<int> steps;
    };
    const Case cases[] = {
        {EF_ROLL_IN_RIGHT, RIGHT, 1366, 2, {170, 340, 510, 680, 850, 1020, 1190, 1360, 1530}},
        {EF_ROLL_IN_RIGHT, RIGHT, 43, 21, {5, 10, 15, 20, 25, 30, 35, 40, 45}},
        {EF_ROLL_IN_LEFT, LEFT, 43, 21, {5, 10, 15, 20, 25, 30, 35, 40, 45}},
        {EF_ROLL_IN_UP, UP, 43, 21, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}},
        {EF_ROLL_IN_DOWN, DOWN, 43, 21, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}},
        {EF_ROLL_IN_LEFT, LEFT, 5, 3, {1, 2, 3, 4, 5, 6}},
        {EF_ROLL_IN_UP, UP, 5, 3, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(GetEffectName(c.id)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        const int pw = c.w / 2 + 1, ph = c.h / 2 + 1;
        EffectRun r(c.w, c.h, c.id, Image::Pattern(pw, ph, 3));
        r.Run();
        const auto& f = r.h.Frames();
        Image picture(c.w, c.h);
        picture.Draw(r.pic, (c.w - pw) / 2, (c.h - ph) / 2);

        ASSERT_EQ(f.size(), c.steps.size());
        for (size_t i = 0; i < f.size(); i++) {
            int l, t, bw, bh;
            Uncovered(c.dir, c.steps[i], 0, 0, c.w, c.h, &l, &t, &bw, &bh);
            EXPECT_TRUE(SameImage(f[i].image, WithBlock(r.old, picture, l, t, bw, bh))) << "frame " << i;
            if (i > 0) {
                EXPECT_GE(f[i].tick - f[i - 1].tick, 100u) << "frame " << i;
            }
        }
        EXPECT_TRUE(SameImage(f.back().image, picture));
        EXPECT_EQ(r.MidPoseFrame(), -1);
        r.h.RunPose();
        EXPECT_GE(r.h.clock.now - f.back().tick, 5000u);  // CHANGE_TIME from the end frame
    }
}

// Every routine keeps its progress to itself and resets it at the end: two
// transitions of the same id in a row take the same frames, and running the
// other routines in between does not disturb them.
TEST(WipesTest, EachTransitionStartsAfresh) {
    const int ids[] = {EF_WIPE_INOUT_RIGHT, EF_WIPE_INOUT_DOWN, EF_WIPE_IN_RIGHT, EF_WIPE_IN_LEFT, EF_WIPE_IN_UP,
                       EF_WIPE_IN_DOWN,     EF_ROLL_IN_RIGHT,   EF_ROLL_IN_LEFT,  EF_ROLL_IN_UP, EF_ROLL_IN_DOWN};
    EffectHarness h(24, 16);
    h.AddBmp("a.bmp", Image::Pattern(10, 6, 3));
    h.AddBmp("b.bmp", Image::Pattern(12, 8, 5));
    h.UseEffects({ids[0], ids[1], ids[2], ids[3], ids[4], ids[5], ids[6], ids[7], ids[8], ids[9]});
    // Frames per transition: in-out 2 * (extent + 1), wipes in extent + 1,
    // rolls 9 (24 / 8 = 3, 16 / 8 = 2 leave nothing over). The pictures
    // alternate.
    const int first[] = {2 * 11, 2 * 7, 11, 11, 7, 7, 9, 9, 9, 9};   // a.bmp: a 10 x 6 rectangle
    const int second[] = {2 * 13, 2 * 9, 13, 13, 9, 9, 9, 9, 9, 9};  // b.bmp: 12 x 8
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < 10; i++) {
            SCOPED_TRACE(std::string(GetEffectName(ids[i])) + " round " + std::to_string(round));
            h.ClearRecords();
            ASSERT_TRUE(h.RunTransition());
            const bool bPicA = h.vi.nPictureIndex == 0;
            EXPECT_EQ((int)h.Frames().size(), bPicA ? first[i] : second[i]);
            EXPECT_EQ(TransitionState<InOutPhase>().bOutPhase, 0);
            h.RunPose();
        }
    }
}
