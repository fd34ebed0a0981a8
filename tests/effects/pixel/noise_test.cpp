// Frame-exact tests of the noise effects: the dither levels, the noise
// screens (ids 46, 47) against a reference computed with the same generator,
// their pacing and failure path, and the colour noise (id 45) on both paths
// with its pose, its hand-over without a pose and its palette fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/dither.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;
using fxtest::ReadBytes;
using fxtest::ReadPam;
using fxtest::SameImage;

namespace {

// The runtime library's generator, as the effects draw from it.
struct Lcg {
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed) {}
    int Next() {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7fff);
    }
};

uint32_t SeedAt(const EffectHarness& h, uint32_t tick) {
    return (uint32_t)(h.clock.epochSeconds + tick / 1000);
}

// The noise screen's frame at level L over the clean screen: rows counted
// from the bottom line, coloured or grey.
Image ScreenNoise(const Image& clean, int level, bool grey, Lcg& rng) {
    Image out = clean;
    for (int i = 0; i < clean.height; i++) {
        const int y = clean.height - 1 - i;
        for (int j = 0; j < clean.width; j++) {
            if (!IsDitherSelected(level, j, i)) continue;
            int b, g, r;
            if (grey) {
                b = g = r = rng.Next() % 255;
            } else {
                b = rng.Next() % 255;
                g = rng.Next() % 255;
                r = rng.Next() % 255;
            }
            out.Set(j, y, RGB(r, g, b));
        }
    }
    return out;
}

// The picture's own pixel buffer, copied.
struct Buffer {
    int width = 0, height = 0, stride = 0, pixel = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* At(int x, int y) const { return &bytes[(size_t)y * stride + (size_t)x * pixel]; }
};

Buffer CopyBuffer(const VIEWINFO& vi) {
    Buffer b;
    PICTUREBUFFER buf;
    if (GetPictureBuffer(vi.lpPicture, &buf) != 1) return b;
    b.width = buf.nWidth;
    b.height = buf.nHeight;
    b.stride = buf.nStride;
    b.pixel = buf.nBitsPixel / 8;
    b.bytes.assign(buf.lpBits, buf.lpBits + (size_t)buf.nStride * buf.nHeight);
    return b;
}

const std::string PAL8 = std::string(TESTDATA_DIR) + "/images/bmp/bmpsuite/g/pal8.bmp";
const std::string PAL8_PAM = std::string(TESTDATA_DIR) + "/images/expected/bmp/bmpsuite/html/pal8.png.pam";

}  // namespace

// The table and its 16-bit mask form select the same pixels; level 0 takes
// (2, 0) and (0, 2) of each cell, level 1 adds (0, 0) and (2, 2), each level
// two more, level 7 all and level -1 none.
TEST(NoiseTest, DitherLevels) {
    const unsigned levelMask[] = {0x0000, 0x2080, 0xA0A0, 0xA1A4, 0xA5A5, 0xADA7, 0xAFAF, 0xEFBF, 0xFFFF};
    const unsigned rowMask[] = {0x8888, 0x4444, 0x2222, 0x1111};
    const unsigned columnMask[] = {0xF000, 0x0F00, 0x00F0, 0x000F};
    for (int level = -1; level <= 7; level++) {
        int count = 0;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                const bool bMask = (levelMask[level + 1] & rowMask[y] & columnMask[x]) != 0;
                EXPECT_EQ(IsDitherSelected(level, x, y), bMask) << "level " << level << " at " << x << "," << y;
                EXPECT_EQ(IsDitherSelected(level, x + 4, y + 8), IsDitherSelected(level, x, y));
                if (level >= 0 && IsDitherSelected(level - 1, x, y)) {
                    EXPECT_TRUE(IsDitherSelected(level, x, y));
                }
                count += IsDitherSelected(level, x, y);
            }
        EXPECT_EQ(count, 2 * (level + 1)) << "level " << level;
    }
    EXPECT_TRUE(IsDitherSelected(0, 2, 0) && IsDitherSelected(0, 0, 2));
    EXPECT_TRUE(IsDitherSelected(1, 0, 0) && IsDitherSelected(1, 2, 2) && !IsDitherSelected(0, 0, 0));
}

