// The effect catalogue, the play list and the dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "saver/core/viewinfo.h"
#include "saver/effects/effects.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;

namespace {

// Checks the effect table, the play list built from the enabled ids, and what a transition draws
// for an id. The table tests walk the ids and need no harness. The play list tests set the enable
// flags and the random switch in the harness's VIEWINFO, call BuildPlayList, then step through the
// list with NextEffect or whole transitions. The dispatch tests compare recorded frames with those
// of the plain slide or with the placed picture.
TEST(EffectCatalogue, OneEntryPerId) {
    std::set<std::string> identifiers;
    for (int id = 0; id < EFFECT_COUNT; id++) {
        const EFFECTENTRY* e = GetEffectEntry(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->nId, id);
        // rfind with start position 0 can only match at the front, so this tests the prefix.
        EXPECT_EQ(std::string(e->szIdentifier).rfind("EF_", 0), 0u) << e->szIdentifier;
        EXPECT_TRUE(identifiers.insert(e->szIdentifier).second) << e->szIdentifier;
        EXPECT_NE(e->lpProc, nullptr);
        EXPECT_STREQ(GetEffectName(id), e->szName);
    }
    // 74 is the first id past the end, as EF_SPOT_IN is 73; a new effect would make this literal
    // valid and fail the test.
    for (int id : {-1, 74, 1000}) {
        EXPECT_EQ(GetEffectEntry(id), nullptr);
        EXPECT_EQ(GetEffectName(id), nullptr);
    }
    EXPECT_STREQ(GetEffectName(EF_SLIDE), "スライド");
    EXPECT_STREQ(GetEffectName(EF_SCROLL_SMOOTH_RIGHT), "スクロール・円滑(→)");
    EXPECT_STREQ(GetEffectName(EF_WIPE_IN_RIGHT), "ワイプ イン(→)");
    EXPECT_STREQ(GetEffectName(EF_FADE), "フェード(High Color)");
    EXPECT_STREQ(GetEffectName(EF_SPOT_IN), "スポット イン");
    EXPECT_STREQ(GetEffectEntry(EF_ZEBRA_SHUTTLE_V)->szIdentifier, "EF_ZEBRA_SHUTTLE_V");
    EXPECT_EQ(EF_SPOT_IN, 73);
    // One routine serves a smooth and a stepped id, and both noise screens.
    EXPECT_EQ(GetEffectEntry(EF_SCROLL_SMOOTH_RIGHT)->lpProc, GetEffectEntry(EF_SCROLL_STEP_RIGHT)->lpProc);
    EXPECT_EQ(GetEffectEntry(EF_GATE_OPEN_SMOOTH_V)->lpProc, GetEffectEntry(EF_GATE_OPEN_STEP_V)->lpProc);
    EXPECT_EQ(GetEffectEntry(EF_COLOR_NOISE_SCREEN)->lpProc, GetEffectEntry(EF_WHITE_NOISE_SCREEN)->lpProc);
}

std::vector<int> PlayList(const VIEWINFO& vi) { return std::vector<int>(vi.nEffectList, vi.nEffectList + vi.nEffectCount); }

// nEffect of the next n transitions as the thread takes them.
std::vector<int> Sequence(VIEWINFO& vi, int n) {
    // The first id is the one BuildPlayList has already selected, so n ids take only n - 1 calls
    // of NextEffect.
    std::vector<int> v{vi.nEffect};
    for (int i = 1; i < n; i++) {
        // The flag is raised before each call because NextEffect consumes it; the check below
        // expects it back at 0.
        vi.bNextEffect = 1;
        NextEffect();
        EXPECT_EQ(vi.bNextEffect, 0);
        v.push_back(vi.nEffect);
    }
    return v;
}

TEST(EffectPlayList, ChosenIdsInOrder) {
    EffectHarness h;
    h.vi.bEffectEnable[EF_SLIDE_4PANEL] = 1;
    h.vi.bEffectEnable[EF_SCROLL_SMOOTH_UP] = 1;
    h.vi.bEffectEnable[EF_SPIRAL_CCW] = 1;
    h.vi.bEffectEnable[EF_FADE] = 2;  // only 1 is on
    h.vi.bRandomEffect = 0;
    h.BuildPlayList();
    EXPECT_EQ(PlayList(h.vi), (std::vector<int>{3, 7, 60}));
    EXPECT_EQ(Sequence(h.vi, 7), (std::vector<int>{3, 7, 60, 3, 7, 60, 3}));
}

TEST(EffectPlayList, NoneOrOneEnabled) {
    {
        EffectHarness h;
        h.vi.bRandomEffect = 1;
        h.BuildPlayList();
        // With nothing enabled the list still holds one entry, id 0, so there is an effect to run.
        EXPECT_EQ(PlayList(h.vi), (std::vector<int>{0}));
        EXPECT_EQ(Sequence(h.vi, 3), (std::vector<int>{0, 0, 0}));
    }
    {
        // Every transition is the one id, through the real loop.
        EffectHarness h;
        h.AddBmp("a.bmp", Image(20, 20, RGB(255, 0, 0)));
        h.AddBmp("b.bmp", Image(30, 20, RGB(0, 0, 255)));
        h.vi.bEffectEnable[EF_WIPE_IN_RIGHT] = 1;
        h.vi.bRandomEffect = 1;
        h.BuildPlayList();
        EXPECT_EQ(PlayList(h.vi), (std::vector<int>{27}));
        for (int i = 0; i < 3; i++) {
            ASSERT_TRUE(h.RunTransition());
            EXPECT_EQ(h.vi.nEffect, EF_WIPE_IN_RIGHT);
        }
        for (const fxtest::Frame& f : h.Frames()) EXPECT_EQ(f.nEffect, EF_WIPE_IN_RIGHT);
    }
}

// The shuffle as the runtime library's generator makes it, seeded with the
// calendar second.
std::vector<int> ReferenceShuffle(std::vector<int> v, int64_t seconds) {
    uint32_t state = (uint32_t)seconds;
    for (size_t i = 0; i < v.size(); i++) {
        // Relies on unsigned wrap at 32 bits. With state 1 the result is 2745024, whose bits from
        // 16 up give 41, so in a list of 74 entry 0 swaps with entry 41.
        state = state * 214013u + 2531011u;
        // The partner comes from the whole list, not just the part still to visit; narrowing the
        // range would give another order. An empty list never reaches the modulo.
        size_t j = ((state >> 16) & 0x7FFF) % v.size();
        std::swap(v[i], v[j]);
    }
    return v;
}

TEST(EffectPlayList, ShuffleRepeatsWithinOneSecond) {
    std::vector<int> all(EFFECT_COUNT);
    for (int i = 0; i < EFFECT_COUNT; i++) all[i] = i;
    std::vector<int> first;
    for (uint32_t ms : {5000u, 5999u}) {  // two starts in the same second
        EffectHarness h;
        // The clock has to be set before BuildPlayList, since the shuffle is seeded from it.
        h.clock.now = ms;
        for (int i = 0; i < EFFECT_COUNT; i++) h.vi.bEffectEnable[i] = 1;
        h.vi.bRandomEffect = 1;
        h.BuildPlayList();
        std::vector<int> list = PlayList(h.vi);
        EXPECT_EQ(list, ReferenceShuffle(all, h.clock.calendarSeconds()));
        // Without this, a list left in ascending order could go unnoticed if the reference were
        // equally unshuffled.
        EXPECT_NE(list, all);
        EXPECT_EQ(h.vi.nEffect, list[0]);
        if (first.empty()) first = list;
        else EXPECT_EQ(list, first);
        // The order stays for the whole run.
        std::vector<int> seq = Sequence(h.vi, 2 * EFFECT_COUNT);
        // Two full passes are taken, so the second comparison would catch a reshuffle at the wrap.
        EXPECT_TRUE(std::equal(list.begin(), list.end(), seq.begin()));
        EXPECT_TRUE(std::equal(list.begin(), list.end(), seq.begin() + EFFECT_COUNT));
    }
}

// On a screen of neither 16 nor 32 bits the (High Color) ids are plain slides.
TEST(EffectDispatch, DepthVariantsAreSlidesOn24Bits) {
    const Image a = Image::Pattern(100, 60, 1), b = Image::Pattern(60, 100, 2);
    // Each run gets a fresh harness, so both ids start from the same state. The lambda returns the
    // frames by value, so they outlive it, and uses EXPECT because ASSERT needs a void function.
    auto run = [&](int id, int bits) {
        EffectHarness h(240, 180, bits);
        h.AddBmp("a.bmp", a);
        h.AddBmp("b.bmp", b);
        h.UseEffects({id});
        EXPECT_TRUE(h.RunTransition());
        EXPECT_TRUE(h.RunTransition());
        return h.Frames();
    };
    for (int bits : {24, 8}) {
        const std::vector<fxtest::Frame> slide = run(EF_SLIDE, bits);
        ASSERT_EQ(slide.size(), 2u);
        for (int id : {EF_SLIDE_GRAYSCALE, EF_SLIDE_SEPIA, EF_FADE, EF_MOSAIC, EF_COLOR_NOISE}) {
            SCOPED_TRACE(testing::Message() << GetEffectEntry(id)->szIdentifier << " on " << bits << " bits");
            const std::vector<fxtest::Frame> frames = run(id, bits);
            // Equal counts are required first, because the loop indexes slide with the positions
            // of frames.
            ASSERT_EQ(frames.size(), slide.size());
            for (size_t i = 0; i < frames.size(); i++) {
                EXPECT_TRUE(fxtest::SameImage(frames[i].image, slide[i].image));
                EXPECT_EQ(frames[i].bPosing, slide[i].bPosing);
            }
        }
    }
}

TEST(EffectDispatch, UnknownIdShowsASlide) {
    EffectHarness h;
    const Image a = Image::Pattern(50, 40);
    h.AddBmp("a.bmp", a);
    h.UseEffects({EF_SLIDE});
    // Overwrites the valid id selected by UseEffects with the first one outside the catalogue, so
    // it must come after that call.
    h.vi.nEffect = EFFECT_COUNT;
    ASSERT_TRUE(h.RunTransition());
    ASSERT_EQ(h.Frames().size(), 1u);
    // The picture is centred on a 240 x 180 client: (240 - 50) / 2 = 95 and (180 - 40) / 2 = 70.
    EXPECT_TRUE(fxtest::SameImage(h.Frames()[0].image, h.Placed(a, 95, 70)));
}

}  // namespace
