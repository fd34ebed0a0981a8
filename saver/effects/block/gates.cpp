// Gates and the blink.
//
//  - GateOpenH/GateOpenV: the picture that was on the Picture surface splits
//    in the middle and its two halves slide apart over the new picture. The
//    frame is composed directly on the Back surface; Prev holds the halves.
//  - GateCloseH/GateCloseV: the halves of the new picture slide in from the
//    edges over the old screen on Prev and meet in the middle.
//  - Blink: one row of every 24-row band of the new picture per frame, the
//    rows widening by one each frame, while the new picture closes in from
//    the top and the bottom edge.
//
// One gate routine serves its smooth id (one pixel per frame) and its stepped
// id (a tenth of the client per frame, 250 ms apart). The progress is the
// transition's GateState.
#include "saver/effects/effects.h"
#include "saver/core/core.h"

namespace {

const DWORD GATE_STEP_WAIT_MS = 250;
const int BLINK_BAND = 24;
const int BLINK_LINE_LIMIT = 24;

struct GateState {
    int nGatePos = 0;     // how far the halves have moved
    int nBlinkLine = 0;   // offset of the row copied in every band, 0 .. 25
    int nBlinkDepth = 0;  // rows uncovered from the top edge and from the bottom edge
};

void CopyBlock(HDC hdcDest, int x, int y, int cx, int cy, HDC hdcSrc, int xSrc, int ySrc) {
    BitBlt(hdcDest, x, y, cx, cy, hdcSrc, xSrc, ySrc, SRCCOPY);
}

void CopySurface(LPVIEWINFO lpVInfo, HDC hdcDest, HDC hdcSrc) {
    CopyBlock(hdcDest, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight, hdcSrc, 0, 0);
}

// A tenth of the client extent for the stepped ids, one pixel for the smooth
// ones. At least one pixel, so that a stepped gate on a client narrower than
// ten pixels still reaches its end.
int GateStep(bool bStepped, int nExtent) {
    if (!bStepped) return 1;
    const int n = nExtent / 10;
    return n > 0 ? n : 1;
}

// The opening gates. bRows: the top and bottom halves move apart vertically.
void GateOpen(LPVIEWINFO lpVInfo, bool bRows) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (lpVInfo->bBegun != 1) {
        // The halves that will open: what the Picture surface holds now.
        CopySurface(lpVInfo, lpVInfo->hdcPrev, lpVInfo->hdcPicture);
        if (BeginTransition(lpVInfo, 4) != 1) return;
    }
    const bool bStepped = HasEffectTrait(lpVInfo->nEffect, ET_STEPPED) == 1;
    int* lpnGatePos = &TransitionState<GateState>().nGatePos;

    const int nExtent = bRows ? H : W;
    const int step = GateStep(bStepped, nExtent);
    const int half = nExtent / 2;
    // Tested before the step: the last frame shown has the halves off screen.
    if (*lpnGatePos > half + step) {
        *lpnGatePos = 0;
        EndTransition();
        CommitPicture();
        return;
    }
    *lpnGatePos += step;
    const int G = *lpnGatePos;

    // The new picture shows in the gap between the halves; the halves cover
    // the rest of Back.
    const int nGapFrom = half - G > 0 ? half - G : 0;
    const int nGapTo = half + G < nExtent ? half + G : nExtent;
    if (bRows) CopyBlock(lpVInfo->hdcBack, 0, nGapFrom, W, nGapTo - nGapFrom, lpVInfo->hdcPicture, 0, nGapFrom);
    else CopyBlock(lpVInfo->hdcBack, nGapFrom, 0, nGapTo - nGapFrom, H, lpVInfo->hdcPicture, nGapFrom, 0);
    if (bRows) {
        CopyBlock(lpVInfo->hdcBack, 0, -G, W, half, lpVInfo->hdcPrev, 0, 0);
        CopyBlock(lpVInfo->hdcBack, 0, half + G, W, half, lpVInfo->hdcPrev, 0, half);
    } else {
        CopyBlock(lpVInfo->hdcBack, -G, 0, half, H, lpVInfo->hdcPrev, 0, 0);
        CopyBlock(lpVInfo->hdcBack, half + G, 0, half, H, lpVInfo->hdcPrev, half, 0);
    }
    PresentBack();
    if (bStepped) Sleep(GATE_STEP_WAIT_MS);
}

// The closing gates: the new picture's halves enter Prev from the edges.
void GateClose(LPVIEWINFO lpVInfo, bool bRows) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    const bool bStepped = HasEffectTrait(lpVInfo->nEffect, ET_STEPPED) == 1;
    int* lpnGatePos = &TransitionState<GateState>().nGatePos;

    const int nExtent = bRows ? H : W;
    const int step = GateStep(bStepped, nExtent);
    const int half = nExtent / 2;
    *lpnGatePos += step;
    const int G = *lpnGatePos;

    if (G < half) {
        if (bRows) {
            CopyBlock(lpVInfo->hdcPrev, 0, G - half, W, half, lpVInfo->hdcPicture, 0, 0);
            CopyBlock(lpVInfo->hdcPrev, 0, H - G, W, half, lpVInfo->hdcPicture, 0, half);
        } else {
            CopyBlock(lpVInfo->hdcPrev, G - half, 0, half, H, lpVInfo->hdcPicture, 0, 0);
            CopyBlock(lpVInfo->hdcPrev, W - G, 0, half, H, lpVInfo->hdcPicture, half, 0);
        }
        CopySurface(lpVInfo, lpVInfo->hdcBack, lpVInfo->hdcPrev);
    } else {
        *lpnGatePos = 0;
        EndTransition();
        CommitPicture();
    }
    PresentBack();
    if (bStepped) Sleep(GATE_STEP_WAIT_MS);
}

}  // namespace

void GateOpenH(LPVIEWINFO lpVInfo) { GateOpen(lpVInfo, false); }
void GateOpenV(LPVIEWINFO lpVInfo) { GateOpen(lpVInfo, true); }
void GateCloseH(LPVIEWINFO lpVInfo) { GateClose(lpVInfo, false); }
void GateCloseV(LPVIEWINFO lpVInfo) { GateClose(lpVInfo, true); }

void Blink(LPVIEWINFO lpVInfo) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    int& nBlinkLine = TransitionState<GateState>().nBlinkLine;
    int& nBlinkDepth = TransitionState<GateState>().nBlinkDepth;

    // This frame's row of every band; the last band may reach past the
    // bottom edge, where the drawing layer keeps nothing.
    for (int i = 0; i <= H / BLINK_BAND; i++) {
        const int y = BLINK_BAND * i + nBlinkLine;
        CopyBlock(lpVInfo->hdcPrev, 0, y, W, 1, lpVInfo->hdcPicture, 0, y);
    }
    nBlinkDepth += H / 20;
    const int T = nBlinkDepth;

    if (nBlinkLine <= BLINK_LINE_LIMIT) {
        nBlinkLine += 1;
        CopyBlock(lpVInfo->hdcPrev, 0, 0, W, T, lpVInfo->hdcPicture, 0, 0);
        CopyBlock(lpVInfo->hdcPrev, 0, H - T, W, T, lpVInfo->hdcPicture, 0, H - T);
        if (T > H) {
            nBlinkLine = 0;
            nBlinkDepth = 0;
            EndTransition();
        }
    } else {
        // Every row of every band has been copied: the picture is whole even
        // when the edges have not met.
        nBlinkLine = 0;
        nBlinkDepth = 0;
        EndTransition();
    }
    PresentFrame();
}
