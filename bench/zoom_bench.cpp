// Frame times of the zooms and stretches (ids 35 to 38) at 1920 x 1080, on
// one core, as a fraction of the default 33 ms frame period, for every frame
// of a whole transition. Two pictures: a JPEG of three quarters of the client
// size, and one of twice the client size (the zooms draw it at its natural
// size, so most of it lies outside the client near the end).
//
// The goal: every frame within half the period. The first frame (it decodes
// the picture) is reported on its own.
//
// Usage: bench_zoom_bench
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <string>
#include <vector>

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
    const double dLimit = 0.5;
    struct Pic {
        const char* szName;
        int w, h;
    };
    const Pic pics[] = {{"3/4 client", W * 3 / 4, H * 3 / 4}, {"2x client", W * 2, H * 2}};
    int nMisses = 0;
    std::printf("-- %d x %d: goal %.0f %% of %.0f ms --\n", W, H, 100 * dLimit, FRAME_PERIOD_MS);
    for (const Pic& p : pics) {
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
        TearDownView();
        std::remove(path.c_str());
    }
    plat::SetClock(nullptr);
    rmdir(dir.c_str());
    return nMisses == 0 ? 0 : 1;
}
