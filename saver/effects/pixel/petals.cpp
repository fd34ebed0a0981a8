// Falling petals: the picture on screen breaks into a grid of 256 x 256
// tiles laid over the new picture; the tiles set off at random, fall with a
// sideways drift that turns at random, and vanish at the screen's edges.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/bands.h"
#include "saver/effects/pixel/surface_bits.h"

namespace {

const int GRID = 256;     // columns and rows of petals
const int START_PITCH = 4;  // pixels between the petals' start positions

// One petal: its speed (vy = 0 while it waits) and its place (x = -1 once
// it is gone).
struct PETAL {
    int vx;
    int vy;
    int x;
    int y;
};

// The petal table, kept for the program's lifetime; petal (c, r) is
// g_Petals[r * GRID + c].
PETAL g_Petals[GRID * GRID];

// One petal drawn in this frame: tile (c, r) at (x, y).
struct TILEDRAW {
    int c, r, x, y;
};

std::vector<TILEDRAW> g_Draws;

// The part of a drawn tile that lies inside both surfaces: Back rows
// [y0, y1) from column x, w pixels wide, from Prev at (sx, sy).
struct TILEPART {
    int x, y0, y1, sx, sy, w;
};

// The parts by band of Back rows that they reach, in the order drawn.
std::vector<std::vector<TILEPART>> g_BandDraws;

// Step 4: every petal still waiting sets off with a chance of one in four,
// falling 2 to 7 pixels a move, drifting 1 to 3 pixels to either side.
void SetOff() {
    for (int i = 0; i < GRID * GRID; i++) {
        PETAL& p = g_Petals[i];
        if (p.vy != 0 || crt_rand() % 4 != 0) continue;
        p.vy = crt_rand() % 6 + 2;
        p.vx = crt_rand() % 2 == 0 ? -(p.vy / 3 + 1) : p.vy / 3 + 1;
    }
}

// Step 5: moves every petal that is left, noting where it is drawn; a petal
// that reaches an edge is gone. 1 when any petal was left.
int MoveAll(int W, int H, int cw, int ch) {
    g_Draws.clear();
    int bAlive = 0;
    for (int r = 0; r < GRID; r++) {
        for (int c = 0; c < GRID; c++) {
            PETAL& p = g_Petals[r * GRID + c];
            if (p.x == -1) continue;
            bAlive = 1;
            p.x = p.x + p.vx;
            p.y = p.y + p.vy;
            if (p.x - cw < 0 || p.x + cw >= W || p.y - ch < 0 || p.y + ch >= H) {
                p.x = -1;
                continue;
            }
            g_Draws.push_back({c, r, p.x, p.y});
            p.x = p.x + p.vx;
            p.y = p.y + p.vy;
            if (crt_rand() % 6 == 0) p.vx = -p.vx;
        }
    }
    return bAlive;
}

// Prev holds the picture that breaks into petals; nothing draws on it during
// the transition, so its buffer is read in the first frame and kept (and
// read again in any later frame until a read succeeds).
bool g_bPrevHeld = false;

// Rows of one band of the Back surface.
const int BAND_ROWS = 32;

// Back = Picture with the noted tiles of Prev on it, in order, computed on
// the pixel buffers: the result of the full block copy and one block copy
// per tile. Bands of rows are done on up to four threads, each reading the
// Picture surface's rows into its band of the buffer, copying the parts of
// the tiles that fall in the band in the order they were noted, and writing
// the band to the Back surface. 0 when a surface cannot be read or written.
int DrawOnBuffers(LPVIEWINFO lpVInfo, int cw, int ch, bool bFirst) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    if (bFirst) g_bPrevHeld = false;
    BITMAPINFO bmi;
    if (GetSurfaceHeader(lpVInfo, &bmi) != 1 || !lpVInfo->byBits || !lpVInfo->byBitsPrev) {
        g_bPrevHeld = false;
        return 0;
    }
    if (!g_bPrevHeld)
        g_bPrevHeld = ReadSurface(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, lpVInfo->byBitsPrev, &bmi) == 1;
    if (!g_bPrevHeld) return 0;
    const ptrdiff_t nStride = (ptrdiff_t)SurfaceStride(lpVInfo);
    const SURFACEROWS back = {lpVInfo->byBits, H, nStride};
    const SURFACEROWS prev = {lpVInfo->byBitsPrev, H, nStride};

