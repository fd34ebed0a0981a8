// Mosaic: the new picture appears as a mosaic of 32-pixel blocks that get
// finer frame by frame until the picture is sharp; the sharp picture is held,
// then the blocks grow again up to 30 pixels and the next effect starts at
// once from that coarse picture. The blocks are computed on the picture's own
// pixels in every frame of the picture-pass frame (picture_pass.h), each
// frame from the unchanged picture; for a picture drawn scaled, at the size
// it is shown at (see below).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gdi/bands.h"
#include "platform/picture/render.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/picture_pass.h"

namespace {

// Progress of the mosaic, kept from one call and one transition to the next;
// one set per path.
struct MosaicState {
    int n = 32;      // edge of the square blocks in the next frame, picture pixels
    int phase = 1;   // 1 = blocks shrinking, 0 = blocks growing
    bool bFallback = false;  // this frame ran the fallback: no step
};
MosaicState g_Mosaic16;
MosaicState g_Mosaic24;

const int FIRST_BLOCK = 32;

// Every block of n x n pixels takes the colour of its first pixel (column x0
// of stored row y0); the grid starts at the first stored row and the first
// column, and the blocks at the far edges are cut to the picture. Each block
// row is built once as a row of runs and then copied into the block's other
// rows.
void MosaicPass(const PICTUREBUFFER* lpBuf, const BYTE* lpUnchanged, int n, size_t nPixel) {
    if (n < 1) n = 1;
    const size_t nRowBytes = (size_t)lpBuf->nWidth * nPixel;
    for (int y0 = 0; y0 < lpBuf->nHeight; y0 += n) {
        const BYTE* src = lpUnchanged + (size_t)y0 * lpBuf->nStride;
        BYTE* first = lpBuf->lpBits + (size_t)y0 * lpBuf->nStride;
        for (int x0 = 0; x0 < lpBuf->nWidth; x0 += n) {
            BYTE px[3];
            std::memcpy(px, src + (size_t)x0 * nPixel, nPixel);
            const int nEnd = lpBuf->nWidth - x0 < n ? lpBuf->nWidth : x0 + n;
            BYTE* d = first + (size_t)x0 * nPixel;
            for (int x = x0; x < nEnd; x++, d += nPixel) std::memcpy(d, px, nPixel);
        }
        const int nRows = lpBuf->nHeight - y0 < n ? lpBuf->nHeight - y0 : n;
        for (int i = 1; i < nRows; i++) std::memcpy(first + (size_t)i * lpBuf->nStride, first, nRowBytes);
    }
}
void MosaicPass16(const PICTUREBUFFER* lpBuf, const BYTE* lpUnchanged) {
    MosaicPass(lpBuf, lpUnchanged, g_Mosaic16.n, 2);
}
void MosaicPass24(const PICTUREBUFFER* lpBuf, const BYTE* lpUnchanged) {
    MosaicPass(lpBuf, lpUnchanged, g_Mosaic24.n, 3);
}

// ---------------------------------------------------------------------------
// The mosaic at the size the picture is shown at.
//
// The placement draws a picture with per-axis weights: every shown pixel is
// a weighted sum of picture pixels, rows combined first (8 fractional bits
// kept), then columns, the weights 14-bit fractions that sum to exactly one.
// In a mosaic every picture pixel of a block has the block's colour, so the
// weights of the pixels of one block add up to one weight of that block, and
// the sum over blocks gives the very integers the drawing of a whole mosaic
// picture gives. The weights below are made as the drawing makes them. The
// block's colour is its first pixel's as the unchanged picture is shown: the
// drawn pixel at that pixel's place (the picture itself is never needed, so
// a picture kept at its drawn size is never decoded for it).
// ---------------------------------------------------------------------------

constexpr int kOne = 1 << 14;

struct Taps {
    std::vector<int> start;       // first picture pixel of each shown pixel
    std::vector<int> count;       // number of picture pixels
    std::vector<int32_t> weight;  // maxTaps entries per shown pixel
    int maxTaps = 1;
    bool identity = true;  // one full-weight tap each, consecutive pixels
};

// Weights for shown pixels [first, last) of an axis of n shown pixels that
// shows the srcN picture pixels: area averaging where the picture is shrunk,
// linear interpolation where it is enlarged.
Taps MakeTaps(int srcN, int64_t n, int64_t first, int64_t last) {
    Taps t;
    const double s0 = 0.0, len = (double)srcN;
    const double scale = len / (double)n;
    const bool shrink = scale > 1.0;
    t.maxTaps = shrink ? (int)std::min<double>(std::ceil(scale) + 1, (double)srcN) : 2;
    if (t.maxTaps < 1) t.maxTaps = 1;
    const size_t m = (size_t)(last - first);
    t.start.resize(m);
    t.count.resize(m);
    t.weight.assign(m * t.maxTaps, 0);
    std::vector<double> wf(t.maxTaps);
    for (size_t i = 0; i < m; ++i) {
        const int64_t d = first + (int64_t)i;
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
                const int k1 = std::min((int)std::ceil(b), srcN);
                cnt = std::min(k1 - k0, t.maxTaps);
                const double total = b - a;
                for (int k = 0; k < cnt; ++k) {
                    const double lo = std::max(a, (double)(k0 + k)), hi = std::min(b, (double)(k0 + k + 1));
                    wf[k] = std::max(0.0, hi - lo) / total;
                }
            }
        } else {
            const double c = s0 + ((double)d + 0.5) * scale - 0.5;
            const double fl = std::floor(c);
            const double f = c - fl;
            const int64_t a = (int64_t)std::clamp(fl, -1.0, (double)srcN);
            const int64_t ka = std::clamp<int64_t>(a, 0, srcN - 1), kb = std::clamp<int64_t>(a + 1, 0, srcN - 1);
            k0 = (int)ka;
            if (f < 1e-9 || ka == kb) {
                cnt = 1;
                wf[0] = 1;
            } else {
                cnt = 2;
                wf[0] = 1 - f;
                wf[1] = f;
            }
        }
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
        if (cnt != 1) t.identity = false;
        if (i > 0 && k0 != t.start[i - 1] + 1) t.identity = false;
    }
    return t;
}

