// Replays the fuzz corpora: the seeds are good pictures and must decode; the
// inputs the fuzzers once broke us with (fuzz/crashes) must simply run through.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/harness.h"
#include "picture_support.h"

namespace fs = std::filesystem;

namespace {

struct Kind {
    const char* dir;
    pic::Format format;
} const kKinds[] = {{"bmp", pic::Format::Bmp},   {"jpeg", pic::Format::Jpeg}, {"gif", pic::Format::Gif},
                    {"png", pic::Format::Png},   {"webp", pic::Format::Webp}, {"heic", pic::Format::Heic},
                    {"avif", pic::Format::Avif}};

std::vector<fs::path> FilesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(FuzzCorpus, SeedsDecodeAndCrashesRunThrough) {
    int seeds = 0;
    for (const Kind& k : kKinds) {
        for (const fs::path& p : FilesIn(fs::path(SOURCE_DIR) / "fuzz/corpus" / k.dir)) {
            std::vector<uint8_t> b = pictest::ReadFile(p.string());
            EXPECT_TRUE(fuzzharness::Run(k.format, b.data(), b.size())) << p;
            ++seeds;
        }
        for (const fs::path& p : FilesIn(fs::path(SOURCE_DIR) / "fuzz/crashes" / k.dir)) {
            std::vector<uint8_t> b = pictest::ReadFile(p.string());
            fuzzharness::Run(k.format, b.data(), b.size());
            fuzzharness::Run(pic::Format::Unknown, b.data(), b.size());
        }
    }
    EXPECT_GE(seeds, 35);
}
