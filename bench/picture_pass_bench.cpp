// Frame times of the effects that work on the picture's own pixels (fade 39,
// mosaic 40, colour noise 45) and of the one-frame effects (slide 0, grey and
// sepia slides 1 and 2, four-panel slide 3, collage 4) with 24-megapixel
// photo-like JPEGs (6000 x 4000), at 1920 x 1080 and 3840 x 2160, 32-bit
// screen, presentation to the window included; on the CPUs the process may
// use, as the saver runs (the drawing of a large picture is split in two
// bands), or on one core with --one-core.
//
// Every frame of a transition is timed, its first one too (the picture is
// taken from the background decode, as after a pose: the bench waits for the
// prefetch before each transition and before each call of a one-frame
// effect). Printed per effect and size: median and worst frame as a fraction
// of the 33 ms period, against its goal:
//   39, 40, 45: 25 % at 1920 x 1080, 50 % at 3840 x 2160;
//   0 to 4: one period (100 %) at both sizes.
// Effects 39, 40, 45, 1 and 2 run twice: walking every pixel of the picture
// ("whole picture", as before) and computed at the size the picture is shown
// at ("shown size", as the saver runs them); only the latter counts for the goal.
//
// Usage: bench_picture_pass_bench [--quick] [--one-core]   (--quick: 1920 x 1080 only;
//        PASS_BENCH_EFFECTS="1 39" runs only those ids)
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/picture/prefetch.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/picture_pass.h"
#include "effect_view.h"
#include "photo_like.h"

using namespace benchfx;

namespace {

struct Times {
    std::vector<double> ms;
    double Median() const {
        std::vector<double> t = ms;
        std::sort(t.begin(), t.end());
        return t.empty() ? 0 : t[t.size() / 2];
    }
    double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// One transition of a multi-frame effect, or nCalls calls of a one-frame
// effect (each one after a pose).
Times Run(int nEffect, int nCalls) {
    LPVIEWINFO v = GetViewInfo();
    const EFFECTENTRY* e = GetEffectEntry(nEffect);
    v->nEffect = nEffect;
    v->bBegun = 0;
    v->bPosing = 0;
    Times t;
    for (int i = 0; i < 400; i++) {
        // A pose between transitions lets the next decode finish (one inside
        // a transition may not: the shown picture may hold the memory).
        if (i == 0 || (v->bPosing == 1 && v->bBegun != 1)) plat::WaitForPrefetch();
        v->bPosing = 0;
        const auto t0 = std::chrono::steady_clock::now();
        e->lpProc(v);
        t.ms.push_back(Ms(std::chrono::steady_clock::now() - t0));
        if (nCalls > 0 ? (int)t.ms.size() >= nCalls : (v->bBegun != 1 && v->bNextEffect == 1)) break;
        if (nCalls == 0 && v->bBegun != 1 && i > 0) break;
    }
    v->bNextEffect = 0;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    bool bQuick = false, bOneCore = false;
    for (int i = 1; i < argc; i++) {
        bQuick = bQuick || std::strcmp(argv[i], "--quick") == 0;
        bOneCore = bOneCore || std::strcmp(argv[i], "--one-core") == 0;
    }
    if (bOneCore) PinToOneCore();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);

    static BenchClock clock;
    plat::SetClock(&clock);

    char tmpl[] = "/tmp/picture_pass_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    std::vector<std::string> pics;
    for (int i = 0; i < 6; i++) {
        pics.push_back(dir + "/photo" + std::to_string(i) + ".jpg");
        if (!photolike::WriteJpeg(pics.back(), 6000, 4000, 11 + i)) {
            std::fprintf(stderr, "cannot write %s\n", pics.back().c_str());
            return 1;
        }
    }

    struct Size { int w, h; double passGoal; };
    std::vector<Size> sizes = {{1920, 1080, 0.25}};
    if (!bQuick) sizes.push_back({3840, 2160, 0.50});
    struct Effect { int id; int calls; };  // calls: 0 = one whole transition
    const Effect effects[] = {{EF_FADE, 0},           {EF_MOSAIC, 0},         {EF_COLOR_NOISE, 0},
                              {EF_SLIDE, 3},          {EF_SLIDE_GRAYSCALE, 3}, {EF_SLIDE_SEPIA, 3},
                              {EF_SLIDE_4PANEL, 4},   {EF_COLLAGE_4PANEL, 2}};
    int nMisses = 0;
    for (const Size& s : sizes) {
        std::printf("-- %d x %d, 6000 x 4000 JPEGs, %s --\n", s.w, s.h, bOneCore ? "one core" : "all CPUs");
        View view;
        view.paths = pics;
        SetUpView(view, s.w, s.h, 32);
        for (const Effect& e : effects) {
            // PASS_BENCH_EFFECTS="1 39": only those ids.
            if (const char* only = std::getenv("PASS_BENCH_EFFECTS")) {
                const std::string list = std::string(" ") + only + " ";
                if (list.find(" " + std::to_string(e.id) + " ") == std::string::npos) continue;
            }
            const bool bTwice = e.id != EF_SLIDE && e.id != EF_SLIDE_4PANEL && e.id != EF_COLLAGE_4PANEL;
            for (int nWay = bTwice ? 0 : 1; nWay < 2; nWay++) {
                SetShownSizePasses(nWay == 1);
                const Times t = Run(e.id, e.calls);
                const double goal = e.calls == 0 ? s.passGoal : 1.0;
                const double med = t.Median() / FRAME_PERIOD_MS, worst = t.Worst() / FRAME_PERIOD_MS;
                const bool ok = worst <= goal;
                if (!ok && nWay == 1) nMisses++;
                std::printf("%2d %-28.28s %-13s %4dx%-4d frames %3zu  median %6.1f ms %5.2f  worst %6.1f ms %5.2f  goal %4.2f  %s\n",
                            e.id, GetEffectName(e.id), nWay == 0 ? "whole picture" : "shown size", s.w, s.h,
                            t.ms.size(), t.Median(), med, t.Worst(), worst, goal,
                            nWay == 0 ? "(before)" : ok ? "ok" : "MISSES GOAL");
                std::fflush(stdout);
            }
        }
        plat::CancelPrefetch();
        TearDownView();
    }
    for (const std::string& p : pics) std::remove(p.c_str());
    plat::SetClock(nullptr);
    rmdir(dir.c_str());
    return nMisses == 0 ? 0 : 1;
}
