// Placing the loaded picture on the Picture surface: size modes and position.
#include <gtest/gtest.h>

#include <string>

#include "saver/core/viewinfo.h"
#include "saver/effects/effects.h"
#include "saver/pictures/pictures.h"
#include "saver/pictures/pictures_internal.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;

namespace {

const COLORREF kColour = RGB(200, 120, 40);

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool operator==(const Box& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

// Where the surface is not black.
Box Drawn(const Image& img) {
    Box b{img.width, img.height, 0, 0};
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            if (img.At(x, y) != 0) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    if (b.right == 0) return Box{};
    return b;
}

Box Clip(int x, int y, int w, int h, int W, int H) {
    Box b{std::max(x, 0), std::max(y, 0), std::min(x + w, W), std::min(y + h, H)};
    if (b.right <= b.left || b.bottom <= b.top) return Box{};
    return b;
}

// A solid picture of w x h placed in a client of W x H by mode.
struct Placement {
    int W, H, mode, w, h;
    int nCenterX, nCenterY;      // after the placement
    int x, y, cx, cy;            // the drawn rectangle, before clipping
};

void Place(EffectHarness& h, int w, int hgt, int nDir = 4) {
    std::string path = h.AddBmp("p.bmp", Image(w, hgt, kColour));
    h.Start();
    ASSERT_EQ(LoadPictureFile(&h.vi.lpPicture, path.c_str()), 1);
    PlacePicture(1, nDir);
}

const Placement kSizeModeCases[] = {
    {1024, 768, 0, 800, 600, 112, 84, 112, 84, 800, 600},
    {1024, 768, 0, 2048, 768, -512, 192, 0, 192, 1024, 384},    // fitted to the width
    {1024, 768, 0, 1024, 1536, 256, -384, 256, 0, 512, 768},    // fitted to the height
    {1024, 768, 0, 1025, 100, 0, 334, 0, 334, 1025, 100},       // counts as fitting
    {1024, 768, 0, 1050, 790, -13, -1, 0, -1, 1024, 770},       // overflows by a row
    {1024, 768, 1, 320, 240, 0, 0, 0, 0, 1024, 768},
    {1024, 768, 2, 1600, 1200, 352, 264, 352, 264, 320, 240},
    {1024, 768, 3, 480, 640, 332, 144, 332, 144, 360, 480},
    {1024, 768, 4, 100, 50, 112, 184, 112, 184, 800, 400},
    {640, 480, 5, 100, 50, 0, 0, 0, 0, 640, 480},
    {1024, 768, 6, 100, 50, 352, 264, 352, 264, 320, 240},
    {640, 480, 7, 10, 10, 0, 0, 0, 0, 640, 480},
    {640, 480, 8, 100, 50, -80, -60, -80, -60, 800, 600},       // clipped on all sides
};

TEST(PlacePicture, SizeModesCentred) {
    for (const Placement& c : kSizeModeCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.w << " x " << c.h << " in " << c.W
                                        << " x " << c.H);
        EffectHarness h(c.W, c.H);
        h.vi.nDrawPictureSize = c.mode;
        Place(h, c.w, c.h);
        EXPECT_EQ(h.vi.dx, c.w);
        EXPECT_EQ(h.vi.dy, c.h);
        EXPECT_EQ(h.vi.nCenterX, c.nCenterX);
        EXPECT_EQ(h.vi.nCenterY, c.nCenterY);
        EXPECT_EQ(Drawn(h.Picture()), Clip(c.x, c.y, c.cx, c.cy, c.W, c.H));
    }
}

// The size pictures are decoded at for the placement is the size it draws
// them at: none for a picture drawn at its own size.
TEST(PlacePicture, RenditionSizeIsTheDrawnSize) {
    for (const Placement& c : kSizeModeCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.w << " x " << c.h << " in " << c.W
                                        << " x " << c.H);
        EffectHarness h(c.W, c.H);
        h.vi.nDrawPictureSize = c.mode;
        h.Start();
        int cx = 0, cy = 0;
        const bool natural = c.cx == c.w && c.cy == c.h;
        EXPECT_EQ(DrawnPictureSize(c.w, c.h, &cx, &cy), natural ? 0 : 1);
        if (!natural) {
            EXPECT_EQ(cx, c.cx);
            EXPECT_EQ(cy, c.cy);
        }
    }
    EffectHarness h(320, 240);
    h.vi.nDrawPictureSize = 9;
    h.Start();
    int cx = 0, cy = 0;
    EXPECT_EQ(DrawnPictureSize(1000, 1000, &cx, &cy), 0);
}

