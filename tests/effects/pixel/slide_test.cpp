// The plain slide and the tinted slides, through the slideshow loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "saver/core/viewinfo.h"
#include "saver/effects/effects.h"
#include "saver/pictures/pictures.h"
#include "saver/pictures/pictures_internal.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;

namespace {

TEST(Slide, ShowsThePictureOnBlackInOneFrameThenHolds) {
    EffectHarness h;
    const Image a = Image::Pattern(100, 60, 1), b = Image::Pattern(30, 170, 2);
    h.AddBmp("a.bmp", a);
    h.AddJpeg("b.jpg", Image(30, 170, RGB(250, 250, 250)));
    h.AddBmp("c.bmp", b);
    h.UseEffects({EF_SLIDE});

    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 1u);
    EXPECT_TRUE(fxtest::SameImage(h.Frames()[0].image, h.Placed(a, 70, 60)));
    EXPECT_TRUE(fxtest::SameImage(h.Prev(), h.Placed(a, 70, 60)));
    EXPECT_EQ(h.vi.bPosing, 1);
    EXPECT_EQ(h.vi.bBegun, 0);

    // Held for CHANGE_TIME, then the next picture on black.
    const uint32_t tEnd = h.Frames()[0].tick;
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 2u);
    EXPECT_GE(h.Frames()[1].tick - tEnd, 5000u);
    EXPECT_LE(h.Frames()[1].tick - tEnd, 5003u);
    EXPECT_EQ(h.Frames()[1].nPictureIndex, 1);
    ASSERT_TRUE(h.RunTransition());
    EXPECT_TRUE(fxtest::SameImage(h.Frames()[2].image, h.Placed(b, 105, 5)));
}

TEST(Slide, AfterImageKeepsTheOldPictureAround) {
    EffectHarness h;
    const Image big = Image::Pattern(200, 150, 1), small = Image::Pattern(40, 30, 2);
    h.vi.bAfterImage = 1;
    h.UseEffects({EF_SLIDE});
    h.ShowOldScreen(big);
    h.AddBmp("small.bmp", small);
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 1u);
    Image expected = h.Placed(big, 20, 15);
    expected.Draw(small, 100, 75);
    EXPECT_TRUE(fxtest::SameImage(h.Frames()[0].image, expected));
}

TEST(Slide, UnreadablePictureDrawsNothing) {
    EffectHarness h;
    const Image a = Image::Pattern(50, 50);
    h.AddFile("broken.bmp", {'B', 'M', 0, 0});
    h.AddBmp("a.bmp", a);
    h.UseEffects({EF_SLIDE});
    h.RunTurn();
    EXPECT_TRUE(h.Frames().empty());
    EXPECT_EQ(h.vi.bBegun, 0);
    EXPECT_EQ(h.vi.bPosing, 0);
    EXPECT_TRUE(h.Window().IsAll(0));
    h.RunTurn();
    ASSERT_EQ(h.Frames().size(), 1u);
    EXPECT_TRUE(fxtest::SameImage(h.Frames()[0].image, h.Placed(a, 95, 65)));
}

struct Tint {
    int nEffect;
    COLORREF in, out;
};

