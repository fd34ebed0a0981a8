// Frame-exact tests of the fade (id 39): the brightness of every frame on the
// 24-bit and the 16-bit path, the two poses, the older picture around a
// smaller one, palette pictures (shown unfaded), a 24-bit screen (a plain
// slide), and pictures that cannot be loaded or vanish mid-fade.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;
using fxtest::ReadBytes;
using fxtest::ReadPam;
using fxtest::SameImage;

namespace {

const int FRAMES_PER_PHASE = 18;

bool AllBlack(const Image& img) {
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            if (img.At(x, y) != 0) return false;
    return true;
}

int Channel(COLORREF c, int i) { return i == 0 ? GetRValue(c) : i == 1 ? GetGValue(c) : GetBValue(c); }

// Every byte of the picture faded to step k of a phase (0 = in, 1 = out).
Image Faded(const Image& pic, int phase, int k) {
    Image out(pic.width, pic.height);
    for (int y = 0; y < pic.height; y++) {
        for (int x = 0; x < pic.width; x++) {
            int v[3];
            for (int i = 0; i < 3; i++) {
                const int c = Channel(pic.At(x, y), i);
                v[i] = phase == 0 ? c + 15 * k - 255 : c - 15 * k;
                if (v[i] < 0) v[i] = 0;
            }
            out.Set(x, y, RGB(v[0], v[1], v[2]));
        }
    }
    return out;
}

// The first pixel of the loaded picture's own buffer, as a 16-bit word.
int FirstWord(const VIEWINFO& vi) {
    PICTUREBUFFER buf;
    if (GetPictureBuffer(vi.lpPicture, &buf) != 1 || buf.nBitsPixel != 16) return -1;
    return buf.lpBits[0] | (buf.lpBits[1] << 8);
}

const std::string PAL8 = std::string(TESTDATA_DIR) + "/images/bmp/bmpsuite/g/pal8.bmp";
const std::string PAL8_PAM = std::string(TESTDATA_DIR) + "/images/expected/bmp/bmpsuite/html/pal8.png.pam";

}  // namespace

// 24-bit path: a channel of 200 runs 0, 0, 0, 0, 5, 20, ..., 185, 200 fading
// in and 200, 185, ..., 20, 5, 0, 0, 0, 0 fading out; every other byte of the
// picture (an odd width, so rows are padded) moves the same 15 levels a step.
TEST(FadeTest, TwentyFourBitStepsAndPoses) {
    EffectHarness h(240, 180, 32);
    Image pic = Image::Pattern(41, 30, 5);
    pic.Fill(0, 0, 1, 30, RGB(200, 200, 200));
    h.AddBmp("a.bmp", pic);
    h.UseEffects({EF_FADE});
    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    ASSERT_EQ(f.size(), 2u * FRAMES_PER_PHASE);

    const int in200[] = {0, 0, 0, 0, 5, 20, 35, 50, 65, 80, 95, 110, 125, 140, 155, 170, 185, 200};
    const int out200[] = {200, 185, 170, 155, 140, 125, 110, 95, 80, 65, 50, 35, 20, 5, 0, 0, 0, 0};
    const int x = (240 - 41) / 2, y = (180 - 30) / 2;
    for (int k = 0; k < FRAMES_PER_PHASE; k++) {
        SCOPED_TRACE("step " + std::to_string(k));
        EXPECT_EQ(f[k].image.At(x, y + 3), RGB(in200[k], in200[k], in200[k]));
        EXPECT_EQ(f[FRAMES_PER_PHASE + k].image.At(x, y + 3), RGB(out200[k], out200[k], out200[k]));
        EXPECT_TRUE(SameImage(f[k].image, h.Placed(Faded(pic, 0, k), x, y)));
        if (k < FRAMES_PER_PHASE - 1) {
            EXPECT_TRUE(SameImage(f[FRAMES_PER_PHASE + k].image, h.Placed(Faded(pic, 1, k), x, y)));
        }
    }

    // The pose after the fade-in holds the full picture, mid-transition; the
    // last frame is black all over and the black picture is held too.
    EXPECT_TRUE(SameImage(f[17].image, h.Placed(pic, x, y)));
    EXPECT_EQ(f[17].bPosing, 1);
    EXPECT_EQ(f[17].bBegun, 1);
    EXPECT_GE(f[18].tick - f[17].tick, 5000u);
    for (int i = 0; i < 17; i++) EXPECT_LT(f[i + 1].tick - f[i].tick, 1000u);
    EXPECT_TRUE(AllBlack(f.back().image));
    EXPECT_TRUE(AllBlack(h.Picture()));
    EXPECT_EQ(f.back().bBegun, 0);
    EXPECT_EQ(f.back().bPosing, 1);
    h.RunPose();
    EXPECT_GE(h.clock.now - f.back().tick, 5000u);
    EXPECT_TRUE(AllBlack(h.Window()));

    // The next fade starts again from black, fading in.
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 2u * FRAMES_PER_PHASE);
    EXPECT_EQ(h.Frames()[0].image.At(x, y + 3), RGB(0, 0, 0));
}

