// The begin, present and commit steps of the transition protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;

namespace {

// Fills a surface with known pixels, one row at a time because bitmap and image may pad their rows
// differently; only the width * 3 bytes of colour are copied. The tests give each surface its own
// pattern, run one protocol step and compare, so a result shows which surface its pixels came
// from. The image must not be larger than the bitmap.
void Paint(HDC hdc, const Image& img) {
    plat::Bitmap* bm = hdc->bitmap;
    for (int y = 0; y < img.height; y++) std::memcpy(bm->row(y), &img.bytes[(size_t)y * img.stride], (size_t)img.width * 3);
}

// What each surface holds after the begin step, by AFTER_IMAGE and effect:
// the old screen (Prev), the old Back, the old Picture, or black.
enum Src { OLD_PREV, OLD_BACK, OLD_PICTURE, BLACK };

// With AFTER_IMAGE on, effects 5, 12 and 48 leave the surfaces as they are, while the other listed
// effects copy the old screen to Picture and Back. With it off, the listed effects fall into four
// groups: clear only Picture, clear all three, clear none, or clear Picture and Back.
TEST(BeginTransition, PreparesTheSurfaces) {
    struct Case {
        int bAfterImage, nEffect;
        Src picture, prev, back;  // the Picture surface's base, under the new picture
    } cases[] = {
        {1, 5, OLD_PICTURE, OLD_PREV, OLD_BACK},   {1, 12, OLD_PICTURE, OLD_PREV, OLD_BACK},
        {1, 48, OLD_PICTURE, OLD_PREV, OLD_BACK},  {1, 0, OLD_PREV, OLD_PREV, OLD_PREV},
        {1, 25, OLD_PREV, OLD_PREV, OLD_PREV},     {1, 13, OLD_PREV, OLD_PREV, OLD_PREV},
        {0, 5, BLACK, OLD_PREV, OLD_BACK},         {0, 9, BLACK, OLD_PREV, OLD_BACK},
        {0, 12, BLACK, OLD_PREV, OLD_BACK},        {0, 25, BLACK, BLACK, BLACK},
        {0, 26, BLACK, BLACK, BLACK},              {0, 27, OLD_PICTURE, OLD_PREV, OLD_BACK},
        {0, 30, OLD_PICTURE, OLD_PREV, OLD_BACK},  {0, 48, OLD_PICTURE, OLD_PREV, OLD_BACK},
        {0, 0, BLACK, OLD_PREV, BLACK},            {0, 13, BLACK, OLD_PREV, BLACK},
        {0, 73, BLACK, OLD_PREV, BLACK},           {2, 0, BLACK, OLD_PREV, BLACK},  // 2 is not on
    };
    // Four different seeds give four different patterns, so a copy from the wrong surface cannot
    // pass as the right one.
    const Image oldPrev = Image::Pattern(240, 180, 1);
    const Image oldBack = Image::Pattern(240, 180, 2);
    const Image oldPicture = Image::Pattern(240, 180, 3);
    const Image pic = Image::Pattern(40, 20, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "AFTER_IMAGE " << c.bAfterImage << ", effect " << c.nEffect);
        EffectHarness h;
        h.AddBmp("new.bmp", pic);
        h.vi.bAfterImage = c.bAfterImage;
        h.vi.nEffect = c.nEffect;
        h.Start();
        // Painted after Start and directly before the begin step, so that these pixels are the old
        // contents it works on.
        Paint(h.vi.hdcPrev, oldPrev);
        Paint(h.vi.hdcBack, oldBack);
        Paint(h.vi.hdcPicture, oldPicture);
        auto base = [&](Src s) { return s == OLD_PREV ? oldPrev : s == OLD_BACK ? oldBack : s == OLD_PICTURE ? oldPicture : Image(240, 180); };

        ASSERT_EQ(BeginTransition(&h.vi, 4), 1);
        Image expected = base(c.picture);
        // Direction 4 puts the picture in its final place: (240 - 40) / 2 = 100 and (180 - 20) / 2
        // = 80.
        expected.Draw(pic, 100, 80);
        EXPECT_TRUE(fxtest::SameImage(h.Picture(), expected)) << "Picture";
        EXPECT_TRUE(fxtest::SameImage(h.Prev(), base(c.prev))) << "Prev";
        EXPECT_TRUE(fxtest::SameImage(h.Back(), base(c.back))) << "Back";
        EXPECT_EQ(h.vi.bBegun, 1);
        EXPECT_TRUE(h.Frames().empty());  // the begin step shows nothing
    }
}

