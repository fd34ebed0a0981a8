// The rotations: the whole new screen turning about the centre of the
// screen (Rotate), and the new picture spinning about a vertical (RotateH)
// or a horizontal axis (RotateV), face always to the front.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ole.h"
#include "platform/win32.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/bands.h"
#include "saver/effects/pixel/rotate.h"
#include "saver/effects/pixel/surface_bits.h"

namespace {

// ---------------------------------------------------------------------------
// Rotate
// ---------------------------------------------------------------------------

// The progress of Rotate's transition: the angle of the next frame is
// nTurn * 0.3 radians: 1 to 20, then 0 (upright).
struct RotateState {
    int nTurn = 1;
};

const int LAST_STEP = 19;  // the step after 20 is 0

// x = hx + trunc(u cos a - v sin a), y = hy + trunc(u sin a + v cos a) for
// u = j - hx, v = i - hy. The column products and the row products are
// computed once per frame.
struct TURN {
    int W = 0, H = 0, hx = 0, hy = 0;
    double ca = 1, sa = 0;
    std::vector<double> uc, us;  // u cos a, u sin a by column
    std::vector<double> vs, vc;  // v sin a, v cos a by row
    void Prepare(int nWidth, int nHeight, double a) {
        W = nWidth;
        H = nHeight;
        hx = W / 2;
        hy = H / 2;
        ca = std::cos(a);
        sa = std::sin(a);
        uc.resize((size_t)W);
        us.resize((size_t)W);
        for (int j = 0; j < W; j++) {
            const int u = j - hx;
            uc[(size_t)j] = u * ca;
            us[(size_t)j] = u * sa;
        }
        vs.resize((size_t)H);
        vc.resize((size_t)H);
        for (int i = 0; i < H; i++) {
            const int v = i - hy;
            vs[(size_t)i] = v * sa;
            vc[(size_t)i] = v * ca;
        }
    }
    int X(int i, int j) const { return hx + (int)(uc[(size_t)j] - vs[(size_t)i]); }
    int Y(int i, int j) const { return hy + (int)(us[(size_t)j] + vc[(size_t)i]); }
};

TURN g_Turn;

// The turned places of source row i, columns [j0, j1), into xs and ys
// (indexed from j0), computed apart from the copies so that the arithmetic
// runs on whole vectors.
void TurnRun(const TURN& t, int i, int j0, int j1, int* xs, int* ys) {
    const double vs = t.vs[(size_t)i], vc = t.vc[(size_t)i];
    const double* uc = t.uc.data();
    const double* us = t.us.data();
    int j = j0;
#if defined(__SSE2__)
    // Two columns at a time; the conversion truncates as the cast does.
    const __m128d vvs = _mm_set1_pd(vs), vvc = _mm_set1_pd(vc);
    const __m128i vhx = _mm_set1_epi32(t.hx), vhy = _mm_set1_epi32(t.hy);
    for (; j + 2 <= j1; j += 2) {
        const __m128i x = _mm_add_epi32(vhx, _mm_cvttpd_epi32(_mm_sub_pd(_mm_loadu_pd(uc + j), vvs)));
        const __m128i y = _mm_add_epi32(vhy, _mm_cvttpd_epi32(_mm_add_pd(_mm_loadu_pd(us + j), vvc)));
        _mm_storel_epi64((__m128i*)(xs + (j - j0)), x);
        _mm_storel_epi64((__m128i*)(ys + (j - j0)), y);
    }
#endif
    for (; j < j1; j++) {
        xs[j - j0] = t.hx + (int)(uc[j] - vs);
        ys[j - j0] = t.hy + (int)(us[j] + vc);
    }
}

// The destination is painted in tiles of TILE_W x TILE_H pixels, each in a
// buffer of its own with a margin of one pixel on every side (the blocks that
// start just left of or above the tile, and those that reach one pixel past
// it, paint there), so that a block is copied whole without clipping.
//
// The tiles are large (a tile's buffer, 200 KB, stays in the second-level
// cache): the source of a tile is a turned rectangle, read as short runs of
// many rows, and the lines at its edges are read again for the tiles next
// to it; with small tiles those edges are most of what a frame reads, and
// at some angles the frame took twice as long as at others.
const int TILE_W = 512;
const int TILE_H = 128;
const size_t TILE_STRIDE = (size_t)(TILE_W + 2) * 3;
const size_t TILE_BYTES = TILE_STRIDE * (TILE_H + 2);

// u where lo <= u k + c <= hi, into [*lpU0, *lpU1]; false when there is none.
bool Solve(double k, double c, double lo, double hi, double* lpU0, double* lpU1) {
    if (k == 0) {
        *lpU0 = -1e18;
        *lpU1 = 1e18;
        return c >= lo && c <= hi;
    }
    double a = (lo - c) / k, b = (hi - c) / k;
    if (k < 0) std::swap(a, b);
    *lpU0 = a;
    *lpU1 = b;
    return true;
}

int ClampInt(double v, int lo, int hi) {
    if (!(v > lo)) return lo;  // also NaN
    if (v >= hi) return hi;
    return (int)v;
}

// Destination pixels [X0, X1) x [Y0, Y1): every block whose corner lies in
// [X0 - 1, X1) x [Y0 - 1, Y1) (and on the surface) paints the tile's buffer,
// in the order of the whole turn; then the tile goes to dst.
//
// The sources of those blocks are found from the tile by the inverse turn: a
// corner (x, y) is hx + trunc(A), hy + trunc(B) with A = u cos a - v sin a,
// B = u sin a + v cos a, so a corner in the tile's range puts (A, B) in a box
// one unit wider on every side, and (u, v) in that box turned back by a. The
// box is taken half a unit wider still (the sums in doubles are off by far
// less), and every source pixel found is tested with the exact sums, so the
// search only has to be generous.
void TurnTile(const TURN& t, const SURFACEROWS& src, const SURFACEROWS& dst, int X0, int X1, int Y0, int Y1,
              bool bClear, BYTE* tile, int* xs, int* ys) {
    const int W = t.W, H = t.H;
    const size_t nRow = (size_t)(X1 - X0) * 3;
    for (int y = Y0; y < Y1; y++) {
        BYTE* r = tile + (size_t)(y - Y0 + 1) * TILE_STRIDE + 3;
        if (bClear) std::memset(r, 0, nRow);
        else std::memcpy(r, dst.Row(y) + (size_t)X0 * 3, nRow);
    }
    // Corners: x in [xa, X1), y in [ya, Y1); those off the surface paint nothing.
    const int xa = X0 > 0 ? X0 - 1 : 0, ya = Y0 > 0 ? Y0 - 1 : 0;
    const double A0 = xa - t.hx - 1.5, A1 = X1 - t.hx + 0.5;
    const double B0 = ya - t.hy - 1.5, B1 = Y1 - t.hy + 0.5;
    // Source rows: v = B cos a - A sin a over the box's corners.
    double vMin = 1e18, vMax = -1e18;
    for (double A : {A0, A1})
        for (double B : {B0, B1}) {
            const double v = B * t.ca - A * t.sa;
            vMin = std::min(vMin, v);
            vMax = std::max(vMax, v);
        }
    const int i0 = ClampInt(std::floor(vMin) - 1 + t.hy, 0, H), i1 = ClampInt(std::ceil(vMax) + 2 + t.hy, 0, H);

    BYTE* const origin = tile - (ptrdiff_t)(Y0 - 1) * (ptrdiff_t)TILE_STRIDE - (ptrdiff_t)(X0 - 1) * 3;
    const unsigned nCornerW = (unsigned)(X1 - xa), nCornerH = (unsigned)(Y1 - ya);
    for (int i = i0; i < i1; i++) {
        const int v = i - t.hy;
        double ua0, ua1, ub0, ub1;
        if (!Solve(t.ca, -(v * t.sa), A0, A1, &ua0, &ua1) || !Solve(t.sa, v * t.ca, B0, B1, &ub0, &ub1)) continue;
        const double u0 = std::max(ua0, ub0), u1 = std::min(ua1, ub1);
        if (u0 > u1) continue;
        const int j0 = ClampInt(std::floor(u0) - 1 + t.hx, 0, W), j1 = ClampInt(std::ceil(u1) + 2 + t.hx, 0, W);
        if (j0 >= j1) continue;
        TurnRun(t, i, j0, j1, xs, ys);
        const BYTE* s0 = src.Row(i);
        const BYTE* s1 = i + 1 < H ? src.Row(i + 1) : nullptr;  // the block's second row
        // Columns with a right neighbour copy two pixels a row; the last
        // column of the source has none.
        const int jPairs = std::min(j1, W - 1);
        if (s1) {
            for (int j = j0; j < jPairs; j++) {
                const int x = xs[j - j0], y = ys[j - j0];
                if ((unsigned)(x - xa) >= nCornerW || (unsigned)(y - ya) >= nCornerH) continue;
                BYTE* to = origin + (ptrdiff_t)y * (ptrdiff_t)TILE_STRIDE + (ptrdiff_t)x * 3;
                std::memcpy(to, s0 + (size_t)j * 3, 6);
                std::memcpy(to + TILE_STRIDE, s1 + (size_t)j * 3, 6);
            }
        } else {
            for (int j = j0; j < jPairs; j++) {
                const int x = xs[j - j0], y = ys[j - j0];
                if ((unsigned)(x - xa) >= nCornerW || (unsigned)(y - ya) >= nCornerH) continue;
                std::memcpy(origin + (ptrdiff_t)y * (ptrdiff_t)TILE_STRIDE + (ptrdiff_t)x * 3, s0 + (size_t)j * 3, 6);
            }
        }
        if (j1 == W) {
            const int j = W - 1, x = xs[j - j0], y = ys[j - j0];
            if ((unsigned)(x - xa) < nCornerW && (unsigned)(y - ya) < nCornerH) {
                BYTE* to = origin + (ptrdiff_t)y * (ptrdiff_t)TILE_STRIDE + (ptrdiff_t)x * 3;
                std::memcpy(to, s0 + (size_t)j * 3, 3);
                if (s1) std::memcpy(to + TILE_STRIDE, s1 + (size_t)j * 3, 3);
            }
        }
    }

    for (int y = Y0; y < Y1; y++)
        std::memcpy(dst.Row(y) + (size_t)X0 * 3, tile + (size_t)(y - Y0 + 1) * TILE_STRIDE + 3, nRow);
}

void TurnWithBlockCopies(LPVIEWINFO lpVInfo, const TURN& t) {
    for (int i = 0; i < t.H; i++) {
        for (int j = 0; j < t.W; j++) {
            const int x = t.X(i, j), y = t.Y(i, j);
            if (x >= 0 && x < t.W && y >= 0 && y < t.H)
                BitBlt(lpVInfo->hdcPrev, x, y, 2, 2, lpVInfo->hdcPicture, j, i, SRCCOPY);
        }
    }
}

// The source held by the pixel buffer: the Picture surface does not change
// during a transition, so it is read in the transition's first frame (and
// again in any later one until a read succeeds).
bool g_bPictureHeld = false;

// A band of destination rows [Y0, Y1) before it is painted (bring its
// background in) and after (take it out); false stops the turn.
struct BANDHOOKS {
    virtual bool Before(int /*Y0*/, int /*Y1*/) { return true; }
    virtual bool After(int /*Y0*/, int /*Y1*/) { return true; }
    virtual ~BANDHOOKS() = default;
};

// False when a hook failed.
bool TurnPrepared(const TURN& t, const SURFACEROWS& src, const SURFACEROWS& dst, bool bClear, int nThreads,
                  BANDHOOKS& hooks) {
    // Threads take whole rows of tiles in turn, each tile from the left.
    struct SCRATCH {
        std::vector<int> xs, ys;
        std::vector<BYTE> tile;
    };
    const int nBands = (t.H + TILE_H - 1) / TILE_H;
    return RunBands(
        nBands, nThreads,
        [&] { return SCRATCH{std::vector<int>((size_t)t.W + 1), std::vector<int>((size_t)t.W + 1),
                             std::vector<BYTE>(TILE_BYTES)}; },
        [&](int b, SCRATCH& s) {
            const int Y0 = b * TILE_H, Y1 = std::min(Y0 + TILE_H, t.H);
            if (!hooks.Before(Y0, Y1)) return false;
            for (int X0 = 0; X0 < t.W; X0 += TILE_W)
                TurnTile(t, src, dst, X0, std::min(X0 + TILE_W, t.W), Y0, Y1, bClear, s.tile.data(), s.xs.data(),
                         s.ys.data());
            return hooks.After(Y0, Y1);
        });
}

// The bands of the Prev surface through its pixel buffer: read before they
// are painted over (AFTER_IMAGE), written as soon as they are done, by the
// thread that painted them while the band is still in its cache.
struct PREVBANDS : BANDHOOKS {
    LPVIEWINFO lpVInfo;
    BITMAPINFO* lpbmi;
    bool bRead;
    PREVBANDS(LPVIEWINFO v, BITMAPINFO* bmi, bool bReadFirst) : lpVInfo(v), lpbmi(bmi), bRead(bReadFirst) {}
    // The buffer's lines of the rows [Y0, Y1): bottom-up, from line H - Y1.
    BYTE* Lines(int Y1) const {
        return lpVInfo->byBitsPrev + (size_t)(lpVInfo->nClientHeight - Y1) * SurfaceStride(lpVInfo);
    }
    // In pieces of a few rows, each small enough for the drawing layer to
    // move it on this thread alone, as the other bands' threads do theirs.
    static const int PIECE_ROWS = 32;
    bool Before(int Y0, int Y1) override { return !bRead || Move(Y0, Y1, true); }
    bool After(int Y0, int Y1) override { return Move(Y0, Y1, false); }
    // The rows [Y0, Y1) from Prev into the buffer (bGet) or back.
    bool Move(int Y0, int Y1, bool bGet) const {
        for (int y1 = Y1; y1 > Y0; y1 -= PIECE_ROWS) {
            const int y0 = std::max(Y0, y1 - PIECE_ROWS);
            const UINT nStart = (UINT)(lpVInfo->nClientHeight - y1), nLines = (UINT)(y1 - y0);
            const int nMoved =
                bGet ? GetDIBits(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, nStart, nLines, Lines(y1), lpbmi,
                                 DIB_RGB_COLORS)
                     : SetDIBits(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, nStart, nLines, Lines(y1), lpbmi,
                                 DIB_RGB_COLORS);
            if (nMoved != (int)nLines) return false;
        }
        return true;
    }
};

// Draws the Picture surface turned by a into the Prev surface, over black
// unless AFTER_IMAGE is 1. bFirst: the transition's first frame.
void DrawTurned(LPVIEWINFO lpVInfo, double a, bool bFirst) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    g_Turn.Prepare(W, H, a);

