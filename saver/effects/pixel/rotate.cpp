// The rotations: the whole new screen turning about the centre of the
// screen (Rotate), and the new picture spinning about a vertical (RotateH)
// or a horizontal axis (RotateV), face always to the front.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ole.h"
#include "platform/win32.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/surface_bits.h"

namespace {

// ---------------------------------------------------------------------------
// Rotate
// ---------------------------------------------------------------------------

// The progress of Rotate's transition: the angle of the next frame is
// nTurn * 0.3 radians: 1 to 20, then 0 (upright).
struct RotateState {
    int nTurn = 1;
};

const int LAST_STEP = 19;  // the step after 20 is 0

// Every pixel (j, i) of the Picture surface goes forward to its place turned
// by a about (hx, hy) and is painted there as a 2 x 2 block, clipped at both
// surfaces; later pixels (rows from the top, columns from the left) paint
// over earlier ones. These are the two forms of that drawing: on the pixel
// buffers (the normal one), and with one block copy per pixel (when a
// surface cannot be read or written).

// x = hx + trunc(u cos a - v sin a), y = hy + trunc(u sin a + v cos a) for
// u = j - hx, v = i - hy. The column products are the same on every row.
struct TURN {
    int W, H, hx, hy;
    double ca, sa;
    std::vector<double> uc, us;  // u cos a, u sin a by column
    void Prepare(int nWidth, int nHeight, double a) {
        W = nWidth;
        H = nHeight;
        hx = W / 2;
        hy = H / 2;
        ca = std::cos(a);
        sa = std::sin(a);
        uc.resize((size_t)W);
        us.resize((size_t)W);
        for (int j = 0; j < W; j++) {
            const int u = j - hx;
            uc[(size_t)j] = u * ca;
            us[(size_t)j] = u * sa;
        }
    }
};

TURN g_Turn;

// The turned places of one row, computed apart from the copies so that the
// arithmetic runs on whole vectors.
void TurnRow(const TURN& t, int i, int* xs, int* ys) {
    const int v = i - t.hy;
    const double vs = v * t.sa, vc = v * t.ca;
    const double* uc = t.uc.data();
    const double* us = t.us.data();
    int j = 0;
#if defined(__SSE2__)
    // Two columns at a time; the conversion truncates as the cast does.
    const __m128d vvs = _mm_set1_pd(vs), vvc = _mm_set1_pd(vc);
    const __m128i vhx = _mm_set1_epi32(t.hx), vhy = _mm_set1_epi32(t.hy);
    for (; j + 2 <= t.W; j += 2) {
        const __m128i x = _mm_add_epi32(vhx, _mm_cvttpd_epi32(_mm_sub_pd(_mm_loadu_pd(uc + j), vvs)));
        const __m128i y = _mm_add_epi32(vhy, _mm_cvttpd_epi32(_mm_add_pd(_mm_loadu_pd(us + j), vvc)));
        _mm_storel_epi64((__m128i*)(xs + j), x);
        _mm_storel_epi64((__m128i*)(ys + j), y);
    }
#endif
    for (; j < t.W; j++) {
        xs[j] = t.hx + (int)(uc[j] - vs);
        ys[j] = t.hy + (int)(us[j] + vc);
    }
}

std::vector<int> g_Xs, g_Ys;

void TurnOnBuffers(const TURN& t, const SURFACEROWS& src, const SURFACEROWS& dst) {
    const int W = t.W, H = t.H;
    g_Xs.resize((size_t)W);
    g_Ys.resize((size_t)W);
    int* xs = g_Xs.data();
    int* ys = g_Ys.data();
    const ptrdiff_t nDstStride = dst.nStride;
    for (int i = 0; i < H; i++) {
        TurnRow(t, i, xs, ys);
        const BYTE* srcRow = src.Row(i);
        const bool bNext = i + 1 < H;  // the block's second row exists in the source
        const ptrdiff_t nSrcNext = -(ptrdiff_t)src.nStride;  // rows are stored bottom-up
        for (int j = 0; j < W; j++) {
            const int x = xs[j], y = ys[j];
            if ((unsigned)x >= (unsigned)W || (unsigned)y >= (unsigned)H) continue;
            // Both surfaces are W x H: the block keeps the columns and rows
            // that lie inside both.
            const BYTE* from = srcRow + (size_t)j * 3;
            BYTE* to = dst.Row(y) + (size_t)x * 3;
            const bool bSecondRow = bNext && y + 1 < H;
            if (j + 1 < W && x + 1 < W) {
                std::memcpy(to, from, 6);
                if (bSecondRow) std::memcpy(to - nDstStride, from + nSrcNext, 6);
            } else {
                std::memcpy(to, from, 3);
                if (bSecondRow) std::memcpy(to - nDstStride, from + nSrcNext, 3);
            }
        }
    }
}

void TurnWithBlockCopies(LPVIEWINFO lpVInfo, const TURN& t) {
    for (int i = 0; i < t.H; i++) {
        const int v = i - t.hy;
        const double vs = v * t.sa, vc = v * t.ca;
        for (int j = 0; j < t.W; j++) {
            const int x = t.hx + (int)(t.uc[(size_t)j] - vs);
            const int y = t.hy + (int)(t.us[(size_t)j] + vc);
            if (x >= 0 && x < t.W && y >= 0 && y < t.H)
                BitBlt(lpVInfo->hdcPrev, x, y, 2, 2, lpVInfo->hdcPicture, j, i, SRCCOPY);
        }
    }
}

// Draws the Picture surface turned by a into the Prev surface, over black
// unless AFTER_IMAGE is 1.
void DrawTurned(LPVIEWINFO lpVInfo, double a) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    g_Turn.Prepare(W, H, a);

