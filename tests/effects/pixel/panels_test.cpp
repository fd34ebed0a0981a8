// Frame-exact tests of the four-panel slide (id 3) and collage (id 4): the
// panel of each picture size in its quarter (natural size, fitted to the
// width, fitted to the height by the pixel margins), the order of quarters
// and pictures with a pose after each, odd clients, failed loads, and
// clients of any size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;
using fxtest::SameImage;

namespace {

const std::vector<uint8_t> BROKEN_JPEG = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};

// Top-left corner of quarter q (1 to 4, clockwise from the top left).
void QuarterCorner(int q, int halfW, int halfH, int* x, int* y) {
    *x = q == 2 || q == 3 ? halfW : 0;
    *y = q == 3 || q == 4 ? halfH : 0;
}

// The state after the turn that presented frame f.
const fxtest::Turn& After(const EffectHarness& h, const fxtest::Frame& f) { return h.Turns().at(f.turn); }

}  // namespace

// On 1024 x 768 (quarters of 512 x 384), one picture per quarter and a fifth
// back in the first: a picture that fits keeps its natural size (exact
// pixels); larger ones are fitted to the width or to the height by the more
// negative pixel margin, never by the ratios (520 x 400: margins -4 and -8,
// fitted to the height, 499 x 384 at (6, 0)). The size, position and
// after-image settings do not apply to the panels.
TEST(PanelsTest, PanelOfEachPictureSize) {
    EffectHarness h(1024, 768);
    h.vi.nDrawPictureSize = 1;
    h.vi.nDrawPosition = 1;
    h.vi.bAfterImage = 1;
    struct Case {
        int w, h;
        int x, y, cw, ch;  // the panel's rectangle inside its quarter
        int nCenterX, nCenterY;
    };
    const Case cases[] = {{300, 200, 106, 92, 300, 200, 106, 92},
                          {640, 480, 0, 0, 512, 384, -64, -48},
                          {1000, 500, 0, 64, 512, 256, -244, -58},
                          {400, 600, 128, 0, 256, 384, 56, -108},
                          {520, 400, 6, 0, 499, 384, -4, -8}};
    const Image natural = Image::Pattern(300, 200, 3);
    const COLORREF colours[] = {0, RGB(200, 40, 10), RGB(20, 180, 60), RGB(40, 60, 220), RGB(230, 210, 30)};
    h.AddBmp("a.bmp", natural);
    for (int i = 1; i < 5; i++)
        h.AddBmp(std::string(1, (char)('a' + i)) + ".bmp", Image(cases[i].w, cases[i].h, colours[i]));
    h.UseEffects({EF_SLIDE_4PANEL});

    for (int i = 0; i < 5; i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        h.ClearRecords();
        h.RunFrames(1);
        ASSERT_EQ(h.Frames().size(), 1u);
        EXPECT_EQ(h.vi.nCenterX, c.nCenterX);
        EXPECT_EQ(h.vi.nCenterY, c.nCenterY);
        const int q = i % 4 + 1;
        int qx, qy;
        QuarterCorner(q, 512, 384, &qx, &qy);
        Image expected(512, 384);
        if (i == 0)
            expected.Draw(natural, c.x, c.y);
        else
            expected.Fill(c.x, c.y, c.x + c.cw, c.y + c.ch, colours[i]);
        EXPECT_TRUE(SameImage(h.Frames()[0].image.Crop(qx, qy, 512, 384), expected));
        h.RunPose();
    }
    // The quarter counter lasts for the whole run: the transition begun by
    // the fifth picture is finished so that the next test starts afresh.
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    EXPECT_EQ(h.Frames().size(), 3u);
}

