// Photo-like test pictures made on the fly: smooth light over the frame,
// textures at a few scales, hard-edged objects and sensor grain, so that a
// picture has what photographs have (soft areas, edges, fine detail, dark and
// bright parts) at any size. Deterministic for a given seed.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"

namespace photolike {

inline uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Value noise: a random lattice of `cell` pixels, interpolated (0..1).
class Lattice {
public:
    Lattice(int w, int h, int cell, uint32_t seed) : cell_(cell), nx_(w / cell + 2), ny_(h / cell + 2) {
        v_.resize((size_t)nx_ * ny_);
        for (size_t i = 0; i < v_.size(); i++) v_[i] = (float)(Hash((uint32_t)i * 2654435761U ^ seed) & 0xFFFF) / 65535.f;
    }
    float At(int x, int y) const {
        const float fx = (float)x / cell_, fy = (float)y / cell_;
        const int ix = (int)fx, iy = (int)fy;
        const float tx = fx - ix, ty = fy - iy;
        const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
        const float* r0 = &v_[(size_t)iy * nx_ + ix];
        const float* r1 = r0 + nx_;
        const float a = r0[0] + (r0[1] - r0[0]) * sx, b = r1[0] + (r1[1] - r1[0]) * sx;
        return a + (b - a) * sy;
    }

private:
    int cell_, nx_, ny_;
    std::vector<float> v_;
};

// w x h RGB, top row first.
inline std::vector<uint8_t> MakeRgb(int w, int h, uint32_t seed) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    const float scale = (float)w / 1000.f;  // features scale with the picture
    const Lattice coarse(w, h, std::max(8, (int)(160 * scale)), seed);
    const Lattice mid(w, h, std::max(4, (int)(24 * scale)), seed * 7 + 1);
    const Lattice fine(w, h, std::max(2, (int)(3 * scale)), seed * 13 + 5);
    struct Box { int x0, y0, x1, y1; float r, g, b; };
    std::vector<Box> boxes;
    for (int i = 0; i < 24; i++) {
        const uint32_t a = Hash(seed * 100 + i), b = Hash(a), c = Hash(b);
        const int bw = (int)(w * (0.03 + (a & 255) / 255.0 * 0.15)), bh = (int)(h * (0.03 + (b & 255) / 255.0 * 0.2));
        const int x0 = (int)((a >> 8) % (uint32_t)w), y0 = (int)((b >> 8) % (uint32_t)h);
        boxes.push_back({x0, y0, x0 + bw, y0 + bh, (float)(c & 255), (float)((c >> 8) & 255), (float)((c >> 16) & 255)});
    }
    std::vector<const Box*> inRow;
    for (int y = 0; y < h; y++) {
        uint8_t* p = rgb.data() + (size_t)y * w * 3;
        const float vy = (float)y / h;
        inRow.clear();
        for (const Box& o : boxes)
            if (y >= o.y0 && y < o.y1) inRow.push_back(&o);
        for (int x = 0; x < w; x++, p += 3) {
            const float vx = (float)x / w;
            // Light: a bright sky fading into a dark ground, with a vignette.
            const float light = 0.25f + 0.75f * (1 - vy) * (1 - 0.6f * ((vx - 0.5f) * (vx - 0.5f) + (vy - 0.5f) * (vy - 0.5f)));
            const float c = coarse.At(x, y), m = mid.At(x, y), f = fine.At(x, y);
            float r = 255 * light * (0.45f + 0.45f * c) + 40 * (m - 0.5f) + 30 * (f - 0.5f);
            float g = 255 * light * (0.35f + 0.5f * (1 - c)) + 35 * (m - 0.5f) + 30 * (f - 0.5f);
            float b = 255 * light * (0.3f + 0.6f * vy * c) + 25 * (m - 0.5f) + 30 * (f - 0.5f);
            for (const Box* o : inRow) {
                if (x >= o->x0 && x < o->x1) {
                    r = 0.3f * r + 0.7f * o->r;
                    g = 0.3f * g + 0.7f * o->g;
                    b = 0.3f * b + 0.7f * o->b;
                }
            }
            const float grain = (float)((int)(Hash((uint32_t)(y * w + x) ^ seed) & 15) - 8);
            auto clamp = [](float v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(r + grain);
            p[1] = clamp(g + grain);
            p[2] = clamp(b + grain);
        }
    }
    return rgb;
}

inline bool WriteJpeg(const std::string& path, int w, int h, uint32_t seed) {
    const std::vector<uint8_t> jpeg = benchsupport::EncodeJpeg(MakeRgb(w, h, seed), w, h);
    FILE* fp = std::fopen(path.c_str(), "wb");
    const bool ok = fp && !jpeg.empty() && std::fwrite(jpeg.data(), 1, jpeg.size(), fp) == jpeg.size();
    if (fp) std::fclose(fp);
    return ok;
}

}  // namespace photolike
