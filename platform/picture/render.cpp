// Separable resampling in fixed point: every destination pixel is a weighted
// sum of source pixels, the weights (14-bit fractions summing to exactly 1)
// computed once per call for the columns and once for the rows. Rows are
// combined first (8 fractional bits kept), then columns.
#include "platform/picture/render.h"

#include "platform/gdi/bands.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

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

// Hand-vectorised AVX2 versions of the shrink loops, chosen at run time.
// They compute exactly the integers of the plain loops, only more at once.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define PIC_HAVE_AVX2 1
#define PIC_AVX2 __attribute__((target("avx2")))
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

std::atomic<bool> g_vectorLoops{true};

#if PIC_HAVE_AVX2
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
bool UseAvx2() { return HasAvx2() && g_vectorLoops.load(std::memory_order_relaxed); }

// Vertical, 32 bytes at a time: the bytes of two rows interleaved as 16-bit
// pairs (r_k, r_k+1) meet the weight pair (w_k, w_k+1) in one multiply-add.
// The lane order the byte interleave introduces is undone by the pack at the
// end. NP pairs of rows (0: np of them); `rows` has an even count, an odd
// last row paired with any row of weight 0.
//
// The source rows the next destination row adds (`ahead`, `aheadBytes` each)
// are fetched into the cache meanwhile, spread over the loop, so that their
// reading from memory overlaps this row's arithmetic. The results are stored
// XOR `flip` (0x8000: the signed form HorizontalVector reads).
template <int NP>
PIC_AVX2 void VerticalPairs(const uint8_t* const* rows, const uint32_t* wp, int np, uint16_t* __restrict mid,
                            size_t len, const uint8_t* const* ahead, int nAhead, size_t aheadBytes, uint16_t flip) {
    if (NP) np = NP;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i vflip = _mm256_set1_epi16((short)flip);
    const __m256i round = _mm256_set1_epi32(32);
    // Ahead bytes per 32 bytes of row, 16 fractional bits.
    const uint64_t step = len ? ((uint64_t)aheadBytes << 16) / len * 32 : 0;
    uint64_t due = 0;
    size_t fetched = 0;
    size_t i = 0;
    for (; i + 32 <= len; i += 32) {
        due += step;
        for (; fetched < (due >> 16); fetched += 64)
            for (int a = 0; a < nAhead; ++a) _mm_prefetch((const char*)(ahead[a] + fetched), _MM_HINT_T1);
        __m256i a0 = round, a1 = round, a2 = round, a3 = round;
        for (int k = 0; k < np; ++k) {
            const __m256i r0 = _mm256_loadu_si256((const __m256i*)(rows[2 * k] + i));
            const __m256i r1 = _mm256_loadu_si256((const __m256i*)(rows[2 * k + 1] + i));
            const __m256i lo = _mm256_unpacklo_epi8(r0, r1), hi = _mm256_unpackhi_epi8(r0, r1);
            const __m256i wk = _mm256_set1_epi32((int32_t)wp[k]);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), wk));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), wk));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), wk));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), wk));
        }
        // a0..a3 hold bytes 0-3|16-19, 4-7|20-23, 8-11|24-27, 12-15|28-31.
        const __m256i x = _mm256_packus_epi32(_mm256_srli_epi32(a0, 6), _mm256_srli_epi32(a1, 6));
        const __m256i y = _mm256_packus_epi32(_mm256_srli_epi32(a2, 6), _mm256_srli_epi32(a3, 6));
        _mm256_storeu_si256((__m256i*)(mid + i), _mm256_xor_si256(_mm256_permute2x128_si256(x, y, 0x20), vflip));
        _mm256_storeu_si256((__m256i*)(mid + i + 16), _mm256_xor_si256(_mm256_permute2x128_si256(x, y, 0x31), vflip));
    }
    for (; i < len; ++i) {
        int32_t acc = 32;
        for (int k = 0; k < np; ++k) {
            acc += (int32_t)(wp[k] & 0xFFFF) * rows[2 * k][i] + (int32_t)(wp[k] >> 16) * rows[2 * k + 1][i];
        }
        mid[i] = (uint16_t)((acc >> 6) ^ flip);
    }
}

