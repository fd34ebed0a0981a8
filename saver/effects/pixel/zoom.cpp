// Zooms and stretches.
//
// ZoomIn grows the next picture from nothing to its natural size around the
// centre of the screen, drawing over the picture on screen; ZoomOut shows it
// at its natural size, holds it, shrinks it to nothing and holds the emptied
// screen. Both load the picture themselves (natural size whatever the size
// setting says), draw into Prev and never touch the Picture surface; the
// scale s moves by 0.01 per frame in double arithmetic.
//
// StretchH squeezes the new picture (placed by BeginTransition) into a strip
// at the left edge and the old screen into the rest of the width, the strip
// widening by a sixteenth of the client per frame; StretchV does the same
// from the top edge down. Both compose their frames directly in Back with
// two stretching copies.
#include <cmath>
#include <climits>
#include "platform/picture/picture.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/pictures/pictures.h"


namespace {

// The progress of the transition.
struct ZoomState {
    double sZoomIn = 0.0;   // scale of ZoomIn's next frame
    double sZoomOut = 1.0;  // scale of ZoomOut's next frame
    int nStretch = 0;       // width (height) given to the new picture in the stretch's next frame
};

const double ZOOM_STEP = 0.01;

// The integer part of v, its fraction dropped toward zero; values beyond
// the int range (a huge picture at a huge scale) are held at its ends.
int Trunc(double v) {
    if (!(v == v)) return 0;
    if (v >= (double)INT_MAX) return INT_MAX;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)std::trunc(v);
}

void StartPose(LPVIEWINFO lpVInfo) {
    lpVInfo->dwPoseStart = GetTickCount();
    lpVInfo->bPosing = 1;
}

// The zoom's own begin: the next picture of the list, its natural size and
// a random position for it. 0 when the picture cannot be loaded.
int BeginZoom(LPVIEWINFO lpVInfo) {
    ResetTransitionStates();
    if (lpVInfo->nPictureCount <= 0 || !lpVInfo->lpPictureList) return 0;
    NextPictureIndex(lpVInfo);
    if (LoadCurrentPicture(lpVInfo) != 1) return 0;
    GetPictureSize();
    // The random corner is drawn around the centred corner of the natural
    // size, as the placement does, so that it does not depend on where the
    // effect before this one left nCenterX/nCenterY.
    lpVInfo->nCenterX = (lpVInfo->nClientWidth - lpVInfo->dx) / 2;
    lpVInfo->nCenterY = (lpVInfo->nClientHeight - lpVInfo->dy) / 2;
    CalcRandomPosition(lpVInfo->dx, lpVInfo->dy, lpVInfo->nClientWidth, lpVInfo->nClientHeight, &lpVInfo->nRndX,
                       &lpVInfo->nRndY);
    return 1;
}

// One frame of a zoom at the scale *lpS (steps 1 to 7; the step of the
// scale is the caller's). False when the transition could not begin.
bool ZoomFrame(LPVIEWINFO lpVInfo, const double* lpS, bool bClear) {
    if (lpVInfo->bBegun != 1) {
        if (BeginZoom(lpVInfo) != 1) return false;
        // The zoom ends at the picture's own size, past a picture drawn
        // scaled: its pixels are decoded meanwhile, off this thread.
        plat::StartFullPictureDecode(lpVInfo->lpPicture);
    }
    lpVInfo->bBegun = 1;
    const double s = *lpS;

    const int W = lpVInfo->nClientWidth;
    const int H = lpVInfo->nClientHeight;
    if (bClear) Rectangle(lpVInfo->hdcPrev, 0, 0, W, H);

    int offX = 0, offY = 0;
    GetZoomShift(lpVInfo, &offX, &offY);
    const double w = lpVInfo->dx * s;
    const double h = lpVInfo->dy * s;
    lpVInfo->nCenterX = offX + Trunc((W - w) * 0.5);
    lpVInfo->nCenterY = offY + Trunc((H - h) * 0.5);

    const int cx = Trunc(w);
    const int cy = Trunc(h);
    if (cx > 0 && cy > 0 && lpVInfo->lpPicture && lpVInfo->hdcPrev) {
        lpVInfo->lpPicture->Render(lpVInfo->hdcPrev, lpVInfo->nCenterX, lpVInfo->nCenterY, cx, cy, 0,
                                   lpVInfo->nHimetricHeight, lpVInfo->nHimetricWidth, -lpVInfo->nHimetricHeight,
                                   nullptr);
    }
    PresentFrame();
    return true;
}

}  // namespace

