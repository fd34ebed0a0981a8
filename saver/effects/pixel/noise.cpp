// The noise effects.
//
// ColorNoise: the new picture appears under random colours on most of its
// pixels; the noise thins out frame by frame through the dither levels 6 to
// -1, the clean picture is held, then the noise thickens through levels 0 to
// 7 until every pixel of the picture is noise, and the next effect starts at
// once. The noise lies on the picture's own pixels (picture-pass frame,
// picture_pass.h) and is new in every frame.
//
// NoiseScreen: the whole new screen starts as noise, coloured (id 46) or
// grey (id 47), which thins out through the levels 7 to -1 in frames of at
// least 200 ms; the clean screen ends the transition and is held.
#include <cstring>

#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/dither.h"
#include "saver/effects/pixel/picture_pass.h"
#include "saver/effects/pixel/surface_bits.h"

namespace {

// ---------------------------------------------------------------------------
// ColorNoise
// ---------------------------------------------------------------------------

// Progress of ColorNoise, kept from one call and one transition to the next.
int nLevel16 = 6;  // dither level of the next frame, 16-bit path
int nLevel24 = 6;  // the same, 24-bit path
int nPhase = 0;    // 0 = noise thinning, 1 = noise thickening; both paths

const int FIRST_LEVEL = 6;

// The runtime library's generator, stepped on a local copy of the thread's
// state (one noise frame draws up to three numbers per pixel); the state is
// stored back when the copy goes out of scope. Each number is rand() % 255.
class NoiseSource {
public:
    NoiseSource() : lpState_(crt_rand_state()), state_(*lpState_) {}
    ~NoiseSource() { *lpState_ = state_; }
    NoiseSource(const NoiseSource&) = delete;
    NoiseSource& operator=(const NoiseSource&) = delete;
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return (int)((state_ >> 16) & 0x7fff) % 255;
    }

private:
    uint32_t* lpState_;
    uint32_t state_;
};

// The first frame of a transition seeds the generator from the clock.
void SeedAtStart(int nLevel) {
    if (nLevel == FIRST_LEVEL && nPhase != 1) crt_srand((unsigned int)crt_time(nullptr));
}

// Every selected pixel (rows counted from the first stored row) gets blue,
// green and red of rand % 255 each, drawn in this order; the others keep the
// picture's value.
void NoisePass24(const PICTUREBUFFER* lpBuf, const BYTE*) {
    SeedAtStart(nLevel24);
    NoiseSource noise;
    for (int y = 0; y < lpBuf->nHeight; y++) {
        const DITHERROW sel = DitherRow(nLevel24, y);
        if (!sel.bAny) continue;
        BYTE* p = lpBuf->lpBits + (size_t)y * lpBuf->nStride;
        for (int x = 0; x < lpBuf->nWidth; x++, p += 3) {
            if (!sel.bSelected[x & 3]) continue;
            p[0] = (BYTE)noise.Next();
            p[1] = (BYTE)noise.Next();
            p[2] = (BYTE)noise.Next();
        }
    }
}

// A selected word becomes ((r1 % 255) & 63) * 1024 + ((r2 % 255) & 31) * 32
// + ((r3 % 255) & 31), the three numbers drawn in this order.
void NoisePass16(const PICTUREBUFFER* lpBuf, const BYTE*) {
    SeedAtStart(nLevel16);
    NoiseSource noise;
    for (int y = 0; y < lpBuf->nHeight; y++) {
        const DITHERROW sel = DitherRow(nLevel16, y);
        if (!sel.bAny) continue;
        BYTE* p = lpBuf->lpBits + (size_t)y * lpBuf->nStride;
        for (int x = 0; x < lpBuf->nWidth; x++, p += 2) {
            if (!sel.bSelected[x & 3]) continue;
            const unsigned r = (unsigned)(noise.Next() & 63);
            const unsigned g = (unsigned)(noise.Next() & 31);
            const unsigned b = (unsigned)(noise.Next() & 31);
            const unsigned w = r * 1024 + g * 32 + b;
            p[0] = (BYTE)(w & 0xFF);
            p[1] = (BYTE)(w >> 8);
        }
    }
}

