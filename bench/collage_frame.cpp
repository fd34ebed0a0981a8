// The collage's one frame at 1920 x 1080 with 24-megapixel photos, as the
// slideshow meets it: a picture is shown (its load asks for the prefetch of
// the next), the pose passes in real time, then the collage loads its four
// pictures and draws its frame. The worst of RUNS collage frames is printed
// against the goal, a quarter of the 33 ms frame period.
//
//   bench_collage_frame [RUNS [POSE_MS]]
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "effect_view.h"
#include "platform/picture/prefetch.h"
#include "saver/core/core.h"
#include "saver/pictures/pictures.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int poseMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2000;
    const int W = 1920, H = 1080, PW = 6000, PH = 4000, kPictures = 5;
    const double kGoalMs = 0.25 * benchfx::FRAME_PERIOD_MS;

    static benchfx::BenchClock clock;  // the routines' own waits are not measured
    plat::SetClock(&clock);
    char tmpl[] = "/tmp/orrelun-collage-frame.XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    const std::string dir = tmpl;
    benchfx::View view;
    // Two photos in turn (making one takes a few seconds): pictures loaded
    // one after the other always differ.
    const std::vector<uint8_t> photos[2] = {benchsupport::PhotoJpeg(PW, PH, 100), benchsupport::PhotoJpeg(PW, PH, 101)};
    for (int i = 0; i < kPictures; ++i) {
        const std::string path = dir + "/photo" + std::to_string(i) + ".jpg";
        const std::vector<uint8_t>& jpeg = photos[i % 2];
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size()) return 2;
        std::fclose(f);
        view.paths.push_back(path);
    }
    benchfx::SetUpView(view, W, H, 32);
    LPVIEWINFO v = GetViewInfo();
    std::printf("collage at %dx%d, %d pictures of %dx%d, a pose of %d ms before each collage\n", W, H, kPictures, PW,
                PH, poseMs);

    double worst = 0, best = 1e9;
    for (int r = 0; r < runs; ++r) {
        // The picture on show before the collage, loaded as a transition
        // loads it (which asks for the next one in the background).
        NextPictureIndex(v);
        if (LoadCurrentPicture(v) != 1) {
            std::fprintf(stderr, "cannot load %s\n", view.paths[(size_t)v->nPictureIndex].c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(poseMs));
        const auto t0 = std::chrono::steady_clock::now();
        Collage4Panel(v);
        const double ms = benchfx::Ms(std::chrono::steady_clock::now() - t0);
        if (v->bPosing != 1) {
            std::fprintf(stderr, "the collage drew no frame\n");
            return 1;
        }
        v->bPosing = 0;
        std::printf("collage frame %d: %7.1f ms\n", r + 1, ms);
        worst = std::max(worst, ms);
        best = std::min(best, ms);
    }
    std::printf("collage frame best %.1f ms, worst %.1f ms (%.0f %% of %.0f ms)  goal <= %.2f ms  %s\n", best, worst,
                100 * worst / benchfx::FRAME_PERIOD_MS, benchfx::FRAME_PERIOD_MS, kGoalMs,
                worst <= kGoalMs ? "met" : "NOT met");

    plat::CancelPrefetch();
    benchfx::TearDownView();
    plat::SetClock(nullptr);
    for (const std::string& p : view.paths) std::remove(p.c_str());
    rmdir(dir.c_str());
    return 0;
}
