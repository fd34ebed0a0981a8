// Whole surfaces as 24-bit bottom-up pixel buffers (the byBits, byBitsPicture
// and byBitsPrev buffers of the view): H rows of 3 x W bytes rounded up to a
// multiple of 4, row 0 the bottom line, each pixel blue, green, red.
#pragma once

#include <cstddef>

#include "saver/core/viewinfo.h"

// The descriptor for reading and writing the surfaces: the Picture surface's
// bitmap is asked for its own header, which is then set to 24 bits per pixel
// and no compression. 0 when the bitmap cannot be asked, or its size is not
// the client size the buffers were made for.
int GetSurfaceHeader(LPVIEWINFO lpVInfo, BITMAPINFO* lpbmi);

// Bytes of one buffer row and of a whole buffer.
size_t SurfaceStride(LPVIEWINFO lpVInfo);
size_t SurfaceBytes(LPVIEWINFO lpVInfo);

// Reads all H rows of a surface's bitmap into lpBits, or writes them from
// it; 0 on failure.
int ReadSurface(HDC hdc, HBITMAP hbm, BYTE* lpBits, BITMAPINFO* lpbmi);
int WriteSurface(HDC hdc, HBITMAP hbm, const BYTE* lpBits, BITMAPINFO* lpbmi);

// A buffer seen from the top: Row(0) is the surface's top line, Row(H - 1)
// the buffer's first stored row.
struct SURFACEROWS {
    BYTE* lpBits;
    int nHeight;
    ptrdiff_t nStride;
    BYTE* Row(int y) const { return lpBits + (ptrdiff_t)(nHeight - 1 - y) * nStride; }
};
