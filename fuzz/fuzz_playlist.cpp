// libFuzzer target: the playlist reader on playlists written from the input.
#include "fuzz/playlist_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzharness::PlaylistScratch scratch;
    fuzzharness::RunPlaylist(data, size, scratch);
    return 0;
}
