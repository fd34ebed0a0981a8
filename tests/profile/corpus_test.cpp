// Replays the settings-file fuzz corpus: every input runs through the reads
// and the write of the fuzz target without breaking its promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/profile_harness.h"

namespace fs = std::filesystem;

TEST(ProfileFuzzCorpus, EveryInputKeepsTheReadersPromises) {
    const fs::path corpus = fs::path(SOURCE_DIR) / "fuzz/corpus/profile";
    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(corpus))
        if (e.is_regular_file()) inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_GE(inputs.size(), 3u);

    char dir[] = "/tmp/profile-corpus.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/settings.ini";
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        profileharness::Run(bytes.data(), bytes.size(), file.c_str());
    }
    fs::remove_all(dir);
}