// 24-bit path (a 32-bit screen): the picture's own pixels change, and the
// frame shows them.
TEST(TintedSlide, Colours24Bit) {
    const Tint cases[] = {
        {EF_SLIDE_GRAYSCALE, RGB(255, 255, 255), RGB(255, 255, 255)},
        {EF_SLIDE_GRAYSCALE, RGB(255, 0, 0), RGB(76, 76, 76)},
        {EF_SLIDE_GRAYSCALE, RGB(0, 255, 0), RGB(150, 150, 150)},
        {EF_SLIDE_GRAYSCALE, RGB(0, 0, 255), RGB(28, 28, 28)},
        {EF_SLIDE_GRAYSCALE, RGB(23, 23, 23), RGB(22, 22, 22)},
        {EF_SLIDE_GRAYSCALE, RGB(0, 0, 0), RGB(0, 0, 0)},
        {EF_SLIDE_SEPIA, RGB(0, 0, 0), RGB(12, 0, 0)},
        {EF_SLIDE_SEPIA, RGB(255, 255, 255), RGB(255, 255, 176)},
        {EF_SLIDE_SEPIA, RGB(255, 0, 0), RGB(134, 76, 48)},
        {EF_SLIDE_SEPIA, RGB(23, 23, 23), RGB(48, 22, 10)},
    };
    // One picture holds every input colour in a row; 24-bit renders at 1:1
    // are exact copies.
    const int n = sizeof(cases) / sizeof(cases[0]);
    for (int nEffect : {EF_SLIDE_GRAYSCALE, EF_SLIDE_SEPIA}) {
        EffectHarness h;
        Image pic(n, 3);
        for (int i = 0; i < n; i++) pic.Fill(i, 0, i + 1, 3, cases[i].in);
        h.AddBmp("p.bmp", pic);
        h.UseEffects({nEffect});
        ASSERT_TRUE(h.RunTransition());
        ASSERT_EQ(h.Frames().size(), 1u);
        const Image& frame = h.Frames()[0].image;
        const int x0 = (240 - n) / 2, y0 = (180 - 3) / 2;
        for (int i = 0; i < n; i++) {
            if (cases[i].nEffect != nEffect) continue;
            SCOPED_TRACE(testing::Message() << GetEffectName(nEffect) << " of 0x" << std::hex << cases[i].in);
            EXPECT_EQ(frame.At(x0 + i, y0 + 1), cases[i].out);
        }
        EXPECT_EQ(frame.At(x0 - 1, y0), 0u);
    }
}

// The colours whose grey level lies on a whole number (11 B + 59 G + 30 R a
// multiple of 100), where the doubles' rounding decides: 1:1, every one is
// tinted as the doubles in the order written give it.
TEST(TintedSlide, GreyLevelsOnWholeNumbersAsTheDoublesGiveThem) {
    Image pic(200, 100);
    std::vector<COLORREF> in;
    for (unsigned v = 0; v < (1u << 24) && in.size() < 20000; v += 97) {
        const unsigned b = v & 255, g = (v >> 8) & 255, r = v >> 16;
        if ((11 * b + 59 * g + 30 * r) % 100 == 0) in.push_back(RGB(r, g, b));
    }
    for (size_t i = 0; i < in.size(); i++) pic.Set((int)(i % 200), (int)(i / 200), in[i]);
    EffectHarness h(240, 180);
    h.AddBmp("p.bmp", pic);
    h.UseEffects({EF_SLIDE_GRAYSCALE});
    ASSERT_TRUE(h.RunTransition());
    const Image& frame = h.Frames()[0].image;
    int nWrong = 0, nBelow = 0;
    for (size_t i = 0; i < in.size(); i++) {
        const double b = GetBValue(in[i]), g = GetGValue(in[i]), r = GetRValue(in[i]);
        const int grey = (int)((0.11 * b + 0.59 * g) + 0.30 * r);
        nBelow += grey * 100 < (int)(11 * b + 59 * g + 30 * r) ? 1 : 0;
        if (frame.At(20 + (int)(i % 200), 40 + (int)(i / 200)) != RGB(grey, grey, grey)) nWrong++;
    }
    EXPECT_GT(nBelow, 100);  // the doubles fall short of the whole number for many of them
    EXPECT_EQ(nWrong, 0);
}

// Drawn scaled, the tint lies on the picture as placed: a grey picture
// stays that grey (less the drawing's rounding) where it is drawn, and the
// surround is untouched.
TEST(TintedSlide, ScaledPictureTintedWhereItIsDrawn) {
    EffectHarness h(240, 180);
    h.vi.nDrawPictureSize = 1;  // 60 x 45 enlarged to 240 x 180
    Image pic(60, 45, RGB(120, 120, 120));
    pic.Fill(0, 0, 30, 45, RGB(0, 0, 255));
    h.AddBmp("p.bmp", pic);
    h.UseEffects({EF_SLIDE_SEPIA});
    ASSERT_TRUE(h.RunTransition());
    const Image& frame = h.Frames()[0].image;
    EXPECT_EQ(frame.At(200, 90), RGB(204, 120, 80));  // grey 120 in sepia
    EXPECT_EQ(frame.At(10, 90), RGB(57, 28, 14));     // blue: grey 28
    PICTUREBUFFER buf;
    ASSERT_EQ(GetPictureBuffer(h.vi.lpPicture, &buf), 1);
    EXPECT_EQ(buf.lpBits[0], 255);  // the picture itself keeps its colours
}

