// Ordered-dither levels of the noise effects and the dithered blend.
//
// A level L from -1 to 7 selects some pixels of every 4 x 4 cell: the pixel
// at column x and row y is selected when its threshold
// DITHER_THRESHOLD[y & 3][x & 3] is at most L. Level -1 selects nothing,
// level 0 two pixels of sixteen, every further level two more, and level 7
// all sixteen; each level selects the pixels of the levels below it.
#pragma once

inline constexpr int DITHER_THRESHOLD[4][4] = {
    {1, 4, 0, 5},
    {6, 3, 7, 2},
    {0, 5, 1, 4},
    {7, 2, 6, 3},
};

inline bool IsDitherSelected(int nLevel, int x, int y) { return DITHER_THRESHOLD[y & 3][x & 3] <= nLevel; }

// The selection of one row, by column (x & 3).
struct DITHERROW {
    bool bSelected[4];
    bool bAny;
    bool bAll;
};

inline DITHERROW DitherRow(int nLevel, int y) {
    DITHERROW row;
    row.bAny = false;
    row.bAll = true;
    for (int c = 0; c < 4; c++) {
        row.bSelected[c] = IsDitherSelected(nLevel, c, y);
        row.bAny = row.bAny || row.bSelected[c];
        row.bAll = row.bAll && row.bSelected[c];
    }
    return row;
}
