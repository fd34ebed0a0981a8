// The picture-pass effects computed at the size a scaled picture is shown at,
// against the same transitions walked over every pixel of the picture: the
// mosaic's frames are the drawing of a mosaic picture whose blocks take the
// colour the drawn picture shows at their first pixel, and its sharp frame is
// the picture as drawn, at any scale, position and depth;
// the fade's differ at most where the picture's own pixels straddle the step;
// the noise lies on the dither pattern of the drawn picture and leaves every
// other pixel as drawn. The picture itself is never changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/picture/render.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/dither.h"
#include "saver/effects/pixel/picture_pass.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;

namespace {

struct Placing {
    const char* name;
    int picW, picH;
    int nSize;      // DRAW_PICTURE_SIZE
    int nPosition;  // DRAW_POSTION
};

// Shrunk to fit; enlarged; stretched; at random places; bigger than the
// client (clipped on every side).
const Placing kSetups[] = {
    {"shrunk", 397, 263, 0, 0}, {"enlarged", 70, 50, 1, 0}, {"stretched", 150, 210, 5, 0},
    {"random", 333, 301, 1, 1}, {"clipped", 90, 70, 8, 0},
};

// A smooth picture with a few hard edges: what photographs are made of.
Image Smooth(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int r = 40 + 180 * x / w, g = 30 + 200 * y / h, b = (x / 17 + y / 13) % 2 ? 200 : 60;
            img.Set(x, y, RGB(r, g, b));
        }
    return img;
}

std::vector<Image> RunFrames(int nEffect, const Placing& s, int nBits, bool bShown, const Image& pic,
                             RECT* lpDrawn = nullptr) {
    const bool bWas = SetShownSizePasses(bShown);
    EffectHarness h(240, 180, nBits);
    h.vi.nDrawPictureSize = s.nSize;
    h.vi.nDrawPosition = s.nPosition;
    h.AddBmp("a.bmp", pic);
    h.UseEffects({nEffect});
    EXPECT_TRUE(h.RunTransition());
    // Walked over its own pixels, the picture ends as the last frame changed
    // it; computed at the shown size, it is as decoded (its first stored row
    // is the bottom one).
    PICTUREBUFFER buf;
    EXPECT_EQ(GetPictureBuffer(h.vi.lpPicture, &buf), 1);
    if (buf.nBitsPixel == 24) {
        bool bDecoded = true;
        for (int x = 0; x < pic.width; x++) {
            const BYTE* p = buf.lpBits + 3 * x;
            bDecoded = bDecoded && RGB(p[2], p[1], p[0]) == pic.At(x, pic.height - 1);
        }
        EXPECT_EQ(bDecoded, bShown);
    }
    if (lpDrawn) {
        EXPECT_EQ(ProbePlacement(&h.vi, lpDrawn), 1);
    }
    std::vector<Image> frames;
    for (const auto& f : h.Frames()) frames.push_back(f.image);
    SetShownSizePasses(bWas);
    return frames;
}

// The mosaic of blocks of n picture pixels as the mosaic at the shown size
// makes it: each block of the W x H picture takes the colour that `drawn`
// (the frame showing the unchanged picture, drawn on rc) has where the centre
// of the block's first pixel lands (held to the visible part), and that
// mosaic picture is drawn on rc over `under`.
Image ShownMosaic(const Image& drawn, const Image& under, const RECT& rc, int W, int H, int n) {
    const int vx0 = std::max<int>(rc.left, 0), vx1 = std::min<int>(rc.right, drawn.width);
    const int vy0 = std::max<int>(rc.top, 0), vy1 = std::min<int>(rc.bottom, drawn.height);
    const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    auto at = [](int k, int nPic, int nDrawn, int origin, int lo, int hi) {
        const int v = origin + (int)std::floor((k + 0.5) * nDrawn / nPic);
        return std::clamp(v, lo, hi - 1);
    };
    // Blocks counted from the first stored row: the bottom one.
    Image mosaic(W, H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int x0 = x / n * n, top = H - 1 - (H - 1 - y) / n * n;
            mosaic.Set(x, y, drawn.At(at(x0, W, cx, rc.left, vx0, vx1), at(top, H, cy, rc.top, vy0, vy1)));
        }
    Image out = under;
    pic::SourceView src;
    src.width = W;
    src.height = H;
    src.stride = mosaic.stride;
    src.bottomUp = false;
    src.pixels = mosaic.bytes.data();
    Image whole = under;
    pic::DestView dst;
    dst.pixels = whole.bytes.data();
    dst.width = whole.width;
    dst.height = whole.height;
    dst.stride = whole.stride;
    EXPECT_TRUE(pic::RenderScaled(src, dst, rc.left, rc.top, cx, cy, 0, 0, W, H));
    for (int y = vy0; y < vy1; y++)
        for (int x = vx0; x < vx1; x++) out.Set(x, y, whole.At(x, y));
    return out;
}