// Ids 46 and 47, a small picture on an odd-sized client and a larger one
// (whose rows the drawing layer's threads share out): nine frames, L = 7
// (noise all over, the black surround included) down to -1 (clean), each
// exactly the reference noise on the clean screen, each at least 200 ms; the
// clean frame ends the transition and is held, the generator left where the
// reference's is. The next transition starts from full noise again.
TEST(NoiseTest, NoiseScreenFramesAreExact) {
    const struct {
        int w, h, picW, picH;
    } sizes[] = {{61, 45, 21, 13}, {643, 487, 301, 211}};
    for (const auto& sz : sizes)
        for (int id : {EF_COLOR_NOISE_SCREEN, EF_WHITE_NOISE_SCREEN}) {
            SCOPED_TRACE("id " + std::to_string(id) + " at " + std::to_string(sz.w) + "x" + std::to_string(sz.h));
            EffectHarness h(sz.w, sz.h, id == EF_COLOR_NOISE_SCREEN ? 32 : 16);
            const Image pic = Image::Pattern(sz.picW, sz.picH, 3);
            h.AddBmp("a.bmp", pic);
            h.AddBmp("b.bmp", Image::Pattern(sz.w, sz.h, 4));
            h.UseEffects({id});
            ASSERT_TRUE(h.RunTransition());
            const auto& f = h.Frames();
            ASSERT_EQ(f.size(), 9u);
            // On the 16-bit screen the picture itself is decoded to 5-5-5.
            const Image clean = f[8].image;
            if (id == EF_COLOR_NOISE_SCREEN) {
                EXPECT_TRUE(SameImage(clean, h.Placed(pic, (sz.w - sz.picW) / 2, (sz.h - sz.picH) / 2)));
            }
            Lcg rng(SeedAt(h, f[0].tick));
            for (int k = 0; k < 9; k++)
                EXPECT_TRUE(SameImage(f[k].image, ScreenNoise(clean, 7 - k, id == EF_WHITE_NOISE_SCREEN, rng)))
                    << "frame " << k;
            EXPECT_EQ(*crt_rand_state(), rng.state);
            int black = 0;  // the black surround is noise too
            for (int y = 0; y < sz.h; y++)
                for (int x = 0; x < sz.w; x++) black += f[0].image.At(x, y) == 0;
            EXPECT_LT(black, sz.w * sz.h / 60);  // a grey of 0 comes 1 in 255
            for (int k = 0; k < 9; k++) EXPECT_GE(h.Turns()[k].tickEnd - h.Turns()[k].tickStart, 200u);
            EXPECT_EQ(f[7].bPosing, 0);
            EXPECT_EQ(f[8].bPosing, 1);
            EXPECT_EQ(f[8].bBegun, 0);
            h.RunPose();
            EXPECT_GE(h.clock.now - f[8].tick, 5000u);

            h.ClearRecords();
            ASSERT_TRUE(h.RunTransition());
            ASSERT_EQ(h.Frames().size(), 9u);
            Lcg rng2(SeedAt(h, h.Frames()[0].tick));
            const Image clean2 = h.Frames()[8].image;
            EXPECT_TRUE(SameImage(h.Frames()[0].image, ScreenNoise(clean2, 7, id == EF_WHITE_NOISE_SCREEN, rng2)));
        }
}

// A frame computed in 50 ms waits 150 ms; one computed in 250 ms does not
// wait.
TEST(NoiseTest, NoiseScreenPacing) {
    EffectHarness h(64, 48, 32);
    h.AddBmp("a.bmp", Image::Pattern(20, 20, 1));
    h.UseEffects({EF_COLOR_NOISE_SCREEN});
    h.RunFrames(1);
    ASSERT_EQ(h.Frames().size(), 1u);
    fxtest::SlowClock slow;
    slow.now = h.clock.now;
    plat::SetClock(&slow);
    slow.work = 50;
    NoiseScreen(&h.vi);
    const std::vector<uint32_t> fast = slow.sleeps;
    slow.sleeps.clear();
    slow.work = 250;
    NoiseScreen(&h.vi);
    const std::vector<uint32_t> late = slow.sleeps;
    h.clock.now = slow.now;
    plat::SetClock(&h.clock);
    EXPECT_EQ(fast, std::vector<uint32_t>{150});
    EXPECT_TRUE(late.empty());
    EXPECT_EQ(h.Frames().size(), 3u);
    ASSERT_TRUE(h.RunTransition());
    EXPECT_EQ(h.Frames().size(), 9u);
}

