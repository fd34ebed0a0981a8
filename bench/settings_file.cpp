// What the settings file costs: loading every key (start-up and the dialog),
// saving every key (the dialog's OK, one locked and synced replacement), the
// picture index the slideshow thread writes during a pose, and, for
// comparison, the same keys saved as one replacement each.
//
//   bench_settings_file [--benchmark_filter=...]
// The file lives in $BENCH_DIR (default /tmp), so that a real disk can be
// measured.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir);
    return 0;
}