TEST(ShownSizePass, MosaicBlocksTakeTheDrawnPicturesColours) {
    // Blocks of 32, 30, ..., 2, then the sharp picture, then 2, 4, ..., 30.
    std::vector<int> sizes;
    for (int n = 32; n >= 2; n -= 2) sizes.push_back(n);
    sizes.push_back(1);
    for (int n = 2; n <= 30; n += 2) sizes.push_back(n);
    for (const Placing& s : kSetups)
        for (int nBits : {32, 16}) {
            SCOPED_TRACE(std::string(s.name) + (nBits == 32 ? " 32-bit" : " 16-bit"));
            const Image pic = Image::Pattern(s.picW, s.picH);
            RECT rc;
            const std::vector<Image> literal = RunFrames(EF_MOSAIC, s, nBits, false, pic);
            const std::vector<Image> shown = RunFrames(EF_MOSAIC, s, nBits, true, pic, &rc);
            ASSERT_EQ(shown.size(), literal.size());
            ASSERT_EQ(shown.size(), sizes.size());
            // The sharp frame is the picture as drawn, as the literal one.
            const size_t nSharp = 16;
            EXPECT_TRUE(fxtest::SameImage(shown[nSharp], literal[nSharp]));
            // Random places move between runs: only the centred ones are
            // compared with the reference (on the frames' own depth: 32 bits).
            if (s.nPosition != 0 || nBits != 32) continue;
            const Image black(shown[0].width, shown[0].height);
            for (size_t i = 0; i < shown.size(); i++) {
                if (i == nSharp) continue;
                const Image ref = ShownMosaic(shown[nSharp], black, rc, s.picW, s.picH, sizes[i]);
                EXPECT_TRUE(fxtest::SameImage(shown[i], ref)) << "frame " << i << ", blocks of " << sizes[i];
            }
        }
}

TEST(ShownSizePass, FadeDiffersOnlyWhereThePictureStraddlesTheStep) {
    for (const Placing& s : kSetups)
        for (int nBits : {32, 16}) {
            SCOPED_TRACE(std::string(s.name) + (nBits == 32 ? " 32-bit" : " 16-bit"));
            const Image pic = Smooth(s.picW, s.picH);
            const std::vector<Image> literal = RunFrames(EF_FADE, s, nBits, false, pic);
            const std::vector<Image> shown = RunFrames(EF_FADE, s, nBits, true, pic);
            ASSERT_EQ(shown.size(), literal.size());
            ASSERT_EQ(shown.size(), 36u);
            double dSum = 0;
            int nMax = 0;
            size_t n = 0;
            for (size_t i = 0; i < shown.size(); i++)
                for (size_t k = 0; k < shown[i].bytes.size(); k++) {
                    const int d = std::abs((int)shown[i].bytes[k] - (int)literal[i].bytes[k]);
                    dSum += d;
                    nMax = std::max(nMax, d);
                    n++;
                }
            // Rounding of the drawing (a level or two), and a step between
            // two drawn pixels' worth of a hard edge.
            EXPECT_LT(dSum / n, nBits == 32 ? 0.5 : 1.5);
            EXPECT_LE(nMax, 80);
            // The fade-in ends on the picture as drawn, the fade-out on black.
            EXPECT_TRUE(fxtest::SameImage(shown[17], literal[17]));
            EXPECT_TRUE(fxtest::SameImage(shown[35], literal[35]));
        }
}

