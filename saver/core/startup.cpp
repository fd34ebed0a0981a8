// Start-up and teardown of the view: the record, the settings, preview or
// full screen, the display mode, the font, the three surfaces and the brush.
#include <cstdlib>
#include <cstring>

#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/settings/settings.h"

namespace {

// The fixed list areas of the preview (never freed).
char* s_PreviewPictureList[PREVIEW_PICTURE_SLOTS];
char* s_PreviewSoundList[PREVIEW_SOUND_SLOTS];

// Indexed by nDisplaySize. Entry 0 is only a filler, since the loops that read the table start at
// 1 or higher.
const int s_DisplaySizes[5][2] = {{0, 0}, {320, 240}, {640, 480}, {800, 600}, {1024, 768}};

// Colour depth of the current display mode, or 0 when it cannot be queried.
DWORD ScreenBitsPixel() {
    DEVMODEA dm;
    std::memset(&dm, 0, sizeof dm);
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm)) return 0;
    return dm.dmBitsPerPel;
}

// One surface: a bottom-up 24-bit buffer of the client size, the bitmap made
// from it (black) and a memory device context holding the bitmap.
void CreateSurface(HDC hdcWnd, int nWidth, int nHeight, HDC* lphdc, HBITMAP* lphBitmap, BYTE** lpbyBits) {
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = 40;
    bmi.bmiHeader.biWidth = nWidth;
    bmi.bmiHeader.biHeight = nHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    // Rows of a 24-bit bitmap are padded to a multiple of four bytes: a width of 101 needs 303
    // bytes and gets 304.
    size_t nStride = ((size_t)nWidth * 3 + 3) & ~(size_t)3;
    // A negative height counts as zero, and an empty surface still asks calloc for one byte.
    size_t nSize = nStride * (size_t)(nHeight > 0 ? nHeight : 0);
    *lpbyBits = (BYTE*)std::calloc(nSize ? nSize : 1, 1);
    *lphBitmap = CreateDIBitmap(hdcWnd, &bmi.bmiHeader, CBM_INIT, *lpbyBits, &bmi, DIB_RGB_COLORS);
    *lphdc = CreateCompatibleDC(hdcWnd);
    if (*lphdc && *lphBitmap) SelectObject(*lphdc, *lphBitmap);
}

// True only for exactly one argument, "/s" in either case; any further argument makes it false.
bool StartedWithSlashS() {
    return crt_argc() == 2 && crt_argv() && crt_stricmp(crt_argv()[1], "/s") == 0;
}

}  // namespace

// Switches the display to nWidth x nHeight at the current depth; 1 on success.
static int ChangeDisplayMode(int nWidth, int nHeight);