void GetZoomShift(LPVIEWINFO lpVInfo, int* lpnOffX, int* lpnOffY) {
    *lpnOffX = 0;
    *lpnOffY = 0;
    if (lpVInfo->nDrawPosition != 1) return;
    *lpnOffX = lpVInfo->nRndX / 2;
    if (lpVInfo->nRndX < lpVInfo->nClientWidth / 2) *lpnOffX = -*lpnOffX;
    *lpnOffY = lpVInfo->nRndY / 2;
    if (lpVInfo->nRndY < lpVInfo->nClientHeight / 2) *lpnOffY = -*lpnOffY;
}

void ZoomIn(LPVIEWINFO lpVInfo) {
    double& sZoomIn = TransitionState<ZoomState>().sZoomIn;
    if (!ZoomFrame(lpVInfo, &sZoomIn, false)) return;
    if (sZoomIn >= 1.0) {
        sZoomIn = 0.0;
        EndTransition();
    } else {
        sZoomIn = sZoomIn + ZOOM_STEP;
    }
}

void ZoomOut(LPVIEWINFO lpVInfo) {
    double& sZoomOut = TransitionState<ZoomState>().sZoomOut;
    if (!ZoomFrame(lpVInfo, &sZoomOut, lpVInfo->bAfterImage != 1)) return;
    if (sZoomOut >= 1.0) {
        // The full-size picture is held before it shrinks.
        StartPose(lpVInfo);
        sZoomOut = sZoomOut - ZOOM_STEP;
    } else if (sZoomOut > 0) {
        sZoomOut = sZoomOut - ZOOM_STEP;
    } else {
        sZoomOut = 1.0;
        StartPose(lpVInfo);
        EndTransition();
    }
}

namespace {

// The width (or height) of the new picture's strip after one more step: a
// sixteenth of the client at a time, at least one pixel, up to the client.
int NextBoundary(int nPos, int nSize) {
    int nStep = nSize / 16;
    if (nStep < 1) nStep = 1;
    return nPos < nSize - nStep ? nPos + nStep : nSize;
}

void StretchFrame(LPVIEWINFO lpVInfo, bool bVertical) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    int* lpnPos = &TransitionState<ZoomState>().nStretch;
    const int W = lpVInfo->nClientWidth;
    const int H = lpVInfo->nClientHeight;
    const int p = *lpnPos;
    if (bVertical) {
        StretchBlt(lpVInfo->hdcBack, 0, 0, W, p, lpVInfo->hdcPicture, 0, 0, W, H, SRCCOPY);
        StretchBlt(lpVInfo->hdcBack, 0, p, W, H - p, lpVInfo->hdcPrev, 0, 0, W, H, SRCCOPY);
    } else {
        StretchBlt(lpVInfo->hdcBack, 0, 0, p, H, lpVInfo->hdcPicture, 0, 0, W, H, SRCCOPY);
        StretchBlt(lpVInfo->hdcBack, p, 0, W - p, H, lpVInfo->hdcPrev, 0, 0, W, H, SRCCOPY);
    }
    PresentBack();

    const int nSize = bVertical ? H : W;
    if (p < nSize) {
        *lpnPos = NextBoundary(p, nSize);
    } else {
        *lpnPos = 0;
        EndTransition();
        BitBlt(lpVInfo->hdcPrev, 0, 0, W, H, lpVInfo->hdcPicture, 0, 0, SRCCOPY);
    }
}

}  // namespace

void StretchH(LPVIEWINFO lpVInfo) { StretchFrame(lpVInfo, false); }
void StretchV(LPVIEWINFO lpVInfo) { StretchFrame(lpVInfo, true); }
