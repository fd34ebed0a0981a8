// Frame-exact tests of the falling petals (id 41). A plain model of the
// 65536 petals, driven by the runtime library's generator reseeded from the
// virtual clock's second in every frame, gives each frame: the Picture
// surface with the old screen's tiles copied onto it, one block copy per
// petal left on screen, clipped as the block copy clips.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;
using fxtest::SameImage;

namespace {

// The runtime library's generator.
struct Generator {
    uint32_t state = 0;
    int Next() {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7FFF);
    }
};

// The w x h block of src at (sx, sy) copied to (x, y) of dst: only the
// pixels inside both images.
void CopyBlock(Image& dst, int x, int y, int w, int h, const Image& src, int sx, int sy) {
    for (int oy = 0; oy < h; oy++)
        for (int ox = 0; ox < w; ox++) {
            const int dx = x + ox, dy = y + oy, fx = sx + ox, fy = sy + oy;
            if (dx >= 0 && dy >= 0 && dx < dst.width && dy < dst.height && fx >= 0 && fy >= 0 && fx < src.width &&
                fy < src.height)
                dst.Set(dx, dy, src.At(fx, fy));
        }
}

struct PetalModel {
    struct P {
        int vx, vy, x, y;
    };
    int W, H, cw, ch;
    std::vector<P> petals;  // petal (c, r) at r * 256 + c

    PetalModel(int w, int h) : W(w), H(h), cw(w / 256 ? w / 256 : 1), ch(h / 256 ? h / 256 : 1) {
        for (int r = 0; r < 256; r++)
            for (int c = 0; c < 256; c++) petals.push_back({0, 0, 4 * c, 4 * r});
    }

    // One frame from the second `seed`; false when no petal was left (the
    // frame shows nothing). Otherwise *out is the frame.
    bool Frame(uint32_t seed, const Image& picture, const Image& old, Image* out) {
        Generator g;
        g.state = seed;
        for (P& p : petals) {
            if (p.vy == 0 && g.Next() % 4 == 0) {
                p.vy = g.Next() % 6 + 2;
                p.vx = g.Next() % 2 == 0 ? -(p.vy / 3 + 1) : p.vy / 3 + 1;
            }
        }
        *out = picture;
        bool alive = false;
        for (int r = 0; r < 256; r++)
            for (int c = 0; c < 256; c++) {
                P& p = petals[r * 256 + c];
                if (p.x == -1) continue;
                alive = true;
                p.x += p.vx;
                p.y += p.vy;
                if (p.x - cw < 0 || p.x + cw >= W || p.y - ch < 0 || p.y + ch >= H) {
                    p.x = -1;
                    continue;
                }
                CopyBlock(*out, p.x, p.y, cw, ch, old, c * cw, r * ch);
                p.x += p.vx;
                p.y += p.vy;
                if (g.Next() % 6 == 0) p.vx = -p.vx;
            }
        return alive;
    }
};

// Runs a petals transition after `old` is shown, and checks every frame
// against the model. Returns the number of frames.
int CheckPetalsTransition(EffectHarness& h, const Image& old) {
    if (!h.RunTransition()) {
        ADD_FAILURE() << "the petals did not end";
        return 0;
    }
    const auto& f = h.Frames();
    const Image picture = h.Picture();
    PetalModel model(h.Width(), h.Height());
    Image expected;
    size_t k = 0;
    for (; k < f.size(); k++) {
        const uint32_t seed = (uint32_t)(h.clock.epochSeconds + f[k].tick / 1000);
        if (!model.Frame(seed, picture, old, &expected)) {
            ADD_FAILURE() << "the model ended at frame " << k << " of " << f.size();
            return 0;
        }
        if (!SameImage(f[k].image, expected)) {
            ADD_FAILURE() << "frame " << k << ": " << SameImage(f[k].image, expected).message();
            return 0;
        }
        if (k + 1 < f.size()) {
            EXPECT_EQ(f[k + 1].tick - f[k].tick, 33u) << "frame " << k;
        }
    }
    // The call after the last frame found no petal left: it showed nothing,
    // left the new picture in Back and Prev, and started the pose.
    const uint32_t seed = (uint32_t)(h.clock.epochSeconds + (f.back().tick + 33) / 1000);
    EXPECT_FALSE(model.Frame(seed, picture, old, &expected)) << "the model goes on after " << f.size() << " frames";
    EXPECT_TRUE(SameImage(f.back().image, picture));
    EXPECT_TRUE(SameImage(h.Window(), picture));
    EXPECT_TRUE(SameImage(h.Prev(), picture));
    EXPECT_TRUE(SameImage(h.Back(), picture));
    EXPECT_EQ(h.vi.bBegun, 0);
    EXPECT_EQ(h.vi.bPosing, 1);
    return (int)f.size();
}

}  // namespace

