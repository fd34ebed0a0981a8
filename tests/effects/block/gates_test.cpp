// Frame-exact tests of the gates and the blink (ids 50 to 58). Each
// transition follows a slide of an "old" pattern filling the client, so the
// Picture surface and the screen both hold it when the transition begins;
// every frame is then compared with a picture composed in the test from the
// old pattern, the new Picture surface and the gate's position.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"
#include "support/effect_run.h"

using fxtest::EffectHarness;
using fxtest::EffectRun;
using fxtest::Image;
using fxtest::SameImage;

namespace {

bool IsRows(int id) {
    return id == EF_GATE_OPEN_SMOOTH_V || id == EF_GATE_OPEN_STEP_V || id == EF_GATE_CLOSE_SMOOTH_V ||
           id == EF_GATE_CLOSE_STEP_V;
}
bool IsStepped(int id) {
    return id == EF_GATE_OPEN_STEP_H || id == EF_GATE_OPEN_STEP_V || id == EF_GATE_CLOSE_STEP_H ||
           id == EF_GATE_CLOSE_STEP_V;
}
bool IsOpening(int id) { return id >= EF_GATE_OPEN_SMOOTH_H && id <= EF_GATE_OPEN_STEP_V; }

// An image seen with its axes swapped, so that one reference serves the
// column gates and the row gates.
Image Transposed(const Image& img) {
    Image out(img.height, img.width);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) out.Set(y, x, img.At(x, y));
    return out;
}

// The frame of a column gate at position G on a W-column client: the opening
// gate shows `behind` (the new picture) with the halves of `moving` (the old
// Picture surface) moved apart by G; the closing gate shows `behind` (the
// old screen) with the halves of `moving` (the new picture) moved in by G.
Image GateFrame(bool bOpening, const Image& behind, const Image& moving, int G) {
    const int W = behind.width, H = behind.height, half = W / 2;
    Image out = behind;
    const Image left = moving.Crop(0, 0, half, H), right = moving.Crop(half, 0, half, H);
    if (bOpening) {
        out.Draw(left, -G, 0);
        out.Draw(right, half + G, 0);
    } else {
        out.Draw(left, G - half, 0);
        out.Draw(right, W - G, 0);
    }
    return out;
}

}  // namespace

