// The plain slide and the slides in grey and sepia tones, and access to the
// loaded picture's own pixels for the pixel effects.
#include <algorithm>
#include <cstring>

#include "platform/gdi/bands.h"
#include "platform/ole.h"
#include "platform/picture/picture.h"
#include "platform/win32.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/picture_pass.h"
#include "saver/pictures/pictures.h"

int GetPictureBuffer(IPicture* lpPicture, PICTUREBUFFER* lpBuffer) {
    std::memset(lpBuffer, 0, sizeof(*lpBuffer));
    if (!lpPicture) return 0;
    OLE_HANDLE hHandle = 0;
    if (FAILED(lpPicture->get_Handle(&hHandle)) || !hHandle) return 0;
    DIBSECTION ds;
    std::memset(&ds, 0, sizeof(ds));
    if (GetObject((HGDIOBJ)hHandle, sizeof(ds), &ds) == 0 || !ds.dsBm.bmBits) return 0;
    if (ds.dsBm.bmWidth <= 0 || ds.dsBm.bmHeight <= 0) return 0;
    lpBuffer->lpBits = (BYTE*)ds.dsBm.bmBits;
    lpBuffer->nWidth = ds.dsBm.bmWidth;
    lpBuffer->nHeight = ds.dsBm.bmHeight;
    lpBuffer->nBitsPixel = ds.dsBm.bmBitsPixel;
    lpBuffer->nStride = (int)((((int64_t)lpBuffer->nWidth * lpBuffer->nBitsPixel + 31) / 32) * 4);
    if (lpBuffer->nBitsPixel == 16) {
        bool bMasks = ds.dsBmih.biCompression == BI_BITFIELDS;
        lpBuffer->bRgb555 = !bMasks || (ds.dsBitfields[0] == 0x7C00 && ds.dsBitfields[1] == 0x03E0 &&
                                        ds.dsBitfields[2] == 0x001F);
    }
    return 1;
}

int GetPictureFormat(IPicture* lpPicture, PICTUREBUFFER* lpBuffer) {
    std::memset(lpBuffer, 0, sizeof(*lpBuffer));
    if (!lpPicture) return 0;
    plat::PictureFormat f;
    if (!plat::GetPictureFormat(lpPicture, &f)) {
        // Not a loaded picture of the platform's: asked of its pixels.
        if (GetPictureBuffer(lpPicture, lpBuffer) != 1) return 0;
        lpBuffer->lpBits = nullptr;
        return 1;
    }
    if (f.width <= 0 || f.height <= 0) return 0;
    lpBuffer->nWidth = f.width;
    lpBuffer->nHeight = f.height;
    lpBuffer->nBitsPixel = f.bitsPixel;
    lpBuffer->nStride = (int)((((int64_t)f.width * f.bitsPixel + 31) / 32) * 4);
    if (f.bitsPixel == 16) {
        const bool bMasks = f.masks[0] || f.masks[1] || f.masks[2];
        lpBuffer->bRgb555 = !bMasks || (f.masks[0] == 0x7C00 && f.masks[1] == 0x03E0 && f.masks[2] == 0x001F);
    }
    return 1;
}

