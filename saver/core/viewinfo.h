// The saver's one global state record and the routines of the whole system.
// Flags are 32-bit integers of which only the value 1 means "on".
#pragma once

#include <cstdio>

#include "platform/ole.h"
#include "platform/win32.h"
#include "saver/effects/catalogue.h"  // EFFECT_COUNT

#define PICTURE_EXT_COUNT 8
#define SOUND_EXT_COUNT 4
#define TRACK_LIST_MAX 128
#define PREVIEW_PICTURE_SLOTS 326
#define PREVIEW_SOUND_SLOTS 65
#define PATH_BUF 261

typedef struct tagVIEWINFO {
    // Overlay font and colour
    LOGFONTA lfFont;
    CHOOSEFONTA cfFont;
    HFONT hFont;
    HGDIOBJ hOldFont;

    // Mode and window
    int bPrintFileName;
    HWND hWnd;
    HINSTANCE hInstance;
    HBITMAP hBitmapTitle;
    DWORD dwPoseStart;
    volatile int bTerminateFlag;  // shared hand-over, polled by both threads
    int bPreview;
    volatile int nStartLevel;     // shared hand-over, polled by both threads
    int nBitsPixel;
    HBRUSH hBrushBlack;

    // Surfaces
    HDC hdcBack;
    HBITMAP hBitmapBack;
    BYTE* byBits;
    HDC hdcPicture;
    HBITMAP hBitmapPicture;
    BYTE* byBitsPicture;
    HDC hdcPrev;
    HBITMAP hBitmapPrev;
    BYTE* byBitsPrev;
    IPicture* lpPicture;

    // Timing and display settings
    int nFrameDelayTable[5];
    int nDrawPosition;
    int nDirection;
    int nScrollSpeed;
    int nFrameDelay;
    int nPoseSecond;
    int nDisplayOrder;
    int nDisplaySize;
    int nDrawPictureSize;

    // Transition state
    int nDrawX, nDrawY;
    int nRndX, nRndY;
    int nCenterX, nCenterY;
    int bMidPosed;
    int bPosing;
    int bBegun;

    // Picture catalogue
    char szBitmapPath[PATH_BUF];
    char szBitmapPathLoaded[PATH_BUF];
    int bPictureExt[PICTURE_EXT_COUNT];
    char** lpPictureList;
    int nPictureCount;
    int nPictureIndex;
    int bSearchLowerFolder;
    int bAfterImage;

    // Picture size and effects
    int nHimetricWidth, nHimetricHeight;
    int nClientWidth, nClientHeight;
    int dx, dy;
    int nEffect;
    int nEffectCount;
    int nEffectCursor;
    int nEffectList[EFFECT_COUNT];
    int bEffectEnable[EFFECT_COUNT];
    int bRandomEffect;
    int bNextEffect;
    int nChangeTime;

    // Music, search limit, end conditions
    FILE* fpPlaylist;
    int nPlaylistLine;
    int bSoundExt[SOUND_EXT_COUNT];
    char szM3uSoundFileName[PATH_BUF];
    char szSoundPath[PATH_BUF];
    char** lpSoundList;
    int nSoundCount;
    int nSoundIndex;
    int* lpTrackList;
    volatile int bPlaying;
    int nTrackList[TRACK_LIST_MAX];
    int bSearchLowerSoundFolder;
    int nSoundMedia;
    int nSoundOrder;
    HCURSOR hCursorLink;
    int nMaxSearchFileNum;
    int bMouseMove;
    int bMouseClick;
    int bInputKeyboard;

    // Mixer
    int bVolumeSet;
    int nMixerSetting;
    int nSaveWaveRight, nSaveWaveLeft;
    int nVolumeWave;
    int nSaveMidiRight, nSaveMidiLeft;
    int nVolumeMidi;
    int nVolumeMaster;
    int nSaveMasterVolume;
    int bWaveSaved, bMidiSaved, bMasterSaved;
} VIEWINFO, *LPVIEWINFO;

// The address of the one record; never null.
LPVIEWINFO GetViewInfo(void);

// The two hand-over fields (nStartLevel, bTerminateFlag) are single 32-bit
// stores polled by the other thread. These give the store release and the
// poll acquire order, so that what one thread wrote before its store (the
// picture list, the cleared surfaces) is what the other sees after its poll.
// On x86 they are the same plain moves.
inline int LoadHandOver(const volatile int* lpnField) { return __atomic_load_n(lpnField, __ATOMIC_ACQUIRE); }
inline void StoreHandOver(volatile int* lpnField, int nValue) { __atomic_store_n(lpnField, nValue, __ATOMIC_RELEASE); }
