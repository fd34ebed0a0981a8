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
#include <cstring>

#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/dither.h"
#include "saver/effects/pixel/surface_bits.h"

namespace {

// The progress of the transition.
struct BlendState {
    int nBlendLevel = 0;  // dither level of Blend's next frame, 0 to 7
    int nAlpha = 0;       // weight of the new picture in AlphaBlend's next frame, 0 to 255
};

const int LAST_BLEND_LEVEL = 7;
const int ALPHA_STEP = 15;
const DWORD ALPHA_FRAME_MS = 100;

void CopyWhole(LPVIEWINFO lpVInfo, HDC hdcDest, HDC hdcSrc) {
    BitBlt(hdcDest, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight, hdcSrc, 0, 0, SRCCOPY);
}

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

// Copies the pixels of the rectangle that are selected at the level from the
// Picture surface into the Prev surface, through their pixel buffers. 0 when
// a surface cannot be read or written.
int CopySelected(LPVIEWINFO lpVInfo, int nLevel) {
    BITMAPINFO bmi;
    if (GetSurfaceHeader(lpVInfo, &bmi) != 1 || !lpVInfo->byBitsPicture || !lpVInfo->byBitsPrev) return 0;
    const BLENDRECT r = BlendRect(lpVInfo);
    if (r.nLeft >= r.nRight || r.nTop >= r.nBottom) return 1;
    if (ReadSurface(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, lpVInfo->byBitsPicture, &bmi) != 1) return 0;
    if (ReadSurface(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, lpVInfo->byBitsPrev, &bmi) != 1) return 0;
    const size_t nStride = SurfaceStride(lpVInfo);
    const int H = lpVInfo->nClientHeight;
    for (int y = r.nTop; y < r.nBottom; y++) {
        const DITHERROW sel = DitherRow(nLevel, y - r.nCellY);
        if (!sel.bAny) continue;
        const size_t nRow = (size_t)(H - 1 - y) * nStride;  // bottom-up buffers
        const BYTE* src = lpVInfo->byBitsPicture + nRow;
        BYTE* dst = lpVInfo->byBitsPrev + nRow;
        if (sel.bAll) {
            std::memcpy(dst + (size_t)r.nLeft * 3, src + (size_t)r.nLeft * 3, (size_t)(r.nRight - r.nLeft) * 3);
            continue;
        }
        for (int x = r.nLeft; x < r.nRight; x++) {
            if (!sel.bSelected[(x - r.nCellX) & 3]) continue;
            std::memcpy(dst + (size_t)x * 3, src + (size_t)x * 3, 3);
        }
    }
    return WriteSurface(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, lpVInfo->byBitsPrev, &bmi);
}

// The rectangle copied whole, for surfaces that cannot be read.
void CopyRect(LPVIEWINFO lpVInfo) {
    const BLENDRECT r = BlendRect(lpVInfo);
    if (r.nLeft >= r.nRight || r.nTop >= r.nBottom) return;
    BitBlt(lpVInfo->hdcPrev, r.nLeft, r.nTop, r.nRight - r.nLeft, r.nBottom - r.nTop, lpVInfo->hdcPicture, r.nLeft,
           r.nTop, SRCCOPY);
}

// byBits = (byBitsPicture x a + byBitsPrev x (255 - a)) >> 8, byte by byte.
void Mix(LPVIEWINFO lpVInfo, int a) {
    const size_t n = SurfaceBytes(lpVInfo);
    const BYTE* pic = lpVInfo->byBitsPicture;
    const BYTE* prev = lpVInfo->byBitsPrev;
    BYTE* out = lpVInfo->byBits;
    const unsigned wa = (unsigned)a, wb = (unsigned)(255 - a);
    for (size_t k = 0; k < n; k++) out[k] = (BYTE)((pic[k] * wa + prev[k] * wb) >> 8);
}

}  // namespace

void Blend(LPVIEWINFO lpVInfo) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    lpVInfo->bBegun = 1;
    int& nBlendLevel = TransitionState<BlendState>().nBlendLevel;

    int nLevel = nBlendLevel;
    if (CopySelected(lpVInfo, nLevel) != 1) {
        // The surfaces cannot be read: the new picture at once.
        CopyRect(lpVInfo);
        nLevel = LAST_BLEND_LEVEL;
    }
    CopyWhole(lpVInfo, lpVInfo->hdcBack, lpVInfo->hdcPrev);
    PresentBack();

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
    if (bOk && a == 0) {
        // Both screens are read once; every frame mixes the saved copies.
        bOk = ReadSurface(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, lpVInfo->byBitsPicture, &bmi) == 1 &&
              ReadSurface(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, lpVInfo->byBitsPrev, &bmi) == 1;
    }
    if (bOk) {
        Mix(lpVInfo, a);
        bOk = WriteSurface(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, lpVInfo->byBits, &bmi) == 1;
    }
    if (bOk) {
        nAlpha = a + ALPHA_STEP;
        if (nAlpha > 255) {
            nAlpha = 0;
            EndTransition();
        }
        CopyWhole(lpVInfo, lpVInfo->hdcBack, lpVInfo->hdcPrev);
    } else {
        // A surface that cannot be read or written: the new picture, unblended.
        nAlpha = 0;
        EndTransition();
        CommitPicture();
    }
    PresentBack();

    const DWORD dwSpent = GetTickCount() - t0;
    if (dwSpent < ALPHA_FRAME_MS) Sleep(ALPHA_FRAME_MS - dwSpent);
}
