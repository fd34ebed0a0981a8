// Frame-exact tests of the stripes and blinds (ids 17 to 24). Every frame of
// every routine is compared with a plain pixel model of its bands and blades
// (written here on images, not with the drawing layer), on clients whose
// sizes are not multiples of 24, with and without AFTER_IMAGE; then the frame
// counts at real screen sizes, the poses of the in-out blinds, the columns
// the blinds never reach on a narrow client, failed loads and tiny clients.
#include <gtest/gtest.h>

#include <algorithm>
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

const int ALL_IDS[] = {EF_STRIPE_INOUT_H, EF_STRIPE_INOUT_V, EF_BLIND_INOUT_RIGHT, EF_BLIND_INOUT_DOWN,
                       EF_BLIND_IN_RIGHT, EF_BLIND_IN_DOWN, EF_BLIND_DELAY_IN_RIGHT, EF_BLIND_DELAY_IN_DOWN};

bool Vertical(int id) {
    return id == EF_STRIPE_INOUT_V || id == EF_BLIND_INOUT_DOWN || id == EF_BLIND_IN_DOWN ||
           id == EF_BLIND_DELAY_IN_DOWN;
}

// The w x h block of src at (sx, sy) put at (x, y) in dst, only where both
// ends lie inside their images; read from a copy, so that a block moved
// within one image is a move.
void Blit(Image& dst, int x, int y, int w, int h, const Image& src, int sx, int sy) {
    const Image from = src;
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            const int dx = x + i, dy = y + j, fx = sx + i, fy = sy + j;
            if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
            if (fx < 0 || fy < 0 || fx >= from.width || fy >= from.height) continue;
            dst.Set(dx, dy, from.At(fx, fy));
        }
    }
}

// A model of the screen frame by frame: what the routine of id shows when it
// starts from the screen `prev` with the Picture surface *lpPic (which the
// in-out blinds blacken). Clients of at least 24 x 24 pixels.
std::vector<Image> Model(int id, Image prev, Image* lpPic) {
    Image& pic = *lpPic;
    const int W = prev.width, H = prev.height;
    const bool v = Vertical(id);
    const int ext = v ? H : W, across = v ? W : H;
    std::vector<Image> frames;

    if (id == EF_STRIPE_INOUT_H || id == EF_STRIPE_INOUT_V) {
        // Bands across the other axis, alternately pushed forward and back by
        // the step; the new band trails one step behind.
        const int s = ext / 24, band = across / 24;
        for (int pos = 0;; pos += s) {
            for (int k = 0; k * band < across; k++) {
                const int at = k * band, fwd = k % 2 == 0 ? 1 : -1;
                const int newAt = fwd > 0 ? std::min(pos - ext, 0) : std::max(ext - pos, 0);
                if (!v) {
                    Blit(prev, fwd * s, at, W, band, prev, 0, at);
                    Blit(prev, newAt, at, W, band, pic, 0, at);
                } else {
                    Blit(prev, at, fwd * s, band, H, prev, at, 0);
                    Blit(prev, at, newAt, band, H, pic, at, 0);
                }
            }
            frames.push_back(prev);
            if (pos >= ext) return frames;
        }
    }

    if (id == EF_BLIND_DELAY_IN_RIGHT || id == EF_BLIND_DELAY_IN_DOWN) {
        const int a = ext / 24;
        for (int n = 0;; n++) {
            int last = 0;
            for (int i = 0; i < 25; i++) {
                const int w = a - (a * (i - n)) / 8;
                last = w;
                if (w < 0) continue;
                if (!v) Blit(prev, i * a, 0, w, H, pic, i * a, 0);
                else Blit(prev, 0, i * a, W, w, pic, 0, i * a);
            }
            frames.push_back(prev);
            if (last > a + ext % 24) return frames;
        }
    }

    // The blinds: line `step` of the 25 blades per frame, 0 .. a + 1; the
    // in-out blinds then blacken the same lines on the screen and on Picture.
    const int a = ext / 24;
    const bool inOut = id == EF_BLIND_INOUT_RIGHT || id == EF_BLIND_INOUT_DOWN;
    for (int phase = 0; phase < (inOut ? 2 : 1); phase++) {
        for (int step = 0; step <= a + 1; step++) {
            for (int k = 0; k < 25; k++) {
                const int c = k * a + step;
                const int l = v ? 0 : c, t = v ? c : 0, r = v ? W : c + 1, b = v ? c + 1 : H;
                if (phase == 0) {
                    Blit(prev, l, t, r - l, b - t, pic, l, t);
                } else {
                    prev.Fill(l, t, r, b, 0);
                    pic.Fill(l, t, r, b, 0);
                }
            }
            frames.push_back(prev);
        }
    }
    return frames;
}

