// Row conversions shared by the PNG, WebP and HEIF decoders: 8-bit
// interleaved rows of the libraries into the picture's 24-bit B,G,R rows.
// Alpha is composited on black (each channel times alpha / 255, rounded),
// as transparent pixels show on the screen's black.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pic::rows {

// c * a / 255 rounded to the nearest (never a tie: 255 is odd).
inline uint8_t OnBlack(unsigned c, unsigned a) { return (uint8_t)((c * a + 127) / 255); }

// R,G,B -> B,G,R.
inline void FromRgb(uint8_t* dst, const uint8_t* src, int w) {
    for (int x = 0; x < w; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

// R,G,B,A -> B,G,R on black.
inline void FromRgba(uint8_t* dst, const uint8_t* src, int w) {
    for (int x = 0; x < w; ++x, src += 4, dst += 3) {
        const unsigned a = src[3];
        if (a == 255) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        } else {
            dst[0] = OnBlack(src[2], a);
            dst[1] = OnBlack(src[1], a);
            dst[2] = OnBlack(src[0], a);
        }
    }
}

// B,G,R,A -> B,G,R on black.
inline void FromBgra(uint8_t* dst, const uint8_t* src, int w) {
    for (int x = 0; x < w; ++x, src += 4, dst += 3) {
        const unsigned a = src[3];
        if (a == 255) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        } else {
            dst[0] = OnBlack(src[0], a);
            dst[1] = OnBlack(src[1], a);
            dst[2] = OnBlack(src[2], a);
        }
    }
}

// 16-bit R,G,B,A (host order) -> 8-bit B,G,R on black: the product of colour
// and alpha scaled from 65535 x 65535 to 255, rounded, so that 16-bit files
// give what their exact values give.
inline uint8_t OnBlack16(uint32_t c, uint32_t a) {
    const uint64_t num = (uint64_t)c * a * 255;
    const uint64_t den = 65535ull * 65535ull;
    return (uint8_t)((num + den / 2) / den);
}
inline void FromRgba16(uint8_t* dst, const uint16_t* src, int w) {
    for (int x = 0; x < w; ++x, src += 4, dst += 3) {
        const uint32_t a = src[3];
        dst[0] = OnBlack16(src[2], a);
        dst[1] = OnBlack16(src[1], a);
        dst[2] = OnBlack16(src[0], a);
    }
}

}  // namespace pic::rows
