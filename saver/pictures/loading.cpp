// Loading one picture file into the picture object of the view record, and
// measuring it in screen pixels.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "platform/ole.h"
#include "platform/picture/picture.h"
#include "platform/picture/prefetch.h"
#include "platform/win32.h"
#include "saver/core/core.h"
#include "saver/core/viewinfo.h"
#include "saver/effects/catalogue.h"
#include "saver/pictures/pictures.h"
#include "saver/pictures/pictures_internal.h"

namespace {

// a * b / c rounded to the nearest integer, halves away from zero, with a
// 64-bit intermediate product. c must be positive.
int MulDivRound(int a, int b, int c) {
    int64_t n = (int64_t)a * (int64_t)b;
    int64_t q = n >= 0 ? (n + c / 2) / c : -((-n + c / 2) / c);
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return (int)q;
}

}  // namespace

// Logical pixels per inch of the saver window's screen.
static void GetScreenDpi(int* lpnDpiX, int* lpnDpiY) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    HDC hdc = GetDC(lpVInfo->hWnd);
    *lpnDpiX = GetDeviceCaps(hdc, LOGPIXELSX);
    *lpnDpiY = GetDeviceCaps(hdc, LOGPIXELSY);
    if (hdc) ReleaseDC(lpVInfo->hWnd, hdc);
}

// HIMETRIC (0.01 mm) to pixels at the given dpi: 2540 HIMETRIC make an inch.
// Used by the placement as well.
int HimetricToPixels(int nHimetric, int nDpi) {
    if (nDpi <= 0) return 0;
    return MulDivRound(nHimetric, nDpi, 2540);
}

void MeasurePicture(LPVIEWINFO lpVInfo) {
    OLE_XSIZE_HIMETRIC cx = 0;
    OLE_YSIZE_HIMETRIC cy = 0;
    if (lpVInfo->lpPicture) {
        lpVInfo->lpPicture->get_Width(&cx);
        lpVInfo->lpPicture->get_Height(&cy);
    }
    lpVInfo->nHimetricWidth = cx;
    lpVInfo->nHimetricHeight = cy;
    int nDpiX = 0, nDpiY = 0;
    GetScreenDpi(&nDpiX, &nDpiY);
    lpVInfo->dx = HimetricToPixels(cx, nDpiX);
    lpVInfo->dy = HimetricToPixels(cy, nDpiY);
}

// The screen's logical resolution, for DrawnPictureSize on other threads.
static std::atomic<int> g_nRenditionDpiX{96}, g_nRenditionDpiY{96};

// The size the placement draws a picture at, by the same steps (see
// placement.cpp). Runs on the prefetch thread as well: it reads only settings
// that are fixed before the slideshow starts.
int DrawnPictureSize(int nWidth, int nHeight, int* lpnCx, int* lpnCy) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    const int nDpiX = g_nRenditionDpiX.load(), nDpiY = g_nRenditionDpiY.load();
    const int dx = HimetricToPixels(plat::PixelsToHimetric(nWidth, nDpiX), nDpiX);
    const int dy = HimetricToPixels(plat::PixelsToHimetric(nHeight, nDpiY), nDpiY);
    const int CW = lpVInfo->nClientWidth;
    const int CH = lpVInfo->nClientHeight;
    if (dx <= 0 || dy <= 0 || CW <= 0 || CH <= 0) return 0;
    static const int nBoxWidth[] = {0, 0, 320, 640, 800};
    static const int nBoxHeight[] = {0, 0, 240, 480, 600};
    const int nMode = lpVInfo->nDrawPictureSize;
    int cx = dx, cy = dy;
    switch (nMode) {
    case 0: {
        const int nCenterX = (CW - dx) / 2, nCenterY = (CH - dy) / 2;
        if (nCenterX >= 0 && nCenterY >= 0) return 0;
        if (nCenterX < nCenterY) {
            cx = CW;
            cy = (int)((double)CW / (double)dx * (double)dy);
        } else {
            cx = (int)((double)CH / (double)dy * (double)dx);
            cy = CH;
        }
        break;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        const int W = nMode == 1 ? CW : nBoxWidth[nMode];
        const int H = nMode == 1 ? CH : nBoxHeight[nMode];
        const double rw = (double)W / (double)dx;
        const double rh = (double)H / (double)dy;
        double r = rw;
        if (rw > rh) r = rh;
        cx = (int)((double)dx * r);
        cy = (int)((double)dy * r);
        break;
    }
    case 5:
        cx = CW;
        cy = CH;
        break;
    case 6:
    case 7:
    case 8:
        cx = nBoxWidth[nMode - 4];
        cy = nBoxHeight[nMode - 4];
        break;
    default:
        return 0;
    }
    if (cx <= 0 || cy <= 0 || (cx == nWidth && cy == nHeight)) return 0;
    *lpnCx = cx;
    *lpnCy = cy;
    return 1;
}

