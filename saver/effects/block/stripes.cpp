// Stripes and blinds: the new picture is uncovered over the picture on
// screen by bands or blades, all drawn with block copies and black
// rectangles on the Prev surface.
//
//  - Stripes (StripeInOutH/V): 24 bands of the old picture are pushed out
//    alternately to either side, the new bands follow one step behind.
//  - Blinds (BlindInOutRight/Down, BlindInRight/Down): 25 blades, one pixel
//    line of each per frame. The in-out blinds hold the new picture, then
//    close to black in the same order.
//  - Delayed blinds (BlindDelayInRight/Down): 25 blades widening one after
//    another, 50 ms per frame.
//
// The progress is the transition's StripeState; the in-out phase is the
// InOutPhase shared with the in-out wipes.
#include "saver/effects/effects.h"
#include "saver/core/core.h"

namespace {

struct StripeState {
    int nPos = 0;  // the stripes' offset, the blinds' line or the delayed blinds' step
};

const int BAND_COUNT = 24;   // the client is cut into 24 bands or blade pitches
const int BLADE_COUNT = 25;  // blades at k * pitch, k = 0 .. 24
const DWORD DELAY_BLIND_WAIT_MS = 50;

// Band size or step of the stripes. A client under 24 pixels would give 0,
// on which the band loop cannot advance or the transition never ends; one
// pixel keeps both going.
int StripeUnit(int nExtent) {
    const int n = nExtent / BAND_COUNT;
    return n > 0 ? n : 1;
}

inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }

// The stripes: bands across the client (rows of H/24 for bVertical false,
// columns of W/24 for true). Even bands of Prev move forward by the step s,
// odd ones back; then each receives its band of Picture, placed from the
// progress before this frame's advance, so the new band trails the old one by
// a step. The moves within Prev overlap their source and act as moves.
void StripeInOut(LPVIEWINFO lpVInfo, bool bVertical, int* lpnStripePos) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    const int nExtent = bVertical ? H : W;  // along the moves
    const int nAcross = bVertical ? W : H;  // across the bands
    const int s = StripeUnit(nExtent);      // the step
    const int nBand = StripeUnit(nAcross);  // the band's size
    const int nPos = *lpnStripePos;

    for (int k = 0, p = 0; p < nAcross; k++, p += nBand) {
        const bool bForward = k % 2 == 0;
        const int nShift = bForward ? s : -s;
        const int nNewAt = bForward ? Min(nPos - nExtent, 0) : Max(nExtent - nPos, 0);
        if (!bVertical) {
            BitBlt(lpVInfo->hdcPrev, nShift, p, W, nBand, lpVInfo->hdcPrev, 0, p, SRCCOPY);
            BitBlt(lpVInfo->hdcPrev, nNewAt, p, W, nBand, lpVInfo->hdcPicture, 0, p, SRCCOPY);
        } else {
            BitBlt(lpVInfo->hdcPrev, p, nShift, nBand, H, lpVInfo->hdcPrev, p, 0, SRCCOPY);
            BitBlt(lpVInfo->hdcPrev, p, nNewAt, nBand, H, lpVInfo->hdcPicture, p, 0, SRCCOPY);
        }
    }
    PresentFrame();

    if (*lpnStripePos < nExtent) {
        *lpnStripePos += s;
    } else {
        *lpnStripePos = 0;
        EndTransition();
    }
}

// One frame of a blind: the pixel line nBladeStep of each of the 25 blades,
// columns (bVertical false) or rows (true), copied from Picture into Prev,
// or, with bBlacken, filled black on Prev and on Picture.
void DrawBladeLines(LPVIEWINFO lpVInfo, bool bVertical, int nPitch, int nBladeStep, bool bBlacken) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    for (int k = 0; k < BLADE_COUNT; k++) {
        const int c = k * nPitch + nBladeStep;
        if (!bVertical) {
            if (bBlacken) {
                Rectangle(lpVInfo->hdcPrev, c, 0, c + 1, H);
                Rectangle(lpVInfo->hdcPicture, c, 0, c + 1, H);
            } else {
                BitBlt(lpVInfo->hdcPrev, c, 0, 1, H, lpVInfo->hdcPicture, c, 0, SRCCOPY);
            }
        } else {
            if (bBlacken) {
                Rectangle(lpVInfo->hdcPrev, 0, c, W, c + 1);
                Rectangle(lpVInfo->hdcPicture, 0, c, W, c + 1);
            } else {
                BitBlt(lpVInfo->hdcPrev, 0, c, W, 1, lpVInfo->hdcPicture, 0, c, SRCCOPY);
            }
        }
    }
}

