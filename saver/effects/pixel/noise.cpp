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
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define NOISE_HAVE_AVX2 1
#define NOISE_AVX2 __attribute__((target("avx2")))
#endif

#include "platform/gdi/bands.h"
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
    // The next n numbers, in order, as bytes.
    void Fill(BYTE* out, size_t n);

private:
    uint32_t* lpState_;
    uint32_t state_;
};

// n steps of the generator at once: state x n steps later is A[n] x + C[n].
struct Jumps {
    uint32_t a[33], c[33];
    Jumps() {
        a[0] = 1;
        c[0] = 0;
        for (int k = 1; k <= 32; k++) {
            a[k] = a[k - 1] * 214013u;
            c[k] = c[k - 1] * 214013u + 2531011u;
        }
    }
};
const Jumps g_Jumps;

#if NOISE_HAVE_AVX2
bool HasAvx2() {
    static const bool bHas = __builtin_cpu_supports("avx2");
    return bHas;
}

// (state >> 16 & 0x7fff) % 255 of eight states: for x below 32768,
// x / 255 = (x * 0x8081) >> 23.
NOISE_AVX2 inline __m256i Numbers(__m256i s) {
    const __m256i x = _mm256_and_si256(_mm256_srli_epi32(s, 16), _mm256_set1_epi32(0x7fff));
    const __m256i q = _mm256_srli_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(0x8081)), 23);
    return _mm256_sub_epi32(x, _mm256_sub_epi32(_mm256_slli_epi32(q, 8), q));
}

// 32 numbers an iteration: four vectors hold the states of the next 32
// steps, each lane moved on by 32 steps at once.
NOISE_AVX2 size_t FillAvx2(uint32_t state, BYTE* out, size_t n) {
    const size_t nBlocks = n / 32;
    if (nBlocks == 0) return 0;
    __m256i v[4];
    for (int j = 0; j < 4; j++) {
        alignas(32) uint32_t lanes[8];
        for (int k = 0; k < 8; k++) lanes[k] = g_Jumps.a[8 * j + k + 1] * state + g_Jumps.c[8 * j + k + 1];
        v[j] = _mm256_load_si256((const __m256i*)lanes);
    }
    const __m256i a32 = _mm256_set1_epi32((int)g_Jumps.a[32]), c32 = _mm256_set1_epi32((int)g_Jumps.c[32]);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (size_t b = 0; b < nBlocks; b++) {
        // Bytes of v0[0..3] v1[0..3] v2[0..3] v3[0..3] | v0[4..7] ..., put in order.
        const __m256i p01 = _mm256_packus_epi32(Numbers(v[0]), Numbers(v[1]));
        const __m256i p23 = _mm256_packus_epi32(Numbers(v[2]), Numbers(v[3]));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p01, p23), order);
        _mm256_storeu_si256((__m256i*)(out + 32 * b), bytes);
        for (int j = 0; j < 4; j++) v[j] = _mm256_add_epi32(_mm256_mullo_epi32(v[j], a32), c32);
    }
    return nBlocks * 32;
}
#endif

// The next n numbers after the state into out, in order; the state after
// them.
uint32_t FillFrom(uint32_t state, BYTE* out, size_t n) {
    size_t i = 0;
#if NOISE_HAVE_AVX2
    if (HasAvx2() && n >= 32) {
        i = FillAvx2(state, out, n);
        // The state after i steps.
        for (size_t k = i / 32; k > 0; k--) state = g_Jumps.a[32] * state + g_Jumps.c[32];
    }
#endif
    for (; i < n; i++) {
        state = state * 214013u + 2531011u;
        out[i] = (BYTE)((int)((state >> 16) & 0x7fff) % 255);
    }
    return state;
}

void NoiseSource::Fill(BYTE* out, size_t n) { state_ = FillFrom(state_, out, n); }

// The first frame of a transition seeds the generator from the clock.
void SeedAtStart(int nLevel) {
    if (nLevel == FIRST_LEVEL && nPhase != 1) crt_srand((unsigned int)crt_time(nullptr));
}

// Puts three numbers on a 24-bit pixel as blue, green and red.
void Put24(BYTE* p, const BYTE* n) {
    p[0] = n[0];
    p[1] = n[1];
    p[2] = n[2];
}

