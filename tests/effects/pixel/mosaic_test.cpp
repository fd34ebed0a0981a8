// Frame-exact tests of the mosaic (id 40): the block sizes of a whole
// transition on both paths, the grid aligned to the first stored row, the
// pose on the sharp picture and the dissolve without a pose, palette
// pictures, a 24-bit screen, a picture that vanishes mid-transition, and odd
// sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;
using fxtest::ReadBytes;
using fxtest::SameImage;

namespace {

// Block sizes of one transition: 17 sharpening frames, then 15 dissolving.
std::vector<int> ExpectedSizes() {
    std::vector<int> v;
    for (int n = 32; n >= 2; n -= 2) v.push_back(n);
    v.push_back(1);
    for (int n = 2; n <= 30; n += 2) v.push_back(n);
    return v;
}

// The picture's own pixel buffer, copied (nStride x nHeight bytes).
struct Buffer {
    int width = 0, height = 0, stride = 0, pixel = 0;
    std::vector<uint8_t> bytes;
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

// The plain mosaic of a buffer: each pixel takes the value of the first
// pixel of its n x n block, the grid counted from stored row 0, column 0.
Buffer Mosaicked(const Buffer& src, int n) {
    Buffer out = src;
    for (int y = 0; y < src.height; y++)
        for (int x = 0; x < src.width; x++)
            std::memcpy(&out.bytes[(size_t)y * src.stride + (size_t)x * src.pixel],
                        &src.bytes[(size_t)(y / n * n) * src.stride + (size_t)(x / n * n) * src.pixel],
                        src.pixel);
    return out;
}

bool SamePixels(const Buffer& a, const Buffer& b) {
    if (a.width != b.width || a.height != b.height || a.stride != b.stride) return false;
    for (int y = 0; y < a.height; y++)
        if (std::memcmp(&a.bytes[(size_t)y * a.stride], &b.bytes[(size_t)y * b.stride], (size_t)a.width * a.pixel))
            return false;
    return true;
}

// The mosaic of a top-down image whose bottom line is stored first.
Image MosaicBottomUp(const Image& pic, int n) {
    Image out(pic.width, pic.height);
    for (int y = 0; y < pic.height; y++) {
        const int r = pic.height - 1 - y;  // stored row
        const int sy = pic.height - 1 - r / n * n;
        for (int x = 0; x < pic.width; x++) out.Set(x, y, pic.At(x / n * n, sy));
    }
    return out;
}

// Runs turns until nFrames frames more were shown, copying the picture's
// buffer after each of them.
std::vector<Buffer> RunCapturing(EffectHarness& h, int nFrames) {
    std::vector<Buffer> v;
    for (int turn = 0; turn < 100000 && (int)v.size() < nFrames; turn++) {
        const size_t n = h.Frames().size();
        h.RunTurn();
        if (h.Frames().size() > n) v.push_back(CopyBuffer(h.vi));
    }
    return v;
}

const std::string PAL8 = std::string(TESTDATA_DIR) + "/images/bmp/bmpsuite/g/pal8.bmp";

}  // namespace

// A whole transition on each path, a 100 x 50 picture: every frame's pixels
// are the mosaic of the unchanged picture at n = 32, 30, ..., 2, 1, then 2,
// ..., 30. The n = 1 frame is the unchanged picture and is the one held; the
// dissolve ends without a pose and the next effect's first frame follows one
// frame delay later.
TEST(MosaicTest, BlockSizesOfATransitionOnBothPaths) {
    for (int bits : {32, 16}) {
        SCOPED_TRACE("screen bits " + std::to_string(bits));
        EffectHarness h(240, 180, bits);
        const Image pic = Image::Pattern(100, 50, 3);
        h.AddBmp("a.bmp", pic);
        h.AddBmp("b.bmp", Image::Pattern(100, 50, 5));
        h.UseEffects({EF_MOSAIC, EF_SLIDE});
        const std::vector<int> sizes = ExpectedSizes();
        const std::vector<Buffer> bufs = RunCapturing(h, (int)sizes.size());
        ASSERT_EQ(bufs.size(), sizes.size());
        EXPECT_EQ(h.vi.bNextEffect, 1);
        EXPECT_EQ(h.vi.bBegun, 0);

        const Buffer& sharp = bufs[16];
        ASSERT_EQ(sharp.pixel, bits == 32 ? 3 : 2);
        for (size_t k = 0; k < sizes.size(); k++)
            EXPECT_TRUE(SamePixels(bufs[k], Mosaicked(sharp, sizes[k]))) << "frame " << k << ", n " << sizes[k];

        const auto& f = h.Frames();
        EXPECT_EQ(f[15].bPosing, 0);
        EXPECT_EQ(f[16].bPosing, 1);
        EXPECT_EQ(f[16].bBegun, 1);
        EXPECT_GE(f[17].tick - f[16].tick, 5000u);
        EXPECT_EQ(f.back().bPosing, 0);

        if (bits == 32) {
            // On screen the blocks hang from the picture's bottom line: the
            // second block row (stored rows 32 to 49) is the top 18 lines,
            // and the last block column is 4 pixels wide.
            const int x = 70, y = 65;
            EXPECT_TRUE(SameImage(f[0].image, h.Placed(MosaicBottomUp(pic, 32), x, y)));
            EXPECT_TRUE(SameImage(f[16].image, h.Placed(pic, x, y)));
            EXPECT_TRUE(SameImage(f.back().image, h.Placed(MosaicBottomUp(pic, 30), x, y)));
            EXPECT_EQ(f[0].image.At(x, y), pic.At(0, 17));
            EXPECT_EQ(f[0].image.At(x + 99, y + 49), pic.At(96, 49));
            EXPECT_NE(f[0].image.At(x + 95, y), f[0].image.At(x + 96, y));
        }

        // The next effect (a slide of the next picture) starts one frame
        // delay after the last, coarse frame.
        const uint32_t tLast = f.back().tick;
        h.RunTurn();
        ASSERT_EQ(h.Frames().size(), sizes.size() + 1);
        EXPECT_EQ(h.Frames().back().nEffect, EF_SLIDE);
        EXPECT_LE(h.Frames().back().tick - tLast, 40u);

        // The next mosaic runs the same sizes again, from n = 32.
        h.RunPose();
        h.UseEffects({EF_MOSAIC});
        const std::vector<Buffer> again = RunCapturing(h, (int)sizes.size());
        ASSERT_EQ(again.size(), sizes.size());
        EXPECT_EQ(h.vi.bNextEffect, 1);
        for (size_t k = 0; k < sizes.size(); k++)
            EXPECT_TRUE(SamePixels(again[k], Mosaicked(again[16], sizes[k]))) << "again, frame " << k;
    }
}

// A palette picture is shown as it is in one frame and held; the next
// picture then runs a whole mosaic from n = 32.
TEST(MosaicTest, PalettePictureIsShownPlain) {
    EffectHarness h(240, 180, 32);
    h.AddFile("a_pal8.bmp", ReadBytes(PAL8));
    h.AddBmp("b.bmp", Image::Pattern(40, 30, 4));
    h.UseEffects({EF_MOSAIC});
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 1u);
    EXPECT_EQ(h.Frames()[0].bPosing, 1);
    EXPECT_EQ(h.vi.bBegun, 0);
    h.RunPose();
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    EXPECT_EQ(h.Frames().size(), ExpectedSizes().size());
    EXPECT_EQ(h.Frames()[0].nPictureIndex, 1);
}

