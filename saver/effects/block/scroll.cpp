// The scroll family: the new picture slides in from one edge, rests, and
// slides out at the far edge (ScrollRight/Left/Up/Down), or the whole new
// surface pushes the old screen out (PageScrollRight/Down).
//
// All progress lives in VIEWINFO: nDrawX/nDrawY is the offset at which the
// Picture surface is copied into Prev, bMidPosed records the pose at the rest
// position. One routine serves the smooth id (one pixel per frame) and the
// stepped id (a fifth of the client per frame, 300 ms apart) of a direction.
#include "saver/effects/effects.h"
#include "saver/core/core.h"

namespace {

const DWORD STEP_WAIT_MS = 300;

int Positive(int n) { return n > 0 ? n : 0; }

// A fifth of the client extent; at least one pixel, so that a stepped
// transition on a tiny client still reaches its end.
int FifthOf(int nExtent) {
    int n = nExtent / 5;
    return n > 0 ? n : 1;
}

// Starts the pose at the rest position: the moving offset snaps to 0 and the
// slideshow thread holds the picture there once.
void StartMidPose(LPVIEWINFO lpVInfo, int* lpnOffset) {
    *lpnOffset = 0;
    lpVInfo->bMidPosed = 1;
    lpVInfo->dwPoseStart = GetTickCount();
    lpVInfo->bPosing = 1;
}

// First call: begins the transition (0 when the picture could not be
// loaded). Later calls: when the picture has left the client area
// (bHasLeft()), blackens the Picture surface and ends the transition; this
// frame is still drawn. The routine reads the placement (nCenterX,
// nCenterY) only after this step: on the first call the begin step places
// the new picture.
template <class HasLeft>
int BeginOrEnd(LPVIEWINFO lpVInfo, int nDir, HasLeft bHasLeft) {
    if (lpVInfo->bBegun != 1) {
        return BeginTransition(lpVInfo, nDir) == 1;
    }
    if (bHasLeft()) {
        Rectangle(lpVInfo->hdcPicture, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight);
        EndTransition();
    }
    return 1;
}

}  // namespace

void ScrollRight(LPVIEWINFO lpVInfo) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (!BeginOrEnd(lpVInfo, 1, [&] { return lpVInfo->nDrawX + Positive(lpVInfo->nCenterX) > W; })) return;

    if (lpVInfo->nDrawX >= 0 && lpVInfo->bMidPosed != 1) StartMidPose(lpVInfo, &lpVInfo->nDrawX);
    const int nDrawX = lpVInfo->nDrawX;
    if (lpVInfo->bAfterImage != 1 && nDrawX >= 0) {
        Rectangle(lpVInfo->hdcPrev, 0, 0, GetEffectiveWidth() + nDrawX, H);
    }
    // The left margin and the picture.
    BitBlt(lpVInfo->hdcPrev, nDrawX, 0, W - lpVInfo->nCenterX, H, lpVInfo->hdcPicture, 0, 0, SRCCOPY);
    PresentFrame();

    if (HasEffectTrait(lpVInfo->nEffect, ET_STEPPED)) {
        lpVInfo->nDrawX += FifthOf(W);
        Sleep(STEP_WAIT_MS);
    } else {
        lpVInfo->nDrawX += 1;
    }
}

void ScrollLeft(LPVIEWINFO lpVInfo) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (!BeginOrEnd(lpVInfo, 0, [&] { return lpVInfo->nDrawX - Positive(lpVInfo->nCenterX) < -W; })) return;
    const int cx = Positive(lpVInfo->nCenterX);

    if (lpVInfo->nDrawX <= 0 && lpVInfo->bMidPosed != 1) StartMidPose(lpVInfo, &lpVInfo->nDrawX);
    const int nDrawX = lpVInfo->nDrawX;
    if (lpVInfo->bAfterImage != 1) {
        Rectangle(lpVInfo->hdcPrev, cx + nDrawX, 0, W, H);
    }
    // The picture columns only.
    BitBlt(lpVInfo->hdcPrev, cx + nDrawX, 0, GetEffectiveWidth(), H, lpVInfo->hdcPicture, cx, 0, SRCCOPY);
    PresentFrame();

    if (HasEffectTrait(lpVInfo->nEffect, ET_STEPPED)) {
        lpVInfo->nDrawX -= FifthOf(W);
        Sleep(STEP_WAIT_MS);
    } else {
        lpVInfo->nDrawX -= 1;
    }
}