// The noise of one row of pixels of nPixel bytes (column x of the row is
// column nFirstCol + x of the dither cells): three numbers for each selected
// pixel, in order, handed to put(pixel, numbers). A 24-bit row whose every
// pixel is selected gets its numbers in place.
template <class Noise, class Put>
void NoiseRow(Noise& noise, const DITHERROW& sel, int nFirstCol, int nWidth, std::vector<BYTE>& numbers,
              BYTE* row, size_t nPixel, Put put) {
    if (!sel.bAny) return;
    if (sel.bAll && nPixel == 3 && (void (*)(BYTE*, const BYTE*))put == &Put24) {
        noise.Fill(row, (size_t)nWidth * 3);
        return;
    }
    int nSel = 0;
    for (int c = 0; c < 4; c++)
        if (sel.bSelected[(nFirstCol + c) & 3]) nSel += (nWidth - c + 3) / 4;
    numbers.resize((size_t)nSel * 3);
    noise.Fill(numbers.data(), numbers.size());
    const BYTE* n = numbers.data();
    BYTE* p = row;
    for (int x = 0; x < nWidth; x++, p += nPixel)
        if (sel.bSelected[(nFirstCol + x) & 3]) {
            put(p, n);
            n += 3;
        }
}

// Every selected pixel (rows counted from the first stored row) gets blue,
// green and red of rand % 255 each, drawn in this order; the others keep the
// picture's value.
void NoisePass24(const PICTUREBUFFER* lpBuf, const BYTE*) {
    SeedAtStart(nLevel24);
    NoiseSource noise;
    std::vector<BYTE> numbers;
    for (int y = 0; y < lpBuf->nHeight; y++) {
        BYTE* row = lpBuf->lpBits + (size_t)y * lpBuf->nStride;
        NoiseRow(noise, DitherRow(nLevel24, y), 0, lpBuf->nWidth, numbers, row, 3, Put24);
    }
}

// A selected word becomes ((r1 % 255) & 63) * 1024 + ((r2 % 255) & 31) * 32
// + ((r3 % 255) & 31), the three numbers drawn in this order.
void NoisePass16(const PICTUREBUFFER* lpBuf, const BYTE*) {
    SeedAtStart(nLevel16);
    NoiseSource noise;
    std::vector<BYTE> numbers;
    for (int y = 0; y < lpBuf->nHeight; y++) {
        BYTE* row = lpBuf->lpBits + (size_t)y * lpBuf->nStride;
        NoiseRow(noise, DitherRow(nLevel16, y), 0, lpBuf->nWidth, numbers, row, 2, [](BYTE* p, const BYTE* n) {
            const unsigned w = (unsigned)(n[0] & 63) * 1024 + (unsigned)(n[1] & 31) * 32 + (unsigned)(n[2] & 31);
            p[0] = (BYTE)(w & 0xFF);
            p[1] = (BYTE)(w >> 8);
        });
    }
}

// The generator from a given state, for one band of a frame: the numbers a
// band draws are those the frame draws from that state on.
class NoiseStream {
public:
    explicit NoiseStream(uint32_t state) : state_(state) {}
    void Fill(BYTE* out, size_t n) { state_ = FillFrom(state_, out, n); }

private:
    uint32_t state_;
};

// The generator's state n steps after `state`.
uint32_t JumpAhead(uint32_t state, uint64_t n) {
    uint32_t a = 214013u, c = 2531011u;  // one step, then 2, 4, 8, ... steps
    uint32_t A = 1, C = 0;               // the steps taken so far
    for (; n; n >>= 1) {
        if (n & 1) {
            A = a * A;
            C = a * C + c;
        }
        c = a * c + c;
        a = a * a;
    }
    return A * state + C;
}

// How many numbers NoiseRow draws for a row of nWidth pixels whose first
// column is column nFirstCol of the dither cells.
size_t NumbersOfRow(const DITHERROW& sel, int nFirstCol, int nWidth) {
    if (!sel.bAny) return 0;
    size_t nSel = 0;
    for (int c = 0; c < 4; c++)
        if (sel.bSelected[(nFirstCol + c) & 3]) nSel += (size_t)((nWidth - c + 3) / 4);
    return nSel * 3;
}

