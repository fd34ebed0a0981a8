// Fade: the new picture fades in from black in 18 steps, is held, fades out
// to black in 18 steps, and the black screen is held before the next effect.
// The brightness is computed on the picture's own pixels in every frame of
// the picture-pass frame (picture_pass.h); each frame starts from the
// unchanged picture.
#include "saver/effects/effects.h"
#include "saver/effects/pixel/picture_pass.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Progress of the fade, kept from one call and one transition to the next.
int phase = 0;  // 0 = fading in, 1 = fading out; shared by both paths
int k16 = 0;    // step k of the 16-bit path, 0..17
int k24 = 0;    // step k of the 24-bit path, 0..17

const int LAST_STEP = 17;

// v - c, or 0 when that is negative.
inline unsigned SubFloor(unsigned v, unsigned c) { return v > c ? v - c : 0; }

// The passes write a whole picture (tens of megabytes, more than the caches
// hold) that is read again only by the placement after them, so their vector
// stores go straight to memory instead of first reading every line of it
// into the cache. Streaming stores need 16-byte aligned addresses: a row's
// first bytes up to that boundary go through the plain loop.
inline size_t BytesToAlign(const BYTE* p, size_t nUnit) {
    const size_t nMis = (size_t)(16 - ((uintptr_t)p & 15)) & 15;
    return nMis % nUnit == 0 ? nMis : (size_t)-1;  // -1: no pixel starts on a boundary
}

