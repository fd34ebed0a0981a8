// Frame-exact tests of the rotations (ids 42 to 44).
//
// Rotate: every frame is compared with a plain reference that sends each
// pixel of the Picture surface to its turned place as a 2 x 2 block copy,
// clipped, in row order, over black (or over the frame before with
// AFTER_IMAGE). RotateH / RotateV: a one-colour picture, so that every frame
// is black with one filled rectangle, whose place the reference computes
// from the scale of that frame; the scales follow the 0.01 steps in doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "saver/effects/pixel/rotate.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;
using fxtest::SameImage;

namespace {

// ---------------------------------------------------------------------------
// Rotate
// ---------------------------------------------------------------------------

struct Place {
    int x, y;
};

// Where pixel (j, i) of a W x H screen goes at step c.
Place Turned(int W, int H, int c, int j, int i) {
    const double a = c * 0.3;
    const int hx = W / 2, hy = H / 2;
    const int u = j - hx, v = i - hy;
    return {hx + (int)(u * std::cos(a) - v * std::sin(a)), hy + (int)(u * std::sin(a) + v * std::cos(a))};
}

// The frame of step c: under, with every pixel of pic painted as a 2 x 2
// block at its turned place.
Image TurnedFrame(const Image& pic, const Image& under, int c) {
    Image out = under;
    const int W = pic.width, H = pic.height;
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++) {
            const Place p = Turned(W, H, c, j, i);
            if (p.x < 0 || p.x >= W || p.y < 0 || p.y >= H) continue;
            for (int by = 0; by < 2; by++)
                for (int bx = 0; bx < 2; bx++)
                    if (j + bx < W && i + by < H && p.x + bx < W && p.y + by < H)
                        out.Set(p.x + bx, p.y + by, pic.At(j + bx, i + by));
        }
    return out;
}

const int STEPS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0};
const int ROTATE_FRAMES = 21;

// Runs one Rotate transition after an old screen and checks all 21 frames.
void CheckRotateTransition(EffectHarness& h, int bAfterImage, const Image& old) {
    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    ASSERT_EQ((int)f.size(), ROTATE_FRAMES);
    const Image pic = h.Picture();
    Image under = bAfterImage == 1 ? old : Image(h.Width(), h.Height());
    for (int k = 0; k < ROTATE_FRAMES; k++) {
        const Image expected = TurnedFrame(pic, under, STEPS[k]);
        ASSERT_TRUE(SameImage(f[k].image, expected)) << "frame " << k << " (c = " << STEPS[k] << ")";
        if (bAfterImage == 1) under = expected;
    }
    // The upright picture ends the transition and is held.
    EXPECT_TRUE(SameImage(f.back().image, pic));
    EXPECT_TRUE(SameImage(h.Prev(), pic));
    EXPECT_EQ(h.vi.bBegun, 0);
    EXPECT_EQ(h.vi.bPosing, 1);
    EXPECT_EQ(h.vi.bNextEffect, 1);
    for (int k = 0; k + 1 < ROTATE_FRAMES; k++) EXPECT_EQ(f[k + 1].tick - f[k].tick, 33u);
}

}  // namespace

// The reference's mapping gives the turned places of an 800 x 600 screen at
// c = 1: (700, 300) to (686, 388), the centre stays, (0, 0) leaves the screen.
TEST(RotateTest, ReferenceMapping) {
    EXPECT_EQ(Turned(800, 600, 1, 700, 300).x, 686);
    EXPECT_EQ(Turned(800, 600, 1, 700, 300).y, 388);
    EXPECT_EQ(Turned(800, 600, 1, 400, 300).x, 400);
    EXPECT_EQ(Turned(800, 600, 1, 400, 300).y, 300);
    EXPECT_EQ(Turned(800, 600, 1, 0, 0).x, 107);
    EXPECT_EQ(Turned(800, 600, 1, 0, 0).y, -104);
}

