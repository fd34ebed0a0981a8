// Frame-exact tests of the blends: the dithered blend (id 48) inside the
// picture's rectangle, centred and at a random position, over the old
// picture; the alpha blend (id 49) against the weighted average, its pacing
// and its failure path; odd sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "saver/effects/pixel/dither.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;
using fxtest::SameImage;

namespace {

int Channel(COLORREF c, int i) { return i == 0 ? GetRValue(c) : i == 1 ? GetGValue(c) : GetBValue(c); }

// (new x a + old x (255 - a)) >> 8 for every channel.
Image Mixed(const Image& oldImg, const Image& newImg, int a) {
    Image out(oldImg.width, oldImg.height);
    for (int y = 0; y < oldImg.height; y++)
        for (int x = 0; x < oldImg.width; x++) {
            int v[3];
            for (int i = 0; i < 3; i++)
                v[i] = (Channel(newImg.At(x, y), i) * a + Channel(oldImg.At(x, y), i) * (255 - a)) >> 8;
            out.Set(x, y, RGB(v[0], v[1], v[2]));
        }
    return out;
}

// The dithered blend's frame at `level`: `old`, with the pixels of the
// rectangle (x0, y0)-(x1, y1) that the level selects taken from `full`.
Image DitheredFrame(const Image& old, const Image& full, int level, int x0, int y0, int x1, int y1) {
    Image expected = old;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (IsDitherSelected(level, x, y)) expected.Set(x, y, full.At(x, y));
    return expected;
}

}  // namespace

// A 160 x 130 picture placed at (40, 25) over a full-screen old picture:
// frame L copies the pixels of the rectangle 40 <= x < 200, 25 <= y < 155
// selected at levels 0 .. L by their screen coordinates; nothing outside it
// changes, and the old picture stays around the new one (the Picture surface
// is not blackened). The L = 7 frame ends the transition and is held.
TEST(BlendTest, DitheredBlendInsideThePictureRectangle) {
    EffectHarness h(240, 180, 32);
    h.UseEffects({EF_BLEND});
    const Image old = Image::Pattern(240, 180, 1);
    h.ShowOldScreen(old);
    const Image pic = Image::Pattern(160, 130, 2);
    h.AddBmp("new.bmp", pic);
    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    ASSERT_EQ(f.size(), 8u);
    Image full = old;
    full.Draw(pic, 40, 25);
    for (int level = 0; level < 8; level++) {
        EXPECT_TRUE(SameImage(f[level].image, DitheredFrame(old, full, level, 40, 25, 200, 155))) << "level " << level;
        EXPECT_EQ(f[level].nDrawX, 40);
        EXPECT_EQ(f[level].nDrawY, 25);
    }
    // At level 0 exactly the cell pixels (2, 0) and (0, 2) are new.
    EXPECT_EQ(f[0].image.At(42, 28), full.At(42, 28));
    EXPECT_EQ(f[0].image.At(40, 26), full.At(40, 26));
    EXPECT_EQ(f[0].image.At(41, 28), old.At(41, 28));
    EXPECT_TRUE(SameImage(f[7].image, full));
    for (int k = 0; k < 7; k++) EXPECT_LT(f[k + 1].tick - f[k].tick, 1000u);
    EXPECT_EQ(h.vi.bPosing, 1);
    h.RunPose();
    EXPECT_GE(h.clock.now - f[7].tick, 5000u);
    EXPECT_TRUE(SameImage(h.Window(), full));

    // The next blend starts again from level 0.
    h.AddBmp("third.bmp", Image::Pattern(160, 130, 3));
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    EXPECT_EQ(h.Frames().size(), 8u);
    h.RunPose();

    // Surfaces that cannot be read: the rectangle is shown whole at once and
    // the transition ends; the next one starts again from level 0.
    const Image fourth = Image::Pattern(160, 130, 4);
    h.AddBmp("fourth.bmp", fourth);
    h.AddBmp("fifth.bmp", Image::Pattern(160, 130, 5));
    h.ClearRecords();
    BYTE* saved = h.vi.byBitsPrev;
    h.vi.byBitsPrev = nullptr;
    ASSERT_TRUE(h.RunTransition());
    h.vi.byBitsPrev = saved;
    ASSERT_EQ(h.Frames().size(), 1u);
    Image shown = old;
    shown.Draw(fourth, 40, 25);
    EXPECT_TRUE(SameImage(h.Frames()[0].image, shown));
    h.RunPose();
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    EXPECT_EQ(h.Frames().size(), 8u);
}

