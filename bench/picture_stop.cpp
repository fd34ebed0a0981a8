// How long a stop waits for a picture decode: the saver (render mode,
// 640 x 480) is sent SIGTERM while it decodes a 16384 x 16384 JPEG marked as
// to be turned 90 degrees, once as the picture shown (a folder of that one
// picture), once as the next picture decoded in the background (a small
// picture first) and once as the four pictures decoded ahead for a collage
// (a slide of a small picture first, then the collage; the four are links
// to the one file). Prints the time from the signal to the end of the
// process against the goal of 100 ms.
//
//   bench_picture_stop [SIDE]     (default 16384)
#include <signal.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> MakeTurnedJpeg(int side) {
    std::vector<uint8_t> rgb((size_t)side * side * 3);
    uint32_t seed = 1;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        seed = seed * 1103515245 + 12345;
        const size_t px = i / 3;
        rgb[i] = (uint8_t)(px % (size_t)side);
        rgb[i + 1] = (uint8_t)(px / (size_t)side);
        rgb[i + 2] = (uint8_t)(seed >> 24);
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), side, side * 3, side, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    const uint8_t app1[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                            0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    jpeg.insert(jpeg.begin() + 2, app1, app1 + sizeof app1);
    return jpeg;
}

void Write(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p.string(), std::ios::binary).write((const char*)b.data(), (std::streamsize)b.size());
}

// Starts the saver on `pics`, waits `delay` seconds, sends SIGTERM and
// returns the seconds until the process has ended (negative on failure).
// `effects`, when given, are the only effects enabled, in id order.
double StopAfter(const fs::path& exe, const fs::path& dir, const fs::path& pics, double delay,
                 const std::vector<int>& effects = {}) {
    const fs::path ini = dir / "saver.ini", out = dir / "out";
    {
        std::ofstream f(ini.string());
        f << "[SYSTEM]\nBITMAP_PATH=" << pics.string() << "\nDISPLAY_SIZE=0\nCHANGE_TIME=1\n";
        if (!effects.empty()) {
            f << "RANDOM_EFFECT=0\n[EFFECT]\n";
            for (int id = 0; id < 74; ++id) {
                char key[32];
                snprintf(key, sizeof key, "EFFECT_%04d=%d\n", id,
                         std::find(effects.begin(), effects.end(), id) != effects.end() ? 1 : 0);
                f << key;
            }
        }
    }
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(exe.c_str(), exe.c_str(), "--render", out.c_str(), "--ini", ini.c_str(), "--size", "640x480",
              (char*)nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    const double t0 = Now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = Now() - t0;
    std::error_code ec;
    fs::remove_all(out, ec);
    // A stop by the signal ends the process by that same signal.
    const bool normal = WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    return normal ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? atoi(argv[1]) : 16384;
    const fs::path exe = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "orrelun_122.scr";
    char tmpl[] = "/tmp/orrelun_bench_stop_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const std::vector<uint8_t> big = MakeTurnedJpeg(side);
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    Write(dir / "one" / "big.jpg", big);
    Write(dir / "two" / "b-big.jpg", big);
    Write(dir / "two" / "a-small.jpg", MakeTurnedJpeg(256));
    fs::create_directories(dir / "four");
    Write(dir / "four" / "a-small.jpg", MakeTurnedJpeg(256));
    for (const char* name : {"b-big.jpg", "c-big.jpg", "d-big.jpg", "e-big.jpg"})
        fs::create_hard_link(dir / "two" / "b-big.jpg", dir / "four" / name);
    printf("%dx%d JPEG turned by its EXIF orientation (%.1f MB); SIGTERM 1 s after the start\n", side, side,
           big.size() / 1e6);
    const double shown = StopAfter(exe, dir, dir / "one", 1.0);
    const double background = StopAfter(exe, dir, dir / "two", 1.0);
    const double collage = StopAfter(exe, dir, dir / "four", 1.0, {0, 4});
    std::error_code ec;
    fs::remove_all(dir, ec);
    auto line = [](const char* what, double t) {
        if (t < 0) printf("%s: the saver did not exit normally\n", what);
        else printf("%s: stop took %.0f ms (goal <= 100 ms): %s\n", what, t * 1000, t <= 0.1 ? "met" : "NOT met");
    };
    line("decoding the picture shown", shown);
    line("decoding the next picture in the background", background);
    line("decoding the collage's four pictures in the background", collage);
    return 0;
}