// At the shown size: the noise on the picture as drawn, rows counted from
// its bottom line and columns from its left edge (as the picture's stored
// rows and columns are), drawn bottom row first. The rows are made in bands,
// each band's generator moved on by the numbers of the rows below it.
void NoiseShown(const SHOWNFRAME* f, int nLevel, void (*put)(BYTE*, const BYTE*)) {
    SeedAtStart(nLevel);
    auto selection = [&](int y) { return DitherRow(nLevel, f->nDrawnHeight - 1 - (f->nTop + y)); };
    // below[y]: the numbers drawn for rows y and on, all drawn before row y - 1.
    std::vector<uint64_t> below((size_t)f->nHeight + 1, 0);
    for (int y = f->nHeight - 1; y >= 0; y--)
        below[(size_t)y] = below[(size_t)y + 1] + NumbersOfRow(selection(y), f->nLeft, f->nWidth);
    uint32_t* lpState = crt_rand_state();
    const uint32_t nStart = *lpState;
    plat::gdi::ForRowBands(f->nHeight, (size_t)f->nHeight * (size_t)f->nWidth * 3, [&](int y0, int y1) {
        NoiseStream noise(JumpAhead(nStart, below[(size_t)y1]));
        std::vector<BYTE> numbers;
        for (int y = y1 - 1; y >= y0; y--) {
            BYTE* dst = f->lpOut + y * f->nStride;
            std::memcpy(dst, f->lpUnchanged + y * f->nStride, (size_t)f->nWidth * 3);
            NoiseRow(noise, selection(y), f->nLeft, f->nWidth, numbers, dst, 3, put);
        }
    });
    *lpState = JumpAhead(nStart, below[0]);
}
void NoiseShown24(const SHOWNFRAME* f) { NoiseShown(f, nLevel24, Put24); }
// The 16-bit word of the pass as it is drawn: its three 5-bit fields (bit 15
// is not part of the red one).
void NoiseShown16(const SHOWNFRAME* f) {
    NoiseShown(f, nLevel16, [](BYTE* p, const BYTE* n) {
        p[0] = (BYTE)(((n[2] & 31u) * 255 + 15) / 31);
        p[1] = (BYTE)(((n[1] & 31u) * 255 + 15) / 31);
        p[2] = (BYTE)(((n[0] & 31u) * 255 + 15) / 31);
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
                               nullptr,       NoiseStep24, 1,           NoiseShown24,    nullptr};
const PICTUREPASS g_Noise16 = {DEPTH_PATH_16, 0,           NoisePass16, NoiseFallback16, NoiseNewRandom16,
                               nullptr,       NoiseStep16, 1,           NoiseShown16,    nullptr};

// ---------------------------------------------------------------------------
// NoiseScreen
// ---------------------------------------------------------------------------

const int FIRST_SCREEN_LEVEL = 7;

struct NoiseScreenState {
    int nScreenLevel = FIRST_SCREEN_LEVEL;  // dither level of the next frame
};
const DWORD SCREEN_FRAME_MS = 200;

// The generator's state n steps after state.
uint32_t Advance(uint32_t state, uint64_t n) {
    uint32_t a = 214013u, c = 2531011u;  // 2^k steps
    for (; n; n >>= 1) {
        if (n & 1) state = a * state + c;
        c = a * c + c;
        a = a * a;
    }
    return state;
}

// Rows of the screen's buffers done together: a chunk's rows of the Prev
// buffer are still in the cache when they are written to the surface.
const int SCREEN_CHUNK_ROWS = 16;

// One noise frame of the screen: the clean rows of the Picture buffer
// (with bRead first read from the Picture surface) copied into the Prev
// buffer with noise on their selected pixels (bottom-up buffers, stored row
// 0 the bottom line), coloured (three numbers a pixel: blue, green, red) or
// one grey level a pixel, drawn in the order of the rows and the columns;
// then into the Prev surface. The rows go in chunks on the drawing layer's
// threads, each from the generator moved on by the numbers of the rows below
// it, so the noise is what one pass in that order draws; the thread's
// generator is left where that pass leaves it (where it was when the Picture
// surface cannot be read). False when a surface cannot be read or written.
bool ScreenNoiseFrame(LPVIEWINFO lpVInfo, BITMAPINFO* lpbmi, int nLevel, bool bGrey, bool bRead) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    const size_t nStride = SurfaceStride(lpVInfo);
    const int nPerPixel = bGrey ? 1 : 3;
    // Numbers a stored row takes, by row & 3.
    uint64_t nRowNumbers[4];
    for (int r = 0; r < 4; r++) {
        const DITHERROW sel = DitherRow(nLevel, r);
        uint64_t n = 0;
        for (int c = 0; c < 4; c++)
            if (sel.bSelected[c] && W > c) n += (uint64_t)((W - c + 3) / 4);
        nRowNumbers[r] = n * (uint64_t)nPerPixel;
    }
    const auto numbersBelow = [&](int y) {
        uint64_t n = (uint64_t)(y / 4) * (nRowNumbers[0] + nRowNumbers[1] + nRowNumbers[2] + nRowNumbers[3]);
        for (int r = 0; r < (y & 3); r++) n += nRowNumbers[r];
        return n;
    };
    uint32_t* lpState = crt_rand_state();
    const uint32_t s0 = *lpState;
    BYTE* lpClean = lpVInfo->byBitsPicture;
    BYTE* lpBits = lpVInfo->byBitsPrev;
    if (bRead && (!lpVInfo->hdcPicture || !lpVInfo->hBitmapPicture)) return false;
    const int nChunks = (H + SCREEN_CHUNK_ROWS - 1) / SCREEN_CHUNK_ROWS;
    std::atomic<bool> bReadOk{true}, bWritten{true};
    plat::gdi::ForRowBands(nChunks, SurfaceBytes(lpVInfo), [&](int c0, int c1) {
        std::vector<BYTE> numbers((size_t)W * 3);
        const int y0 = c0 * SCREEN_CHUNK_ROWS, y1 = std::min(H, c1 * SCREEN_CHUNK_ROWS);
        uint32_t state = Advance(s0, numbersBelow(y0));
        for (int k0 = y0; k0 < y1 && bReadOk; k0 += SCREEN_CHUNK_ROWS) {
            const int k1 = std::min(y1, k0 + SCREEN_CHUNK_ROWS);
            if (bRead && GetDIBits(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, (UINT)k0, (UINT)(k1 - k0),
                                   lpClean + (size_t)k0 * nStride, lpbmi, DIB_RGB_COLORS) != k1 - k0) {
                bReadOk = false;
                return;
            }
            std::memcpy(lpBits + (size_t)k0 * nStride, lpClean + (size_t)k0 * nStride, (size_t)(k1 - k0) * nStride);
            for (int y = k0; y < k1; y++) {
                const DITHERROW sel = DitherRow(nLevel, y);
                if (!sel.bAny) continue;
                BYTE* p = lpBits + (size_t)y * nStride;
                const size_t nNumbers = (size_t)nRowNumbers[y & 3];
                if (sel.bAll && !bGrey) {
                    state = FillFrom(state, p, nNumbers);
                    continue;
                }
                state = FillFrom(state, numbers.data(), nNumbers);
                const BYTE* n = numbers.data();
                for (int x = 0; x < W; x++, p += 3) {
                    if (!sel.bSelected[x & 3]) continue;
                    if (bGrey) {
                        p[0] = p[1] = p[2] = *n++;
                    } else {
                        p[0] = n[0];
                        p[1] = n[1];
                        p[2] = n[2];
                        n += 3;
                    }
                }
            }
            const UINT nLines = (UINT)(k1 - k0);
            if (SetDIBits(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, (UINT)k0, nLines, lpBits + (size_t)k0 * nStride,
                          lpbmi, DIB_RGB_COLORS) != (int)nLines)
                bWritten = false;
        }
    });
    if (!bReadOk) return false;
    *lpState = Advance(s0, numbersBelow(H));
    return bWritten;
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
    // The new screen is read once, in the first frame; every frame puts new
    // noise on a copy.
    const bool bFirst = nScreenLevel == FIRST_SCREEN_LEVEL;
    if (bOk && bFirst) crt_srand((unsigned int)crt_time(nullptr));
    if (bOk) bOk = ScreenNoiseFrame(lpVInfo, &bmi, nScreenLevel, lpVInfo->nEffect == EF_WHITE_NOISE_SCREEN, bFirst);
    if (bOk) {
        const int nWas = nScreenLevel;
        nScreenLevel = nScreenLevel - 1;
        if (nWas < 0) {
            nScreenLevel = FIRST_SCREEN_LEVEL;
            EndTransition();
        }
        // The frame goes to Back and the window in one pass.
        PresentFrame();
    } else {
        // A surface that cannot be read or written: the new screen, clean.
        nScreenLevel = FIRST_SCREEN_LEVEL;
        EndTransition();
        CommitPicture();
        PresentBack();
    }

    const DWORD dwSpent = GetTickCount() - t0;
    if (dwSpent < SCREEN_FRAME_MS) Sleep(SCREEN_FRAME_MS - dwSpent);
}
