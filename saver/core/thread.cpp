// The slideshow thread: the picture search, the wait for the slideshow to
// start, then one frame (or a turn of a pose) per loop until told to stop.
#include "saver/core/frame_trace.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/music/music.h"
#include "saver/pictures/pictures.h"
#include "saver/settings/settings.h"

namespace {
DWORD HoldTime(LPVIEWINFO lpVInfo) {
    if (HasEffectTrait(lpVInfo->nEffect, ET_HOLD_POSE_SECOND)) return (DWORD)lpVInfo->nPoseSecond * 1000;
    return (DWORD)lpVInfo->nChangeTime * 1000;
}
}  // namespace

int IsTerminating(void) { return LoadHandOver(&GetViewInfo()->bTerminateFlag); }

void ThreadMain(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    int nReadPos = lpVInfo->nPictureIndex;

    SearchPictures();
    StoreHandOver(&lpVInfo->nStartLevel, 1);

    while (LoadHandOver(&lpVInfo->nStartLevel) != 2) {
        if (LoadHandOver(&lpVInfo->bTerminateFlag) == 1) goto stop;
        Sleep(100);
    }
    if (LoadHandOver(&lpVInfo->bTerminateFlag) == 1) goto stop;

    while (LoadHandOver(&lpVInfo->bTerminateFlag) != 1) {
        FrameTraceBegin();
        if (lpVInfo->bPlaying != 1 && lpVInfo->nSoundCount > 0) NextMusic();
        DWORD t = GetTickCount();
        if (lpVInfo->bPosing == 1) {
            if (lpVInfo->bPreview != 1 && nReadPos != lpVInfo->nPictureIndex) {
                WriteReadFilePos();
                nReadPos = lpVInfo->nPictureIndex;
            }
            if ((DWORD)(t - lpVInfo->dwPoseStart) > HoldTime(lpVInfo)) lpVInfo->bPosing = 0;
            Sleep(1);
            continue;
        }
        if (lpVInfo->nPictureCount <= 0) {
            ShowTitleScreen(lpVInfo->hWnd, lpVInfo);
        } else {
            if (lpVInfo->bNextEffect == 1) NextEffect();
            DispatchEffect(lpVInfo);
        }
        FrameTraceEnd(lpVInfo);
        int d = lpVInfo->nFrameDelay - (int)(GetTickCount() - t);
        if (d > 0) Sleep((DWORD)d);
    }

stop:
    StoreHandOver(&lpVInfo->bTerminateFlag, 0);
}
