// Small steps several benchmarks share: a clock in seconds, the best of a
// few timed runs, RGB rows encoded as a JPEG file in memory, and a
// photo-like JPEG made from a seed.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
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

// A w x h JPEG with smooth colour waves under fine noise, as a photo has
// (the smooth parts and the grain both cost a decoder what they do in a
// photo); the seed varies the waves' phase and the noise.
inline std::vector<uint8_t> PhotoJpeg(int w, int h, uint32_t seed) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    const double phase = seed * 0.37;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245 + 12345;
            int noise = (int)((seed >> 16) & 31) - 16;
            double fx = x / (double)w, fy = y / (double)h;
            uint8_t* p = &rgb[((size_t)y * w + x) * 3];
            p[0] = (uint8_t)std::clamp((int)(128 + 100 * std::sin(fx * 17 + fy * 3 + phase)) + noise, 0, 255);
            p[1] = (uint8_t)std::clamp((int)(128 + 100 * std::cos(fy * 11 - fx * 5 + phase)) + noise, 0, 255);
            p[2] = (uint8_t)std::clamp((int)(255 * fx * fy) + noise, 0, 255);
        }
    return EncodeJpeg(rgb, w, h);
}

// A slideshow's pictures were written long before they are shown; a load
// trusts a file unchanged since its prefetch only when the file's change
// times are older than the prefetch's read by a settled age (3 s). Pictures
// a bench has just made are given that age before they are shown.
inline void LetNewFilesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(3100)); }

}  // namespace benchsupport
