// Playlists of the music folder: M3U files read line by line, directive and
// blank lines skipped, relative entries taken against the music folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "saver/core/viewinfo.h"
#include "saver/music/music_internal.h"

namespace {

// A playlist longer than this is no playlist (thousands of entries fit).
const off_t kMaxPlaylistBytes = 4 << 20;

// Opens a playlist for reading: a regular file of bounded size only, so that
// a FIFO, a device or a huge file named like a playlist can neither block
// the open nor feed the line loop for ever.
FILE* OpenPlaylist(const char* szPath) {
    int fd = open(szPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPlaylistBytes) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* fp = fdopen(fd, "r");
    if (!fp) close(fd);
    return fp;
}

// Joins a relative playlist entry to the music folder, folding "." and ".."
// components; false when the result does not fit in a path.
bool ResolveAgainstFolder(const char* szFolder, const char* szEntry, char* szOut) {
    std::string base = szFolder;
    if (PathIsRelativeA(base.c_str())) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd))) return false;
        base = std::string(cwd) + "/" + base;
    }
    std::string joined = base + "/" + szEntry;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string part = joined.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    if (out.empty()) out.push_back('/');
    if (out.size() + 1 > MAX_PATH) return false;
    memcpy(szOut, out.c_str(), out.size() + 1);
    return true;
}

}  // namespace

// The next index of the list, wrapping; stored in one write so that the
// status text never sees an index outside the list.
void AdvanceSoundIndex(LPVIEWINFO v) {
    int n = v->nSoundIndex + 1;
    if (n >= v->nSoundCount || n < 0) n = 0;
    v->nSoundIndex = n;
}

void TrimLineEnd(char* szLine) {
    size_t n = strlen(szLine);
    if (n >= 1 && (szLine[n - 1] == '\r' || szLine[n - 1] == '\n')) szLine[n - 1] = '\0';
    if (n >= 2 && (szLine[n - 2] == '\r' || szLine[n - 2] == '\n')) szLine[n - 2] = '\0';
}

int ReadNextPlaylistEntry(void) {
    LPVIEWINFO v = GetViewInfo();
    for (int nTry = 0; nTry < v->nSoundCount; nTry++) {
        if (!v->fpPlaylist) {
            AdvanceSoundIndex(v);
            const char* szList = v->lpSoundList ? v->lpSoundList[v->nSoundIndex] : nullptr;
            v->fpPlaylist = szList ? OpenPlaylist(szList) : nullptr;
            v->nPlaylistLine = 0;
        }
        if (!v->fpPlaylist) continue;
        bool bFirstPiece = v->nPlaylistLine == 0 && ftell(v->fpPlaylist) == 0;
        // A file that grows while it is read ends at the size limit.
        while (ftell(v->fpPlaylist) <= kMaxPlaylistBytes && fgets(v->szM3uSoundFileName, PATH_BUF, v->fpPlaylist)) {
            char* szLine = v->szM3uSoundFileName;
            // A byte-order mark in front of the first line is no part of it.
            if (bFirstPiece && memcmp(szLine, "\xEF\xBB\xBF", 3) == 0) memmove(szLine, szLine + 3, strlen(szLine + 3) + 1);
            bFirstPiece = false;
            TrimLineEnd(szLine);
            if (szLine[0] == '\0' || szLine[0] == '#') continue;
            if (PathIsRelativeA(szLine)) {
                char szFull[PATH_BUF];
                if (ResolveAgainstFolder(v->szSoundPath, szLine, szFull))
                    memcpy(szLine, szFull, strlen(szFull) + 1);
                else
                    szLine[0] = '\0';
            }
            v->nPlaylistLine += 1;
            return 1;
        }
        fclose(v->fpPlaylist);
        v->szM3uSoundFileName[0] = '\0';
        v->fpPlaylist = nullptr;
        v->nPlaylistLine = 0;
    }
    return 0;
}
