// Decoded pictures and the decoders behind OleLoadPicture.
//
// This header and the decoder sources depend on nothing but the standard
// library and the format libraries (libjpeg-turbo, giflib, libspng, libwebp,
// libheif), so that the fuzz targets can link them alone.
//
// Pixel layout of a decoded picture (what the picture object keeps and what
// get_Handle exposes):
//   - rows bottom-up (row 0 of `pixels` is the bottom line of the picture),
//     each row padded to a multiple of 4 bytes;
//   - true-colour pictures (JPEG, PNG, WebP, HEIC, AVIF, 24-bit BMP, 16-bit
//     BMP with masks other than 5-5-5; alpha composited on black): 24 bits B,G,R, or 16-bit 5-5-5 words when the decode
//     options ask for the 16-bit layout (a screen of 16 bits per pixel);
//   - 16-bit 5-5-5 BMP: kept as it is (16 bits, masks 0x7C00/0x3E0/0x1F);
//   - 32-bit BMP: kept as it is, with its channel masks (the default masks
//     filled in for uncompressed files); the high byte is never alpha;
//   - palette pictures: BMP 1, 4 and 8 bits as stored, 2-bit BMP widened to
//     8 bits, GIF as 8 bits; `palette` holds the colours the picture uses
//     (every stored index is below palette.size()).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pic {

// Picture memory: every big picture buffer (decoded pictures, copies kept of
// them, a decoder's working buffers) is charged against one budget for the
// whole process. A charge is held by a MemoryCharge and given back when that
// is released or destroyed.
//
// Two kinds of request:
//  - needed: what the picture being shown needs; always granted (the
//    per-picture pixel limit bounds it), but first the background holders
//    are asked to give their memory back (see SetMemoryReclaimer) when it
//    would not fit;
//  - background (DecodeControl::background set): waits until it fits the
//    budget, and fails when the decode is cancelled meanwhile.
class MemoryCharge {
public:
    MemoryCharge() = default;
    MemoryCharge(MemoryCharge&& o) noexcept : bytes_(o.bytes_) { o.bytes_ = 0; }
    MemoryCharge& operator=(MemoryCharge&& o) noexcept {
        if (this != &o) {
            Release();
            bytes_ = o.bytes_;
            o.bytes_ = 0;
        }
        return *this;
    }
    MemoryCharge(const MemoryCharge&) = delete;
    MemoryCharge& operator=(const MemoryCharge&) = delete;
    ~MemoryCharge() { Release(); }
    size_t Bytes() const { return bytes_; }
    void Release();
    // Gives back what is held beyond n bytes.
    void ShrinkTo(size_t n);

private:
    friend bool ChargeNeeded(size_t n, MemoryCharge& out);
    friend struct ChargeAccess;
    size_t bytes_ = 0;
};

// Controls one decode from another thread. Decoders look at it between row
// bands (and while waiting for memory), so a cancel ends them within a few
// milliseconds with a false result.
struct DecodeControl {
    std::atomic<bool> cancel{false};
    // A decode in the background: its memory waits for room in the budget.
    // Clearing it (someone waits for this very decode now) lets the waiting
    // charge through as a needed one.
    std::atomic<bool> background{false};
};

// Charges n bytes as needed memory (into `out`, replacing what it held).
bool ChargeNeeded(size_t n, MemoryCharge& out);

// The budget in bytes: 192 MiB unless ORRELUN_PICTURE_BUDGET_MB or
// SetMemoryBudget says otherwise. Bytes charged now, for tests and benches.
size_t MemoryBudget();
void SetMemoryBudget(size_t bytes);  // 0 restores the default
size_t MemoryCharged();

// Called (without any budget lock held) when a needed charge would exceed
// the budget: it should give background memory back, e.g. by cancelling a
// background decode and dropping what it decoded. One reclaimer at a time.
void SetMemoryReclaimer(void (*reclaim)());

// Wakes decodes waiting for memory, so that they look at their cancel flag.
void WakeMemoryWaiters();

// A process-wide stop: while set, every decode running or starting fails at
// its next check (the saver sets it when its window goes away).
void SetDecodeStop(bool stop);
bool DecodeStopped();

struct Color {
    uint8_t b, g, r, x;
};

struct Image {
    int width = 0;
    int height = 0;
    int bitsPixel = 0;  // 1, 4, 8, 16, 24 or 32
    int stride = 0;     // bytes per row, a multiple of 4
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue for 16 and 32 bits
    std::vector<Color> palette;     // for 1, 4 and 8 bits
    std::vector<uint8_t> pixels;    // stride * height bytes, bottom-up
    MemoryCharge charge;            // what `pixels` holds of the picture memory budget
    // A rendition (see DecodeOptions::rendition): the size of the picture
    // itself, of which this image is the whole scaled to width x height in
    // 24 bits; 0 x 0 when this is the picture itself.
    int naturalWidth = 0, naturalHeight = 0;
    // For a rendition, the pixel format the picture itself decodes to with
    // the same options: bits per pixel, channel masks (as `masks`) and
    // whether it has a palette.
    int naturalBitsPixel = 0;
    uint32_t naturalMasks[3] = {0, 0, 0};
    bool naturalPalette = false;
};

