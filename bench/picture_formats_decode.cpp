// Decoding PNG, WebP, HEIC and AVIF pictures through the picture service
// (file read and OleLoadPicture, as the slideshow loads a picture) against
// each format library's own command-line decoder on the same file:
// pngtopnm (libpng), dwebp (libwebp) and heif-convert (libheif). The files
// are made here, with the format's encoder, from a synthetic photo-like
// picture, in a temporary folder removed afterwards. Best of N runs each;
// the goal is ours <= 1.3 x the library's tool.
//
// heif-convert writes Y4M here: the decoded planes as they are, without the
// conversion to RGB that the picture needs (the stricter comparison).
//
//   bench_picture_formats_decode [RUNS] [WIDTH HEIGHT]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/ole.h"
#include "platform/picture/picture.h"

namespace {

constexpr double kGoal = 1.3;

using benchsupport::Best;
using benchsupport::Now;

// A photo-like picture: smooth colour fields, fine noise, and for the
// alpha version a soft transparent edge.
void WriteSource(const std::string& path, int w, int h, bool alpha) {
    std::ofstream f(path, std::ios::binary);
    f << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH " << (alpha ? 4 : 3)
      << "\nMAXVAL 255\nTUPLTYPE " << (alpha ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
    std::vector<uint8_t> row((size_t)w * (alpha ? 4 : 3));
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = row.data();
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245 + 12345;
            const int noise = (int)((seed >> 16) & 15) - 8;
            const double fx = x / (double)w, fy = y / (double)h;
            *p++ = (uint8_t)std::clamp((int)(128 + 100 * std::sin(fx * 17 + fy * 3)) + noise, 0, 255);
            *p++ = (uint8_t)std::clamp((int)(128 + 100 * std::cos(fy * 11 - fx * 5)) + noise, 0, 255);
            *p++ = (uint8_t)std::clamp((int)(255 * fx * fy) + noise, 0, 255);
            if (alpha) *p++ = (uint8_t)std::clamp((int)(std::min(fx, 1 - fx) * 4 * 255), 0, 255);
        }
        f.write((const char*)row.data(), (std::streamsize)row.size());
    }
}

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

double TimeOurs(int runs, const std::string& path, bool* ok) {
    *ok = true;
    return Best(runs, [&] {
        std::vector<uint8_t> bytes = ReadAll(path);
        IStream* s = plat::CreateStreamOnMemory(bytes.data(), bytes.size());
        void* obj = nullptr;
        if (!s || FAILED(OleLoadPicture(s, 0, FALSE, IID_IPicture, &obj))) *ok = false;
        if (s) s->Release();
        if (obj) static_cast<IPicture*>(obj)->Release();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const int W = argc > 3 ? std::atoi(argv[2]) : 4000, H = argc > 3 ? std::atoi(argv[3]) : 3000;
    char tmpl[] = "/tmp/bench-formats.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    WriteSource(dir + "/src.pam", W, H, false);
    WriteSource(dir + "/srca.pam", W, H, true);
    const std::string q = " > /dev/null 2>&1";
    bool made = Run("convert " + dir + "/src.pam PNG24:" + dir + "/src.png" + q) &&
                Run("convert " + dir + "/srca.pam PNG32:" + dir + "/rgba.png" + q) &&
                Run("cp " + dir + "/src.png " + dir + "/rgb.png") &&
                Run("cwebp -quiet -q 85 " + dir + "/src.png -o " + dir + "/lossy.webp" + q) &&
                Run("cwebp -quiet -q 85 " + dir + "/rgba.png -o " + dir + "/lossy-alpha.webp" + q) &&
                Run("cwebp -quiet -lossless -z 1 " + dir + "/src.png -o " + dir + "/lossless.webp" + q) &&
                Run("heif-enc -q 85 -p preset=ultrafast " + dir + "/src.png -o " + dir + "/photo.heic" + q) &&
                Run("heif-enc -A -q 85 -p speed=9 " + dir + "/src.png -o " + dir + "/photo.avif" + q);
    if (!made) {
        std::fprintf(stderr, "an encoder failed (needs imagemagick, webp, libheif-examples)\n");
        std::filesystem::remove_all(dir);
        return 1;
    }
    struct Case {
        const char* file;
        const char* tool;  // with %s for the input, output to dir
    } const cases[] = {
        {"rgb.png", "pngtopnm %s > /dev/null"},
        {"rgba.png", "pngtopnm -mix -background=black %s > /dev/null 2>&1"},
        {"lossy.webp", "dwebp -quiet %s -ppm -o /dev/null"},
        {"lossy-alpha.webp", "dwebp -quiet %s -pam -o /dev/null"},
        {"lossless.webp", "dwebp -quiet %s -ppm -o /dev/null"},
        {"photo.heic", "heif-convert --quiet %s OUT.y4m > /dev/null"},
        {"photo.avif", "heif-convert --quiet %s OUT.y4m > /dev/null"},
    };
    std::printf("pictures: %d x %d (%.1f MP), best of %d\n", W, H, W * (double)H / 1e6, runs);
    std::printf("%-18s %10s %12s %10s %7s\n", "file", "bytes", "tool ms", "ours ms", "ratio");
    bool all = true;
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.file;
        std::string cmd = c.tool;
        cmd.replace(cmd.find("%s"), 2, path);
        if (size_t o = cmd.find("OUT"); o != std::string::npos) cmd.replace(o, 3, dir + "/out");
        bool toolOk = true, ok = true;
        const double tTool = Best(runs, [&] { toolOk = Run(cmd) && toolOk; });
        const double tOurs = TimeOurs(runs, path, &ok);
        const double ratio = tOurs / tTool;
        all = all && ok && toolOk && ratio <= kGoal;
        std::printf("%-18s %10zu %12.1f %10.1f %7.2f  (goal <= %.1f) %s%s\n", c.file,
                    (size_t)std::filesystem::file_size(path), tTool * 1e3, tOurs * 1e3, ratio, kGoal,
                    ratio <= kGoal ? "met" : "MISSED", ok && toolOk ? "" : " (a decode failed)");
    }
    std::filesystem::remove_all(dir);
    return all ? 0 : 1;
}
