// The collage's one frame (1920 x 1080 unless SIZE says otherwise) with
// 24-megapixel photos, as the slideshow of collages meets it: a picture is
// shown (its load asks for the prefetch of the pictures the next transition
// loads), the pose passes in real time, then the collage loads its four
// pictures and draws its frame. The worst of RUNS collage frames is printed
// against the goal: a quarter of the 33 ms frame period at 1920 x 1080 and
// below, one period above. One collage runs untimed first: the first one
// after the start is 6-20 ms slower than those after it, for first uses a
// running slideshow has long behind it (the status line's first drawing
// alone costs about 4 ms; the window's first present of a picture and the
// first start of the prefetch workers are in it too). Then the steps the frame is made of are timed
// alone (four of each, as the frame does them) on the last picture.
//
//   bench_collage_frame [RUNS [POSE_MS [WIDTHxHEIGHT]]]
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
#include "platform/picture/picture.h"
#include "platform/picture/prefetch.h"
#include "saver/core/core.h"
#include "saver/effects/catalogue.h"
#include "saver/pictures/pictures.h"
#include "saver/pictures/pictures_internal.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int poseMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2000;
    int W = 1920, H = 1080;
    if (argc > 3 && (std::sscanf(argv[3], "%dx%d", &W, &H) != 2 || W < 2 || H < 2 || W > 8192 || H > 8192)) {
        std::fprintf(stderr, "the size is WIDTHxHEIGHT, e.g. 3840x2160\n");
        return 2;
    }
    const int PW = 6000, PH = 4000, kPictures = 5;
    const double kGoalMs = (W * H > 1920 * 1080 ? 1.0 : 0.25) * benchfx::FRAME_PERIOD_MS;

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
    benchsupport::LetNewFilesSettle();
    benchfx::SetUpView(view, W, H, 32);
    LPVIEWINFO v = GetViewInfo();
    // A play list of collages: every transition loads four pictures.
    v->nEffectList[0] = EF_COLLAGE_4PANEL;
    v->nEffectCount = 1;
    v->nEffect = EF_COLLAGE_4PANEL;
    std::printf("collage at %dx%d, %d pictures of %dx%d, a pose of %d ms before each collage\n", W, H, kPictures, PW,
                PH, poseMs);

    double worst = 0, best = 1e9;
    for (int r = -1; r < runs; ++r) {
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
        if (r < 0) {
            std::printf("untimed first collage: %7.1f ms\n", ms);
            continue;
        }
        std::printf("collage frame %d: %7.1f ms\n", r + 1, ms);
        worst = std::max(worst, ms);
        best = std::min(best, ms);
    }
    std::printf("collage frame best %.1f ms, worst %.1f ms (%.0f %% of %.0f ms)  goal <= %.2f ms  %s\n", best, worst,
                100 * worst / benchfx::FRAME_PERIOD_MS, benchfx::FRAME_PERIOD_MS, kGoalMs,
                worst <= kGoalMs ? "met" : "NOT met");

    // The steps of the frame alone, four of each as the collage makes its
    // panels: the black fill of the whole Picture surface, the draw of a
    // picture into a quarter, the copy of a quarter into Prev and of Prev
    // into Back; then the copy of Prev into Picture and the present, once.
    {
        plat::CancelPrefetch();
        GetPictureSize();
        const int halfW = W / 2, halfH = H / 2;
        const double r = std::min((double)halfW / v->dx, (double)halfH / v->dy);
        const int cx = std::max(1, (int)(v->dx * r)), cy = std::max(1, (int)(v->dy * r));
        auto time4 = [](auto&& step) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 4; ++i) step();
            return benchfx::Ms(std::chrono::steady_clock::now() - t0);
        };
        const double fill = time4([&] { Rectangle(v->hdcPicture, 0, 0, W, H); });
        const double draw = time4([&] {
            v->lpPicture->Render(v->hdcPicture, 0, 0, cx, cy, 0, v->nHimetricHeight, v->nHimetricWidth,
                                 -v->nHimetricHeight, nullptr);
        });
        const double quarter = time4([&] { BitBlt(v->hdcPrev, 0, 0, halfW, halfH, v->hdcPicture, 0, 0, SRCCOPY); });
        const double back = time4([&] { BitBlt(v->hdcBack, 0, 0, W, H, v->hdcPrev, 0, 0, SRCCOPY); });
        auto t0 = std::chrono::steady_clock::now();
        BitBlt(v->hdcPicture, 0, 0, W, H, v->hdcPrev, 0, 0, SRCCOPY);
        const double finish = benchfx::Ms(std::chrono::steady_clock::now() - t0);
        t0 = std::chrono::steady_clock::now();
        PresentBack();
        const double present = benchfx::Ms(std::chrono::steady_clock::now() - t0);
        // For comparison, what a load reads when its file is not the one a
        // prefetch read, unchanged since: the whole file (here nothing is
        // prefetched). A load that takes a prefetched decode reads nothing.
        size_t fileBytes = 0;
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i) {
            if (IStream* s = plat::CreateStreamOnPictureFile(view.paths[(size_t)i].c_str())) {
                fileBytes += s->Size();
                s->Release();
            }
        }
        const double reads = benchfx::Ms(std::chrono::steady_clock::now() - t0);
        std::printf("steps: 4 fills %.1f ms, 4 draws at %dx%d %.1f ms, 4 quarter copies %.1f ms, 4 copies to Back "
                    "%.1f ms, copy to Picture %.1f ms, present %.1f ms; 4 file reads without a prefetch (%.1f MB) %.1f ms\n",
                    fill, cx, cy, draw, quarter, back, finish, present, fileBytes / 1e6, reads);
    }

    plat::CancelPrefetch();
    benchfx::TearDownView();
    plat::SetClock(nullptr);
    for (const std::string& p : view.paths) std::remove(p.c_str());
    rmdir(dir.c_str());
    return 0;
}
