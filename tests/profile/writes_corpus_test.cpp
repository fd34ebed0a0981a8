// Replays the profile-writes fuzz corpus through the target's own checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/profile_writes_harness.h"

namespace fs = std::filesystem;

// Collects the input files of both folders, sorts them so that runs go in the same order, and
// hands the bytes of each to profilewrites::Run.
TEST(ProfileWritesCorpus, BatchAndSingleWritesAgreeOnEveryInput) {
    std::vector<fs::path> files;
    for (const char* dir : {"fuzz/corpus/profile_writes", "fuzz/crashes/profile_writes"}) {
        fs::path d = fs::path(SOURCE_DIR) / dir;
        // A folder that does not exist is skipped; the minimum of eight files keeps the test from
        // passing on nothing.
        if (fs::is_directory(d))
            for (const auto& e : fs::directory_iterator(d))
                if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 8u);
    for (const fs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        profilewrites::Run(bytes.data(), bytes.size());  // aborts on a broken promise
    }
}