// 16-bit path, white (0x7FFF): fading in 0x0000, 0x0842, ..., 0x7BDE,
// 0x7FFF, 0x7FFF; fading out 0x7FFF, 0x77BD, ..., 0x0421, 0x0000, 0x0000.
TEST(FadeTest, SixteenBitWhiteStepsTwoLevels) {
    EffectHarness h(240, 180, 16);
    h.AddBmp("white.bmp", Image(40, 30, RGB(255, 255, 255)));
    h.UseEffects({EF_FADE});
    const int in[] = {0x0000, 0x0842, 0x1084, 0x18C6, 0x2108, 0x294A, 0x318C, 0x39CE, 0x4210,
                      0x4A52, 0x5294, 0x5AD6, 0x6318, 0x6B5A, 0x739C, 0x7BDE, 0x7FFF, 0x7FFF};
    const int out[] = {0x7FFF, 0x77BD, 0x6F7B, 0x6739, 0x5EF7, 0x56B5, 0x4E73, 0x4631, 0x3DEF,
                       0x35AD, 0x2D6B, 0x2529, 0x1CE7, 0x14A5, 0x0C63, 0x0421, 0x0000, 0x0000};
    std::vector<int> words;
    for (int turn = 0; turn < 100000 && (int)words.size() < 2 * FRAMES_PER_PHASE; turn++) {
        const size_t n = h.Frames().size();
        h.RunTurn();
        if (h.Frames().size() > n) words.push_back(FirstWord(h.vi));
    }
    ASSERT_EQ(words.size(), 2u * FRAMES_PER_PHASE);
    EXPECT_EQ(std::vector<int>(words.begin(), words.begin() + FRAMES_PER_PHASE), std::vector<int>(in, in + 18));
    EXPECT_EQ(std::vector<int>(words.begin() + FRAMES_PER_PHASE, words.end()), std::vector<int>(out, out + 18));

    const auto& f = h.Frames();
    EXPECT_EQ(f[17].image.At(120, 90), RGB(255, 255, 255));
    EXPECT_EQ(f[17].bPosing, 1);
    EXPECT_EQ(f.back().bBegun, 0);
    EXPECT_EQ(h.vi.bNextEffect, 1);
    // This build blackens the Picture surface at the end of both paths.
    EXPECT_TRUE(AllBlack(f.back().image));
}

// 16-bit path on every word of a picture of odd width, whose rows start at
// every alignment: each part of each word moves 2 levels of 31 per step from
// the unchanged word (what steps 16 and 17 of the fade-in show).
TEST(FadeTest, SixteenBitStepsOnEveryWord) {
    EffectHarness h(240, 180, 16);
    h.AddBmp("a.bmp", Image::Pattern(41, 30, 7));
    h.UseEffects({EF_FADE});
    std::vector<std::vector<int>> words;
    for (int turn = 0; turn < 100000 && (int)words.size() < 2 * FRAMES_PER_PHASE; turn++) {
        const size_t n = h.Frames().size();
        h.RunTurn();
        if (h.Frames().size() == n) continue;
        PICTUREBUFFER buf;
        ASSERT_EQ(GetPictureBuffer(h.vi.lpPicture, &buf), 1);
        ASSERT_EQ(buf.nBitsPixel, 16);
        ASSERT_EQ(buf.nWidth, 41);
        std::vector<int> w;
        for (int y = 0; y < buf.nHeight; y++)
            for (int x = 0; x < buf.nWidth; x++) {
                const BYTE* p = buf.lpBits + (size_t)y * buf.nStride + 2 * x;
                w.push_back(p[0] | (p[1] << 8));
            }
        words.push_back(w);
    }
    ASSERT_EQ(words.size(), 2u * FRAMES_PER_PHASE);
    const std::vector<int>& unchanged = words[16];
    EXPECT_EQ(words[17], unchanged);
    auto sub = [](int v, int c) { return v > c ? v - c : 0; };
    for (int phase = 0; phase < 2; phase++)
        for (int k = 0; k < (phase == 0 ? 16 : FRAMES_PER_PHASE); k++) {
            const int n = phase == 0 ? 31 - 2 * k : 2 * k;
            std::vector<int> expected;
            for (int v : unchanged)
                expected.push_back(sub(v & 0xFC00, n << 10) + sub(v & 0x03E0, n << 5) + sub(v & 0x001F, n));
            EXPECT_EQ(words[phase * FRAMES_PER_PHASE + k], expected) << "phase " << phase << ", step " << k;
        }
}

