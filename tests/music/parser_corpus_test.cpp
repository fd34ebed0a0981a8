// The playlist and MCI command fuzz corpora replayed through the fuzz
// targets' own checks, with the verdict for a few inputs named here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/mci_harness.h"
#include "fuzz/playlist_harness.h"

namespace fs = std::filesystem;

namespace {

// Gathers the regular files of both the corpus and the crashes folder for one target. A folder
// that does not exist adds nothing and raises no error, so each test checks the count itself.
std::vector<fs::path> Inputs(const char* name) {
    std::vector<fs::path> inputs;
    for (const char* dir : {"fuzz/corpus/", "fuzz/crashes/"}) {
        const fs::path folder = fs::path(SOURCE_DIR) / (std::string(dir) + name);
        if (!fs::is_directory(folder)) continue;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file()) inputs.push_back(e.path());
    }
    // directory_iterator gives no fixed order; sorting the whole paths replays the inputs in the
    // same order on every run, corpus before crashes.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(MciCorpus, EveryCommandKeepsTheParsersPromises) {
    // Whether the command's form is right (devices aside).
    const std::map<std::string, bool> verdicts = {
        {"open-file.txt", true},          {"open-file-with-alias-word.txt", true}, {"open-cd.txt", true},
        {"open-no-alias.txt", false},     {"open-stray-quote.txt", false},         {"open-empty-quotes.txt", false},
        {"play-track.txt", true},         {"close-alias.txt", true},               {"status-tracks.txt", true},
        {"unknown-verb.txt", false},      {"blank.txt", false},
    };
    size_t seen = 0;
    const std::vector<fs::path> inputs = Inputs("mci");
    ASSERT_GE(inputs.size(), verdicts.size());
    for (const fs::path& p : inputs) {
        SCOPED_TRACE(p.filename().string());
        const std::string bytes = Bytes(p);
        const bool parsed = fuzzharness::RunMci(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        auto it = verdicts.find(p.filename().string());
        // An input without a verdict still goes through RunMci; only its result is not compared.
        if (it != verdicts.end()) {
            EXPECT_EQ(it->second, parsed);
            seen++;
        }
    }
    // Catches a named file missing from both folders, which the size check would miss if other
    // files made up the number. A name present in both folders counts twice and fails too.
    EXPECT_EQ(verdicts.size(), seen);
}

TEST(PlaylistCorpus, EveryPlaylistReadsAsItsTextSays) {
    const std::vector<fs::path> inputs = Inputs("playlist");
    // Without a minimum, an empty or missing folder would leave the loop nothing to do and the
    // test would pass.
    ASSERT_GE(inputs.size(), 10u);
    std::string folder;
    {
        // The inner block destroys the scratch before the check below, so its path is copied out
        // first.
        fuzzharness::PlaylistScratch scratch;
        folder = scratch.folder;
        for (const fs::path& p : inputs) {
            SCOPED_TRACE(p.filename().string());
            const std::string bytes = Bytes(p);
            fuzzharness::RunPlaylist(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scratch);
        }
    }
    EXPECT_FALSE(fs::exists(folder));
}
