// Frame times of the gates, the blink, the spirals and the snakes (ids 50 to
// 64) at 1920 x 1080 and 3840 x 2160, on one core, as a fraction of the
// default 33 ms frame period, for every frame of a whole transition. The
// waits inside the stepped gates and the cell walks run on the virtual clock
// and are not counted. The picture is a JPEG of three quarters of the client
// size.
//
// The goal: every frame within 25 % of the period at 1920 x 1080 and within
// the period at 3840 x 2160. The first frame (it decodes and places the
// picture) is reported on its own.
//
// Usage: bench_gates_bench [--quick]   (--quick: 1920 x 1080 only)
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effect_view.h"

using namespace benchfx;

int main(int argc, char** argv) {
    PinToOneCore();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const bool bQuick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;

    static BenchClock clock;
    plat::SetClock(&clock);

    char tmpl[] = "/tmp/gates_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;

    struct Size { int w, h; double limit; };
    std::vector<Size> sizes = {{1920, 1080, 0.25}};
    if (!bQuick) sizes.push_back({3840, 2160, 1.0});

    int nMisses = 0;
    for (const Size& s : sizes) {
        std::printf("-- %d x %d: goal %.0f %% of %.0f ms --\n", s.w, s.h, 100 * s.limit, FRAME_PERIOD_MS);
        const std::string pic = dir + "/pic_" + std::to_string(s.w) + ".jpg";
        if (!WriteJpeg(pic, s.w * 3 / 4, s.h * 3 / 4)) {
            std::fprintf(stderr, "cannot write %s\n", pic.c_str());
            return 1;
        }
        View view;
        view.paths = {pic};
        SetUpView(view, s.w, s.h, 32);
        for (int id = EF_GATE_OPEN_SMOOTH_H; id <= EF_SNAKE_DOWN_LEFT; id++) {
            const Result r = RunTransition(id, 4000);
            char name[64];
            std::snprintf(name, sizeof(name), "%2d %s", id, GetEffectName(id));
            Report(name, s.w, s.h, r, s.limit);
            if (r.max > s.limit * FRAME_PERIOD_MS) nMisses++;
        }
        TearDownView();
        std::remove(pic.c_str());
    }
    plat::SetClock(nullptr);
    rmdir(dir.c_str());
    return nMisses == 0 ? 0 : 1;
}