// A picture smaller than the one before it: the parts of the older picture
// around it stay visible and unfaded during the fade.
TEST(FadeTest, OlderPictureAroundASmallerOneStaysUnfaded) {
    EffectHarness h(240, 180, 32);
    const Image big = Image::Pattern(200, 150, 9);
    const Image small(40, 30, RGB(200, 100, 30));
    h.AddBmp("a_big.bmp", big);
    h.AddBmp("b_small.bmp", small);
    h.UseEffects({EF_SLIDE, EF_FADE});
    ASSERT_TRUE(h.RunTransition());
    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    ASSERT_EQ(f.size(), 2u * FRAMES_PER_PHASE);
    for (int k : {0, 6, 17}) {
        Image expected = h.Placed(big, 20, 15);
        expected.Draw(Faded(small, 0, k), 100, 75);
        EXPECT_TRUE(SameImage(f[k].image, expected)) << "fade-in step " << k;
    }
    Image expected = h.Placed(big, 20, 15);
    expected.Draw(Faded(small, 1, 9), 100, 75);
    EXPECT_TRUE(SameImage(f[FRAMES_PER_PHASE + 9].image, expected));
    EXPECT_TRUE(AllBlack(f.back().image));
}

// A palette picture met while fading in is shown unfaded and held; the next
// picture then runs the fade-out phase from full brightness to black.
TEST(FadeTest, PalettePictureIsShownUnfadedThenTheNextFadesOut) {
    EffectHarness h(240, 180, 32);
    h.AddFile("a_pal8.bmp", ReadBytes(PAL8));
    const Image next = Image::Pattern(40, 30, 4);
    h.AddBmp("b_next.bmp", next);
    h.UseEffects({EF_FADE});
    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    ASSERT_EQ(f.size(), 1u + FRAMES_PER_PHASE);

    const Image pal = ReadPam(PAL8_PAM);
    ASSERT_EQ(pal.width, 127);
    EXPECT_TRUE(SameImage(f[0].image, h.Placed(pal, (240 - 127) / 2, (180 - 64) / 2)));
    EXPECT_EQ(f[0].bBegun, 0);
    EXPECT_EQ(f[0].bPosing, 1);
    EXPECT_GE(h.Turns()[0].tickEnd - h.Turns()[0].tickStart, 300u);  // the wait inside the call
    EXPECT_GE(f[1].tick - f[0].tick, 5000u);                            // then the pose

    // The next picture lands on the Picture surface as the palette picture
    // left it.
    EXPECT_EQ(f[1].nPictureIndex, 1);
    Image expected = h.Placed(pal, (240 - 127) / 2, (180 - 64) / 2);
    expected.Draw(next, 100, 75);
    EXPECT_TRUE(SameImage(f[1].image, expected));
    EXPECT_TRUE(AllBlack(f.back().image));
}

// Two palette pictures: the second one meets the fade-out phase, which ends
// the transition (its step blackens the Picture surface); the fade then
// starts again from the fade-in.
TEST(FadeTest, PalettePictureWhileFadingOutEndsTheTransition) {
    EffectHarness h(240, 180, 32);
    h.AddFile("a_pal8.bmp", ReadBytes(PAL8));
    h.AddFile("b_pal8.bmp", ReadBytes(PAL8));
    const Image third(40, 30, RGB(200, 200, 200));
    h.AddBmp("c.bmp", third);
    h.UseEffects({EF_FADE});
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 2u);
    EXPECT_FALSE(AllBlack(h.Frames()[0].image));
    EXPECT_TRUE(AllBlack(h.Frames()[1].image));

    h.ClearRecords();
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 2u * FRAMES_PER_PHASE);
    EXPECT_EQ(h.Frames()[0].image.At(120, 90), RGB(0, 0, 0));
    EXPECT_EQ(h.Frames()[17].image.At(120, 90), RGB(200, 200, 200));
}

