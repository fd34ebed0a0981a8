// Our small platform layer: the types, constants and calls the saver is
// written against, implemented natively on Linux (Qt 6, libjpeg-turbo,
// giflib, GStreamer, PulseAudio). Only what the saver uses is here.
//
// Conventions of this platform: UTF-8 is the system code page, "/" separates
// paths, there are no drive letters. Handles are pointers to our own objects
// (see gdi_internal.h); 0 is "no handle".
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t HRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint32_t COLORREF;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

namespace plat {
struct GdiObject;   // bitmaps, brushes, fonts, pens
struct DeviceContext;
struct Window;
struct Cursor;
}  // namespace plat

typedef plat::GdiObject* HGDIOBJ;
typedef plat::GdiObject* HBITMAP;
typedef plat::GdiObject* HBRUSH;
typedef plat::GdiObject* HFONT;
typedef plat::GdiObject* HPEN;
typedef plat::DeviceContext* HDC;
typedef plat::Window* HWND;
typedef plat::Cursor* HCURSOR;
typedef void* HINSTANCE;
typedef void* HGLOBAL;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))

struct RECT { LONG left, top, right, bottom; };
struct POINT { LONG x, y; };
struct SIZE { LONG cx, cy; };

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------
#define LF_FACESIZE 32
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTA LOGFONT;

// Font-chooser record; only rgbColors is used by the saver.
struct CHOOSEFONTA {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LOGFONTA* lpLogFont;
    int iPointSize;
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
    HINSTANCE hInstance;
    LPSTR lpszStyle;
    WORD nFontType;
    WORD ___MISSING_ALIGNMENT__;
    int nSizeMin;
    int nSizeMax;
};
typedef CHOOSEFONTA CHOOSEFONT;
#define CF_SCREENFONTS 0x00000001
#define CF_INITTOLOGFONTSTRUCT 0x00000040
#define CF_EFFECTS 0x00000100
#define SCREEN_FONTTYPE 0x2000

#define FW_NORMAL 400
#define FW_BOLD 700
#define SHIFTJIS_CHARSET 128

// ---------------------------------------------------------------------------
// Bitmaps and device-independent bitmaps
// ---------------------------------------------------------------------------
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD { BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved; };
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
// What GetObject reports for a bitmap. bmBits is the pixel memory of a DIB
// section (the picture object's bitmap), null for a surface bitmap.
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
// GetObject with sizeof(DIBSECTION) also fills the header and the masks.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    void* dshSection;
    DWORD dsOffset;
};

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define CBM_INIT 4

#define SRCCOPY 0x00CC0020
#define TRANSPARENT 1
#define OPAQUE 2
#define BLACK_BRUSH 4
#define WHITE_BRUSH 0
#define NULL_BRUSH 5
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// GetDeviceCaps indices
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// ---------------------------------------------------------------------------
// GDI (platform/gdi)
// ---------------------------------------------------------------------------
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// Creates a 24-bit surface bitmap of the header's size; with CBM_INIT it is
// initialised from lpbInit (bottom-up rows as the header describes).
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                       const BITMAPINFO* pbmi, UINT iUsage);
// A DIB section: a bitmap whose pixel memory (in the header's own layout and
// depth) is reachable through *ppvBits and GetObject. Used for pictures.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, void* hSection,
                         DWORD offset);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL DeleteObject(HGDIOBJ ho);
int GetObjectA(HGDIOBJ h, int c, LPVOID pv);
#define GetObject GetObjectA
HGDIOBJ GetStockObject(int i);
HBRUSH CreateSolidBrush(COLORREF color);

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* lpbmi, UINT usage);
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
              UINT ColorUse);

int SetBkMode(HDC hdc, int mode);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF SetTextColor(HDC hdc, COLORREF color);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);  // UTF-8 text
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, SIZE* psizl);
HFONT CreateFontIndirectA(const LOGFONTA* lplf);
#define TextOut TextOutA
#define GetTextExtentPoint32 GetTextExtentPoint32A
#define CreateFontIndirect CreateFontIndirectA
int GetDeviceCaps(HDC hdc, int index);

