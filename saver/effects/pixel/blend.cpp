// The blends.
//
// Blend: the new picture dissolves into the old one within the new picture's
// rectangle, in eight steps of the ordered dither (dither.h): each frame
// copies two more pixels of every 4 x 4 cell from the Picture surface into
// the Prev surface, until the rectangle shows the whole new picture. Nothing
// outside the rectangle changes.
//
// AlphaBlend: the whole screen cross-fades from the old picture to the new
// one in 18 frames of at least 100 ms, by weighted averages of the two
// screens' bytes.
#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gdi/bands.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/dither.h"
#include "saver/effects/pixel/surface_bits.h"

namespace {

// The progress of the transition.
struct BlendState {
    int nBlendLevel = 0;  // dither level of Blend's next frame, 0 to 7
    int nAlpha = 0;       // weight of the new picture in AlphaBlend's next frame, 0 to 255
    int bRead = 0;        // Blend: the rectangle's rows of Picture and Prev are in their buffers
};

const int LAST_BLEND_LEVEL = 7;
const int ALPHA_STEP = 15;
const DWORD ALPHA_FRAME_MS = 100;

// The rectangle a blend frame works on, in screen coordinates, and where its
// dither cells are counted from.
struct BLENDRECT {
    int nLeft, nTop, nRight, nBottom;  // clipped to the client
    int nCellX, nCellY;                // screen point of cell coordinate (0, 0)
};

BLENDRECT BlendRect(LPVIEWINFO lpVInfo) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    BLENDRECT r;
    if (lpVInfo->nDrawPosition == 1) {
        // The picture's natural size at its random position, the cells
        // counted inside it.
        r.nLeft = lpVInfo->nRndX;
        r.nTop = lpVInfo->nRndY;
        r.nRight = lpVInfo->nRndX + (lpVInfo->dx > 0 ? lpVInfo->dx : 0);
        r.nBottom = lpVInfo->nRndY + (lpVInfo->dy > 0 ? lpVInfo->dy : 0);
        r.nCellX = lpVInfo->nRndX;
        r.nCellY = lpVInfo->nRndY;
    } else {
        // The placed picture's offset taken from both sides, the cells
        // counted on the screen.
        r.nLeft = lpVInfo->nDrawX;
        r.nTop = lpVInfo->nDrawY;
        r.nRight = W - lpVInfo->nDrawX;
        r.nBottom = H - lpVInfo->nDrawY;
        r.nCellX = 0;
        r.nCellY = 0;
    }
    if (r.nLeft < 0) r.nLeft = 0;
    if (r.nTop < 0) r.nTop = 0;
    if (r.nRight > W) r.nRight = W;
    if (r.nBottom > H) r.nBottom = H;
    return r;
}

// Lines of the rectangle done together: a chunk's lines are still in the
// cache when they are written back.
const int BLEND_CHUNK_LINES = 16;

