// JPEG through libjpeg-turbo: baseline, extended, progressive and
// arithmetic-coded 8-bit files; grey, YCbCr, RGB, CMYK and YCCK. The EXIF
// orientation of the file is applied, so the picture is kept upright.
//
// A picture is shown whole or not at all: it is decoded when every row came
// from the file's own data. Warnings about data the library skipped or
// guessed around without losing samples (stray bytes before a marker, an
// unknown colour-transform code, a bad ICC or JFIF marker, the end of the
// file after the last row) are ignored; any other warning (data cut short,
// corrupt entropy-coded data, missing restart markers, a broken progression)
// fails the decode.
//
// Rows are decoded in bands and written straight into the picture, turned
// as the orientation asks, so no second picture-sized buffer is needed. A
// cancel (see DecodeControl) is looked for between bands and while the
// library reads its input, so it ends the decode within a few milliseconds.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/picture/image.h"
#include "platform/picture/render.h"

namespace pic {

namespace {

using detail::Fail;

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

// Where stored pixel (sx, sy) of a picture of w x h (top-down) goes in the
// oriented picture: x = px + pxx*sx + pxy*sy, y = py + pyx*sx + pyy*sy.
struct Placement {
    int64_t px, pxx, pxy, py, pyx, pyy;
};
Placement PlacementFor(int o, int w, int h) {
    switch (o) {
        case 2: return {w - 1, -1, 0, 0, 0, 1};        // mirrored left to right
        case 3: return {w - 1, -1, 0, h - 1, 0, -1};   // turned 180 degrees
        case 4: return {0, 1, 0, h - 1, 0, -1};        // mirrored top to bottom
        case 5: return {0, 0, 1, 0, 1, 0};             // transposed
        case 6: return {h - 1, 0, -1, 0, 1, 0};        // to be turned 90 degrees clockwise
        case 7: return {h - 1, 0, -1, w - 1, -1, 0};   // transversed
        case 8: return {0, 0, 1, w - 1, -1, 0};        // to be turned 90 degrees anticlockwise
        default: return {0, 1, 0, 0, 0, 1};
    }
}

// The libjpeg error manager: errors jump back to the decode; warnings are
// sorted as the header comment says.
struct ErrorState {
    jpeg_error_mgr pub;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    const DecodeOptions* opt = nullptr;
    bool allRowsRead = false;
    char message[JMSG_LENGTH_MAX] = "";
};

[[noreturn]] void JumpBack(j_common_ptr c, const char* why) {
    ErrorState* e = reinterpret_cast<ErrorState*>(c->err);
    if (why) snprintf(e->message, sizeof e->message, "%s", why);
    else (*c->err->format_message)(c, e->message);
    longjmp(e->jump, 1);
}

void OnError(j_common_ptr c) { JumpBack(c, nullptr); }

bool WarningKeepsSamples(const ErrorState& e, int code) {
    switch (code) {
        case JWRN_EXTRANEOUS_DATA:  // bytes skipped before a marker
        case JWRN_ADOBE_XFORM:
        case JWRN_BOGUS_ICC:
        case JWRN_JFIF_MAJOR:
            return true;
        case JWRN_JPEG_EOF:  // the data ended: only harmless once every row is there
            return e.allRowsRead;
        default:
            return false;
    }
}

void OnMessage(j_common_ptr c, int level) {
    if (level >= 0) return;  // trace messages
    const ErrorState* e = reinterpret_cast<ErrorState*>(c->err);
    if (!WarningKeepsSamples(*e, c->err->msg_code)) JumpBack(c, nullptr);
}

// Called by the library as it reads and decodes: limits the number of scans
// (a progressive file of many tiny scans takes very long) and looks for a cancel.
void OnProgress(j_common_ptr c) {
    const ErrorState* e = reinterpret_cast<ErrorState*>(c->err);
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > 500)
        JumpBack(c, "Progressive JPEG image has more than 500 scans");
    if (detail::Cancelled(*e->opt)) JumpBack(c, "cancelled");
}

struct Decompressor {
    jpeg_decompress_struct cinfo;
    ErrorState err;
    bool created = false;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// Bytes of coefficients the library keeps for a file of several scans
// (progressive or not interleaved): a whole picture's worth.
size_t CoefficientBytes(const jpeg_decompress_struct& c) {
    size_t n = 0;
    for (int i = 0; i < c.num_components; ++i)
        n += (size_t)c.comp_info[i].width_in_blocks * c.comp_info[i].height_in_blocks * sizeof(JBLOCK);
    return n;
}

// Everything of one decode that lives across the library's jumps.
struct Work {
    Decompressor d;
    std::vector<uint8_t> band;
    std::vector<JSAMPROW> rows;
    MemoryCharge coefficients;
    Markers mk;
    RowScaler scaler;  // for a rendition: the scaled picture is made as the rows come
};



// The body of the decode; every object it touches lives in `k` or `out`, so
// that a jump back from the library skips no destructor.
bool Run(Work& k, const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    jpeg_decompress_struct& c = k.d.cinfo;
    ErrorState& e = k.d.err;
    if (setjmp(e.jump)) {
        if (error) *error = e.message;
        return false;
    }
    jpeg_create_decompress(&c);
    k.d.created = true;
    e.progress.progress_monitor = OnProgress;
    c.progress = &e.progress;
    jpeg_mem_src(&c, data, (unsigned long)size);
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) return Fail(error, "bad JPEG header");
    const int w = (int)c.image_width, h = (int)c.image_height;
    if (w <= 0 || h <= 0 || !detail::WithinLimit(opt, (uint64_t)w, (uint64_t)h))
        return Fail(error, "bad or too large dimensions");
    const int o = k.mk.orientation;
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    c.dct_method = JDCT_ISLOW;
    c.do_fancy_upsampling = TRUE;
    const int dw = o >= 5 ? h : w, dh = o >= 5 ? w : h;
    const int outBits = opt.trueColor16 ? 16 : 24;
    // A rendition of an upright picture in 24 bits is scaled from the rows as
    // they are decoded; other renditions are made from the whole picture
    // afterwards (DecodePicture).
    int rw = 0, rh = 0;
    const bool banded = !cmyk && o == 1 && !opt.trueColor16 && detail::WantsRendition(opt, w, h, &rw, &rh);
    // The picture first: a decode in the background waits here for room.
    if (!detail::Allocate(opt, out, banded ? rw : dw, banded ? rh : dh, banded ? 24 : outBits))
        return detail::FailAllocation(opt, error);
    if (jpeg_has_multiple_scans(&c) && !detail::Charge(opt, CoefficientBytes(c), k.coefficients))
        return detail::FailAllocation(opt, error);
    jpeg_start_decompress(&c);
    if ((int)c.output_width != w || (int)c.output_height != h) return Fail(error, "unexpected output size");