// The order matters: the record is wiped before anything is stored in it, the settings are loaded
// before the font and display size are used, and the client size is final before the surfaces are
// made from it.
void InitViewInfo(HWND hWnd) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    std::memset(lpVInfo, 0, sizeof *lpVInfo);

    lpVInfo->hWnd = hWnd;
    lpVInfo->hInstance = GetWindowInstance(hWnd);
    lpVInfo->nDirection = 1;
    lpVInfo->nPoseSecond = 2;
    // Frame periods in milliseconds, slowest first: 50 gives 20 frames a second, 16 about 62.
    static const int s_FrameDelays[5] = {50, 40, 33, 25, 16};
    std::memcpy(lpVInfo->nFrameDelayTable, s_FrameDelays, sizeof s_FrameDelays);

    lpVInfo->nBitsPixel = (int)ScreenBitsPixel();

    LoadSettings();
    lpVInfo->hFont = CreateFontIndirectA(&lpVInfo->lfFont);

    RECT rc;
    std::memset(&rc, 0, sizeof rc);
    GetClientRect(hWnd, &rc);
    lpVInfo->nClientWidth = rc.right - rc.left;
    lpVInfo->nClientHeight = rc.bottom - rc.top;

    // Both sides must be under 200 to count as a preview; a window of 150 x 300 takes the
    // full-size path.
    if (lpVInfo->nClientWidth < 200 && lpVInfo->nClientHeight < 200) {
        lpVInfo->bPreview = 1;
        // The arrays are static and outlive a view, so entries left by an earlier one are cleared.
        std::memset(s_PreviewPictureList, 0, sizeof s_PreviewPictureList);
        std::memset(s_PreviewSoundList, 0, sizeof s_PreviewSoundList);
        lpVInfo->lpPictureList = s_PreviewPictureList;
        lpVInfo->lpSoundList = s_PreviewSoundList;
    } else if (lpVInfo->nDisplaySize >= 1 && lpVInfo->nDisplaySize <= 4 && StartedWithSlashS()) {
        int nSet = 0;
        // The wanted size is tried first, then each smaller one. With nDisplaySize 3 that is
        // 800x600, 640x480, 320x240.
        for (int i = lpVInfo->nDisplaySize; i >= 1 && !nSet; --i)
            if (ChangeDisplayMode(s_DisplaySizes[i][0], s_DisplaySizes[i][1])) nSet = i;
        // If none of those worked, sizes from 640x480 upwards are tried, which is how a size
        // larger than the wanted one can be reached.
        for (int i = 2; i <= 4 && !nSet; ++i)
            if (ChangeDisplayMode(s_DisplaySizes[i][0], s_DisplaySizes[i][1])) nSet = i;
        // When every attempt failed, nSet is 0 and the window's own client size and the configured
        // nDisplaySize stay.
        if (nSet) {
            lpVInfo->nClientWidth = s_DisplaySizes[nSet][0];
            lpVInfo->nClientHeight = s_DisplaySizes[nSet][1];
            lpVInfo->nDisplaySize = nSet;
        }
    }

    WriteStartInfo();

    HDC hdcWnd = GetDC(hWnd);
    CreateSurface(hdcWnd, lpVInfo->nClientWidth, lpVInfo->nClientHeight, &lpVInfo->hdcBack, &lpVInfo->hBitmapBack,
                  &lpVInfo->byBits);
    CreateSurface(hdcWnd, lpVInfo->nClientWidth, lpVInfo->nClientHeight, &lpVInfo->hdcPicture,
                  &lpVInfo->hBitmapPicture, &lpVInfo->byBitsPicture);
    CreateSurface(hdcWnd, lpVInfo->nClientWidth, lpVInfo->nClientHeight, &lpVInfo->hdcPrev, &lpVInfo->hBitmapPrev,
                  &lpVInfo->byBitsPrev);
    if (hdcWnd) ReleaseDC(hWnd, hdcWnd);

    // The font the context came with is kept, because TeardownView must select it back before
    // deleting ours.
    if (lpVInfo->hdcBack && lpVInfo->hFont) lpVInfo->hOldFont = SelectObject(lpVInfo->hdcBack, lpVInfo->hFont);
    lpVInfo->hBrushBlack = CreateSolidBrush(RGB(0, 0, 0));

    BuildEffectList();
    // An empty list becomes the single effect 0, so that nEffectList[0] below is a real entry and
    // the count is never zero.
    if (lpVInfo->nEffectCount <= 0) {
        lpVInfo->nEffectCount = 1;
        lpVInfo->nEffectList[0] = 0;
    }
    lpVInfo->nEffectCursor = 0;
    lpVInfo->nEffect = lpVInfo->nEffectList[0];

    // With no picture format enabled the first one is switched on, otherwise no file could match.
    int bAnyPicture = 0;
    for (int i = 0; i < PICTURE_EXT_COUNT; ++i)
        if (lpVInfo->bPictureExt[i] == 1) bAnyPicture = 1;
    if (!bAnyPicture) lpVInfo->bPictureExt[0] = 1;

    // Only when all three are off are they all switched on; a single enabled one leaves the others
    // as they are.
    if (lpVInfo->bMouseMove != 1 && lpVInfo->bMouseClick != 1 && lpVInfo->bInputKeyboard != 1) {
        lpVInfo->bMouseMove = 1;
        lpVInfo->bMouseClick = 1;
        lpVInfo->bInputKeyboard = 1;
    }

    if (lpVInfo->hBrushBlack) {
        if (lpVInfo->hdcBack) SelectObject(lpVInfo->hdcBack, lpVInfo->hBrushBlack);
        if (lpVInfo->hdcPicture) SelectObject(lpVInfo->hdcPicture, lpVInfo->hBrushBlack);
        if (lpVInfo->hdcPrev) SelectObject(lpVInfo->hdcPrev, lpVInfo->hBrushBlack);
    }
}

