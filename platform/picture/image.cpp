// Limits, allocation, format sniffing and the 5-5-5 conversion shared by the
// decoders.
#include "platform/picture/image.h"
#include "platform/picture/render.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <malloc.h>
#include <sys/mman.h>

namespace pic {

namespace {
constexpr uint64_t kDefaultMaxPixels = 256ull * 1024 * 1024;
std::atomic<uint64_t> g_maxPixels{0};

uint64_t EnvMaxPixels() {
    const char* s = getenv("ORRELUN_MAX_PIXELS");
    if (!s || !*s) return 0;
    char* end = nullptr;
    unsigned long long v = strtoull(s, &end, 10);
    if (end == s || *end) return 0;
    return v;
}
}  // namespace

uint64_t MaxPixels() {
    uint64_t v = g_maxPixels.load(std::memory_order_relaxed);
    if (v) return v;
    static const uint64_t fromEnv = EnvMaxPixels();
    return fromEnv ? fromEnv : kDefaultMaxPixels;
}

void SetMaxPixels(uint64_t n) { g_maxPixels.store(n, std::memory_order_relaxed); }

// The picture memory budget.
namespace {
constexpr size_t kDefaultBudget = (size_t)192 << 20;

struct Budget {
    std::mutex mu;
    std::condition_variable cv;
    size_t used = 0;
    size_t limit = 0;     // 0: the default
    size_t reserved = 0;  // needed memory whose room is being reclaimed
};
Budget* NewBudget() {
    // Picture buffers are megabytes each and come and go with every picture,
    // on several threads. Each block of a megabyte or more is mapped on its
    // own and unmapped when freed: without a fixed threshold the allocator
    // raises it after the first such block is freed and serves the next ones
    // from its heaps, which then keep tens of megabytes of freed pages.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    return new Budget;
}
// A child process that decodes for this one has a budget of its own (see
// detail::UseOwnBudget).
std::atomic<Budget*> g_ownBudget{nullptr};
Budget& TheBudget() {
    if (Budget* own = g_ownBudget.load(std::memory_order_relaxed)) return *own;
    static Budget* b = NewBudget();  // never destroyed: charges may outlive static destruction
    return *b;
}
std::atomic<void (*)()> g_reclaimer{nullptr};
std::atomic<bool> g_decodeStop{false};

size_t EnvBudget() {
    const char* s = getenv("ORRELUN_PICTURE_BUDGET_MB");
    if (!s || !*s) return 0;
    char* end = nullptr;
    unsigned long long v = strtoull(s, &end, 10);
    if (end == s || *end || v == 0 || v > ((size_t)-1 >> 20)) return 0;
    return (size_t)v << 20;
}

size_t LimitLocked(const Budget& b) {
    if (b.limit) return b.limit;
    static const size_t fromEnv = EnvBudget();
    return fromEnv ? fromEnv : kDefaultBudget;
}

bool Fits(const Budget& b, size_t n) { return n <= LimitLocked(b) && b.used <= LimitLocked(b) - n; }

// A background charge also leaves room for the needed charges waiting on a
// reclaim: the room given back for them is theirs.
bool FitsBackground(const Budget& b, size_t n) { return n <= (size_t)-1 - b.reserved && Fits(b, n + b.reserved); }
}  // namespace

struct ChargeAccess {
    static void Set(MemoryCharge& c, size_t n) { c.bytes_ = n; }
};

void MemoryCharge::Release() {
    if (!bytes_) return;
    Budget& b = TheBudget();
    {
        std::lock_guard<std::mutex> lock(b.mu);
        b.used -= bytes_;
    }
    bytes_ = 0;
    b.cv.notify_all();
}

void MemoryCharge::ShrinkTo(size_t n) {
    if (n >= bytes_) return;
    Budget& b = TheBudget();
    {
        std::lock_guard<std::mutex> lock(b.mu);
        b.used -= bytes_ - n;
    }
    bytes_ = n;
    b.cv.notify_all();
}

bool ChargeNeeded(size_t n, MemoryCharge& out) {
    out.Release();
    if (!n) return true;
    Budget& b = TheBudget();
    std::unique_lock<std::mutex> lock(b.mu);
    if (!Fits(b, n)) {
        if (void (*reclaim)() = g_reclaimer.load()) {
            // The lock is let go for the reclaim; a background decode woken
            // meanwhile must not take the room it gives back.
            b.reserved += n;
            lock.unlock();
            reclaim();
            lock.lock();
            b.reserved -= n;
        }
    }
    b.used += n;
    out.bytes_ = n;
    return true;
}

size_t MemoryBudget() {
    Budget& b = TheBudget();
    std::lock_guard<std::mutex> lock(b.mu);
    return LimitLocked(b);
}

void SetMemoryBudget(size_t bytes) {
    Budget& b = TheBudget();
    {
        std::lock_guard<std::mutex> lock(b.mu);
        b.limit = bytes;
    }
    b.cv.notify_all();
}

size_t MemoryCharged() {
    Budget& b = TheBudget();
    std::lock_guard<std::mutex> lock(b.mu);
    return b.used;
}

void SetMemoryReclaimer(void (*reclaim)()) { g_reclaimer.store(reclaim); }

void WakeMemoryWaiters() {
    Budget& b = TheBudget();
    { std::lock_guard<std::mutex> lock(b.mu); }
    b.cv.notify_all();
}

void SetDecodeStop(bool stop) {
    g_decodeStop.store(stop);
    if (stop) WakeMemoryWaiters();
}

bool DecodeStopped() { return g_decodeStop.load(); }

namespace detail {

bool WithinLimit(const DecodeOptions& opt, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return false;
    // Rows are indexed with int and strides computed in size_t.
    if (width > 0x7fffffffull / 4 || height > 0x7fffffffull) return false;
    uint64_t limit = opt.maxPixels ? opt.maxPixels : MaxPixels();
    return width * height <= limit;
}

bool FailAllocation(const DecodeOptions& opt, std::string* error) {
    return Fail(error, Cancelled(opt) ? "cancelled" : "out of memory");
}

void UseOwnBudget() {
    Budget* own = new Budget;
    own->limit = (size_t)-1 >> 1;
    g_reclaimer.store(nullptr);
    g_ownBudget.store(own);
}

bool Cancelled(const DecodeOptions& opt) {
    if (g_decodeStop.load(std::memory_order_relaxed)) return true;
    return opt.control && opt.control->cancel.load(std::memory_order_relaxed);
}

bool Charge(const DecodeOptions& opt, size_t n, MemoryCharge& out) {
    out.Release();
    if (Cancelled(opt)) return false;
    if (!opt.control || !opt.control->background.load()) return ChargeNeeded(n, out);
    Budget& b = TheBudget();
    std::unique_lock<std::mutex> lock(b.mu);
    b.cv.wait(lock, [&] { return Cancelled(opt) || !opt.control->background.load() || FitsBackground(b, n); });
    if (Cancelled(opt)) return false;
    if (!FitsBackground(b, n)) {  // no longer in the background: needed now
        lock.unlock();
        return ChargeNeeded(n, out);
    }
    b.used += n;
    ChargeAccess::Set(out, n);
    return true;
}

bool AllocateBytes(const DecodeOptions& opt, std::vector<uint8_t>& v, size_t n, MemoryCharge& charge) {
    if (!Charge(opt, n, charge)) {
        v = std::vector<uint8_t>();
        return false;
    }
    try {
        v.clear();
        v.reserve(n);
#ifdef MADV_HUGEPAGE
        // Big pictures fault in far fewer pages with huge pages.
        constexpr uintptr_t kHuge = 2u << 20;
        if (n >= 4 * kHuge) {
            uintptr_t b = ((uintptr_t)v.data() + kHuge - 1) & ~(kHuge - 1);
            uintptr_t e = ((uintptr_t)v.data() + n) & ~(kHuge - 1);
            if (e > b) madvise((void*)b, e - b, MADV_HUGEPAGE);
        }
#endif
        // Zeroed (and faulted in) a piece at a time within the reserved
        // block, so that a cancel is seen during a big picture's first touch.
        constexpr size_t kPiece = (size_t)8 << 20;
        for (size_t done = 0; done < n;) {
            done = n - done > kPiece ? done + kPiece : n;
            v.resize(done);
            if (Cancelled(opt)) {
                v = std::vector<uint8_t>();
                charge.Release();
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        v = std::vector<uint8_t>();
        charge.Release();
        return false;
    }
    return true;
}

bool Allocate(const DecodeOptions& opt, Image& out, int width, int height, int bits) {
    out.width = width;
    out.height = height;
    out.bitsPixel = bits;
    out.stride = (int)StrideFor(width, bits);
    if (!AllocateBytes(opt, out.pixels, (size_t)out.stride * (size_t)height, out.charge)) {
        out = Image();
        return false;
    }
    return true;
}

}  // namespace detail

void ConvertTo555(Image& img) {
    if (img.bitsPixel != 24) return;
    const size_t s24 = (size_t)img.stride;
    const size_t s16 = StrideFor(img.width, 16);
    uint8_t* base = img.pixels.data();
    // Forward in place: a 16-bit row never reaches past the 24-bit data not yet read.
    for (int y = 0; y < img.height; ++y) {
        const uint8_t* src = base + y * s24;
        uint8_t* dst = base + y * s16;
        for (int x = 0; x < img.width; ++x) {
            unsigned b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
            unsigned w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            dst[2 * x] = (uint8_t)w;
            dst[2 * x + 1] = (uint8_t)(w >> 8);
        }
        for (size_t p = (size_t)img.width * 2; p < s16; ++p) dst[p] = 0;
    }
    img.bitsPixel = 16;
    img.stride = (int)s16;
    img.masks[0] = 0x7C00;
    img.masks[1] = 0x03E0;
    img.masks[2] = 0x001F;
    img.pixels.resize(s16 * (size_t)img.height);
    img.pixels.shrink_to_fit();
    img.charge.ShrinkTo(img.pixels.size());
}

namespace {

// HEIF files start with an 'ftyp' box: its major brand, then compatible
// brands. AVIF by its brands 'avif'/'avis'; HEIC by the HEVC brands; a file
// whose brands say only 'mif1'/'msf1' is left to libheif as HEIC.
Format SniffHeif(const uint8_t* d, size_t n) {
    if (n < 16 || memcmp(d + 4, "ftyp", 4) != 0) return Format::Unknown;
    const uint32_t box = ((uint32_t)d[0] << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
    if (box < 16) return Format::Unknown;
    const size_t end = box < n ? box : n;
    bool heif = false, avif = false, hevc = false;
    for (size_t p = 8; p + 4 <= end; p += 4) {
        if (p == 12) continue;  // the minor version
        const uint8_t* b = d + p;
        if (memcmp(b, "avif", 4) == 0 || memcmp(b, "avis", 4) == 0) avif = true;
        else if (memcmp(b, "heic", 4) == 0 || memcmp(b, "heix", 4) == 0 || memcmp(b, "heim", 4) == 0 ||
                 memcmp(b, "heis", 4) == 0 || memcmp(b, "hevc", 4) == 0 || memcmp(b, "hevx", 4) == 0)
            hevc = true;
        else if (memcmp(b, "mif1", 4) == 0 || memcmp(b, "msf1", 4) == 0)
            heif = true;
    }
    // The major brand decides when it names one of the two.
    if (memcmp(d + 8, "avif", 4) == 0 || memcmp(d + 8, "avis", 4) == 0) return Format::Avif;
    if (hevc) return Format::Heic;
    if (avif) return Format::Avif;
    return heif ? Format::Heic : Format::Unknown;
}

}  // namespace

Format SniffFormat(const uint8_t* d, size_t n) {
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return Format::Bmp;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::Jpeg;
    if (n >= 6 && memcmp(d, "GIF", 3) == 0 && (memcmp(d + 3, "87a", 3) == 0 || memcmp(d + 3, "89a", 3) == 0))
        return Format::Gif;
    if (n >= 8 && memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
    if (n >= 12 && memcmp(d, "RIFF", 4) == 0 && memcmp(d + 8, "WEBP", 4) == 0) return Format::Webp;
    if (Format f = SniffHeif(d, n); f != Format::Unknown) return f;
    // A DIB without its file header starts with the size of its info header.
    if (n >= 16) {
        uint32_t hs = d[0] | (d[1] << 8) | (d[2] << 16) | ((uint32_t)d[3] << 24);
        if (hs == 12 || hs == 40 || hs == 52 || hs == 56 || hs == 64 || hs == 108 || hs == 124) return Format::Bmp;
    }
    return Format::Unknown;
}

namespace {

bool DecodeAny(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    switch (SniffFormat(data, size)) {
        case Format::Bmp: return DecodeBmp(data, size, opt, out, error);
        case Format::Jpeg: return DecodeJpeg(data, size, opt, out, error);
        case Format::Gif: return DecodeGif(data, size, opt, out, error);
        case Format::Png: return DecodePng(data, size, opt, out, error);
        case Format::Webp: return DecodeWebp(data, size, opt, out, error);
        case Format::Heic:
        case Format::Avif: return DecodeHeifIsolated(data, size, opt, out, error);
        default: return detail::Fail(error, "unknown format");
    }
}

// Replaces a decoded picture by its rendition at cx x cy.
bool MakeRendition(const DecodeOptions& opt, Image& img, int cx, int cy, std::string* error) {
    Image r;
    if (!detail::Allocate(opt, r, cx, cy, 24)) return detail::FailAllocation(opt, error);
    DestView d;
    d.pixels = r.pixels.data();
    d.width = cx;
    d.height = cy;
    d.stride = r.stride;
    d.bottomUp = true;
    bool ok = false;
    try {
        ok = RenderScaled(ViewOf(img), d, 0, 0, cx, cy, 0, 0, img.width, img.height);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) return detail::Fail(error, "out of memory");
    r.naturalWidth = img.width;
    r.naturalHeight = img.height;
    r.naturalBitsPixel = img.bitsPixel;
    for (int i = 0; i < 3; ++i) r.naturalMasks[i] = img.masks[i];
    r.naturalPalette = !img.palette.empty();
    img = std::move(r);
    return true;
}

}  // namespace

namespace detail {
bool WantsRendition(const DecodeOptions& opt, int width, int height, int* cx, int* cy) {
    if (!opt.rendition || width <= 0 || height <= 0) return false;
    int w = 0, h = 0;
    if (!opt.rendition(width, height, &w, &h) || w <= 0 || h <= 0) return false;
    if ((uint64_t)w * (uint64_t)h >= (uint64_t)width * (uint64_t)height) return false;
    *cx = w;
    *cy = h;
    return true;
}
}  // namespace detail

bool DecodePicture(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    out = Image();
    if (!data || size == 0) return detail::Fail(error, "empty data");
    if (!DecodeAny(data, size, opt, out, error)) return false;
    int cx = 0, cy = 0;
    if (out.naturalWidth == 0 && detail::WantsRendition(opt, out.width, out.height, &cx, &cy) &&
        !MakeRendition(opt, out, cx, cy, error)) {
        out = Image();
        return false;
    }
    return true;
}

}  // namespace pic
