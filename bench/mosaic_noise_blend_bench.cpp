// Frame times of the mosaic, the noise effects and the alpha blend (ids 40,
// 45 to 47, 49; the dithered blend, id 48, has bench_blend_bench) at
// 1920 x 1080 on one core, for every frame of a whole transition, on
// the 32-bit and the 16-bit screen. The picture is a JPEG of the client size
// (the worst case for the effects that work on the picture's own pixels).
// The noise screens' and the alpha blend's own waits (200 ms and 100 ms a
// frame) are not counted.
//
// The goal: every frame of ids 40 and 45 within the default 33 ms frame
// period; every frame of ids 46, 47 and 49 within half of their own paced
// frame (100 ms and 50 ms). The first frame (it decodes and places the
// picture) is reported on its own.
//
// Usage: bench_mosaic_noise_blend_bench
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

    char tmpl[] = "/tmp/mosaic_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const int W = 1920, H = 1080;
    const std::string pic = dir + "/pic.jpg";
    if (!WriteJpeg(pic, W, H)) {
        std::fprintf(stderr, "cannot write %s\n", pic.c_str());
        return 1;
    }

    struct Effect { int id; double limitMs; };
    const Effect effects[] = {{EF_MOSAIC, FRAME_PERIOD_MS},           {EF_COLOR_NOISE, FRAME_PERIOD_MS},
                              {EF_COLOR_NOISE_SCREEN, 100},            {EF_WHITE_NOISE_SCREEN, 100},
                              {EF_ALPHA_BLEND, 50}};
    int nMisses = 0;
    for (int bits : {32, 16}) {
        std::printf("-- %d x %d, %d-bit screen --\n", W, H, bits);
        View view;
        view.paths = {pic};
        SetUpView(view, W, H, bits);
        for (const Effect& e : effects) {
            const Result r = RunTransition(e.id, 1000);
            char name[80];
            std::snprintf(name, sizeof(name), "%2d %s", e.id, GetEffectName(e.id));
            Report(name, W, H, r, e.limitMs / FRAME_PERIOD_MS);
            if (r.max > e.limitMs) nMisses++;
        }
        TearDownView();
    }
    std::remove(pic.c_str());
    plat::SetClock(nullptr);
    rmdir(dir.c_str());
    return nMisses == 0 ? 0 : 1;
}
