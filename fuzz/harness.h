// What every picture fuzz target does with one input, shared with the test
// that replays the corpora: decode with one of the decoders, check the
// layout promises of image.h, and draw the picture a few ways.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/picture/image.h"
#include "platform/picture/render.h"

namespace fuzzharness {

[[noreturn]] inline void Broken(const char* what) {
    fprintf(stderr, "picture layout promise broken: %s\n", what);
    abort();
}

// Returns true when the input decoded.
inline bool Run(pic::Format format, const uint8_t* data, size_t size) {
    pic::DecodeOptions opt;
    opt.maxPixels = 1u << 18;  // keep each input cheap
    opt.trueColor16 = size > 0 && (data[size - 1] & 1);
    pic::Image img;
    bool ok = false;
    switch (format) {
        case pic::Format::Bmp: ok = pic::DecodeBmp(data, size, opt, img); break;
        case pic::Format::Jpeg: ok = pic::DecodeJpeg(data, size, opt, img); break;
        case pic::Format::Gif: ok = pic::DecodeGif(data, size, opt, img); break;
        case pic::Format::Png: ok = pic::DecodePng(data, size, opt, img); break;
        case pic::Format::Webp: ok = pic::DecodeWebp(data, size, opt, img); break;
        case pic::Format::Heic:
        case pic::Format::Avif: ok = pic::DecodeHeif(data, size, opt, img); break;
        default: ok = pic::DecodePicture(data, size, opt, img); break;
    }
    if (!ok) {
        if (!img.pixels.empty() || img.width) Broken("a failed decode left pixels");
        return false;
    }
    const int b = img.bitsPixel;
    if (img.width <= 0 || img.height <= 0) Broken("empty picture");
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) Broken("bit count");
    if ((size_t)img.stride != pic::StrideFor(img.width, b)) Broken("stride");
    if (img.pixels.size() != (size_t)img.stride * img.height) Broken("buffer size");
    if ((uint64_t)img.width * img.height > opt.maxPixels) Broken("pixel limit");
    if (b == 16 && opt.trueColor16 == false && format == pic::Format::Jpeg) Broken("JPEG depth");
    if ((format == pic::Format::Png || format == pic::Format::Webp || format == pic::Format::Heic ||
         format == pic::Format::Avif) && b != (opt.trueColor16 ? 16 : 24))
        Broken("true-colour depth");
    if (b <= 8) {
        if (img.palette.empty() || img.palette.size() > 256) Broken("palette size");
        for (int y = 0; y < img.height; ++y) {
            const uint8_t* row = img.pixels.data() + (size_t)y * img.stride;
            for (int x = 0; x < img.width; ++x) {
                unsigned v = b == 8 ? row[x] : b == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                                      : (row[x >> 3] >> (7 - (x & 7))) & 1;
                if (v >= img.palette.size()) Broken("index past the palette");
            }
        }
    }
    // Draw: fitted, 1:1 hanging over an edge, and mirrored and enlarged.
    const int dw = 37, dh = 23;
    std::vector<uint8_t> surface((size_t)((dw * 3 + 3) & ~3) * dh);
    pic::DestView d{surface.data(), dw, dh, (dw * 3 + 3) & ~3, false};
    pic::SourceView s = pic::ViewOf(img);
    const double W = img.width, H = img.height;
    pic::RenderScaled(s, d, 0, 0, dw, dh, 0, 0, W, H);
    pic::RenderScaled(s, d, -3, -2, img.width, img.height, 0, 0, W, H);
    if ((uint64_t)img.width * img.height <= 4096)
        pic::RenderScaled(s, d, dw, 5, -2 * img.width, 3 * img.height, W / 3, H, W / 2, -H);
    // And a rectangle taken from the input's last bytes: any signs, partly
    // outside the picture or the surface.
    if (size >= 8) {
        const uint8_t* t = data + size - 8;
        auto sgn = [](uint8_t v) { return (int)v - 128; };
        const double fx = sgn(t[4]) / 64.0, fy = sgn(t[5]) / 64.0, fw = sgn(t[6]) / 32.0, fh = sgn(t[7]) / 32.0;
        pic::RenderScaled(s, d, sgn(t[0]) / 2, sgn(t[1]) / 2, sgn(t[2]), sgn(t[3]), fx * W, fy * H, fw * W, fh * H);
    }
    return true;
}

}  // namespace fuzzharness