// `rows` must have room for n + 1 entries.
void VerticalVector(const uint8_t** rows, const int32_t* w, int n, std::vector<uint32_t>& wp, uint16_t* mid,
                    size_t len, const uint8_t* const* ahead, int nAhead, size_t aheadBytes, uint16_t flip) {
    const int np = (n + 1) / 2;
    if (n & 1) rows[n] = rows[n - 1];
    if ((int)wp.size() < np) wp.resize((size_t)np);
    for (int k = 0; k < np; ++k) {
        const uint32_t w1 = 2 * k + 1 < n ? (uint32_t)w[2 * k + 1] : 0;
        wp[k] = w1 << 16 | (uint32_t)w[2 * k];
    }
    switch (np) {
    case 1: VerticalPairs<1>(rows, wp.data(), np, mid, len, ahead, nAhead, aheadBytes, flip); break;
    case 2: VerticalPairs<2>(rows, wp.data(), np, mid, len, ahead, nAhead, aheadBytes, flip); break;
    case 3: VerticalPairs<3>(rows, wp.data(), np, mid, len, ahead, nAhead, aheadBytes, flip); break;
    default: VerticalPairs<0>(rows, wp.data(), np, mid, len, ahead, nAhead, aheadBytes, flip); break;
    }
}
#else
bool HasAvx2() { return false; }
bool UseAvx2() { return false; }
#endif

// The column weights of Horizontal16 laid out for HorizontalVector: for each
// two destination pixels and each pair of taps j, sixteen 16-bit weights,
// (w_2j, w_2j+1) three times and two zeros for the first pixel, then the same
// for the second. Taps past a pixel's count have weight 0.
struct ColumnPlan {
    size_t m = 0;   // destination pixels
    int pairs = 0;  // tap pairs per pixel
    std::vector<int16_t> weight;
    std::vector<int32_t> offset;  // per pixel, padded to an even count: (start - col0) * 3
    // 16-bit values read past the end of a row of `mid`.
    size_t overread() const { return (size_t)pairs * 6 + 16; }
};

ColumnPlan PlanColumns(const Taps& tx, int col0) {
    ColumnPlan p;
    p.m = tx.start.size();
    p.pairs = (tx.maxTaps + 1) / 2;
    const size_t mEven = (p.m + 1) & ~(size_t)1;
    p.offset.assign(mEven, 0);
    p.weight.assign(mEven * p.pairs * 8, 0);
    for (size_t i = 0; i < p.m; ++i) {
        p.offset[i] = (tx.start[i] - col0) * 3;
        const int32_t* w = &tx.weight[i * tx.maxTaps];
        for (int j = 0; j < p.pairs; ++j) {
            const int16_t w0 = (int16_t)w[2 * j];
            const int16_t w1 = 2 * j + 1 < tx.maxTaps ? (int16_t)w[2 * j + 1] : 0;
            int16_t* d = &p.weight[((i / 2) * p.pairs + j) * 16 + (i & 1) * 8];
            for (int c = 0; c < 3; ++c) {
                d[2 * c] = w0;
                d[2 * c + 1] = w1;
            }
        }
    }
    if (p.m & 1) p.offset[p.m] = p.offset[p.m - 1];  // the dummy pixel reads the last one's taps
    return p;
}

