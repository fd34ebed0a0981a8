// What every effect of the catalogue does alike, over all ids: a picture
// that cannot be loaded, any client and picture size on both depths with and
// without AFTER_IMAGE, transitions that start from their own begin state
// whatever the transition before them left, and the plain slide of the
// effects with depth paths on other depths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;
using fxtest::SameImage;

namespace {

const std::vector<uint8_t> BROKEN_JPEG = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};

std::string Describe(int id) { return std::string(GetEffectEntry(id)->szIdentifier); }

// The collage tries the pictures after a failed one within the same call.
bool RetriesWithinTheCall(int id) { return id == EF_COLLAGE_4PANEL; }

// Effects whose progress goes on from one transition to the next by design:
// the picture-pass effects hand their step on from one picture to the next
// (a picture that cannot be walked or vanishes passes it to the next one),
// and the spins start from the scale the last one ended on.
bool CarriesItsProgressOver(int id) {
    return id == EF_FADE || id == EF_MOSAIC || id == EF_COLOR_NOISE || id == EF_ROTATE_H || id == EF_ROTATE_V;
}

// A harness of w x h on a screen of bits that has shown a pattern with a
// plain slide and holds effect id next.
struct Shown {
    EffectHarness h;
    Image old;
    Shown(int id, int w, int hgt, int bits = 32) : h(w, hgt, bits), old(Image::Pattern(w, hgt, 7)) {
        h.UseEffects({id});
        h.ShowOldScreen(old);
    }
};

}  // namespace

// The first call with a picture that cannot be loaded draws nothing and
// leaves the index on that picture; the next calls go on with the picture
// after it and the transition ends.
TEST(EveryEffectTest, FailedLoadDrawsNothingAndTheNextPictureFollows) {
    for (int id = 0; id < EFFECT_COUNT; id++) {
        SCOPED_TRACE(Describe(id));
        Shown s(id, 48, 36);
        s.h.AddFile("b_broken.jpg", BROKEN_JPEG);
        s.h.AddBmp("c_new.bmp", Image::Pattern(30, 20, 3));

        s.h.RunTurn();
        if (RetriesWithinTheCall(id)) {
            EXPECT_EQ(s.h.Frames().size(), 1u);
        } else {
            EXPECT_TRUE(s.h.Frames().empty());
            EXPECT_EQ(s.h.vi.bBegun, 0);
            EXPECT_EQ(s.h.vi.nPictureIndex, 1);
            EXPECT_TRUE(SameImage(s.h.Window(), s.old));
        }
        ASSERT_TRUE(s.h.RunTransition());
        EXPECT_FALSE(s.h.Frames().empty());
    }
}

// Clients far below the effects' grids, bands and steps, pictures of one
// pixel and far larger than the client, every kind of size mode (natural,
// fitted, stretched, a box, none), centred and random, on both pixel paths
// and with and without AFTER_IMAGE: every transition ends, twice in a row.
TEST(EveryEffectTest, AnyClientAndPictureEndsTwiceInARow) {
    struct Case {
        int w, h, picW, picH, bits, bAfterImage, nDrawPosition, nDrawPictureSize;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 32, 0, 0, 0},         {1, 1, 300, 200, 16, 1, 1, 0},  {3, 2, 640, 481, 32, 0, 1, 1},
        {7, 5, 7, 5, 16, 0, 0, 8},         {23, 17, 1, 77, 32, 1, 0, 9},   {23, 17, 33, 1, 16, 0, 1, 5},
        {152, 112, 300, 7, 32, 1, 1, 0},   {151, 113, 151, 113, 16, 1, 0, 2},
    };
    for (int id = 0; id < EFFECT_COUNT; id++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << Describe(id) << " " << c.w << "x" << c.h << " picture " << c.picW
                                            << "x" << c.picH << " " << c.bits << " bits, AFTER_IMAGE "
                                            << c.bAfterImage << ", DRAW_POSTION " << c.nDrawPosition
                                            << ", DRAW_PICTURE_SIZE " << c.nDrawPictureSize);
            Shown s(id, c.w, c.h, c.bits);
            s.h.AddBmp("new.bmp", Image::Pattern(c.picW, c.picH, 3));
            s.h.vi.bAfterImage = c.bAfterImage;
            s.h.vi.nDrawPosition = c.nDrawPosition;
            s.h.vi.nDrawPictureSize = c.nDrawPictureSize;
            ASSERT_TRUE(s.h.RunTransition());
            EXPECT_FALSE(s.h.Frames().empty());
            EXPECT_EQ(TransitionState<InOutPhase>().bOutPhase, 0);
            ASSERT_TRUE(s.h.RunTransition());
        }
    }
}

