// The picture index read back from the settings file can hold any int: the
// step to the next picture must wrap to the first without overflowing, both
// in the begin step of the frame protocol and in the picture-pass frame.
#include <climits>

#include "saver/effects/effects.h"
#include "tests/support/effect_harness.h"

namespace {

using fxtest::EffectHarness;
using fxtest::Image;

TEST(PictureIndex, AnyStoredPositionStartsAtAValidPicture) {
    struct Case {
        int nEffect, nIndex, nExpected;
    } cases[] = {
        {EF_SLIDE, INT_MAX, 0}, {EF_SLIDE, INT_MIN, 0}, {EF_SLIDE, 1, 2},
        {EF_FADE, INT_MAX, 0},  {EF_FADE, INT_MIN, 0},  {EF_FADE, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "effect " << c.nEffect << ", index " << c.nIndex);
        EffectHarness h;
        for (int i = 0; i < 3; i++) h.AddBmp("p" + std::to_string(i) + ".bmp", Image::Pattern(20 + i, 10, i + 1));
        h.UseEffects({c.nEffect});
        h.vi.nPictureIndex = c.nIndex;
        h.RunFrames(1);
        ASSERT_FALSE(h.Frames().empty());
        EXPECT_EQ(h.Frames()[0].nPictureIndex, c.nExpected);
        EXPECT_EQ(h.vi.dx, 20 + c.nExpected);
    }
}

}  // namespace