// The weights of one axis per block: for every shown pixel the first block
// and nBlocks weights (zero where a pixel has fewer blocks).
struct BlockTaps {
    std::vector<int> first;
    std::vector<int32_t> weight;
    int nBlocks = 1;
};

// blockOf(k) gives the block of picture pixel k; blocks of consecutive
// pixels are consecutive (ascending or, for rows, descending).
template <class BlockOf>
BlockTaps FoldTaps(const Taps& t, int n, BlockOf blockOf, bool bDescending) {
    BlockTaps b;
    b.nBlocks = (t.maxTaps + n - 1) / n + 1;
    const size_t m = t.start.size();
    b.first.resize(m);
    b.weight.assign(m * b.nBlocks, 0);
    for (size_t i = 0; i < m; ++i) {
        const int32_t* w = &t.weight[i * t.maxTaps];
        const int b0 = blockOf(t.start[i]);
        b.first[i] = b0;
        for (int k = 0; k < t.count[i]; ++k) {
            const int j = bDescending ? b0 - blockOf(t.start[i] + k) : blockOf(t.start[i] + k) - b0;
            b.weight[i * b.nBlocks + j] += w[k];
        }
    }
    return b;
}

// The shown pixel (of an axis of nDrawn shown pixels showing nPicture
// picture pixels) whose span holds the centre of picture pixel k, as an
// index into the visible part [nFirst, nFirst + nVisible), held to it.
inline int ShownAt(int k, int nPicture, int nDrawn, int nFirst, int nVisible) {
    const int64_t s = ((2 * (int64_t)k + 1) * nDrawn) / (2 * (int64_t)nPicture) - nFirst;
    return (int)std::clamp<int64_t>(s, 0, nVisible - 1);
}

// Block colours of one block row, B, G, R for every block column: each
// block's first picture pixel (column x0, stored row y0) as the unchanged
// picture shows it, the drawn pixel at that pixel's place. lpColumns gives
// the shown column of every block column's first pixel.
void BlockRowColours(const SHOWNFRAME* f, int n, int nBlockRow, int nBlockCols, const int* lpColumns,
                     uint8_t* out) {
    const int H = f->nPictureHeight;
    const int nTopRow = H - 1 - nBlockRow * n;  // counted from the top
    const int j = ShownAt(nTopRow, H, f->nDrawnHeight, f->nTop, f->nHeight);
    const BYTE* row = f->lpUnchanged + (ptrdiff_t)j * f->nStride;
    for (int b = 0; b < nBlockCols; b++) std::memcpy(out + 3 * b, row + (size_t)lpColumns[b] * 3, 3);
}

