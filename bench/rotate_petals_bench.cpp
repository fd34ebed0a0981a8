// Frame times of the falling petals and the rotations (ids 41 to 44) at
// 1920 x 1080 and 3840 x 2160, on one core, as a fraction of the default
// 33 ms frame period, for every frame of a whole transition. The picture is a
// JPEG of three quarters of the client size.
//
// The goal: every frame within the period at 1920 x 1080, and within 50 % of
// it for all but the turn of the whole screen (id 42, which sends every pixel
// to its turned place); at 3840 x 2160 four times those. The first frame (it
// decodes and places the picture) is reported on its own.
//
// Usage: bench_rotate_petals_bench [--quick]   (--quick: 1920 x 1080 only)
//        BENCH_ONLY=<id> runs that effect alone.
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "effect_view.h"

using namespace benchfx;

int main(int argc, char** argv) {
    PinToOneCore();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const bool bQuick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;

    static BenchClock clock;
    plat::SetClock(&clock);

    char tmpl[] = "/tmp/rotate_petals_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;

    struct Size { int w, h; double scale; };
    std::vector<Size> sizes = {{1920, 1080, 1.0}};
    if (!bQuick) sizes.push_back({3840, 2160, 4.0});

    int nMisses = 0;
    for (const Size& s : sizes) {
        std::printf("-- %d x %d: goal %.0f %% of %.0f ms (id 42: %.0f %%) --\n", s.w, s.h, 50 * s.scale,
                    FRAME_PERIOD_MS, 100 * s.scale);
        const std::string pic = dir + "/pic_" + std::to_string(s.w) + ".jpg";
        if (!WriteJpeg(pic, s.w * 3 / 4, s.h * 3 / 4)) {
            std::fprintf(stderr, "cannot write %s\n", pic.c_str());
            return 1;
        }
        View view;
        view.paths = {pic};
        SetUpView(view, s.w, s.h, 32);
        for (int id = EF_PETALS; id <= EF_ROTATE_V; id++) {
            if (getenv("BENCH_ONLY") && atoi(getenv("BENCH_ONLY")) != id) continue;
            const double limit = (id == EF_ROTATE ? 1.0 : 0.5) * s.scale;
            const Result r = RunTransition(id, 1000);
            char name[64];
            std::snprintf(name, sizeof(name), "%2d %s", id, GetEffectName(id));
            Report(name, s.w, s.h, r, limit);
            if (r.max > limit * FRAME_PERIOD_MS) nMisses++;
        }
        TearDownView();
        std::remove(pic.c_str());
    }
    plat::SetClock(nullptr);
    rmdir(dir.c_str());
    return nMisses == 0 ? 0 : 1;
}