    BITMAPINFO bmi;
    if (bFirst) g_bPictureHeld = false;
    if (GetSurfaceHeader(lpVInfo, &bmi) == 1 && lpVInfo->byBitsPrev && lpVInfo->byBitsPicture) {
        if (!g_bPictureHeld)
            g_bPictureHeld =
                ReadSurface(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, lpVInfo->byBitsPicture, &bmi) == 1;
    } else {
        g_bPictureHeld = false;
    }
    if (g_bPictureHeld) {
        const SURFACEROWS src = {lpVInfo->byBitsPicture, H, (ptrdiff_t)SurfaceStride(lpVInfo)};
        const SURFACEROWS dst = {lpVInfo->byBitsPrev, H, src.nStride};
        const bool bClear = lpVInfo->bAfterImage != 1;
        PREVBANDS prev(lpVInfo, &bmi, !bClear);
        if (TurnPrepared(g_Turn, src, dst, bClear, BandThreads(W, H), prev)) return;
    }

    if (lpVInfo->bAfterImage != 1) Rectangle(lpVInfo->hdcPrev, 0, 0, W, H);
    TurnWithBlockCopies(lpVInfo, g_Turn);
}

// ---------------------------------------------------------------------------
// RotateH, RotateV
// ---------------------------------------------------------------------------

