// The saver's one global state record and the routines of the whole system.
// Flags are 32-bit integers of which only the value 1 means "on".
#pragma once

#include <cstdio>

#include "platform/ole.h"
#include "platform/win32.h"

#define EFFECT_COUNT 74
#define PICTURE_EXT_COUNT 4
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

// ---------------------------------------------------------------------------
// View start-up and shutdown (saver/core)
// ---------------------------------------------------------------------------
void InitViewInfo(HWND hWnd);
int ChangeDisplayMode(int nWidth, int nHeight);
void WriteStartInfo(void);
void TeardownView(void);

// Window procedure and slideshow thread (saver/core)
LRESULT ScreenSaverProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void ClearSurfaces(void);
void ThreadMain(void);
int IsTerminating(void);

// Transition frame protocol (saver/core)
int BeginTransition(LPVIEWINFO lpVInfo, int nDir);
void PresentFrame(void);
void CommitPicture(void);
void EndTransition(void);
int GetEffectiveWidth(void);
int GetEffectiveHeight(void);

// Status overlay, loading screen, title screen (saver/core)
void DrawLoadingText(HWND hWnd);
void DrawStatusText(void);
void ShowTitleScreen(HWND hWnd, LPVIEWINFO lpVInfo);
int LoadTitleBitmap(LPVIEWINFO lpVInfo, int nId);

// ---------------------------------------------------------------------------
// Picture catalogue (saver/pictures)
// ---------------------------------------------------------------------------
void SearchPictures(void);
void CountFiles(const char* szFolder, const char* szExt, int* lpnCount, int bSubFolders, int nMax,
                DWORD dwStartTick, DWORD dwTimeLimit);
void CollectFiles(const char* szFolder, const char* szExt, char** lpList, int* lpnCount, int bSubFolders,
                  int nMax);
void AllocFileList(char*** lplpList, int* lpnCount);
void FreeFileList(char** lpList, int* lpnCount);
void SortPictureList(void);
void ShufflePictureList(void);
int CompareFileNames(const void* a, const void* b);

int LoadCurrentPicture(LPVIEWINFO lpVInfo);
int LoadPictureFile(IPicture** lplpPicture, const char* szPath);
int ReadFileToMemory(const char* szPath, HGLOBAL* lphMem, DWORD* lpdwSize);
void GetPictureSize(void);

void PlacePicture(int bNewRandom, int nDir);
void RenderNaturalSize(int bNewRandom, int nDir);
void RenderScaled(int bNewRandom, int nDir, int nWidth, int nHeight);
void CalcRandomPosition(int nWidth, int nHeight, int nAreaWidth, int nAreaHeight, int* lpnX, int* lpnY);

// ---------------------------------------------------------------------------
// Effect catalogue, selection and dispatch (saver/effects/block)
// ---------------------------------------------------------------------------
void BuildEffectList(void);
void ShuffleEffectList(void);
void NextEffect(void);
// Calls the routine of nEffect once (one frame), with the depth variants.
void DispatchEffect(LPVIEWINFO lpVInfo);
// Display name of effect id 0..73 (UTF-8), or null.
const char* GetEffectName(int nId);

// ---------------------------------------------------------------------------
// Background music and mixer (saver/music)
// ---------------------------------------------------------------------------
void InitMusic(void);
void StartFirstMusic(void);
void NextMusic(void);
void StopMusic(void);
int ReadNextPlaylistEntry(void);
void SortSoundList(void);
void ShuffleSoundList(void);
void ShuffleTrackList(void);
void TrimLineEnd(char* szLine);

int ApplyVolumes(void);
void RestoreVolumes(void);
int GetMasterVolume(int* lpnPercent);
int SetMasterVolume(int nPercent);
int OpenMixer(void);
int FindMasterVolumeControl(void);

// ---------------------------------------------------------------------------
// Settings (saver/settings)
// ---------------------------------------------------------------------------
void LoadSettings(void);
void SaveSettings(void);
void WriteReadFilePos(void);
void DeleteSettingsFile(void);
// Full path of the settings file into szPath (PATH_BUF bytes).
void GetSettingsFilePath(char* szPath);
// Points the program at another settings file (null restores the default).
void SetSettingsFileOverride(const char* szPath);
// Settings mode: shows the configuration dialog; returns the exit code.
int RunConfigureDialog(HWND hParent);
