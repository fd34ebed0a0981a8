// Separable resampling in fixed point: every destination pixel is a weighted
// sum of source pixels, the weights (14-bit fractions summing to exactly 1)
// computed once per call for the columns and once for the rows. Rows are
// combined first (8 fractional bits kept), then columns.
#include "platform/picture/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
// The hot loops get an AVX2 version picked at load time where the CPU has it.
// (Not under the thread sanitizer: its instrumented resolver would run before
// the sanitizer's runtime is up and crash the program at load.)
#define PIC_HOT __attribute__((target_clones("avx2", "default")))
#else
#define PIC_HOT
#endif

namespace pic {

namespace {

constexpr int kOne = 1 << 14;

struct Taps {
    std::vector<int> start;  // first source index of each destination pixel
    std::vector<int> count;  // number of source pixels
    std::vector<int32_t> weight;  // maxTaps entries per destination pixel
    int maxTaps = 1;
    int lo = 0, hi = 0;  // source indices used: [lo, hi)
    bool identity = true;   // one full-weight tap each, consecutive sources
    bool singles = true;    // one full-weight tap each
};

// Weights for destination pixels [first, last) of an axis of n pixels that
// shows source pixels [s0, s0 + len) of srcN; `flip` mirrors the axis.
Taps MakeTaps(int srcN, double s0, double len, int64_t n, int64_t first, int64_t last, bool flip) {
    Taps t;
    const double scale = len / (double)n;
    const bool shrink = scale > 1.0;
    t.maxTaps = shrink ? (int)std::min<double>(std::ceil(scale) + 1, (double)srcN) : 2;
    if (t.maxTaps < 1) t.maxTaps = 1;
    const size_t m = (size_t)(last - first);
    t.start.resize(m);
    t.count.resize(m);
    t.weight.assign(m * t.maxTaps, 0);
    t.lo = srcN;
    t.hi = 0;
    std::vector<double> wf(t.maxTaps);
    for (size_t i = 0; i < m; ++i) {
        int64_t d = first + (int64_t)i;
        if (flip) d = n - 1 - d;
        int k0, cnt;
        if (shrink) {
            double a = s0 + (double)d * scale, b = a + scale;
            a = std::clamp(a, 0.0, (double)srcN);
            b = std::clamp(b, 0.0, (double)srcN);
            if (b - a < 1e-9) {
                k0 = (int)std::clamp(std::floor((a + b) / 2), 0.0, (double)srcN - 1);
                cnt = 1;
                wf[0] = 1;
            } else {
                k0 = (int)std::floor(a);
                int k1 = std::min((int)std::ceil(b), srcN);
                cnt = std::min(k1 - k0, t.maxTaps);
                double total = b - a;
                for (int k = 0; k < cnt; ++k) {
                    double lo = std::max(a, (double)(k0 + k)), hi = std::min(b, (double)(k0 + k + 1));
                    wf[k] = std::max(0.0, hi - lo) / total;
                }
            }
        } else {
            double c = s0 + ((double)d + 0.5) * scale - 0.5;
            double fl = std::floor(c);
            double f = c - fl;
            int64_t a = (int64_t)std::clamp(fl, -1.0, (double)srcN);
            int64_t ka = std::clamp<int64_t>(a, 0, srcN - 1), kb = std::clamp<int64_t>(a + 1, 0, srcN - 1);
            if (f < 1e-9 || ka == kb) {  // on a source pixel, or past an edge
                k0 = (int)ka;
                cnt = 1;
                wf[0] = 1;
            } else {
                k0 = (int)ka;
                cnt = 2;
                wf[0] = 1 - f;
                wf[1] = f;
            }
        }
        // Quantise so that the weights sum to exactly kOne.
        int32_t* w = &t.weight[i * t.maxTaps];
        int sum = 0, big = 0;
        for (int k = 0; k < cnt; ++k) {
            w[k] = (int32_t)std::lround(wf[k] * kOne);
            sum += w[k];
            if (w[k] > w[big]) big = k;
        }
        w[big] += kOne - sum;
        t.start[i] = k0;
        t.count[i] = cnt;
        t.lo = std::min(t.lo, k0);
        t.hi = std::max(t.hi, k0 + cnt);
        if (cnt != 1) t.singles = t.identity = false;
        if (i > 0 && k0 != t.start[i - 1] + (flip ? -1 : 1)) t.identity = false;
    }
    if (flip && m > 1) t.identity = false;
    return t;
}

// Gives source rows as 24-bit B,G,R for source columns [col0, col0 + ncols),
// converting rows of other layouts into a small cache.
class RowSource {
public:
    // Rows of other layouts are cached for up to `taps` + 1 rows (at most 64).
    RowSource(const SourceView& s, int col0, int ncols, int taps) : s_(s), col0_(col0), ncols_(ncols) {
        if (s.bitsPixel <= 8) {
            for (int i = 0; i < 256; ++i) {
                Color c = i < (int)s.paletteSize ? s.palette[i] : Color{0, 0, 0, 0};
                lut_[3 * i] = c.b;
                lut_[3 * i + 1] = c.g;
                lut_[3 * i + 2] = c.r;
            }
        }
        uint32_t r = s.masks[0], g = s.masks[1], b = s.masks[2];
        if (!r && !g && !b) {
            if (s.bitsPixel == 16) r = 0x7C00, g = 0x03E0, b = 0x001F;
            else r = 0xFF0000, g = 0xFF00, b = 0xFF;
        }
        mr_ = MaskChannel(r);
        mg_ = MaskChannel(g);
        mb_ = MaskChannel(b);
        fast555_ = s.bitsPixel == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F;
        fast888_ = s.bitsPixel == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF;
        for (int i = 0; i < 32; ++i) five_[i] = (uint8_t)((i * 255 + 15) / 31);
        if (s.bitsPixel != 24) {
            cache_.resize((size_t)std::min(taps + 1, 64));
            for (auto& slot : cache_) slot.buf.resize((size_t)ncols * 3);
        }
    }

