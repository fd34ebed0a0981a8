// Frame times of the zooms and stretches (ids 35 to 38) with a 6000 x 4000
// JPEG, at 1920 x 1080 and 3840 x 2160, for every frame of a whole
// transition: median and worst as a share of the 33 ms period against 0.25
// (1920 x 1080) and 0.50 (3840 x 2160). The zooms draw the picture at its
// natural size, so from about half of it on most of it lies outside the
// client. The first frame (it decodes the picture) is reported on its own.
//
// The four-panel effects (ids 3, 4) are timed too, for information: every
// call of theirs loads a picture (the collage four), so their frame time is
// that of the decoder.
//
// Usage: bench_zoom_bench [--quick]   (--quick: 1920 x 1080 only)
//        BENCH_CPUS=<n> (default 4).
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "effect_budget.h"

using namespace benchfx;

int main(int argc, char** argv) {
    const int nCpus = PinToCpus();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const bool bQuick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;

    static BenchClock clock;
    plat::SetClock(&clock);

    const std::string dir = MakePhotoFolder("zoom_bench");
    if (dir.empty()) return 1;
    const std::string path = dir + "/photo.jpg";

    int nMisses = 0;
    for (const BudgetSize& s : BudgetSizes(bQuick)) {
        View view;
        view.paths = {path};
        SetUpView(view, s.w, s.h, 32);
        std::printf("-- %d x %d, 6000 x 4000 picture, %d CPUs: goal %.2f of %.0f ms; present step %.2f ms --\n", s.w,
                    s.h, nCpus, s.goal, FRAME_PERIOD_MS, PresentMs());
        for (int id = EF_ZOOM_IN; id <= EF_STRETCH_V; id++) {
            const Result r = RunTransition(id, 1000);
            char name[80];
            std::snprintf(name, sizeof(name), "%2d %s", id, GetEffectName(id));
            if (!ReportBudget(name, s.w, s.h, r, s.goal)) nMisses++;
        }
        for (int id : {EF_SLIDE_4PANEL, EF_COLLAGE_4PANEL}) {
            LPVIEWINFO v = GetViewInfo();
            v->nEffect = id;
            double dMax = 0;
            const int nCalls = id == EF_SLIDE_4PANEL ? 4 : 1;
            for (int i = 0; i < nCalls; i++) {
                auto t0 = std::chrono::steady_clock::now();
                GetEffectEntry(id)->lpProc(v);
                dMax = std::max(dMax, Ms(std::chrono::steady_clock::now() - t0));
                v->bPosing = 0;
            }
            std::printf("%2d %s: %d call(s), max %.2f ms (loads included)\n", id, GetEffectName(id), nCalls, dMax);
        }
        TearDownView();
    }
    std::remove(path.c_str());
    plat::SetClock(nullptr);
    rmdir(dir.c_str());
    return nMisses == 0 ? 0 : 1;
}
