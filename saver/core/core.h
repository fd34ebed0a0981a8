// The core's entry points: view start-up and shutdown, the window procedure
// and the slideshow thread, the transition frame protocol, the status overlay
// and the title screen.
#pragma once

#include "saver/core/viewinfo.h"

// View start-up and shutdown
void InitViewInfo(HWND hWnd);
void WriteStartInfo(void);
void TeardownView(void);

// Window procedure and slideshow thread
LRESULT ScreenSaverProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void ClearSurfaces(void);
void ThreadMain(void);
int IsTerminating(void);
// Ends the slideshow thread's wait at once (a stop was asked for, or the music
// stopped and may need starting again).
void WakeSlideshowThread(void);

// Transition frame protocol
int BeginTransition(LPVIEWINFO lpVInfo, int nDir);
// The effects' per-transition state (TransitionState in
// saver/effects/effects.h): each state registers how it is put back at its
// start, and every begin step puts all of them back.
void RegisterTransitionState(void (*lpfnReset)(void));
void ResetTransitionStates(void);
// The next picture of the list, wrapping to the first (the begin step's
// advance, for the routines that load their pictures themselves).
void NextPictureIndex(LPVIEWINFO lpVInfo);
// The present step: Prev to Back, then PresentBack.
void PresentFrame(void);
// The present step of a frame composed on Back: the status text, then Back to
// the window.
void PresentBack(void);
void CommitPicture(void);
void EndTransition(void);
int GetEffectiveWidth(void);
int GetEffectiveHeight(void);

// Status overlay, loading screen, title screen
void DrawLoadingText(HWND hWnd);
void DrawStatusText(void);
void ShowTitleScreen(HWND hWnd, LPVIEWINFO lpVInfo);
int LoadTitleBitmap(LPVIEWINFO lpVInfo, int nId);