    // How many rows get() can hand out that stay valid together.
    int slots() const { return s_.bitsPixel == 24 ? 1 << 30 : (int)cache_.size(); }

    const uint8_t* get(int top) {
        const int stored = s_.bottomUp ? s_.height - 1 - top : top;
        const uint8_t* row = s_.pixels + (size_t)stored * s_.stride;
        if (s_.bitsPixel == 24) return row + (size_t)col0_ * 3;
        // Least recently used slot goes, so rows handed out since are kept.
        Slot* victim = &cache_[0];
        for (auto& slot : cache_) {
            if (slot.tag == top) {
                slot.used = ++clock_;
                return slot.buf.data();
            }
            if (slot.used < victim->used) victim = &slot;
        }
        victim->tag = top;
        victim->used = ++clock_;
        convert(row, victim->buf.data());
        return victim->buf.data();
    }

private:
    void convert(const uint8_t* row, uint8_t* out) const {
        const int bits = s_.bitsPixel;
        for (int i = 0; i < ncols_; ++i) {
            const int x = col0_ + i;
            uint8_t* o = out + 3 * i;
            if (bits <= 8) {
                unsigned v = bits == 8 ? row[x]
                           : bits == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                       : (row[x >> 3] >> (7 - (x & 7))) & 1;
                memcpy(o, lut_ + 3 * v, 3);
            } else if (bits == 16) {
                uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
                if (fast555_) {
                    o[0] = five_[v & 31];
                    o[1] = five_[(v >> 5) & 31];
                    o[2] = five_[(v >> 10) & 31];
                } else {
                    o[0] = mb_(v); o[1] = mg_(v); o[2] = mr_(v);
                }
            } else {
                const uint8_t* p = row + 4 * x;
                if (fast888_) {
                    o[0] = p[0]; o[1] = p[1]; o[2] = p[2];
                } else {
                    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
                    o[0] = mb_(v); o[1] = mg_(v); o[2] = mr_(v);
                }
            }
        }
    }