// Copies the pixels of the rectangle that are selected at the level from the
// Picture surface into the Prev surface, through their pixel buffers. 0 when
// a surface cannot be read or written.
//
// The rectangle's rows are read into the buffers on the transition's first
// frame only (bRead): nothing else draws on Picture or Prev while the blend
// runs, so the Picture buffer stays what the surface holds and the Prev
// buffer what the frames before wrote, the pixels of the levels below
// included. A frame then copies only the pixels its own level adds, which
// leaves Prev as copying every pixel selected at the level would, and writes
// back the rectangle's rows.
int CopySelected(LPVIEWINFO lpVInfo, int nLevel, int& bRead) {
    BITMAPINFO bmi;
    if (GetSurfaceHeader(lpVInfo, &bmi) != 1 || !lpVInfo->byBitsPicture || !lpVInfo->byBitsPrev) return 0;
    const BLENDRECT r = BlendRect(lpVInfo);
    if (r.nLeft >= r.nRight || r.nTop >= r.nBottom) return 1;
    const size_t nStride = SurfaceStride(lpVInfo);
    const int H = lpVInfo->nClientHeight;
    // The rectangle's rows as lines of the bottom-up buffers, in chunks on
    // the drawing layer's threads: each chunk's lines read (first frame),
    // copied and written back by the thread that takes it.
    const int nFirst = H - r.nBottom, nLines = r.nBottom - r.nTop;
    const bool bFresh = bRead != 1;
    const int nChunks = (nLines + BLEND_CHUNK_LINES - 1) / BLEND_CHUNK_LINES;
    std::atomic<bool> bOk{true};
    plat::gdi::ForRowBands(nChunks, (size_t)nLines * nStride, [&](int c0, int c1) {
        for (int c = c0; c < c1 && bOk; c++) {
            const int l0 = nFirst + c * BLEND_CHUNK_LINES, l1 = std::min(nFirst + nLines, l0 + BLEND_CHUNK_LINES);
            const UINT n = (UINT)(l1 - l0);
            BYTE* lpPicture = lpVInfo->byBitsPicture + (size_t)l0 * nStride;
            BYTE* lpPrev = lpVInfo->byBitsPrev + (size_t)l0 * nStride;
            if (bFresh && (GetDIBits(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, (UINT)l0, n, lpPicture, &bmi,
                                     DIB_RGB_COLORS) != (int)n ||
                           GetDIBits(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, (UINT)l0, n, lpPrev, &bmi,
                                     DIB_RGB_COLORS) != (int)n)) {
                bOk = false;
                return;
            }
            for (int line = l0; line < l1; line++) {
                const int y = H - 1 - line;  // bottom-up buffers
                const int nCellRow = (y - r.nCellY) & 3;
                const BYTE* src = lpVInfo->byBitsPicture + (size_t)line * nStride;
                BYTE* dst = lpVInfo->byBitsPrev + (size_t)line * nStride;
                for (int k = 0; k < 4; k++) {
                    const int nThreshold = DITHER_THRESHOLD[nCellRow][k];
                    if (bFresh ? nThreshold > nLevel : nThreshold != nLevel) continue;
                    // The row's first pixel in cell column k, then every fourth.
                    for (int x = r.nLeft + ((k - (r.nLeft - r.nCellX)) & 3); x < r.nRight; x += 4)
                        std::memcpy(dst + (size_t)x * 3, src + (size_t)x * 3, 3);
                }
            }
            if (SetDIBits(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, (UINT)l0, n, lpPrev, &bmi, DIB_RGB_COLORS) !=
                (int)n)
                bOk = false;
        }
    });
    if (!bOk) return 0;
    bRead = 1;
    return 1;
}

// The rectangle copied whole, for surfaces that cannot be read.
void CopyRect(LPVIEWINFO lpVInfo) {
    const BLENDRECT r = BlendRect(lpVInfo);
    if (r.nLeft >= r.nRight || r.nTop >= r.nBottom) return;
    BitBlt(lpVInfo->hdcPrev, r.nLeft, r.nTop, r.nRight - r.nLeft, r.nBottom - r.nTop, lpVInfo->hdcPicture, r.nLeft,
           r.nTop, SRCCOPY);
}

// out = (pic x wa + prev x (255 - wa)) >> 8, byte by byte, for n bytes.
// The sum is below 65536, so sixteen bits a byte hold it exactly.
void MixBytes(const BYTE* pic, const BYTE* prev, BYTE* out, size_t n, unsigned wa) {
    const unsigned wb = 255 - wa;
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16((short)wa), vb = _mm_set1_epi16((short)wb), zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        const __m128i p = _mm_loadu_si128((const __m128i*)(pic + k));
        const __m128i q = _mm_loadu_si128((const __m128i*)(prev + k));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), va),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(q, zero), vb)),
                                          8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), va),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(q, zero), vb)),
                                          8);
        _mm_storeu_si128((__m128i*)(out + k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; k < n; k++) out[k] = (BYTE)((pic[k] * wa + prev[k] * wb) >> 8);
}

// Rows of the buffers done together: a chunk's rows are still in the cache
// when they are written to the surface.
const int MIX_CHUNK_ROWS = 16;