static bool DrawnPictureSizeHook(int nWidth, int nHeight, int* lpnCx, int* lpnCy) {
    return DrawnPictureSize(nWidth, nHeight, lpnCx, lpnCy) == 1;
}

int LoadPictureFile(IPicture** lplpPicture, const char* szPath) {
    // The file's bytes as they are now (shared with its prefetched decode
    // when they are the same).
    IStream* lpStream = plat::CreateStreamOnPictureFile(szPath);
    if (!lpStream) return 0;
    IPicture* lpNew = nullptr;
    HRESULT hr = OleLoadPicture(lpStream, 0, FALSE, IID_IPicture, (LPVOID*)&lpNew);
    // The picture keeps what it needs of the file's bytes.
    lpStream->Release();
    if (FAILED(hr) || !lpNew) {
        return 0;
    }
    if (*lplpPicture) (*lplpPicture)->Release();
    *lplpPicture = lpNew;
    return 1;
}

// One line on standard error for each picture that is passed over because
// it cannot be read or decoded, the first time only.
static void ReportSkippedPicture(const char* szPath) {
    static std::mutex m;
    static std::set<std::string>* reported = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(m);
    if (reported->insert(szPath).second)
        fprintf(stderr, "orrelun_122: passing over %s: it cannot be read or shown\n", szPath);
}

// How many pictures the effect loads in one transition: the collage fills
// its four quarters in one call; every other effect loads one at a time.
static int PicturesLoadedBy(int nEffect) { return nEffect == EF_COLLAGE_4PANEL ? 4 : 1; }

// The effect of the transition after the one running: the play list is
// fixed once the slideshow starts, so it is known without drawing a number.
static int NextEffectOf(LPVIEWINFO lpVInfo) {
    const int nCount = lpVInfo->nEffectCount;
    if (nCount <= 0 || nCount > EFFECT_COUNT) return -1;
    const int nCursor = lpVInfo->nEffectCursor;
    const int nNext = nCursor >= 0 && nCursor < nCount - 1 ? nCursor + 1 : 0;
    return lpVInfo->nEffectList[nNext];
}

// Asks for the background decode of the pictures loaded after the current
// one, in order: those the running transition still loads, or else as many
// as the next transition loads. The list wraps, but never reaches the
// current picture again (a folder of fewer pictures than that decodes each
// once).
static void PrefetchAhead(LPVIEWINFO lpVInfo, int nStillToLoad) {
    const int nNext = NextEffectOf(lpVInfo);
    int nAhead = nStillToLoad > 0 ? nStillToLoad : PicturesLoadedBy(nNext);
    // The zoom out draws its picture at the picture's own size in its first
    // frame: the picture itself is decoded ahead for it.
    const bool bWhole = nStillToLoad <= 0 && nNext == EF_ZOOM_OUT;
    nAhead = std::min({nAhead, lpVInfo->nPictureCount - 1, plat::kMaxPrefetch});
    const char* lpPaths[plat::kMaxPrefetch];
    int n = 0;
    for (int k = 1; k <= nAhead; ++k) {
        const char* szPath = lpVInfo->lpPictureList[(lpVInfo->nPictureIndex + k) % lpVInfo->nPictureCount];
        if (szPath) lpPaths[n++] = szPath;
    }
    plat::PrefetchPictureFiles(lpPaths, n, bWhole);
}

int LoadCurrentPicture(LPVIEWINFO lpVInfo) { return LoadCurrentPictureAhead(lpVInfo, 0); }

int LoadCurrentPictureAhead(LPVIEWINFO lpVInfo, int nStillToLoad) {
    if (!lpVInfo->lpPictureList || lpVInfo->nPictureIndex < 0 ||
        lpVInfo->nPictureIndex >= lpVInfo->nPictureCount)
        return 0;
    const char* szPath = lpVInfo->lpPictureList[lpVInfo->nPictureIndex];
    // Pictures drawn scaled are kept at the size they are drawn at.
    if (plat::PictureRenditionSize() != &DrawnPictureSizeHook) {
        int nDpiX = 0, nDpiY = 0;
        GetScreenDpi(&nDpiX, &nDpiY);
        g_nRenditionDpiX = nDpiX;
        g_nRenditionDpiY = nDpiY;
        plat::SetPictureRenditionSize(&DrawnPictureSizeHook);
    }
    if (LoadPictureFile(&lpVInfo->lpPicture, szPath) != 1) {
        // A load that fails because the saver is stopping says nothing about the file.
        if (szPath && IsTerminating() != 1 && !pic::DecodeStopped()) ReportSkippedPicture(szPath);
        return 0;
    }
    // Decode the pictures that come next in the background while this one
    // is shown.
    PrefetchAhead(lpVInfo, nStillToLoad);
    return 1;
}

void GetPictureSize(void) { MeasurePicture(GetViewInfo()); }
