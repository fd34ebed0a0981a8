// The load of a picture at a transition's start when its decode was made in
// the background: 24-megapixel JPEGs (6000 x 4000, about 8.5 MB each) shown
// one after the other as the slideshow shows them. Each load asks for the
// next picture's prefetch; the bench waits for that decode (the pose) and
// then times the next load: the file read and compared with the prefetched
// bytes, the decode handed over, the previous picture released. Also timed:
// the same load with the file changed after its prefetch (same size, one
// byte differs), which decodes the file's new content in the frame.
//
//   bench_picture_load [RUNS]     (default 10 loads per size)
//
// Environment: BENCH_SIZES="3840x2160 1920x1080" picks the screens. The goal
// of a prefetched load is 1 ms: a small part of a first frame's budget
// (8.3 ms at 1920 x 1080).
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "effect_view.h"
#include "platform/picture/prefetch.h"
#include "saver/core/core.h"
#include "saver/effects/catalogue.h"
#include "saver/pictures/pictures.h"

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const char* sizesEnv = std::getenv("BENCH_SIZES");
    const std::string sizes = sizesEnv && *sizesEnv ? sizesEnv : "3840x2160 1920x1080";
    const int PW = 6000, PH = 4000, kPictures = 4;
    const double kGoalMs = 1.0;

    static benchfx::BenchClock clock;
    plat::SetClock(&clock);
    char tmpl[] = "/tmp/orrelun-picture-load.XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    const std::string dir = tmpl;
    // Two photos in turn: pictures loaded one after the other always differ.
    const std::vector<uint8_t> photos[2] = {benchsupport::PhotoJpeg(PW, PH, 100), benchsupport::PhotoJpeg(PW, PH, 101)};
    std::vector<std::string> paths;
    for (int i = 0; i < kPictures; ++i) {
        paths.push_back(dir + "/photo" + std::to_string(i) + ".jpg");
        if (!WriteBytes(paths.back(), photos[i % 2])) return 2;
    }
    benchsupport::LetNewFilesSettle();
    std::printf("%d pictures of %dx%d (%.1f MB files), %d loads per size, each after its prefetch is done\n",
                kPictures, PW, PH, photos[0].size() / 1e6, runs);

    int failed = 0;
    std::istringstream in(sizes);
    std::string size;
    while (in >> size) {
        int W = 0, H = 0;
        if (std::sscanf(size.c_str(), "%dx%d", &W, &H) != 2 || W < 2 || H < 2 || W > 8192 || H > 8192) {
            std::fprintf(stderr, "a size is WIDTHxHEIGHT, e.g. 3840x2160\n");
            return 2;
        }
        benchfx::View view;
        view.paths = paths;
        benchfx::SetUpView(view, W, H, 32);
        LPVIEWINFO v = GetViewInfo();
        v->nEffectList[0] = EF_SLIDE;
        v->nEffectCount = 1;
        v->nEffect = EF_SLIDE;
        std::vector<double> loads, changed;
        for (int r = 0; r <= runs; ++r) {
            // The last run loads a file rewritten after its prefetch.
            const bool change = r == runs;
            NextPictureIndex(v);
            const std::string& path = paths[(size_t)v->nPictureIndex];
            std::vector<uint8_t> rewritten;
            if (change) {
                rewritten = photos[v->nPictureIndex % 2];
                rewritten[rewritten.size() / 2] ^= 1;  // inside the scan: still a picture
                if (!WriteBytes(path, rewritten)) return 2;
            }
            const auto t0 = std::chrono::steady_clock::now();
            const int ok = LoadCurrentPicture(v);
            const double ms = benchfx::Ms(std::chrono::steady_clock::now() - t0);
            if (ok != 1) {
                std::fprintf(stderr, "cannot load %s\n", path.c_str());
                return 1;
            }
            // The very first load decodes with nothing prefetched.
            if (change) changed.push_back(ms);
            else if (r > 0) loads.push_back(ms);
            if (change) {
                if (!WriteBytes(path, photos[v->nPictureIndex % 2])) return 2;
                benchsupport::LetNewFilesSettle();  // for the next size's loads
            }
            plat::WaitForPrefetch();  // the pose
        }
        const double worst = *std::max_element(loads.begin(), loads.end());
        const bool met = worst <= kGoalMs;
        failed += met ? 0 : 1;
        std::printf("%dx%d  prefetched load median %6.2f ms  worst %6.2f ms  goal <= %.2f ms  %s;  "
                    "file changed after its prefetch %7.1f ms\n",
                    W, H, Median(loads), worst, kGoalMs, met ? "met" : "NOT met", changed[0]);
        plat::CancelPrefetch();
        benchfx::TearDownView();
    }
    plat::SetClock(nullptr);
    for (const std::string& p : paths) std::remove(p.c_str());
    rmdir(dir.c_str());
    return failed ? 1 : 0;
}
