// The frame budget of every effect on a real screen: the saver runs full
// screen on an X server of its own (Xvfb, depth 24) at 3840 x 2160 and at
// 1920 x 1080, over ten 6000 x 4000 photo-like JPEGs made here, one effect
// at a time (a settings file enabling only that effect), with the frame
// trace on (ORRELUN_FRAME_TRACE=1). A frame is one drawing turn of the
// slideshow thread as the trace times it: the effect's work and the present
// through the window's real path to the X server.
//
//   bench_frame_budget [ID...]        (default every effect; or BENCH_EFFECTS="39 40")
//
// Environment: BENCH_SIZES="3840x2160 1920x1080" picks the screens,
// BENCH_FRAMES (default 150) caps the frames timed per effect, BENCH_SAVERS
// names saver programs to compare ([1], [2], ... in the table; default the
// one of this build).
//
// Per effect and size it prints the median and the worst frame ("first"
// when the worst was a transition's first frame, which loads and places the
// picture) and the worst against the frame period, with the goal: 0.50 of
// the period at 4K and 0.25 at 1080p, except the one-frame effects 0-4 at
// 4K, which have one period. The very first frame of a run is not
// timed: it decodes the first picture with nothing prefetched, which a
// running slideshow never does. A run ends after two transitions (the
// first one without its first frame) or the frame cap, whichever comes
// first. What a frame sleeps by design (the waits between the steps of the
// stepped ids, an effect's own pacing) is not work: the trace keeps it
// apart.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/xvfb.h"
#include "saver/effects/catalogue.h"

namespace fs = std::filesystem;

