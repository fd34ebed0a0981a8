// The sound of the user's session: a lock file in the session folder, held
// (flock) by the one saver process that plays music and changes the mixer.
// The lock goes with the process, however it ends; a record of a changed
// volume that a killed holder left behind is put back by the next holder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/audio/audio_internal.h"

namespace plat::audio {

namespace {

// A folder that is the user's own, private and not a link; made if missing.
bool PrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

std::string SessionFolder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime && runtime[0] == '/') {
        folder = std::string(runtime) + "/orrelun_122";
    } else {
        folder = "/tmp/orrelun_122-" + std::to_string((unsigned)geteuid());
    }
    return PrivateFolder(folder) ? folder : std::string();
}

}  // namespace plat::audio

BOOL ClaimSessionSound(void) {
    static std::mutex m;
    static int fd = -1;
    std::lock_guard<std::mutex> lock(m);
    if (fd >= 0) return TRUE;
    std::string folder = plat::audio::SessionFolder();
    // Without a folder of our own there is nothing to share: play.
    if (folder.empty()) return TRUE;
    int f = open((folder + "/sound.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) return TRUE;
    if (flock(f, LOCK_EX | LOCK_NB) != 0) {
        close(f);
        return FALSE;
    }
    fd = f;
    plat::audio::RestoreRecordedMixer();
    return TRUE;
}
