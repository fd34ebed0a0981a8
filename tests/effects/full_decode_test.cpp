// A big JPEG drawn scaled is kept at the size it is drawn at; no effect of the
// catalogue decodes the picture itself during its transitions, on either
// depth, except the zooms, which draw the picture at its natural size. The
// effects that read the picture's pixels or draw it smaller than it is drawn
// by the placement decode it when the shown-size passes and the drawing from
// the rendition are turned off (the literal paths), and only then.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/picture/picture.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/picture_pass.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;

namespace {

// The zooms grow the picture up to its natural size (and the zoom out starts
// there): bigger than it is drawn, so the picture itself is decoded for them.
const std::set<int> kDrawnBigger = {EF_ZOOM_IN, EF_ZOOM_OUT};

// What needs the picture itself on the literal paths: its pixels (the tinted
// slides and the picture-pass effects) or a smaller drawing of it (the
// panels and the spins).
const std::set<int> kLiteralNeedsPicture = {
    EF_SLIDE_GRAYSCALE, EF_SLIDE_SEPIA, EF_SLIDE_4PANEL, EF_COLLAGE_4PANEL, EF_FADE,
    EF_MOSAIC,          EF_ROTATE_H,    EF_ROTATE_V,     EF_COLOR_NOISE,
};

// Full decodes made during two transitions of effect id over four 640 x 480
// JPEGs shrunk to fit a 160 x 120 client.
uint64_t DecodesOf(int id, int nBits) {
    EffectHarness h(160, 120, nBits);
    for (int i = 0; i < 4; i++) h.AddJpeg("p" + std::to_string(i) + ".jpg", Image::Pattern(640, 480, i + 1));
    h.UseEffects({id});
    const uint64_t before = plat::PictureFullDecodes();
    EXPECT_TRUE(h.RunTransition());
    EXPECT_TRUE(h.RunTransition());
    return plat::PictureFullDecodes() - before;
}

}  // namespace

TEST(FullDecodeTest, OnlyTheZoomsDecodeAPictureDrawnScaled) {
    for (bool bLiteral : {false, true})
        for (int nBits : {32, 16}) {
            const bool bShown = SetShownSizePasses(!bLiteral);
            const bool bRendition = plat::SetDrawsFromRendition(!bLiteral);
            for (int id = 0; id < EFFECT_COUNT; id++) {
                // The other effects have no other path than the one run above.
                if (bLiteral && !kLiteralNeedsPicture.count(id)) continue;
                SCOPED_TRACE(std::string(GetEffectEntry(id)->szIdentifier) + (nBits == 32 ? " 32-bit" : " 16-bit") +
                             (bLiteral ? ", literal paths" : ""));
                EXPECT_EQ(DecodesOf(id, nBits) > 0, bLiteral || kDrawnBigger.count(id) > 0);
            }
            SetShownSizePasses(bShown);
            plat::SetDrawsFromRendition(bRendition);
        }
}
