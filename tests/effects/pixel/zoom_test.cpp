// Frame-exact tests of the zooms (ids 35, 36) and stretches (ids 37, 38):
// the rectangle of every zoom frame from the scale's double steps, the poses
// of the zoom-out, the cleared and uncleared screen, pictures larger than the
// client, random positions, failed loads, the stretch copies of every frame
// against a nearest-pixel reference, and clients of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;
using fxtest::SameImage;

namespace {

const COLORREF SOLID = RGB(30, 160, 220);
const std::vector<uint8_t> BROKEN_JPEG = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};

// The scales a zoom draws its frames at, in order: 0, 0.01, ... up to the
// first value at or above 1 for the zoom-in; 1, 0.99, ... down to the first
// value at or below 0 for the zoom-out. Accumulated in doubles as the
// routines do.
std::vector<double> ZoomInScales() {
    std::vector<double> v;
    double s = 0.0;
    for (;;) {
        v.push_back(s);
        if (s >= 1.0) return v;
        s = s + 0.01;
    }
}
std::vector<double> ZoomOutScales() {
    std::vector<double> v;
    double s = 1.0;
    for (;;) {
        v.push_back(s);
        if (s <= 0) return v;
        s = s - 0.01;
    }
}

struct Rect {
    int x, y, w, h;
};

// Where a dx x dy picture at scale s lands on a W x H client, shifted by
// (offX, offY).
Rect ZoomRect(int W, int H, int dx, int dy, double s, int offX = 0, int offY = 0) {
    return {offX + (int)std::trunc((W - dx * s) * 0.5), offY + (int)std::trunc((H - dy * s) * 0.5),
            (int)std::trunc(dx * s), (int)std::trunc(dy * s)};
}

// The state after the turn that presented frame f.
const fxtest::Turn& After(const EffectHarness& h, const fxtest::Frame& f) { return h.Turns().at(f.turn); }

// A harness that shows `old` (client-sized) with a slide first.
void ShowOld(EffectHarness& h, const Image& old, int nEffect) {
    h.UseEffects({nEffect});
    h.ShowOldScreen(old);
    ASSERT_TRUE(SameImage(h.Window(), old));
}

}  // namespace

// The zoom-in draws 101 frames over the old screen, at the scales of the
// double steps: nothing at first, then a rectangle growing from the centre;
// the last frame, at 1.0000000000000007, draws the natural size one pixel up
// and left of the exact centre. The next zoom starts again from nothing.
// The size setting does not apply to the zooms.
TEST(ZoomTest, ZoomInGrowsOverTheOldScreen) {
    EffectHarness h(240, 180);
    const Image old = Image::Pattern(240, 180, 7);
    ShowOld(h, old, EF_ZOOM_IN);
    h.vi.nDrawPictureSize = 5;
    h.AddBmp("b_solid.bmp", Image(120, 90, SOLID));
    const Image pic = Image::Pattern(120, 90, 3);
    h.AddBmp("c_pattern.bmp", pic);

    ASSERT_TRUE(h.RunTransition());
    const std::vector<double> scales = ZoomInScales();
    ASSERT_EQ(scales.size(), 101u);
    const auto& f = h.Frames();
    ASSERT_EQ(f.size(), scales.size());
    // Nothing is cleared: each frame draws over the ones before it.
    Image expected = old;
    for (size_t k = 0; k < f.size(); k++) {
        SCOPED_TRACE("frame " + std::to_string(k) + ", s = " + std::to_string(scales[k]));
        const Rect r = ZoomRect(240, 180, 120, 90, scales[k]);
        expected.Fill(r.x, r.y, r.x + r.w, r.y + r.h, SOLID);
        ASSERT_TRUE(SameImage(f[k].image, expected));
        const fxtest::Turn& t = After(h, f[k]);
        EXPECT_EQ(t.bBegun, k + 1 < f.size() ? 1 : 0);
        EXPECT_EQ(t.bPosing, k + 1 < f.size() ? 0 : 1);
        EXPECT_EQ(f[k].nPictureIndex, 1);
    }
    const Rect last = ZoomRect(240, 180, 120, 90, scales.back());
    EXPECT_EQ(last.x, 59);
    EXPECT_EQ(last.y, 44);
    EXPECT_EQ(last.w, 120);
    EXPECT_EQ(h.vi.nCenterX, 59);
    EXPECT_EQ(h.vi.nCenterY, 44);
    EXPECT_EQ(h.vi.bNextEffect, 1);
    EXPECT_TRUE(SameImage(h.Prev(), f.back().image));
    // The Picture surface keeps the slide's picture.
    EXPECT_TRUE(SameImage(h.Picture(), old));

    // The next zoom-in: a natural-size copy of the picture (1:1, exact) over
    // the screen the first one left.
    const Image before = f.back().image;
    h.RunPose();
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 101u);
    EXPECT_TRUE(SameImage(h.Frames()[0].image, before));
    expected = before;
    expected.Draw(pic, 59, 44);
    EXPECT_TRUE(SameImage(h.Frames().back().image, expected));
}

