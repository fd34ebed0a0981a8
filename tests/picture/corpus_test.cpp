// Replays the fuzz corpora: the seeds are good pictures and must decode; the
// inputs the fuzzers found (named by their SHA-1, as the fuzzer writes them)
// and those they once broke us with (fuzz/crashes) must simply run through.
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

// A file the fuzzer wrote: 40 hexadecimal digits.
bool FoundByFuzzing(const fs::path& p) {
    const std::string n = p.filename().string();
    return n.size() == 40 && n.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST(FuzzCorpus, SeedsDecodeAndCrashesRunThrough) {
    int seeds = 0;
    for (const Kind& k : kKinds) {
        for (const fs::path& p : FilesIn(fs::path(SOURCE_DIR) / "fuzz/corpus" / k.dir)) {
            std::vector<uint8_t> b = pictest::ReadFile(p.string());
            if (FoundByFuzzing(p)) {
                fuzzharness::Run(k.format, b.data(), b.size());
                continue;
            }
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

// A grid whose stated output is far beyond the limit, beside a codec
// configuration that cannot be read: refused for its size, before the
// library allocates the output (679 MB).
TEST(FuzzCorpus, HeifGridBeyondTheLimitIsRefusedWhateverElseCannotBeRead) {
    std::vector<uint8_t> b = pictest::ReadFile(
        std::string(SOURCE_DIR) + "/fuzz/crashes/heic/grid-of-a-huge-output-beside-an-unreadable-configuration.heic");
    ASSERT_FALSE(b.empty());
    pic::DecodeOptions opt;
    opt.maxPixels = 1u << 18;
    pic::Image img;
    std::string error;
    EXPECT_FALSE(pic::DecodeHeif(b.data(), b.size(), opt, img, &error));
    EXPECT_EQ("coded picture too large", error);
}

// HEVC data whose first NAL unit states far more bytes than the item holds:
// refused before the library allocates by that length (680 MB).
TEST(FuzzCorpus, HevcDataLongerThanTheItemIsRefused) {
    std::vector<uint8_t> b = pictest::ReadFile(
        std::string(SOURCE_DIR) + "/fuzz/crashes/heic/hevc-data-whose-first-unit-states-more-than-the-item-holds.heic");
    ASSERT_FALSE(b.empty());
    pic::Image img;
    std::string error;
    EXPECT_FALSE(pic::DecodeHeif(b.data(), b.size(), pic::DecodeOptions(), img, &error));
    EXPECT_EQ("coded data shorter than it states", error);
}