// Pictures that cannot be loaded: an empty file at the first call is skipped
// without drawing; a file that is gone in the middle of the fade ends that
// picture (bBegun = 0, nothing drawn), and the next picture goes on with the
// phase and step where they were.
TEST(FadeTest, UnloadablePicturesAreSkipped) {
    EffectHarness h(240, 180, 32);
    h.AddFile("a_empty.jpg", {});
    const Image first(40, 30, RGB(200, 200, 200));
    const Image second = Image::Pattern(40, 30, 6);
    const std::string firstPath = h.AddBmp("b_first.bmp", first);
    h.AddBmp("c_second.bmp", second);
    h.UseEffects({EF_FADE});

    h.RunTurn();
    EXPECT_TRUE(h.Frames().empty());
    EXPECT_EQ(h.vi.bBegun, 0);
    EXPECT_EQ(h.vi.nPictureIndex, 0);

    h.RunFrames(6);  // steps 0 to 5 of the first picture
    ASSERT_EQ(h.Frames().size(), 6u);
    EXPECT_EQ(h.Frames()[5].image.At(120, 90), RGB(20, 20, 20));
    ASSERT_EQ(std::remove(firstPath.c_str()), 0);

    h.RunTurn();
    EXPECT_EQ(h.Frames().size(), 6u);
    EXPECT_EQ(h.vi.bBegun, 0);

    ASSERT_TRUE(h.RunTransition());
    const auto& f = h.Frames();
    ASSERT_EQ(f.size(), 2u * FRAMES_PER_PHASE);  // 6 + 12 fading in, 18 fading out
    EXPECT_EQ(f[6].nPictureIndex, 2);
    EXPECT_TRUE(SameImage(f[6].image, h.Placed(Faded(second, 0, 6), 100, 75)));
    EXPECT_TRUE(SameImage(f[17].image, h.Placed(second, 100, 75)));
    EXPECT_TRUE(AllBlack(f.back().image));
}

// A picture whose file is replaced in the middle of the fade by something the
// loader does not read (a folder, a FIFO without a writer) ends that picture
// as a vanished file does; the frame must not wait on the FIFO.
TEST(FadeTest, PictureReplacedByAFolderOrFifoEndsThePicture) {
    for (const char* kind : {"folder", "fifo"}) {
        SCOPED_TRACE(kind);
        EffectHarness h(240, 180, 32);
        const std::string path = h.AddBmp("a.bmp", Image(40, 30, RGB(200, 200, 200)));
        h.AddBmp("b.bmp", Image::Pattern(40, 30, 6));
        h.UseEffects({EF_FADE});
        h.RunFrames(3);
        ASSERT_EQ(h.Frames().size(), 3u);
        ASSERT_EQ(std::remove(path.c_str()), 0);
        const bool bFifo = std::string(kind) == "fifo";
        ASSERT_EQ(bFifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);

        std::atomic<bool> bDone{false};
        std::thread turn([&] {
            h.RunTurn();
            bDone = true;
        });
        for (int i = 0; i < 1000 && !bDone; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool bBlocked = !bDone;
        if (bBlocked) {
            // Let the blocked open go on, so that the test ends.
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            turn.join();
            if (fd >= 0) close(fd);
        } else {
            turn.join();
        }
        EXPECT_FALSE(bBlocked) << "the frame waited for a writer of the FIFO";
        EXPECT_EQ(h.Frames().size(), 3u);
        EXPECT_EQ(h.vi.bBegun, 0);
        ASSERT_EQ(bFifo ? std::remove(path.c_str()) : rmdir(path.c_str()), 0);

        // The fade goes on with the next picture.
        h.RunTurn();
        ASSERT_EQ(h.Frames().size(), 4u);
        EXPECT_EQ(h.Frames()[3].nPictureIndex, 1);
        ASSERT_TRUE(h.RunTransition());
    }
}
