// Whole-surface work of the drawing layer beyond the block copies of
// win32.h.
#pragma once

#include "platform/win32.h"

namespace plat {

// Copies the W x H block at the top left of hdcSrc's bitmap into the top
// left of hdcDest1's and of hdcDest2's, as BitBlt into the one and then the
// other does, reading the source once where the three are plain surfaces
// of their own.
void CopySurfaceTwice(HDC hdcDest1, HDC hdcDest2, HDC hdcSrc, int W, int H);

}  // namespace plat
