// The frame protocol every transition effect follows: the begin step that
// prepares the surfaces and loads and places the next picture, the picture
// advance, the present step, the commit step, and the extent of the placed
// picture.
#include <vector>

#include "platform/win32.h"
#include "platform/gdi/surfaces.h"
#include "platform/window/present.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/pictures/pictures.h"

namespace {

void FillBlack(LPVIEWINFO lpVInfo, HDC hdc) {
    Rectangle(hdc, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight);
}

int Positive(int n) { return n > 0 ? n : 0; }

// The resets of the effects' per-transition states, one a state type.
std::vector<void (*)(void)>& StateResets() {
    static std::vector<void (*)(void)> resets;
    return resets;
}

// Makes the surfaces ready for the new picture, by AFTER_IMAGE and the
// effect's traits.
void PrepareSurfaces(LPVIEWINFO lpVInfo) {
    const int nEffect = lpVInfo->nEffect;
    if (lpVInfo->bAfterImage == 1) {
        if (HasEffectTrait(nEffect, ET_KEEP_AFTER_IMAGE)) return;
        plat::CopySurfaceTwice(lpVInfo->hdcBack, lpVInfo->hdcPicture, lpVInfo->hdcPrev, lpVInfo->nClientWidth,
                               lpVInfo->nClientHeight);
        return;
    }
    if (HasEffectTrait(nEffect, ET_PREP_PICTURE_ONLY)) {
        FillBlack(lpVInfo, lpVInfo->hdcPicture);
    } else if (HasEffectTrait(nEffect, ET_FROM_BLACK)) {
        FillBlack(lpVInfo, lpVInfo->hdcPrev);
        FillBlack(lpVInfo, lpVInfo->hdcPicture);
        FillBlack(lpVInfo, lpVInfo->hdcBack);
    } else if (HasEffectTrait(nEffect, ET_OVER_SCREEN)) {
        // The new picture is revealed over what is on screen.
    } else {
        FillBlack(lpVInfo, lpVInfo->hdcPicture);
        FillBlack(lpVInfo, lpVInfo->hdcBack);
    }
}

}  // namespace

void RegisterTransitionState(void (*lpfnReset)(void)) { StateResets().push_back(lpfnReset); }

void ResetTransitionStates(void) {
    for (void (*lpfnReset)(void) : StateResets()) lpfnReset();
}

int BeginTransition(LPVIEWINFO lpVInfo, int nDir) {
    ResetTransitionStates();
    PrepareSurfaces(lpVInfo);

    NextPictureIndex(lpVInfo);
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

void NextPictureIndex(LPVIEWINFO lpVInfo) {
    // Compared before adding, so that a stored position of INT_MAX cannot
    // overflow.
    if (lpVInfo->nPictureIndex >= 0 && lpVInfo->nPictureIndex < lpVInfo->nPictureCount - 1)
        lpVInfo->nPictureIndex = lpVInfo->nPictureIndex + 1;
    else
        lpVInfo->nPictureIndex = 0;
}

void PresentFrame(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    // Prev into Back (the status text on it) and onto the window, in one
    // pass where the window takes frames straight from a surface.
    plat::PresentSurface(lpVInfo->hWnd, lpVInfo->hdcPrev, lpVInfo->hdcBack, lpVInfo->nClientWidth,
                         lpVInfo->nClientHeight, lpVInfo->bPrintFileName == 1 ? DrawStatusText : nullptr);
}

void PresentBack(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    if (lpVInfo->bPrintFileName == 1) DrawStatusText();
    plat::PresentSurface(lpVInfo->hWnd, lpVInfo->hdcBack, nullptr, lpVInfo->nClientWidth, lpVInfo->nClientHeight);
}

void CommitPicture(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    plat::CopySurfaceTwice(lpVInfo->hdcBack, lpVInfo->hdcPrev, lpVInfo->hdcPicture, lpVInfo->nClientWidth,
                           lpVInfo->nClientHeight);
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
