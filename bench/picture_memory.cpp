// Peak memory of a slideshow of big photos: the saver's render mode at
// 1920 x 1080 over a folder of ten 6000 x 4000 JPEGs (made here), with the
// effects that hold the most picture memory in play, measured as the peak resident set of the saver process.
//
//   bench_picture_memory [FRAMES] [EXTRA SAVER ARGUMENTS...]
//
// The run stops after FRAMES presented frames (default 240, which shows all
// ten pictures); the folder and the frames are removed afterwards.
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
#include <string>
#include <vector>

#include "bench/bench_support.h"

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
    printf("ten %dx%d JPEGs (%.1f MB of files), render mode at 1920x1080, %d frames\n", W, H, fileBytes / 1e6,
           frames);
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