#if PIC_HAVE_AVX2
// Horizontal16 on `mid` values stored as m ^ 0x8000, that is m - 32768 as
// signed 16-bit numbers, for the multiply-add: as every pixel's weights sum
// to exactly 1 << 14, the sum is off by 32768 << 14 = 1 << 29, which goes
// into the rounding term. Two destination pixels per vector, one per 128-bit
// lane; NP pairs of taps each. `mid` must hold overread() values past its row.
template <int NP>
PIC_AVX2 inline __m256i ColumnSums(const uint16_t* mid, const int32_t* off, const int16_t* wq) {
    // (B0 G0 R0 B1 G1 R1 B2 G2) -> (B0 B1 G0 G1 R0 R1 0 0), in both lanes.
    const __m256i ctl = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,
                                         0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
    const uint16_t* s0 = mid + off[0];
    const uint16_t* s1 = mid + off[1];
    __m256i acc = _mm256_set1_epi32((1 << 29) + (1 << 21));
    for (int j = 0; j < NP; ++j) {
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(s0 + 6 * j))),
            _mm_loadu_si128((const __m128i*)(s1 + 6 * j)), 1);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(v, ctl),
                                                      _mm256_loadu_si256((const __m256i*)(wq + 16 * j))));
    }
    // (B G R x) of each pixel, as 32-bit numbers.
    return _mm256_srai_epi32(acc, 22);
}

template <int NP>
PIC_AVX2 void HorizontalAvx2(const uint16_t* mid, const ColumnPlan& p, uint8_t* out) {
    const size_t m = p.m;
    const int32_t* off = p.offset.data();
    const int16_t* wq = p.weight.data();
    const __m256i zero = _mm256_setzero_si256();
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    size_t i = 0;
    // Four pixels per 16-byte store; its last 4 bytes belong to the next pixels, written later.
    for (; i + 6 <= m; i += 4) {
        const __m256i a = ColumnSums<NP>(mid, off + i, wq + 16 * NP * (i / 2));
        const __m256i b = ColumnSums<NP>(mid, off + i + 2, wq + 16 * NP * (i / 2 + 1));
        // Bytes: lane 0 pixels i, i+2; lane 1 pixels i+1, i+3; then in order, packed to 12 bytes.
        __m256i v = _mm256_packus_epi16(_mm256_packs_epi32(a, b), zero);
        v = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, order), pack);
        _mm_storeu_si128((__m128i*)(out + 3 * i), _mm256_castsi256_si128(v));
    }
    for (; i < m; i += 2) {
        const __m256i a = ColumnSums<NP>(mid, off + i, wq + 16 * NP * (i / 2));
        const __m256i v = _mm256_packus_epi16(_mm256_packs_epi32(a, a), zero);
        const uint32_t p0 = (uint32_t)_mm256_cvtsi256_si32(v);
        const uint32_t p1 = (uint32_t)_mm256_extract_epi32(v, 4);
        memcpy(out + 3 * i, &p0, 3);
        if (i + 1 < m) memcpy(out + 3 * i + 3, &p1, 3);
    }
}

// Taps beyond eight pairs are rare (shrinks to less than a sixteenth).
PIC_AVX2 void HorizontalAvx2Any(const uint16_t* mid, const ColumnPlan& p, uint8_t* out) {
    const __m256i ctl = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,
                                         0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
    const __m256i zero = _mm256_setzero_si256();
    const int np = p.pairs;
    for (size_t i = 0; i < p.m; i += 2) {
        const uint16_t* s0 = mid + p.offset[i];
        const uint16_t* s1 = mid + p.offset[i + 1];
        const int16_t* wq = p.weight.data() + 16 * (size_t)np * (i / 2);
        __m256i acc = _mm256_set1_epi32((1 << 29) + (1 << 21));
        for (int j = 0; j < np; ++j) {
            const __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(s0 + 6 * j))),
                _mm_loadu_si128((const __m128i*)(s1 + 6 * j)), 1);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(v, ctl),
                                                          _mm256_loadu_si256((const __m256i*)(wq + 16 * j))));
        }
        acc = _mm256_srai_epi32(acc, 22);
        const __m256i v = _mm256_packus_epi16(_mm256_packs_epi32(acc, acc), zero);
        const uint32_t p0 = (uint32_t)_mm256_cvtsi256_si32(v);
        const uint32_t p1 = (uint32_t)_mm256_extract_epi32(v, 4);
        memcpy(out + 3 * i, &p0, 3);
        if (i + 1 < p.m) memcpy(out + 3 * i + 3, &p1, 3);
    }
}

