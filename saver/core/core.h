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

// Transition frame protocol
int BeginTransition(LPVIEWINFO lpVInfo, int nDir);
void PresentFrame(void);
void CommitPicture(void);
void EndTransition(void);
int GetEffectiveWidth(void);
int GetEffectiveHeight(void);

// Status overlay, loading screen, title screen
void DrawLoadingText(HWND hWnd);
void DrawStatusText(void);
void ShowTitleScreen(HWND hWnd, LPVIEWINFO lpVInfo);
int LoadTitleBitmap(LPVIEWINFO lpVInfo, int nId);