// Ten pictures, the last shown was 8: the quarters get pictures 9, 0, 1, 2
// clockwise, each presented and held for CHANGE_TIME; only the fourth asks
// for the next effect. On an odd client the last column and row keep the old
// screen. A picture that cannot be loaded skips its call without drawing.
TEST(PanelsTest, SlideFillsOneQuarterPerPose) {
    EffectHarness h(241, 181);
    const Image old = Image::Pattern(241, 181, 7);
    h.UseEffects({EF_SLIDE_4PANEL});
    h.ShowOldScreen(old);  // picture 0 of the list, replaced below

    std::vector<Image> pics;
    for (int i = 0; i < 10; i++) pics.push_back(Image::Pattern(60, 40, 20 + i));
    // The list: the old screen's file is entry 0; entries 1..9 are pictures 1
    // to 9, entry 1 cannot be loaded.
    h.AddFile("b_broken.jpg", BROKEN_JPEG);
    for (int i = 2; i < 10; i++) h.AddBmp(std::string(1, (char)('a' + i)) + ".bmp", pics[i]);
    ASSERT_EQ(h.vi.nPictureCount, 10);
    h.vi.nPictureIndex = 8;

    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    // 9, 0 (the old screen's picture), 1 (fails, no frame), 2, 3.
    ASSERT_EQ(f.size(), 4u);
    const int shown[] = {9, 0, 2, 3};
    Image expected = old;
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE("quarter " + std::to_string(k + 1));
        EXPECT_EQ(f[k].nPictureIndex, shown[k]);
        int qx, qy;
        QuarterCorner(k + 1, 120, 90, &qx, &qy);
        if (shown[k] == 0) {
            // The 241 x 181 picture, fitted to the width (margins -60 and
            // -45), fills the whole quarter with a scaled copy: only the
            // other quarters are compared pixel by pixel.
            expected.Draw(f[k].image.Crop(qx, qy, 120, 90), qx, qy);
        } else {
            Image panel(120, 90);
            panel.Draw(pics[shown[k]], 30, 25);
            expected.Draw(panel, qx, qy);
        }
        ASSERT_TRUE(SameImage(f[k].image, expected));
        const fxtest::Turn& t = After(h, f[k]);
        EXPECT_EQ(t.bPosing, 1);
        EXPECT_EQ(t.bBegun, 0);
        if (k > 0) {
            EXPECT_GE(f[k].tick - f[k - 1].tick, 5000u);
        }
    }
    // The last column and row are the old screen's.
    EXPECT_TRUE(SameImage(f.back().image.Crop(240, 0, 1, 181), old.Crop(240, 0, 1, 181)));
    EXPECT_TRUE(SameImage(f.back().image.Crop(0, 180, 241, 1), old.Crop(0, 180, 241, 1)));
    EXPECT_EQ(h.vi.bNextEffect, 1);
    EXPECT_TRUE(SameImage(h.Prev(), f.back().image));
    EXPECT_TRUE(SameImage(h.Picture(), f.back().image));

    // The next transition starts at the first quarter again.
    const Image end = f.back().image;
    h.RunPose();
    h.ClearRecords();
    h.RunFrames(1);
    ASSERT_EQ(h.Frames().size(), 1u);
    EXPECT_EQ(h.Frames()[0].nPictureIndex, 4);
    Image q1(120, 90);
    q1.Draw(pics[4], 30, 25);
    EXPECT_TRUE(SameImage(h.Frames()[0].image.Crop(0, 0, 120, 90), q1));
    EXPECT_TRUE(SameImage(h.Frames()[0].image.Crop(120, 0, 121, 181), end.Crop(120, 0, 121, 181)));
    // Finished, so that the quarter counter is back at 0 for the next test.
    ASSERT_TRUE(h.RunTransition());
}

// The collage loads four pictures in one call, skipping those that cannot
// be loaded, presents one frame and holds it; the next collage starts at
// the first quarter.
TEST(PanelsTest, CollageFillsAllQuartersInOneFrame) {
    EffectHarness h(240, 180);
    const Image old = Image::Pattern(240, 180, 7);
    h.UseEffects({EF_COLLAGE_4PANEL});
    h.ShowOldScreen(old);
    std::vector<Image> pics;
    for (int i = 0; i < 6; i++) pics.push_back(Image::Pattern(80, 50, 30 + i));
    h.AddBmp("b.bmp", pics[1]);
    h.AddFile("c_broken.jpg", BROKEN_JPEG);
    for (int i = 3; i < 6; i++) h.AddBmp(std::string(1, (char)('a' + i)) + ".bmp", pics[i]);

    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 1u);
    const fxtest::Frame& f = h.Frames()[0];
    EXPECT_EQ(f.nPictureIndex, 5);
    EXPECT_EQ(After(h, f).bPosing, 1);
    Image expected(240, 180);
    const int shown[] = {1, 3, 4, 5};
    for (int q = 1; q <= 4; q++) {
        int qx, qy;
        QuarterCorner(q, 120, 90, &qx, &qy);
        expected.Draw(pics[shown[q - 1]], qx + 20, qy + 20);
    }
    EXPECT_TRUE(SameImage(f.image, expected));
    EXPECT_TRUE(SameImage(h.Picture(), expected));
    h.RunPose();
    EXPECT_GE(h.clock.now - f.tick, 5000u);

    // The next collage: pictures 0 (the old screen's, fitted), 1, 3, 4.
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 1u);
    EXPECT_EQ(h.Frames()[0].nPictureIndex, 4);
    Image q2(120, 90);
    q2.Draw(pics[1], 20, 20);
    EXPECT_TRUE(SameImage(h.Frames()[0].image.Crop(120, 0, 120, 90), q2));
}