template <int NB>
void Columns(const BlockTaps& bx, int nb, const uint16_t* mid, uint8_t* out, int w) {
    if (NB) nb = NB;
    for (int i = 0; i < w; i++) {
        const uint16_t* p = mid + 3 * bx.first[i];
        const int32_t* wk = &bx.weight[(size_t)i * nb];
        int32_t b = 1 << 21, g = 1 << 21, r = 1 << 21;
        for (int k = 0; k < nb; k++) {
            b += wk[k] * p[3 * k];
            g += wk[k] * p[3 * k + 1];
            r += wk[k] * p[3 * k + 2];
        }
        out[3 * i] = (uint8_t)(b >> 22);
        out[3 * i + 1] = (uint8_t)(g >> 22);
        out[3 * i + 2] = (uint8_t)(r >> 22);
    }
}

// mid[a] for a in [a0, a1): the block rows' colours weighted, with 8
// fractional bits kept, stored XOR `flip` (0x8000: the signed form of the
// vector column pass). Whole numbers: the order of the sums does not matter,
// and the loops run along the row, a block row at a time.
void CombineRows(const uint8_t* const* src, const int32_t* w, size_t nSrc, size_t a0, size_t a1,
                 int32_t* __restrict acc, uint16_t* __restrict mid, uint16_t flip) {
    size_t a = a0;
    if (nSrc == 2) {
        const uint8_t* __restrict s0 = src[0];
        const uint8_t* __restrict s1 = src[1];
        const int32_t w0 = w[0], w1 = w[1];
#if defined(__SSE2__)
        // Pairs (s0, s1) against (w0, w1) in one multiply-add; the sums less
        // 32768 fit 16 signed bits, which is the signed form.
        const __m128i zero = _mm_setzero_si128();
        const __m128i wv = _mm_set1_epi32((int32_t)(((uint32_t)w1 << 16) | (uint32_t)w0));
        const __m128i round = _mm_set1_epi32(32), half = _mm_set1_epi32(32768);
        const __m128i vflip = _mm_set1_epi16((short)(flip ^ 0x8000));
        for (; a + 16 <= a1; a += 16) {
            const __m128i v0 = _mm_loadu_si128((const __m128i*)(s0 + a));
            const __m128i v1 = _mm_loadu_si128((const __m128i*)(s1 + a));
            const __m128i lo = _mm_unpacklo_epi8(v0, v1), hi = _mm_unpackhi_epi8(v0, v1);
            auto sums = [&](__m128i pairs) {
                const __m128i m = _mm_madd_epi16(pairs, wv);
                return _mm_sub_epi32(_mm_srai_epi32(_mm_add_epi32(m, round), 6), half);
            };
            const __m128i r0 = _mm_packs_epi32(sums(_mm_unpacklo_epi8(lo, zero)), sums(_mm_unpackhi_epi8(lo, zero)));
            const __m128i r1 = _mm_packs_epi32(sums(_mm_unpacklo_epi8(hi, zero)), sums(_mm_unpackhi_epi8(hi, zero)));
            _mm_storeu_si128((__m128i*)(mid + a), _mm_xor_si128(r0, vflip));
            _mm_storeu_si128((__m128i*)(mid + a + 8), _mm_xor_si128(r1, vflip));
        }
#endif
        for (; a < a1; a++) mid[a] = (uint16_t)(((32 + w0 * s0[a] + w1 * s1[a]) >> 6) ^ flip);
        return;
    }
    for (size_t i = a0; i < a1; i++) acc[i] = 32;
    for (size_t k = 0; k < nSrc; k++) {
        const uint8_t* __restrict sk = src[k];
        const int32_t wk = w[k];
        for (size_t i = a0; i < a1; i++) acc[i] += wk * sk[i];
    }
    for (size_t i = a0; i < a1; i++) mid[i] = (uint16_t)((acc[i] >> 6) ^ flip);
}

