// The PNG files of the render mode: 24-bit frames, deflated by a compressor
// of their own that is several times faster than a general one at its
// fastest level and loses little on pictures: each row is filtered with
// "Sub", runs of bytes that repeat the pixel before them become matches at
// a distance of one pixel, everything else stays a literal, and every block
// of up to 64 KiB gets Huffman codes made for it (or is stored when that
// would be shorter). The same frame always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

// Buffers kept from one frame to the next by a caller that encodes many.
struct PngScratch {
    std::vector<uint8_t> filtered;
};

// The whole PNG file of a top-down frame of B, G, R bytes (`rowBytes`
// apart) into `file`.
void EncodePng(const uint8_t* bgr, int width, int height, size_t rowBytes, PngScratch& scratch,
               std::vector<uint8_t>& file);

}  // namespace plat