// The zoom-out shows the natural size and holds it, shrinks it in 100 more
// frames to nothing and holds the end. Without AFTER_IMAGE every frame is on
// black; with it nothing is cleared, so every smaller copy lands inside the
// first and the end screen is the first frame.
TEST(ZoomTest, ZoomOutHoldsShrinksAndHoldsTheEnd) {
    for (int bAfterImage : {0, 1}) {
        SCOPED_TRACE(bAfterImage ? "AFTER_IMAGE 1" : "AFTER_IMAGE 0");
        EffectHarness h(240, 180);
        const Image old = Image::Pattern(240, 180, 7);
        ShowOld(h, old, EF_ZOOM_OUT);
        h.AddBmp("b_solid.bmp", Image(120, 90, SOLID));
        h.vi.bAfterImage = bAfterImage;
        ASSERT_TRUE(h.RunTransition());

        const std::vector<double> scales = ZoomOutScales();
        ASSERT_EQ(scales.size(), 101u);
        EXPECT_LT(scales.back(), 0.0);
        const auto& f = h.Frames();
        ASSERT_EQ(f.size(), scales.size());
        Image expected = bAfterImage ? old : Image(240, 180);
        for (size_t k = 0; k < f.size(); k++) {
            SCOPED_TRACE("frame " + std::to_string(k));
            if (!bAfterImage) expected = Image(240, 180);
            const Rect r = ZoomRect(240, 180, 120, 90, scales[k]);
            expected.Fill(r.x, r.y, r.x + r.w, r.y + r.h, SOLID);
            ASSERT_TRUE(SameImage(f[k].image, expected));
        }
        // The first frame is held mid-transition, the last after it.
        EXPECT_EQ(After(h, f[0]).bPosing, 1);
        EXPECT_EQ(After(h, f[0]).bBegun, 1);
        EXPECT_GE(f[1].tick - f[0].tick, 5000u);
        for (size_t k = 1; k + 1 < f.size(); k++) EXPECT_EQ(After(h, f[k]).bPosing, 0);
        EXPECT_EQ(After(h, f.back()).bPosing, 1);
        EXPECT_EQ(After(h, f.back()).bBegun, 0);
        if (bAfterImage)
            EXPECT_TRUE(SameImage(f.back().image, f[0].image));
        else
            EXPECT_TRUE(f.back().image.IsAll(0));
        h.RunPose();
        EXPECT_GE(h.clock.now - f.back().tick, 5000u);

        // The next zoom-out starts at the natural size again.
        h.ClearRecords();
        ASSERT_TRUE(h.RunTransition());
        ASSERT_EQ(h.Frames().size(), 101u);
        EXPECT_EQ(After(h, h.Frames()[0]).bPosing, 1);
    }
}

