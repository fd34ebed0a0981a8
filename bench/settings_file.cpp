// What the settings file costs: loading every key (start-up and the dialog),
// saving every key (the dialog's OK, one locked and synced replacement), the
// picture index the slideshow thread writes during a pose, and, for
// comparison, the same keys saved as one replacement each. Then a file of
// 200 000 lines: a load and a save against one reading of that file, with
// their goals (the file is read once per load and once per save, not once
// per key).
//
//   bench_settings_file [--benchmark_filter=...]
// The file lives in $BENCH_DIR (default /tmp), so that a real disk can be
// measured.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "saver/core/viewinfo.h"
#include "saver/settings/settings.h"

namespace {

std::string g_dir;

void Prepare() {
    if (!g_dir.empty()) return;
    const char* base = getenv("BENCH_DIR");
    std::string tmpl = std::string(base ? base : "/tmp") + "/settings-bench.XXXXXX";
    g_dir = mkdtemp(tmpl.data());
    SetSettingsFileOverride((g_dir + "/orrelun_122.ini").c_str());
    LoadSettings();
    SaveSettings();  // a file with every key, as after the first OK
}

void BM_LoadSettings(benchmark::State& state) {
    Prepare();
    for (auto _ : state) LoadSettings();
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

void BM_SaveSettings(benchmark::State& state) {
    Prepare();
    LPVIEWINFO v = GetViewInfo();
    for (auto _ : state) {
        v->nScrollSpeed = v->nScrollSpeed == 100 ? 150 : 100;  // something to write each time
        SaveSettings();
    }
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMicrosecond);

void BM_WriteReadFilePos(benchmark::State& state) {
    Prepare();
    LPVIEWINFO v = GetViewInfo();
    for (auto _ : state) {
        v->nPictureIndex++;
        WriteReadFilePos();
    }
}
BENCHMARK(BM_WriteReadFilePos)->Unit(benchmark::kMicrosecond);

void BM_SaveKeysOneByOne(benchmark::State& state) {
    Prepare();
    char file[PATH_BUF], key[32], value[16];
    GetSettingsFilePath(file);
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 116; i++) {
            snprintf(key, sizeof key, "EFFECT_%04d", i % 74);
            snprintf(value, sizeof value, "%d", (n + i) & 1);
            WritePrivateProfileStringA("EFFECT", key, value, file);
        }
        n++;
    }
}
BENCHMARK(BM_SaveKeysOneByOne)->Unit(benchmark::kMillisecond);

// Median wall time of fn over runs, in milliseconds.
double MedianMs(int runs, const std::function<void()>& fn) {
    std::vector<double> ms;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A settings file of 200 000 lines: every key, then a long section of
// other keys, as a file grown by hand or by another program.
void LongFile() {
    Prepare();
    char file[PATH_BUF];
    GetSettingsFilePath(file);
    LoadSettings();
    SaveSettings();
    {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        out << "[NOTES]\n";
        int lines = 0;
        for (std::ifstream in(file); in.ignore(1 << 20, '\n');) lines++;
        for (int i = lines; i < 200000; i++) out << "NOTE_" << i << "=line " << i << "\n";
    }
    double read = MedianMs(5, [&] { GetPrivateProfileIntA("SYSTEM", "SCROLL_SPEED", 0, file); });
    double load = MedianMs(5, [] { LoadSettings(); });
    LPVIEWINFO v = GetViewInfo();
    double save = MedianMs(5, [v] {
        v->nScrollSpeed = v->nScrollSpeed == 100 ? 150 : 100;
        SaveSettings();
    });
    std::printf("200000-line settings file (%.1f MB): one reading %.1f ms\n",
                std::filesystem::file_size(file) / 1e6, read);
    std::printf("  load %.1f ms = %.2f readings (goal <= 2)\n", load, load / read);
    std::printf("  save %.1f ms = %.2f readings (goal <= 6, with the synced replacement)\n", save, save / read);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LongFile();
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir);
    return 0;
}