// Progress of one spin: the phase (1 = widening, 0 = narrowing) and the
// scale s of the next frame, a fraction of the full width (RotateH) or
// height (RotateV). Unlike the other effects' progress it is not a
// transition's own: the scale goes on from where the spin's last transition
// left it (a little below 0), so every transition after the first starts
// from there; each spin keeps its own.
struct SPIN {
    int phase;
    double s;
};

SPIN g_SpinH = {1, 0.01};
SPIN g_SpinV = {1, 0.01};

struct RECTANGLE {
    int x, y, w, h;
};

// The shift of the random position: half of nRndX (nRndY), to the left
// (upwards) when the corner lies in the left (upper) half of the screen.
void RandomShift(LPVIEWINFO lpVInfo, int* lpnOffX, int* lpnOffY) {
    *lpnOffX = 0;
    *lpnOffY = 0;
    if (lpVInfo->nDrawPosition != 1) return;
    *lpnOffX = lpVInfo->nRndX / 2;
    if (lpVInfo->nRndX < lpVInfo->nClientWidth / 2) *lpnOffX = -*lpnOffX;
    *lpnOffY = lpVInfo->nRndY / 2;
    if (lpVInfo->nRndY < lpVInfo->nClientHeight / 2) *lpnOffY = -*lpnOffY;
}