// A picture that cannot be loaded: nothing is drawn, and the next call tries
// the picture after it. A picture larger than the client grows past the
// edges and ends with its middle on screen (negative corner).
TEST(ZoomTest, FailedLoadThenLargerPictureShowsItsMiddle) {
    EffectHarness h(240, 180);
    const Image old = Image::Pattern(240, 180, 7);
    ShowOld(h, old, EF_ZOOM_IN);
    h.AddFile("b_broken.jpg", BROKEN_JPEG);
    const Image big = Image::Pattern(300, 200, 4);
    h.AddBmp("c_big.bmp", big);

    h.RunTurn();
    EXPECT_TRUE(h.Frames().empty());
    EXPECT_EQ(h.vi.bBegun, 0);
    EXPECT_EQ(h.vi.nPictureIndex, 1);
    EXPECT_TRUE(SameImage(h.Window(), old));

    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 101u);
    EXPECT_EQ(h.Frames()[0].nPictureIndex, 2);
    EXPECT_EQ(h.vi.nCenterX, -30);
    EXPECT_EQ(h.vi.nCenterY, -10);
    EXPECT_TRUE(SameImage(h.Frames().back().image, big.Crop(30, 10, 240, 180)));
}

// DRAW_POSTION 1: the picture is shifted by half its random corner, to the
// left (up) when that corner lies in the left (upper) half, and stays on
// screen in every transition.
TEST(ZoomTest, RandomPositionShiftsByHalfTheRandomCorner) {
    EffectHarness h(240, 180);
    h.AddBmp("a.bmp", Image(60, 40, SOLID));
    h.UseEffects({EF_ZOOM_IN});
    h.vi.nDrawPosition = 1;
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE("transition " + std::to_string(i));
        h.clock.now += 7000u * i;  // another second, another corner
        h.ClearRecords();
        ASSERT_TRUE(h.RunTransition());
        ASSERT_EQ(h.Frames().size(), 101u);
        const int rx = h.vi.nRndX, ry = h.vi.nRndY;
        EXPECT_GE(rx, 1);
        EXPECT_LE(rx, 179);
        EXPECT_GE(ry, 1);
        EXPECT_LE(ry, 139);
        const int offX = rx < 120 ? -(rx / 2) : rx / 2;
        const int offY = ry < 90 ? -(ry / 2) : ry / 2;
        const Rect r = ZoomRect(240, 180, 60, 40, ZoomInScales().back(), offX, offY);
        EXPECT_EQ(h.vi.nCenterX, r.x);
        EXPECT_EQ(h.vi.nCenterY, r.y);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, 240);
        EXPECT_LE(r.y + r.h, 180);
        const Image& last = h.Frames().back().image;
        EXPECT_TRUE(SameImage(last.Crop(r.x, r.y, r.w, r.h), Image(r.w, r.h, SOLID)));
        h.RunPose();
    }
}

namespace {

// The Back frame of a stretch with boundary p: the picture squeezed into the
// first p columns (rows), the old screen into the rest, each destination
// pixel k of a span of n taking source pixel k * size / n.
Image StretchedFrame(const Image& pic, const Image& old, int p, bool bVertical) {
    const int W = pic.width, H = pic.height;
    Image out(W, H);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const int k = bVertical ? y : x;
            const int size = bVertical ? H : W;
            const Image& src = k < p ? pic : old;
            const int n = k < p ? p : size - p;
            const int j = (int)((int64_t)(k < p ? k : k - p) * size / n);
            out.Set(x, y, bVertical ? src.At(x, j) : src.At(j, y));
        }
    }
    return out;
}

}  // namespace