TEST(PlacePicture, NaturalSizeIsAnExactCopy) {
    EffectHarness h(240, 180);
    Image pic = Image::Pattern(101, 57);
    std::string path = h.AddBmp("p.bmp", pic);
    h.Start();
    ASSERT_EQ(LoadPictureFile(&h.vi.lpPicture, path.c_str()), 1);
    PlacePicture(1, 4);
    EXPECT_TRUE(fxtest::SameImage(h.Picture(), h.Placed(pic, 69, 61)));
}

TEST(PlacePicture, UnknownModeDrawsNothing) {
    EffectHarness h(320, 240);
    h.vi.nDrawPictureSize = 9;
    h.vi.nCenterX = 17;
    h.vi.nCenterY = 19;
    Place(h, 100, 100);
    EXPECT_EQ(h.vi.nCenterX, 17);
    EXPECT_EQ(h.vi.nCenterY, 19);
    EXPECT_EQ(h.vi.dx, 100);
    EXPECT_EQ(Drawn(h.Picture()), Box{});
}

// The runtime library's generator, seeded with the calendar second.
struct Rand {
    uint32_t state;
    explicit Rand(int64_t seed) : state((uint32_t)seed) {}
    int Next() {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7FFF);
    }
};

// The corner CalcRandomPosition gives for a picture of w x h around (cx, cy).
void ExpectedCorner(int64_t seconds, int w, int hgt, int W, int H, int cx, int cy, int* x, int* y) {
    Rand r(seconds);
    int rx = W - w > 0 ? (W - w) / 2 : 0;
    int ry = H - hgt > 0 ? (H - hgt) / 2 : 0;
    int q = r.Next() % 4;
    *x = 0;
    *y = 0;
    if (rx > 0) *x = (q == 0 || q == 2) ? cx + r.Next() % rx : cx - r.Next() % rx;
    if (ry > 0) *y = (q == 0 || q == 3) ? cy + r.Next() % ry : cy - r.Next() % ry;
}

TEST(PlacePicture, RandomPositionKeepsThePictureOnTheArea) {
    // Several calendar seconds give several quadrants.
    for (int second = 0; second < 8; second++) {
        SCOPED_TRACE(testing::Message() << "second " << second);
        for (int nEffect : {EF_SLIDE, EF_SCROLL_SMOOTH_UP}) {
            EffectHarness h(1024, 768);
            h.clock.now = 1000u * second;
            h.vi.nDrawPosition = 1;
            h.vi.nEffect = nEffect;
            Place(h, 400, 300, nEffect == EF_SCROLL_SMOOTH_UP ? 2 : 4);
            int x, y;
            ExpectedCorner(h.clock.calendarSeconds(), 400, 300, 1024, 768, 312, 234, &x, &y);
            EXPECT_EQ(h.vi.nRndX, x);
            EXPECT_EQ(h.vi.nRndY, y);
            EXPECT_GE(x, 1);
            EXPECT_LE(x, 623);
            EXPECT_GE(y, 1);
            EXPECT_LE(y, 467);
            // A vertical scroll keeps the picture at its centred height.
            int drawnY = nEffect == EF_SCROLL_SMOOTH_UP ? 234 : y;
            EXPECT_EQ(Drawn(h.Picture()), Clip(x, drawnY, 400, 300, 1024, 768));
        }
    }
}

TEST(PlacePicture, RandomPositionWithoutRoom) {
    {
        EffectHarness h(320, 240);
        h.vi.nDrawPosition = 1;
        Place(h, 320, 240);
        EXPECT_EQ(h.vi.nRndX, 0);
        EXPECT_EQ(h.vi.nRndY, 0);
        EXPECT_EQ(Drawn(h.Picture()), Clip(0, 0, 320, 240, 320, 240));
    }
    for (int nDir : {2, 3}) {
        // Fitted to the width, shown by a vertical scroll: at its centred height.
        EffectHarness h(1024, 768);
        h.vi.nDrawPosition = 1;
        h.vi.nEffect = nDir == 2 ? EF_SCROLL_SMOOTH_UP : EF_SCROLL_STEP_DOWN;
        Place(h, 2048, 768, nDir);
        EXPECT_EQ(h.vi.nRndX, 0);
        EXPECT_EQ(Drawn(h.Picture()), Clip(0, 192, 1024, 384, 1024, 768));
    }
}

TEST(PlacePicture, SameRandomCornerWhenNoNewOneIsAsked) {
    EffectHarness h(640, 480);
    h.vi.nDrawPosition = 1;
    Place(h, 100, 80);
    const int x = h.vi.nRndX, y = h.vi.nRndY;
    h.clock.now += 7000;  // another second would give another corner
    PlacePicture(0, 0);
    EXPECT_EQ(h.vi.nRndX, x);
    EXPECT_EQ(h.vi.nRndY, y);
    EXPECT_EQ(Drawn(h.Picture()), Clip(x, y, 100, 80, 640, 480));
}

}  // namespace
