#include "platform/window/render.h"

#include <QDir>

#include <zlib.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/saver_hooks.h"
#include "platform/window/vclock.h"
#include "platform/window/window_internal.h"

namespace plat {
namespace {
std::atomic<bool> g_renderMode{false};
std::atomic<int> g_renderExitCode{0};
constexpr uint64_t kNoFrameLimitMs = 3600000;

void PutBE32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back((uint8_t)(x >> 24));
    v.push_back((uint8_t)(x >> 16));
    v.push_back((uint8_t)(x >> 8));
    v.push_back((uint8_t)x);
}

void PutChunk(std::vector<uint8_t>& file, const char type[4], const uint8_t* data, size_t size) {
    PutBE32(file, (uint32_t)size);
    size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    if (size) file.insert(file.end(), data, data + size);
    PutBE32(file, (uint32_t)crc32(0, file.data() + start, (uInt)(size + 4)));
}

// A 24-bit PNG of the frame: every row with the "Sub" filter, deflated at a
// fixed, fast level (a frame a picture changes little from row to row and
// from pixel to pixel). The same frame always gives the same bytes.
bool WritePng(const char* path, const Bitmap& f) {
    const size_t rowBytes = (size_t)f.width * 3 + 1;
    std::vector<uint8_t> raw(rowBytes * (size_t)f.height);
    for (int y = 0; y < f.height; ++y) {
        const uint8_t* s = f.row(y);
        uint8_t* d = raw.data() + rowBytes * (size_t)y;
        *d++ = 1;  // Sub
        uint8_t pr = 0, pg = 0, pb = 0;
        for (int x = 0; x < f.width; ++x, s += 3, d += 3) {
            d[0] = (uint8_t)(s[2] - pr);
            d[1] = (uint8_t)(s[1] - pg);
            d[2] = (uint8_t)(s[0] - pb);
            pr = s[2];
            pg = s[1];
            pb = s[0];
        }
    }
    uLongf packedSize = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), (uLong)raw.size(), 1) != Z_OK) return false;

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    PutBE32(ihdr, (uint32_t)f.width);
    PutBE32(ihdr, (uint32_t)f.height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no interlace
    PutChunk(file, "IHDR", ihdr.data(), ihdr.size());
    PutChunk(file, "IDAT", packed.data(), packedSize);
    PutChunk(file, "IEND", nullptr, 0);
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok;
}

template <typename T>
bool ParseNumber(const std::string& s, T* out) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

class RenderWindow : public SaverWindow {
public:
    RenderWindow(const RenderOptions& o, FILE* trace)
        : SaverWindow(WindowKind::Offscreen, o.width, o.height), options_(o), trace_(trace) {}
    ~RenderWindow() override {
        if (trace_) std::fclose(trace_);
    }

    void onOwnTimer() override {
        VirtualClock* vc = ActiveVirtualClock();
        if (!vc || stopping_ || vc->now() - lastFrame_ < kNoFrameLimitMs) return;
        std::fprintf(stderr, "orrelun_122.scr: no frame for an hour of virtual time after %lld frames; stopping\n",
                     count_);
        stopping_ = true;
        g_renderExitCode = 1;
        DestroyWindow(this);
    }

protected:
    void afterPresent() override {
        // One thread at a time, unless a stop signal ended the turns.
        std::lock_guard<std::mutex> lock(renderMutex_);
        if (hidden || destroying || stopping_) return;
        if (VirtualClock* vc = ActiveVirtualClock()) lastFrame_ = vc->now();
        ++count_;
        char path[4096];
        std::snprintf(path, sizeof path, "%s/frame-%06lld.png", options_.outDir.c_str(), count_);
        bool saved;
        {
            std::lock_guard<std::mutex> lock(frameMutex);
            saved = WritePng(path, presentedFrame());
        }
        if (!saved && !reportedError_) {
            std::fprintf(stderr, "orrelun_122.scr: cannot write %s\n", path);
            reportedError_ = true;
        }
        if (trace_) {
            char fields[512] = "";
            if (void (*lpfnFields)(char*, size_t) = GetSaverHooks().lpfnFrameFields) lpfnFields(fields, sizeof fields);
            std::fprintf(trace_, "{\"frame\":%lld,\"tick\":%u%s%s}\n", count_, (unsigned)GetTickCount(),
                         fields[0] ? "," : "", fields);
            std::fflush(trace_);
        }
        if (options_.frames >= 0 && count_ >= options_.frames) {
            stopping_ = true;
            PostMessageAt(this, kMsgDestroy, 0, 0, messagePt);
        }
    }

private:
    RenderOptions options_;
    FILE* trace_;
    std::mutex renderMutex_;
    long long count_ = 0;
    std::atomic<uint64_t> lastFrame_{0};
    std::atomic<bool> stopping_{false};
    bool reportedError_ = false;
};
}  // namespace

