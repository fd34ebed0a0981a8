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

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pic {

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
};

struct DecodeOptions {
    bool trueColor16 = false;  // keep true colour as 16-bit 5-5-5
    uint64_t maxPixels = 0;    // 0: the process-wide limit (MaxPixels())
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

enum class Format { Unknown, Bmp, Jpeg, Gif, Png, Webp, Heic, Avif };
// The format of a file, from its first bytes.
Format SniffFormat(const uint8_t* data, size_t size);
// Sniffs the format and runs its decoder.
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
// True when width x height pixels are within the limit of `opt`.
bool WithinLimit(const DecodeOptions& opt, uint64_t width, uint64_t height);
// A zeroed buffer of n bytes; false when memory is short.
bool AllocateBytes(std::vector<uint8_t>& v, size_t n);
// Allocates out.pixels for the given size and depth; false when memory is short.
bool Allocate(Image& out, int width, int height, int bits);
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
