// Wipes and rolls.
//
// The wipes uncover the new picture inside its own rectangle, one pixel
// column (or row) per frame: the in-out wipes (WipeInOutRight/Down) start
// from black, hold the whole picture, then cover it with black again in the
// same direction; the wipes in (WipeInRight/Left/Up/Down) wipe the picture in
// over the screen and end. The rolls (RollInRight/Left/Up/Down) uncover whole
// client columns (rows) in steps of an eighth of the client, 100 ms apart.
//
// The progress is the transition's WipeState; the in-out wipes share the
// InOutPhase with the in-out blinds.
#include "saver/effects/effects.h"
#include "saver/core/core.h"

namespace {

struct WipeState {
    int nPos = 0;  // the wipe's column (row) or the roll's extent
};

const DWORD ROLL_WAIT_MS = 100;

// The rectangle the wipes work in: the placed picture's corner (the random
// one when the picture was placed at random) and its effective extent.
struct WipeRect {
    int x0, y0, effW, effH;
};

WipeRect PictureRect(LPVIEWINFO lpVInfo) {
    WipeRect r;
    if (lpVInfo->nDrawPosition == 1) {
        r.x0 = lpVInfo->nRndX;
        r.y0 = lpVInfo->nRndY;
    } else {
        r.x0 = lpVInfo->nDrawX;
        r.y0 = lpVInfo->nDrawY;
    }
    r.effW = GetEffectiveWidth();
    r.effH = GetEffectiveHeight();
    return r;
}

// The first call begins the transition; false when the picture could not be
// loaded (nothing is drawn this frame).
bool BeginIfNeeded(LPVIEWINFO lpVInfo) {
    if (lpVInfo->bBegun == 1) return true;
    return BeginTransition(lpVInfo, 4) == 1;
}

// Copies the block (x, y), w x h, from the Picture surface into Prev.
void CopyFromPicture(LPVIEWINFO lpVInfo, int x, int y, int w, int h) {
    BitBlt(lpVInfo->hdcPrev, x, y, w, h, lpVInfo->hdcPicture, x, y, SRCCOPY);
}

// One frame of an in-out wipe. V counts columns (bVertical false) or rows.
void WipeInOutFrame(LPVIEWINFO lpVInfo, int* lpnWipePos, bool bVertical) {
    if (!BeginIfNeeded(lpVInfo)) return;
    int& bOutPhase = TransitionState<InOutPhase>().bOutPhase;
    const WipeRect r = PictureRect(lpVInfo);

    // The uncovering always starts from a black screen.
    if (*lpnWipePos == 0 && bOutPhase == 0 && lpVInfo->bAfterImage != 1) {
        Rectangle(lpVInfo->hdcPrev, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight);
    }

    const int V = ++*lpnWipePos;
    const int w = bVertical ? r.effW : V;
    const int h = bVertical ? V : r.effH;
    if (bOutPhase == 0) {
        CopyFromPicture(lpVInfo, r.x0, r.y0, w, h);
    } else {
        Rectangle(lpVInfo->hdcPrev, r.x0, r.y0, r.x0 + w, r.y0 + h);
        Rectangle(lpVInfo->hdcPicture, r.x0, r.y0, r.x0 + w, r.y0 + h);
    }

    if (V > (bVertical ? r.effH : r.effW)) {
        if (bOutPhase == 0) {
            // The whole picture, then the hold between the phases; the
            // transition goes on after it.
            CopyFromPicture(lpVInfo, r.x0, r.y0, r.effW, r.effH);
            lpVInfo->dwPoseStart = GetTickCount();
            lpVInfo->bPosing = 1;
            bOutPhase = 1;
        } else {
            Rectangle(lpVInfo->hdcPrev, r.x0, r.y0, r.x0 + r.effW, r.y0 + r.effH);
            bOutPhase = 0;
            EndTransition();
        }
        *lpnWipePos = 0;
    }

    PresentFrame();
}

// Which part of the picture rectangle a wipe in has uncovered.
enum WipeDir { WIPE_RIGHT, WIPE_LEFT, WIPE_UP, WIPE_DOWN };

// One frame of a wipe in. The last frame (V one past the extent) also copies
// the line next to the rectangle on the side the wipe moves towards.
void WipeInFrame(LPVIEWINFO lpVInfo, int* lpnWipePos, WipeDir nDir) {
    if (!BeginIfNeeded(lpVInfo)) return;
    const WipeRect r = PictureRect(lpVInfo);

    const int V = ++*lpnWipePos;
    switch (nDir) {
    case WIPE_RIGHT: CopyFromPicture(lpVInfo, r.x0, r.y0, V, r.effH); break;
    case WIPE_LEFT: CopyFromPicture(lpVInfo, r.x0 + r.effW - V, r.y0, V, r.effH); break;
    case WIPE_UP: CopyFromPicture(lpVInfo, r.x0, r.y0 + r.effH - V, r.effW, V); break;
    case WIPE_DOWN: CopyFromPicture(lpVInfo, r.x0, r.y0, r.effW, V); break;
    }

    const bool bVertical = nDir == WIPE_UP || nDir == WIPE_DOWN;
    if (V > (bVertical ? r.effH : r.effW)) {
        *lpnWipePos = 0;
        EndTransition();
    }

    PresentFrame();
}

// An eighth of the client extent; at least one pixel, so that a roll on a
// client narrower (lower) than 8 pixels still reaches its end.
int EighthOf(int nExtent) {
    const int n = nExtent / 8;
    return n > 0 ? n : 1;
}

enum RollDir { ROLL_RIGHT, ROLL_LEFT, ROLL_UP, ROLL_DOWN };

// One frame of a roll: whole client columns (rows), margins included.
void RollInFrame(LPVIEWINFO lpVInfo, int* lpnRollPos, RollDir nDir) {
    if (!BeginIfNeeded(lpVInfo)) return;
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    const bool bVertical = nDir == ROLL_UP || nDir == ROLL_DOWN;

    *lpnRollPos += EighthOf(bVertical ? H : W);
    const int R = *lpnRollPos;
    switch (nDir) {
    case ROLL_RIGHT: CopyFromPicture(lpVInfo, 0, 0, R, H); break;
    case ROLL_LEFT: CopyFromPicture(lpVInfo, W - R, 0, R, H); break;
    case ROLL_UP: CopyFromPicture(lpVInfo, 0, H - R, W, R); break;
    case ROLL_DOWN: CopyFromPicture(lpVInfo, 0, 0, W, R); break;
    }
    PresentFrame();

    if (R > (bVertical ? H : W)) {
        *lpnRollPos = 0;
        EndTransition();
    }
    Sleep(ROLL_WAIT_MS);
}

}  // namespace