bool IsRenderMode() { return g_renderMode.load(); }
int RenderExitCode() { return g_renderExitCode.load(); }
void SetRenderMode(bool on) { g_renderMode = on; }

bool ParseRenderArgs(int argc, char** argv, RenderOptions* o, std::string* error) {
    if (argc < 1 || !argv[0][0] || argv[0][0] == '-') {
        *error = "--render needs an output folder";
        return false;
    }
    o->outDir = argv[0];
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (i + 1 >= argc) {
            *error = opt.rfind("--", 0) == 0 ? opt + " needs a value" : "unexpected argument " + opt;
            return false;
        }
        std::string val = argv[++i];
        if (opt == "--ini") {
            if (val.empty()) {
                *error = "--ini needs a file name";
                return false;
            }
            o->iniFile = val;
        } else if (opt == "--size") {
            size_t x = val.find('x');
            int w = 0, h = 0;
            if (x == std::string::npos || !ParseNumber(val.substr(0, x), &w) || !ParseNumber(val.substr(x + 1), &h) ||
                w < 1 || h < 1 || w > 8192 || h > 8192) {
                *error = "--size wants WxH from 1x1 to 8192x8192, for example 1024x768, got " + val;
                return false;
            }
            o->width = w;
            o->height = h;
        } else if (opt == "--depth") {
            int d = 0;
            if (!ParseNumber(val, &d) || (d != 16 && d != 24 && d != 32)) {
                *error = "--depth wants 16, 24 or 32, got " + val;
                return false;
            }
            o->depth = d;
        } else if (opt == "--dpi") {
            int d = 0;
            if (!ParseNumber(val, &d) || d < 1 || d > 10000) {
                *error = "--dpi wants a number from 1 to 10000, got " + val;
                return false;
            }
            o->dpi = d;
        } else if (opt == "--frames") {
            long long n = 0;
            if (!ParseNumber(val, &n) || n < 1) {
                *error = "--frames wants a positive number, got " + val;
                return false;
            }
            o->frames = n;
        } else if (opt == "--clock") {
            long long e = 0;
            if (!ParseNumber(val, &e) || e < 0) {
                *error = "--clock wants seconds since 1970, got " + val;
                return false;
            }
            o->epoch = e;
        } else if (opt == "--tick") {
            unsigned long long t = 0;
            if (!ParseNumber(val, &t) || t > 0xFFFFFFFFull) {
                *error = "--tick wants a number from 0 to 4294967295, got " + val;
                return false;
            }
            o->tick = (uint32_t)t;
        } else {
            *error = "unknown render option " + opt;
            return false;
        }
    }
    return true;
}

std::unique_ptr<SaverWindow> CreateRenderWindow(const RenderOptions& o, std::string* error) {
    QDir dir(QString::fromLocal8Bit(o.outDir.c_str()));
    if (!dir.mkpath(".")) {
        *error = "cannot create the folder " + o.outDir;
        return nullptr;
    }
    // Frames of an earlier run in the same folder would mix with this one.
    for (const QString& f : dir.entryList({"frame-*.png"}, QDir::Files)) dir.remove(f);
    std::string tracePath = o.outDir + "/frames.jsonl";
    FILE* trace = std::fopen(tracePath.c_str(), "w");
    if (!trace) {
        *error = "cannot write " + tracePath;
        return nullptr;
    }
    try {
        return std::make_unique<RenderWindow>(o, trace);
    } catch (const std::bad_alloc&) {
        std::fclose(trace);
        *error = "not enough memory for a " + std::to_string(o.width) + "x" + std::to_string(o.height) + " window";
        return nullptr;
    }
}

}  // namespace plat