// At the shown size: the noise on the picture as drawn, rows counted from
// its bottom line and columns from its left edge (as the picture's stored
// rows and columns are), drawn bottom row first.
template <class Pixel>
void NoiseShown(const SHOWNFRAME* f, int nLevel, Pixel pixel) {
    SeedAtStart(nLevel);
    NoiseSource noise;
    for (int y = f->nHeight - 1; y >= 0; y--) {
        const BYTE* src = f->lpUnchanged + y * f->nStride;
        BYTE* dst = f->lpOut + y * f->nStride;
        std::memcpy(dst, src, (size_t)f->nWidth * 3);
        const DITHERROW sel = DitherRow(nLevel, f->nDrawnHeight - 1 - (f->nTop + y));
        if (!sel.bAny) continue;
        BYTE* p = dst;
        for (int x = 0; x < f->nWidth; x++, p += 3)
            if (sel.bSelected[(f->nLeft + x) & 3]) pixel(noise, p);
    }
}
void NoiseShown24(const SHOWNFRAME* f) {
    NoiseShown(f, nLevel24, [](NoiseSource& noise, BYTE* p) {
        p[0] = (BYTE)noise.Next();
        p[1] = (BYTE)noise.Next();
        p[2] = (BYTE)noise.Next();
    });
}
// The 16-bit word of the pass as it is drawn: its three 5-bit fields (bit 15
// is not part of the red one).
void NoiseShown16(const SHOWNFRAME* f) {
    NoiseShown(f, nLevel16, [](NoiseSource& noise, BYTE* p) {
        const unsigned r = (unsigned)(noise.Next() & 31);
        const unsigned g = (unsigned)(noise.Next() & 31);
        const unsigned b = (unsigned)(noise.Next() & 31);
        p[0] = (BYTE)((b * 255 + 15) / 31);
        p[1] = (BYTE)((g * 255 + 15) / 31);
        p[2] = (BYTE)((r * 255 + 15) / 31);
    });
}

// A picture the pass cannot walk is shown without noise by a plain slide of
// the same picture: the index goes back one place so that the slide's begin
// step comes back to it. The level goes back to 6 on the 24-bit path and to
// 0 on the 16-bit path, where the next transition therefore starts almost
// clean.
void NoiseFallback(LPVIEWINFO lpVInfo, int& nLevel, int nResetLevel) {
    if (lpVInfo->nPictureIndex <= 0 || lpVInfo->nPictureIndex > lpVInfo->nPictureCount)
        lpVInfo->nPictureIndex = lpVInfo->nPictureCount;
    else
        lpVInfo->nPictureIndex -= 1;
    lpVInfo->bBegun = 0;
    lpVInfo->bPosing = 1;
    nLevel = nResetLevel;
    Slide(lpVInfo);
}
void NoiseFallback16(LPVIEWINFO lpVInfo) { NoiseFallback(lpVInfo, nLevel16, 0); }
void NoiseFallback24(LPVIEWINFO lpVInfo) { NoiseFallback(lpVInfo, nLevel24, FIRST_LEVEL); }

// A new random position only in the first frame of a transition.
int NoiseNewRandom16(void) { return nLevel16 == FIRST_LEVEL && nPhase != 1 ? 1 : 0; }
int NoiseNewRandom24(void) { return nLevel24 == FIRST_LEVEL && nPhase != 1 ? 1 : 0; }

// After the frame was shown: thinning down to the clean picture (-1), which
// is held; then thickening up to all noise (7), and the next effect at once.
void NoiseStep(LPVIEWINFO lpVInfo, int& nLevel) {
    if (nPhase == 1) {
        const int nWas = nLevel;
        nLevel = nLevel + 1;
        if (nWas == 7) {
            nLevel = FIRST_LEVEL;
            nPhase = 0;
            lpVInfo->bBegun = 0;
            lpVInfo->bNextEffect = 1;
        }
    } else {
        const int nWas = nLevel;
        nLevel = nLevel - 1;
        if (nWas < 0) {
            nLevel = 0;
            nPhase = 1;
            lpVInfo->dwPoseStart = GetTickCount();
            lpVInfo->bPosing = 1;
        }
    }
}
void NoiseStep16(LPVIEWINFO lpVInfo) { NoiseStep(lpVInfo, nLevel16); }
void NoiseStep24(LPVIEWINFO lpVInfo) { NoiseStep(lpVInfo, nLevel24); }