    // The noted tiles clipped to both surfaces, by the bands they reach, in
    // the order noted.
    const int nBands = (H + BAND_ROWS - 1) / BAND_ROWS;
    g_BandDraws.resize((size_t)nBands);
    for (std::vector<TILEPART>& v : g_BandDraws) v.clear();
    for (const TILEDRAW& d : g_Draws) {
        const int sx = d.c * cw, sy = d.r * ch;
        int ox0 = 0, ox1 = cw, oy0 = 0, oy1 = ch;
        if (ox0 < -d.x) ox0 = -d.x;
        if (ox1 > W - d.x) ox1 = W - d.x;
        if (ox1 > W - sx) ox1 = W - sx;
        if (oy0 < -d.y) oy0 = -d.y;
        if (oy1 > H - d.y) oy1 = H - d.y;
        if (oy1 > H - sy) oy1 = H - sy;
        if (ox0 >= ox1 || oy0 >= oy1) continue;
        const TILEPART part = {d.x + ox0, d.y + oy0, d.y + oy1, sx + ox0, sy + oy0, ox1 - ox0};
        for (int b = part.y0 / BAND_ROWS; b <= (part.y1 - 1) / BAND_ROWS; b++) g_BandDraws[(size_t)b].push_back(part);
    }

    return RunBands(
               nBands, BandThreads(W, H), [] { return 0; },
               [&](int b, int) {
                   const int Y0 = b * BAND_ROWS, Y1 = std::min(Y0 + BAND_ROWS, H);
                   // Lines of the band in the bottom-up buffer: from line H - Y1.
                   const UINT nStart = (UINT)(H - Y1), nLines = (UINT)(Y1 - Y0);
                   BYTE* lines = lpVInfo->byBits + (size_t)nStart * (size_t)nStride;
                   if (GetDIBits(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, nStart, nLines, lines, &bmi,
                                 DIB_RGB_COLORS) != (int)nLines)
                       return false;
                   for (const TILEPART& p : g_BandDraws[(size_t)b]) {
                       const int y0 = std::max(p.y0, Y0), y1 = std::min(p.y1, Y1);
                       const size_t n = (size_t)p.w * 3;
                       for (int y = y0; y < y1; y++)
                           std::memcpy(back.Row(y) + (size_t)p.x * 3, prev.Row(p.sy + (y - p.y0)) + (size_t)p.sx * 3, n);
                   }
                   return SetDIBits(lpVInfo->hdcBack, lpVInfo->hBitmapBack, nStart, nLines, lines, &bmi,
                                    DIB_RGB_COLORS) == (int)nLines;
               })
               ? 1
               : 0;
}

void DrawWithBlockCopies(LPVIEWINFO lpVInfo, int cw, int ch) {
    BitBlt(lpVInfo->hdcBack, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight, lpVInfo->hdcPicture, 0, 0,
           SRCCOPY);
    for (const TILEDRAW& d : g_Draws)
        BitBlt(lpVInfo->hdcBack, d.x, d.y, cw, ch, lpVInfo->hdcPrev, d.c * cw, d.r * ch, SRCCOPY);
}

}  // namespace

void Petals(LPVIEWINFO lpVInfo) {
    const bool bFirst = lpVInfo->bBegun != 1;
    if (bFirst) {
        for (int r = 0; r < GRID; r++)
            for (int c = 0; c < GRID; c++) g_Petals[r * GRID + c] = {0, 0, START_PITCH * c, START_PITCH * r};
        if (BeginTransition(lpVInfo, 4) != 1) return;
    }
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    const int cw = W / GRID > 0 ? W / GRID : 1;
    const int ch = H / GRID > 0 ? H / GRID : 1;

    // The generator starts from the current second in every frame.
    crt_srand((unsigned int)crt_time(nullptr));
    SetOff();
    if (MoveAll(W, H, cw, ch) == 0) {
        // The frame before showed the last petals go: the new picture stays.
        EndTransition();
        CommitPicture();
        return;
    }

    if (DrawOnBuffers(lpVInfo, cw, ch, bFirst) != 1) DrawWithBlockCopies(lpVInfo, cw, ch);
    PresentBack();
}