void ScrollUp(LPVIEWINFO lpVInfo) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (!BeginOrEnd(lpVInfo, 2, [&] { return lpVInfo->nDrawY - Positive(lpVInfo->nCenterY) < -H; })) return;
    const int cy = Positive(lpVInfo->nCenterY);

    if (lpVInfo->nDrawY <= 0 && lpVInfo->bMidPosed != 1) StartMidPose(lpVInfo, &lpVInfo->nDrawY);
    const int nDrawY = lpVInfo->nDrawY;
    if (lpVInfo->bAfterImage != 1 && nDrawY <= 0) {
        Rectangle(lpVInfo->hdcPrev, 0, cy + nDrawY, W, H);
    }
    // The picture and the bottom margin.
    BitBlt(lpVInfo->hdcPrev, 0, cy + nDrawY, W, H, lpVInfo->hdcPicture, 0, cy, SRCCOPY);
    PresentFrame();

    if (HasEffectTrait(lpVInfo->nEffect, ET_STEPPED)) {
        lpVInfo->nDrawY -= FifthOf(H);
        Sleep(STEP_WAIT_MS);
    } else {
        lpVInfo->nDrawY -= 1;
    }
}

void ScrollDown(LPVIEWINFO lpVInfo) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (!BeginOrEnd(lpVInfo, 3, [&] { return lpVInfo->nDrawY + Positive(lpVInfo->nCenterY) > H; })) return;

    if (lpVInfo->nDrawY >= 0 && lpVInfo->bMidPosed != 1) StartMidPose(lpVInfo, &lpVInfo->nDrawY);
    const int nDrawY = lpVInfo->nDrawY;
    if (lpVInfo->bAfterImage != 1 && nDrawY >= 0) {
        Rectangle(lpVInfo->hdcPrev, 0, 0, W, GetEffectiveHeight() + nDrawY);
    }
    // The top margin and the picture.
    BitBlt(lpVInfo->hdcPrev, 0, nDrawY, W, H - lpVInfo->nCenterY, lpVInfo->hdcPicture, 0, 0, SRCCOPY);
    PresentFrame();

    if (HasEffectTrait(lpVInfo->nEffect, ET_STEPPED)) {
        lpVInfo->nDrawY += FifthOf(H);
        Sleep(STEP_WAIT_MS);
    } else {
        lpVInfo->nDrawY += 1;
    }
}

namespace {

// Advances a page scroll offset by one step and returns the distance the old
// screen moves in this frame. The stepped id waits before anything is drawn
// and cuts its last step so that the offset lands exactly on 0.
int PageStep(int* lpnOffset, bool bStepped, int nExtent) {
    if (!bStepped) {
        *lpnOffset += 1;
        return 1;
    }
    int s = FifthOf(nExtent);
    *lpnOffset += s;
    Sleep(STEP_WAIT_MS);
    if (*lpnOffset > 0) {
        s -= *lpnOffset;
        *lpnOffset = 0;
    }
    return s;
}

}  // namespace

void PageScrollRight(LPVIEWINFO lpVInfo) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (lpVInfo->bBegun != 1) {
        if (BeginTransition(lpVInfo, 1) != 1) return;
        lpVInfo->nDrawX = -W;
        lpVInfo->nDrawY = 0;
    }
    const int s = PageStep(&lpVInfo->nDrawX, HasEffectTrait(lpVInfo->nEffect, ET_STEPPED) == 1, W);
    if (lpVInfo->nDrawX == 0) EndTransition();

    BitBlt(lpVInfo->hdcPrev, s, 0, W, H, lpVInfo->hdcPrev, 0, 0, SRCCOPY);  // push the old screen
    BitBlt(lpVInfo->hdcPrev, lpVInfo->nDrawX, 0, W, H, lpVInfo->hdcPicture, 0, 0, SRCCOPY);
    PresentFrame();
}

void PageScrollDown(LPVIEWINFO lpVInfo) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (lpVInfo->bBegun != 1) {
        if (BeginTransition(lpVInfo, 3) != 1) return;
        lpVInfo->nDrawX = 0;
        lpVInfo->nDrawY = -H;
    }
    const int s = PageStep(&lpVInfo->nDrawY, HasEffectTrait(lpVInfo->nEffect, ET_STEPPED) == 1, H);
    if (lpVInfo->nDrawY == 0) EndTransition();

    BitBlt(lpVInfo->hdcPrev, 0, s, W, H, lpVInfo->hdcPrev, 0, 0, SRCCOPY);  // push the old screen
    BitBlt(lpVInfo->hdcPrev, 0, lpVInfo->nDrawY, W, H, lpVInfo->hdcPicture, 0, 0, SRCCOPY);
    PresentFrame();
}
