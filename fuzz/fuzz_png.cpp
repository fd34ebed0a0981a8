// libFuzzer target: the PNG decoder and drawing of what it decodes.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzharness::Run(pic::Format::Png, data, size);
    return 0;
}
