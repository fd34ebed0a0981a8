// What the playlist fuzz target does with one input, shared with the test
// that replays its corpus. The first byte chooses the music folder and how
// many playlists there are (1 to 3) and which of them are missing; the rest,
// split at form feeds, is the text of each playlist. The reader is then
// called until it has gone round every playlist twice, and each answer is
// compared with what the text says: the lines of at most 260 bytes (a longer
// line read in pieces), up to a NUL, a byte-order mark off the first, CR and
// LF off the end, blank lines and lines starting with '#' passed over,
// relative entries made absolute against the music folder.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "saver/core/viewinfo.h"
#include "saver/music/music_internal.h"

namespace fuzzharness {

[[noreturn]] inline void PlaylistBroken(const char* what, const std::string& detail = "") {
    fprintf(stderr, "playlist promise broken: %s %s\n", what, detail.c_str());
    abort();
}

// The folder the playlists are written to, removed with them.
struct PlaylistScratch {
    std::string folder;
    PlaylistScratch() {
        char shm[] = "/dev/shm/fuzz-playlist.XXXXXX";
        char tmp[] = "/tmp/fuzz-playlist.XXXXXX";
        const char* dir = mkdtemp(shm);
        if (!dir) dir = mkdtemp(tmp);
        if (!dir) abort();
        folder = dir;
        mkdir((folder + "/music").c_str(), 0700);
    }
    ~PlaylistScratch() {
        for (int i = 0; i < 3; i++) std::remove(List(i).c_str());
        rmdir((folder + "/music").c_str());
        rmdir(folder.c_str());
    }
    std::string List(int i) const { return folder + "/music/list" + std::to_string(i) + ".m3u"; }
};

// The lines a playlist's text holds that the reader must give, in order, as
// they stand in the text.
inline std::vector<std::string> ExpectedEntries(const std::string& text) {
    std::vector<std::string> entries;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && end - pos < PATH_BUF - 1 && text[end] != '\n') end++;
        if (end < text.size() && text[end] == '\n' && end - pos < PATH_BUF - 1) end++;
        std::string line = text.substr(pos, end - pos);
        pos = end;
        line = line.substr(0, line.find('\0'));
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        const size_t n = line.size();
        if (n >= 1 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line.resize(n - 1);
        if (n >= 2 && (line[n - 2] == '\r' || line[n - 2] == '\n')) line.resize(n - 2);
        if (line.empty() || line[0] == '#') continue;
        entries.push_back(line);
    }
    return entries;
}

// A relative entry in plain form: no empty, "." or ".." component.
inline bool PlainRelative(const std::string& e) {
    if (e.empty() || e[0] == '/' || e.back() == '/') return false;
    size_t i = 0;
    while (i <= e.size()) {
        size_t j = e.find('/', i);
        if (j == std::string::npos) j = e.size();
        const std::string part = e.substr(i, j - i);
        if (part.empty() || part == "." || part == "..") return false;
        i = j + 1;
    }
    return true;
}

// The entry as read from the playlist's line, against what the line says.
inline void CheckEntry(const std::string& line, const std::string& got, const std::string& base) {
    if (got.size() >= PATH_BUF) PlaylistBroken("entry longer than a path");
    if (line[0] == '/') {
        if (got != line) PlaylistBroken("absolute entry changed", line + " -> " + got);
        return;
    }
    if (PlainRelative(line)) {
        std::string want = base + "/" + line;
        if (want.size() + 1 > MAX_PATH) want.clear();  // a path and its NUL in MAX_PATH
        if (got != want) PlaylistBroken("relative entry not joined to the folder", line + " -> " + got);
        return;
    }
    // Folded "." and "..": an absolute path in plain form, or nothing when
    // it does not fit.
    if (got.size() + 1 > MAX_PATH) PlaylistBroken("made path longer than MAX_PATH", line + " -> " + got);
    if (got.empty()) return;
    if (got == "/") return;
    if (got[0] != '/' || !PlainRelative(got.substr(1))) PlaylistBroken("relative entry not folded", line + " -> " + got);
}

