/*
 * Moves whole bitmaps between GDI and memory buffers. GetSurfaceHeader has to succeed first:
 * ReadSurface and WriteSurface take their line count from its biHeight and count a transfer of
 * fewer lines as failure.
 */
#include "saver/effects/pixel/surface_bits.h"

#include <cstring>

int GetSurfaceHeader(LPVIEWINFO lpVInfo, BITMAPINFO* lpbmi) {
    std::memset(lpbmi, 0, sizeof(*lpbmi));
    lpbmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    if (!lpVInfo->hdcPicture || !lpVInfo->hBitmapPicture) return 0;
    // With no bit buffer and a zero biBitCount, GetDIBits only fills in the header.
    if (GetDIBits(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, 0, 0, nullptr, lpbmi, DIB_RGB_COLORS) == 0) return 0;
    BITMAPINFOHEADER& h = lpbmi->bmiHeader;
    const int nHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biWidth != lpVInfo->nClientWidth || nHeight != lpVInfo->nClientHeight || h.biWidth <= 0 || nHeight <= 0)
        return 0;
    // A positive height asks GDI for bottom-up rows, whichever sign the bitmap reported.
    h.biHeight = nHeight;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = (DWORD)SurfaceBytes(lpVInfo);
    return 1;
}

size_t SurfaceStride(LPVIEWINFO lpVInfo) {
    // A width of 5 needs 15 bytes, and (15 + 3) & ~3 makes that 16.
    return lpVInfo->nClientWidth > 0 ? (((size_t)lpVInfo->nClientWidth * 3 + 3) & ~(size_t)3) : 0;
}

size_t SurfaceBytes(LPVIEWINFO lpVInfo) {
    return lpVInfo->nClientHeight > 0 ? SurfaceStride(lpVInfo) * (size_t)lpVInfo->nClientHeight : 0;
}

int ReadSurface(HDC hdc, HBITMAP hbm, BYTE* lpBits, BITMAPINFO* lpbmi) {
    if (!hdc || !hbm || !lpBits) return 0;
    const int nLines = lpbmi->bmiHeader.biHeight;
    return GetDIBits(hdc, hbm, 0, (UINT)nLines, lpBits, lpbmi, DIB_RGB_COLORS) == nLines ? 1 : 0;
}

int WriteSurface(HDC hdc, HBITMAP hbm, const BYTE* lpBits, BITMAPINFO* lpbmi) {
    if (!hdc || !hbm || !lpBits) return 0;
    const int nLines = lpbmi->bmiHeader.biHeight;
    return SetDIBits(hdc, hbm, 0, (UINT)nLines, lpBits, lpbmi, DIB_RGB_COLORS) == nLines ? 1 : 0;
}
