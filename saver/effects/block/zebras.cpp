// Zebras, curtains, lines and the spot. Each frame uncovers more of the new
// picture on the Prev surface by block copies from the Picture surface to the
// same place:
//
//  - ZebraH/ZebraV: 5-pixel stripes, the even ones running in from the left
//    (top) while the odd ones run in from the right (bottom);
//  - ZebraShuttleH/ZebraShuttleV: the even stripes one way, then the odd
//    ones back, with no hold between the passes;
//  - CurtainRight/CurtainLeft: columns a 24th of the width wide that come
//    down a 24th of the height per frame, each one frame after its
//    neighbour, so that the uncovered part is a staircase;
//  - LineRight/LineDown: four 4-pixel bands across the client at random
//    places per frame, then the whole picture;
//  - SpotIn: a square growing from the centre of the client area until it
//    holds the picture.
//
// The progress is the transition's ZebraState.
#include <algorithm>
#include <cstdio>
#include "saver/core/core.h"
#include "saver/effects/effects.h"


namespace {

const int ZEBRA_STRIPE = 5;
const int CURTAIN_PARTS = 24;
const int LINE_BAND = 4;
const int LINE_BANDS_PER_FRAME = 4;

// Copies the block (x, y) of cx x cy from the Picture surface to the same
// place of Prev; the drawing layer keeps only what lies inside the surfaces.
void Uncover(LPVIEWINFO lpVInfo, int x, int y, int cx, int cy) {
    BitBlt(lpVInfo->hdcPrev, x, y, cx, cy, lpVInfo->hdcPicture, x, y, SRCCOPY);
}

struct ZebraState {
    int nZebraPos = 0;    // the zebras' step
    int bZebraBack = 0;   // the shuttles' pass: 0 forward, 1 back
    int nCurtainPos = 1;  // the curtains' step
    int nLineCount = 1;   // the lines' frame
    int nSpotSize = 0;    // half the spot's side
};

// The first call of a transition begins it (and with it the state). False
// when the picture could not be loaded: nothing is drawn this frame and the
// next call begins again.
bool BeginOnce(LPVIEWINFO lpVInfo) {
    if (lpVInfo->bBegun == 1) return true;
    return BeginTransition(lpVInfo, 4) == 1;
}

// ---------------------------------------------------------------------------
// Zebras. bRows selects the row stripes of the vertical variants: stripe k
// is then the row block (0, 5k) of W x 5 instead of the column block (5k, 0)
// of 5 x H.
// ---------------------------------------------------------------------------

struct ZebraGeometry {
    int nExtent;       // W, or H for rows
    int nEndDrawPos1;  // whole stripes
    int nOffset;       // pixels left over after them
};

ZebraGeometry ZebraGeometryOf(LPVIEWINFO lpVInfo, bool bRows) {
    ZebraGeometry g;
    g.nExtent = bRows ? lpVInfo->nClientHeight : lpVInfo->nClientWidth;
    g.nEndDrawPos1 = g.nExtent / ZEBRA_STRIPE;
    g.nOffset = g.nExtent % ZEBRA_STRIPE;
    return g;
}

// The block of nLen pixels at nPos along the stripes' axis, across the client.
void UncoverStripe(LPVIEWINFO lpVInfo, bool bRows, int nPos, int nLen) {
    if (bRows) {
        Uncover(lpVInfo, 0, nPos, lpVInfo->nClientWidth, nLen);
    } else {
        Uncover(lpVInfo, nPos, 0, nLen, lpVInfo->nClientHeight);
    }
}

void UncoverLeftover(LPVIEWINFO lpVInfo, bool bRows, const ZebraGeometry& g) {
    UncoverStripe(lpVInfo, bRows, g.nExtent - g.nOffset, g.nOffset);
}

// Step i's even stripe, 2i, counted from the left (top).
void UncoverEvenStripe(LPVIEWINFO lpVInfo, bool bRows, int i) {
    UncoverStripe(lpVInfo, bRows, 2 * ZEBRA_STRIPE * i, ZEBRA_STRIPE);
}

// Step i's odd stripe counted from the right (bottom): the stripes of the
// other parity than the even ones when the stripe count is even.
void UncoverOddStripe(LPVIEWINFO lpVInfo, bool bRows, const ZebraGeometry& g, int i) {
    int nPos = ZEBRA_STRIPE * g.nEndDrawPos1 - 2 * ZEBRA_STRIPE * i;
    if (g.nEndDrawPos1 % 2 == 0) nPos -= ZEBRA_STRIPE;
    UncoverStripe(lpVInfo, bRows, nPos, ZEBRA_STRIPE);
}

// Both ends at once: extent/10 + 1 frames.
void ZebraFrame(LPVIEWINFO lpVInfo, bool bRows) {
    if (!BeginOnce(lpVInfo)) return;
    int* lpnZebraPos = &TransitionState<ZebraState>().nZebraPos;

    const ZebraGeometry g = ZebraGeometryOf(lpVInfo, bRows);
    if (bRows) {
        char szLine[64];
        std::snprintf(szLine, sizeof(szLine), "EndDrawPos1 = %d Offset = %d\n", g.nEndDrawPos1, g.nOffset);
        OutputDebugStringA(szLine);
    }
    const int i = *lpnZebraPos;
    if (g.nOffset > 0 && i == 0) UncoverLeftover(lpVInfo, bRows, g);
    UncoverEvenStripe(lpVInfo, bRows, i);
    UncoverOddStripe(lpVInfo, bRows, g, i);
    PresentFrame();

    *lpnZebraPos = i + 1;
    if (*lpnZebraPos > g.nExtent / (2 * ZEBRA_STRIPE)) {
        *lpnZebraPos = 0;
        EndTransition();
    }
}

// The even stripes forward, then the leftover and the odd stripes back:
// 2 * (extent/10 + 1) frames.
void ZebraShuttleFrame(LPVIEWINFO lpVInfo, bool bRows) {
    if (!BeginOnce(lpVInfo)) return;
    int* lpnZebraPos = &TransitionState<ZebraState>().nZebraPos;
    int* lpbZebraBack = &TransitionState<ZebraState>().bZebraBack;

    const ZebraGeometry g = ZebraGeometryOf(lpVInfo, bRows);
    const int i = *lpnZebraPos;
    if (*lpbZebraBack == 0) {
        UncoverEvenStripe(lpVInfo, bRows, i);
    } else {
        if (g.nOffset > 0 && i == 0) UncoverLeftover(lpVInfo, bRows, g);
        UncoverOddStripe(lpVInfo, bRows, g, i);
    }
    PresentFrame();

    *lpnZebraPos = i + 1;
    if (*lpnZebraPos > g.nExtent / (2 * ZEBRA_STRIPE)) {
        *lpnZebraPos = 0;
        *lpbZebraBack = *lpbZebraBack == 0 ? 1 : 0;
        if (*lpbZebraBack == 0) EndTransition();
    }
}

// ---------------------------------------------------------------------------
// Curtains. Column i shows the top (S - i) * rh rows of the new picture in
// step S. The right curtain draws columns 0..24 from the left edge; the left
// one draws columns 0..25 from x = 25 * cw leftwards.
// ---------------------------------------------------------------------------

void CurtainFrame(LPVIEWINFO lpVInfo, bool bLeft) {
    if (!BeginOnce(lpVInfo)) return;
    int* lpnCurtainPos = &TransitionState<ZebraState>().nCurtainPos;

    const int W = lpVInfo->nClientWidth;
    const int H = lpVInfo->nClientHeight;
    // At least one pixel each way: on a client narrower or lower than 24
    // pixels a zero step would never uncover anything nor reach the end.
    const int cw = std::max(1, W / CURTAIN_PARTS);
    const int rh = std::max(1, H / CURTAIN_PARTS);
    const int nLast = bLeft ? CURTAIN_PARTS + 1 : CURTAIN_PARTS;
    const int S = *lpnCurtainPos;
    for (int i = 0; i <= nLast; i++) {
        const int x = bLeft ? (nLast - i) * cw : i * cw;
        // The outermost column reaches the right edge, so that the columns
        // beyond the last whole one are uncovered whatever W mod 24 is.
        const int cx = x == nLast * cw ? std::max(cw, W - x) : cw;
        Uncover(lpVInfo, x, (S - i) * rh - H, cx, H);
    }
    PresentFrame();

    if ((S - nLast) * rh - H >= 0) {
        *lpnCurtainPos = 1;
        EndTransition();
    } else {
        *lpnCurtainPos = S + 1;
    }
}

// ---------------------------------------------------------------------------
// Lines: four 4-pixel bands per frame at places from the shared generator;
// the frame after the bands have had extent/4 frames shows the whole picture.
// ---------------------------------------------------------------------------

void LineFrame(LPVIEWINFO lpVInfo, bool bColumns) {
    if (!BeginOnce(lpVInfo)) return;
    int* lpnLineCount = &TransitionState<ZebraState>().nLineCount;

    const int W = lpVInfo->nClientWidth;
    const int H = lpVInfo->nClientHeight;
    const int nExtent = bColumns ? W : H;
    for (int k = 0; k < LINE_BANDS_PER_FRAME; k++) {
        const int n = crt_rand();
        if (nExtent <= 0) continue;  // no place for a band; the end test below holds
        const int nPos = n % nExtent;
        if (bColumns) {
            Uncover(lpVInfo, nPos, 0, LINE_BAND, H);
        } else {
            Uncover(lpVInfo, 0, nPos, W, LINE_BAND);
        }
    }
    const int S = *lpnLineCount;
    if (LINE_BAND * S > nExtent) {
        EndTransition();
        *lpnLineCount = 1;
        Uncover(lpVInfo, 0, 0, W, H);
    } else {
        *lpnLineCount = S + 1;
    }
    PresentFrame();
}

}  // namespace