namespace {

enum Tint { TINT_GRAYSCALE, TINT_SEPIA };

// The grey level of a 24-bit pixel, trunc((0.11 B + 0.59 G) + 0.30 R) in
// doubles. The exact value is s / 100 with s = 11 B + 59 G + 30 R, and the
// doubles come within far less than 0.01 of it: only where s / 100 is a
// whole number can the truncation fall on either side, and only there are
// the doubles needed.
inline int Grey24(unsigned b, unsigned g, unsigned r) {
    const unsigned s = 11 * b + 59 * g + 30 * r;
    if (s % 100 != 0) return (int)(s / 100);
    return (int)((0.11 * b + 0.59 * g) + 0.30 * r);
}

void TintPixels24(const PICTUREBUFFER& buf, Tint tint) {
    // Blue, green, red of each grey level.
    BYTE lut[256][3];
    for (int g = 0; g < 256; g++) {
        if (tint == TINT_GRAYSCALE) {
            lut[g][0] = lut[g][1] = lut[g][2] = (BYTE)g;
            continue;
        }
        const double b = (g - 8) * 0.7142857142857143;
        const double r = (g + 8) * 1.6;
        lut[g][0] = b > 0 ? (BYTE)(int)b : 0;
        lut[g][1] = (BYTE)g;
        lut[g][2] = r > 255 ? 255 : (BYTE)(int)r;
    }
    for (int y = 0; y < buf.nHeight; y++) {
        BYTE* p = buf.lpBits + (size_t)y * buf.nStride;
        for (int x = 0; x < buf.nWidth; x++, p += 3) {
            const BYTE* t = lut[Grey24(p[0], p[1], p[2])];
            p[0] = t[0];
            p[1] = t[1];
            p[2] = t[2];
        }
    }
}

// The 16-bit tint on a picture drawn from 5-5-5 words: each drawn value
// taken back to its 5-bit level, tinted as the word would be, and drawn
// again as the drawing expands 5-bit levels.
void TintDrawn16(const PICTUREBUFFER& buf, Tint tint) {
    auto five = [](unsigned v) { return (v * 31 + 127) / 255; };
    auto expand = [](unsigned v) { return (BYTE)((v * 255 + 15) / 31); };
    for (int y = 0; y < buf.nHeight; y++) {
        BYTE* p = buf.lpBits + (size_t)y * buf.nStride;
        for (int x = 0; x < buf.nWidth; x++, p += 3) {
            const int B = (int)five(p[0]), G = (int)five(p[1]), R = (int)five(p[2]);
            const int g = (int)((0.59 * G + 0.30 * R) + 0.11 * B);
            int r = g;
            if (tint == TINT_SEPIA) {
                const double rr = (g + 1) * 1.3;
                r = rr > 31 ? 31 : (int)rr;
            }
            p[0] = p[1] = expand((unsigned)g);
            p[2] = expand((unsigned)r);
        }
    }
}

// The tint at the size the picture is shown at: the placed picture is read
// back from the visible part of its rectangle on the Picture surface into
// the shown-size passes' kept buffer, tinted there in bands of rows, and put
// back.
bool TintShown(LPVIEWINFO lpVInfo, const RECT& rc, int nPath, Tint tint) {
    const int vx0 = std::max<int>(rc.left, 0), vx1 = std::min<int>(rc.right, lpVInfo->nClientWidth);
    const int vy0 = std::max<int>(rc.top, 0), vy1 = std::min<int>(rc.bottom, lpVInfo->nClientHeight);
    if (vx0 >= vx1 || vy0 >= vy1) return true;
    SHOWNSCRATCH scratch;
    if (GetShownScratch(lpVInfo, &scratch) != 1) return false;
    const int w = vx1 - vx0, h = vy1 - vy0;
    BitBlt(scratch.hdc, 0, 0, w, h, lpVInfo->hdcPicture, vx0, vy0, SRCCOPY);
    plat::gdi::ForRowBands(h, (size_t)h * (size_t)w * 3, [&](int y0, int y1) {
        PICTUREBUFFER view;
        std::memset(&view, 0, sizeof(view));
        view.lpBits = scratch.lpBits + (ptrdiff_t)y0 * scratch.nStride;
        view.nWidth = w;
        view.nHeight = y1 - y0;
        view.nBitsPixel = 24;
        view.nStride = (int)scratch.nStride;
        if (nPath == DEPTH_PATH_24)
            TintPixels24(view, tint);
        else
            TintDrawn16(view, tint);
    });
    BitBlt(lpVInfo->hdcPicture, vx0, vy0, w, h, scratch.hdc, 0, 0, SRCCOPY);
    return true;
}

void TintPixels16(const PICTUREBUFFER& buf, Tint tint) {
    for (int y = 0; y < buf.nHeight; y++) {
        BYTE* p = buf.lpBits + (size_t)y * buf.nStride;
        for (int x = 0; x < buf.nWidth; x++, p += 2) {
            unsigned w = (unsigned)p[0] | ((unsigned)p[1] << 8);
            int B = w & 0x1F;
            int G = (w >> 5) & 0x1F;
            int R = (w >> 10) & 0x3F;  // bit 15 counts as a red bit
            int g = (int)((0.59 * G + 0.30 * R) + 0.11 * B);
            unsigned out;
            if (tint == TINT_GRAYSCALE) {
                out = (unsigned)g * 1057;
            } else {
                double rr = (g + 1) * 1.3;
                int r = rr > 31 ? 31 : (int)rr;
                out = (unsigned)(r * 1024 + g * 32 + g);
            }
            p[0] = (BYTE)(out & 0xFF);
            p[1] = (BYTE)((out >> 8) & 0xFF);
        }
    }
}

// The slide's last steps: the Picture surface to Back and Prev, the status
// text, Back to the window, and the pose.
void ShowPictureAndPose() {
    CommitPicture();
    PresentBack();
    EndTransition();
}

void TintedSlide(LPVIEWINFO lpVInfo, Tint tint) {
    const int nPath = SelectDepthPath(lpVInfo);
    if (nPath == DEPTH_PATH_SLIDE) {
        Slide(lpVInfo);
        return;
    }
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;

    PICTUREBUFFER fmt, buf;
    // A palette picture, or one whose pixels are not those of the path, is
    // shown in its own colours.
    RECT rc;
    if (GetPictureFormat(lpVInfo->lpPicture, &fmt) == 1 && fmt.nBitsPixel >= 16 &&
        IsPathPixelFormat(&fmt, nPath)) {
        // Drawn scaled, the picture as placed is tinted; 1:1, its own pixels.
        if (ShownSizePassesOn() && ProbePlacement(lpVInfo, &rc) == 1 && !IsDrawnOneToOne(&fmt, &rc) &&
            TintShown(lpVInfo, rc, nPath, tint)) {
            ShowPictureAndPose();
            return;
        }
        if (GetPictureBuffer(lpVInfo->lpPicture, &buf) == 1 && IsPathPixelFormat(&buf, nPath)) {
            if (nPath == DEPTH_PATH_24)
                TintPixels24(buf, tint);
            else
                TintPixels16(buf, tint);
            // Same rectangle as the untinted picture: the random corner is kept.
            PlacePicture(0, 0);
        }
    }
    ShowPictureAndPose();
}

}  // namespace

void Slide(LPVIEWINFO lpVInfo) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    ShowPictureAndPose();
}

void SlideGrayscale(LPVIEWINFO lpVInfo) { TintedSlide(lpVInfo, TINT_GRAYSCALE); }

void SlideSepia(LPVIEWINFO lpVInfo) { TintedSlide(lpVInfo, TINT_SEPIA); }