namespace {

const char* const kNames[] = {
#define NAME_OF(id, ident, name, routine, traits) #ident,
    EFFECT_CATALOGUE(NAME_OF)
#undef NAME_OF
};
constexpr int kEffectCount = (int)(sizeof kNames / sizeof kNames[0]);

const char* ShortName(int id) { return kNames[id] + 3; }  // without "EF_"

// A stop asked for (SIGINT, SIGTERM): the saver running is ended, and the
// bench stops after it, removing what it made.
volatile sig_atomic_t g_stop = 0;
volatile pid_t g_saver = -1;

void OnStop(int) {
    g_stop = 1;
    if (g_saver > 0) kill(g_saver, SIGTERM);
}

// Ends `pid` with SIGTERM, or SIGKILL when it has not ended within `ms`.
void Stop(pid_t pid, int ms) {
    kill(pid, SIGTERM);
    for (int i = 0; i < ms / 10; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Frame {
    int effect = -1, begun = 0;
    double workMs = 0;
    int periodMs = 0;
};

bool ParseTrace(const std::string& line, Frame* f) {
    if (line.rfind("[frame] ", 0) != 0) return false;
    long long turn = 0;
    int picture = 0, posing = 0;
    double waitMs = 0;
    return std::sscanf(line.c_str(),
                       "[frame] turn=%lld effect=%d picture=%d begun=%d posing=%d work_ms=%lf wait_ms=%lf period_ms=%d",
                       &turn, &f->effect, &picture, &f->begun, &posing, &f->workMs, &waitMs, &f->periodMs) == 8;
}

struct Result {
    std::vector<double> frames;  // ms, in order
    std::vector<bool> first;     // the frame began a transition (loaded and placed a picture)
    int periodMs = 0;
    int transitions = 0;
    std::string error;
};

Result RunEffect(const fs::path& exe, const fs::path& dir, const fs::path& pics, const std::string& display, int id,
                 int frameCap) {
    Result r;
    const fs::path ini = dir / "saver.ini";
    {
        std::ofstream f(ini.string());
        f << "[SYSTEM]\nBITMAP_PATH=" << pics.string()
          << "\nDISPLAY_SIZE=0\nCHANGE_TIME=1\nPOSE_SECOND=1\nRANDOM_EFFECT=0\nSOUND_MEDIA=0\nPRINT_FILENAME=0\n"
             "[EFFECT]\n";
        for (int i = 0; i < kEffectCount; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "EFFECT_%04d=%d\n", i, i == id ? 1 : 0);
            f << key;
        }
    }
    int fds[2];
    if (pipe(fds) != 0) {
        r.error = "no pipe";
        return r;
    }
    const pid_t pid = benchsupport::Spawn({exe.string(), "/s", "--ini", ini.string()},
                            {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "ORRELUN_FRAME_TRACE=1"}, fds[1]);
    g_saver = pid;
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::string buf;
    int turns = 0;
    bool done = false, ended = true;  // the turn before ended a transition (or there was none)
    while (!done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.error = "timed out";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (g_stop) {
            r.error = "stopped";
            break;
        }
        if (poll(&p, 1, (int)left.count()) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) {
            r.error = "the saver ended";
            break;
        }
        buf.append(chunk, (size_t)n);
        size_t nl;
        while (!done && (nl = buf.find('\n')) != std::string::npos) {
            const std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            Frame f;
            if (!ParseTrace(line, &f)) continue;
            if (f.effect != id) continue;  // the title screen, or a stray turn
            ++turns;
            if (f.begun == 0) ++r.transitions;
            r.periodMs = f.periodMs;
            if (turns > 1) {
                r.frames.push_back(f.workMs);
                r.first.push_back(ended);
            }
            ended = f.begun == 0;
            done = (r.transitions >= 2 && r.frames.size() >= 3) || (int)r.frames.size() >= frameCap;
        }
    }
    Stop(pid, 10000);
    g_saver = -1;
    close(fds[0]);
    if (done) r.error.clear();
    return r;
}

std::vector<int> EffectIds(int argc, char** argv) {
    std::vector<int> ids;
    std::string list;
    for (int i = 1; i < argc; ++i) list += std::string(argv[i]) + " ";
    if (list.empty())
        if (const char* e = std::getenv("BENCH_EFFECTS")) list = e;
    std::istringstream in(list);
    for (int id; in >> id;)
        if (id >= 0 && id < kEffectCount) ids.push_back(id);
    if (ids.empty())
        for (int id = 0; id < kEffectCount; ++id) ids.push_back(id);
    return ids;
}

std::vector<std::pair<int, int>> Sizes() {
    std::vector<std::pair<int, int>> sizes;
    const char* e = std::getenv("BENCH_SIZES");
    std::istringstream in(e ? e : "3840x2160 1920x1080");
    for (std::string s; in >> s;) {
        int w = 0, h = 0;
        if (std::sscanf(s.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) sizes.emplace_back(w, h);
    }
    return sizes;
}

double Goal(int id, int w) {
    if (w >= 3840) return id <= 4 ? 1.0 : 0.50;
    return 0.25;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<int> ids = EffectIds(argc, argv);
    signal(SIGINT, OnStop);
    signal(SIGTERM, OnStop);
    const int frameCap = std::getenv("BENCH_FRAMES") ? std::max(3, std::atoi(std::getenv("BENCH_FRAMES"))) : 150;
    // BENCH_SAVERS="A B": saver programs to compare, run in turn on each
    // effect so that they meet the same load on the machine.
    std::vector<fs::path> savers;
    if (const char* e = std::getenv("BENCH_SAVERS")) {
        std::istringstream in(e);
        for (std::string path; in >> path;) savers.push_back(path);
    }
    if (savers.empty())
        savers.push_back(fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "orrelun_122.scr");
    char tmpl[] = "/tmp/orrelun_bench_budget_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl, pics = dir / "pictures";
    fs::create_directories(pics);

    const int W = 6000, H = 4000, kCount = 10;
    {
        std::atomic<int> next{0};
        std::vector<std::thread> makers;
        for (int t = 0; t < 4; ++t)
            makers.emplace_back([&] {
                for (int i; (i = next++) < kCount;) {
                    std::vector<uint8_t> jpeg = benchsupport::PhotoJpeg(W, H, 1000 + (uint32_t)i);
                    char name[32];
                    std::snprintf(name, sizeof name, "photo%02d.jpg", i);
                    std::ofstream((pics / name).string(), std::ios::binary)
                        .write((const char*)jpeg.data(), (std::streamsize)jpeg.size());
                }
            });
        for (std::thread& t : makers) t.join();
    }
    benchsupport::LetNewFilesSettle();
    std::printf("ten %dx%d JPEGs, the saver full screen on Xvfb (depth 24), frame trace on, at most %d frames "
                "an effect\n",
                W, H, frameCap);

    int failures = 0, errors = 0;
    for (auto [sw, sh] : Sizes()) {
        if (g_stop) break;
        benchsupport::Xvfb x = benchsupport::StartXvfb(dir, sw, sh);
        if (x.display.empty()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            if (x.pid > 0) Stop(x.pid, 2000);
            errors++;
            continue;
        }
        std::printf("\n%dx%d\n%3s  %-28s %6s %9s %9s %6s %8s %6s\n", sw, sh, "id", "effect", "frames", "median",
                    "worst", "at", "worst/T", "goal");
        std::fflush(stdout);
        for (int id : ids) {
            if (g_stop) break;
            for (size_t n = 0; n < savers.size() && !g_stop; ++n) {
                Result r = RunEffect(savers[n], dir, pics, x.display, id, frameCap);
                char label[40];
                if (savers.size() > 1)
                    std::snprintf(label, sizeof label, "%s [%zu]", ShortName(id), n + 1);
                else
                    std::snprintf(label, sizeof label, "%s", ShortName(id));
                if (r.frames.empty()) {
                    std::printf("%3d  %-28s   no frames timed (%s)\n", id, label, r.error.c_str());
                    std::fflush(stdout);
                    errors++;
                    continue;
                }
                std::vector<double> sorted = r.frames;
                std::sort(sorted.begin(), sorted.end());
                const double median = sorted[sorted.size() / 2], worst = sorted.back();
                const size_t worstAt = (size_t)(std::max_element(r.frames.begin(), r.frames.end()) - r.frames.begin());
                const double ratio = r.periodMs > 0 ? worst / r.periodMs : 0;
                const double goal = Goal(id, sw);
                const bool met = ratio <= goal;
                failures += met ? 0 : 1;
                std::printf("%3d  %-28s %6zu %6.1f ms %6.1f ms %6s %8.2f %6.2f  %s%s\n", id, label,
                            r.frames.size(), median, worst, r.first[worstAt] ? "first" : "", ratio, goal,
                            met ? "ok" : "OVER", r.error.empty() ? "" : "  (cut short)");
                std::fflush(stdout);
            }
        }
        Stop(x.pid, 5000);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("\n%d effect runs over their goal%s\n", failures, errors ? ", some runs without frames" : "");
    return errors ? 1 : 0;
}
