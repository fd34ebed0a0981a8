// libFuzzer target: the private-profile (INI) reader and writer on any text.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz/profile_harness.h"

namespace {

// The scratch file's folder, removed with what the writer leaves in it.
struct Scratch {
    std::string folder, file;
    Scratch() {
        // In memory where there is a tmpfs: the writer syncs every file it writes.
        char shm[] = "/dev/shm/fuzz-profile.XXXXXX";
        char tmp[] = "/tmp/fuzz-profile.XXXXXX";
        const char* dir = mkdtemp(shm);
        if (!dir) dir = mkdtemp(tmp);
        if (!dir) abort();
        folder = dir;
        file = folder + "/settings.ini";
    }
    ~Scratch() {
        std::remove(file.c_str());
        std::remove((file + ".lock").c_str());
        rmdir(folder.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    static Scratch scratch;
    profileharness::Run(data, size, scratch.file.c_str());
    return 0;
}