// Whole transitions on client sizes around the tile-size steps: tiles of
// 1 x 1 (the preview, and a width below 256), 2 x 1, 4 x 3 (the old picture
// shown stretched downwards at the start, rows from 192 on gone at once);
// a picture smaller than the screen and one larger; a 16-bit screen; two
// transitions in a row (the table starts again).
TEST(PetalsTest, FramesMatchTheModel) {
    struct Case {
        int w, h, picW, picH, nBitsPixel;
    } cases[] = {{240, 180, 120, 90, 32},
                 {152, 112, 300, 200, 32},
                 {640, 480, 400, 300, 32},
                 {1024, 768, 1024, 768, 32},
                 {300, 257, 100, 100, 16}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::to_string(cs.w) + "x" + std::to_string(cs.h) + " depth " + std::to_string(cs.nBitsPixel));
        EffectHarness h(cs.w, cs.h, cs.nBitsPixel);
        h.UseEffects({EF_PETALS});
        h.ShowOldScreen(Image::Pattern(cs.w, cs.h, 2));
        // As shown: a 16-bit screen's pictures are decoded to 5-5-5 pixels.
        const Image old = h.Window();
        h.AddBmp("new.bmp", Image::Pattern(cs.picW, cs.picH, 6));
        const int n = CheckPetalsTransition(h, old);
        EXPECT_GT(n, 10);
        if (cs.w == 240) {
            h.RunPose();
            const Image shown = h.Window();
            h.ClearRecords();
            EXPECT_GT(CheckPetalsTransition(h, shown), 10);
        }
    }
}

// With AFTER_IMAGE the new picture lies over a copy of the old screen, and
// the petals fall over both.
TEST(PetalsTest, AfterImageKeepsTheOldScreenUnderThePetals) {
    EffectHarness h(300, 200);
    const Image old = Image::Pattern(300, 200, 4);
    h.UseEffects({EF_PETALS});
    h.ShowOldScreen(old);
    h.vi.bAfterImage = 1;
    const Image pic(60, 40, RGB(250, 250, 0));
    h.AddBmp("small.bmp", pic);
    CheckPetalsTransition(h, old);
    Image expected = old;
    expected.Draw(pic, 120, 80);
    EXPECT_TRUE(SameImage(h.Picture(), expected));
}

// A one-pixel screen: every petal is gone in the first frame, which shows
// the new picture; the next call ends the transition.
TEST(PetalsTest, OnePixelScreenEndsAfterOneFrame) {
    EffectHarness h(1, 1);
    h.UseEffects({EF_PETALS});
    h.ShowOldScreen(Image(1, 1, RGB(9, 9, 9)));
    h.AddBmp("new.bmp", Image(3, 3, RGB(200, 0, 0)));
    EXPECT_EQ(CheckPetalsTransition(h, Image(1, 1, RGB(9, 9, 9))), 1);
    EXPECT_EQ(h.Window().At(0, 0), RGB(200, 0, 0));
}

// When a surface cannot be read into its buffer every tile is a block copy
// of its own, with the same frames.
TEST(PetalsTest, WithoutAPixelBufferTheFramesAreTheSame) {
    EffectHarness h(200, 120);
    const Image old = Image::Pattern(200, 120, 3);
    h.UseEffects({EF_PETALS});
    h.ShowOldScreen(old);
    h.AddBmp("new.bmp", Image::Pattern(150, 100, 8));
    BYTE* saved = h.vi.byBitsPrev;
    h.vi.byBitsPrev = nullptr;
    EXPECT_GT(CheckPetalsTransition(h, old), 10);
    h.vi.byBitsPrev = saved;
}

// A picture that cannot be loaded: nothing is shown; the next call starts
// the table again and loads the next picture.
TEST(PetalsTest, FailedLoadShowsNothingAndTheNextCallBeginsAgain) {
    EffectHarness h(160, 120);
    const Image old = Image::Pattern(160, 120, 1);
    h.UseEffects({EF_PETALS});
    h.ShowOldScreen(old);
    h.AddFile("broken.jpg", {0xFF, 0xD8, 0x00});
    h.AddBmp("good.bmp", Image(40, 30, RGB(0, 90, 0)));
    h.RunTurn();
    EXPECT_TRUE(h.Frames().empty());
    EXPECT_EQ(h.vi.bBegun, 0);
    EXPECT_TRUE(SameImage(h.Window(), old));
    h.ClearRecords();
    CheckPetalsTransition(h, old);
    EXPECT_EQ(h.vi.nPictureIndex, 2);
}