bool AllBlack(const Image& img) { return img.IsAll(0); }

// The state after each turn that presented a frame, in frame order (a frame
// records the state as it was presented, before the routine's last steps).
std::vector<fxtest::Turn> FrameTurns(const EffectHarness& h) {
    std::vector<fxtest::Turn> v;
    for (const fxtest::Turn& t : h.Turns())
        if (!t.pose && t.frames > 0) v.push_back(t);
    return v;
}

}  // namespace

// Every frame of every routine equals the model, on clients whose sizes are
// no multiples of 24 (last bands cut off, blades that overlap and do not
// reach the far edge), with a picture smaller and one larger than the client,
// with and without AFTER_IMAGE. The routine leaves the Picture surface alone,
// except that the in-out blinds blacken it line by line.
TEST(StripesTest, EveryFrameMatchesTheModel) {
    struct Size {
        int w, h, picW, picH;
    };
    const Size sizes[] = {{53, 50, 31, 20}, {100, 75, 120, 90}, {30, 110, 30, 110}};
    for (int id : ALL_IDS) {
        for (const Size& sz : sizes) {
            for (bool after : {false, true}) {
                SCOPED_TRACE(std::string(GetEffectName(id)) + " " + std::to_string(sz.w) + "x" +
                             std::to_string(sz.h) + (after ? " AFTER_IMAGE" : ""));
                EffectRun r(sz.w, sz.h, id, Image::Pattern(sz.picW, sz.picH, 3), after);
                r.h.RunFrames(1);
                ASSERT_EQ(r.Count(), 1u);
                const Image start = r.h.Picture();
                if (sz.picW <= sz.w) {
                    EXPECT_TRUE(SameImage(start, r.StartPicture()));
                }
                r.Run();

                Image endPicture = start;
                const std::vector<Image> model = Model(id, r.old, &endPicture);
                ASSERT_EQ(r.Count(), model.size());
                for (size_t i = 0; i < model.size(); i++) {
                    ASSERT_TRUE(SameImage(r.h.Frames()[i].image, model[i])) << "frame " << i;
                }
                EXPECT_TRUE(SameImage(r.h.Picture(), endPicture));
            }
        }
    }
}

// What the user sees of the horizontal stripes, worked by hand on a 48 x 48
// client (step 2, bands 2 rows): the first frame only pushes the old bands
// (even ones right, odd ones left); in the second the new band follows, one
// step behind, with the old band's edge columns shown a second time between.
TEST(StripesTest, StripesPushTheOldBandsAndTrailThemByOneStep) {
    const Image pic = Image::Pattern(48, 48, 3);
    EffectRun r(48, 48, EF_STRIPE_INOUT_H, pic);
    r.Run();
    const auto& f = r.h.Frames();
    ASSERT_EQ(f.size(), 25u);  // nStripePos 0, 2, ..., 48
    for (int y : {0, 1, 46, 47}) {  // band 0 and band 23 (odd)
        const bool right = (y / 2) % 2 == 0;
        for (int x = 0; x < 48; x++) {
            SCOPED_TRACE("row " + std::to_string(y) + " column " + std::to_string(x));
            if (right) {
                EXPECT_EQ(f[0].image.At(x, y), r.old.At(x < 2 ? x : x - 2, y));
                EXPECT_EQ(f[1].image.At(x, y), x < 2 ? pic.At(46 + x, y) : r.old.At(x < 4 ? x - 2 : x - 4, y));
            } else {
                EXPECT_EQ(f[0].image.At(x, y), r.old.At(x >= 46 ? x : x + 2, y));
                EXPECT_EQ(f[1].image.At(x, y), x >= 46 ? pic.At(x - 46, y) : r.old.At(x >= 44 ? x + 2 : x + 4, y));
            }
        }
    }
    EXPECT_TRUE(SameImage(f.back().image, pic));
    for (size_t i = 0; i + 1 < f.size(); i++) EXPECT_EQ(f[i + 1].tick - f[i].tick, 33u) << "frame " << i;
}

