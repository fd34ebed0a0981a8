// Mosaic: the new picture appears as a mosaic of 32-pixel blocks that get
// finer frame by frame until the picture is sharp; the sharp picture is held,
// then the blocks grow again up to 30 pixels and the next effect starts at
// once from that coarse picture. The blocks are computed on the picture's own
// pixels in every frame of the picture-pass frame (picture_pass.h), each
// frame from the unchanged picture.
#include <cstring>

#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/picture_pass.h"

namespace {

// Progress of the mosaic, kept from one call and one transition to the next;
// one set per path.
struct MosaicState {
    int n = 32;      // edge of the square blocks in the next frame, picture pixels
    int phase = 1;   // 1 = blocks shrinking, 0 = blocks growing
    bool bFallback = false;  // this frame ran the fallback: no step
};
MosaicState g_Mosaic16;
MosaicState g_Mosaic24;

const int FIRST_BLOCK = 32;

// Every block of n x n pixels takes the colour of its first pixel (column x0
// of stored row y0); the grid starts at the first stored row and the first
// column, and the blocks at the far edges are cut to the picture. Each block
// row is built once as a row of runs and then copied into the block's other
// rows.
void MosaicPass(const PICTUREBUFFER* lpBuf, const BYTE* lpUnchanged, int n, size_t nPixel) {
    if (n < 1) n = 1;
    const size_t nRowBytes = (size_t)lpBuf->nWidth * nPixel;
    for (int y0 = 0; y0 < lpBuf->nHeight; y0 += n) {
        const BYTE* src = lpUnchanged + (size_t)y0 * lpBuf->nStride;
        BYTE* first = lpBuf->lpBits + (size_t)y0 * lpBuf->nStride;
        for (int x0 = 0; x0 < lpBuf->nWidth; x0 += n) {
            BYTE px[3];
            std::memcpy(px, src + (size_t)x0 * nPixel, nPixel);
            const int nEnd = lpBuf->nWidth - x0 < n ? lpBuf->nWidth : x0 + n;
            BYTE* d = first + (size_t)x0 * nPixel;
            for (int x = x0; x < nEnd; x++, d += nPixel) std::memcpy(d, px, nPixel);
        }
        const int nRows = lpBuf->nHeight - y0 < n ? lpBuf->nHeight - y0 : n;
        for (int i = 1; i < nRows; i++) std::memcpy(first + (size_t)i * lpBuf->nStride, first, nRowBytes);
    }
}
void MosaicPass16(const PICTUREBUFFER* lpBuf, const BYTE* lpUnchanged) {
    MosaicPass(lpBuf, lpUnchanged, g_Mosaic16.n, 2);
}
void MosaicPass24(const PICTUREBUFFER* lpBuf, const BYTE* lpUnchanged) {
    MosaicPass(lpBuf, lpUnchanged, g_Mosaic24.n, 3);
}

// A picture the pass cannot walk (a palette picture, or one of another pixel
// size than the path's) is placed as it is and held; the block size and the
// phase stay where they were.
void MosaicFallback(MosaicState& s) {
    s.bFallback = true;
    EndTransition();
}
void MosaicFallback16(LPVIEWINFO) { MosaicFallback(g_Mosaic16); }
void MosaicFallback24(LPVIEWINFO) { MosaicFallback(g_Mosaic24); }

// A new random position only in the first frame of a transition.
int MosaicNewRandom16(void) { return g_Mosaic16.n == FIRST_BLOCK ? 1 : 0; }
int MosaicNewRandom24(void) { return g_Mosaic24.n == FIRST_BLOCK ? 1 : 0; }

void MosaicStep(LPVIEWINFO lpVInfo, MosaicState& s) {
    if (s.bFallback) {
        s.bFallback = false;
        return;
    }
    if (s.phase == 1) {
        s.n = s.n - 2;
        if (s.n == 0) {
            s.n = 1;
        } else if (s.n < 0) {
            // The sharp picture (n = 1) was just drawn: hold it.
            s.phase = 0;
            s.n = 2;
            lpVInfo->dwPoseStart = GetTickCount();
            lpVInfo->bPosing = 1;
        }
    } else {
        s.n = s.n + 2;
        if (s.n >= FIRST_BLOCK) {
            // The dissolve is done: the next effect starts at once.
            s.phase = 1;
            lpVInfo->bBegun = 0;
            lpVInfo->bNextEffect = 1;
        }
    }
}
void MosaicStep16(LPVIEWINFO lpVInfo) { MosaicStep(lpVInfo, g_Mosaic16); }
void MosaicStep24(LPVIEWINFO lpVInfo) { MosaicStep(lpVInfo, g_Mosaic24); }

const PICTUREPASS g_Pass24 = {DEPTH_PATH_24, 1, MosaicPass24, MosaicFallback24, MosaicNewRandom24, MosaicStep24, nullptr, 0};
const PICTUREPASS g_Pass16 = {DEPTH_PATH_16, 1, MosaicPass16, MosaicFallback16, MosaicNewRandom16, MosaicStep16, nullptr, 0};

}  // namespace

void Mosaic(LPVIEWINFO lpVInfo) {
    switch (SelectDepthPath(lpVInfo)) {
    case DEPTH_PATH_16: RunPicturePassFrame(lpVInfo, &g_Pass16); break;
    case DEPTH_PATH_24: RunPicturePassFrame(lpVInfo, &g_Pass24); break;
    default: Slide(lpVInfo); break;
    }
}