// One input.
inline void RunPlaylist(const uint8_t* data, size_t size, const PlaylistScratch& scratch) {
    if (size == 0) return;
    const uint8_t flags = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int count = 1 + (flags & 3) % 3;
    std::vector<std::string> texts(count);
    size_t pos = 0;
    for (int i = 0; i < count; i++) {
        size_t ff = i + 1 < count ? text.find('\f', pos) : std::string::npos;
        if (ff == std::string::npos) ff = text.size();
        texts[i] = pos < text.size() ? text.substr(pos, ff - pos) : std::string();
        pos = ff + 1;
    }

    // The music folder: plain, with "." and ".." and a trailing slash,
    // relative to the working folder, or so long that few entries fit.
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return;
    const std::string music = scratch.folder + "/music";
    std::string folder, base;
    switch ((flags >> 5) & 3) {
        case 0: folder = base = music; break;
        case 1: folder = music + "/./sub/../"; base = music; break;
        case 2: folder = "music/x/.."; base = std::string(cwd) == "/" ? "/music" : std::string(cwd) + "/music"; break;
        default: folder = base = music + "/" + std::string(PATH_BUF - 40 - music.size(), 'd'); break;
    }
    if (folder.size() >= PATH_BUF) return;

    std::vector<std::string> paths(count);
    std::vector<std::vector<std::string>> expected(count);
    std::vector<bool> exists(count);
    for (int i = 0; i < count; i++) {
        paths[i] = scratch.List(i);
        exists[i] = !(flags & (4 << i)) || i == 0;
        std::remove(paths[i].c_str());
        if (!exists[i]) continue;
        FILE* f = fopen(paths[i].c_str(), "wb");
        if (!f) return;
        fwrite(texts[i].data(), 1, texts[i].size(), f);
        fclose(f);
        expected[i] = ExpectedEntries(texts[i]);
    }

    LPVIEWINFO v = GetViewInfo();
    memset(v, 0, sizeof(*v));
    std::vector<char*> list(count);
    for (int i = 0; i < count; i++) list[i] = paths[i].data();
    v->lpSoundList = list.data();
    v->nSoundCount = count;
    v->nSoundMedia = 2;
    v->nSoundIndex = -1;
    memcpy(v->szSoundPath, folder.c_str(), folder.size() + 1);

    // The same walk over the expected entries: each call tries at most one
    // playlist per list entry, the one that is used up counting as a try.
    size_t total = 0;
    for (const auto& e : expected) total += e.size();
    int index = -1, next = 0;
    bool open = false;
    const size_t calls = 2 * (total + count) + 2;
    for (size_t call = 0; call < calls; call++) {
        int want = 0;
        std::string line;
        for (int t = 0; t < count && !want; t++) {
            if (!open) {
                index = index + 1 >= count ? 0 : index + 1;
                open = exists[index];
                next = 0;
            }
            if (!open) continue;
            if (next < (int)expected[index].size()) {
                line = expected[index][next++];
                want = 1;
            } else {
                open = false;
            }
        }
        const int got = ReadNextPlaylistEntry();
        if (got != want) PlaylistBroken("entry found or not found against the text");
        if (v->nSoundIndex != index) PlaylistBroken("playlist index");
        if (v->nPlaylistLine != (want ? next : 0)) PlaylistBroken("entry count of the playlist");
        if ((v->fpPlaylist != nullptr) != (want == 1)) PlaylistBroken("playlist left open or closed");
        if (memchr(v->szM3uSoundFileName, 0, PATH_BUF) == nullptr) PlaylistBroken("entry not terminated");
        if (want) CheckEntry(line, v->szM3uSoundFileName, base);
    }
    if (v->fpPlaylist) fclose(v->fpPlaylist);
    memset(v, 0, sizeof(*v));
}

}  // namespace fuzzharness