// Where the spinning picture is drawn at scale s, by DRAW_PICTURE_SIZE; 0
// when nothing is drawn (an unknown mode, or a picture of no size to fit).
int SpinRect(LPVIEWINFO lpVInfo, double s, bool bVertical, RECTANGLE* r) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    const int dx = lpVInfo->dx, dy = lpVInfo->dy;
    int offX, offY;
    RandomShift(lpVInfo, &offX, &offY);

    int BW = W, BH = H;  // the box of the mode
    bool bFit = false;
    switch (lpVInfo->nDrawPictureSize) {
    case 0:
        if ((W - dx) / 2 >= 0 && (H - dy) / 2 >= 0) {
            if (!bVertical)
                *r = {offX + (int)((W - dx * s) * 0.5), (H - dy) / 2 + offY, (int)(dx * s), dy};
            else
                *r = {(W - dx) / 2 + offX, offY + (int)((H - dy * s) * 0.5), dx, (int)(dy * s)};
            return 1;
        }
        bFit = true;
        break;
    case 1: bFit = true; break;
    case 2: bFit = true; BW = 320; BH = 240; break;
    case 3: bFit = true; BW = 640; BH = 480; break;
    case 4: bFit = true; BW = 800; BH = 600; break;
    case 5:
        if (!bVertical)
            *r = {offX + (int)((W - W * s) * 0.5), offY, (int)(W * s), H};
        else
            *r = {offX, offY + (int)((H - H * s) * 0.5), W, (int)(H * s)};
        return 1;
    case 6: BW = 320; BH = 240; break;
    case 7: BW = 640; BH = 480; break;
    case 8: BW = 800; BH = 600; break;
    default: return 0;
    }

    if (!bFit) {
        if (!bVertical)
            *r = {offX + (int)((W - s * BW) * 0.5), (H - BH) / 2 + offY, (int)(s * BW), BH};
        else
            *r = {(W - BW) / 2 + offX, offY + (int)((H - s * BH) * 0.5), BW, (int)(s * BH)};
        return 1;
    }

    // Fit into the box, keeping the aspect ratio; a smaller picture is
    // enlarged to it.
    if (dx <= 0 || dy <= 0) return 0;
    double g = (double)BW / dx;
    const double gh = (double)BH / dy;
    if (gh < g) g = gh;
    const int w = bVertical ? (int)(dx * g) : (int)(dx * g * s);
    const int h = bVertical ? (int)(dy * g * s) : (int)(dy * g);
    *r = {(W - w) / 2 + offX, (H - h) / 2 + offY, w, h};
    return 1;
}

