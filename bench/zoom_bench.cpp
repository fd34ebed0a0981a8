// Frame times of the zooms and stretches (ids 35 to 38) at 1920 x 1080, on
// one core, as a fraction of the default 33 ms frame period, for every frame
// of a whole transition. Three pictures: JPEGs of three quarters of the
// client size, of twice the client size and of 6000 x 4000 (the zooms draw
// them at their natural size, so most of the larger ones lie outside the
// client near the end).
//
// The goal: every frame within half the period (within the period for the
// 6000 x 4000 picture). The first frame (it decodes the picture) is reported
// on its own.
//
// The four-panel effects (ids 3, 4) are timed too, for information: every
// call of theirs loads a picture (the collage four), so their frame time is
// that of the decoder.
//
// Usage: bench_zoom_bench
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "effect_view.h"

using namespace benchfx;

int main(int argc, char** argv) {
    PinToOneCore();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);

    static BenchClock clock;
    plat::SetClock(&clock);

    char tmpl[] = "/tmp/zoom_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;

    const int W = 1920, H = 1080;
    struct Pic {
        const char* szName;
        int w, h;
        double dLimit;
    };
    const Pic pics[] = {{"3/4 client", W * 3 / 4, H * 3 / 4, 0.5},
                        {"2x client", W * 2, H * 2, 0.5},
                        {"6000x4000", 6000, 4000, 1.0}};
    int nMisses = 0;
    for (const Pic& p : pics) {
        const double dLimit = p.dLimit;
        std::printf("-- %d x %d, picture %s: goal %.0f %% of %.0f ms --\n", W, H, p.szName, 100 * dLimit,
                    FRAME_PERIOD_MS);
        const std::string path = dir + "/pic_" + std::to_string(p.w) + ".jpg";
        if (!WriteJpeg(path, p.w, p.h)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        View view;
        view.paths = {path};
        SetUpView(view, W, H, 32);
        for (int id = EF_ZOOM_IN; id <= EF_STRETCH_V; id++) {
            const Result r = RunTransition(id, 1000);
            char name[80];
            std::snprintf(name, sizeof(name), "%2d %s, %s", id, GetEffectName(id), p.szName);
            Report(name, W, H, r, dLimit);
            if (r.max > dLimit * FRAME_PERIOD_MS) nMisses++;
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
            std::printf("%2d %s, %s: %d call(s), max %.2f ms (loads included)\n", id, GetEffectName(id), p.szName,
                        nCalls, dMax);
        }
        TearDownView();
        std::remove(path.c_str());
    }
    plat::SetClock(nullptr);
    rmdir(dir.c_str());
    return nMisses == 0 ? 0 : 1;
}
