// The turn of a whole surface about its centre that Rotate draws, on the
// surfaces' pixel buffers.
#pragma once

#include "saver/effects/pixel/surface_bits.h"

// Paints every pixel (j, i) of src into dst as a 2 x 2 block at its place
// turned by a about (hx, hy) = (W / 2, H / 2):
//   x = hx + trunc(u cos a - v sin a), y = hy + trunc(u sin a + v cos a)
// for u = j - hx, v = i - hy (products and sums in doubles, in that order).
// A block whose corner (x, y) lies off the surface is left out; the parts of
// a block beyond the last column or row of either surface are cut off; later
// pixels (rows from the top, columns from the left within a row) paint over
// earlier ones. Both buffers are W x src.nHeight. With bClear every pixel of
// dst starts black, otherwise dst keeps what no block reaches.
//
// dst is filled in bands of rows, each from the source pixels whose blocks
// land in it, taken in the order above, so every pixel ends with the block
// that paints it last; the bands run on up to nThreads threads (the calling
// one among them), all joined before the call returns.
void TurnBuffers(const SURFACEROWS& src, const SURFACEROWS& dst, int W, double a, bool bClear, int nThreads);