// A surface that cannot be read or written ends the transition at once with
// the new screen clean; the next transition starts from full noise.
TEST(NoiseTest, NoiseScreenSurfaceFailureShowsTheCleanScreen) {
    EffectHarness h(64, 48, 32);
    const Image pic = Image::Pattern(20, 20, 1);
    h.AddBmp("a.bmp", pic);
    h.UseEffects({EF_WHITE_NOISE_SCREEN});
    h.RunFrames(3);
    BYTE* saved = h.vi.byBitsPrev;
    h.vi.byBitsPrev = nullptr;
    h.RunFrames(1);
    h.vi.byBitsPrev = saved;
    ASSERT_EQ(h.Frames().size(), 4u);
    EXPECT_TRUE(SameImage(h.Frames()[3].image, h.Placed(pic, 22, 14)));
    EXPECT_EQ(h.vi.bPosing, 1);
    EXPECT_EQ(h.vi.bNextEffect, 1);
    h.RunPose();
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 9u);
    Lcg rng(SeedAt(h, h.Frames()[0].tick));
    EXPECT_TRUE(SameImage(h.Frames()[0].image, ScreenNoise(h.Frames()[8].image, 7, true, rng)));
}

// Id 45 on both paths: L = 6 .. 0, -1 (clean, held), then 0 .. 7 (all noise)
// and the next effect without a pose. Unselected pixels keep the picture's
// value; the first frame's noise is exactly the generator's, drawn blue,
// green, red (24-bit) or r1, r2, r3 into one word (16-bit) per selected
// pixel, rows from the first stored row.
TEST(NoiseTest, ColorNoiseLevelsOnBothPaths) {
    const int levels[] = {6, 5, 4, 3, 2, 1, 0, -1, 0, 1, 2, 3, 4, 5, 6, 7};
    for (int bits : {32, 16}) {
        SCOPED_TRACE("screen bits " + std::to_string(bits));
        EffectHarness h(120, 90, bits);
        h.AddBmp("a.bmp", Image::Pattern(37, 22, 8));
        h.AddBmp("b.bmp", Image::Pattern(20, 20, 9));
        h.UseEffects({EF_COLOR_NOISE, EF_SLIDE});
        std::vector<Buffer> bufs;
        for (int turn = 0; turn < 100000 && bufs.size() < 16; turn++) {
            const size_t n = h.Frames().size();
            h.RunTurn();
            if (h.Frames().size() > n) bufs.push_back(CopyBuffer(h.vi));
        }
        ASSERT_EQ(bufs.size(), 16u);
        const auto& f = h.Frames();
        EXPECT_EQ(h.vi.bNextEffect, 1);
        EXPECT_EQ(h.vi.bBegun, 0);
        // The step comes after the frame is shown: only the clean frame is
        // followed by the pose.
        for (int k = 0; k < 15; k++) {
            if (k == 7)
                EXPECT_GE(f[k + 1].tick - f[k].tick, 5000u);
            else
                EXPECT_LT(f[k + 1].tick - f[k].tick, 1000u) << "after frame " << k;
        }

        const Buffer& clean = bufs[7];
        ASSERT_EQ(clean.pixel, bits == 32 ? 3 : 2);
        for (int k = 0; k < 16; k++) {
            int selected = 0, changed = 0;
            for (int y = 0; y < clean.height; y++)
                for (int x = 0; x < clean.width; x++) {
                    const bool bSame = std::memcmp(bufs[k].At(x, y), clean.At(x, y), clean.pixel) == 0;
                    if (IsDitherSelected(levels[k], x, y)) {
                        selected++;
                        changed += !bSame;
                    } else {
                        EXPECT_TRUE(bSame) << "frame " << k << " at " << x << "," << y;
                    }
                }
            EXPECT_GE(changed * 10, selected * 9) << "frame " << k;
        }

        Lcg rng(SeedAt(h, f[0].tick));
        bool bExact = true;
        for (int y = 0; y < clean.height; y++)
            for (int x = 0; x < clean.width; x++) {
                if (!IsDitherSelected(6, x, y)) continue;
                const uint8_t* p = bufs[0].At(x, y);
                if (bits == 32) {
                    const int b = rng.Next() % 255, g = rng.Next() % 255, r = rng.Next() % 255;
                    bExact = bExact && p[0] == b && p[1] == g && p[2] == r;
                } else {
                    const int r = rng.Next() % 255 & 63, g = rng.Next() % 255 & 31, b = rng.Next() % 255 & 31;
                    bExact = bExact && (p[0] | p[1] << 8) == r * 1024 + g * 32 + b;
                }
            }
        EXPECT_TRUE(bExact);

        // The next effect starts at its next frame, over the noisy picture.
        const uint32_t tLast = f.back().tick;
        h.RunTurn();
        ASSERT_EQ(h.Frames().size(), 17u);
        EXPECT_EQ(h.Frames().back().nEffect, EF_SLIDE);
        EXPECT_LE(h.Frames().back().tick - tLast, 40u);
    }
}