void HorizontalVector(const uint16_t* mid, const ColumnPlan& p, uint8_t* out) {
    switch (p.pairs) {
    case 1: HorizontalAvx2<1>(mid, p, out); break;
    case 2: HorizontalAvx2<2>(mid, p, out); break;
    case 3: HorizontalAvx2<3>(mid, p, out); break;
    case 4: HorizontalAvx2<4>(mid, p, out); break;
    case 5: HorizontalAvx2<5>(mid, p, out); break;
    case 6: HorizontalAvx2<6>(mid, p, out); break;
    case 7: HorizontalAvx2<7>(mid, p, out); break;
    case 8: HorizontalAvx2<8>(mid, p, out); break;
    default: HorizontalAvx2Any(mid, p, out); break;
    }
}

// 5-5-5 words to 24-bit B,G,R, 32 or 16 pixels at a time: the 32-entry 5-bit
// to 8-bit table is looked up as two 16-entry byte shuffles. Returns how many
// pixels it converted (a multiple of 16; the caller does the rest).
PIC_AVX2 inline __m256i Expand5(__m256i v, __m256i lo, __m256i hi) {
    // An index with its top bit set gives 0 in a byte shuffle.
    return _mm256_or_si256(_mm256_shuffle_epi8(lo, _mm256_add_epi8(v, _mm256_set1_epi8(0x70))),
                           _mm256_shuffle_epi8(hi, _mm256_sub_epi8(v, _mm256_set1_epi8(16))));
}

// Bytes 0-15 and 16-23 of lane 0's eight pixels, then lane 1's.
PIC_AVX2 inline void Store16Pixels(uint8_t* d, __m256i o0, __m256i o1) {
    _mm_storeu_si128((__m128i*)d, _mm256_castsi256_si128(o0));
    _mm_storel_epi64((__m128i*)(d + 16), _mm256_castsi256_si128(o1));
    _mm_storeu_si128((__m128i*)(d + 24), _mm256_extracti128_si256(o0, 1));
    _mm_storel_epi64((__m128i*)(d + 40), _mm256_extracti128_si256(o1, 1));
}