void Spin(LPVIEWINFO lpVInfo, SPIN& spin, bool bVertical) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (lpVInfo->bAfterImage != 1) Rectangle(lpVInfo->hdcPrev, 0, 0, W, H);

    RECTANGLE r;
    if (lpVInfo->lpPicture && SpinRect(lpVInfo, spin.s, bVertical, &r) == 1 && r.w > 0 && r.h > 0)
        lpVInfo->lpPicture->Render(lpVInfo->hdcPrev, r.x, r.y, r.w, r.h, 0, lpVInfo->nHimetricHeight,
                                   lpVInfo->nHimetricWidth, -lpVInfo->nHimetricHeight, nullptr);
    PresentFrame();

    if (spin.phase == 1) {
        if (spin.s >= 1.0) {
            // Full size: held mid-transition, then narrowing.
            lpVInfo->dwPoseStart = GetTickCount();
            lpVInfo->bPosing = 1;
            spin.phase = 0;
        } else {
            spin.s = spin.s + 0.01;
        }
    } else if (spin.s > 0) {
        spin.s = spin.s - 0.01;
    } else {
        // Vanished: the next effect starts at once, from a black screen.
        Rectangle(lpVInfo->hdcPrev, 0, 0, W, H);
        Rectangle(lpVInfo->hdcPicture, 0, 0, W, H);
        lpVInfo->bBegun = 0;
        lpVInfo->bNextEffect = 1;
        spin.phase = 1;
    }
}

}  // namespace

void TurnBuffers(const SURFACEROWS& src, const SURFACEROWS& dst, int W, double a, bool bClear, int nThreads) {
    if (W <= 0 || src.nHeight <= 0) return;
    TURN t;
    t.Prepare(W, src.nHeight, a);
    BANDHOOKS none;
    TurnPrepared(t, src, dst, bClear, nThreads, none);
}

void Rotate(LPVIEWINFO lpVInfo) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    int& c = TransitionState<RotateState>().nTurn;
    DrawTurned(lpVInfo, c * 0.3, c == 1);
    PresentFrame();

    if (c == 0) {
        // The upright picture was drawn: the transition ends with a pose.
        c = 1;
        lpVInfo->bBegun = 0;
        lpVInfo->bNextEffect = 1;
        lpVInfo->dwPoseStart = GetTickCount();
        lpVInfo->bPosing = 1;
    } else if (c > LAST_STEP) {
        c = 0;
    } else {
        c = c + 1;
    }
}

void RotateH(LPVIEWINFO lpVInfo) { Spin(lpVInfo, g_SpinH, false); }

void RotateV(LPVIEWINFO lpVInfo) { Spin(lpVInfo, g_SpinV, true); }