// A palette picture at index 0 of a 5-picture list: the index goes to 5, the
// slide's begin step brings it back to 0 and shows the picture without noise
// and held. The fallback sets the level of the 24-bit path back to 6, so the
// next picture runs a whole noise transition, but that of the 16-bit path to
// 0: the next picture there starts almost clean (L = 0, -1, held, 0 .. 7).
TEST(NoiseTest, ColorNoisePaletteFallback) {
    for (int bits : {32, 16}) {
        SCOPED_TRACE("screen bits " + std::to_string(bits));
        EffectHarness h(240, 180, bits);
        h.AddFile("a_pal8.bmp", ReadBytes(PAL8));
        for (int i = 1; i < 5; i++) h.AddBmp("p" + std::to_string(i) + ".bmp", Image::Pattern(40, 30, i));
        h.vi.nPictureIndex = 4;
        h.UseEffects({EF_COLOR_NOISE});
        ASSERT_TRUE(h.RunTransition());
        ASSERT_EQ(h.Frames().size(), 1u);
        EXPECT_EQ(h.Frames()[0].nPictureIndex, 0);
        if (bits == 32) {
            const Image pal = ReadPam(PAL8_PAM);
            ASSERT_EQ(pal.width, 127);
            EXPECT_TRUE(SameImage(h.Frames()[0].image, h.Placed(pal, (240 - 127) / 2, (180 - 64) / 2)));
        }
        EXPECT_EQ(h.vi.bPosing, 1);
        h.RunPose();
        EXPECT_GE(h.clock.now - h.Frames()[0].tick, 5000u);
        h.ClearRecords();
        std::vector<Buffer> bufs;
        for (int turn = 0; turn < 100000 && (bufs.empty() || h.vi.bNextEffect != 1); turn++) {
            const size_t n = h.Frames().size();
            h.RunTurn();
            if (h.Frames().size() > n) bufs.push_back(CopyBuffer(h.vi));
        }
        const std::vector<int> levels = bits == 32 ? std::vector<int>{6, 5, 4, 3, 2, 1, 0, -1, 0, 1, 2, 3, 4, 5, 6, 7}
                                                   : std::vector<int>{0, -1, 0, 1, 2, 3, 4, 5, 6, 7};
        ASSERT_EQ(bufs.size(), levels.size());
        EXPECT_EQ(h.Frames()[0].nPictureIndex, 1);
        const size_t kClean = bits == 32 ? 7 : 1;
        EXPECT_GE(h.Frames()[kClean + 1].tick - h.Frames()[kClean].tick, 5000u);
        const Buffer& clean = bufs[kClean];
        for (size_t k = 0; k < levels.size(); k++) {
            bool bUnselectedKept = true;
            int selected = 0, changed = 0;
            for (int y = 0; y < clean.height; y++)
                for (int x = 0; x < clean.width; x++) {
                    const bool bSame = std::memcmp(bufs[k].At(x, y), clean.At(x, y), clean.pixel) == 0;
                    if (IsDitherSelected(levels[k], x, y)) {
                        selected++;
                        changed += !bSame;
                    } else {
                        bUnselectedKept = bUnselectedKept && bSame;
                    }
                }
            EXPECT_TRUE(bUnselectedKept) << "frame " << k;
            EXPECT_GE(changed * 10, selected * 9) << "frame " << k;
        }
    }
}

// Tiny and odd clients and pictures on every routine and path.
TEST(NoiseTest, OddSizesRunWholeTransitions) {
    struct Case {
        int w, h, picW, picH, bits;
    } cases[] = {{1, 1, 1, 1, 32}, {1, 1, 300, 200, 16}, {152, 112, 33, 1, 32}, {151, 113, 1, 77, 16},
                 {3, 2, 640, 481, 24}};
    for (const Case& c : cases) {
        for (int id : {EF_COLOR_NOISE, EF_COLOR_NOISE_SCREEN, EF_WHITE_NOISE_SCREEN}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " id " + std::to_string(id));
            EffectHarness h(c.w, c.h, c.bits);
            h.AddBmp("a.bmp", Image::Pattern(c.picW, c.picH, 7));
            h.UseEffects({id});
            ASSERT_TRUE(h.RunTransition());
            const size_t n = id != EF_COLOR_NOISE ? 9u : c.bits == 24 ? 1u : 16u;
            EXPECT_EQ(h.Frames().size(), n);
        }
    }
}