    struct Slot {
        int tag = -1;
        uint64_t used = 0;
        std::vector<uint8_t> buf;
    };
    const SourceView& s_;
    int col0_, ncols_;
    uint8_t lut_[256 * 3] = {};
    uint8_t five_[32] = {};
    MaskChannel mr_, mg_, mb_;
    bool fast555_ = false, fast888_ = false;
    std::vector<Slot> cache_;
    uint64_t clock_ = 0;
};

// Columns of one row: 8-bit input.
PIC_HOT void Horizontal8(const uint8_t* in, int col0, const Taps& tx, uint8_t* out) {
    const size_t m = tx.start.size();
    const int mt = tx.maxTaps;
    for (size_t i = 0; i < m; ++i) {
        const uint8_t* p = in + (size_t)(tx.start[i] - col0) * 3;
        const int32_t* w = &tx.weight[i * mt];
        int32_t b = 1 << 13, g = 1 << 13, r = 1 << 13;
        for (int k = 0, n = tx.count[i]; k < n; ++k, p += 3) {
            b += w[k] * p[0];
            g += w[k] * p[1];
            r += w[k] * p[2];
        }
        out[3 * i] = (uint8_t)(b >> 14);
        out[3 * i + 1] = (uint8_t)(g >> 14);
        out[3 * i + 2] = (uint8_t)(r >> 14);
    }
}

// Columns of one row: input with 8 fractional bits.
PIC_HOT void Horizontal16(const uint16_t* in, int col0, const Taps& tx, uint8_t* out) {
    const size_t m = tx.start.size();
    const int mt = tx.maxTaps;
    for (size_t i = 0; i < m; ++i) {
        const uint16_t* p = in + (size_t)(tx.start[i] - col0) * 3;
        const int32_t* w = &tx.weight[i * mt];
        int32_t b = 1 << 21, g = 1 << 21, r = 1 << 21;
        for (int k = 0, n = tx.count[i]; k < n; ++k, p += 3) {
            b += w[k] * p[0];
            g += w[k] * p[1];
            r += w[k] * p[2];
        }
        out[3 * i] = (uint8_t)(b >> 22);
        out[3 * i + 1] = (uint8_t)(g >> 22);
        out[3 * i + 2] = (uint8_t)(r >> 22);
    }
}

// Rows combined: mid = sum of w[k] * rows[k], kept with 8 fractional bits.
PIC_HOT void Vertical(const uint8_t* const* rows, const int32_t* w, int n, uint16_t* __restrict mid, size_t len) {
    constexpr size_t kBlock = 256;
    int32_t acc[kBlock];
    for (size_t i0 = 0; i0 < len; i0 += kBlock) {
        const size_t m = std::min(kBlock, len - i0);
        const uint8_t* __restrict r0 = rows[0] + i0;
        const int32_t w0 = w[0];
        for (size_t i = 0; i < m; ++i) acc[i] = 32 + w0 * r0[i];
        for (int k = 1; k < n; ++k) {
            const uint8_t* __restrict r = rows[k] + i0;
            const int32_t wk = w[k];
            for (size_t i = 0; i < m; ++i) acc[i] += wk * r[i];
        }
        for (size_t i = 0; i < m; ++i) mid[i0 + i] = (uint16_t)(acc[i] >> 6);
    }
}

// acc += sum of w[k] * rows[k].
PIC_HOT void AddRows(const uint8_t* const* rows, const int32_t* w, int n, int32_t* __restrict acc, size_t len) {
    for (int k = 0; k < n; ++k) {
        const uint8_t* __restrict r = rows[k];
        const int32_t wk = w[k];
        for (size_t i = 0; i < len; ++i) acc[i] += wk * r[i];
    }
}

PIC_HOT void Narrow(const int32_t* __restrict acc, uint16_t* __restrict mid, size_t n) {
    for (size_t i = 0; i < n; ++i) mid[i] = (uint16_t)(acc[i] >> 6);
}

PIC_HOT void Round16(const uint16_t* __restrict mid, uint8_t* __restrict out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (uint8_t)((mid[i] + 128) >> 8);
}

}  // namespace

SourceView ViewOf(const Image& img) {
    SourceView v;
    v.width = img.width;
    v.height = img.height;
    v.bitsPixel = img.bitsPixel;
    v.stride = img.stride;
    v.bottomUp = true;
    v.pixels = img.pixels.data();
    v.palette = img.palette.data();
    v.paletteSize = img.palette.size();
    for (int i = 0; i < 3; ++i) v.masks[i] = img.masks[i];
    return v;
}

bool RenderScaled(const SourceView& src, const DestView& dst, int64_t x, int64_t y, int64_t cx, int64_t cy,
                  double sx, double sy, double sw, double sh) {
    const int bits = src.bitsPixel;
    if (!src.pixels || src.width <= 0 || src.height <= 0 || !dst.pixels || dst.width < 0 || dst.height < 0)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (src.stride < (int64_t)((src.width * (int64_t)bits + 7) / 8)) return false;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sw) || !std::isfinite(sh)) return false;
    const int64_t kMax = (int64_t)1 << 40;
    if (cx < -kMax || cx > kMax || cy < -kMax || cy > kMax || x < -kMax || x > kMax || y < -kMax || y > kMax)
        return false;
    if (cx == 0 || cy == 0) return true;

    bool flipX = false, flipY = false;
    if (cx < 0) { x += cx; cx = -cx; sx += sw; sw = -sw; }
    if (sw < 0) { sx += sw; sw = -sw; flipX = true; }
    if (cy < 0) { y += cy; cy = -cy; sy += sh; sh = -sh; }
    if (sh < 0) { sy += sh; sh = -sh; flipY = true; }

    const int64_t vx0 = std::max<int64_t>(x, 0), vx1 = std::min<int64_t>(x + cx, dst.width);
    const int64_t vy0 = std::max<int64_t>(y, 0), vy1 = std::min<int64_t>(y + cy, dst.height);
    if (vx0 >= vx1 || vy0 >= vy1) return true;

    const Taps tx = MakeTaps(src.width, sx, sw, cx, vx0 - x, vx1 - x, flipX);
    const Taps ty = MakeTaps(src.height, sy, sh, cy, vy0 - y, vy1 - y, flipY);
    const int col0 = tx.lo, ncols = tx.hi - tx.lo;
    const size_t nch = (size_t)ncols * 3;
    const size_t outBytes = (size_t)(vx1 - vx0) * 3;

    // Destination rows [r0, r1) of the visible ones; bands run on their own threads.
    std::atomic<bool> ok{true};
    auto band = [&](int64_t r0, int64_t r1) {
      try {
        RowSource rows(src, col0, ncols, ty.maxTaps);
        std::vector<uint16_t> mid(ty.singles ? 0 : nch);
        std::vector<const uint8_t*> ptrs((size_t)ty.maxTaps);
        std::vector<int32_t> acc;
        for (int64_t Y = vy0 + r0; Y < vy0 + r1; ++Y) {
            const size_t j = (size_t)(Y - vy0);
            uint8_t* out =
                dst.pixels + (size_t)(dst.bottomUp ? dst.height - 1 - Y : Y) * dst.stride + (size_t)vx0 * 3;
            if (ty.count[j] == 1) {
                const uint8_t* r = rows.get(ty.start[j]);
                if (tx.identity) memcpy(out, r + (size_t)(tx.start[0] - col0) * 3, outBytes);
                else Horizontal8(r, col0, tx, out);
                continue;
            }
            const int32_t* w = &ty.weight[j * ty.maxTaps];
            const int n = ty.count[j];
            if (n <= rows.slots()) {
                for (int k = 0; k < n; ++k) ptrs[k] = rows.get(ty.start[j] + k);
                Vertical(ptrs.data(), w, n, mid.data(), nch);
            } else {
                // More rows than the cache holds: add them up in chunks.
                acc.assign(nch, 32);
                for (int k0 = 0; k0 < n; k0 += rows.slots()) {
                    const int m = std::min(rows.slots(), n - k0);
                    for (int k = 0; k < m; ++k) ptrs[k] = rows.get(ty.start[j] + k0 + k);
                    AddRows(ptrs.data(), w + k0, m, acc.data(), nch);
                }
                Narrow(acc.data(), mid.data(), nch);
            }
            if (tx.identity) Round16(mid.data() + (size_t)(tx.start[0] - col0) * 3, out, outBytes);
            else Horizontal16(mid.data(), col0, tx, out);
        }
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    };
    const int64_t nrows = vy1 - vy0;
    // Split big jobs in two: the slideshow renders one picture at a time.
    const bool split = nrows >= 64 && (double)nrows * (double)nch * ty.maxTaps > 2e7;
    std::thread helper;
    if (split) {
        try {
            helper = std::thread([&] { band(nrows / 2, nrows); });
        } catch (const std::system_error&) {
        }
    }
    if (helper.joinable()) {
        band(0, nrows / 2);
        helper.join();
    } else {
        band(0, nrows);
    }
    return ok;
}

}  // namespace pic
