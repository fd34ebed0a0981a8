// Placing the loaded picture on the Picture surface: its drawn size by
// DRAW_PICTURE_SIZE, its corner centred or at random by DRAW_POSTION.
#include "platform/ole.h"
#include "platform/win32.h"
#include "saver/core/viewinfo.h"
#include "saver/pictures/pictures.h"
#include "saver/pictures/pictures_internal.h"

namespace {

// The whole picture, upright, into (x, y, cx, cy) of the Picture surface.
void DrawPicture(LPVIEWINFO lpVInfo, int x, int y, int cx, int cy) {
    if (!lpVInfo->lpPicture || !lpVInfo->hdcPicture) return;
    lpVInfo->lpPicture->Render(lpVInfo->hdcPicture, x, y, cx, cy, 0, lpVInfo->nHimetricHeight,
                               lpVInfo->nHimetricWidth, -lpVInfo->nHimetricHeight, nullptr);
}

// Draws a picture of cx x cy whose centred corner is (nCentredX, nCentredY),
// at that corner or at a random one. The random corner comes from a picture
// of nRandomWidth x nRandomHeight in the client area.
void DrawAtPosition(LPVIEWINFO lpVInfo, int bNewRandom, int nDir, int nCentredX, int nCentredY, int cx,
                    int cy, int nRandomWidth, int nRandomHeight) {
    if (lpVInfo->nDrawPosition != 1) {
        DrawPicture(lpVInfo, nCentredX, nCentredY, cx, cy);
        return;
    }
    if (bNewRandom == 1)
        CalcRandomPosition(nRandomWidth, nRandomHeight, lpVInfo->nClientWidth, lpVInfo->nClientHeight,
                           &lpVInfo->nRndX, &lpVInfo->nRndY);
    if (HasEffectTrait(lpVInfo->nEffect, ET_ALONG_CENTRED)) {
        // The coordinate along the movement stays centred: the scroll's start
        // and rest positions are computed from nCenterX/nCenterY.
        if (nDir == 0 || nDir == 1)
            DrawPicture(lpVInfo, nCentredX, lpVInfo->nRndY, cx, cy);
        else if (nDir == 2 || nDir == 3)
            DrawPicture(lpVInfo, lpVInfo->nRndX, nCentredY, cx, cy);
        return;
    }
    DrawPicture(lpVInfo, lpVInfo->nRndX, lpVInfo->nRndY, cx, cy);
}

}  // namespace

void CalcRandomPosition(int nWidth, int nHeight, int nAreaWidth, int nAreaHeight, int* lpnX, int* lpnY) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    int rx = nAreaWidth - nWidth > 0 ? (nAreaWidth - nWidth) / 2 : 0;
    int ry = nAreaHeight - nHeight > 0 ? (nAreaHeight - nHeight) / 2 : 0;
    crt_srand((unsigned int)crt_time(nullptr));
    int q = crt_rand() % 4;
    *lpnX = 0;
    *lpnY = 0;
    if (rx > 0) {
        int r = crt_rand() % rx;
        *lpnX = (q == 0 || q == 2) ? lpVInfo->nCenterX + r : lpVInfo->nCenterX - r;
    }
    if (ry > 0) {
        int r = crt_rand() % ry;
        *lpnY = (q == 0 || q == 3) ? lpVInfo->nCenterY + r : lpVInfo->nCenterY - r;
    }
}

static void RenderScaled(int bNewRandom, int nDir, int nWidth, int nHeight) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    DrawAtPosition(lpVInfo, bNewRandom, nDir, lpVInfo->nCenterX, lpVInfo->nCenterY, nWidth, nHeight, nWidth,
                   nHeight);
}

static void RenderNaturalSize(int bNewRandom, int nDir) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    const int CW = lpVInfo->nClientWidth;
    const int CH = lpVInfo->nClientHeight;
    const int dx = lpVInfo->dx;
    const int dy = lpVInfo->dy;
    if (lpVInfo->nCenterX >= 0 && lpVInfo->nCenterY >= 0) {
        DrawAtPosition(lpVInfo, bNewRandom, nDir, lpVInfo->nCenterX, lpVInfo->nCenterY, dx, dy, dx, dy);
    } else if (lpVInfo->nCenterX < lpVInfo->nCenterY) {
        // Overflows more in width: fit to the width.
        int nCalcHeight = (int)((double)CW / (double)dx * (double)dy);
        lpVInfo->nCenterY = (CH - nCalcHeight) / 2;
        DrawAtPosition(lpVInfo, bNewRandom, nDir, 0, lpVInfo->nCenterY, CW, nCalcHeight, dx, nCalcHeight);
    } else {
        // Fit to the height.
        int nCalcWidth = (int)((double)CH / (double)dy * (double)dx);
        lpVInfo->nCenterX = (CW - nCalcWidth) / 2;
        DrawAtPosition(lpVInfo, bNewRandom, nDir, lpVInfo->nCenterX, 0, nCalcWidth, CH, nCalcWidth, dy);
    }
}

void PlacePicture(int bNewRandom, int nDir) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    MeasurePicture(lpVInfo);
    const int CW = lpVInfo->nClientWidth;
    const int CH = lpVInfo->nClientHeight;
    const int dx = lpVInfo->dx;
    const int dy = lpVInfo->dy;
    // A picture without extent has nothing to draw (and no ratio to fit by).
    if (dx <= 0 || dy <= 0) return;

    static const int nBoxWidth[] = {0, 0, 320, 640, 800};
    static const int nBoxHeight[] = {0, 0, 240, 480, 600};
    int nMode = lpVInfo->nDrawPictureSize;
    switch (nMode) {
    case 0:
        lpVInfo->nCenterX = (CW - dx) / 2;
        lpVInfo->nCenterY = (CH - dy) / 2;
        RenderNaturalSize(bNewRandom, nDir);
        break;
    case 1:
    case 2:
    case 3:
    case 4: {
        int W = nMode == 1 ? CW : nBoxWidth[nMode];
        int H = nMode == 1 ? CH : nBoxHeight[nMode];
        double rw = (double)W / (double)dx;
        double rh = (double)H / (double)dy;
        double r = rw;
        if (rw > rh) r = rh;
        int w = (int)((double)dx * r);
        int h = (int)((double)dy * r);
        lpVInfo->nCenterX = (CW - w) / 2;
        lpVInfo->nCenterY = (CH - h) / 2;
        RenderScaled(bNewRandom, nDir, w, h);
        break;
    }
    case 5:
        lpVInfo->nCenterX = 0;
        lpVInfo->nCenterY = 0;
        RenderScaled(bNewRandom, nDir, CW, CH);
        break;
    case 6:
    case 7:
    case 8: {
        int W = nBoxWidth[nMode - 4];
        int H = nBoxHeight[nMode - 4];
        lpVInfo->nCenterX = (CW - W) / 2;
        lpVInfo->nCenterY = (CH - H) / 2;
        RenderScaled(bNewRandom, nDir, W, H);
        break;
    }
    default:
        break;
    }
}
