// HEIF files decoded in a child process: the HEVC and AV1 decoders under the
// HEIF library are large C libraries fed straight from the file, and a fault
// of theirs on a hostile file must end a child, never the saver.
//
// The child is a fork of this process without exec: only the forking thread
// runs in it, so it touches nothing another thread may have held at the fork
// (its picture memory budget is a new one of its own), decodes, writes the
// result into a memory file both share and ends with _exit. The parent waits
// for it, looking at the decode's cancel flag every millisecond, and reads
// the pixels back under its own budget.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/picture/image.h"

namespace pic {

namespace {

constexpr uint32_t kMagic = 0x48454946;  // "HEIF"
constexpr int kTimeLimitMs = 60000;

// What the child hands back, at the start of the memory file; the pixels
// follow it. Written last, so that a child that dies on the way leaves no
// valid header.
struct Result {
    uint32_t magic;
    int32_t ok;
    int32_t width, height, bitsPixel, stride;
    uint32_t masks[3];
    uint64_t bytes;
    char error[120];
};

bool WriteAt(int fd, const void* p, size_t n, off_t at) {
    const char* c = static_cast<const char*>(p);
    while (n) {
        ssize_t w = pwrite(fd, c, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        c += w, n -= (size_t)w, at += w;
    }
    return true;
}

bool ReadAt(int fd, void* p, size_t n, off_t at) {
    char* c = static_cast<char*>(p);
    while (n) {
        ssize_t r = pread(fd, c, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        c += r, n -= (size_t)r, at += r;
    }
    return true;
}

// A fault of the decoder ends the child at once, with a status that says
// so and no report of it: it is the picture that is bad, and the parent
// passes it over.
constexpr int kFaultStatus = 70;
void OnFault(int) { _exit(kFaultStatus); }

[[noreturn]] void RunChild(int fd, pid_t parent, const uint8_t* data, size_t size, const DecodeOptions& opt) {
    // A stop signal meant for the saver (a terminal's interrupt reaches the
    // whole process group) must not run the saver's handler here.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnFault;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(3);
    detail::UseOwnBudget();
    DecodeOptions o;
    o.trueColor16 = opt.trueColor16;
    o.maxPixels = opt.maxPixels ? opt.maxPixels : MaxPixels();
    Image img;
    std::string why;
    Result r;
    std::memset(&r, 0, sizeof r);
    r.ok = DecodeHeif(data, size, o, img, &why) ? 1 : 0;
    if (r.ok) {
        r.width = img.width;
        r.height = img.height;
        r.bitsPixel = img.bitsPixel;
        r.stride = img.stride;
        for (int i = 0; i < 3; ++i) r.masks[i] = img.masks[i];
        r.bytes = img.pixels.size();
        if (!WriteAt(fd, img.pixels.data(), img.pixels.size(), sizeof r)) _exit(4);
    } else {
        std::strncpy(r.error, why.c_str(), sizeof r.error - 1);
    }
    r.magic = kMagic;
    _exit(WriteAt(fd, &r, sizeof r, 0) ? 0 : 4);
}

int64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Waits for the child; false when it had to be ended (cancelled or too slow:
// `why` says which). A child reaped by someone else counts as ended: its
// result then speaks for it.
bool AwaitChild(pid_t pid, const DecodeOptions& opt, int* status, const char** why) {
    const int64_t deadline = NowMs() + kTimeLimitMs;
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) {
            *status = 0;
            return true;
        }
        const bool cancelled = detail::Cancelled(opt);
        if (cancelled || NowMs() > deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
            }
            *why = cancelled ? "cancelled" : "the decoder took too long";
            return false;
        }
        const timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
}

}  // namespace

bool DecodeHeifIsolated(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    out = Image();
    if (detail::Cancelled(opt)) return detail::Fail(error, "cancelled");
    const int fd = memfd_create("heif-decode", MFD_CLOEXEC);
    if (fd < 0) return detail::Fail(error, "no memory file for the decoder");
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fd);
        return detail::Fail(error, "the decoder could not be started");
    }
    if (pid == 0) RunChild(fd, parent, data, size, opt);

    int status = 0;
    const char* why = nullptr;
    if (!AwaitChild(pid, opt, &status, &why)) {
        close(fd);
        return detail::Fail(error, why);
    }
    Result r;
    struct stat st;
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!exited || fstat(fd, &st) != 0 || (size_t)st.st_size < sizeof r || !ReadAt(fd, &r, sizeof r, 0) ||
        r.magic != kMagic) {
        close(fd);
        return detail::Fail(error, "the decoder failed");
    }
    if (!r.ok) {
        close(fd);
        r.error[sizeof r.error - 1] = '\0';
        if (error) *error = r.error;
        return false;
    }
    // The result is checked as any decoder's would be before it is used.
    if ((r.bitsPixel != 24 && r.bitsPixel != 16) || r.width <= 0 || r.height <= 0 ||
        !detail::WithinLimit(opt, (uint64_t)r.width, (uint64_t)r.height) ||
        (size_t)r.stride != StrideFor(r.width, r.bitsPixel) || r.bytes != (uint64_t)r.stride * (uint64_t)r.height ||
        (uint64_t)st.st_size < sizeof r + r.bytes) {
        close(fd);
        return detail::Fail(error, "the decoder failed");
    }
    if (!detail::Allocate(opt, out, r.width, r.height, r.bitsPixel)) {
        close(fd);
        return detail::FailAllocation(opt, error);
    }
    const bool read = ReadAt(fd, out.pixels.data(), out.pixels.size(), sizeof r);
    close(fd);
    if (!read) {
        out = Image();
        return detail::Fail(error, "the decoder failed");
    }
    for (int i = 0; i < 3; ++i) out.masks[i] = r.masks[i];
    return true;
}

}  // namespace pic