PIC_AVX2 int Convert555Avx2(const uint8_t* words, int n, const uint8_t* five, uint8_t* out) {
    const __m256i lo = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)five));
    const __m256i hi = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(five + 16)));
    const __m256i m5 = _mm256_set1_epi16(31);
    // From (b0..b7 g0..g7) and (r0..r7 ...) of a lane: bytes 0-15 and 16-23 of its eight pixels.
    const __m256i bg0 = _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5,
                                         0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
    const __m256i rr0 = _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1,
                                         -1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m256i bg1 = _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i rr1 = _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    // The same for the red bytes at 8-15 of a lane (the second block of 32 pixels).
    const __m256i rr0b = _mm256_setr_epi8(-1, -1, 8, -1, -1, 9, -1, -1, 10, -1, -1, 11, -1, -1, 12, -1,
                                          -1, -1, 8, -1, -1, 9, -1, -1, 10, -1, -1, 11, -1, -1, 12, -1);
    const __m256i rr1b = _mm256_setr_epi8(-1, 13, -1, -1, 14, -1, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, 13, -1, -1, 14, -1, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    int i = 0;
    // 32 pixels: the red values of both halves share one table look-up.
    for (; i + 32 <= n; i += 32) {
        const __m256i w0 = _mm256_loadu_si256((const __m256i*)(words + 2 * i));
        const __m256i w1 = _mm256_loadu_si256((const __m256i*)(words + 2 * i + 32));
        const __m256i bg0v = Expand5(_mm256_packus_epi16(_mm256_and_si256(w0, m5),
                                                          _mm256_and_si256(_mm256_srli_epi16(w0, 5), m5)), lo, hi);
        const __m256i bg1v = Expand5(_mm256_packus_epi16(_mm256_and_si256(w1, m5),
                                                          _mm256_and_si256(_mm256_srli_epi16(w1, 5), m5)), lo, hi);
        const __m256i rr = Expand5(_mm256_packus_epi16(_mm256_and_si256(_mm256_srli_epi16(w0, 10), m5),
                                                        _mm256_and_si256(_mm256_srli_epi16(w1, 10), m5)), lo, hi);
        Store16Pixels(out + 3 * i, _mm256_or_si256(_mm256_shuffle_epi8(bg0v, bg0), _mm256_shuffle_epi8(rr, rr0)),
                      _mm256_or_si256(_mm256_shuffle_epi8(bg0v, bg1), _mm256_shuffle_epi8(rr, rr1)));
        Store16Pixels(out + 3 * i + 48, _mm256_or_si256(_mm256_shuffle_epi8(bg1v, bg0), _mm256_shuffle_epi8(rr, rr0b)),
                      _mm256_or_si256(_mm256_shuffle_epi8(bg1v, bg1), _mm256_shuffle_epi8(rr, rr1b)));
    }
    for (; i + 16 <= n; i += 16) {
        const __m256i w = _mm256_loadu_si256((const __m256i*)(words + 2 * i));
        const __m256i b = _mm256_and_si256(w, m5);
        const __m256i g = _mm256_and_si256(_mm256_srli_epi16(w, 5), m5);
        const __m256i r = _mm256_and_si256(_mm256_srli_epi16(w, 10), m5);
        const __m256i bg = Expand5(_mm256_packus_epi16(b, g), lo, hi);  // b0-7 g0-7 | b8-15 g8-15
        const __m256i rr = Expand5(_mm256_packus_epi16(r, r), lo, hi);  // r0-7 r0-7 | r8-15 r8-15
        Store16Pixels(out + 3 * i, _mm256_or_si256(_mm256_shuffle_epi8(bg, bg0), _mm256_shuffle_epi8(rr, rr0)),
                      _mm256_or_si256(_mm256_shuffle_epi8(bg, bg1), _mm256_shuffle_epi8(rr, rr1)));
    }
    return i;
}
#endif

// Gives source rows as 24-bit B,G,R for source columns [col0, col0 + ncols),
// converting rows of other layouts into a small cache.
class RowSource {
public:
    // Rows of other layouts are cached for up to `taps` + 1 rows (at most 64).
    RowSource(const SourceView& s, int col0, int ncols, int taps, bool vector)
        : s_(s), col0_(col0), ncols_(ncols), vector_(vector) {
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

    // Where source row `top` is stored, from the first column used, and how
    // many bytes of it get() reads.
    const uint8_t* stored(int top) const {
        const int row = s_.bottomUp ? s_.height - 1 - top : top;
        return s_.pixels + (size_t)row * s_.stride + (size_t)col0_ * s_.bitsPixel / 8;
    }
    size_t storedBytes() const { return ((size_t)ncols_ * s_.bitsPixel + 7) / 8; }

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
        int i = 0;
#if PIC_HAVE_AVX2
        if (fast555_ && vector_) i = Convert555Avx2(row + (size_t)col0_ * 2, ncols_, five_, out);
#endif
        for (; i < ncols_; ++i) {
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
    bool vector_;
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

namespace {

// A second band thread only competes with the first for a single CPU.
bool MayRunOnTwoCpus() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set) > 1;
#endif
    return true;
}

}  // namespace

bool SetVectorLoops(bool enabled) {
    g_vectorLoops = enabled;
    return HasAvx2();
}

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
    const bool vector = UseAvx2();
    // The vector column pass takes the row sums in signed form.
    const bool signedMid = vector && !tx.identity && !ty.singles;
    ColumnPlan plan;
    if (signedMid) plan = PlanColumns(tx, col0);

