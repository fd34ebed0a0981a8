// WebP through libwebp: lossy, lossless and alpha; of an animation, the
// first frame as it shows on the canvas (libwebpdemux's animation decoder).
// Decoded to 24-bit B,G,R with alpha composited on black.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/picture/image.h"
#include "platform/picture/rows.h"

namespace pic {

namespace {

using detail::Fail;

// Checks the header and size limits first, then takes one of three routes to a bottom-up 24-bit
// picture: the animation decoder, a direct decode into the picture's rows, or a decode into a
// temporary four-byte buffer that is blended row by row. The routes meet at one exit, which clears
// the picture on failure or applies the optional 16-bit conversion. This struct deletes the
// animation decoder on every return path.
struct AnimDecoder {
    WebPAnimDecoder* d = nullptr;
    ~AnimDecoder() {
        if (d) WebPAnimDecoderDelete(d);
    }
};

bool DecodeFirstFrame(const uint8_t* data, size_t size, const DecodeOptions& opt, int w, int h, Image& out,
                      std::string* error) {
    WebPAnimDecoderOptions ao;
    if (!WebPAnimDecoderOptionsInit(&ao)) return Fail(error, "libwebp version mismatch");
    // Colours here are not yet multiplied by alpha, as FromBgra does that: colour 200 at alpha 128
    // gives (200 * 128 + 127) / 255 = 100. A premultiplied mode would darken such pixels twice.
    ao.color_mode = MODE_BGRA;
    ao.use_threads = 0;
    // Only points at the caller's bytes, which must stay in place until the decoder is deleted.
    WebPData wd{data, size};
    AnimDecoder anim;
    anim.d = WebPAnimDecoderNew(&wd, &ao);
    if (!anim.d) return Fail(error, "bad WebP animation");
    WebPAnimInfo info{};
    // The limits were checked on w and h, and the copy below steps through the canvas by w * 4
    // bytes, so the canvas must have exactly that size.
    if (!WebPAnimDecoderGetInfo(anim.d, &info) || (int)info.canvas_width != w || (int)info.canvas_height != h)
        return Fail(error, "bad WebP animation");
    // Will point into memory owned by the decoder, so the rows are copied out before anim goes out
    // of scope.
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(anim.d, &canvas, &timestamp) || !canvas) return Fail(error, "bad WebP frame");
    if (!detail::Allocate(opt, out, w, h, 24)) return detail::FailAllocation(opt, error);
    for (int y = 0; y < h; ++y)
        rows::FromBgra(out.pixels.data() + (size_t)(h - 1 - y) * out.stride, canvas + (size_t)y * w * 4, w);
    return true;
}

}  // namespace

bool DecodeWebp(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    out = Image();
    if (!data || size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WEBP", 4) != 0)
        return Fail(error, "not a WebP");
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Fail(error, "libwebp version mismatch");
    if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) return Fail(error, "bad WebP header");
    const int w = config.input.width, h = config.input.height;
    if (w <= 0 || h <= 0 || !detail::WithinLimit(opt, (uint64_t)w, (uint64_t)h))
        return Fail(error, "bad or too large dimensions");

    // Lossy pictures filter on a second thread while the next rows decode.
    config.options.use_threads = 1;
    bool ok;
    // Tested before alpha because WebPDecode does not handle animated files.
    if (config.input.has_animation) {
        ok = DecodeFirstFrame(data, size, opt, w, h, out, error);
    } else if (!config.input.has_alpha) {
        // Straight into the picture's rows, flipped to bottom-up.
        if (!detail::Allocate(opt, out, w, h, 24)) return detail::FailAllocation(opt, error);
        config.options.flip = 1;
        config.output.colorspace = MODE_BGR;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = out.pixels.data();
        config.output.u.RGBA.stride = out.stride;
        config.output.u.RGBA.size = out.pixels.size();
        ok = WebPDecode(data, size, &config) == VP8_STATUS_OK;
        // Leaves the pixels alone, since they are marked as external memory.
        WebPFreeDecBuffer(&config.output);
        if (!ok) Fail(error, "bad WebP data");
    } else {
        // Every byte is written by the decoder: no need to clear it first.
        const size_t n = (size_t)w * h * 4;
        // Declared before the buffer, so it is destroyed after it.
        MemoryCharge bgraCharge;
        if (!detail::Charge(opt, n, bgraCharge)) return detail::FailAllocation(opt, error);
        std::unique_ptr<uint8_t[]> bgra(new (std::nothrow) uint8_t[n]);
        if (!bgra) return Fail(error, "out of memory");
        config.output.colorspace = MODE_BGRA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = bgra.get();
        config.output.u.RGBA.stride = w * 4;
        config.output.u.RGBA.size = n;
        ok = WebPDecode(data, size, &config) == VP8_STATUS_OK;
        WebPFreeDecBuffer(&config.output);
        if (!ok) {
            Fail(error, "bad WebP data");
        } else if (!detail::Allocate(opt, out, w, h, 24)) {
            ok = detail::FailAllocation(opt, error);
        } else {
            // No flip option is set on this route; the copy turns the rows over: with h = 3, row 0
            // lands in row 2.
            for (int y = 0; y < h; ++y)
                rows::FromBgra(out.pixels.data() + (size_t)(h - 1 - y) * out.stride, bgra.get() + (size_t)y * w * 4, w);
        }
    }
    // A failed decode may have written some rows already.
    if (!ok) {
        out = Image();
        return false;
    }
    if (opt.trueColor16) ConvertTo555(out);
    return true;
}

}  // namespace pic