void ZebraH(LPVIEWINFO lpVInfo) { ZebraFrame(lpVInfo, false); }
void ZebraV(LPVIEWINFO lpVInfo) { ZebraFrame(lpVInfo, true); }
void ZebraShuttleH(LPVIEWINFO lpVInfo) { ZebraShuttleFrame(lpVInfo, false); }
void ZebraShuttleV(LPVIEWINFO lpVInfo) { ZebraShuttleFrame(lpVInfo, true); }
void CurtainRight(LPVIEWINFO lpVInfo) { CurtainFrame(lpVInfo, false); }
void CurtainLeft(LPVIEWINFO lpVInfo) { CurtainFrame(lpVInfo, true); }
void LineRight(LPVIEWINFO lpVInfo) { LineFrame(lpVInfo, false); }
void LineDown(LPVIEWINFO lpVInfo) { LineFrame(lpVInfo, true); }

// The square of side 2n around the centre of the client area, its corner
// held at the picture's corner (x0, y0) once it gets there, grows until it
// holds the picture area: its corner has reached the picture's corner and
// its far edges the picture area's far edges (or the client's).
void SpotIn(LPVIEWINFO lpVInfo) {
    if (!BeginOnce(lpVInfo)) return;
    int& nSpotSize = TransitionState<ZebraState>().nSpotSize;

    const int W = lpVInfo->nClientWidth;
    const int H = lpVInfo->nClientHeight;
    const bool bRandom = lpVInfo->nDrawPosition == 1;
    const int x0 = bRandom ? lpVInfo->nRndX : lpVInfo->nDrawX;
    const int y0 = bRandom ? lpVInfo->nRndY : lpVInfo->nDrawY;
    const int nRight = std::min(x0 + GetEffectiveWidth(), W);
    const int nBottom = std::min(y0 + GetEffectiveHeight(), H);

    nSpotSize += 1;
    const int n = nSpotSize;
    const int x = std::max(W / 2 - n, x0);
    const int y = std::max(H / 2 - n, y0);
    Uncover(lpVInfo, x, y, 2 * n, 2 * n);
    if (x0 >= x && y0 >= y && x + 2 * n >= nRight && y + 2 * n >= nBottom) {
        nSpotSize = 0;
        EndTransition();
    }
    PresentFrame();
}