    BITMAPINFO bmi;
    if (GetSurfaceHeader(lpVInfo, &bmi) == 1 && lpVInfo->byBitsPrev &&
        ReadSurface(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, lpVInfo->byBitsPicture, &bmi) == 1) {
        const SURFACEROWS src = {lpVInfo->byBitsPicture, H, (ptrdiff_t)SurfaceStride(lpVInfo)};
        const SURFACEROWS dst = {lpVInfo->byBitsPrev, H, src.nStride};
        bool ok = true;
        if (lpVInfo->bAfterImage == 1)
            ok = ReadSurface(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, lpVInfo->byBitsPrev, &bmi) == 1;
        else
            std::memset(lpVInfo->byBitsPrev, 0, SurfaceBytes(lpVInfo));
        if (ok) {
            TurnOnBuffers(g_Turn, src, dst);
            if (WriteSurface(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, lpVInfo->byBitsPrev, &bmi) == 1) return;
        }
    }

    if (lpVInfo->bAfterImage != 1) Rectangle(lpVInfo->hdcPrev, 0, 0, W, H);
    TurnWithBlockCopies(lpVInfo, g_Turn);
}

// ---------------------------------------------------------------------------
// RotateH, RotateV
// ---------------------------------------------------------------------------

// Progress of one spin: the phase (1 = widening, 0 = narrowing) and the
// scale s of the next frame, a fraction of the full width (RotateH) or
// height (RotateV). Unlike the other effects' progress it is not a
// transition's own: the scale goes on from where the spin's last transition
// left it (a little below 0), so every transition after the first starts
// from there; each spin keeps its own.
struct SPIN {
    int phase;
    double s;
};

SPIN g_SpinH = {1, 0.01};
SPIN g_SpinV = {1, 0.01};

struct RECTANGLE {
    int x, y, w, h;
};

// The shift of the random position: half of nRndX (nRndY), to the left
// (upwards) when the corner lies in the left (upper) half of the screen.
void RandomShift(LPVIEWINFO lpVInfo, int* lpnOffX, int* lpnOffY) {
    *lpnOffX = 0;
    *lpnOffY = 0;
    if (lpVInfo->nDrawPosition != 1) return;
    *lpnOffX = lpVInfo->nRndX / 2;
    if (lpVInfo->nRndX < lpVInfo->nClientWidth / 2) *lpnOffX = -*lpnOffX;
    *lpnOffY = lpVInfo->nRndY / 2;
    if (lpVInfo->nRndY < lpVInfo->nClientHeight / 2) *lpnOffY = -*lpnOffY;
}

