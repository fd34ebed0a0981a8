// Pixel access for every bitmap layout the drawing layer meets: the 24-bit
// top-down surfaces, DIB sections of any depth, and caller-supplied DIB
// buffers described by a BITMAPINFO. Rows are addressed top-down (y = 0 is
// the top line) whatever the storage order; pixels are exchanged as 3-byte
// B,G,R runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi_internal.h"

namespace plat::gdi {

struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

struct PixelView {
    uint8_t* base = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    int bits = 24;
    bool bottomUp = false;
    const RGBQUAD* palette = nullptr;
    int paletteSize = 0;
    Channel ch[3];  // red, green, blue for 16 and 32 bits

    bool isPlain24() const { return bits == 24; }
    uint8_t* row(int y) const { return base + (size_t)(bottomUp ? height - 1 - y : y) * stride; }
};

// Row length in bytes of a DIB row: width * bits rounded up to 32 bits.
inline size_t DibStride(int width, int bits) { return ((size_t)width * (size_t)bits + 31) / 32 * 4; }

// True for a 24-bit top-down surface that can be copied with memcpy.
inline bool IsPlainSurface(const Bitmap& bm) { return !bm.isDibSection && bm.bitsPixel == 24; }

PixelView ViewOf(Bitmap& bm);

// Describes a caller's DIB buffer. Checks the header (size, depth, compression,
// dimensions); returns false when it cannot be used.
bool ViewOfDib(const BITMAPINFO* bmi, const void* bits, PixelView& out);

// Header checks shared by the DIB entry points: a depth this layer reads and
// a size that fits in memory.
bool ValidDibHeader(const BITMAPINFOHEADER& h);

// Reads n pixels of row y from column x0 as B,G,R triples.
void ReadRow(const PixelView& v, int y, int x0, int n, uint8_t* bgr);
// Writes n B,G,R pixels into row y from column x0 (palette layouts take the
// nearest palette colour).
void WriteRow(const PixelView& v, int y, int x0, int n, const uint8_t* bgr);

// Channel masks of a 16- or 32-bit layout (the defaults when all are zero).
void DefaultMasks(int bits, DWORD masks[3]);

}  // namespace plat::gdi
