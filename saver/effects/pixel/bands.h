// Bands of a frame's rows computed on a few threads at once, for the pixel
// effects that work row by row on the surfaces' pixel buffers. The calling
// (slideshow) thread takes bands too, and every helper is joined before
// RunBands returns, so the frame is complete when it does.
#pragma once

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

// Threads worth using for a W x H frame: one for small frames, otherwise up
// to four, no more than the process may run at once.
inline int BandThreads(int W, int H) {
    if ((long long)W * H < 512 * 384) return 1;
    int n = 4;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) n = std::min(n, CPU_COUNT(&set));
#endif
    return std::max(n, 1);
}

// Calls band(b) for every b in [0, nBands), each once, on up to nThreads
// threads; band returns false to stop the rest. True when every call
// returned true. Each thread first makes its own scratch with
// makeScratch(), and band gets it: band(b, scratch).
template <class MakeScratch, class Band>
bool RunBands(int nBands, int nThreads, MakeScratch makeScratch, Band band) {
    if (nThreads > nBands) nThreads = nBands;
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        auto scratch = makeScratch();
        for (int b; ok && (b = next.fetch_add(1)) < nBands;)
            if (!band(b, scratch)) ok = false;
    };
    std::vector<std::thread> helpers;
    for (int k = 1; k < nThreads; k++) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the bands left are done by the threads there are
        }
    }
    work();
    for (std::thread& th : helpers) th.join();
    return ok;
}
