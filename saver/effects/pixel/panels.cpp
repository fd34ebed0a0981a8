// The four-panel slide and collage.
//
// Both divide the client into four quarters (halfW x halfH, clockwise from
// the top left) and fill each with a picture of its own, shown at its
// natural size or shrunk to the quarter. Slide4Panel fills one quarter per
// call and holds the screen after each; Collage4Panel fills all four in one
// call. Neither uses BeginTransition: they load their pictures themselves,
// ignore the size, position and after-image settings, and draw over the
// screen as it is. A panel is made in the top-left quarter of the Picture
// surface and copied from there into its quarter of Prev; the last column
// (row) of an odd client belongs to no quarter and keeps what Prev held.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/pictures/pictures.h"


namespace {

// The progress of the transition: the number of the quarter filled last.
// It runs without a begin step: its state starts over when the effect is
// chosen (or any other transition begins).
struct PanelState {
    int nQuarter = 0;
};

int Trunc(double v) {
    if (!(v == v)) return 0;
    if (v >= (double)INT_MAX) return INT_MAX;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)std::trunc(v);
}

// The next picture of the list, wrapping to the first; 0 when it cannot be
// loaded (the index has moved on all the same). nStillToLoad more pictures
// are loaded after it in this call (they are decoded ahead).
int LoadNextPicture(LPVIEWINFO lpVInfo, int nStillToLoad) {
    if (lpVInfo->nPictureCount <= 0 || !lpVInfo->lpPictureList) return 0;
    NextPictureIndex(lpVInfo);
    return LoadCurrentPictureAhead(lpVInfo, nStillToLoad) == 1 ? 1 : 0;
}

// The part of the Picture surface a panel drew on: all of it, or a rectangle.
struct Drawn {
    bool bAll = true;
    RECT rc = {0, 0, 0, 0};
};

void RenderIntoPicture(LPVIEWINFO lpVInfo, int x, int y, int cx, int cy, Drawn* lpDrawn) {
    if (cx <= 0 || cy <= 0 || !lpVInfo->lpPicture) return;
    lpVInfo->lpPicture->Render(lpVInfo->hdcPicture, x, y, cx, cy, 0, lpVInfo->nHimetricHeight,
                               lpVInfo->nHimetricWidth, -lpVInfo->nHimetricHeight, nullptr);
    if (lpDrawn) {
        // A pixel of margin around the destination, clipped to the surface.
        const int64_t l = std::max<int64_t>((int64_t)x - 1, 0), t = std::max<int64_t>((int64_t)y - 1, 0);
        const int64_t r = std::min<int64_t>((int64_t)x + cx + 1, lpVInfo->nClientWidth);
        const int64_t b = std::min<int64_t>((int64_t)y + cy + 1, lpVInfo->nClientHeight);
        lpDrawn->bAll = false;
        lpDrawn->rc = {(LONG)l, (LONG)t, (LONG)std::max(l, r), (LONG)std::max(t, b)};
    }
}

// The picture just loaded as a panel in the top-left quarter of the Picture
// surface, on black: at its natural size when it fits the quarter, else
// fitted to the width or the height by whichever margin is the more
// negative (pixels, not ratios). nCenterX/nCenterY keep the panel's offset
// inside its quarter.
//
// The surface is all black under the panel. `lpDrawn` says where the
// surface is not black before (all of it, unless the panel before on the
// same surface left the rest black) and receives where this panel drew:
// only that is filled again. The surface's brush and pen are black, so a
// part filled is what filling it all leaves there.
void MakePanel(LPVIEWINFO lpVInfo, int halfW, int halfH, Drawn* lpDrawn) {
    if (lpDrawn->bAll)
        Rectangle(lpVInfo->hdcPicture, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight);
    else if (lpDrawn->rc.right > lpDrawn->rc.left && lpDrawn->rc.bottom > lpDrawn->rc.top)
        Rectangle(lpVInfo->hdcPicture, lpDrawn->rc.left, lpDrawn->rc.top, lpDrawn->rc.right, lpDrawn->rc.bottom);
    *lpDrawn = Drawn();
    lpDrawn->bAll = false;  // nothing drawn yet
    GetPictureSize();
    const int dx = lpVInfo->dx;
    const int dy = lpVInfo->dy;
    lpVInfo->nCenterX = (halfW - dx) / 2;
    lpVInfo->nCenterY = (halfH - dy) / 2;
    if (lpVInfo->nCenterX >= 0 && lpVInfo->nCenterY >= 0) {
        RenderIntoPicture(lpVInfo, lpVInfo->nCenterX, lpVInfo->nCenterY, dx, dy, lpDrawn);
    } else if (lpVInfo->nCenterX < lpVInfo->nCenterY) {
        // dx > halfW here, so the division is by a positive width.
        const double h = (double)halfW / dx * dy;
        RenderIntoPicture(lpVInfo, 0, Trunc((halfH - h) * 0.5), halfW, Trunc(h), lpDrawn);
    } else {
        // dy > halfH here.
        const double w = (double)halfH / dy * dx;
        RenderIntoPicture(lpVInfo, Trunc((halfW - w) * 0.5), 0, Trunc(w), halfH, lpDrawn);
    }
}