// 16-bit path (a 16-bit screen): pictures hold 5-5-5 words.
TEST(TintedSlide, Words16Bit) {
    struct Case {
        int nEffect;
        COLORREF in;
        uint16_t word, out;
    } cases[] = {
        {EF_SLIDE_GRAYSCALE, RGB(255, 255, 255), 0x7FFF, 0x7BDE},
        {EF_SLIDE_GRAYSCALE, RGB(255, 0, 0), 0x7C00, 0x2529},
        {EF_SLIDE_GRAYSCALE, RGB(0, 0, 0), 0x0000, 0x0000},
        {EF_SLIDE_SEPIA, RGB(0, 0, 0), 0x0000, 0x0400},
        {EF_SLIDE_SEPIA, RGB(255, 255, 255), 0x7FFF, 0x7FDE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << GetEffectName(c.nEffect) << " of 0x" << std::hex << c.word);
        EffectHarness h(240, 180, 16);
        h.AddBmp("p.bmp", Image(5, 3, c.in));
        h.UseEffects({c.nEffect});
        h.Start();
        // The loaded picture before the tint, as the screen depth makes it.
        ASSERT_EQ(LoadPictureFile(&h.vi.lpPicture, h.vi.lpPictureList[0]), 1);
        PICTUREBUFFER buf;
        ASSERT_EQ(GetPictureBuffer(h.vi.lpPicture, &buf), 1);
        ASSERT_EQ(buf.nBitsPixel, 16);
        EXPECT_EQ(buf.lpBits[0] | buf.lpBits[1] << 8, c.word);

        ASSERT_TRUE(h.RunTransition());
        ASSERT_EQ(h.Frames().size(), 1u);
        ASSERT_EQ(GetPictureBuffer(h.vi.lpPicture, &buf), 1);
        for (int y = 0; y < buf.nHeight; y++)
            for (int x = 0; x < buf.nWidth; x++) {
                const BYTE* p = buf.lpBits + (size_t)y * buf.nStride + 2 * x;
                ASSERT_EQ(p[0] | p[1] << 8, c.out) << "at " << x << ", " << y;
            }
    }
}

// Palette pictures, and pictures whose pixels are not 3-byte B,G,R (a 16-bit
// or 32-bit BMP on a 32-bit screen), keep their colours; so does the old
// picture around a tinted one.
TEST(TintedSlide, UntintedWhereItDoesNotApply) {
    for (const char* name : {"pal8.bmp", "rgb16.bmp", "rgb32.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(TESTDATA_DIR) + "/images/bmp/bmpsuite/g/" + name;
        std::vector<uint8_t> bytes;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back((uint8_t)ch);
        std::fclose(f);
        auto frameOf = [&](int id) {
            EffectHarness h;
            h.AddFile(name, bytes);
            h.UseEffects({id});
            EXPECT_TRUE(h.RunTransition());
            return h.Frames().at(0).image;
        };
        const Image slide = frameOf(EF_SLIDE);
        EXPECT_FALSE(slide.IsAll(0));
        EXPECT_TRUE(fxtest::SameImage(frameOf(EF_SLIDE_GRAYSCALE), slide));
        EXPECT_TRUE(fxtest::SameImage(frameOf(EF_SLIDE_SEPIA), slide));
    }

    EffectHarness h;
    const Image old = Image::Pattern(200, 150, 3);
    h.AddBmp("old.bmp", old);
    h.AddBmp("new.bmp", Image(40, 30, RGB(255, 0, 0)));
    h.vi.bAfterImage = 1;
    h.UseEffects({EF_SLIDE, EF_SLIDE_GRAYSCALE});
    ASSERT_TRUE(h.RunTransition());
    ASSERT_TRUE(h.RunTransition());
    const Image& frame = h.Frames().back().image;
    EXPECT_TRUE(frame.Crop(100, 75, 40, 30).IsAll(RGB(76, 76, 76)));
    Image expected = h.Placed(old, 20, 15);
    expected.Fill(100, 75, 140, 105, RGB(76, 76, 76));
    EXPECT_TRUE(fxtest::SameImage(frame, expected));
}

}  // namespace
