// libFuzzer target: the MIDI path (the whole-file check, then the
// synthesizer's loader and player for what passes it).
#include "fuzz/midi_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzharness::RunMidi(data, size);
    return 0;
}
