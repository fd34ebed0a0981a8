// The turn of a whole surface that Rotate draws (TurnBuffers) alone, without
// the surfaces, the picture or the present: every step angle of a transition
// over a photo-like buffer at 1920 x 1080 and 3840 x 2160, on BENCH_CPUS
// threads (4 unless set), the median and the worst step of a few rounds.
//
// Usage: bench_turn_bench [ROUNDS]   (default 5)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "saver/effects/pixel/rotate.h"

int main(int argc, char** argv) {
    const int nRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int nThreads = std::getenv("BENCH_CPUS") ? std::max(1, std::atoi(std::getenv("BENCH_CPUS"))) : 4;
    const struct {
        int w, h;
    } sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const auto& s : sizes) {
        const ptrdiff_t stride = ((ptrdiff_t)s.w * 3 + 3) & ~(ptrdiff_t)3;
        std::vector<BYTE> pic((size_t)stride * s.h), out((size_t)stride * s.h);
        uint32_t seed = 7;
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w * 3; x++) {
                seed = seed * 1103515245u + 12345u;
                pic[(size_t)y * stride + x] =
                    (BYTE)(128 + 100 * std::sin(x * 0.01 + y * 0.003) + (int)((seed >> 16) & 31) - 16);
            }
        const SURFACEROWS src = {pic.data(), s.h, stride}, dst = {out.data(), s.h, stride};
        std::vector<double> ms;
        for (int r = 0; r < nRounds; r++)
            for (int c = 1; c <= 20; c++) {
                const auto t0 = std::chrono::steady_clock::now();
                TurnBuffers(src, dst, s.w, c * 0.3, true, nThreads);
                ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
        std::sort(ms.begin(), ms.end());
        unsigned sum = 0;
        for (BYTE b : out) sum = sum * 31 + b;
        std::printf("%d x %d, %d threads: median %.2f ms, worst %.2f ms (%zu steps; check %08x)\n", s.w, s.h,
                    nThreads, ms[ms.size() / 2], ms.back(), ms.size(), sum);
    }
    return 0;
}