// The frame's rows [y0, y1). Each band keeps its own block colours and its
// own memory of the row before, so bands may run at once.
void MosaicShownRows(const SHOWNFRAME* f, int n, const Taps& tx, const Taps& ty, const BlockTaps& bx,
                     const BlockTaps& by, const std::vector<int>& columns, const pic::ColumnPass* lpColumnPass,
                     int y0, int y1) {
    const int W = f->nPictureWidth;
    const int nBlockCols = (W + n - 1) / n;
    const int nbx = bx.nBlocks;
    // Block colours of the block rows in use, kept while consecutive rows use them.
    struct ColourRow { int nBlockRow = -1; std::vector<uint8_t> c; };
    std::vector<ColourRow> rows((size_t)by.nBlocks + 1);
    for (auto& r : rows) r.c.resize((size_t)(nBlockCols + nbx) * 3, 0);
    auto colours = [&](int nBlockRow) -> const uint8_t* {
        for (auto& r : rows)
            if (r.nBlockRow == nBlockRow) return r.c.data();
        // The row least likely to be needed again: the one farthest from this.
        ColourRow* v = &rows[0];
        for (auto& r : rows)
            if (r.nBlockRow < 0 || std::abs(r.nBlockRow - nBlockRow) > std::abs(v->nBlockRow - nBlockRow)) {
                v = &r;
                if (r.nBlockRow < 0) break;
            }
        v->nBlockRow = nBlockRow;
        BlockRowColours(f, n, nBlockRow, nBlockCols, columns.data(), v->c.data());
        return v->c.data();
    };
    std::vector<uint16_t> mid((size_t)(nBlockCols + nbx) * 3 + (lpColumnPass ? lpColumnPass->Overread() : 0), 0);
    std::vector<const uint8_t*> src((size_t)by.nBlocks);
    std::vector<int32_t> wsrc((size_t)by.nBlocks);
    std::vector<int32_t> acc(mid.size());
    int nPrevKey = -1;  // the previous row's block row when it had one full-weight block
    bool bPrevSingle = false;
    for (int j = y0; j < y1; j++) {
        uint8_t* out = f->lpOut + j * f->nStride;
        const int32_t* wy = &by.weight[(size_t)j * by.nBlocks];
        const int b0 = by.first[j];
        const bool bSingle = ty.count[j] == 1;
        // A row made of a single block row with all the weight is the same
        // as the row before when that one was too.
        int nUsed = 0;
        for (int k = 0; k < by.nBlocks; k++)
            if (wy[k]) nUsed++;
        const int nKey = nUsed == 1 && wy[0] == kOne ? b0 : -1;
        if (j > y0 && nKey >= 0 && nKey == nPrevKey && bSingle == bPrevSingle) {
            std::memcpy(out, out - f->nStride, (size_t)f->nWidth * 3);
            continue;
        }
        nPrevKey = nKey;
        bPrevSingle = bSingle;
        if (bSingle) {
            // One picture row: its colours through the column weights.
            const uint8_t* c = colours(b0);
            if (tx.identity) {
                for (int i = 0; i < f->nWidth; i++) std::memcpy(out + 3 * i, c + 3 * bx.first[i], 3);
                continue;
            }
            for (int i = 0; i < f->nWidth; i++) {
                const uint8_t* p = c + 3 * bx.first[i];
                const int32_t* wk = &bx.weight[(size_t)i * nbx];
                int32_t b = 1 << 13, g = 1 << 13, r = 1 << 13;
                for (int k = 0; k < nbx; k++) {
                    b += wk[k] * p[3 * k];
                    g += wk[k] * p[3 * k + 1];
                    r += wk[k] * p[3 * k + 2];
                }
                out[3 * i] = (uint8_t)(b >> 14);
                out[3 * i + 1] = (uint8_t)(g >> 14);
                out[3 * i + 2] = (uint8_t)(r >> 14);
            }
            continue;
        }
        // Rows combined per block column, then the columns.
        const int lo = bx.first[0], hi = std::min(bx.first[f->nWidth - 1] + nbx, nBlockCols);
        const size_t a0 = (size_t)lo * 3, a1 = (size_t)hi * 3;
        size_t nSrc = 0;
        for (int k = 0; k < by.nBlocks; k++)
            if (wy[k]) {
                src[nSrc] = colours(b0 - k);
                wsrc[nSrc++] = wy[k];
            }
        CombineRows(src.data(), wsrc.data(), nSrc, a0, a1, acc.data(), mid.data(), lpColumnPass ? 0x8000 : 0);
        if (lpColumnPass) {
            lpColumnPass->Run(mid.data(), out);
            continue;
        }
        if (tx.identity) {
            for (int i = 0; i < f->nWidth; i++)
                for (int c = 0; c < 3; c++) out[3 * i + c] = (uint8_t)((mid[3 * bx.first[i] + c] + 128) >> 8);
            continue;
        }
        switch (nbx) {
        case 2: Columns<2>(bx, nbx, mid.data(), out, f->nWidth); break;
        case 3: Columns<3>(bx, nbx, mid.data(), out, f->nWidth); break;
        default: Columns<0>(bx, nbx, mid.data(), out, f->nWidth); break;
        }
    }
}

