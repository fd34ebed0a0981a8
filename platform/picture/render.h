// Scaled drawing of a picture's pixels into a 24-bit B,G,R surface.
//
// Area averaging where the picture is shrunk, bilinear interpolation where it
// is enlarged (each axis on its own), and an exact copy at 1:1. Any pixel
// layout of image.h is read directly (palette and 16/32-bit pictures are
// converted row by row while drawing), so changes to the pixels always show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/picture/image.h"

namespace pic {

struct SourceView {
    int width = 0, height = 0, bitsPixel = 24, stride = 0;
    bool bottomUp = true;
    const uint8_t* pixels = nullptr;
    const Color* palette = nullptr;  // for 1, 4 and 8 bits; indices past it read as black
    size_t paletteSize = 0;
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue for 16 and 32 bits (0,0,0: the defaults)
};

SourceView ViewOf(const Image& img);

struct DestView {
    uint8_t* pixels = nullptr;  // 24-bit B,G,R
    int width = 0, height = 0, stride = 0;
    bool bottomUp = false;
};

// Draws the source rectangle (sx, sy, sw, sh) into the destination rectangle
// (x, y, cx, cy), clipped at the destination. Source coordinates are in
// source pixels measured from the top-left corner of the picture; (sx, sy)
// lands at the destination corner (x, y), and a negative extent on either
// side mirrors that axis. Returns false only for unusable arguments.
// The shrink loops have AVX2 versions, used where the CPU has AVX2 unless
// switched off here (both give the same pixels; tests and benchmarks compare
// them). Returns whether this CPU can run them.
bool SetVectorLoops(bool enabled);

bool RenderScaled(const SourceView& src, const DestView& dst, int64_t x, int64_t y, int64_t cx, int64_t cy,
                  double sx, double sy, double sw, double sh);

}  // namespace pic
