// Small steps several benchmarks share: a clock in seconds, the best of a
// few timed runs, and RGB rows encoded as a JPEG file in memory.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace benchsupport {

inline double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The shortest of `runs` calls of f, in seconds.
template <class F>
double Best(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        double t0 = Now();
        f();
        best = std::min(best, Now() - t0);
    }
    return best;
}

// w x h RGB pixels, top row first, as a 4:2:0 JPEG of quality 90 with the
// accurate DCT.
inline std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int w, int h) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, TJFLAG_ACCURATEDCT);
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

}  // namespace benchsupport
