// Weak fallbacks for routines whose real implementation is not linked in yet.
// A strong definition anywhere in the program replaces each of these.
// Effect routines fall back to the plain slide.
#include "saver/core/viewinfo.h"
#include "saver/effects/effects.h"
#include "platform/ole.h"
#include "platform/clock.h"
#include <cstdio>
#include "platform/picture/prefetch.h"

// Lets the program link and start while whole groups of its routines are absent: drawing, windows,
// memory, settings, pictures, music and effects. Functions with a result return zero, false or
// null, and output parameters stay as the caller set them, apart from the two offsets that
// GetZoomShift clears. The choice is made at link time and for each symbol separately, so real and
// fallback routines can be mixed freely. Effect routines pass their view on to Slide, which is
// weak as well, so a single real Slide gives all of those effects something to show.
#define WEAK __attribute__((weak))

// Null is the Win32 failure value for a device context, so a caller that checks the handle stops
// here instead of drawing.
WEAK HDC CreateCompatibleDC(HDC hdc) { return 0; }
WEAK BOOL DeleteDC(HDC hdc) { return 0; }
WEAK HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) { return 0; }
WEAK HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits, const BITMAPINFO* pbmi, UINT iUsage) { return 0; }
// Besides the null handle, nothing is written to ppvBits. A caller must test the returned handle
// before it touches the pixel pointer.
WEAK HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, void* hSection, DWORD offset) { return 0; }
WEAK HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) { return 0; }
WEAK BOOL DeleteObject(HGDIOBJ ho) { return 0; }
// Zero bytes copied: the structure at pv keeps its earlier contents, so its fields mean something
// only after a nonzero result.
WEAK int GetObjectA(HGDIOBJ h, int c, LPVOID pv) { return 0; }
WEAK HGDIOBJ GetStockObject(int i) { return 0; }
WEAK HBRUSH CreateSolidBrush(COLORREF color) { return 0; }
WEAK BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) { return 0; }
WEAK BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) { return 0; }
WEAK BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) { return 0; }
WEAK int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) { return 0; }
WEAK int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* lpbmi, UINT usage) { return 0; }
WEAK int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi, UINT ColorUse) { return 0; }
WEAK int SetBkMode(HDC hdc, int mode) { return 0; }
WEAK COLORREF SetBkColor(HDC hdc, COLORREF color) { return 0; }
WEAK COLORREF SetTextColor(HDC hdc, COLORREF color) { return 0; }
WEAK BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) { return 0; }
// The size at psizl is not filled in. Text layout has to check the result before it uses the
// extent.
WEAK BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, SIZE* psizl) { return 0; }
WEAK HFONT CreateFontIndirectA(const LOGFONTA* lplf) { return 0; }
WEAK int GetDeviceCaps(HDC hdc, int index) { return 0; }
WEAK HDC GetDC(HWND hWnd) { return 0; }
WEAK int ReleaseDC(HWND hWnd, HDC hDC) { return 0; }
// A zero result means that lpRect was not written, so width and height must not be computed from
// it unless the call succeeded.
WEAK BOOL GetClientRect(HWND hWnd, RECT* lpRect) { return 0; }
WEAK BOOL ShowWindow(HWND hWnd, int nCmdShow) { return 0; }
WEAK BOOL DestroyWindow(HWND hWnd) { return 0; }
// Zero is the Win32 sign that no timer was created, and no timer messages follow from this call.
WEAK uintptr_t SetTimer(HWND hWnd, uintptr_t nIDEvent, UINT uElapse, void* lpTimerFunc) { return 0; }
WEAK BOOL KillTimer(HWND hWnd, uintptr_t uIDEvent) { return 0; }
WEAK BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) { return 0; }
WEAK void PostQuitMessage(int nExitCode) { }
// This is a null pointer and not an empty string, so the result needs a check before it is parsed.
WEAK LPSTR GetCommandLineA(void) { return 0; }
WEAK HINSTANCE GetWindowInstance(HWND hWnd) { return 0; }
WEAK LRESULT DefScreenSaverProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) { return 0; }
WEAK int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) { return 0; }
WEAK BOOL EnumDisplaySettingsA(LPCSTR lpszDeviceName, DWORD iModeNum, DEVMODEA* lpDevMode) { return 0; }
WEAK LONG ChangeDisplaySettingsA(DEVMODEA* lpDevMode, DWORD dwFlags) { return 0; }
// The clock stands still at 0, so the difference between two readings is 0 as well, however much
// time has passed.
WEAK DWORD GetTickCount(void) { return 0; }
// Returns at once. Together with the fixed tick count above, neither waiting nor measuring time
// has an effect under the fallbacks.
WEAK void Sleep(DWORD ms) { }
WEAK void OutputDebugStringA(LPCSTR s) { }
WEAK DWORD GetModuleFileNameA(HINSTANCE hModule, LPSTR lpFilename, DWORD nSize) { return 0; }
// Null reports a failed allocation, the same answer a caller has to handle when memory runs out.
// GlobalLock and GlobalSize match it with null and 0.
WEAK HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes) { return 0; }
WEAK LPVOID GlobalLock(HGLOBAL hMem) { return 0; }
WEAK BOOL GlobalUnlock(HGLOBAL hMem) { return 0; }
WEAK HGLOBAL GlobalFree(HGLOBAL hMem) { return 0; }
WEAK size_t GlobalSize(HGLOBAL hMem) { return 0; }
WEAK UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, int nDefault, LPCSTR lpFileName) { return 0; }
WEAK DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) { return 0; }
WEAK BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) { return 0; }
WEAK void crt_srand(unsigned int seed) { }
// The seed given to crt_srand is not kept, and each call yields 0. A pick such as crt_rand() % n
// therefore selects index 0 for every n above 0.
WEAK int crt_rand(void) { return 0; }
WEAK int64_t crt_time(int64_t* t) { return 0; }
WEAK void crt_splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) { }
WEAK int crt_stricmp(const char* a, const char* b) { return 0; }
WEAK int crt_strnicmp(const char* a, const char* b, size_t n) { return 0; }

