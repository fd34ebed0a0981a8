// Spirals and snakes: the client area is an 8 x 8 grid of cells of
// (W/8) x (H/8) pixels, and the new picture is uncovered one cell per frame,
// 50 ms apart, by copying the cell from the Picture surface to the same place
// of Prev.
//
//  - SpiralCW walks the grid inward and clockwise from the top-left cell;
//  - SpiralCCW walks it outward and counter-clockwise from the centre, in
//    exactly the reverse order;
//  - the snakes walk rows (or columns) of cells in alternating directions.
//    Their walks reach one cell beyond the grid on each side (indices -1, 8
//    and 9), so that they also cover the pixels the grid leaves over at the
//    right and bottom edges when W or H is not a multiple of 8.
//
// The walks are the transition's SpiralState.
#include <cstdio>
#include "saver/core/core.h"
#include "saver/effects/effects.h"


namespace {

const DWORD CELL_WAIT_MS = 50;

// Direction codes of the walks.
const int DIR_LEFT = 0;
const int DIR_RIGHT = 1;
const int DIR_UP = 2;
const int DIR_DOWN = 3;

// An eighth of the client, at least one pixel: on a client below 8 pixels
// the cells are single pixels, so that the walk still uncovers the picture.
int CellSize(int nExtent) {
    const int n = nExtent / 8;
    return n > 0 ? n : 1;
}
int CellWidth(LPVIEWINFO lpVInfo) { return CellSize(lpVInfo->nClientWidth); }
int CellHeight(LPVIEWINFO lpVInfo) { return CellSize(lpVInfo->nClientHeight); }

// Copies cell (x, y) from the Picture surface to Prev; the drawing layer
// keeps only its part inside the surfaces.
void CopyCell(LPVIEWINFO lpVInfo, int x, int y) {
    const int cw = CellWidth(lpVInfo), ch = CellHeight(lpVInfo);
    BitBlt(lpVInfo->hdcPrev, x * cw, y * ch, cw, ch, lpVInfo->hdcPicture, x * cw, y * ch, SRCCOPY);
}

void PresentAndWait() {
    PresentFrame();
    Sleep(CELL_WAIT_MS);
}

void TraceStep(int nDir, int x, int y) {
    char szLine[64];
    std::snprintf(szLine, sizeof(szLine), "DIR=>%d X=>%d Y=>%d\n", nDir, x, y);
    OutputDebugStringA(szLine);
}

void TraceDrawPos(LPVIEWINFO lpVInfo, int x, int y) {
    char szLine[64];
    std::snprintf(szLine, sizeof(szLine), "XDRAWPOS=>%d YDRAWPOS=>%d\n", x * CellWidth(lpVInfo),
                  y * CellHeight(lpVInfo));
    OutputDebugStringA(szLine);
}

struct Spiral {
    int nSpiralDir, nSpiralX, nSpiralY, nSpiralLeft, nSpiralTop, nSpiralRight, nSpiralBottom;
};

const Spiral SPIRAL_CW_START = {DIR_RIGHT, 0, 0, 0, 0, 7, 7};
const Spiral SPIRAL_CCW_START = {DIR_RIGHT, 3, 4, 2, 3, 4, 5};


// A snake's walk: nSnakeLine is the row (or column) of cells, nSnakeCell the
// cell along it, nSnakeDir 1 while the cell index grows for the first line's
// direction and 0 on the way back.
struct Snake {
    int nSnakeLine, nSnakeCell, nSnakeDir;
};

// How one snake walks. In direction 1 the cell moves by nForward until it
// passes nForwardLimit, in direction 0 back until it passes nBackLimit; at
// the turn the line moves by nLineStep and the cell stays.
struct SnakeRule {
    Snake start;
    int nForward;       // +1 or -1
    int nForwardLimit;  // the turn when the cell index passes it
    int nBackLimit;
    int nLineStep;   // +1 or -1
    int nLastLine;   // the end when the line has passed it
    bool bColumns;   // lines are columns: the cell is (line, cell)
};

// Passed: beyond nLimit in the direction of nMove.
bool Passed(int nCell, int nLimit, int nMove) { return nMove > 0 ? nCell > nLimit : nCell < nLimit; }

const SnakeRule SNAKE_RIGHT_DOWN = {{0, -1, 1}, +1, 8, 0, +1, 8, false};
const SnakeRule SNAKE_DOWN_RIGHT = {{0, -1, 1}, +1, 8, 0, +1, 8, true};
const SnakeRule SNAKE_LEFT_DOWN = {{0, 8, 1}, -1, 0, 7, +1, 7, false};
const SnakeRule SNAKE_DOWN_LEFT = {{7, -1, 1}, +1, 8, 0, -1, 0, true};

struct SpiralState {
    Spiral spiralCW = SPIRAL_CW_START;
    Spiral spiralCCW = SPIRAL_CCW_START;
    Snake snakeRightDown = SNAKE_RIGHT_DOWN.start;
    Snake snakeDownRight = SNAKE_DOWN_RIGHT.start;
    Snake snakeLeftDown = SNAKE_LEFT_DOWN.start;
    Snake snakeDownLeft = SNAKE_DOWN_LEFT.start;
};

void SnakeStep(LPVIEWINFO lpVInfo, const SnakeRule& rule, Snake SpiralState::*lpWalk) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;
    Snake* s = &(TransitionState<SpiralState>().*lpWalk);

