// Whether bytes are a whole standard MIDI file (see midi_check.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::audio {

// A header, and every chunk and every event of every track within bounds;
// at least as many tracks as the header names.
bool MidiFileIsWhole(const uint8_t* data, size_t size);

}  // namespace plat::audio
