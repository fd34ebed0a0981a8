// Frame times of the dithered blend (id 48) with a 6000 x 4000 JPEG, at
// 1920 x 1080 and 3840 x 2160, on the 32-bit and the 16-bit screen, for
// every frame of a whole transition: median and worst as a share of the
// 33 ms period against 0.25 (1920 x 1080) and 0.50 (3840 x 2160). The first
// frame (it decodes and places the picture) is reported on its own.
//
// Usage: bench_blend_bench [--quick]   (--quick: 1920 x 1080 only)
//        BENCH_CPUS=<n> (default 4).
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <string>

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

    const std::string dir = MakePhotoFolder("blend_bench");
    if (dir.empty()) return 1;
    const std::string pic = dir + "/photo.jpg";

    int nMisses = 0;
    for (const BudgetSize& s : BudgetSizes(bQuick)) {
        for (int bits : {32, 16}) {
            View view;
            view.paths = {pic};
            SetUpView(view, s.w, s.h, bits);
            std::printf("-- %d x %d, %d-bit screen, 6000 x 4000 picture, %d CPUs: goal %.2f of %.0f ms; present step "
                        "%.2f ms --\n",
                        s.w, s.h, bits, nCpus, s.goal, FRAME_PERIOD_MS, PresentMs());
            const Result r = RunTransition(EF_BLEND, 1000);
            char name[64];
            std::snprintf(name, sizeof(name), "%2d %s", EF_BLEND, GetEffectName(EF_BLEND));
            if (!ReportBudget(name, s.w, s.h, r, s.goal)) nMisses++;
            TearDownView();
        }
    }
    std::remove(pic.c_str());
    plat::SetClock(nullptr);
    rmdir(dir.c_str());
    return nMisses == 0 ? 0 : 1;
}