    if (Passed(s->nSnakeLine, rule.nLastLine, rule.nLineStep)) {
        *s = rule.start;
        EndTransition();
    } else {
        const int nMove = s->nSnakeDir == 1 ? rule.nForward : -rule.nForward;
        const int nLimit = s->nSnakeDir == 1 ? rule.nForwardLimit : rule.nBackLimit;
        if (Passed(s->nSnakeCell, nLimit, nMove)) {
            s->nSnakeLine += rule.nLineStep;
            s->nSnakeDir = s->nSnakeDir == 1 ? 0 : 1;
        } else {
            s->nSnakeCell += nMove;
        }
        if (rule.bColumns) {
            CopyCell(lpVInfo, s->nSnakeLine, s->nSnakeCell);
        } else {
            CopyCell(lpVInfo, s->nSnakeCell, s->nSnakeLine);
        }
    }
    PresentAndWait();
}

}  // namespace

void SpiralCW(LPVIEWINFO lpVInfo) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;

    Spiral& s = TransitionState<SpiralState>().spiralCW;
    bool bEnd = false;
    CopyCell(lpVInfo, s.nSpiralX, s.nSpiralY);
    switch (s.nSpiralDir) {
    case DIR_RIGHT:
        s.nSpiralX += 1;
        if (s.nSpiralX >= s.nSpiralRight) {
            s.nSpiralDir = DIR_DOWN;
            s.nSpiralRight -= 1;
        }
        break;
    case DIR_DOWN:
        s.nSpiralY += 1;
        if (s.nSpiralY >= s.nSpiralBottom) {
            s.nSpiralDir = DIR_LEFT;
            s.nSpiralBottom -= 1;
        }
        break;
    case DIR_LEFT:
        s.nSpiralX -= 1;
        TraceDrawPos(lpVInfo, s.nSpiralX, s.nSpiralY);
        if (s.nSpiralX <= s.nSpiralLeft) {
            s.nSpiralDir = DIR_UP;
            s.nSpiralLeft += 1;
        }
        break;
    default:  // DIR_UP
        s.nSpiralY -= 1;
        if (s.nSpiralY <= s.nSpiralTop + 1) {
            s.nSpiralTop += 1;
            bEnd = s.nSpiralTop == 4;
            s.nSpiralDir = DIR_RIGHT;
        }
        break;
    }
    TraceStep(s.nSpiralDir, s.nSpiralX, s.nSpiralY);
    if (bEnd) {
        s = SPIRAL_CW_START;
        EndTransition();
    }
    PresentAndWait();
}

void SpiralCCW(LPVIEWINFO lpVInfo) {
    if (lpVInfo->bBegun != 1 && BeginTransition(lpVInfo, 4) != 1) return;

    Spiral& s = TransitionState<SpiralState>().spiralCCW;
    bool bEnd = false;
    CopyCell(lpVInfo, s.nSpiralX, s.nSpiralY);
    switch (s.nSpiralDir) {
    case DIR_RIGHT:
        TraceDrawPos(lpVInfo, s.nSpiralX, s.nSpiralY);
        s.nSpiralX += 1;
        if (s.nSpiralX >= s.nSpiralRight) {
            s.nSpiralDir = DIR_UP;
            s.nSpiralRight += 1;
        }
        break;
    case DIR_UP:
        s.nSpiralY -= 1;
        if (s.nSpiralY <= s.nSpiralTop) {
            s.nSpiralDir = DIR_LEFT;
            s.nSpiralTop -= 1;
        }
        break;
    case DIR_LEFT:
        s.nSpiralX -= 1;
        if (s.nSpiralX <= s.nSpiralLeft) {
            s.nSpiralLeft -= 1;
            s.nSpiralDir = DIR_DOWN;
            bEnd = s.nSpiralLeft < -1;
        }
        break;
    default:  // DIR_DOWN
        s.nSpiralY += 1;
        if (s.nSpiralY >= s.nSpiralBottom) {
            s.nSpiralDir = DIR_RIGHT;
            s.nSpiralBottom += 1;
        }
        break;
    }
    TraceStep(s.nSpiralDir, s.nSpiralX, s.nSpiralY);
    if (bEnd) {
        s = SPIRAL_CCW_START;
        EndTransition();
    }
    PresentAndWait();
}

void SnakeRightDown(LPVIEWINFO lpVInfo) { SnakeStep(lpVInfo, SNAKE_RIGHT_DOWN, &SpiralState::snakeRightDown); }
void SnakeDownRight(LPVIEWINFO lpVInfo) { SnakeStep(lpVInfo, SNAKE_DOWN_RIGHT, &SpiralState::snakeDownRight); }
void SnakeLeftDown(LPVIEWINFO lpVInfo) { SnakeStep(lpVInfo, SNAKE_LEFT_DOWN, &SpiralState::snakeLeftDown); }
void SnakeDownLeft(LPVIEWINFO lpVInfo) { SnakeStep(lpVInfo, SNAKE_DOWN_LEFT, &SpiralState::snakeDownLeft); }
