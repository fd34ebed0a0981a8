// Peak memory of a slideshow of big photos over a folder of ten 6000 x 4000
// JPEGs (made here), with the effects that hold the most picture memory in
// play, measured as the peak resident set of the saver process, twice:
// - the saver full screen on an X server of the bench's own (Xvfb) at
//   1920 x 1080, as a user runs it, until every picture has been shown
//   (skipped when Xvfb cannot start);
// - the render mode at 1920 x 1080, which also holds the frames its PNG
//   writers are encoding.
//
//   bench_picture_memory [FRAMES] [EXTRA SAVER ARGUMENTS...]
//
// The render run stops after FRAMES presented frames (default 240, which
// shows all ten pictures); the folder and the frames are removed afterwards.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/xvfb.h"

namespace fs = std::filesystem;

namespace {

int PicturesShown(const fs::path& trace) {
    std::ifstream in(trace);
    std::string line;
    int last = -1, changes = 0;
    while (std::getline(in, line)) {
        size_t p = line.find("\"picture\":");
        if (p == std::string::npos) continue;
        int pic = atoi(line.c_str() + p + 10);
        if (pic != last) ++changes, last = pic;
    }
    return changes;
}

// The saver full screen on an Xvfb of 1920 x 1080 with the frame trace on,
// until `pictures` different pictures have been shown one after another (or
// two minutes went by); its peak resident set in MiB, or -1.
double WindowPeakMiB(const fs::path& exe, const fs::path& dir, const fs::path& ini, int pictures) {
    benchsupport::Xvfb x = benchsupport::StartXvfb(dir, 1920, 1080);
    if (x.display.empty()) {
        benchsupport::StopXvfb(x);
        return -1;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        benchsupport::StopXvfb(x);
        return -1;
    }
    const pid_t pid = benchsupport::Spawn({exe.string(), "/s", "--ini", ini.string()},
                                          {"DISPLAY=" + x.display, "QT_QPA_PLATFORM=xcb", "ORRELUN_FRAME_TRACE=1"},
                                          fds[1]);
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string buf;
    int last = -1, changes = 0;
    while (changes <= pictures && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        buf.append(chunk, (size_t)n);
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            const std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            size_t at = line.find(" picture=");
            if (line.rfind("[frame] ", 0) != 0 || at == std::string::npos) continue;
            int pic = atoi(line.c_str() + at + 9);
            if (pic != last) ++changes, last = pic;
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    struct rusage ru {};
    // The trace is read on until the end, so that the saver never blocks on it.
    for (;;) {
        char chunk[4096];
        if (read(fds[0], chunk, sizeof chunk) <= 0) break;
    }
    close(fds[0]);
    const bool ok = wait4(pid, &status, 0, &ru) == pid && changes > pictures;
    benchsupport::StopXvfb(x);
    return ok ? ru.ru_maxrss / 1024.0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 240;
    const fs::path exe = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "orrelun_122.scr";
    char tmpl[] = "/tmp/orrelun_bench_memory_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl, pics = dir / "pictures", out = dir / "out";
    fs::create_directories(pics);
    const int W = 6000, H = 4000, kCount = 10;
    size_t fileBytes = 0;
    for (int i = 0; i < kCount; ++i) {
        std::vector<uint8_t> jpeg = benchsupport::PhotoJpeg(W, H, 1000 + i);
        fileBytes += jpeg.size();
        char name[32];
        snprintf(name, sizeof name, "photo%02d.jpg", i);
        std::ofstream((pics / name).string(), std::ios::binary).write((const char*)jpeg.data(), (std::streamsize)jpeg.size());
    }
    const fs::path ini = dir / "saver.ini";
    {
        // The one-frame effects, the ones that change the picture's own pixels
        // (fade, mosaic, colour noise), the rotation and the blend, in turn.
        std::ofstream f(ini.string());
        f << "[SYSTEM]\nBITMAP_PATH=" << pics.string() << "\nDISPLAY_SIZE=0\nCHANGE_TIME=1\nRANDOM_EFFECT=0\n[EFFECT]\n";
        const int kEffects[] = {0, 1, 2, 39, 40, 42, 45, 48};
        for (int id = 0; id < 74; ++id) {
            char key[32];
            snprintf(key, sizeof key, "EFFECT_%04d=%d\n", id,
                     std::find(std::begin(kEffects), std::end(kEffects), id) != std::end(kEffects) ? 1 : 0);
            f << key;
        }
    }

    std::vector<std::string> args = {exe.string(), "--render", out.string(), "--ini", ini.string(),
                                     "--size", "1920x1080", "--frames", std::to_string(frames)};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    printf("ten %dx%d JPEGs (%.1f MB of files)\n", W, H, fileBytes / 1e6);
    fflush(stdout);
    // The same settings with a pose of one second and no music, so that every
    // picture is shown within a minute or so.
    const fs::path windowIni = dir / "window.ini";
    {
        std::ifstream in(ini.string());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.replace(0, std::string("[SYSTEM]\n").size(), "[SYSTEM]\nPOSE_SECOND=1\nSOUND_MEDIA=0\n");
        std::ofstream(windowIni.string()) << text;
    }
    const double windowMiB = WindowPeakMiB(exe, dir, windowIni, kCount);
    if (windowMiB < 0)
        printf("full screen on Xvfb at 1920x1080: not measured (no Xvfb, or the pictures were not all shown)\n");
    else
        printf("full screen on Xvfb at 1920x1080, every picture shown: peak resident memory %.1f MiB "
               "(goal <= 160 MiB): %s\n",
               windowMiB, windowMiB <= 160 ? "met" : "NOT met");
    printf("render mode at 1920x1080, %d frames:\n", frames);
    fflush(stdout);

    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> av;
        for (std::string& a : args) av.push_back(a.data());
        av.push_back(nullptr);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execv(av[0], av.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid) return 1;
    const int shown = PicturesShown(out / "frames.jsonl");
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "saver failed (status %d)\n", status);
        return 1;
    }
    const double peakMiB = ru.ru_maxrss / 1024.0;
    printf("pictures shown: %d\n", shown);
    printf("peak resident memory: %.1f MiB (goal <= 160 MiB): %s\n", peakMiB, peakMiB <= 160 ? "met" : "NOT met");
    return 0;
}