void MosaicShown(const SHOWNFRAME* f, int n) {
    if (n <= 1) {
        // Blocks of one pixel: the picture as it is.
        for (int y = 0; y < f->nHeight; y++)
            std::memcpy(f->lpOut + y * f->nStride, f->lpUnchanged + y * f->nStride, (size_t)f->nWidth * 3);
        return;
    }
    const int W = f->nPictureWidth, H = f->nPictureHeight;
    const int nBlockCols = (W + n - 1) / n;
    const Taps tx = MakeTaps(W, f->nDrawnWidth, f->nLeft, f->nLeft + f->nWidth);
    const Taps ty = MakeTaps(H, f->nDrawnHeight, f->nTop, f->nTop + f->nHeight);
    // Columns by block column; rows counted from the top, blocks from the
    // first stored row (the bottom one).
    const BlockTaps bx = FoldTaps(tx, n, [n](int k) { return k / n; }, false);
    const BlockTaps by = FoldTaps(ty, n, [n, H](int k) { return (H - 1 - k) / n; }, true);
    // The shown column of each block column's first pixel, the same in every block row.
    std::vector<int> columns((size_t)nBlockCols);
    for (int b = 0; b < nBlockCols; b++) columns[(size_t)b] = ShownAt(b * n, W, f->nDrawnWidth, f->nLeft, f->nWidth);
    // Each band reads block colours of about the picture's blocks in its rows
    // and writes its rows of the frame.
    const size_t nBytes = (size_t)f->nHeight * (size_t)f->nWidth * 3 + (size_t)W * (size_t)H / ((size_t)n * n) * 3;
    // The columns of the rows that combine block rows go through the
    // drawing's own vector column pass where this CPU has one.
    pic::ColumnPass columnPass;
    const bool bVector = !tx.identity && columnPass.Plan(bx.first.data(), bx.weight.data(), bx.first.size(), bx.nBlocks);
    plat::gdi::ForRowBands(f->nHeight, nBytes, [&](int y0, int y1) {
        MosaicShownRows(f, n, tx, ty, bx, by, columns, bVector ? &columnPass : nullptr, y0, y1);
    });
}
void MosaicShown16(const SHOWNFRAME* f) { MosaicShown(f, g_Mosaic16.n); }
void MosaicShown24(const SHOWNFRAME* f) { MosaicShown(f, g_Mosaic24.n); }

// A picture the pass cannot walk (a palette picture, or one of another pixel
// size than the path's) is placed as it is and held; the block size and the
// phase stay where they were.
void MosaicFallback(MosaicState& s) {
    s.bFallback = true;
    EndTransition();
}
void MosaicFallback16(LPVIEWINFO) { MosaicFallback(g_Mosaic16); }
void MosaicFallback24(LPVIEWINFO) { MosaicFallback(g_Mosaic24); }

// A new random position only in the first frame of a transition.
int MosaicNewRandom16(void) { return g_Mosaic16.n == FIRST_BLOCK ? 1 : 0; }
int MosaicNewRandom24(void) { return g_Mosaic24.n == FIRST_BLOCK ? 1 : 0; }

void MosaicStep(LPVIEWINFO lpVInfo, MosaicState& s) {
    if (s.bFallback) {
        s.bFallback = false;
        return;
    }
    if (s.phase == 1) {
        s.n = s.n - 2;
        if (s.n == 0) {
            s.n = 1;
        } else if (s.n < 0) {
            // The sharp picture (n = 1) was just drawn: hold it.
            s.phase = 0;
            s.n = 2;
            lpVInfo->dwPoseStart = GetTickCount();
            lpVInfo->bPosing = 1;
        }
    } else {
        s.n = s.n + 2;
        if (s.n >= FIRST_BLOCK) {
            // The dissolve is done: the next effect starts at once.
            s.phase = 1;
            lpVInfo->bBegun = 0;
            lpVInfo->bNextEffect = 1;
        }
    }
}
void MosaicStep16(LPVIEWINFO lpVInfo) { MosaicStep(lpVInfo, g_Mosaic16); }
void MosaicStep24(LPVIEWINFO lpVInfo) { MosaicStep(lpVInfo, g_Mosaic24); }

const PICTUREPASS g_Pass24 = {DEPTH_PATH_24, 1, MosaicPass24, MosaicFallback24, MosaicNewRandom24,
                              MosaicStep24,  nullptr, 0, MosaicShown24, nullptr};
const PICTUREPASS g_Pass16 = {DEPTH_PATH_16, 1, MosaicPass16, MosaicFallback16, MosaicNewRandom16,
                              MosaicStep16,  nullptr, 0, MosaicShown16, nullptr};

}  // namespace

void Mosaic(LPVIEWINFO lpVInfo) {
    switch (SelectDepthPath(lpVInfo)) {
    case DEPTH_PATH_16: RunPicturePassFrame(lpVInfo, &g_Pass16); break;
    case DEPTH_PATH_24: RunPicturePassFrame(lpVInfo, &g_Pass24); break;
    default: Slide(lpVInfo); break;
    }
}