// The same on a client large enough for the rectangle's rows to be shared
// out among threads: an odd-sized picture placed at (81, 50).
TEST(BlendTest, DitheredBlendOnALargeClient) {
    EffectHarness h(803, 601, 32);
    h.UseEffects({EF_BLEND});
    const Image old = Image::Pattern(803, 601, 1);
    h.ShowOldScreen(old);
    const Image pic = Image::Pattern(641, 501, 2);
    h.AddBmp("new.bmp", pic);
    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    ASSERT_EQ(f.size(), 8u);
    Image full = old;
    full.Draw(pic, 81, 50);
    for (int level = 0; level < 8; level++) {
        EXPECT_TRUE(SameImage(f[level].image, DitheredFrame(old, full, level, 81, 50, 722, 551))) << "level " << level;
    }
}

// With random placement the rectangle is the picture's natural size at its
// random position, the cells counted from its corner.
TEST(BlendTest, DitheredBlendAtARandomPosition) {
    for (int64_t epoch : {1700000000, 1700000001, 1700000002}) {
        EffectHarness h(240, 180, 32);
        h.clock.epochSeconds = epoch;
        h.UseEffects({EF_BLEND});
        const Image old = Image::Pattern(240, 180, 5);
        h.ShowOldScreen(old);
        h.vi.nDrawPosition = 1;
        const Image pic = Image::Pattern(61, 43, 6);
        h.AddBmp("new.bmp", pic);
        ASSERT_TRUE(h.RunTransition());
        ASSERT_EQ(h.Frames().size(), 8u);
        const int rx = h.vi.nRndX, ry = h.vi.nRndY;
        SCOPED_TRACE("at " + std::to_string(rx) + "," + std::to_string(ry));
        for (int level : {0, 3, 7}) {
            Image expected = old;
            for (int i = 0; i < 43; i++)
                for (int j = 0; j < 61; j++)
                    if (IsDitherSelected(level, j, i)) expected.Set(rx + j, ry + i, pic.At(j, i));
            EXPECT_TRUE(SameImage(h.Frames()[level].image, expected)) << "level " << level;
        }
    }
}

// Old 0 and new 255 give 0, 14, 29, ..., 239, 254; 255 in both gives 254 in
// every frame; every frame is the weighted average of the two screens over
// the whole client, on a small client and on one large enough for its rows
// to be shared out among threads. The Prev surface keeps the last, one step
// darker frame, the Picture surface the exact new picture.
TEST(BlendTest, AlphaBlendIsTheWeightedAverage) {
    for (int s : {1, 5}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        EffectHarness h(120 * s, 90 * s, 32);
        h.UseEffects({EF_ALPHA_BLEND});
        Image old = Image::Pattern(120 * s, 90 * s, 1);
        old.Fill(10 * s, 0, 20 * s, 90 * s, RGB(0, 0, 0));
        old.Fill(20 * s, 0, 30 * s, 90 * s, RGB(255, 255, 255));
        h.ShowOldScreen(old);
        Image pic = Image::Pattern(100 * s, 70 * s, 2);
        pic.Fill(0, 0, 20 * s, 70 * s, RGB(255, 255, 255));
        h.AddBmp("new.bmp", pic);
        ASSERT_TRUE(h.RunTransition());
        const auto& f = h.Frames();
        ASSERT_EQ(f.size(), 18u);
        const Image placed = h.Placed(pic, 10 * s, 10 * s);
        for (int k = 0; k < 18; k++) {
            const int a = 15 * k;
            EXPECT_TRUE(SameImage(f[k].image, Mixed(old, placed, a))) << "a " << a;
            EXPECT_EQ(GetRValue(f[k].image.At(12 * s, 20 * s)), (255 * a) >> 8);  // old 0, new 255
            EXPECT_EQ(GetRValue(f[k].image.At(22 * s, 20 * s)), 254);              // 255 in both
            EXPECT_GE(h.Turns()[k].tickEnd - h.Turns()[k].tickStart, 100u);
        }
        EXPECT_EQ(GetRValue(f[1].image.At(12 * s, 20 * s)), 14);
        EXPECT_EQ(GetRValue(f[17].image.At(12 * s, 20 * s)), 254);
        EXPECT_EQ(f[16].bPosing, 0);
        EXPECT_EQ(f[17].bPosing, 1);
        EXPECT_TRUE(SameImage(h.Prev(), f[17].image));
        EXPECT_TRUE(SameImage(h.Picture(), placed));
        h.RunPose();
        EXPECT_GE(h.clock.now - f[17].tick, 5000u);
    }
}

