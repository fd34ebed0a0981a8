// One transition of an effect from a known screen: the harness has shown
// `old` (a pattern filling the client) with a plain slide and held it; the
// next transition, of nEffect, shows `pic`, with the given AFTER_IMAGE and
// DRAW_POSTION, and is recorded from a clean record.
//
//   fxtest::EffectRun r(240, 180, EF_WIPE_IN_RIGHT, Image::Pattern(100, 60, 3));
//   r.Run();
//   EXPECT_TRUE(SameImage(r.h.Window(), r.h.Placed(r.pic, 70, 60, ...)));
#pragma once

#include <gtest/gtest.h>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"

namespace fxtest {

struct EffectRun {
    EffectHarness h;
    Image old;
    Image pic;

    EffectRun(int w, int hgt, int nEffect, const Image& picture, bool bAfterImage = false, int nDrawPosition = 0)
        : h(w, hgt), old(Image::Pattern(w, hgt, 7)), pic(picture) {
        h.UseEffects({nEffect});
        h.ShowOldScreen(old);
        EXPECT_TRUE(SameImage(h.Window(), old));
        h.AddBmp("new.bmp", pic);
        h.vi.bAfterImage = bAfterImage ? 1 : 0;
        h.vi.nDrawPosition = nDrawPosition;
    }

    // Runs the transition to its end (the hold after it is not run).
    void Run() {
        ASSERT_TRUE(h.RunTransition());
        ASSERT_FALSE(h.Frames().empty());
        EXPECT_EQ(h.vi.bBegun, 0);
        EXPECT_EQ(h.vi.bNextEffect, 1);
        EXPECT_EQ(TransitionState<InOutPhase>().bOutPhase, 0);
    }

    size_t Count() const { return h.Frames().size(); }

    // The Picture surface a centred transition starts from: the new picture
    // centred over black, or over the old screen with AFTER_IMAGE.
    Image StartPicture() const {
        Image img = h.vi.bAfterImage == 1 ? old : Image(old.width, old.height);
        img.Draw(pic, (old.width - pic.width) / 2, (old.height - pic.height) / 2);
        return img;
    }

    // The first frame shown at a scroll's rest position, or -1.
    int RestFrame() const {
        for (size_t i = 0; i < h.Frames().size(); i++)
            if (h.Frames()[i].bMidPosed == 1) return (int)i;
        return -1;
    }

    // The frame at which a pose within the transition started, or -1.
    int MidPoseFrame() const {
        for (size_t i = 0; i < h.Frames().size(); i++)
            if (h.Frames()[i].bPosing == 1 && h.Frames()[i].bBegun == 1) return (int)i;
        return -1;
    }
};

}  // namespace fxtest
