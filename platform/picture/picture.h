// The picture service behind OleLoadPicture, for the platform layer itself
// and its tests.
#pragma once

#include <cstddef>

#include "platform/ole.h"

namespace plat {

// A read stream over a copy of `size` bytes (null when memory is short).
IStream* CreateStreamOnMemory(const void* data, size_t size);

// HIMETRIC (0.01 mm) length of `pixels` at `dpi` dots per inch, rounded to the
// nearest unit (halves away from zero); converting it back with the same dpi
// and the same rounding gives `pixels` again.
LONG PixelsToHimetric(int pixels, int dpi);

}  // namespace plat