// Frame counts at real sizes, on clients one or two pixels across: the
// stripes end in the frame where nStripePos reaches the extent (W = 1008:
// 25 frames; 1024: 26), the blinds take a + 2 frames a phase (W = 1024:
// columns k * 42 + 0 .. 43, 44 frames), the delayed blinds end after 29
// frames for W = 1024, 28 for 800 and 26 for H = 768. Each ends on the whole
// picture (in-out blinds: in the hold between their phases).
TEST(StripesTest, FrameCountsAtScreenSizes) {
    struct Case {
        int id, extent;
        size_t frames;
    };
    const Case cases[] = {
        {EF_STRIPE_INOUT_H, 1008, 25},       {EF_STRIPE_INOUT_H, 1024, 26},
        {EF_STRIPE_INOUT_V, 1008, 25},       {EF_BLIND_IN_RIGHT, 1024, 44},
        {EF_BLIND_IN_DOWN, 768, 34},         {EF_BLIND_INOUT_RIGHT, 1024, 88},
        {EF_BLIND_INOUT_DOWN, 600, 54},      {EF_BLIND_DELAY_IN_RIGHT, 1024, 29},
        {EF_BLIND_DELAY_IN_RIGHT, 800, 28},  {EF_BLIND_DELAY_IN_DOWN, 768, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(GetEffectName(c.id)) + " " + std::to_string(c.extent));
        const bool v = Vertical(c.id);
        const int across = c.id == EF_STRIPE_INOUT_H || c.id == EF_STRIPE_INOUT_V ? 24 : 2;
        const int w = v ? across : c.extent, hgt = v ? c.extent : across;
        const Image pic = Image::Pattern(w, hgt, 3);
        EffectRun r(w, hgt, c.id, pic);
        r.Run();
        EXPECT_EQ(r.Count(), c.frames);
        const size_t whole = c.id == EF_BLIND_INOUT_RIGHT || c.id == EF_BLIND_INOUT_DOWN ? c.frames / 2 - 1
                                                                                         : c.frames - 1;
        ASSERT_LT(whole, r.Count());
        EXPECT_TRUE(SameImage(r.h.Frames()[whole].image, pic));
    }
}

// The in-out blinds hold the uncovered picture for CHANGE_TIME with the
// transition still running, close to black, and hold the black screen; the
// Picture surface ends black too, bOutPhase is back at 0, and the next
// transition of the same id starts afresh.
TEST(StripesTest, InOutBlindsHoldThenCloseToBlack) {
    for (int id : {EF_BLIND_INOUT_RIGHT, EF_BLIND_INOUT_DOWN}) {
        SCOPED_TRACE(GetEffectName(id));
        const Image pic = Image::Pattern(48, 48, 3);  // a = 2: 4 frames a phase
        EffectRun r(48, 48, id, pic);
        r.Run();
        const auto& f = r.h.Frames();
        const std::vector<fxtest::Turn> after = FrameTurns(r.h);
        ASSERT_EQ(f.size(), 8u);
        ASSERT_EQ(after.size(), 8u);
        for (int i : {0, 1, 2, 4, 5, 6}) {
            EXPECT_EQ(after[i].bPosing, 0) << "frame " << i;
            EXPECT_EQ(f[i + 1].tick - f[i].tick, 33u) << "frame " << i;
        }
        EXPECT_TRUE(SameImage(f[3].image, pic));
        EXPECT_EQ(after[3].bPosing, 1);
        EXPECT_EQ(after[3].bBegun, 1);
        EXPECT_GE(f[4].tick - f[3].tick, 5000u);
        EXPECT_LT(f[4].tick - f[3].tick, 5100u);

        EXPECT_TRUE(AllBlack(f[7].image));
        EXPECT_TRUE(AllBlack(r.h.Picture()));
        EXPECT_EQ(after[7].bBegun, 0);
        EXPECT_EQ(after[7].bPosing, 1);
        EXPECT_EQ(TransitionState<InOutPhase>().bOutPhase, 0);
        r.h.RunPose();
        EXPECT_GE(r.h.clock.now - f[7].tick, 5000u);

        // The same id again (the list wraps to the old picture): uncovering
        // the black screen from step 0.
        r.h.UseEffects({id});
        r.h.ClearRecords();
        ASSERT_TRUE(r.h.RunTransition());
        ASSERT_EQ(r.h.Frames().size(), 8u);
        const Image first = r.h.Frames()[0].image;
        const int l = Vertical(id) ? 0 : 2, t = Vertical(id) ? 2 : 0;
        EXPECT_EQ(first.At(0, 0), r.old.At(0, 0));
        EXPECT_EQ(first.At(l, t), r.old.At(l, t));
        EXPECT_EQ(first.At(1 - t / 2, 1 - l / 2), 0u);  // line 1 of blade 0 still black
    }
}

