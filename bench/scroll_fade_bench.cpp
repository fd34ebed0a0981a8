// Frame times of the scroll family (ids 5 to 16) and of the fade (id 39, both
// depth paths) at 1920 x 1080 and 3840 x 2160, on one core, each reported as
// a fraction of the default 33 ms frame period. The fade shows a 24-megapixel
// JPEG; the scrolls a JPEG of three quarters of the client size.
//
// The goal: every frame within 25 % of the period at 1920 x 1080 and within
// the period at 3840 x 2160. The first frame of a transition (it decodes and
// places the picture) is reported on its own. What memory allows (a copy and
// a read of the fade's 72 MB picture) is printed first: a fade frame cannot
// be faster than writing the picture once and reading it twice.
//
// Usage: bench_scroll_fade_bench [--quick]   (--quick: 1920 x 1080 only)
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "saver/effects/effects.h"
#include "saver/pictures/pictures.h"
#include "effect_view.h"

namespace {

using namespace benchfx;

// The smooth scrolls take thousands of frames; measure the ones around the
// rest position, where the most is drawn.
void NearRest(LPVIEWINFO v) {
    switch (v->nEffect) {
    case EF_SCROLL_SMOOTH_RIGHT: v->nDrawX = -30; break;
    case EF_SCROLL_SMOOTH_LEFT: v->nDrawX = 30; break;
    case EF_SCROLL_SMOOTH_UP: v->nDrawY = 30; break;
    case EF_SCROLL_SMOOTH_DOWN: v->nDrawY = -30; break;
    case EF_PAGE_SCROLL_SMOOTH_RIGHT: v->nDrawX = -30; break;
    case EF_PAGE_SCROLL_SMOOTH_DOWN: v->nDrawY = -30; break;
    default: break;
    }
}

// What memory allows: the fade's frame reads the unchanged copy of the
// picture and writes the picture (72 MB each way for 6000 x 4000 at 24 bits),
// then the render reads the picture again. Medians of seven runs.
void ReportMemory(size_t nBytes) {
    std::vector<uint64_t> a(nBytes / 8, 1), b(nBytes / 8, 2);
    auto median = [](auto&& f) {
        std::vector<double> t;
        for (int i = 0; i < 7; i++) {
            auto t0 = std::chrono::steady_clock::now();
            f();
            t.push_back(Ms(std::chrono::steady_clock::now() - t0));
        }
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    };
    const double copy = median([&] { std::memcpy(b.data(), a.data(), a.size() * 8); });
    volatile uint64_t sink = 0;
    const double read = median([&] {
        uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (size_t i = 0; i + 4 <= a.size(); i += 4) {
            s0 += a[i];
            s1 += a[i + 1];
            s2 += a[i + 2];
            s3 += a[i + 3];
        }
        sink = s0 + s1 + s2 + s3;
    });
    (void)sink;
    const double mb = (double)nBytes / 1e6;
    std::printf("memory: memcpy of %.0f MB %.2f ms (%.1f GB/s each way), reading %.0f MB %.2f ms (%.1f GB/s)\n", mb,
                copy, mb / copy, mb, read, mb / read);
}

}  // namespace

int main(int argc, char** argv) {
    PinToOneCore();

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const bool bQuick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;

    static BenchClock clock;
    plat::SetClock(&clock);

    char tmpl[] = "/tmp/scroll_fade_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string big = dir + "/fade_24mp.jpg";
    if (!WriteJpeg(big, 6000, 4000)) {
        std::fprintf(stderr, "cannot write %s\n", big.c_str());
        return 1;
    }

    ReportMemory((size_t)6000 * 4000 * 3);

    struct Size { int w, h; double limit; };
    std::vector<Size> sizes = {{1920, 1080, 0.25}};
    if (!bQuick) sizes.push_back({3840, 2160, 1.0});

    const int nScrollIds[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const Size& s : sizes) {
        std::printf("-- %d x %d: goal %.0f %% of %.0f ms --\n", s.w, s.h, 100 * s.limit, FRAME_PERIOD_MS);
        View view;
        const std::string scrollPic = dir + "/scroll_" + std::to_string(s.w) + ".jpg";
        WriteJpeg(scrollPic, s.w * 3 / 4, s.h * 3 / 4);
        view.paths = {scrollPic};
        SetUpView(view, s.w, s.h, 32);
        for (int id : nScrollIds) {
            Result r = RunTransition(id, 60, NearRest);
            char name[64];
            std::snprintf(name, sizeof(name), "%2d %s", id, GetEffectName(id));
            Report(name, s.w, s.h, r, s.limit);
        }
        TearDownView();

        const int depths[] = {32, 16};
        for (int bits : depths) {
            View fadeView;
            fadeView.paths = {big};
            SetUpView(fadeView, s.w, s.h, bits);
            Result r = RunTransition(39, 40);
            char name[64];
            std::snprintf(name, sizeof(name), "Fade, %s path, 6000x4000", bits == 32 ? "24-bit" : "16-bit");
            Report(name, s.w, s.h, r, s.limit);
            // What the picture service's scaled Render alone costs of it.
            std::vector<double> place;
            for (int i = 0; i < 9; i++) {
                auto t0 = std::chrono::steady_clock::now();
                PlacePicture(0, 0);
                place.push_back(Ms(std::chrono::steady_clock::now() - t0));
            }
            std::sort(place.begin(), place.end());
            std::printf("%-34s %4dx%-4d  of which PlacePicture (Render) alone: median %6.2f ms\n", "", s.w, s.h,
                        place[place.size() / 2]);
            TearDownView();
        }
    }
    plat::SetClock(nullptr);
    std::remove(big.c_str());
    for (const Size& s : sizes) std::remove((dir + "/scroll_" + std::to_string(s.w) + ".jpg").c_str());
    rmdir(dir.c_str());
    return 0;
}
