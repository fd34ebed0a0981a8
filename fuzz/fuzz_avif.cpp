// libFuzzer target: the HEIF decoder on AVIF files and drawing of what it decodes.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzharness::Run(pic::Format::Avif, data, size);
    return 0;
}