// Every frame of two transitions on client sizes even and odd, down to one
// pixel, with a picture smaller than the client and one larger, with and
// without AFTER_IMAGE, on a 32-bit and a 16-bit screen.
TEST(RotateTest, FramesMatchTheForwardBlockReference) {
    struct Case {
        int w, h, picW, picH, bAfterImage, nBitsPixel;
    } cases[] = {
        {64, 48, 40, 30, 0, 32}, {33, 17, 21, 9, 0, 32}, {152, 112, 200, 90, 0, 32}, {64, 48, 40, 30, 1, 32},
        {1, 1, 1, 1, 0, 32},     {2, 1, 3, 3, 1, 32},    {50, 30, 20, 20, 0, 16},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::to_string(cs.w) + "x" + std::to_string(cs.h) + " picture " + std::to_string(cs.picW) +
                     "x" + std::to_string(cs.picH) + " AFTER_IMAGE " + std::to_string(cs.bAfterImage) +
                     " depth " + std::to_string(cs.nBitsPixel));
        EffectHarness h(cs.w, cs.h, cs.nBitsPixel);
        const Image old = Image::Pattern(cs.w, cs.h, 3);
        h.UseEffects({EF_ROTATE});
        h.ShowOldScreen(old);
        h.vi.bAfterImage = cs.bAfterImage;
        h.AddBmp("new.bmp", Image::Pattern(cs.picW, cs.picH, 11));
        CheckRotateTransition(h, cs.bAfterImage, old);

        // The step is back at 1: the next transition turns the same way.
        h.RunPose();
        const Image shown = h.Window();
        h.ClearRecords();
        CheckRotateTransition(h, cs.bAfterImage, shown);
    }
}

// Without AFTER_IMAGE the corners that no turned pixel reaches are black in
// every frame but the last, even under a picture that fills the screen.
TEST(RotateTest, UnreachedCornersAreBlackUntilTheLastFrame) {
    EffectHarness h(80, 60);
    h.UseEffects({EF_ROTATE});
    h.ShowOldScreen(Image(80, 60, RGB(255, 255, 255)));
    h.AddBmp("full.bmp", Image(80, 60, RGB(10, 200, 30)));
    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    ASSERT_EQ((int)f.size(), ROTATE_FRAMES);
    for (int k = 0; k < ROTATE_FRAMES - 1; k++) EXPECT_EQ(f[k].image.At(0, 0), RGB(0, 0, 0)) << "frame " << k;
    EXPECT_EQ(f.back().image.At(0, 0), RGB(10, 200, 30));
}

// When a surface cannot be read into its buffer the frames are drawn with
// one block copy per pixel, and come out the same.
TEST(RotateTest, WithoutAPixelBufferTheFramesAreTheSame) {
    EffectHarness h(50, 40);
    const Image old = Image::Pattern(50, 40, 5);
    h.UseEffects({EF_ROTATE});
    h.ShowOldScreen(old);
    h.AddBmp("new.bmp", Image::Pattern(30, 20, 9));
    BYTE* saved = h.vi.byBitsPicture;
    h.vi.byBitsPicture = nullptr;
    CheckRotateTransition(h, 0, old);
    h.vi.byBitsPicture = saved;
}

namespace {

// The turn as written: every pixel of src, row by row, painted into dst as a
// 2 x 2 block at its turned place, the parts beyond an edge cut off.
void LiteralTurn(const SURFACEROWS& src, const SURFACEROWS& dst, int W, double a) {
    const int H = src.nHeight, hx = W / 2, hy = H / 2;
    const double ca = std::cos(a), sa = std::sin(a);
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++) {
            const int u = j - hx, v = i - hy;
            const int x = hx + (int)(u * ca - v * sa), y = hy + (int)(u * sa + v * ca);
            if (x < 0 || x >= W || y < 0 || y >= H) continue;
            for (int by = 0; by < 2; by++)
                for (int bx = 0; bx < 2; bx++)
                    if (j + bx < W && i + by < H && x + bx < W && y + by < H)
                        std::memcpy(dst.Row(y + by) + (x + bx) * 3, src.Row(i + by) + (j + bx) * 3, 3);
        }
}

}  // namespace

