// The largest coded picture size that a HEIF file's HEVC and AV1 codec
// configurations announce (see heif_coded_size.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pic::detail {

// Fills the largest width x height found and whether any was found; false
// when a configuration cannot be read.
bool HeifCodedSize(const uint8_t* data, size_t size, uint64_t* width, uint64_t* height, bool* found);

}  // namespace pic::detail