// A const at namespace scope is private to its file in C++ unless it is declared extern, and a
// weak symbol has to be visible to the linker. Only the first member is given a value; the
// remaining ones are zero-initialised.
WEAK extern const IID IID_IPicture = {1};
WEAK HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) { return 0; }
WEAK HRESULT OleLoadPicture(IStream* lpstream, LONG lSize, BOOL fRunmode, REFIID riid, LPVOID* lplpvObj) { return 0; }
// For functions with C++ linkage the parameter types are part of the symbol name. When a signature
// changes in the real routine it must change here too, or the two become separate overloads and
// the fallback no longer stands in for it.
WEAK void InitViewInfo(HWND hWnd) { }
WEAK int ChangeDisplayMode(int nWidth, int nHeight) { return 0; }
WEAK void WriteStartInfo(void) { }
WEAK void TeardownView(void) { }
WEAK LRESULT ScreenSaverProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) { return 0; }
WEAK void ClearSurfaces(void) { }
WEAK void ThreadMain(void) { }
// Zero tells a polling loop to go on, so a stop request cannot be seen through this fallback.
WEAK int IsTerminating(void) { return 0; }
// Zero is the result that the transition test expects for a picture that cannot be read, and that
// test also expects bBegun to stay 0 in that case.
WEAK int BeginTransition(LPVIEWINFO lpVInfo, int nDir) { return 0; }
WEAK void PresentFrame(void) { }
WEAK void CommitPicture(void) { }
WEAK void EndTransition(void) { }
WEAK int GetEffectiveWidth(void) { return 0; }
WEAK int GetEffectiveHeight(void) { return 0; }
WEAK void DrawLoadingText(HWND hWnd) { }
WEAK void DrawStatusText(void) { }
WEAK void ShowTitleScreen(HWND hWnd, LPVIEWINFO lpVInfo) { }
WEAK int LoadTitleBitmap(LPVIEWINFO lpVInfo, int nId) { return 0; }
WEAK void SearchPictures(void) { }
// The counter at lpnCount is not touched, so it shows 0 files only if the caller cleared it
// beforehand.
WEAK void CountFiles(const char* szFolder, const char* szExt, int* lpnCount, int bSubFolders, int nMax, DWORD dwStartTick, DWORD dwTimeLimit) { }
WEAK void CollectFiles(const char* szFolder, const char* szExt, char** lpList, int* lpnCount, int bSubFolders, int nMax) { }
WEAK void AllocFileList(char*** lplpList, int* lpnCount) { }
WEAK void FreeFileList(char** lpList, int* lpnCount) { }
WEAK void SortPictureList(void) { }
WEAK void ShufflePictureList(void) { }
// Zero means equal to a qsort-style caller. All names then rank the same, and the order after
// sorting is not defined.
WEAK int CompareFileNames(const void* a, const void* b) { return 0; }
WEAK int LoadCurrentPicture(LPVIEWINFO lpVInfo) { return 0; }
// The pointer behind lplpPicture is not set, so there is no picture for the caller to use or
// release.
WEAK int LoadPictureFile(IPicture** lplpPicture, const char* szPath) { return 0; }
WEAK int ReadFileToMemory(const char* szPath, HGLOBAL* lphMem, DWORD* lpdwSize) { return 0; }
WEAK void GetPictureSize(void) { }
WEAK void PlacePicture(int bNewRandom, int nDir) { }
WEAK void RenderNaturalSize(int bNewRandom, int nDir) { }
WEAK void RenderScaled(int bNewRandom, int nDir, int nWidth, int nHeight) { }
WEAK void CalcRandomPosition(int nWidth, int nHeight, int nAreaWidth, int nAreaHeight, int* lpnX, int* lpnY) { }
WEAK void BuildEffectList(void) { }
WEAK void ShuffleEffectList(void) { }
WEAK void NextEffect(void) { }
WEAK void DispatchEffect(LPVIEWINFO lpVInfo) { }
// Null instead of an empty name: check it before printing or measuring the text.
WEAK const char* GetEffectName(int nId) { return 0; }
WEAK const EFFECTENTRY* GetEffectEntry(int nId) { return 0; }
WEAK int GetPictureBuffer(IPicture* lpPicture, PICTUREBUFFER* lpBuffer) { return 0; }
WEAK void InitMusic(void) { }
WEAK void StartFirstMusic(void) { }
WEAK void NextMusic(void) { }
WEAK void StopMusic(void) { }
WEAK int ReadNextPlaylistEntry(void) { return 0; }
WEAK void SortSoundList(void) { }
WEAK void ShuffleSoundList(void) { }
WEAK void ShuffleTrackList(void) { }
WEAK void TrimLineEnd(char* szLine) { }
WEAK int ApplyVolumes(void) { return 0; }
WEAK void RestoreVolumes(void) { }
// The percentage is reported through lpnPercent, which stays unwritten here. Only the return value
// tells the caller that there is no reading.
WEAK int GetMasterVolume(int* lpnPercent) { return 0; }
WEAK int SetMasterVolume(int nPercent) { return 0; }
namespace plat { WEAK bool IsRenderMode() { return false; } }
WEAK void LoadSettings(void) { }
WEAK void SaveSettings(void) { }
WEAK void WriteReadFilePos(void) { }
WEAK void DeleteSettingsFile(void) { }
// The buffer is left alone, not even terminated, so a caller that wants an empty path has to store
// the terminator itself first.
WEAK void GetSettingsFilePath(char* szPath) { }
WEAK void SetSettingsFileOverride(const char* szPath) { }
WEAK int RunConfigureDialog(HWND hParent) { return 0; }
// The call goes through the symbol Slide, so it reaches the real slide as soon as one is linked,
// even while this effect is still a fallback. With a real Slide and no real SlideSepia, for
// example, choosing sepia shows the plain slide in full colour.
WEAK void SlideGrayscale(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void SlideSepia(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void Slide4Panel(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void Collage4Panel(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ZoomIn(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ZoomOut(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void StretchH(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void StretchV(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
// Unlike the effects around it, this helper hands values back, so it stores a zero shift in both
// directions and leaves a picture unmoved. Both pointers are written without a test and must not
// be null.
WEAK void GetZoomShift(LPVIEWINFO lpVInfo, int* lpnOffX, int* lpnOffY) { *lpnOffX = 0; *lpnOffY = 0; }
WEAK void Fade(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void Mosaic(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void Petals(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void Rotate(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void RotateH(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void RotateV(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ColorNoise(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void NoiseScreen(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void Blend(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void AlphaBlend(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ScrollRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ScrollLeft(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ScrollUp(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ScrollDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void PageScrollRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void PageScrollDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void StripeInOutH(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void StripeInOutV(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void BlindInOutRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void BlindInOutDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void BlindInRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void BlindInDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void BlindDelayInRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void BlindDelayInDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void WipeInOutRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void WipeInOutDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void WipeInRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void WipeInLeft(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void WipeInUp(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void WipeInDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void RollInRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void RollInLeft(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void RollInUp(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void RollInDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void GateOpenH(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void GateOpenV(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void GateCloseH(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void GateCloseV(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void Blink(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void SpiralCW(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void SpiralCCW(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void SnakeRightDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void SnakeDownRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void SnakeLeftDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void SnakeDownLeft(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ZebraH(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ZebraV(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ZebraShuttleH(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void ZebraShuttleV(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void CurtainRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void CurtainLeft(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void LineRight(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void LineDown(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
WEAK void SpotIn(LPVIEWINFO lpVInfo) { Slide(lpVInfo); }
// End of the chain for the effect fallbacks. The body is empty, so without a real Slide an effect
// returns at once and draws nothing. Its weak marking also keeps the compiler from building this
// empty body into the callers above.
WEAK void Slide(LPVIEWINFO) {}
// Reads neither argc nor argv. The printed line is the only sign that the fallback ran, because
// the returned 0 looks like a normal end.
WEAK int ScreenSaverMain(int argc, char** argv) {
    std::printf("orrelun_122.scr: the screen-saver runtime is not built in yet\n");
    return 0;
}

namespace plat {
// The namespace is part of the symbol name, so a real routine takes over only when it is defined
// inside plat as well. Until then no file is opened or read ahead.
WEAK void PrefetchPictureFile(const char* path) { }
}