// A picture that vanishes mid-transition ends that picture without a frame;
// the next picture goes on from the block size where the first one stopped.
TEST(MosaicTest, VanishedPictureHandsItsBlockSizeToTheNext) {
    EffectHarness h(240, 180, 32);
    const std::string first = h.AddBmp("a.bmp", Image::Pattern(60, 40, 1));
    h.AddBmp("b.bmp", Image::Pattern(60, 40, 2));
    h.UseEffects({EF_MOSAIC});
    ASSERT_EQ(RunCapturing(h, 5).size(), 5u);  // n = 32 .. 24
    ASSERT_EQ(std::remove(first.c_str()), 0);
    h.RunTurn();
    EXPECT_EQ(h.Frames().size(), 5u);
    EXPECT_EQ(h.vi.bBegun, 0);

    const std::vector<Buffer> rest = RunCapturing(h, 27);
    ASSERT_EQ(rest.size(), 27u);
    EXPECT_EQ(h.vi.bNextEffect, 1);
    EXPECT_EQ(h.Frames()[5].nPictureIndex, 1);
    const Buffer& sharp = rest[11];  // n = 22 .. 2, then 1
    for (size_t k = 0; k < rest.size(); k++)
        EXPECT_TRUE(SamePixels(rest[k], Mosaicked(sharp, ExpectedSizes()[k + 5]))) << "frame " << k + 5;
}

// Tiny and odd clients and pictures, and pictures larger than the client,
// on both paths: a whole transition runs without a fault.
TEST(MosaicTest, OddSizesRunAWholeTransition) {
    struct Case {
        int w, h, picW, picH, bits;
    } cases[] = {{1, 1, 1, 1, 32}, {1, 1, 300, 200, 16}, {152, 112, 33, 1, 32}, {151, 113, 1, 77, 16},
                 {64, 48, 640, 481, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " picture " + std::to_string(c.picW) + "x" +
                     std::to_string(c.picH));
        EffectHarness h(c.w, c.h, c.bits);
        h.AddBmp("a.bmp", Image::Pattern(c.picW, c.picH, 7));
        h.UseEffects({EF_MOSAIC});
        ASSERT_TRUE(h.RunTransition());
        EXPECT_EQ(h.Frames().size(), ExpectedSizes().size());
    }
}