    // Destination rows [r0, r1) of the visible ones; bands run on their own threads.
    std::atomic<bool> ok{true};
    auto band = [&](int64_t r0, int64_t r1) {
      try {
        RowSource rows(src, col0, ncols, ty.maxTaps, vector);
        std::vector<uint16_t> mid(ty.singles ? 0 : nch + plan.overread());
        std::vector<const uint8_t*> ptrs((size_t)ty.maxTaps + 1), ahead((size_t)ty.maxTaps);
        std::vector<int32_t> acc;
        std::vector<uint32_t> pairWeights;  // (w_2k+1 << 16 | w_2k) for the vector row pass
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
#if PIC_HAVE_AVX2
                if (vector) {
                    // The rows of the next destination row of this band that this one does not use.
                    int nAhead = 0;
                    if (Y + 1 < vy0 + r1) {
                        const int t0 = ty.start[j], t1 = t0 + n;
                        for (int k = 0; k < ty.count[j + 1]; ++k) {
                            const int t = ty.start[j + 1] + k;
                            if (t < t0 || t >= t1) ahead[nAhead++] = rows.stored(t);
                        }
                    }
                    VerticalVector(ptrs.data(), w, n, pairWeights, mid.data(), nch, ahead.data(), nAhead,
                                   rows.storedBytes(), signedMid ? 0x8000 : 0);
                } else
#endif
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
                if (signedMid)
                    for (size_t i = 0; i < nch; ++i) mid[i] ^= 0x8000;
            }
            if (tx.identity) Round16(mid.data() + (size_t)(tx.start[0] - col0) * 3, out, outBytes);
#if PIC_HAVE_AVX2
            else if (signedMid) HorizontalVector(mid.data(), plan, out);
#endif
            else Horizontal16(mid.data(), col0, tx, out);
        }
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    };
    const int64_t nrows = vy1 - vy0;
    // Big jobs in bands of rows on the drawing layer's threads; each
    // destination row is made from the source alone, so the result is the
    // same however the rows are shared out.
    const bool split = nrows >= 64 && (double)nrows * (double)nch * ty.maxTaps > 2e7 && MayRunOnTwoCpus();
    if (split && nrows <= INT_MAX) {
        plat::gdi::RunRowBands(
            (int)nrows, [](void* c, int y0, int y1) { (*static_cast<decltype(band)*>(c))(y0, y1); }, (void*)&band);
    } else {
        band(0, nrows);
    }
    return ok;
}

struct ColumnPass::State {
    ColumnPlan plan;
};

ColumnPass::ColumnPass() = default;
ColumnPass::~ColumnPass() = default;

