// Frames per second of the render mode at 1024 x 768 on four CPUs: the real
// program renders FRAMES frames of a slideshow of four photo-like 6000 x 4000
// JPEGs (made here) with no pose, and the rate is printed against its goal,
// five times the 31 frames a second of the program that deflated every PNG
// on its drawing thread. The CPU time the run took is printed too: on a
// busy machine the rate says less than usual.
//
//   bench_render_rate [FRAMES [WIDTHxHEIGHT [CPUS]]]
//   (the program is ../bin/orrelun_122.scr beside this one, or $ORRELUN_SAVER)
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const double kGoal = 155;  // 5 x 31 frames a second

// Gradients and waves with a little noise: about as hard to deflate as a photo.
bool WritePhoto(const std::string& path, int w, int h, uint32_t seed) {
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    const double phase = seed * 0.7;
    for (int y = 0; y < h; ++y) {
        unsigned char* p = rgb.data() + (size_t)y * w * 3;
        const double fy = y / (double)h;
        for (int x = 0; x < w; ++x, p += 3) {
            seed = seed * 1103515245 + 12345;
            const int noise = (int)((seed >> 16) & 31) - 16;
            const double fx = x / (double)w;
            p[0] = (unsigned char)std::clamp((int)(128 + 100 * std::sin(fx * 17 + fy * 3 + phase)) + noise, 0, 255);
            p[1] = (unsigned char)std::clamp((int)(128 + 100 * std::cos(fy * 11 - fx * 5 + phase)) + noise, 0, 255);
            p[2] = (unsigned char)std::clamp((int)(255 * fx * fy) + noise, 0, 255);
        }
    }
    tjhandle tj = tjInitCompress();
    if (!tj) return false;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    bool ok = tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0;
    if (ok) {
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)jpeg, (std::streamsize)size);
        ok = (bool)out;
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return ok;
}

std::string SaverPath() {
    if (const char* p = std::getenv("ORRELUN_SAVER")) return p;
    return (fs::read_symlink("/proc/self/exe").parent_path() / ".." / "bin" / "orrelun_122.scr").string();
}

double CpuSeconds(const rusage& r) {
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1200;
    const std::string size = argc > 2 ? argv[2] : "1024x768";
    const int cpus = argc > 3 ? std::atoi(argv[3]) : 4;
    const std::string saver = SaverPath();
    if (access(saver.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s is missing: build first\n", saver.c_str());
        return 2;
    }
    char tmpl[] = "/tmp/orrelun-render-rate.XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    const fs::path work = tmpl;
    fs::create_directories(work / "pictures");
    for (int i = 0; i < 4; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "photo%02d.jpg", i);
        if (!WritePhoto((work / "pictures" / name).string(), 6000, 4000, 1000 + i)) {
            std::fprintf(stderr, "cannot write the pictures\n");
            fs::remove_all(work);
            return 2;
        }
    }
    {
        std::ofstream ini(work / "settings.ini");
        ini << "[SYSTEM]\nBITMAP_PATH=" << (work / "pictures").string()
            << "\nDISPLAY_ORDER=0\nRANDOM_EFFECT=0\nPOSE_SECOND=0\nCHANGE_TIME=0\n";
    }

    // The run on the first `cpus` CPUs this process may use.
    cpu_set_t allowed, set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof allowed, &allowed);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < cpus; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &set);
            ++taken;
        }
    const std::string out = (work / "out").string(), iniPath = (work / "settings.ini").string();
    const std::string frameArg = std::to_string(frames);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        sched_setaffinity(0, sizeof set, &set);
        FILE* log = std::freopen((work / "log").c_str(), "w", stderr);
        (void)log;
        execl(saver.c_str(), saver.c_str(), "--render", out.c_str(), "--ini", iniPath.c_str(), "--size", size.c_str(),
              "--frames", frameArg.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int written = 0;
    uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ".png") {
            ++written;
            bytes += e.file_size();
        }
    fs::remove_all(work);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || written != frames) {
        std::fprintf(stderr, "the render run failed (status %d, %d of %d frames)\n", status, written, frames);
        return 1;
    }
    const double fps = frames / seconds;
    std::printf("render mode %s on %d CPUs: %d frames in %.2f s, %.2f CPU s (%.1f ms a frame), %.0f MB of PNG\n",
                size.c_str(), taken, frames, seconds, CpuSeconds(usage), CpuSeconds(usage) * 1000 / frames,
                bytes / 1e6);
    std::printf("render mode frames per second: %.1f  goal >= %.0f  %s\n", fps, kGoal, fps >= kGoal ? "met" : "NOT met");
    return 0;
}
