// JPEG through libjpeg-turbo's TurboJPEG API: baseline, extended,
// progressive and arithmetic-coded 8-bit files; grey, YCbCr, RGB, CMYK and
// YCCK. A warning from the library (corrupt or truncated data) fails the
// decode: a picture is shown whole or not at all. The EXIF orientation of
// the file is applied, so the picture is kept upright.
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/picture/image.h"

namespace pic {

namespace {

using detail::Fail;

struct TjHandle {
    tjhandle h = tjInitDecompress();
    ~TjHandle() {
        if (h) tjDestroy(h);
    }
};

inline uint16_t Be16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }

// Orientation tag (1..8) of an EXIF block "Exif\0\0" + TIFF data; 1 when absent or invalid.
int ExifOrientation(const uint8_t* p, size_t n) {
    if (n < 14 || memcmp(p, "Exif\0\0", 6) != 0) return 0;
    p += 6;
    n -= 6;
    bool le;
    if (p[0] == 'I' && p[1] == 'I') le = true;
    else if (p[0] == 'M' && p[1] == 'M') le = false;
    else return 0;
    auto u16 = [&](size_t o) -> uint32_t { return le ? p[o] | (p[o + 1] << 8) : (p[o] << 8) | p[o + 1]; };
    auto u32 = [&](size_t o) -> uint32_t {
        return le ? (uint32_t)p[o] | (p[o + 1] << 8) | (p[o + 2] << 16) | ((uint32_t)p[o + 3] << 24)
                  : ((uint32_t)p[o] << 24) | (p[o + 1] << 16) | (p[o + 2] << 8) | p[o + 3];
    };
    if (u16(2) != 42) return 0;
    uint32_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 0;
    uint32_t count = u16(ifd);
    for (uint32_t i = 0; i < count; ++i) {
        size_t e = (size_t)ifd + 2 + (size_t)i * 12;
        if (e + 12 > n) return 0;
        if (u16(e) == 0x0112) {
            if (u16(e + 2) != 3 || u32(e + 4) != 1) return 0;  // one SHORT
            uint32_t v = u16(e + 8);
            return v >= 1 && v <= 8 ? (int)v : 0;
        }
    }
    return 0;
}

struct Markers {
    int orientation = 1;
    bool adobe = false;
};

// Walks the marker segments before the first scan.
Markers ReadMarkers(const uint8_t* d, size_t n) {
    Markers m;
    bool haveOrientation = false;
    size_t p = 2;
    while (p + 4 <= n) {
        if (d[p] != 0xFF) break;
        uint8_t code = d[p + 1];
        if (code == 0xFF) {  // fill byte
            ++p;
            continue;
        }
        if (code == 0xD8 || (code >= 0xD0 && code <= 0xD7) || code == 0x01) {
            p += 2;
            continue;
        }
        if (code == 0xDA || code == 0xD9) break;
        size_t len = Be16(d + p + 2);
        if (len < 2 || p + 2 + len > n) break;
        const uint8_t* body = d + p + 4;
        size_t blen = len - 2;
        if (code == 0xE1 && !haveOrientation) {
            int o = ExifOrientation(body, blen);
            if (o) {
                m.orientation = o;
                haveOrientation = true;
            }
        } else if (code == 0xEE && blen >= 5 && memcmp(body, "Adobe", 5) == 0) {
            m.adobe = true;
        }
        p += 2 + len;
    }
    return m;
}

// Where display pixel (x, y) of an oriented picture comes from in the stored
// picture of w x h (top-down): sx = ax + bx*x + cx*y, sy = ay + by*x + cy*y.
struct Mapping {
    int64_t ax, bx, cx, ay, by, cy;
};
Mapping MappingFor(int o, int w, int h) {
    switch (o) {
        case 2: return {w - 1, -1, 0, 0, 0, 1};         // mirrored left to right
        case 3: return {w - 1, -1, 0, h - 1, 0, -1};    // turned 180 degrees
        case 4: return {0, 1, 0, h - 1, 0, -1};         // mirrored top to bottom
        case 5: return {0, 0, 1, 0, 1, 0};              // transposed
        case 6: return {0, 0, 1, h - 1, -1, 0};         // to be turned 90 degrees clockwise
        case 7: return {w - 1, 0, -1, h - 1, -1, 0};    // transversed
        case 8: return {w - 1, 0, -1, 0, 1, 0};         // to be turned 90 degrees anticlockwise
        default: return {0, 1, 0, 0, 0, 1};
    }
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    out = Image();
    if (!data || size < 4 || size > 0xFFFFFFFFul) return Fail(error, "not a JPEG");
    TjHandle tj;
    if (!tj.h) return Fail(error, "no decompressor");
    int w = 0, h = 0, subsamp = -1, cs = -1;
    if (tjDecompressHeader3(tj.h, data, (unsigned long)size, &w, &h, &subsamp, &cs) != 0) {
        // Sampling factors that match no named subsampling (e.g. 2x2 luma with
        // 1x1 CMY of some CMYK files) decode fine; only the name is missing.
        if (!(subsamp < 0 && cs >= 0 && w > 0 && h > 0)) return Fail(error, "bad JPEG header");
    }
    if (w <= 0 || h <= 0 || !detail::WithinLimit(opt, (uint64_t)w, (uint64_t)h)) return Fail(error, "bad or too large dimensions");
    const Markers mk = ReadMarkers(data, size);
    const int o = mk.orientation;
    const bool cmyk = cs == TJCS_CMYK || cs == TJCS_YCCK;
    const int flags = TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    const int dw = o >= 5 ? h : w, dh = o >= 5 ? w : h;

    if (!cmyk && o == 1) {
        // Straight into the picture's own rows.
        if (!detail::Allocate(out, w, h, 24)) return Fail(error, "out of memory");
        if (tjDecompress2(tj.h, data, (unsigned long)size, out.pixels.data(), w, out.stride, h, TJPF_BGR,
                          flags | TJFLAG_BOTTOMUP) != 0) {
            if (error) *error = tjGetErrorStr2(tj.h);
            out = Image();
            return false;
        }
    } else {
        const int bpp = cmyk ? 4 : 3;
        std::vector<uint8_t> tmp;
        if (!detail::AllocateBytes(tmp, (size_t)w * h * bpp)) return Fail(error, "out of memory");
        if (tjDecompress2(tj.h, data, (unsigned long)size, tmp.data(), w, w * bpp, h, cmyk ? TJPF_CMYK : TJPF_BGR,
                          flags) != 0) {
            if (error) *error = tjGetErrorStr2(tj.h);
            return false;
        }
        if (!detail::Allocate(out, dw, dh, 24)) return Fail(error, "out of memory");
        // Adobe files store CMYK inverted (255 = no ink).
        const bool inverted = mk.adobe;
        const Mapping m = MappingFor(o, w, h);
        const int64_t stepX = (m.by * w + m.bx) * bpp, stepY = (m.cy * w + m.cx) * bpp;
        const uint8_t* base = tmp.data() + (m.ay * w + m.ax) * bpp;
        // In tiles, so that the reads of a turned picture stay in the cache.
        constexpr int kTile = 64;
        for (int ty = 0; ty < dh; ty += kTile) {
            for (int tx = 0; tx < dw; tx += kTile) {
                const int yEnd = std::min(ty + kTile, dh), xEnd = std::min(tx + kTile, dw);
                for (int y = ty; y < yEnd; ++y) {
                    uint8_t* o3 = out.pixels.data() + (size_t)(dh - 1 - y) * out.stride + (size_t)tx * 3;
                    const uint8_t* p = base + tx * stepX + y * stepY;
                    for (int x = tx; x < xEnd; ++x, p += stepX, o3 += 3) {
                        if (cmyk) {
                            unsigned c = p[0], mg = p[1], ye = p[2], k = p[3];
                            if (!inverted) c = 255 - c, mg = 255 - mg, ye = 255 - ye, k = 255 - k;
                            o3[0] = (uint8_t)((ye * k + 127) / 255);
                            o3[1] = (uint8_t)((mg * k + 127) / 255);
                            o3[2] = (uint8_t)((c * k + 127) / 255);
                        } else {
                            o3[0] = p[0];
                            o3[1] = p[1];
                            o3[2] = p[2];
                        }
                    }
                }
            }
        }
    }
    if (opt.trueColor16) ConvertTo555(out);
    return true;
}

}  // namespace pic