// Panels of different sizes one after the other in one collage: each
// quarter shows its own panel on black and nothing of the panel made before
// it on the same surface (a wide one fitted to the width, a small one at its
// natural size, a tall one fitted to the height, then a small one again).
TEST(PanelsTest, CollagePanelsOfDifferentSizesShowNothingOfTheOneBefore) {
    EffectHarness h(240, 180);
    h.UseEffects({EF_COLLAGE_4PANEL});
    h.ShowOldScreen(Image::Pattern(240, 180, 7));
    const Image small = Image::Pattern(10, 10, 5);
    h.AddBmp("b.bmp", Image(240, 100, RGB(200, 40, 10)));
    h.AddBmp("c.bmp", Image(30, 20, RGB(20, 180, 60)));
    h.AddBmp("d.bmp", Image(100, 300, RGB(40, 60, 220)));
    h.AddBmp("e.bmp", small);

    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 1u);
    Image expected(240, 180);
    expected.Fill(0, 20, 120, 70, RGB(200, 40, 10));      // 120 x 50 at (0, 20)
    expected.Fill(165, 35, 195, 55, RGB(20, 180, 60));    // 30 x 20 at (45, 35)
    expected.Fill(165, 90, 195, 180, RGB(40, 60, 220));   // 30 x 90 at (45, 0)
    expected.Draw(small, 55, 130);                        // 10 x 10 at (55, 40)
    EXPECT_TRUE(SameImage(h.Frames()[0].image, expected));
    EXPECT_TRUE(SameImage(h.Picture(), expected));
    EXPECT_TRUE(SameImage(h.Back(), expected));
}

// A list in which no picture loads: both routines show nothing and start no
// pose, turn after turn.
TEST(PanelsTest, NothingLoadsNothingChanges) {
    for (int nEffect : {EF_SLIDE_4PANEL, EF_COLLAGE_4PANEL}) {
        SCOPED_TRACE(GetEffectName(nEffect));
        EffectHarness h(240, 180);
        const Image old = Image::Pattern(240, 180, 7);
        h.UseEffects({nEffect});
        h.ShowOldScreen(old);
        // The old screen's file goes too.
        std::remove(h.vi.lpPictureList[0]);
        h.AddFile("b_broken.jpg", BROKEN_JPEG);
        h.AddFile("c_empty.bmp", {});
        for (int i = 0; i < 20; i++) h.RunTurn();
        EXPECT_TRUE(h.Frames().empty());
        EXPECT_EQ(h.vi.bPosing, 0);
        EXPECT_EQ(h.vi.bNextEffect, 0);
        EXPECT_TRUE(SameImage(h.Window(), old));
    }
}

// Once the saver is stopping the collage tries no more pictures: each try
// would read a whole file only to have its decode refused.
TEST(PanelsTest, CollageTriesNoPictureWhileStopping) {
    EffectHarness h(240, 180);
    for (int i = 0; i < 5; i++) h.AddBmp("p" + std::to_string(i) + ".bmp", Image::Pattern(80, 50, 30 + i));
    h.UseEffects({EF_COLLAGE_4PANEL});
    h.Start();
    h.vi.nPictureIndex = 0;
    h.vi.bTerminateFlag = 1;
    Collage4Panel(&h.vi);
    EXPECT_EQ(h.vi.nPictureIndex, 0);
    EXPECT_EQ(h.vi.bPosing, 0);
    h.vi.bTerminateFlag = 0;
}

// Clients from 1 x 1 to the preview size, pictures of one pixel and larger
// than the client: the slide takes four frames, the collage one.
TEST(PanelsTest, AnySizeEnds) {
    struct Size {
        int w, h;
    };
    const Size clients[] = {{1, 1}, {15, 7}, {152, 112}};
    const Size pics[] = {{1, 1}, {300, 7}, {7, 300}};
    for (const Size& c : clients) {
        for (const Size& p : pics) {
            EffectHarness h(c.w, c.h);
            h.AddBmp("a.bmp", Image::Pattern(p.w, p.h, 3));
            h.UseEffects({EF_SLIDE_4PANEL, EF_COLLAGE_4PANEL});
            for (int id : {EF_SLIDE_4PANEL, EF_COLLAGE_4PANEL}) {
                SCOPED_TRACE(std::string(GetEffectName(id)) + " client " + std::to_string(c.w) + "x" +
                             std::to_string(c.h) + " picture " + std::to_string(p.w) + "x" + std::to_string(p.h));
                h.ClearRecords();
                ASSERT_TRUE(h.RunTransition(20000));
                EXPECT_EQ(h.Frames().size(), id == EF_SLIDE_4PANEL ? 4u : 1u);
                EXPECT_EQ(h.Frames().back().nEffect, id);
                h.RunPose();
            }
        }
    }
}