// A frame computed in 30 ms waits 70 ms. A surface that cannot be read ends
// the transition at once with the new picture unblended, and the next alpha
// blend starts from the old screen again.
TEST(BlendTest, AlphaBlendPacingAndFailurePath) {
    EffectHarness h(64, 48, 32);
    h.UseEffects({EF_ALPHA_BLEND});
    const Image old = Image::Pattern(64, 48, 3);
    h.ShowOldScreen(old);
    const Image pic = Image::Pattern(20, 20, 4);
    h.AddBmp("new.bmp", pic);
    h.AddBmp("next.bmp", Image::Pattern(30, 20, 5));
    h.RunFrames(2);
    ASSERT_EQ(h.Frames().size(), 2u);

    fxtest::SlowClock slow;
    slow.now = h.clock.now;
    slow.work = 30;
    plat::SetClock(&slow);
    AlphaBlend(&h.vi);
    h.clock.now = slow.now;
    plat::SetClock(&h.clock);
    EXPECT_EQ(slow.sleeps, std::vector<uint32_t>{70});
    ASSERT_EQ(h.Frames().size(), 3u);

    BYTE* saved = h.vi.byBitsPicture;
    h.vi.byBitsPicture = nullptr;
    h.RunFrames(1);
    h.vi.byBitsPicture = saved;
    ASSERT_EQ(h.Frames().size(), 4u);
    EXPECT_TRUE(SameImage(h.Frames()[3].image, h.Placed(pic, 22, 14)));
    EXPECT_EQ(h.vi.bPosing, 1);
    EXPECT_EQ(h.vi.bNextEffect, 1);
    h.RunPose();

    const Image shown = h.Window();
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 18u);
    EXPECT_TRUE(SameImage(h.Frames()[0].image, Mixed(shown, shown, 0)));
}

// Tiny and odd clients and pictures, larger pictures than the client, and
// random placement: whole transitions run without a fault.
TEST(BlendTest, OddSizesRunWholeTransitions) {
    struct Case {
        int w, h, picW, picH, position;
    } cases[] = {{1, 1, 1, 1, 0}, {1, 1, 300, 200, 1}, {152, 112, 33, 1, 1}, {151, 113, 1, 77, 0},
                 {3, 2, 640, 481, 1}};
    for (const Case& c : cases) {
        for (int id : {EF_BLEND, EF_ALPHA_BLEND}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " id " + std::to_string(id));
            EffectHarness h(c.w, c.h, 32);
            h.vi.nDrawPosition = c.position;
            h.AddBmp("a.bmp", Image::Pattern(c.picW, c.picH, 7));
            h.UseEffects({id});
            ASSERT_TRUE(h.RunTransition());
            EXPECT_EQ(h.Frames().size(), id == EF_BLEND ? 8u : 18u);
        }
    }
}
