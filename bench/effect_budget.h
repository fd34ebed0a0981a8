// The frame budget of the effect benchmarks that time whole transitions of
// 24-megapixel photos: every frame's time (its presentation on the bench's
// window included) as a fraction of the 33 ms frame period, the median and
// the worst against the goal of the size: 0.25 at 1920 x 1080 and 0.50 at
// 3840 x 2160.
//
// The process runs on a few CPUs (BENCH_CPUS, 4 unless set): the effects
// that split a frame's rows over worker threads get them, as they do in the
// saver on any machine of four cores or more.
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "saver/core/core.h"
#include "effect_view.h"

namespace benchfx {

struct BudgetSize {
    int w, h;
    double goal;  // the worst frame's share of the period
};

inline std::vector<BudgetSize> BudgetSizes(bool bQuick) {
    std::vector<BudgetSize> v = {{1920, 1080, 0.25}};
    if (!bQuick) v.push_back({3840, 2160, 0.50});
    return v;
}

// Keeps the process on BENCH_CPUS CPUs (4 unless set) among those it may
// use, starting from the one it runs on; returns how many it got.
// A folder of its own under /tmp, named after the bench, holding
// photo.jpg, a 6000 x 4000 photo: the folder's path, or "" (said on stderr)
// when it cannot be made.
inline std::string MakePhotoFolder(const char* szBench) {
    std::string dir = std::string("/tmp/") + szBench + ".XXXXXX";
    if (!mkdtemp(dir.data())) {
        std::fprintf(stderr, "cannot make a folder under /tmp\n");
        return "";
    }
    if (!WriteJpeg(dir + "/photo.jpg", 6000, 4000)) {
        std::fprintf(stderr, "cannot write %s/photo.jpg\n", dir.c_str());
        return "";
    }
    return dir;
}

inline int PinToCpus() {
    int nWant = 4;
    if (const char* s = getenv("BENCH_CPUS")) nWant = std::max(1, atoi(s));
    cpu_set_t allowed, set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return 0;
    const int nFirst = sched_getcpu() >= 0 ? sched_getcpu() : 0;
    int n = 0;
    for (int k = 0; k < CPU_SETSIZE && n < nWant; k++) {
        const int cpu = (nFirst + k) % CPU_SETSIZE;
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &set);
            n++;
        }
    }
    sched_setaffinity(0, sizeof(set), &set);
    return n;
}

// The present step alone (Prev to Back, the status text, Back to the
// window), the median of a few calls: the part of every frame that is not
// the effect's own.
inline double PresentMs() {
    std::vector<double> t;
    for (int i = 0; i < 9; i++) {
        const auto t0 = std::chrono::steady_clock::now();
        PresentFrame();
        t.push_back(Ms(std::chrono::steady_clock::now() - t0));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// One line per effect and size: the first frame (it decodes and places the
// picture) on its own, then the median and the worst of the others, in ms and
// as a share of the period against the goal. True when the worst frame is
// within the goal.
inline bool ReportBudget(const char* szName, int w, int h, const Result& r, double dGoal) {
    const double med = r.median / FRAME_PERIOD_MS, worst = r.max / FRAME_PERIOD_MS;
    const bool ok = worst <= dGoal;
    std::printf("%-30s %4dx%-4d first %7.1f ms  frames %4d  median %6.2f ms %5.3f  worst %6.2f ms %5.3f  goal %4.2f  %s\n",
                szName, w, h, r.begin, r.frames, r.median, med, r.max, worst, dGoal, ok ? "ok" : "MISSES GOAL");
    return ok;
}

}  // namespace benchfx