// Walks the display's mode list and applies the first mode of this size and the current depth that
// the system accepts. A refused mode does not end the search, as the same size may be listed again
// with another refresh rate.
static int ChangeDisplayMode(int nWidth, int nHeight) {
    DWORD dwBits = ScreenBitsPixel();
    DEVMODEA dm;
    for (DWORD i = 0;; ++i) {
        std::memset(&dm, 0, sizeof dm);
        if (!EnumDisplaySettingsA(nullptr, i, &dm)) break;
        if ((int)dm.dmPelsWidth != nWidth || (int)dm.dmPelsHeight != nHeight || dm.dmBitsPerPel != dwBits) continue;
        // Only depth and size are marked as valid, so the refresh rate of the listed mode is not
        // requested.
        dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
        if (ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL) return 1;
    }
    return 0;
}

// Each handle or pointer is cleared once released, so a repeated call skips it.
void TeardownView(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    // The font must be out of the context before DeleteObject, since GDI does not delete a
    // selected object properly.
    if (lpVInfo->hOldFont) {
        if (lpVInfo->hdcBack) SelectObject(lpVInfo->hdcBack, lpVInfo->hOldFont);
        lpVInfo->hOldFont = 0;
    }
    if (lpVInfo->hFont) {
        DeleteObject(lpVInfo->hFont);
        lpVInfo->hFont = 0;
    }
    if (lpVInfo->hBitmapTitle) {
        DeleteObject(lpVInfo->hBitmapTitle);
        lpVInfo->hBitmapTitle = 0;
    }
    if (lpVInfo->lpPicture) {
        lpVInfo->lpPicture->Release();
        lpVInfo->lpPicture = nullptr;
    }
    struct Surface {
        BYTE** lpbyBits;
        HBITMAP* lphBitmap;
        HDC* lphdc;
    } surfaces[3] = {{&lpVInfo->byBits, &lpVInfo->hBitmapBack, &lpVInfo->hdcBack},
                     {&lpVInfo->byBitsPicture, &lpVInfo->hBitmapPicture, &lpVInfo->hdcPicture},
                     {&lpVInfo->byBitsPrev, &lpVInfo->hBitmapPrev, &lpVInfo->hdcPrev}};
    for (Surface& s : surfaces) {
        if (*s.lpbyBits) {
            std::free(*s.lpbyBits);
            *s.lpbyBits = nullptr;
        }
        // The device context goes first so that the bitmap is no longer
        // selected into anything when it is deleted.
        if (*s.lphdc) {
            DeleteDC(*s.lphdc);
            *s.lphdc = 0;
        }
        if (*s.lphBitmap) {
            DeleteObject(*s.lphBitmap);
            *s.lphBitmap = 0;
        }
    }
    // The brush is still selected into the surfaces' contexts until they are deleted, so it goes
    // after the loop.
    if (lpVInfo->hBrushBlack) {
        DeleteObject(lpVInfo->hBrushBlack);
        lpVInfo->hBrushBlack = 0;
    }
    if (lpVInfo->fpPlaylist) {
        std::fclose(lpVInfo->fpPlaylist);
        lpVInfo->fpPlaylist = nullptr;
    }
    // A null mode brings back the display settings stored in the registry, ending the temporary
    // CDS_FULLSCREEN mode. It is called even if no mode was changed.
    ChangeDisplaySettingsA(nullptr, 0);
}