bool ColumnPass::Plan(const int* start, const int32_t* weight, size_t m, int taps) {
    state_.reset();
#if PIC_HAVE_AVX2
    if (!UseAvx2() || m == 0 || taps < 1) return false;
    try {
        Taps t;
        t.start.assign(start, start + m);
        t.weight.assign(weight, weight + m * (size_t)taps);
        t.maxTaps = taps;
        auto s = std::make_unique<State>();
        s->plan = PlanColumns(t, 0);
        state_ = std::move(s);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
#else
    (void)start;
    (void)weight;
    (void)m;
    (void)taps;
    return false;
#endif
}

size_t ColumnPass::Overread() const { return state_ ? state_->plan.overread() : 0; }

void ColumnPass::Run(const uint16_t* mid, uint8_t* out) const {
#if PIC_HAVE_AVX2
    if (state_) HorizontalVector(mid, state_->plan, out);
#else
    (void)mid;
    (void)out;
#endif
}

struct RowScaler::State {
    Taps tx, ty;
    ColumnPlan plan;
    bool vector = false, signedMid = false;
    int srcW = 0, srcH = 0;
    int col0 = 0;
    size_t nch = 0, outBytes = 0, rowBytes = 0;
    int cap = 0;                  // source rows kept (a ring)
    std::vector<uint8_t> ring;    // cap rows of rowBytes
    std::vector<uint16_t> mid;
    std::vector<const uint8_t*> ptrs;
    std::vector<uint32_t> pairWeights;
    int pushed = 0;               // source rows pushed so far
    int next = 0;                 // next destination row
    bool failed = false;
    DestView dst;

    const uint8_t* Row(int top) const { return ring.data() + (size_t)(top % cap) * rowBytes; }

    // Destination row j from the source rows in the ring.
    void Emit(int j) {
        uint8_t* out = dst.pixels + (size_t)(dst.bottomUp ? dst.height - 1 - j : j) * dst.stride;
        if (ty.count[j] == 1) {
            const uint8_t* r = Row(ty.start[j]) + (size_t)col0 * 3;
            if (tx.identity) memcpy(out, r + (size_t)(tx.start[0] - col0) * 3, outBytes);
            else Horizontal8(r, col0, tx, out);
            return;
        }
        const int32_t* w = &ty.weight[(size_t)j * ty.maxTaps];
        const int n = ty.count[j];
        for (int k = 0; k < n; ++k) ptrs[k] = Row(ty.start[j] + k) + (size_t)col0 * 3;
#if PIC_HAVE_AVX2
        if (vector)
            VerticalVector(ptrs.data(), w, n, pairWeights, mid.data(), nch, nullptr, 0, 0, signedMid ? 0x8000 : 0);
        else
#endif
            Vertical(ptrs.data(), w, n, mid.data(), nch);
        if (tx.identity) Round16(mid.data() + (size_t)(tx.start[0] - col0) * 3, out, outBytes);
#if PIC_HAVE_AVX2
        else if (signedMid) HorizontalVector(mid.data(), plan, out);
#endif
        else Horizontal16(mid.data(), col0, tx, out);
    }
};

RowScaler::RowScaler() = default;
RowScaler::~RowScaler() = default;

bool RowScaler::Start(int srcWidth, int srcHeight, const DestView& dst) {
    state_.reset();
    if (srcWidth <= 0 || srcHeight <= 0 || !dst.pixels || dst.width <= 0 || dst.height <= 0 ||
        dst.stride < dst.width * 3)
        return false;
    try {
        auto s = std::make_unique<State>();
        s->srcW = srcWidth;
        s->srcH = srcHeight;
        s->dst = dst;
        s->tx = MakeTaps(srcWidth, 0, srcWidth, dst.width, 0, dst.width, false);
        s->ty = MakeTaps(srcHeight, 0, srcHeight, dst.height, 0, dst.height, false);
        s->col0 = s->tx.lo;
        s->nch = (size_t)(s->tx.hi - s->tx.lo) * 3;
        s->outBytes = (size_t)dst.width * 3;
        s->rowBytes = (size_t)srcWidth * 3;
        s->vector = UseAvx2();
        s->signedMid = s->vector && !s->tx.identity && !s->ty.singles;
        if (s->signedMid) s->plan = PlanColumns(s->tx, s->col0);
        s->cap = std::min(s->ty.maxTaps + 1, srcHeight);
        s->ring.resize((size_t)s->cap * s->rowBytes);
        s->mid.resize(s->ty.singles ? 0 : s->nch + s->plan.overread());
        s->ptrs.resize((size_t)s->ty.maxTaps + 1);
        state_ = std::move(s);
    } catch (const std::bad_alloc&) {
        state_.reset();
        return false;
    }
    return true;
}

uint8_t* RowScaler::NextRow() {
    State* s = state_.get();
    if (!s || s->failed || s->pushed >= s->srcH) return nullptr;
    // The slot of the oldest row kept: it must no longer be needed.
    if (s->next < s->dst.height && s->pushed - s->cap >= s->ty.start[s->next]) {
        s->failed = true;
        return nullptr;
    }
    return s->ring.data() + (size_t)(s->pushed % s->cap) * s->rowBytes;
}

void RowScaler::RowDone() {
    State* s = state_.get();
    if (!s || s->failed || s->pushed >= s->srcH) return;
    ++s->pushed;
    while (s->next < s->dst.height && s->ty.start[s->next] + s->ty.count[s->next] <= s->pushed) {
        if (s->ty.start[s->next] < s->pushed - s->cap) {
            s->failed = true;
            return;
        }
        s->Emit(s->next++);
    }
}

bool RowScaler::Finished() const {
    const State* s = state_.get();
    return s && !s->failed && s->pushed == s->srcH && s->next == s->dst.height;
}

}  // namespace pic
