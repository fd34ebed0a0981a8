// The saver window's procedure: start of the view, music and slideshow
// thread, the loading text until the search is done, which input may end the
// saver, the next music when a piece ends, and the stop sequence.
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/music/music.h"
#include "saver/pictures/pictures.h"

#define SS_TIMER_ID 32767
#define SS_TIMER_PERIOD 100
// Milliseconds after creation during which mouse movement is ignored.
#define SS_MOUSE_GRACE 3000

namespace {
DWORD s_dwCreateTick;
int s_bGotFirstMessage;
// Tells StopSequence whether there is a thread to wait for.
int s_bThreadStarted;

void ThreadEntry(void*) { ThreadMain(); }

// Stops the slideshow thread before freeing the lists and the view, which that thread may still be
// using until it answers.
void StopSequence(HWND hWnd) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    ShowWindow(hWnd, SW_HIDE);

    StoreHandOver(&lpVInfo->bTerminateFlag, 1);
    WakeSlideshowThread();
    // The wait ends when the flag is no longer 1, which takes the other thread; without one, the
    // loop would never finish.
    if (s_bThreadStarted) {
        while (LoadHandOver(&lpVInfo->bTerminateFlag) == 1) Sleep(10);
        s_bThreadStarted = 0;
    }
    if (LoadHandOver(&lpVInfo->bPlaying) == 1) StopMusic();
    if (lpVInfo->bPreview != 1) {
        if (lpVInfo->nPictureCount > 0) FreeFileList(lpVInfo->lpPictureList, &lpVInfo->nPictureCount);
        if (lpVInfo->nSoundCount > 0 && (lpVInfo->nSoundMedia == 1 || lpVInfo->nSoundMedia == 2))
            FreeFileList(lpVInfo->lpSoundList, &lpVInfo->nSoundCount);
    }
    TeardownView();
    RestoreVolumes();
    PostQuitMessage(0);
}
}  // namespace

// For input messages, returning 0 swallows the event, while break passes it to DefScreenSaverProc,
// which may close the saver.
LRESULT ScreenSaverProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    if (!s_bGotFirstMessage) {
        s_bGotFirstMessage = 1;
        s_dwCreateTick = GetTickCount();
    }

    switch (message) {
        case WM_CREATE:
            SetTimer(hWnd, SS_TIMER_ID, SS_TIMER_PERIOD, nullptr);
            InitViewInfo(hWnd);
            InitMusic();
            // The thread starts after InitViewInfo and InitMusic, so it finds the record set up. A
            // result of -1 means that it did not start.
            s_bThreadStarted = crt_beginthread(ThreadEntry, 0, nullptr) != (uintptr_t)-1;
            // Taken again here so that the time spent in initialisation does not use up the mouse
            // grace period.
            s_dwCreateTick = GetTickCount();
            break;

        case WM_DESTROY:
            // At level 2 the WM_TIMER branch has already killed the timer.
            if (LoadHandOver(&lpVInfo->nStartLevel) != 2) KillTimer(hWnd, SS_TIMER_ID);
            StopSequence(hWnd);
            return 0;

        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            if (lpVInfo->bInputKeyboard != 1) return 0;
            break;

        case WM_TIMER:
            // Level 1 comes from the other thread. The surfaces are cleared before level 2 is
            // stored, so a thread that reads 2 also sees them cleared.
            if (LoadHandOver(&lpVInfo->nStartLevel) == 1) {
                KillTimer(hWnd, SS_TIMER_ID);
                ClearSurfaces();
                StoreHandOver(&lpVInfo->nStartLevel, 2);
            } else {
                DrawLoadingText(hWnd);
            }
            break;

        case WM_MOUSEMOVE:
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
            // 0x00000100 is 512 ms.
            if ((DWORD)(GetTickCount() - s_dwCreateTick) < SS_MOUSE_GRACE) return 0;
            if (lpVInfo->bMouseMove != 1) return 0;
            break;

        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
            if (lpVInfo->bMouseClick != 1) return 0;
            break;

        case MM_MCINOTIFY:
            // Only a piece that played to its end leads to the next; an aborted or superseded one
            // does not.
            if (wParam == MCI_NOTIFY_SUCCESSFUL && lpVInfo->bPreview != 1) NextMusic();
            break;

        default:
            break;
    }
    return DefScreenSaverProc(hWnd, message, wParam, lParam);
}

// Fills the three surfaces with the brush each DC has selected, then copies Back to the window so
// that the loading text disappears.
void ClearSurfaces(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    const int w = lpVInfo->nClientWidth, h = lpVInfo->nClientHeight;
    Rectangle(lpVInfo->hdcBack, 0, 0, w, h);
    Rectangle(lpVInfo->hdcPicture, 0, 0, w, h);
    Rectangle(lpVInfo->hdcPrev, 0, 0, w, h);
    HDC hdc = GetDC(lpVInfo->hWnd);
    if (hdc) {
        BitBlt(hdc, 0, 0, w, h, lpVInfo->hdcBack, 0, 0, SRCCOPY);
        ReleaseDC(lpVInfo->hWnd, hdc);
    }
}
