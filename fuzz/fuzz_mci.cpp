// libFuzzer target: the MCI command string parser (no device is opened).
#include "fuzz/mci_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzharness::RunMci(data, size);
    return 0;
}