// Every frame of every gate: the smooth ids move one pixel per frame, the
// stepped ones a tenth of the client (at least one pixel) with 250 ms after
// each frame. The opening gate shows G = step, 2 step, ... while the
// position before the step is at most half + step, then ends in a call
// without a frame; the closing gate shows G < half and then the whole
// picture in its end frame.
//  - 1024 stepped: open 102 ... 714 (7 frames), close 102 ... 510 and the end;
//  - odd extents (101, 33): the last column (row) is carried by no half;
//  - below ten pixels the stepped gates still move by one pixel;
//  - one pixel: half = 0.
TEST(GateTest, EveryFrameShowsTheHalvesAtTheirPosition) {
    struct Case {
        int id, w, h, frames;
    };
    const Case cases[] = {
        {EF_GATE_OPEN_STEP_H, 1024, 2, 7},   {EF_GATE_OPEN_SMOOTH_H, 101, 5, 52}, {EF_GATE_OPEN_STEP_H, 9, 4, 6},
        {EF_GATE_OPEN_SMOOTH_H, 1, 1, 2},    {EF_GATE_OPEN_STEP_V, 3, 1024, 7},   {EF_GATE_OPEN_SMOOTH_V, 4, 33, 18},
        {EF_GATE_OPEN_STEP_V, 6, 7, 5},      {EF_GATE_CLOSE_STEP_H, 1024, 2, 6},  {EF_GATE_CLOSE_SMOOTH_H, 101, 5, 50},
        {EF_GATE_CLOSE_STEP_H, 9, 4, 4},     {EF_GATE_CLOSE_SMOOTH_H, 1, 1, 1},   {EF_GATE_CLOSE_STEP_V, 3, 1024, 6},
        {EF_GATE_CLOSE_SMOOTH_V, 4, 33, 16}, {EF_GATE_CLOSE_STEP_V, 6, 7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << GetEffectName(c.id) << " " << c.w << "x" << c.h);
        EffectRun r(c.w, c.h, c.id, Image::Pattern(c.w, c.h, 3));
        ASSERT_TRUE(r.h.RunTransition());
        const auto& f = r.h.Frames();
        ASSERT_EQ((int)f.size(), c.frames);

        const bool bRows = IsRows(c.id), bOpening = IsOpening(c.id);
        const int nExtent = bRows ? c.h : c.w;
        const int step = IsStepped(c.id) ? std::max(1, nExtent / 10) : 1;
        const Image fresh = r.h.Picture();
        const Image behind = bRows ? Transposed(bOpening ? fresh : r.old) : (bOpening ? fresh : r.old);
        const Image moving = bRows ? Transposed(bOpening ? r.old : fresh) : (bOpening ? r.old : fresh);
        for (int k = 0; k < c.frames; k++) {
            Image want = fresh;
            if (bOpening || k < c.frames - 1) {
                want = GateFrame(bOpening, behind, moving, step * (k + 1));
                if (bRows) want = Transposed(want);
            }
            ASSERT_TRUE(SameImage(f[k].image, want)) << "frame " << k;
        }
        for (int k = 0; k + 1 < c.frames; k++) ASSERT_EQ(f[k + 1].tick - f[k].tick, IsStepped(c.id) ? 250u : 33u);

        // The opening gate's end call shows nothing new: its last frame has
        // the halves off screen. Both leave the picture on every surface.
        EXPECT_TRUE(SameImage(r.h.Window(), fresh));
        EXPECT_TRUE(SameImage(r.h.Prev(), fresh));
        EXPECT_TRUE(SameImage(r.h.Back(), fresh));
        EXPECT_EQ(r.h.Turns().back().frames, bOpening ? 0 : 1);
        EXPECT_EQ(r.h.vi.bBegun, 0);
        EXPECT_EQ(r.h.vi.bPosing, 1);
    }
}

// The opening gate opens what the Picture surface holds, which need not be
// the screen: a spiral on 20 columns (cells of 2) leaves the old picture in
// columns 16 to 19 on screen, but the halves come from the Picture surface.
TEST(GateTest, OpeningGateOpensThePictureSurfaceNotTheScreen) {
    const int W = 20, H = 16;
    EffectHarness h(W, H);
    const Image a = Image::Pattern(W, H, 5), b = Image::Pattern(W, H, 3), c = Image::Pattern(W, H, 9);
    h.UseEffects({EF_SPIRAL_CW, EF_GATE_OPEN_SMOOTH_H});
    h.ShowOldScreen(a);
    h.AddBmp("b.bmp", b);
    h.AddBmp("c.bmp", c);
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Window().At(19, 0), a.At(19, 0));
    h.RunPose();
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    ASSERT_EQ(f.size(), 12u);
    EXPECT_TRUE(SameImage(f[0].image, GateFrame(true, c, b, 1)));
    EXPECT_TRUE(SameImage(f.back().image, c));
}

namespace {

// Frame k (call n = k + 1) of the blink on H rows: the rows whose offset in
// their 24-row band is below n, and the top and bottom n * (H / 20) rows.
bool BlinkShows(int H, int k, int y) {
    const int n = k + 1, T = n * (H / 20);
    return y % 24 < n || y < T || y >= H - T;
}

}  // namespace

