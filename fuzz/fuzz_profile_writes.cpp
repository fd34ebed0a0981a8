// libFuzzer target: the private-profile writer on a settings file made of the
// input, one write at a time against one batch.
#include "fuzz/profile_writes_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;  // settings files are small; keep each input cheap
    profilewrites::Run(data, size);
    return 0;
}