// The size a picture of width x height (upright, in pixels) is drawn at, when
// it is drawn scaled: true with *cx, *cy set; false when it is drawn at its
// own size or the size is not known.
using RenditionSize = bool (*)(int width, int height, int* cx, int* cy);

struct DecodeOptions {
    bool trueColor16 = false;  // keep true colour as 16-bit 5-5-5
    uint64_t maxPixels = 0;    // 0: the process-wide limit (MaxPixels())
    DecodeControl* control = nullptr;  // optional: cancel and background memory
    // Optional: when it gives a size of fewer pixels than the picture's, the
    // result is the rendition of the picture at that size
    // (what RenderScaled draws of the whole picture into a rectangle of that
    // size), in 24 bits, and the picture itself is dropped. A JPEG drawn
    // upright in 24 bits is scaled band by band as it is decoded, so the
    // whole picture never exists at once.
    RenditionSize rendition = nullptr;
};

// Row length in bytes of `width` pixels of `bits` bits, padded to 4.
inline size_t StrideFor(int width, int bits) { return (((size_t)width * bits + 31) / 32) * 4; }

// Largest number of pixels (width x height) a decoder accepts; checked before
// anything of the picture's size is allocated. 256 megapixels unless the
// environment variable ORRELUN_MAX_PIXELS or SetMaxPixels says otherwise.
uint64_t MaxPixels();
void SetMaxPixels(uint64_t n);  // 0 restores the default

// Each decoder returns true and fills `out` on success. On failure it returns
// false, leaves `out` empty and, when `error` is given, says why.
bool DecodeBmp(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error = nullptr);
bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error = nullptr);
bool DecodeGif(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error = nullptr);
bool DecodePng(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error = nullptr);
bool DecodeWebp(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error = nullptr);
// HEIC and AVIF: both are HEIF files.
bool DecodeHeif(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error = nullptr);
// DecodeHeif in a child process of its own, the pixels handed back through
// a memory file: a fault of the system's HEVC or AV1 decoder on a hostile
// file ends the child, not this process ("the decoder failed"), and so does
// a cancel or a decode that takes longer than a minute. DecodePicture decodes
// HEIF files this way; the fuzz targets call DecodeHeif itself.
bool DecodeHeifIsolated(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out,
                        std::string* error = nullptr);

enum class Format { Unknown, Bmp, Jpeg, Gif, Png, Webp, Heic, Avif };
// The format of a file, from its first bytes.
Format SniffFormat(const uint8_t* data, size_t size);
// Sniffs the format and runs its decoder; makes the rendition the options
// ask for when the decoder did not.
bool DecodePicture(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out,
                   std::string* error = nullptr);

// Converts a 24-bit B,G,R image to 16-bit 5-5-5 in place (same rows order).
void ConvertTo555(Image& img);

// Helpers shared by the decoders.
namespace detail {
inline bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}
// The failure of an allocation helper: "cancelled" or "out of memory".
bool FailAllocation(const DecodeOptions& opt, std::string* error);
// True when width x height pixels are within the limit of `opt`.
bool WithinLimit(const DecodeOptions& opt, uint64_t width, uint64_t height);
// True when the decode should end now (its control's cancel flag or the
// process-wide stop). Decoders check it at least every few megapixels of work
// (a band of rows), and fail with "cancelled".
bool Cancelled(const DecodeOptions& opt);
// In a child process that decodes for this one (only its own thread runs
// there): a budget of its own without a limit, so that nothing the parent's
// other threads held at the fork is waited for.
void UseOwnBudget();
// Charges n bytes for the decode of `opt` (needed, or background when its
// control says so: then it may wait); false when cancelled meanwhile.
bool Charge(const DecodeOptions& opt, size_t n, MemoryCharge& out);
// A zeroed buffer of n bytes, charged into `charge`; false when memory is
// short or the decode was cancelled.
bool AllocateBytes(const DecodeOptions& opt, std::vector<uint8_t>& v, size_t n, MemoryCharge& charge);
// Allocates out.pixels for the given size and depth (charged into
// out.charge); false when memory is short or the decode was cancelled.
bool Allocate(const DecodeOptions& opt, Image& out, int width, int height, int bits);
// The rendition size `opt` asks for a picture of width x height, when it asks
// for one (fewer pixels than the picture's).
bool WantsRendition(const DecodeOptions& opt, int width, int height, int* cx, int* cy);
}  // namespace detail

// One colour channel of a 16- or 32-bit pixel given by a bit mask, widened
// to 0..255 with exact rounding (v * 255 / max).
struct MaskChannel {
    int shift = 0;
    uint32_t max = 0;  // 0: the channel is absent and reads as 0
    explicit MaskChannel(uint32_t mask = 0) {
        if (!mask) return;
        while (!(mask & 1)) { mask >>= 1; ++shift; }
        max = mask;  // the mask may have holes; what is above its lowest bit counts
    }
    uint8_t operator()(uint32_t v) const {
        if (!max) return 0;
        uint64_t c = (v >> shift) & max;
        return (uint8_t)((c * 255 + max / 2) / max);
    }
};

}  // namespace pic