// The panel into quarter q (1 to 4) of Prev.
void CopyPanel(LPVIEWINFO lpVInfo, int q, int halfW, int halfH) {
    const int x = q == 2 || q == 3 ? halfW : 0;
    const int y = q == 3 || q == 4 ? halfH : 0;
    BitBlt(lpVInfo->hdcPrev, x, y, halfW, halfH, lpVInfo->hdcPicture, 0, 0, SRCCOPY);
}

// The fourth quarter is done: the four-panel screen becomes the picture the
// next transition starts from.
void FinishPanels(LPVIEWINFO lpVInfo) {
    BitBlt(lpVInfo->hdcPicture, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight, lpVInfo->hdcPrev, 0, 0,
           SRCCOPY);
    EndTransition();
}

void CopyPrevToBack(LPVIEWINFO lpVInfo) {
    BitBlt(lpVInfo->hdcBack, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight, lpVInfo->hdcPrev, 0, 0,
           SRCCOPY);
}

// The present step, then the hold.
void ShowAndPose(LPVIEWINFO lpVInfo) {
    PresentBack();
    lpVInfo->dwPoseStart = GetTickCount();
    lpVInfo->bPosing = 1;
}

}  // namespace

void Slide4Panel(LPVIEWINFO lpVInfo) {
    int& nSlideQuarter = TransitionState<PanelState>().nQuarter;
    const int halfW = lpVInfo->nClientWidth / 2;
    const int halfH = lpVInfo->nClientHeight / 2;
    if (LoadNextPicture(lpVInfo, 0) != 1) {
        // Nothing is drawn; the next call tries the picture after this one.
        return;
    }
    nSlideQuarter += 1;
    Drawn drawn;
    MakePanel(lpVInfo, halfW, halfH, &drawn);
    CopyPanel(lpVInfo, nSlideQuarter, halfW, halfH);
    if (nSlideQuarter >= 4) {
        FinishPanels(lpVInfo);
        nSlideQuarter = 0;
    }
    CopyPrevToBack(lpVInfo);
    ShowAndPose(lpVInfo);
}

void Collage4Panel(LPVIEWINFO lpVInfo) {
    int& nCollageQuarter = TransitionState<PanelState>().nQuarter;
    const int halfW = lpVInfo->nClientWidth / 2;
    const int halfH = lpVInfo->nClientHeight / 2;
    Drawn drawn;
    // Back follows Prev once a quarter is filled: it is copied once, when
    // the call ends, instead of after every quarter.
    bool bFilled = false;
    for (;;) {
        // Up to one try per picture of the list for each quarter, none once
        // the saver is stopping (every load fails then, each after reading
        // its whole file).
        bool bLoaded = false;
        const int nStillToLoad = 3 - nCollageQuarter;
        for (int nTry = 0; nTry < lpVInfo->nPictureCount && !bLoaded && IsTerminating() != 1; nTry++)
            bLoaded = LoadNextPicture(lpVInfo, nStillToLoad) == 1;
        if (!bLoaded) {
            // The quarters filled so far stay in Prev; nothing is shown.
            if (bFilled) CopyPrevToBack(lpVInfo);
            return;
        }
        nCollageQuarter += 1;
        MakePanel(lpVInfo, halfW, halfH, &drawn);
        CopyPanel(lpVInfo, nCollageQuarter, halfW, halfH);
        bFilled = true;
        if (nCollageQuarter >= 4) {
            FinishPanels(lpVInfo);
            nCollageQuarter = 0;
            break;
        }
    }
    CopyPrevToBack(lpVInfo);
    ShowAndPose(lpVInfo);
}