// The turn on pixel buffers, tile by tile from each tile's sources, against
// the literal painting: sizes odd and even, one pixel to several tiles wide
// and high; the effect's angles and those where the sums fall on or next to
// whole numbers (no turn, quarter and half turns and a hair either side,
// tiny angles, an eighth); over black and over a picture; on one thread and
// on three.
TEST(RotateTest, TurnedBuffersMatchTheLiteralBlocks) {
    const double kPi = std::acos(-1.0);
    std::vector<double> angles;
    for (int c = 0; c <= 20; c++) angles.push_back(c * 0.3);
    for (double q : {0.5, 1.0, 1.5, 2.0})
        for (double e : {0.0, 1e-12, -1e-12, 1e-4}) angles.push_back(q * kPi + e);
    for (double a : {1e-9, -1e-9, 0.25 * kPi, -0.75 * kPi, 0.001, 1.0}) angles.push_back(a);
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {2, 1}, {1, 3}, {7, 5}, {33, 17}, {130, 67}, {301, 97}, {1030, 261}};
    std::mt19937 rng(12);
    for (const auto& sz : sizes) {
        const int W = sz.w, H = sz.h;
        const ptrdiff_t stride = (W * 3 + 3) & ~3;
        std::vector<BYTE> pic((size_t)stride * H), under((size_t)stride * H);
        for (BYTE& b : pic) b = (BYTE)rng();
        for (BYTE& b : under) b = (BYTE)rng();
        for (double a : angles) {
            for (bool bClear : {true, false}) {
                std::vector<BYTE> expected = under, actual1 = under, actual3 = under;
                if (bClear) std::fill(expected.begin(), expected.end(), 0);
                const SURFACEROWS src = {pic.data(), H, stride};
                LiteralTurn(src, {expected.data(), H, stride}, W, a);
                TurnBuffers(src, {actual1.data(), H, stride}, W, a, bClear, 1);
                TurnBuffers(src, {actual3.data(), H, stride}, W, a, bClear, 3);
                // Padding bytes at the row ends are not pixels.
                for (int y = 0; y < H; y++) {
                    const size_t k = (size_t)y * stride, n = (size_t)W * 3;
                    ASSERT_EQ(std::memcmp(actual1.data() + k, expected.data() + k, n), 0)
                        << W << "x" << H << " a " << a << (bClear ? " over black" : " over a picture")
                        << ", one thread, stored row " << y;
                    ASSERT_EQ(std::memcmp(actual3.data() + k, expected.data() + k, n), 0)
                        << W << "x" << H << " a " << a << (bClear ? " over black" : " over a picture")
                        << ", three threads, stored row " << y;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// RotateH, RotateV
// ---------------------------------------------------------------------------

namespace {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// Half of the random corner, negative in the left (upper) half.
int Shift(int nRnd, int nExtent) { return nRnd < nExtent / 2 ? -(nRnd / 2) : nRnd / 2; }

// The rectangle at scale s, by DRAW_PICTURE_SIZE; w = h = 0 for nothing.
Rect SpinRectangle(bool bVertical, int mode, double s, int W, int H, int dx, int dy, int offX, int offY) {
    const int boxW[] = {0, 0, 320, 640, 800, 0, 320, 640, 800};
    const int boxH[] = {0, 0, 240, 480, 600, 0, 240, 480, 600};
    if (mode < 0 || mode > 8) return {0, 0, 0, 0};
    int BW = boxW[mode], BH = boxH[mode];
    if (mode == 0 && (W - dx) / 2 >= 0 && (H - dy) / 2 >= 0) {
        if (!bVertical) return {offX + (int)((W - dx * s) * 0.5), (H - dy) / 2 + offY, (int)(dx * s), dy};
        return {(W - dx) / 2 + offX, offY + (int)((H - dy * s) * 0.5), dx, (int)(dy * s)};
    }
    if (mode == 5) {
        if (!bVertical) return {offX + (int)((W - W * s) * 0.5), offY, (int)(W * s), H};
        return {offX, offY + (int)((H - H * s) * 0.5), W, (int)(H * s)};
    }
    if (mode >= 6) {
        if (!bVertical) return {offX + (int)((W - s * BW) * 0.5), (H - BH) / 2 + offY, (int)(s * BW), BH};
        return {(W - BW) / 2 + offX, offY + (int)((H - s * BH) * 0.5), BW, (int)(s * BH)};
    }
    if (mode <= 1) BW = W, BH = H;
    double g = (double)BW / dx;
    if ((double)BH / dy < g) g = (double)BH / dy;
    const int w = bVertical ? (int)(dx * g) : (int)(dx * g * s);
    const int h = bVertical ? (int)(dy * g * s) : (int)(dy * g);
    return {(W - w) / 2 + offX, (H - h) / 2 + offY, w, h};
}

// The scales of one transition from s0: widening by 0.01 until s >= 1.0
// (that frame poses), then narrowing by 0.01 down to the first s <= 0.
std::vector<double> SpinScales(double s0, int* lpnWidening) {
    std::vector<double> v;
    double s = s0;
    while (true) {
        v.push_back(s);
        if (s >= 1.0) break;
        s = s + 0.01;
    }
    *lpnWidening = (int)v.size();
    while (true) {
        v.push_back(s);
        if (!(s > 0)) break;
        s = s - 0.01;
    }
    return v;
}

// The scale every spin transition after the first starts from: where the
// first one, from 0.01, ended.
double SteadyStart() {
    int n;
    return SpinScales(0.01, &n).back();
}

// Runs one spin transition and checks every frame against the reference,
// over `under` (drawn over the frame before when bAccumulate). The first
// transition of the process starts from 0.01 and has 201 frames, every later
// one 202; nExpectedFrames 0 accepts either.
void CheckSpinTransition(EffectHarness& h, bool bVertical, COLORREF colour, const Image& under, bool bAccumulate,
                         size_t nExpectedFrames) {
    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    if (nExpectedFrames != 0) {
        ASSERT_EQ(f.size(), nExpectedFrames);
    }
    ASSERT_TRUE(f.size() == 201u || f.size() == 202u) << f.size();
    int nWidening = 0;
    const std::vector<double> scales = SpinScales(f.size() == 201u ? 0.01 : SteadyStart(), &nWidening);
    ASSERT_EQ(f.size(), scales.size());
    ASSERT_EQ(nWidening, f.size() == 201u ? 100 : 101);

    const VIEWINFO& vi = h.vi;
    const int offX = vi.nDrawPosition == 1 ? Shift(vi.nRndX, h.Width()) : 0;
    const int offY = vi.nDrawPosition == 1 ? Shift(vi.nRndY, h.Height()) : 0;
    Image expected = under;
    for (size_t k = 0; k < f.size(); k++) {
        if (!bAccumulate) expected = under;
        const Rect r = SpinRectangle(bVertical, vi.nDrawPictureSize, scales[k], h.Width(), h.Height(), vi.dx,
                                     vi.dy, offX, offY);
        if (r.w > 0 && r.h > 0) expected.Fill(r.x, r.y, r.x + r.w, r.y + r.h, colour);
        ASSERT_TRUE(SameImage(f[k].image, expected))
            << "frame " << k << " s = " << scales[k] << " rect (" << r.x << ", " << r.y << ") " << r.w << " x "
            << r.h;
        // The full-size frame is held mid-transition; the end has no pose.
        const bool bTop = (int)k == nWidening - 1;
        if (k + 1 < f.size()) {
            const uint32_t d = f[k + 1].tick - f[k].tick;
            if (bTop) {
                EXPECT_GE(d, 5000u) << "frame " << k;
            } else {
                EXPECT_EQ(d, 33u) << "frame " << k;
            }
        }
    }
    // The last frame drew nothing; the next effect starts at once from
    // black surfaces.
    EXPECT_LE(scales.back(), 0.0);
    EXPECT_EQ(h.vi.bBegun, 0);
    EXPECT_EQ(h.vi.bPosing, 0);
    EXPECT_EQ(h.vi.bNextEffect, 1);
    EXPECT_TRUE(h.Prev().IsAll(0));
    EXPECT_TRUE(h.Picture().IsAll(0));
}

}  // namespace

// The reference rectangles give the example numbers: a 400 x 300 picture on
// 800 x 600 at s = 0.5, and a shift of 50 to the left for nRndX = 100.
TEST(RotateSpinTest, ReferenceRectangles) {
    EXPECT_TRUE(SpinRectangle(false, 0, 0.5, 800, 600, 400, 300, 0, 0) == (Rect{300, 150, 200, 300}));
    EXPECT_TRUE(SpinRectangle(false, 1, 0.5, 800, 600, 400, 300, 0, 0) == (Rect{200, 0, 400, 600}));
    EXPECT_TRUE(SpinRectangle(true, 1, 0.5, 800, 600, 400, 300, 0, 0) == (Rect{0, 150, 800, 300}));
    EXPECT_EQ(Shift(100, 800), -50);
    int nWidening;
    const std::vector<double> first = SpinScales(0.01, &nWidening);
    EXPECT_EQ(nWidening, 100);
    EXPECT_EQ(first[99], 1.0000000000000007);
    EXPECT_NEAR(first.back(), -8.7e-17, 1e-18);
}

// Two whole transitions of each spin in every size mode: the first widens
// from 0.01 (in the first spin of the process), the second from the first's
// last scale, which draws nothing; each then narrows to nothing. Pictures
// smaller and larger than the client, fitted and stretched boxes larger than
// the client, a random position, and an unknown mode that draws nothing.
TEST(RotateSpinTest, EveryFrameOfTwoTransitionsInEveryMode) {
    struct Case {
        int w, h, mode, picW, picH, nDrawPosition;
    } cases[] = {
        {200, 150, 0, 100, 75, 0}, {200, 150, 0, 100, 75, 1}, {200, 150, 0, 260, 90, 0},
        {200, 150, 1, 100, 75, 0}, {200, 150, 1, 30, 60, 1},  {200, 150, 2, 100, 75, 0},
        {330, 250, 2, 100, 75, 0}, {200, 150, 4, 40, 40, 0},  {200, 150, 5, 100, 75, 0},
        {200, 150, 6, 100, 75, 1}, {330, 250, 6, 100, 75, 0}, {200, 150, 8, 60, 45, 0},
        {200, 150, 9, 100, 75, 0},
    };
    const COLORREF colour = RGB(40, 160, 220);
    for (int id : {EF_ROTATE_H, EF_ROTATE_V}) {
        for (const Case& cs : cases) {
            SCOPED_TRACE(std::string(id == EF_ROTATE_H ? "RotateH" : "RotateV") + " on " + std::to_string(cs.w) +
                         "x" + std::to_string(cs.h) + " mode " + std::to_string(cs.mode) + " picture " +
                         std::to_string(cs.picW) + "x" + std::to_string(cs.picH) + " DRAW_POSTION " +
                         std::to_string(cs.nDrawPosition));
            EffectHarness h(cs.w, cs.h);
            const Image black(cs.w, cs.h);
            h.AddBmp("a.bmp", Image(cs.picW, cs.picH, colour));
            h.vi.nDrawPictureSize = cs.mode;
            h.vi.nDrawPosition = cs.nDrawPosition;
            h.UseEffects({id});
            CheckSpinTransition(h, id == EF_ROTATE_V, colour, black, false, 0);
            h.ClearRecords();
            CheckSpinTransition(h, id == EF_ROTATE_V, colour, black, false, 202);
        }
    }
}

// The full-size frame is the picture itself, upright, one pixel before its
// centred place along the axis: at s = 1.0000000000000007 the corner is
// trunc((120 - 60.00000000000004) * 0.5) = 29 (and 24 on the other axis).
TEST(RotateSpinTest, FullSizeFrameIsThePictureUpright) {
    for (int id : {EF_ROTATE_H, EF_ROTATE_V}) {
        EffectHarness h(120, 90);
        const Image pic = Image::Pattern(60, 40, 4);
        h.AddBmp("a.bmp", pic);
        h.UseEffects({id});
        ASSERT_TRUE(h.RunTransition());
        // The frame that is held.
        const auto& f = h.Frames();
        int nHeld = 0;
        for (size_t k = 0; k + 1 < f.size(); k++)
            if (f[k + 1].tick - f[k].tick >= 5000u) {
                EXPECT_TRUE(SameImage(f[k].image, id == EF_ROTATE_H ? h.Placed(pic, 29, 25) : h.Placed(pic, 30, 24)));
                nHeld++;
            }
        EXPECT_EQ(nHeld, 1);
    }
}

// AFTER_IMAGE: the Prev surface is never cleared, so every frame is drawn
// over the one before around the old screen; at the end the surfaces are
// black all the same, and the next effect starts from black margins.
TEST(RotateSpinTest, AfterImageAccumulatesThenTheNextEffectStartsFromBlack) {
    for (int id : {EF_ROTATE_H, EF_ROTATE_V}) {
        SCOPED_TRACE(id);
        EffectHarness h(200, 150);
        const Image old = Image::Pattern(200, 150, 8);
        const COLORREF colour = RGB(250, 20, 90);
        h.UseEffects({id, EF_SLIDE});
        h.ShowOldScreen(old);
        h.vi.bAfterImage = 1;
        h.AddBmp("a.bmp", Image(80, 50, colour));
        h.AddBmp("b.bmp", Image(20, 10, RGB(5, 5, 5)));
        CheckSpinTransition(h, id == EF_ROTATE_V, colour, old, true, 0);
        h.ClearRecords();
        ASSERT_TRUE(h.RunTransition());
        ASSERT_EQ(h.Frames().size(), 1u);
        EXPECT_TRUE(SameImage(h.Frames()[0].image, h.Placed(Image(20, 10, RGB(5, 5, 5)), 90, 70)));
    }
}