// A transition cut short (another one begins while it runs) leaves nothing
// behind: the next transition of the effect shows the same frames as one
// that follows a whole transition.
TEST(EveryEffectTest, ATransitionStartsAfreshAfterOneWasCutShort) {
    const int W = 64, H = 48;
    const Image pic = Image::Pattern(40, 30, 3);
    for (int id = 0; id < EFFECT_COUNT; id++) {
        if (CarriesItsProgressOver(id)) continue;
        SCOPED_TRACE(Describe(id));
        // The frames of a transition from the screen `old`, with the clock
        // and the generator as they were for the other run.
        auto run = [&](Shown& s) {
            s.h.AddBmp("new-" + std::to_string(s.h.vi.nPictureCount) + ".bmp", pic);
            s.h.vi.nPictureIndex = s.h.vi.nPictureCount - 2;
            s.h.clock.now = 10000000;
            crt_srand(1);
            EXPECT_TRUE(s.h.RunTransition());
            std::vector<Image> frames;
            for (const fxtest::Frame& f : s.h.Frames()) frames.push_back(f.image);
            return frames;
        };

        // Both harnesses drive the one record: the first is gone before the
        // second starts, so that each frees its own surfaces.
        std::vector<Image> expected;
        {
            Shown whole(id, W, H);
            run(whole);
            whole.h.vi.nPictureIndex = whole.h.vi.nPictureCount - 1;
            whole.h.ShowOldScreen(whole.old);
            expected = run(whole);
        }

        Shown cut(id, W, H);
        cut.h.AddBmp("new.bmp", pic);
        cut.h.RunFrames(3);
        cut.h.vi.bPosing = 0;
        cut.h.vi.bBegun = 0;
        cut.h.vi.nPictureIndex = cut.h.vi.nPictureCount - 1;
        cut.h.ShowOldScreen(cut.old);
        const std::vector<Image> frames = run(cut);

        EXPECT_EQ(frames.size(), expected.size());
        for (size_t k = 0; k < frames.size() && k < expected.size(); k++) {
            if (frames[k] == expected[k]) continue;
            ADD_FAILURE() << "frame " << k << ": " << SameImage(frames[k], expected[k]).message();
            break;
        }
    }
}

// The effects with a 16-bit and a 24-bit path show a screen of any other
// depth a plain slide: one frame with the picture centred.
TEST(EveryEffectTest, DepthPathEffectsAreAPlainSlideOnOtherDepths) {
    for (int id = 0; id < EFFECT_COUNT; id++) {
        if (!HasEffectTrait(id, ET_DEPTH_PATHS)) continue;
        SCOPED_TRACE(Describe(id));
        EffectHarness h(240, 180, 24);
        const Image pic = Image::Pattern(40, 30, 2);
        h.AddBmp("a.bmp", pic);
        h.UseEffects({id});
        ASSERT_TRUE(h.RunTransition());
        ASSERT_EQ(h.Frames().size(), 1u);
        EXPECT_TRUE(SameImage(h.Frames()[0].image, h.Placed(pic, 100, 75)));
        EXPECT_EQ(h.vi.bBegun, 0);
    }
}
