// The MIDI fuzz corpus replayed through the fuzz target's own path, with the
// check's verdict for each file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "fuzz/midi_harness.h"

// Every file in the folder goes through RunMidi, but the result is compared only for names in the
// table; for other files it is ignored, so they can fail the test only by crashing or throwing.
TEST(MidiCorpus, EveryFileTakesTheMidiPathWithItsVerdict) {
    const std::map<std::string, bool> whole = {
        {"note.mid", true},           {"two-tracks.mid", true},       {"running-status-sysex.mid", true},
        {"cut-note.mid", false},      {"no-end-of-track.mid", true},  {"unknown-chunk.mid", true},
    };
    size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/fuzz/corpus/midi")) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this line from being parsed as a
        // function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        bool passed = fuzzharness::RunMidi((const uint8_t*)bytes.data(), bytes.size());
        auto it = whole.find(name);
        if (it != whole.end()) {
            EXPECT_EQ(it->second, passed);
            seen++;
        }
    }
    // Names are unique within a folder, so seen reaches 6 only when each listed file was found;
    // deleting or renaming one leaves 5 and fails here.
    EXPECT_EQ(whole.size(), seen);
}