// One frame of the cross-fade into the Prev surface: byBits = (byBitsPicture
// x a + byBitsPrev x (255 - a)) >> 8, byte by byte, then byBits into Prev.
// With bRead the two surfaces are first read into byBitsPicture and
// byBitsPrev. The rows go in chunks on the drawing layer's threads, each
// read, mixed and written by the thread that takes it. False when a surface
// cannot be read or written.
bool MixFrame(LPVIEWINFO lpVInfo, BITMAPINFO* lpbmi, int a, bool bRead) {
    const size_t nStride = SurfaceStride(lpVInfo);
    BYTE* pic = lpVInfo->byBitsPicture;
    BYTE* prev = lpVInfo->byBitsPrev;
    BYTE* out = lpVInfo->byBits;
    const int H = lpVInfo->nClientHeight > 0 ? lpVInfo->nClientHeight : 0;
    if (bRead && (!lpVInfo->hdcPicture || !lpVInfo->hBitmapPicture)) return false;
    if (!lpVInfo->hdcPrev || !lpVInfo->hBitmapPrev) return false;
    const int nChunks = (H + MIX_CHUNK_ROWS - 1) / MIX_CHUNK_ROWS;
    std::atomic<bool> bOk{true};
    plat::gdi::ForRowBands(nChunks, SurfaceBytes(lpVInfo), [&](int c0, int c1) {
        for (int c = c0; c < c1 && bOk; c++) {
            const int y0 = c * MIX_CHUNK_ROWS, y1 = std::min(H, y0 + MIX_CHUNK_ROWS);
            const UINT nLines = (UINT)(y1 - y0);
            const size_t k = (size_t)y0 * nStride;
            if (bRead && (GetDIBits(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, (UINT)y0, nLines, pic + k, lpbmi,
                                    DIB_RGB_COLORS) != (int)nLines ||
                          GetDIBits(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, (UINT)y0, nLines, prev + k, lpbmi,
                                    DIB_RGB_COLORS) != (int)nLines)) {
                bOk = false;
                return;
            }
            MixBytes(pic + k, prev + k, out + k, (size_t)nLines * nStride, (unsigned)a);
            if (SetDIBits(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, (UINT)y0, nLines, out + k, lpbmi,
                          DIB_RGB_COLORS) != (int)nLines)
                bOk = false;
        }
    });
    return bOk;
}

}  // namespace

void Blend(LPVIEWINFO lpVInfo) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    lpVInfo->bBegun = 1;
    BlendState& state = TransitionState<BlendState>();
    int& nBlendLevel = state.nBlendLevel;

    int nLevel = nBlendLevel;
    if (CopySelected(lpVInfo, nLevel, state.bRead) != 1) {
        // The surfaces cannot be read: the new picture at once.
        CopyRect(lpVInfo);
        nLevel = LAST_BLEND_LEVEL;
    }
    PresentFrame();

    if (nLevel < LAST_BLEND_LEVEL) {
        nBlendLevel = nLevel + 1;
    } else {
        nBlendLevel = 0;
        EndTransition();
    }
}

void AlphaBlend(LPVIEWINFO lpVInfo) {
    const DWORD t0 = GetTickCount();
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    int& nAlpha = TransitionState<BlendState>().nAlpha;
    const int a = nAlpha;

    BITMAPINFO bmi;
    bool bOk = GetSurfaceHeader(lpVInfo, &bmi) == 1 && lpVInfo->byBits && lpVInfo->byBitsPicture &&
               lpVInfo->byBitsPrev;
    // Both screens are read once, in the first frame; every frame mixes the
    // saved copies.
    if (bOk) bOk = MixFrame(lpVInfo, &bmi, a, a == 0);
    if (bOk) {
        nAlpha = a + ALPHA_STEP;
        if (nAlpha > 255) {
            nAlpha = 0;
            EndTransition();
        }
        PresentFrame();
    } else {
        // A surface that cannot be read or written: the new picture, unblended.
        nAlpha = 0;
        EndTransition();
        CommitPicture();
        PresentBack();
    }

    const DWORD dwSpent = GetTickCount() - t0;
    if (dwSpent < ALPHA_FRAME_MS) Sleep(ALPHA_FRAME_MS - dwSpent);
}