// Every frame of the blink: 768 rows (T grows by 38, the 21st frame with
// T = 798 ends it), 39 rows (T = 21 < 39 at the 21st frame: the band limit
// ends it in the 26th), clients below 20 rows (no edge rows at all) and the
// preview (T = 5 n exceeds 112 in the 23rd frame).
TEST(BlinkTest, EveryFrameShowsTheBandRowsAndTheEdges) {
    struct Case {
        int w, h, frames;
    };
    const Case cases[] = {{3, 768, 21}, {5, 39, 26}, {4, 19, 26}, {1, 1, 26}, {152, 112, 23}, {2, 20, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EffectRun r(c.w, c.h, EF_BLINK, Image::Pattern(c.w, c.h, 3));
        ASSERT_TRUE(r.h.RunTransition());
        const auto& f = r.h.Frames();
        ASSERT_EQ((int)f.size(), c.frames);
        const Image fresh = r.h.Picture();
        for (int k = 0; k < c.frames; k++) {
            Image want = r.old;
            for (int y = 0; y < c.h; y++)
                if (BlinkShows(c.h, k, y)) want.Draw(fresh.Crop(0, y, c.w, 1), 0, y);
            ASSERT_TRUE(SameImage(f[k].image, want)) << "frame " << k;
        }
        for (int k = 0; k + 1 < c.frames; k++) ASSERT_EQ(f[k + 1].tick - f[k].tick, 33u);
        EXPECT_TRUE(SameImage(f.back().image, fresh));
        EXPECT_EQ(r.h.vi.bPosing, 1);
    }
}

// Every routine on small clients, with a picture that cannot be loaded
// first: that turn shows nothing, the transition ends with the whole new
// picture, is held for CHANGE_TIME, and the next one of the same id starts
// again from the beginning (the progress is back at 0). A small picture
// shows on black margins, or on the old screen with AFTER_IMAGE.
TEST(GatesFamilyTest, AllIdsEndWithTheWholePictureOnAnyClient) {
    const int ids[] = {EF_GATE_OPEN_SMOOTH_H,  EF_GATE_OPEN_STEP_H,   EF_GATE_OPEN_SMOOTH_V,
                       EF_GATE_OPEN_STEP_V,    EF_GATE_CLOSE_SMOOTH_H, EF_GATE_CLOSE_STEP_H,
                       EF_GATE_CLOSE_SMOOTH_V, EF_GATE_CLOSE_STEP_V,   EF_BLINK};
    const int sizes[][2] = {{1, 1}, {2, 3}, {41, 23}, {152, 112}};
    for (const auto& s : sizes) {
        const int W = s[0], H = s[1];
        for (int id : ids) {
            for (int bAfterImage = 0; bAfterImage <= 1; bAfterImage++) {
                SCOPED_TRACE(testing::Message() << GetEffectName(id) << " " << W << "x" << H << " after image "
                                                << bAfterImage);
                EffectHarness h(W, H);
                const Image old = Image::Pattern(W, H, 7), pic = Image::Pattern(W, H, 3);
                const Image small = Image::Pattern(std::max(1, W / 2), std::max(1, H / 2), 4);
                h.UseEffects({id});
                h.ShowOldScreen(old);
                h.AddFile("broken.bmp", {'B', 'M', 1, 2, 3});
                h.AddBmp("new.bmp", pic);
                h.AddBmp("small.bmp", small);
                h.vi.bAfterImage = bAfterImage;

                ASSERT_TRUE(h.RunTransition());
                ASSERT_FALSE(h.Turns().empty());
                EXPECT_EQ(h.Turns()[0].frames, 0);
                EXPECT_EQ(h.vi.nPictureIndex, 2);
                const int nFrames = (int)h.Frames().size();
                EXPECT_TRUE(SameImage(h.Window(), pic));
                h.RunPose();
                EXPECT_GE(h.clock.now - h.vi.dwPoseStart, 5000u);

                h.ClearRecords();
                ASSERT_TRUE(h.RunTransition());
                EXPECT_EQ((int)h.Frames().size(), nFrames);
                const int x0 = (W - small.width) / 2, y0 = (H - small.height) / 2;
                Image want = bAfterImage == 1 ? pic : Image(W, H);
                want.Draw(small, x0, y0);
                EXPECT_TRUE(SameImage(h.Window(), want));
                EXPECT_TRUE(SameImage(h.Prev(), want));
            }
        }
    }
}