const PICTUREPASS g_Noise24 = {DEPTH_PATH_24, 0,           NoisePass24, NoiseFallback24, NoiseNewRandom24,
                               nullptr,       NoiseStep24, 1,           NoiseShown24};
const PICTUREPASS g_Noise16 = {DEPTH_PATH_16, 0,           NoisePass16, NoiseFallback16, NoiseNewRandom16,
                               nullptr,       NoiseStep16, 1,           NoiseShown16};

// ---------------------------------------------------------------------------
// NoiseScreen
// ---------------------------------------------------------------------------

const int FIRST_SCREEN_LEVEL = 7;

struct NoiseScreenState {
    int nScreenLevel = FIRST_SCREEN_LEVEL;  // dither level of the next frame
};
const DWORD SCREEN_FRAME_MS = 200;

// Noise on the selected pixels of a bottom-up surface buffer (row 0 the
// bottom line): coloured, or one grey level per pixel.
void ScreenNoise(LPVIEWINFO lpVInfo, BYTE* lpBits, int nLevel, bool bGrey) {
    const size_t nStride = SurfaceStride(lpVInfo);
    NoiseSource noise;
    for (int y = 0; y < lpVInfo->nClientHeight; y++) {
        const DITHERROW sel = DitherRow(nLevel, y);
        if (!sel.bAny) continue;
        BYTE* p = lpBits + (size_t)y * nStride;
        for (int x = 0; x < lpVInfo->nClientWidth; x++, p += 3) {
            if (!sel.bSelected[x & 3]) continue;
            if (bGrey) {
                p[0] = p[1] = p[2] = (BYTE)noise.Next();
            } else {
                p[0] = (BYTE)noise.Next();
                p[1] = (BYTE)noise.Next();
                p[2] = (BYTE)noise.Next();
            }
        }
    }
}

}  // namespace

void ColorNoise(LPVIEWINFO lpVInfo) {
    switch (SelectDepthPath(lpVInfo)) {
    case DEPTH_PATH_16: RunPicturePassFrame(lpVInfo, &g_Noise16); break;
    case DEPTH_PATH_24: RunPicturePassFrame(lpVInfo, &g_Noise24); break;
    default: Slide(lpVInfo); break;
    }
}

void NoiseScreen(LPVIEWINFO lpVInfo) {
    const DWORD t0 = GetTickCount();
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    int& nScreenLevel = TransitionState<NoiseScreenState>().nScreenLevel;

    BITMAPINFO bmi;
    bool bOk = GetSurfaceHeader(lpVInfo, &bmi) == 1 && lpVInfo->byBitsPicture && lpVInfo->byBitsPrev;
    if (bOk && nScreenLevel == FIRST_SCREEN_LEVEL) {
        // The new screen is read once; every frame puts new noise on a copy.
        crt_srand((unsigned int)crt_time(nullptr));
        bOk = ReadSurface(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, lpVInfo->byBitsPicture, &bmi) == 1;
    }
    if (bOk) {
        std::memcpy(lpVInfo->byBitsPrev, lpVInfo->byBitsPicture, SurfaceBytes(lpVInfo));
        ScreenNoise(lpVInfo, lpVInfo->byBitsPrev, nScreenLevel, lpVInfo->nEffect == EF_WHITE_NOISE_SCREEN);
        bOk = WriteSurface(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, lpVInfo->byBitsPrev, &bmi) == 1;
    }
    if (bOk) {
        const int nWas = nScreenLevel;
        nScreenLevel = nScreenLevel - 1;
        if (nWas < 0) {
            nScreenLevel = FIRST_SCREEN_LEVEL;
            EndTransition();
        }
        BitBlt(lpVInfo->hdcBack, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight, lpVInfo->hdcPrev, 0, 0,
               SRCCOPY);
    } else {
        // A surface that cannot be read or written: the new screen, clean.
        nScreenLevel = FIRST_SCREEN_LEVEL;
        EndTransition();
        CommitPicture();
    }
    PresentBack();

    const DWORD dwSpent = GetTickCount() - t0;
    if (dwSpent < SCREEN_FRAME_MS) Sleep(SCREEN_FRAME_MS - dwSpent);
}
