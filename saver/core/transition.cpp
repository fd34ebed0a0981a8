// The frame protocol every transition effect follows: the begin step that
// prepares the surfaces and loads and places the next picture, the present
// step, the commit step, and the extent of the placed picture.
#include "platform/win32.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/pictures/pictures.h"

namespace {

void FillBlack(LPVIEWINFO lpVInfo, HDC hdc) {
    Rectangle(hdc, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight);
}

void CopySurface(LPVIEWINFO lpVInfo, HDC hdcDest, HDC hdcSrc) {
    BitBlt(hdcDest, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight, hdcSrc, 0, 0, SRCCOPY);
}

int Positive(int n) { return n > 0 ? n : 0; }

// Makes the surfaces ready for the new picture, by AFTER_IMAGE and the effect.
void PrepareSurfaces(LPVIEWINFO lpVInfo) {
    const int nEffect = lpVInfo->nEffect;
    const bool bScroll = nEffect >= 5 && nEffect <= 12;
    if (lpVInfo->bAfterImage == 1) {
        if (bScroll || nEffect == 48) return;
        CopySurface(lpVInfo, lpVInfo->hdcBack, lpVInfo->hdcPrev);
        CopySurface(lpVInfo, lpVInfo->hdcPicture, lpVInfo->hdcPrev);
        return;
    }
    if (bScroll) {
        FillBlack(lpVInfo, lpVInfo->hdcPicture);
    } else if (nEffect == 25 || nEffect == 26) {
        FillBlack(lpVInfo, lpVInfo->hdcPrev);
        FillBlack(lpVInfo, lpVInfo->hdcPicture);
        FillBlack(lpVInfo, lpVInfo->hdcBack);
    } else if (nEffect == 27 || nEffect == 30 || nEffect == 48) {
        // These effects reveal the new picture over what is on screen.
    } else {
        FillBlack(lpVInfo, lpVInfo->hdcPicture);
        FillBlack(lpVInfo, lpVInfo->hdcBack);
    }
}

}  // namespace

int BeginTransition(LPVIEWINFO lpVInfo, int nDir) {
    PrepareSurfaces(lpVInfo);

    // The next picture, wrapping to the first. Compared before adding, so
    // that a stored position of INT_MAX cannot overflow.
    if (lpVInfo->nPictureIndex >= 0 && lpVInfo->nPictureIndex < lpVInfo->nPictureCount - 1)
        lpVInfo->nPictureIndex = lpVInfo->nPictureIndex + 1;
    else
        lpVInfo->nPictureIndex = 0;
    if (LoadCurrentPicture(lpVInfo) != 1) return 0;

    PlacePicture(1, nDir);
    lpVInfo->bBegun = 1;
    lpVInfo->bMidPosed = 0;

    const int W = lpVInfo->nClientWidth;
    const int H = lpVInfo->nClientHeight;
    const int cx = Positive(lpVInfo->nCenterX);
    const int cy = Positive(lpVInfo->nCenterY);
    switch (nDir) {
    case 0: lpVInfo->nDrawX = W - cx; lpVInfo->nDrawY = cy; break;
    case 1: lpVInfo->nDrawX = cx - W; lpVInfo->nDrawY = cy; break;
    case 2: lpVInfo->nDrawX = cx; lpVInfo->nDrawY = H - cy; break;
    case 3: lpVInfo->nDrawX = cx; lpVInfo->nDrawY = cy - H; break;
    default: lpVInfo->nDrawX = cx; lpVInfo->nDrawY = cy; break;
    }
    return 1;
}

void PresentFrame(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    CopySurface(lpVInfo, lpVInfo->hdcBack, lpVInfo->hdcPrev);
    if (lpVInfo->bPrintFileName == 1) DrawStatusText();
    HDC hdc = GetDC(lpVInfo->hWnd);
    if (!hdc) return;
    CopySurface(lpVInfo, hdc, lpVInfo->hdcBack);
    ReleaseDC(lpVInfo->hWnd, hdc);
}

void CommitPicture(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    CopySurface(lpVInfo, lpVInfo->hdcBack, lpVInfo->hdcPicture);
    CopySurface(lpVInfo, lpVInfo->hdcPrev, lpVInfo->hdcPicture);
}

int GetEffectiveWidth(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    return lpVInfo->nCenterX > 0 ? lpVInfo->nClientWidth - 2 * lpVInfo->nCenterX : lpVInfo->nClientWidth;
}

int GetEffectiveHeight(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    return lpVInfo->nCenterY > 0 ? lpVInfo->nClientHeight - 2 * lpVInfo->nCenterY : lpVInfo->nClientHeight;
}

void EndTransition(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    lpVInfo->dwPoseStart = GetTickCount();
    lpVInfo->bPosing = 1;
    lpVInfo->bBegun = 0;
    lpVInfo->bNextEffect = 1;
}