// W mod 24 > a + 2 (W = 70, a = 2): the blinds never reach columns 52 to 69
// (rows for the vertical ones), which keep the old screen; the in-out blinds
// leave them there through the black end as well.
TEST(StripesTest, NarrowClientBlindsLeaveTheFarEdge) {
    for (int id : {EF_BLIND_IN_RIGHT, EF_BLIND_IN_DOWN, EF_BLIND_INOUT_RIGHT, EF_BLIND_INOUT_DOWN}) {
        SCOPED_TRACE(GetEffectName(id));
        const bool v = Vertical(id);
        const int w = v ? 3 : 70, hgt = v ? 70 : 3;
        const Image pic = Image::Pattern(w, hgt, 3);
        EffectRun r(w, hgt, id, pic);
        r.Run();
        const bool inOut = id == EF_BLIND_INOUT_RIGHT || id == EF_BLIND_INOUT_DOWN;
        ASSERT_EQ(r.Count(), inOut ? 8u : 4u);
        Image uncovered = r.old;
        Image closed = Image(w, hgt);
        if (v) {
            uncovered.Draw(pic.Crop(0, 0, w, 52), 0, 0);
            closed.Draw(r.old.Crop(0, 52, w, 18), 0, 52);
        } else {
            uncovered.Draw(pic.Crop(0, 0, 52, hgt), 0, 0);
            closed.Draw(r.old.Crop(52, 0, 18, hgt), 52, 0);
        }
        EXPECT_TRUE(SameImage(r.h.Frames()[3].image, uncovered));
        if (inOut) {
            EXPECT_TRUE(SameImage(r.h.Frames().back().image, closed));
        }
    }
}

// The delayed blinds open blade after blade, 50 ms a frame (the routine's
// own wait covers the frame period): in the first frame blade 0 is open,
// blades 1 to 7 partly, and the rest shows the old screen.
TEST(StripesTest, DelayedBlindsOpenBladeAfterBlade) {
    const Image pic = Image::Pattern(480, 2, 3);  // a = 20
    EffectRun r(480, 2, EF_BLIND_DELAY_IN_RIGHT, pic);
    r.Run();
    const auto& f = r.h.Frames();
    ASSERT_EQ(f.size(), 26u);  // nPos 0 .. 25: 20 * (n - 24) / 8 > 0 from n = 25 on
    for (size_t i = 0; i + 1 < f.size(); i++) EXPECT_EQ(f[i + 1].tick - f[i].tick, 50u) << "frame " << i;
    // Blade i is 20 - 20 * i / 8 wide: 20, 18, 15, 13, 10, 8, 5, 3, 0.
    const int widths[] = {20, 18, 15, 13, 10, 8, 5, 3, 0};
    for (int i = 0; i < 24; i++) {
        const int open = i < 9 ? widths[i] : 0;
        for (int x = i * 20; x < i * 20 + 20; x++) {
            EXPECT_EQ(f[0].image.At(x, 1), x < i * 20 + open ? pic.At(x, 1) : r.old.At(x, 1)) << "column " << x;
        }
    }
    EXPECT_TRUE(SameImage(f.back().image, pic));
}

// Clients under 24 pixels, where a band, step or blade pitch is 0: every
// routine ends within a few frames; the stripes move by at least one pixel
// in bands of at least one, and the delayed blinds, whose blades would never
// open, show the whole picture in one frame. (A pitch of one pixel, as on the
// 30-pixel side, is slow but ends: the last blade widens by one pixel every
// eight frames.)
TEST(StripesTest, TinyClientsEnd) {
    struct Size {
        int w, h;
    };
    for (const Size sz : {Size{1, 1}, Size{7, 5}, Size{23, 30}, Size{30, 23}}) {
        for (int id : ALL_IDS) {
            SCOPED_TRACE(std::string(GetEffectName(id)) + " " + std::to_string(sz.w) + "x" + std::to_string(sz.h));
            const Image pic = Image::Pattern(sz.w, sz.h, 3);
            EffectRun r(sz.w, sz.h, id, pic);
            ASSERT_TRUE(r.h.RunTransition(100000));
            EXPECT_LE(r.Count(), 250u);
            const bool v = Vertical(id);
            const int ext = v ? sz.h : sz.w;
            if (id == EF_STRIPE_INOUT_H || id == EF_STRIPE_INOUT_V) {
                EXPECT_TRUE(SameImage(r.h.Frames().back().image, pic));
                if (ext < 24) {
                    EXPECT_EQ(r.Count(), (size_t)ext + 1);
                }
            }
            if ((id == EF_BLIND_DELAY_IN_RIGHT || id == EF_BLIND_DELAY_IN_DOWN) && ext < 24) {
                EXPECT_EQ(r.Count(), 1u);
                EXPECT_TRUE(SameImage(r.h.Frames().back().image, pic));
            }
        }
    }
}