// Every frame of both stretches, on sizes that are and are not multiples of
// 16: the boundary moves by a sixteenth of the client and stops at the edge.
// After the last frame Prev and Picture hold the placed picture.
TEST(StretchTest, EveryFrameOfBothStretches) {
    struct Case {
        int nEffect, w, h;
        size_t nFrames;
    };
    const Case cases[] = {{EF_STRETCH_H, 240, 180, 17},
                          {EF_STRETCH_H, 250, 120, 18},
                          {EF_STRETCH_V, 200, 160, 17},
                          {EF_STRETCH_V, 120, 170, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(GetEffectName(c.nEffect)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        const bool bVertical = c.nEffect == EF_STRETCH_V;
        EffectHarness h(c.w, c.h);
        const Image old = Image::Pattern(c.w, c.h, 7);
        ShowOld(h, old, c.nEffect);
        const Image pic = Image::Pattern(100, 60, 3);
        h.AddBmp("b_new.bmp", pic);
        ASSERT_TRUE(h.RunTransition());
        const Image placed = h.Placed(pic, (c.w - 100) / 2, (c.h - 60) / 2);
        const auto& f = h.Frames();
        ASSERT_EQ(f.size(), c.nFrames);
        const int size = bVertical ? c.h : c.w;
        for (size_t k = 0; k < f.size(); k++) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const int p = std::min((int)k * (size / 16), size);
            ASSERT_TRUE(SameImage(f[k].image, StretchedFrame(placed, old, p, bVertical)));
        }
        EXPECT_TRUE(SameImage(f[0].image, old));
        EXPECT_TRUE(SameImage(f.back().image, placed));
        EXPECT_TRUE(SameImage(h.Prev(), placed));
        EXPECT_TRUE(SameImage(h.Picture(), placed));
        EXPECT_EQ(After(h, f.back()).bPosing, 1);
        EXPECT_EQ(h.vi.bNextEffect, 1);

        // The next stretch starts from the old picture alone again.
        h.AddBmp("c_next.bmp", Image::Pattern(100, 60, 9));
        h.RunPose();
        h.ClearRecords();
        ASSERT_TRUE(h.RunTransition());
        ASSERT_EQ(h.Frames().size(), c.nFrames);
        EXPECT_TRUE(SameImage(h.Frames()[0].image, placed));
    }
}

// A failed first load draws nothing and the next call begins again; with
// AFTER_IMAGE the old picture stays around the new one.
TEST(StretchTest, FailedLoadThenAfterImage) {
    EffectHarness h(240, 180);
    const Image old = Image::Pattern(240, 180, 7);
    ShowOld(h, old, EF_STRETCH_H);
    h.AddFile("b_broken.jpg", BROKEN_JPEG);
    const Image pic = Image::Pattern(100, 60, 3);
    h.AddBmp("c_new.bmp", pic);
    h.vi.bAfterImage = 1;

    h.RunTurn();
    EXPECT_TRUE(h.Frames().empty());
    EXPECT_EQ(h.vi.bBegun, 0);
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 17u);
    Image expected = old;
    expected.Draw(pic, 70, 60);
    EXPECT_TRUE(SameImage(h.Frames()[8].image, StretchedFrame(expected, old, 120, false)));
    EXPECT_TRUE(SameImage(h.Frames().back().image, expected));
}

// Clients from 1 x 1 to the preview size, pictures of one pixel and larger
// than the client, centred and random: every routine ends. A zoom always
// takes 101 frames; a stretch on a client narrower than 16 pixels moves one
// pixel a frame.
TEST(ZoomStretchTest, AnySizeEnds) {
    const int ids[] = {EF_ZOOM_IN, EF_ZOOM_OUT, EF_STRETCH_H, EF_STRETCH_V};
    struct Size {
        int w, h;
    };
    const Size clients[] = {{1, 1}, {15, 7}, {152, 112}};
    const Size pics[] = {{1, 1}, {300, 7}};
    for (const Size& c : clients) {
        for (const Size& p : pics) {
            for (int bRandom : {0, 1}) {
                EffectHarness h(c.w, c.h);
                h.AddBmp("a.bmp", Image::Pattern(p.w, p.h, 3));
                h.UseEffects({ids[0], ids[1], ids[2], ids[3]});
                h.vi.nDrawPosition = bRandom;
                for (int id : ids) {
                    SCOPED_TRACE(std::string(GetEffectName(id)) + " client " + std::to_string(c.w) + "x" +
                                 std::to_string(c.h) + " picture " + std::to_string(p.w) + "x" + std::to_string(p.h) +
                                 (bRandom ? " random" : ""));
                    h.ClearRecords();
                    ASSERT_TRUE(h.RunTransition(20000));
                    ASSERT_FALSE(h.Frames().empty());
                    EXPECT_EQ(h.Frames().back().nEffect, id);
                    size_t nExpected = 101;
                    if (id == EF_STRETCH_H || id == EF_STRETCH_V) {
                        const int size = id == EF_STRETCH_H ? c.w : c.h;
                        const int step = std::max(size / 16, 1);
                        nExpected = (size_t)((size + step - 1) / step + 1);
                    }
                    EXPECT_EQ(h.Frames().size(), nExpected);
                    h.RunPose();
                }
            }
        }
    }
}