// Where the spinning picture is drawn at scale s, by DRAW_PICTURE_SIZE; 0
// when nothing is drawn (an unknown mode, or a picture of no size to fit).
int SpinRect(LPVIEWINFO lpVInfo, double s, bool bVertical, RECTANGLE* r) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    const int dx = lpVInfo->dx, dy = lpVInfo->dy;
    int offX, offY;
    RandomShift(lpVInfo, &offX, &offY);

    int BW = W, BH = H;  // the box of the mode
    bool bFit = false;
    switch (lpVInfo->nDrawPictureSize) {
    case 0:
        if ((W - dx) / 2 >= 0 && (H - dy) / 2 >= 0) {
            if (!bVertical)
                *r = {offX + (int)((W - dx * s) * 0.5), (H - dy) / 2 + offY, (int)(dx * s), dy};
            else
                *r = {(W - dx) / 2 + offX, offY + (int)((H - dy * s) * 0.5), dx, (int)(dy * s)};
            return 1;
        }
        bFit = true;
        break;
    case 1: bFit = true; break;
    case 2: bFit = true; BW = 320; BH = 240; break;
    case 3: bFit = true; BW = 640; BH = 480; break;
    case 4: bFit = true; BW = 800; BH = 600; break;
    case 5:
        if (!bVertical)
            *r = {offX + (int)((W - W * s) * 0.5), offY, (int)(W * s), H};
        else
            *r = {offX, offY + (int)((H - H * s) * 0.5), W, (int)(H * s)};
        return 1;
    case 6: BW = 320; BH = 240; break;
    case 7: BW = 640; BH = 480; break;
    case 8: BW = 800; BH = 600; break;
    default: return 0;
    }

    if (!bFit) {
        if (!bVertical)
            *r = {offX + (int)((W - s * BW) * 0.5), (H - BH) / 2 + offY, (int)(s * BW), BH};
        else
            *r = {(W - BW) / 2 + offX, offY + (int)((H - s * BH) * 0.5), BW, (int)(s * BH)};
        return 1;
    }

    // Fit into the box, keeping the aspect ratio; a smaller picture is
    // enlarged to it.
    if (dx <= 0 || dy <= 0) return 0;
    double g = (double)BW / dx;
    const double gh = (double)BH / dy;
    if (gh < g) g = gh;
    const int w = bVertical ? (int)(dx * g) : (int)(dx * g * s);
    const int h = bVertical ? (int)(dy * g * s) : (int)(dy * g);
    *r = {(W - w) / 2 + offX, (H - h) / 2 + offY, w, h};
    return 1;
}

void Spin(LPVIEWINFO lpVInfo, SPIN& spin, bool bVertical) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (lpVInfo->bAfterImage != 1) Rectangle(lpVInfo->hdcPrev, 0, 0, W, H);

    RECTANGLE r;
    if (lpVInfo->lpPicture && SpinRect(lpVInfo, spin.s, bVertical, &r) == 1 && r.w > 0 && r.h > 0)
        lpVInfo->lpPicture->Render(lpVInfo->hdcPrev, r.x, r.y, r.w, r.h, 0, lpVInfo->nHimetricHeight,
                                   lpVInfo->nHimetricWidth, -lpVInfo->nHimetricHeight, nullptr);
    PresentFrame();

    if (spin.phase == 1) {
        if (spin.s >= 1.0) {
            // Full size: held mid-transition, then narrowing.
            lpVInfo->dwPoseStart = GetTickCount();
            lpVInfo->bPosing = 1;
            spin.phase = 0;
        } else {
            spin.s = spin.s + 0.01;
        }
    } else if (spin.s > 0) {
        spin.s = spin.s - 0.01;
    } else {
        // Vanished: the next effect starts at once, from a black screen.
        Rectangle(lpVInfo->hdcPrev, 0, 0, W, H);
        Rectangle(lpVInfo->hdcPicture, 0, 0, W, H);
        lpVInfo->bBegun = 0;
        lpVInfo->bNextEffect = 1;
        spin.phase = 1;
    }
}

}  // namespace

void Rotate(LPVIEWINFO lpVInfo) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    int& c = TransitionState<RotateState>().nTurn;
    DrawTurned(lpVInfo, c * 0.3);
    PresentFrame();

    if (c == 0) {
        // The upright picture was drawn: the transition ends with a pose.
        c = 1;
        lpVInfo->bBegun = 0;
        lpVInfo->bNextEffect = 1;
        lpVInfo->dwPoseStart = GetTickCount();
        lpVInfo->bPosing = 1;
    } else if (c > LAST_STEP) {
        c = 0;
    } else {
        c = c + 1;
    }
}

void RotateH(LPVIEWINFO lpVInfo) { Spin(lpVInfo, g_SpinH, false); }

void RotateV(LPVIEWINFO lpVInfo) { Spin(lpVInfo, g_SpinV, true); }
