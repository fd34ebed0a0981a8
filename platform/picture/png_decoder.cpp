// PNG through libspng: every colour type and bit depth, palette and tRNS
// transparency, Adam7 interlacing. Decoded to 24-bit B,G,R with alpha
// composited on black; 16-bit samples are rounded to 8 bits from their
// exact values. A CRC error in a critical chunk, a truncated file or bad
// image data fails the decode; an ancillary chunk with a bad CRC is dropped.
#include <spng.h>

#include <cstring>
#include <vector>

#include "platform/picture/image.h"
#include "platform/picture/rows.h"

namespace pic {

namespace {

using detail::Fail;

struct SpngCtx {
    spng_ctx* c = spng_ctx_new(0);
    ~SpngCtx() {
        if (c) spng_ctx_free(c);
    }
};

// Ancillary chunks larger than this are not kept in memory.
constexpr size_t kChunkLimit = 16u << 20;

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    out = Image();
    if (!data || size < 8 || memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) return Fail(error, "not a PNG");
    SpngCtx ctx;
    if (!ctx.c) return Fail(error, "out of memory");
    spng_set_crc_action(ctx.c, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_chunk_limits(ctx.c, kChunkLimit, 4 * kChunkLimit);
    if (spng_set_png_buffer(ctx.c, data, size) != 0) return Fail(error, "bad PNG");
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.c, &ihdr) != 0) return Fail(error, "bad PNG header");
    const int w = (int)ihdr.width, h = (int)ihdr.height;
    if (!detail::WithinLimit(opt, ihdr.width, ihdr.height)) return Fail(error, "bad or too large dimensions");

    // Output format of the library: 16-bit files as 16-bit RGBA; 8-bit and
    // smaller files as RGB when nothing can be transparent, else RGBA.
    const bool sixteen = ihdr.bit_depth == 16;
    spng_trns trns{};
    const bool hasTrns = spng_get_trns(ctx.c, &trns) == 0;
    const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || hasTrns;
    const int fmt = sixteen ? SPNG_FMT_RGBA16 : alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    const size_t rowBytes = (size_t)w * (sixteen ? 8 : alpha ? 4 : 3);
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;

    if (spng_decode_image(ctx.c, nullptr, 0, fmt, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0)
        return Fail(error, "bad PNG data");
    if (!detail::Allocate(opt, out, w, h, 24)) return detail::FailAllocation(opt, error);
    // Interlaced passes fill the rows of the whole picture in turn; other
    // files go row by row through one row buffer.
    std::vector<uint8_t> buf;
    MemoryCharge bufCharge;
    if (!detail::AllocateBytes(opt, buf, interlaced ? rowBytes * (size_t)h : rowBytes, bufCharge)) {
        out = Image();
        return detail::FailAllocation(opt, error);
    }
    auto put = [&](int y, const uint8_t* src) {
        uint8_t* dst = out.pixels.data() + (size_t)(h - 1 - y) * out.stride;
        if (sixteen) rows::FromRgba16(dst, reinterpret_cast<const uint16_t*>(src), w);
        else if (alpha) rows::FromRgba(dst, src, w);
        else rows::FromRgb(dst, src, w);
    };
    int rc = 0;
    for (;;) {
        spng_row_info info{};
        rc = spng_get_row_info(ctx.c, &info);
        if (rc != 0) break;
        if ((info.row_num & 63) == 0 && detail::Cancelled(opt)) {
            out = Image();
            return Fail(error, "cancelled");
        }
        uint8_t* dst = interlaced ? buf.data() + (size_t)info.row_num * rowBytes : buf.data();
        rc = spng_decode_row(ctx.c, dst, rowBytes);
        if (rc != 0 && rc != SPNG_EOI) break;
        if (!interlaced) put((int)info.row_num, dst);
        if (rc == SPNG_EOI) break;
    }
    if (rc != SPNG_EOI) {
        if (error) *error = spng_strerror(rc);
        out = Image();
        return false;
    }
    if (interlaced)
        for (int y = 0; y < h; ++y) put(y, buf.data() + (size_t)y * rowBytes);
    if (opt.trueColor16) ConvertTo555(out);
    return true;
}

}  // namespace pic
