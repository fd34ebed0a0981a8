// The plain slide and the slides in grey and sepia tones, and access to the
// loaded picture's own pixels for the pixel effects.
#include <cstring>

#include "platform/ole.h"
#include "platform/win32.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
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

namespace {

enum Tint { TINT_GRAYSCALE, TINT_SEPIA };

void TintPixels24(const PICTUREBUFFER& buf, Tint tint) {
    for (int y = 0; y < buf.nHeight; y++) {
        BYTE* p = buf.lpBits + (size_t)y * buf.nStride;
        for (int x = 0; x < buf.nWidth; x++, p += 3) {
            int g = (int)((0.11 * p[0] + 0.59 * p[1]) + 0.30 * p[2]);
            if (tint == TINT_GRAYSCALE) {
                p[0] = p[1] = p[2] = (BYTE)g;
                continue;
            }
            double b = (g - 8) * 0.7142857142857143;
            double r = (g + 8) * 1.6;
            p[0] = b > 0 ? (BYTE)(int)b : 0;
            p[1] = (BYTE)g;
            p[2] = r > 255 ? 255 : (BYTE)(int)r;
        }
    }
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

    PICTUREBUFFER buf;
    // A palette picture, or one whose pixels are not those of the path, is
    // shown in its own colours.
    if (GetPictureBuffer(lpVInfo->lpPicture, &buf) == 1 && buf.nBitsPixel >= 16 &&
        IsPathPixelFormat(&buf, nPath)) {
        if (nPath == DEPTH_PATH_24)
            TintPixels24(buf, tint);
        else
            TintPixels16(buf, tint);
        // Same rectangle as the untinted picture: the random corner is kept.
        PlacePicture(0, 0);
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