// The in-out blinds: the uncovering phase, a hold of the new picture with the
// transition still running, the covering phase, and the end on black.
void BlindInOut(LPVIEWINFO lpVInfo, bool bVertical, int* lpnBladeStep) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    int& bOutPhase = TransitionState<InOutPhase>().bOutPhase;
    const int a = (bVertical ? lpVInfo->nClientHeight : lpVInfo->nClientWidth) / BAND_COUNT;

    DrawBladeLines(lpVInfo, bVertical, a, *lpnBladeStep, bOutPhase == 1);
    PresentFrame();

    if (*lpnBladeStep > a) {
        *lpnBladeStep = 0;
        if (bOutPhase == 1) {
            bOutPhase = 0;
            EndTransition();
        } else {
            bOutPhase = 1;
        }
        lpVInfo->bPosing = 1;
        lpVInfo->dwPoseStart = GetTickCount();
    } else {
        *lpnBladeStep += 1;
    }
}

// The blinds in: the uncovering phase alone.
void BlindIn(LPVIEWINFO lpVInfo, bool bVertical, int* lpnBladeStep) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    const int a = (bVertical ? lpVInfo->nClientHeight : lpVInfo->nClientWidth) / BAND_COUNT;

    DrawBladeLines(lpVInfo, bVertical, a, *lpnBladeStep, false);
    PresentFrame();

    if (*lpnBladeStep > a) {
        *lpnBladeStep = 0;
        EndTransition();
    } else {
        *lpnBladeStep += 1;
    }
}

// The delayed blinds: blade i is w_i = a - a * (i - nPos) / 8 wide (the
// product first, the quotient truncated toward zero), so it opens fully when
// nPos reaches i; the transition ends once the last blade also covers the
// extent mod 24 beyond 24 * a.
void BlindDelayIn(LPVIEWINFO lpVInfo, bool bVertical, int* lpnPos) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    const int nExtent = bVertical ? H : W;
    const int a = nExtent / BAND_COUNT;

    if (a <= 0) {
        // Under 24 pixels the blades have no width and would never open: the
        // whole picture comes in one frame.
        BitBlt(lpVInfo->hdcPrev, 0, 0, W, H, lpVInfo->hdcPicture, 0, 0, SRCCOPY);
        *lpnPos = 0;
        EndTransition();
    } else {
        int w = 0;
        for (int i = 0; i < BLADE_COUNT; i++) {
            w = a - (a * (i - *lpnPos)) / 8;
            if (w < 0) continue;
            if (!bVertical) {
                BitBlt(lpVInfo->hdcPrev, i * a, 0, w, H, lpVInfo->hdcPicture, i * a, 0, SRCCOPY);
            } else {
                BitBlt(lpVInfo->hdcPrev, 0, i * a, W, w, lpVInfo->hdcPicture, 0, i * a, SRCCOPY);
            }
        }
        // w is now the width of the last blade.
        if (w > a + nExtent % BAND_COUNT) {
            *lpnPos = 0;
            EndTransition();
        } else {
            *lpnPos += 1;
        }
    }
    PresentFrame();
    Sleep(DELAY_BLIND_WAIT_MS);
}

}  // namespace

void StripeInOutH(LPVIEWINFO lpVInfo) { StripeInOut(lpVInfo, false, &TransitionState<StripeState>().nPos); }
void StripeInOutV(LPVIEWINFO lpVInfo) { StripeInOut(lpVInfo, true, &TransitionState<StripeState>().nPos); }
void BlindInOutRight(LPVIEWINFO lpVInfo) { BlindInOut(lpVInfo, false, &TransitionState<StripeState>().nPos); }
void BlindInOutDown(LPVIEWINFO lpVInfo) { BlindInOut(lpVInfo, true, &TransitionState<StripeState>().nPos); }
void BlindInRight(LPVIEWINFO lpVInfo) { BlindIn(lpVInfo, false, &TransitionState<StripeState>().nPos); }
void BlindInDown(LPVIEWINFO lpVInfo) { BlindIn(lpVInfo, true, &TransitionState<StripeState>().nPos); }
void BlindDelayInRight(LPVIEWINFO lpVInfo) { BlindDelayIn(lpVInfo, false, &TransitionState<StripeState>().nPos); }
void BlindDelayInDown(LPVIEWINFO lpVInfo) { BlindDelayIn(lpVInfo, true, &TransitionState<StripeState>().nPos); }
