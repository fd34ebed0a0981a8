// The largest coded picture size that a HEIF file's HEVC and AV1 codec
// configurations announce, and whether its derived images name only pictures
// the file has (see heif_coded_size.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pic::detail {

// Fills the largest width x height found and whether any was found; false
// when a configuration cannot be read (what was found in the others is
// filled all the same).
bool HeifCodedSize(const uint8_t* data, size_t size, uint64_t* width, uint64_t* height, bool* found);

// False when an image derived from others (identity, grid, overlay) names
// through its 'dimg' references an item that is no picture of the file.
bool HeifDerivedImagesResolve(const uint8_t* data, size_t size);

// False when the data of an HEVC picture item (held in one extent) holds a
// NAL unit whose stated length runs past the item's data (the library then
// allocates by the stated length before it finds the data short).
bool HeifNalUnitsFit(const uint8_t* data, size_t size);

}  // namespace pic::detail