// Directions 0 to 3 start one effective picture size away from the resting place: right, left,
// below, above. For 40 x 20, x is 100 + 40 = 140 or its negative, and y is 80 + 20 = 100 or its
// negative.
TEST(BeginTransition, StartPositionByDirection) {
    // 240 x 180 client; a 40 x 20 picture lies at (100, 80); a 400 x 330 one
    // is fitted to the width and still overflows in both directions (negative
    // offsets count as 0).
    struct Case {
        int w, h, nDir, nDrawX, nDrawY;
    } cases[] = {
        {40, 20, 0, 140, 80}, {40, 20, 1, -140, 80}, {40, 20, 2, 100, 100}, {40, 20, 3, 100, -100},
        {40, 20, 4, 100, 80}, {400, 330, 0, 240, 0}, {400, 330, 1, -240, 0}, {400, 330, 2, 0, 180},
        {400, 330, 3, 0, -180}, {400, 330, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", direction " << c.nDir);
        EffectHarness h;
        h.AddBmp("p.bmp", Image(c.w, c.h, RGB(1, 2, 3)));
        // Set beforehand to prove that the begin step clears it.
        h.vi.bMidPosed = 1;
        h.Start();
        ASSERT_EQ(BeginTransition(&h.vi, c.nDir), 1);
        EXPECT_EQ(h.vi.nDrawX, c.nDrawX);
        EXPECT_EQ(h.vi.nDrawY, c.nDrawY);
        EXPECT_EQ(h.vi.bMidPosed, 0);
        // The effective size is the visible part. 400 x 330 fitted to width 240 is 198 high, of
        // which the client shows 180.
        EXPECT_EQ(GetEffectiveWidth(), c.w < 240 ? 40 : 240);
        EXPECT_EQ(GetEffectiveHeight(), c.h < 180 ? 20 : 180);
    }
}

// The index moves on before loading, and anything past the last picture becomes 0: with 5
// pictures, 4 and the stale 7 both lead to 0, and -1 leads to the first picture.
TEST(BeginTransition, AdvancesAndWrapsThePictureIndex) {
    struct Case {
        int nPictures, nIndex, nExpected;
    } cases[] = {{5, -1, 0}, {5, 0, 1}, {5, 3, 4}, {5, 4, 0}, {5, 7, 0}, {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nPictures << " pictures, index " << c.nIndex);
        EffectHarness h;
        for (int i = 0; i < c.nPictures; i++) h.AddBmp("p" + std::to_string(i) + ".bmp", Image(8 + i, 8, RGB(9, 9, 9)));
        h.vi.nPictureIndex = c.nIndex;
        h.Start();
        ASSERT_EQ(BeginTransition(&h.vi, 4), 1);
        EXPECT_EQ(h.vi.nPictureIndex, c.nExpected);
        // Each picture is 8 + i wide, so the width proves which file was really loaded; index 4
        // gives 12.
        EXPECT_EQ(h.vi.dx, 8 + c.nExpected);
    }
}

TEST(BeginTransition, UnreadablePictureFailsAfterPreparing) {
    EffectHarness h;
    h.AddBmp("good.bmp", Image(40, 20, RGB(255, 255, 255)));
    h.AddFile("bad.jpg", {'n', 'o', 'p', 'e'});
    h.Start();
    // A visible pattern makes the clearing detectable when the load fails afterwards.
    Paint(h.vi.hdcPicture, Image::Pattern(240, 180, 5));
    h.vi.nPictureIndex = 0;
    EXPECT_EQ(BeginTransition(&h.vi, 4), 0);
    // The index stays on the unreadable picture, which lets the next call step past it instead of
    // trying it again.
    EXPECT_EQ(h.vi.nPictureIndex, 1);
    EXPECT_EQ(h.vi.bBegun, 0);
    EXPECT_TRUE(fxtest::SameImage(h.Picture(), Image(240, 180)));  // already cleared
    // The next call goes on with the next picture.
    EXPECT_EQ(BeginTransition(&h.vi, 4), 1);
    EXPECT_EQ(h.vi.nPictureIndex, 0);
}

// Presenting copies Prev to Back and shows it as one frame. Committing copies Picture to both Back
// and Prev, so the next transition starts from the finished picture.
TEST(PresentFrame, ShowsPrevThroughBack) {
    EffectHarness h;
    h.Start();
    const Image frame = Image::Pattern(240, 180, 6);
    Paint(h.vi.hdcPrev, frame);
    PresentFrame();
    ASSERT_EQ(h.Frames().size(), 1u);
    EXPECT_TRUE(fxtest::SameImage(h.Frames()[0].image, frame));
    EXPECT_TRUE(fxtest::SameImage(h.Back(), frame));

    const Image picture = Image::Pattern(240, 180, 7);
    Paint(h.vi.hdcPicture, picture);
    CommitPicture();
    EXPECT_TRUE(fxtest::SameImage(h.Back(), picture));
    EXPECT_TRUE(fxtest::SameImage(h.Prev(), picture));
    EXPECT_EQ(h.Frames().size(), 1u);  // the commit shows nothing by itself
}

// Ending stamps the pose with the current tick, ends the begun state and asks for the next effect.
TEST(EndTransition, StartsThePose) {
    EffectHarness h;
    h.clock.now = 12345;
    h.vi.bBegun = 1;
    EndTransition();
    EXPECT_EQ(h.vi.dwPoseStart, 12345u);
    EXPECT_EQ(h.vi.bPosing, 1);
    EXPECT_EQ(h.vi.bBegun, 0);
    EXPECT_EQ(h.vi.bNextEffect, 1);
}

}  // namespace