void WipeInOutRight(LPVIEWINFO lpVInfo) { WipeInOutFrame(lpVInfo, &TransitionState<WipeState>().nPos, false); }
void WipeInOutDown(LPVIEWINFO lpVInfo) { WipeInOutFrame(lpVInfo, &TransitionState<WipeState>().nPos, true); }
void WipeInRight(LPVIEWINFO lpVInfo) { WipeInFrame(lpVInfo, &TransitionState<WipeState>().nPos, WIPE_RIGHT); }
void WipeInLeft(LPVIEWINFO lpVInfo) { WipeInFrame(lpVInfo, &TransitionState<WipeState>().nPos, WIPE_LEFT); }
void WipeInUp(LPVIEWINFO lpVInfo) { WipeInFrame(lpVInfo, &TransitionState<WipeState>().nPos, WIPE_UP); }
void WipeInDown(LPVIEWINFO lpVInfo) { WipeInFrame(lpVInfo, &TransitionState<WipeState>().nPos, WIPE_DOWN); }
void RollInRight(LPVIEWINFO lpVInfo) { RollInFrame(lpVInfo, &TransitionState<WipeState>().nPos, ROLL_RIGHT); }
void RollInLeft(LPVIEWINFO lpVInfo) { RollInFrame(lpVInfo, &TransitionState<WipeState>().nPos, ROLL_LEFT); }
void RollInUp(LPVIEWINFO lpVInfo) { RollInFrame(lpVInfo, &TransitionState<WipeState>().nPos, ROLL_UP); }
void RollInDown(LPVIEWINFO lpVInfo) { RollInFrame(lpVInfo, &TransitionState<WipeState>().nPos, ROLL_DOWN); }
