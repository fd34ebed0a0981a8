// Scaled drawing of a picture's pixels into a 24-bit B,G,R surface.
//
// Area averaging where the picture is shrunk, bilinear interpolation where it
// is enlarged (each axis on its own), and an exact copy at 1:1. Any pixel
// layout of image.h is read directly (palette and 16/32-bit pictures are
// converted row by row while drawing), so changes to the pixels always show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

// The drawing's column pass on its own, for callers that make the row sums
// themselves: for m output pixels and `taps` weights each (14-bit fractions
// that sum to exactly 1 << 14 per pixel, zero past a pixel's last tap),
// output pixel i is, per channel c of B, G, R,
//   (sum over k of weight[i * taps + k] * mid[3 * (start[i] + k) + c] + (1 << 21)) >> 22
// for row sums `mid` of 8 fractional bits. Only the vector loops are here:
// Plan says whether this CPU runs them (SetVectorLoops counts). Run takes
// the row sums in signed form, each stored as value ^ 0x8000, and reads up to
// Overread() values past the last one a pixel uses.
class ColumnPass {
public:
    ColumnPass();
    ~ColumnPass();
    ColumnPass(const ColumnPass&) = delete;
    ColumnPass& operator=(const ColumnPass&) = delete;
    bool Plan(const int* start, const int32_t* weight, size_t m, int taps);
    size_t Overread() const;
    void Run(const uint16_t* mid, uint8_t* out) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole of a 24-bit B,G,R picture of srcWidth x srcHeight scaled into
// the whole destination, fed one source row at a time from the top, so that
// the picture itself is never held: only the few rows the current
// destination row needs. Gives exactly the pixels of RenderScaled of the
// whole picture into a rectangle of the destination's size.
//
//   scaler.Start(w, h, dst);
//   for each source row from the top: write w * 3 bytes at NextRow(), then RowDone();
//   scaler.Finished() tells whether every destination row was written.
class RowScaler {
public:
    RowScaler();
    ~RowScaler();
    RowScaler(const RowScaler&) = delete;
    RowScaler& operator=(const RowScaler&) = delete;
    bool Start(int srcWidth, int srcHeight, const DestView& dst);  // false when memory is short
    uint8_t* NextRow();  // where the next source row goes; null when no more rows are taken
    void RowDone();
    bool Finished() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pic