// ---------------------------------------------------------------------------
// Windows and the screen-saver library (platform/window)
// ---------------------------------------------------------------------------
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ACTIVATE 0x0006
#define WM_CLOSE 0x0010
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define MM_MCINOTIFY 0x03B9
#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED 0x0004
#define MCI_NOTIFY_FAILURE 0x0008

#define WA_INACTIVE 0
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))

#define SW_HIDE 0
#define SW_SHOW 5

HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);  // presents what was drawn
BOOL GetClientRect(HWND hWnd, RECT* lpRect);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL DestroyWindow(HWND hWnd);
uintptr_t SetTimer(HWND hWnd, uintptr_t nIDEvent, UINT uElapse, void* lpTimerFunc);
BOOL KillTimer(HWND hWnd, uintptr_t uIDEvent);
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
#define PostMessage PostMessageA
void PostQuitMessage(int nExitCode);
LPSTR GetCommandLineA(void);
#define GetCommandLine GetCommandLineA
HINSTANCE GetWindowInstance(HWND hWnd);
LRESULT DefScreenSaverProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

#define MB_OK 0x0
#define MB_OKCANCEL 0x1
#define MB_YESNO 0x4
#define MB_ICONHAND 0x10
#define MB_ICONQUESTION 0x20
#define MB_ICONEXCLAMATION 0x30
#define MB_ICONINFORMATION 0x40
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
#define MessageBox MessageBoxA

// Display settings (emulated: see platform/window).
struct DEVMODEA {
    DWORD dmFields;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};
#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000
#define CDS_FULLSCREEN 0x00000004
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)
#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
BOOL EnumDisplaySettingsA(LPCSTR lpszDeviceName, DWORD iModeNum, DEVMODEA* lpDevMode);
LONG ChangeDisplaySettingsA(DEVMODEA* lpDevMode, DWORD dwFlags);

// ---------------------------------------------------------------------------
// Kernel: time, memory, files, module, debugging (platform/kernel)
// ---------------------------------------------------------------------------
DWORD GetTickCount(void);
void Sleep(DWORD ms);

// Events: a flag one thread sets and another waits for, with a time limit.
typedef void* HANDLE;
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
HANDLE CreateEventA(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL CloseHandle(HANDLE hObject);
void OutputDebugStringA(LPCSTR s);
DWORD GetModuleFileNameA(HINSTANCE hModule, LPSTR lpFilename, DWORD nSize);

#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);
size_t GlobalSize(HGLOBAL hMem);

// Private-profile (INI) files (platform/profile).
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, int nDefault, LPCSTR lpFileName);
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName);
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);

// Paths (platform/path_relative.cpp): TRUE unless the path begins with "/"
// (an empty path is relative).
BOOL PathIsRelativeA(LPCSTR pszPath);
#define PathIsRelative PathIsRelativeA

// ---------------------------------------------------------------------------
// Runtime library (platform/kernel/crt.cpp)
// ---------------------------------------------------------------------------
// The runtime library's generator: one state per thread (starting at 1),
// state = state * 214013 + 2531011, result bits 16..30 (0..32767).
#define CRT_RAND_MAX 0x7fff
void crt_srand(unsigned int seed);
int crt_rand(void);
// The calling thread's generator state itself, for loops that draw millions
// of numbers: they step a local copy with the same formula and store it back,
// which gives the numbers crt_rand would have given.
uint32_t* crt_rand_state(void);
// Calendar time in whole seconds, from the platform clock (virtual in the
// render mode).
int64_t crt_time(int64_t* t);

// Splits a path into drive ("" on this platform), folder (with its trailing
// "/"), base name and extension (with its dot). Any output may be null.
void crt_splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
// Starts start(arg) on a new thread of the runtime library (stack size 0 =
// the default); returns a non-zero handle, or (uintptr_t)-1 when it fails.
// The thread ends when start returns.
uintptr_t crt_beginthread(void (*start)(void*), unsigned stackSize, void* arg);
// The arguments the program was started with, as the saver sees them.
int crt_argc(void);
char** crt_argv(void);

int crt_stricmp(const char* a, const char* b);  // ASCII letters compared without case
int crt_strnicmp(const char* a, const char* b, size_t n);