    uint8_t* const pix = out.pixels.data();
    const size_t stride = (size_t)out.stride;
    if (banded) {
        DestView v;
        v.pixels = pix;
        v.width = rw;
        v.height = rh;
        v.stride = (int)stride;
        v.bottomUp = true;
        if (!k.scaler.Start(w, h, v)) return Fail(error, "out of memory");
        while (c.output_scanline < c.output_height) {
            JSAMPROW row = k.scaler.NextRow();
            if (!row) return Fail(error, "rows out of order");
            if (jpeg_read_scanlines(&c, &row, 1) != 1) return Fail(error, "rows missing");
            k.scaler.RowDone();
            if ((c.output_scanline & 15) == 0 && detail::Cancelled(opt))
                JumpBack(reinterpret_cast<j_common_ptr>(&c), "cancelled");
        }
        if (!k.scaler.Finished()) return Fail(error, "rows missing");
        out.naturalWidth = w;
        out.naturalHeight = h;
        out.naturalBitsPixel = 24;  // the banded path is for 24-bit pictures only
    } else if (!cmyk && o == 1 && outBits == 24) {
        // Straight into the picture's own rows (bottom-up).
        k.rows.resize((size_t)h);
        for (int y = 0; y < h; ++y) k.rows[(size_t)y] = pix + (size_t)(h - 1 - y) * stride;
        while (c.output_scanline < c.output_height) {
            const JDIMENSION y0 = c.output_scanline;
            const JDIMENSION n = std::min<JDIMENSION>(c.output_height - y0, 16);
            jpeg_read_scanlines(&c, &k.rows[y0], n);
            if (detail::Cancelled(opt)) JumpBack(reinterpret_cast<j_common_ptr>(&c), "cancelled");
        }
    } else {
        const int bpp = cmyk ? 4 : 3;
        // A turned picture gets longer runs per row of the picture from taller bands.
        const int kBand = std::max(o >= 5 ? 64 : 16, c.rec_outbuf_height);
        const size_t srcStride = (size_t)w * bpp;
        k.band.resize(srcStride * kBand);
        k.rows.resize((size_t)kBand);
        for (int i = 0; i < kBand; ++i) k.rows[(size_t)i] = k.band.data() + (size_t)i * srcStride;
        // Adobe files store CMYK inverted (255 = no ink).
        const bool inverted = k.mk.adobe;
        const Placement m = PlacementFor(o, w, h);
        // Byte steps in the bottom-up picture for one stored pixel to the
        // right and for one stored row down.
        const int64_t px = outBits / 8;
        const int64_t stepX = m.pxx * px - m.pyx * (int64_t)stride;
        const int64_t stepY = m.pxy * px - m.pyy * (int64_t)stride;
        uint8_t* const origin = pix + (int64_t)(dh - 1 - m.py) * (int64_t)stride + m.px * px;
        while (c.output_scanline < c.output_height) {
            const int y0 = (int)c.output_scanline;
            int got = 0;
            while (got < kBand && c.output_scanline < c.output_height)
                got += (int)jpeg_read_scanlines(&c, &k.rows[(size_t)got], (JDIMENSION)(kBand - got));
            if (detail::Cancelled(opt)) JumpBack(reinterpret_cast<j_common_ptr>(&c), "cancelled");
            // Column by column, so that a turned picture is written in runs
            // along its rows.
            for (int sx = 0; sx < w; ++sx) {
                uint8_t* d = origin + sx * stepX + y0 * stepY;
                const uint8_t* p = k.band.data() + (size_t)sx * bpp;
                for (int i = 0; i < got; ++i, p += srcStride, d += stepY) {
                    unsigned b, g, r;
                    if (cmyk) {
                        unsigned cy = p[0], mg = p[1], ye = p[2], kk = p[3];
                        if (!inverted) cy = 255 - cy, mg = 255 - mg, ye = 255 - ye, kk = 255 - kk;
                        b = (ye * kk + 127) / 255;
                        g = (mg * kk + 127) / 255;
                        r = (cy * kk + 127) / 255;
                    } else {
                        b = p[0], g = p[1], r = p[2];
                    }
                    if (outBits == 24) {
                        d[0] = (uint8_t)b, d[1] = (uint8_t)g, d[2] = (uint8_t)r;
                    } else {
                        const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                        d[0] = (uint8_t)v, d[1] = (uint8_t)(v >> 8);
                    }
                }
            }
        }
    }
    e.allRowsRead = true;
    jpeg_finish_decompress(&c);
    if (outBits == 16) {
        out.masks[0] = 0x7C00;
        out.masks[1] = 0x03E0;
        out.masks[2] = 0x001F;
    }
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    out = Image();
    if (!data || size < 4 || size > 0xFFFFFFFFul) return Fail(error, "not a JPEG");
    std::unique_ptr<Work> k;
    try {
        k = std::make_unique<Work>();
    } catch (const std::bad_alloc&) {
        return Fail(error, "out of memory");
    }
    k->mk = ReadMarkers(data, size);
    std::memset(&k->d.cinfo, 0, sizeof k->d.cinfo);
    k->d.cinfo.err = jpeg_std_error(&k->d.err.pub);
    k->d.err.pub.error_exit = OnError;
    k->d.err.pub.emit_message = OnMessage;
    k->d.err.opt = &opt;
    bool ok = false;
    try {
        ok = Run(*k, data, size, opt, out, error);
    } catch (const std::bad_alloc&) {
        ok = Fail(error, "out of memory");
    }
    if (!ok) out = Image();
    return ok;
}

}  // namespace pic
