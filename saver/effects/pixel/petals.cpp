// Falling petals: the picture on screen breaks into a grid of 256 x 256
// tiles laid over the new picture; the tiles set off at random, fall with a
// sideways drift that turns at random, and vanish at the screen's edges.
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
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

// Back = Picture with the noted tiles of Prev on it, in order, computed on
// the pixel buffers: the result of the full block copy and one block copy
// per tile. 0 when a surface cannot be read or written.
int DrawOnBuffers(LPVIEWINFO lpVInfo, int cw, int ch) {
    const int W = lpVInfo->nClientWidth, H = lpVInfo->nClientHeight;
    BITMAPINFO bmi;
    if (GetSurfaceHeader(lpVInfo, &bmi) != 1) return 0;
    if (ReadSurface(lpVInfo->hdcPicture, lpVInfo->hBitmapPicture, lpVInfo->byBits, &bmi) != 1) return 0;
    if (ReadSurface(lpVInfo->hdcPrev, lpVInfo->hBitmapPrev, lpVInfo->byBitsPrev, &bmi) != 1) return 0;
    const ptrdiff_t nStride = (ptrdiff_t)SurfaceStride(lpVInfo);
    const SURFACEROWS back = {lpVInfo->byBits, H, nStride};
    const SURFACEROWS prev = {lpVInfo->byBitsPrev, H, nStride};
    for (const TILEDRAW& d : g_Draws) {
        const int sx = d.c * cw, sy = d.r * ch;
        // The part of the tile inside both surfaces (both W x H).
        int ox0 = 0, ox1 = cw, oy0 = 0, oy1 = ch;
        if (ox0 < -d.x) ox0 = -d.x;
        if (ox1 > W - d.x) ox1 = W - d.x;
        if (ox1 > W - sx) ox1 = W - sx;
        if (oy0 < -d.y) oy0 = -d.y;
        if (oy1 > H - d.y) oy1 = H - d.y;
        if (oy1 > H - sy) oy1 = H - sy;
        if (ox0 >= ox1 || oy0 >= oy1) continue;
        const size_t n = (size_t)(ox1 - ox0) * 3;
        for (int oy = oy0; oy < oy1; oy++)
            std::memcpy(back.Row(d.y + oy) + (size_t)(d.x + ox0) * 3, prev.Row(sy + oy) + (size_t)(sx + ox0) * 3, n);
    }
    return WriteSurface(lpVInfo->hdcBack, lpVInfo->hBitmapBack, lpVInfo->byBits, &bmi);
}

void DrawWithBlockCopies(LPVIEWINFO lpVInfo, int cw, int ch) {
    BitBlt(lpVInfo->hdcBack, 0, 0, lpVInfo->nClientWidth, lpVInfo->nClientHeight, lpVInfo->hdcPicture, 0, 0,
           SRCCOPY);
    for (const TILEDRAW& d : g_Draws)
        BitBlt(lpVInfo->hdcBack, d.x, d.y, cw, ch, lpVInfo->hdcPrev, d.c * cw, d.r * ch, SRCCOPY);
}

}  // namespace

void Petals(LPVIEWINFO lpVInfo) {
    if (lpVInfo->bBegun != 1) {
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

    if (DrawOnBuffers(lpVInfo, cw, ch) != 1) DrawWithBlockCopies(lpVInfo, cw, ch);
    PresentBack();
}
