// The slideshow thread: the picture search, the wait for the slideshow to
// start, then one frame (or a turn of a pose) per loop until told to stop.
//
// A pose does not poll: the thread sleeps until the hold time is over, a stop
// is asked for, or the music has stopped and is due to be started again.
// When the music cannot be started, it is tried again at most once a second.
#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "saver/core/frame_trace.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/music/music.h"
#include "saver/pictures/pictures.h"
#include "saver/settings/settings.h"

namespace {

const DWORD kMusicRetryPeriod = 1000;

DWORD HoldTime(LPVIEWINFO lpVInfo) {
    if (HasEffectTrait(lpVInfo->nEffect, ET_HOLD_POSE_SECOND)) return (DWORD)lpVInfo->nPoseSecond * 1000;
    return (DWORD)lpVInfo->nChangeTime * 1000;
}

HANDLE WakeEvent(void) {
    static HANDLE hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return hEvent;
}

// The last time this thread tried to start the music.
int s_bMusicTried;
DWORD s_dwMusicTry;

// Milliseconds until the music is due to be started again: 0 when it is due
// now, INFINITE while it plays or there is nothing to play.
DWORD MusicDueIn(LPVIEWINFO lpVInfo, DWORD t) {
    if (LoadHandOver(&lpVInfo->bPlaying) == 1 || LoadHandOver(&lpVInfo->nSoundCount) <= 0) return INFINITE;
    if (!s_bMusicTried) return 0;
    DWORD dwSince = t - s_dwMusicTry;
    return dwSince >= kMusicRetryPeriod ? 0 : kMusicRetryPeriod - dwSince;
}

void RestartMusicIfDue(LPVIEWINFO lpVInfo) {
    DWORD t = GetTickCount();
    if (MusicDueIn(lpVInfo, t) != 0) return;
    s_bMusicTried = 1;
    s_dwMusicTry = t;
    NextMusic();
}

// Says on standard error why a search found no picture (the screen shows
// the title picture): no folder set, a folder that cannot be read, one that
// is empty, or one whose files are none of the enabled picture formats.
void ReportNoPictures(LPVIEWINFO lpVInfo) {
    const char* szFolder = lpVInfo->szBitmapPath;
    if (szFolder[0] == '\0') {
        fprintf(stderr, "orrelun_122: no picture folder is set (BITMAP_PATH)\n");
        return;
    }
    DIR* dir = opendir(szFolder);
    if (!dir) {
        fprintf(stderr, "orrelun_122: the picture folder %s cannot be read: %s\n", szFolder, strerror(errno));
        return;
    }
    int nEntries = 0;
    while (dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) nEntries++;
    closedir(dir);
    if (nEntries == 0)
        fprintf(stderr, "orrelun_122: the picture folder %s is empty\n", szFolder);
    else
        fprintf(stderr, "orrelun_122: the picture folder %s holds no picture of the enabled formats\n", szFolder);
}

}  // namespace

int IsTerminating(void) { return LoadHandOver(&GetViewInfo()->bTerminateFlag); }

void WakeSlideshowThread(void) {
    if (HANDLE h = WakeEvent()) SetEvent(h);
}

void ThreadMain(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    int nReadPos = lpVInfo->nPictureIndex;
    s_bMusicTried = 0;

    SearchPictures();
    if (lpVInfo->nPictureCount <= 0 && LoadHandOver(&lpVInfo->bTerminateFlag) != 1) ReportNoPictures(lpVInfo);
    StoreHandOver(&lpVInfo->nStartLevel, 1);

    while (LoadHandOver(&lpVInfo->nStartLevel) != 2) {
        if (LoadHandOver(&lpVInfo->bTerminateFlag) == 1) goto stop;
        Sleep(100);
    }
    if (LoadHandOver(&lpVInfo->bTerminateFlag) == 1) goto stop;

    while (LoadHandOver(&lpVInfo->bTerminateFlag) != 1) {
        FrameTraceBegin();
        RestartMusicIfDue(lpVInfo);
        DWORD t = GetTickCount();
        if (lpVInfo->bPosing == 1) {
            if (lpVInfo->bPreview != 1 && nReadPos != lpVInfo->nPictureIndex) {
                WriteReadFilePos();
                nReadPos = lpVInfo->nPictureIndex;
            }
            DWORD dwHeld = (DWORD)(t - lpVInfo->dwPoseStart);
            DWORD dwHold = HoldTime(lpVInfo);
            DWORD dwWait;
            if (dwHeld > dwHold) {
                lpVInfo->bPosing = 0;
                dwWait = 0;
            } else {
                // The pose ends on the first tick after the hold time.
                dwWait = dwHold - dwHeld + 1;
                DWORD dwMusic = MusicDueIn(lpVInfo, t);
                if (dwMusic < dwWait) dwWait = dwMusic;
            }
            WaitForSingleObject(WakeEvent(), dwWait);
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