// 24-bit path: every byte of every pixel moves 15 levels per step. Fading in
// v' = v + 15k - 255, fading out v' = v - 15k, negative results 0; both are
// v minus a constant, floored at 0.
void SubtractFloor24(const PICTUREBUFFER* lpBuf, const BYTE* lpUnchanged, unsigned c);
void FadePass24(const PICTUREBUFFER* lpBuf, const BYTE* lpUnchanged) {
    SubtractFloor24(lpBuf, lpUnchanged, phase == 0 ? (unsigned)(255 - 15 * k24) : (unsigned)(15 * k24));
}
// Every byte of the 24-bit pixels less c, floored at 0.
void SubtractFloor24(const PICTUREBUFFER* lpBuf, const BYTE* lpUnchanged, unsigned c) {
    const size_t nRowBytes = (size_t)lpBuf->nWidth * 3;
    if (c >= 255) {
        // Every byte goes to 0: the unchanged pixels are not read (and may
        // be absent).
        for (int y = 0; y < lpBuf->nHeight; y++) std::memset(lpBuf->lpBits + (size_t)y * lpBuf->nStride, 0, nRowBytes);
        return;
    }
    for (int y = 0; y < lpBuf->nHeight; y++) {
        const BYTE* src = lpUnchanged + (size_t)y * lpBuf->nStride;
        BYTE* dst = lpBuf->lpBits + (size_t)y * lpBuf->nStride;
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i vc = _mm_set1_epi8((char)c);
        for (const size_t nHead = std::min(BytesToAlign(dst, 1), nRowBytes); i < nHead; i++)
            dst[i] = (BYTE)SubFloor(src[i], c);
        for (; i + 16 <= nRowBytes; i += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(src + i));
            _mm_stream_si128((__m128i*)(dst + i), _mm_subs_epu8(v, vc));
        }
#endif
        for (; i < nRowBytes; i++) dst[i] = (BYTE)SubFloor(src[i], c);
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// 16-bit path on 5-5-5 words: the blue, green and red parts (red taken with
// bit 15, as 0xFC00) move 2 levels of 31 per step, each part in its place in
// the word. Fading in changes the word only while 31 - 2k is above 0.
void FadePass16(const PICTUREBUFFER* lpBuf, const BYTE* lpUnchanged) {
    const int k = k16;
    unsigned n;  // levels of 31 to take away from each part
    if (phase == 0) {
        if (31 - 2 * k <= 0) {
            // Steps 16 and 17 of the fade-in leave the picture as it is.
            if (lpUnchanged != lpBuf->lpBits) {
                for (int y = 0; y < lpBuf->nHeight; y++) {
                    const BYTE* src = lpUnchanged + (size_t)y * lpBuf->nStride;
                    BYTE* dst = lpBuf->lpBits + (size_t)y * lpBuf->nStride;
                    std::memcpy(dst, src, (size_t)lpBuf->nWidth * 2);
                }
            }
            return;
        }
        n = (unsigned)(31 - 2 * k);  // b + 2k - 31, g + 64k - 0x03E0, r + 2048k - 0x7C00
    } else {
        n = (unsigned)(2 * k);       // b - 2k, g - 64k, r - 2048k
    }
    const unsigned cb = n, cg = n << 5, cr = n << 10;
    for (int y = 0; y < lpBuf->nHeight; y++) {
        const BYTE* src = lpUnchanged + (size_t)y * lpBuf->nStride;
        BYTE* dst = lpBuf->lpBits + (size_t)y * lpBuf->nStride;
        int x = 0;
        auto word = [&](int i) {
            const unsigned p = (unsigned)src[2 * i] | ((unsigned)src[2 * i + 1] << 8);  // little-endian word
            const unsigned b = SubFloor(p & 0x001F, cb);
            const unsigned g = SubFloor(p & 0x03E0, cg);
            const unsigned r = SubFloor(p & 0xFC00, cr);
            const unsigned q = r + g + b;
            dst[2 * i] = (BYTE)(q & 0xFF);
            dst[2 * i + 1] = (BYTE)(q >> 8);
        };
#if defined(__SSE2__)
        const __m128i mb = _mm_set1_epi16(0x001F), mg = _mm_set1_epi16(0x03E0), mr = _mm_set1_epi16((short)0xFC00);
        const __m128i vb = _mm_set1_epi16((short)cb), vg = _mm_set1_epi16((short)cg), vr = _mm_set1_epi16((short)cr);
        auto words = [&](__m128i p) {
            const __m128i b = _mm_subs_epu16(_mm_and_si128(p, mb), vb);
            const __m128i g = _mm_subs_epu16(_mm_and_si128(p, mg), vg);
            const __m128i r = _mm_subs_epu16(_mm_and_si128(p, mr), vr);
            return _mm_or_si128(_mm_or_si128(r, g), b);
        };
        const size_t nHead = BytesToAlign(dst, 2);
        if (nHead == (size_t)-1) {
            // Words that never meet a 16-byte boundary: plain vector stores.
            for (; x + 8 <= lpBuf->nWidth; x += 8)
                _mm_storeu_si128((__m128i*)(dst + 2 * x), words(_mm_loadu_si128((const __m128i*)(src + 2 * x))));
        } else {
            for (const int nHeadWords = std::min((int)(nHead / 2), lpBuf->nWidth); x < nHeadWords; x++) word(x);
            for (; x + 8 <= lpBuf->nWidth; x += 8)
                _mm_stream_si128((__m128i*)(dst + 2 * x), words(_mm_loadu_si128((const __m128i*)(src + 2 * x))));
        }
#endif
        for (; x < lpBuf->nWidth; x++) word(x);
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// A picture of fewer than 16 bits per pixel (or of another pixel size than
// the path's) is not faded: with k at its last step, the step below switches
// the phase and starts a pose, and the next call loads the next picture. Met
// while fading in, the picture is shown as it is; met while fading out, that
// step ends the transition on a black Picture surface.
void FadeFallback(LPVIEWINFO lpVInfo, int& k) {
    k = LAST_STEP;
    lpVInfo->bBegun = 0;
    lpVInfo->bPosing = 1;
    Sleep(300);
}
void FadeFallback16(LPVIEWINFO lpVInfo) { FadeFallback(lpVInfo, k16); }
void FadeFallback24(LPVIEWINFO lpVInfo) { FadeFallback(lpVInfo, k24); }

// A new random position only in the first frame of a fade-in.
int FadeNewRandom16(void) { return phase == 0 && k16 == 0 ? 1 : 0; }
int FadeNewRandom24(void) { return phase == 0 && k24 == 0 ? 1 : 0; }

void FadeStep(LPVIEWINFO lpVInfo, int& k) {
    if (k < LAST_STEP) {
        k = k + 1;
        return;
    }
    k = 0;
    if (phase == 1) {
        // The fade-out is complete: the last frame is black all over, and
        // the Picture surface stays black for the next transition (on both
        // paths, so a 16-bit screen ends on the same black screen).
        Rectangle(lpVInfo->hdcPicture, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight);
        phase = 0;
        lpVInfo->bBegun = 0;
        lpVInfo->bNextEffect = 1;
    } else {
        phase = 1;
    }
    lpVInfo->dwPoseStart = GetTickCount();
    lpVInfo->bPosing = 1;
}
void FadeStep16(LPVIEWINFO lpVInfo) { FadeStep(lpVInfo, k16); }
void FadeStep24(LPVIEWINFO lpVInfo) { FadeStep(lpVInfo, k24); }

// At the shown size: the same step on the picture as drawn. The 16-bit
// path's levels of 31 are taken away as the drawing expands them to 255.
PICTUREBUFFER ShownOut(const SHOWNFRAME* f) {
    PICTUREBUFFER out;
    std::memset(&out, 0, sizeof(out));
    out.lpBits = f->lpOut;
    out.nWidth = f->nWidth;
    out.nHeight = f->nHeight;
    out.nBitsPixel = 24;
    out.nStride = (int)f->nStride;
    return out;
}
void FadeShown24(const SHOWNFRAME* f) {
    const PICTUREBUFFER out = ShownOut(f);
    FadePass24(&out, f->lpUnchanged);
}
void FadeShown16(const SHOWNFRAME* f) {
    const PICTUREBUFFER out = ShownOut(f);
    const unsigned n = phase == 0 ? (31 - 2 * k16 > 0 ? (unsigned)(31 - 2 * k16) : 0u) : (unsigned)(2 * k16);
    SubtractFloor24(&out, f->lpUnchanged, std::min((n * 255 + 15) / 31, 255u));
}

// The first step of the fade-in is black all over: it reads nothing of the
// picture (both paths take all 255 levels away then).
int FadeShownReads24(void) { return phase == 0 && k24 == 0 ? 0 : 1; }
int FadeShownReads16(void) { return phase == 0 && k16 == 0 ? 0 : 1; }

const PICTUREPASS g_Fade24 = {DEPTH_PATH_24, 1,       FadePass24, FadeFallback24, FadeNewRandom24,
                              FadeStep24,    nullptr, 0,          FadeShown24,    FadeShownReads24};
const PICTUREPASS g_Fade16 = {DEPTH_PATH_16, 1,       FadePass16, FadeFallback16, FadeNewRandom16,
                              FadeStep16,    nullptr, 0,          FadeShown16,    FadeShownReads16};

}  // namespace

void Fade(LPVIEWINFO lpVInfo) {
    switch (SelectDepthPath(lpVInfo)) {
    case DEPTH_PATH_16: RunPicturePassFrame(lpVInfo, &g_Fade16); break;
    case DEPTH_PATH_24: RunPicturePassFrame(lpVInfo, &g_Fade24); break;
    default: Slide(lpVInfo); break;
    }
}