TEST(ShownSizePass, NoiseLiesOnTheDrawnPicturesDitherCells) {
    // Random placement: the cells are counted from the drawn picture's
    // bottom-left corner wherever it lands.
    const Placing s = kSetups[3];
    const Image pic = Smooth(s.picW, s.picH);
    const bool bWas = SetShownSizePasses(true);
    EffectHarness h(240, 180, 32);
    h.vi.nDrawPictureSize = s.nSize;
    h.vi.nDrawPosition = s.nPosition;
    h.AddBmp("a.bmp", pic);
    h.UseEffects({EF_COLOR_NOISE});
    ASSERT_TRUE(h.RunTransition());
    SetShownSizePasses(bWas);
    const auto& frames = h.Frames();
    ASSERT_EQ(frames.size(), 16u);
    // The clean frame (level -1) is the picture as drawn.
    const Image& clean = frames[7].image;
    int l = 240, t = 180, r = 0, b = 0;  // the drawn rectangle: where it is not black
    for (int y = 0; y < 180; y++)
        for (int x = 0; x < 240; x++)
            if (clean.At(x, y) != 0) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
    ASSERT_EQ(r - l, 199);  // 333 x 301 fitted into 240 x 180
    ASSERT_EQ(b - t, 180);
    const int levels[] = {6, 5, 4, 3, 2, 1, 0, -1, 0, 1, 2, 3, 4, 5, 6, 7};
    for (size_t i = 0; i < frames.size(); i++) {
        SCOPED_TRACE("frame " + std::to_string(i));
        int nOff = 0, nNoisy = 0, nSelected = 0;
        for (int y = 0; y < 180; y++)
            for (int x = 0; x < 240; x++) {
                const bool bInside = x >= l && x < r && y >= t && y < b;
                const bool bSel = bInside && DitherRow(levels[i], b - 1 - y).bSelected[(x - l) & 3];
                const bool bSame = frames[i].image.At(x, y) == clean.At(x, y);
                if (!bSel && !bSame) nOff++;
                if (bSel) nSelected++, nNoisy += bSame ? 0 : 1;
            }
        EXPECT_EQ(nOff, 0);
        EXPECT_GE(nNoisy, nSelected * 9 / 10);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// A photograph on a screen big enough for the passes to be made in bands of
// rows on several threads, and the buffers the passes keep between
// transitions.
// ---------------------------------------------------------------------------

const std::string kLandscape = std::string(TESTDATA_DIR) + "/images/exif/recurser/Landscape_1.jpg";  // 1800 x 1200
const std::string kPortrait = std::string(TESTDATA_DIR) + "/images/jpeg/image-rs/cat.jpg";             // 240 x 320

struct PhotoRun {
    std::vector<Image> frames;
    std::vector<uint32_t> ticks;
    RECT rc{0, 0, 0, 0};  // where the last picture was drawn
    uint32_t nEpoch = 0;  // the clock's calendar start, seconds
};

// Whole transitions of nEffect over the photos, in order, fitted to the
// client and centred.
PhotoRun RunPhotos(int nEffect, int cw, int ch, int nBits, const std::vector<std::string>& photos) {
    const bool bWas = SetShownSizePasses(true);
    EffectHarness h(cw, ch, nBits);
    h.vi.nDrawPictureSize = 1;
    for (size_t i = 0; i < photos.size(); i++) h.AddFile("p" + std::to_string(i) + ".jpg", fxtest::ReadBytes(photos[i]));
    h.UseEffects({nEffect});
    for (size_t i = 0; i < photos.size(); i++) EXPECT_TRUE(h.RunTransition());
    PhotoRun run;
    for (const auto& f : h.Frames()) {
        run.frames.push_back(f.image);
        run.ticks.push_back(f.tick);
    }
    EXPECT_EQ(ProbePlacement(&h.vi, &run.rc), 1);
    run.nEpoch = (uint32_t)h.clock.epochSeconds;
    SetShownSizePasses(bWas);
    return run;
}

size_t ClientBytes(int cw, int ch) { return (size_t)ch * (((size_t)cw * 3 + 3) & ~(size_t)3); }

TEST(ShownSizePass, BandedMosaicIsTheDrawingOfTheMosaicPicture) {
    const PhotoRun run = RunPhotos(EF_MOSAIC, 800, 600, 32, {kLandscape});
    ASSERT_EQ(run.frames.size(), 32u);
    ASSERT_EQ(run.rc.right - run.rc.left, 800);
    ASSERT_EQ(run.rc.bottom - run.rc.top, 533);
    const Image black(800, 600);
    const int sizes[] = {32, 16, 6, 2};  // frames 0, 8, 13 and 15
    for (int i : {0, 8, 13, 15}) {
        const int n = sizes[i == 0 ? 0 : i == 8 ? 1 : i == 13 ? 2 : 3];
        const Image ref = ShownMosaic(run.frames[16], black, run.rc, 1800, 1200, n);
        EXPECT_TRUE(fxtest::SameImage(run.frames[i], ref)) << "frame " << i << ", blocks of " << n;
    }
}

TEST(ShownSizePass, BandedNoiseIsTheGeneratorsSequenceFromTheBottomRow) {
    const PhotoRun run = RunPhotos(EF_COLOR_NOISE, 800, 600, 32, {kLandscape});
    ASSERT_EQ(run.frames.size(), 16u);
    const RECT rc = run.rc;
    const Image& clean = run.frames[7];
    // The first two frames (levels 6 and 5) draw from one sequence, seeded
    // by the first frame's clock; every selected pixel of the drawn picture,
    // rows from its bottom line, takes blue, green and red in turn.
    uint32_t state = run.nEpoch + run.ticks[0] / 1000;
    auto next = [&state] {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7fff) % 255;
    };
    for (int k = 0; k < 2; k++) {
        const int nLevel = 6 - k;
        Image expected = clean;
        for (int i = 0; i < rc.bottom - rc.top; i++) {
            const int y = rc.bottom - 1 - i;
            for (int x = rc.left; x < rc.right; x++) {
                if (!IsDitherSelected(nLevel, x - rc.left, i)) continue;
                const int b = next(), g = next(), r = next();
                expected.Set(x, y, RGB(r, g, b));
            }
        }
        EXPECT_TRUE(fxtest::SameImage(run.frames[k], expected)) << "frame " << k;
    }
}

TEST(ShownSizePass, BandedTintsAreThoseOfEveryDrawnPixel) {
    const PhotoRun plain = RunPhotos(EF_SLIDE, 800, 600, 32, {kLandscape});
    ASSERT_EQ(plain.frames.size(), 1u);
    for (int nEffect : {EF_SLIDE_GRAYSCALE, EF_SLIDE_SEPIA}) {
        SCOPED_TRACE(nEffect == EF_SLIDE_GRAYSCALE ? "grey" : "sepia");
        const PhotoRun tinted = RunPhotos(nEffect, 800, 600, 32, {kLandscape});
        ASSERT_EQ(tinted.frames.size(), 1u);
        ASSERT_EQ(plain.rc.right - plain.rc.left, 800);
        Image expected = plain.frames[0];
        for (int y = plain.rc.top; y < plain.rc.bottom; y++)
            for (int x = plain.rc.left; x < plain.rc.right; x++) {
                const COLORREF c = expected.At(x, y);
                const int b = GetBValue(c), g = GetGValue(c), r = GetRValue(c);
                const int grey = (int)((0.11 * b + 0.59 * g) + 0.30 * r);
                if (nEffect == EF_SLIDE_GRAYSCALE) {
                    expected.Set(x, y, RGB(grey, grey, grey));
                    continue;
                }
                const double sb = (grey - 8) * 0.7142857142857143, sr = (grey + 8) * 1.6;
                expected.Set(x, y, RGB(sr > 255 ? 255 : (int)sr, grey, sb > 0 ? (int)sb : 0));
            }
        EXPECT_TRUE(fxtest::SameImage(tinted.frames[0], expected));
    }
}

// The buffers stay from one transition to the next, the size of the client,
// whatever the picture's size: a transition on kept buffers (of another
// client size or depth before it, or after a picture of another shape) shows
// what it shows on buffers made for it.
TEST(ShownSizePass, KeptBuffersShowWhatFreshOnesShow) {
    struct Screen {
        int cw, ch, nBits;
    };
    const Screen screens[] = {{800, 600, 32}, {640, 400, 32}, {640, 400, 16}, {800, 600, 32}};
    for (int nEffect : {EF_MOSAIC, EF_FADE})
        for (const Screen& s : screens) {
            SCOPED_TRACE("effect " + std::to_string(nEffect) + " at " + std::to_string(s.cw) + "x" +
                         std::to_string(s.ch) + "x" + std::to_string(s.nBits));
            // A portrait, then a landscape: the second transition starts on
            // the buffers the first one drew in (the portrait stays around
            // the landscape: only the landscape's rectangle is compared).
            const PhotoRun kept = RunPhotos(nEffect, s.cw, s.ch, s.nBits, {kPortrait, kLandscape});
            EXPECT_EQ(ShownBufferBytes(), 2 * ClientBytes(s.cw, s.ch));
            FreeShownBuffers();
            EXPECT_EQ(ShownBufferBytes(), 0u);
            const PhotoRun fresh = RunPhotos(nEffect, s.cw, s.ch, s.nBits, {kLandscape});
            ASSERT_EQ(kept.frames.size(), 2 * fresh.frames.size());
            const RECT& rc = fresh.rc;
            ASSERT_GT(rc.bottom - rc.top, 0);
            for (size_t i = 0; i < fresh.frames.size(); i++) {
                const Image a = kept.frames[fresh.frames.size() + i], b = fresh.frames[i];
                EXPECT_TRUE(fxtest::SameImage(a.Crop(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top),
                                              b.Crop(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top)))
                    << "frame " << i;
            }
        }
}
