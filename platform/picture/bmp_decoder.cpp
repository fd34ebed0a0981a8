// BMP and DIB files: Windows 3 and later info headers (40, 52, 56, 108 and
// 124 bytes), OS/2 1.x core headers (12 bytes) and OS/2 2.x headers (16 and
// 64 bytes); with or without the 14-byte file header; 1, 2, 4, 8, 16, 24 and
// 32 bits per pixel; uncompressed, RLE8, RLE4 and bit-field masks.
//
// Everything is bounds-checked against the data: a header field never makes
// us read outside the data or allocate more than the pixel limit allows.
// Pixel indices past the palette make the file invalid.
#include <cstring>

#include "platform/picture/image.h"

namespace pic {

namespace {

using detail::Fail;

// A view of the input that does not own it. u16 and u32 read little-endian and check nothing, so
// has() must have covered the bytes first.
struct Bytes {
    const uint8_t* d;
    size_t n;
    uint16_t u16(size_t o) const { return (uint16_t)(d[o] | (d[o + 1] << 8)); }
    uint32_t u32(size_t o) const {
        return (uint32_t)d[o] | ((uint32_t)d[o + 1] << 8) | ((uint32_t)d[o + 2] << 16) | ((uint32_t)d[o + 3] << 24);
    }
    // Compares len with n - off instead of adding off + len, because the sum of two large values
    // could wrap around and pass.
    bool has(size_t off, size_t len) const { return off <= n && len <= n - off; }
};

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

// Writes one index into an 8-bit or 4-bit row. With 4 bits an even x takes the high half of the
// byte and an odd x the low half, and the other half is kept: x = 5 changes the low half of
// row[2]. v must be below 16 there.
inline void PutIndex(uint8_t* row, int bits, int x, unsigned v) {
    if (bits == 8) {
        row[x] = (uint8_t)v;
    } else {  // 4 bits
        uint8_t& b = row[x >> 1];
        b = (x & 1) ? (uint8_t)((b & 0xF0) | v) : (uint8_t)((b & 0x0F) | (v << 4));
    }
}

// A stop is looked for every 64 rows.
inline bool BandCancelled(const DecodeOptions& opt, int y) { return (y & 63) == 0 && detail::Cancelled(opt); }

// Decodes RLE8/RLE4 data into the (already allocated) indexed image.
bool DecodeRle(const Bytes& in, size_t p, bool four, bool topDown, size_t colors, const DecodeOptions& opt, Image& out,
               std::string* error) {
    const int w = out.width, h = out.height, bits = out.bitsPixel;
    int x = 0, y = 0;
    // The output is stored bottom-up, so a top-down file's row 0 goes to row h - 1. yy must be
    // below h, which the loop condition ensures.
    auto rowOf = [&](int yy) { return out.pixels.data() + (size_t)(topDown ? h - 1 - yy : yy) * out.stride; };
    // Ends at the end-of-bitmap mark or once y reaches h, so data that fills every row is accepted
    // without the mark.
    while (y < h) {
        if (!in.has(p, 2)) return Fail(error, "RLE data ends before the end-of-bitmap mark");
        unsigned a = in.d[p], b = in.d[p + 1];
        p += 2;
        if (a > 0) {  // encoded run
            // An RLE4 run alternates two indices, high half first: a = 3, b = 0x3A gives 3, 10, 3.
            // For RLE8 both values are the whole byte.
            unsigned hi = four ? b >> 4 : b, lo = four ? b & 15 : b;
            // One check serves the whole run, as it holds only these two values. A run starting
            // past the right edge writes nothing, so its indices are not tested.
            if ((hi >= colors || lo >= colors) && x < w) return Fail(error, "RLE pixel index past the palette");
            uint8_t* row = rowOf(y);
            for (unsigned i = 0; i < a && x < w; ++i, ++x) PutIndex(row, bits, x, (i & 1) ? lo : hi);
        } else if (b == 0) {  // end of line
            x = 0;
            ++y;
            if ((y & 63) == 0 && detail::Cancelled(opt)) return Fail(error, "cancelled");
        } else if (b == 1) {  // end of bitmap
            break;
        } else if (b == 2) {  // delta
            if (!in.has(p, 2)) return Fail(error, "RLE delta cut short");
            // A delta may carry x past the row or y past the picture. The pixel loops then write
            // nothing, or the outer loop ends; skipped pixels keep what the allocation left there.
            x += in.d[p];
            y += in.d[p + 1];
            p += 2;
        } else {  // absolute run of b pixels, padded to a 16-bit boundary
            // Here b is at least 3. Five RLE4 pixels take 3 bytes, padded to 4; five RLE8 pixels
            // take 5, padded to 6.
            size_t bytes = four ? (b + 1) / 2 : b;
            size_t padded = (bytes + 1) & ~(size_t)1;
            if (!in.has(p, bytes)) return Fail(error, "RLE absolute run cut short");
            uint8_t* row = rowOf(y);
            for (unsigned i = 0; i < b && x < w; ++i, ++x) {
                unsigned v = four ? ((i & 1) ? in.d[p + i / 2] & 15 : in.d[p + i / 2] >> 4) : in.d[p + i];
                if (v >= colors) return Fail(error, "RLE pixel index past the palette");
                PutIndex(row, bits, x, v);
            }
            // Only the pixel bytes are required. If the data stops before the pad byte, p moves to
            // the end of the pixels and the next has() check decides.
            p += in.has(p, padded) ? padded : bytes;
        }
    }
    return true;
}

// Index of pixel x of an uncompressed palette row.
inline unsigned IndexAt(const uint8_t* row, int bits, int x) {
    switch (bits) {
        // The leftmost pixel sits in the highest bits of its byte. With 2 bits, x = 5 reads row[1]
        // shifted right by 4.
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        default: return row[x];
    }
}

}  // namespace

// Validates the headers first, then locates masks, palette and pixels, and takes one of four
// routes: RLE, palette rows, rows copied as stored, or conversion to true colour. The output is
// bottom-up whatever the file's order. A decoding error or a stop after allocation resets out, so
// no half-filled picture is returned.
bool DecodeBmp(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    out = Image();
    Bytes in{data, size};
    size_t hdr = 0;
    uint32_t offBits = 0;
    if (in.has(0, 2) && data[0] == 'B' && data[1] == 'M') {
        // 18 bytes are the 14-byte file header plus the 4-byte size field read next. Without "BM"
        // the data is taken as a bare DIB whose info header starts at 0, and offBits stays 0.
        if (!in.has(0, 18)) return Fail(error, "file header cut short");
        offBits = in.u32(10);
        hdr = 14;
    } else if (!in.has(0, 4)) {
        return Fail(error, "not a BMP");
    }
    const uint32_t hs = in.u32(hdr);
    if (hs != 12 && hs != 16 && hs != 40 && hs != 52 && hs != 56 && hs != 64 && hs != 108 && hs != 124)
        return Fail(error, "unknown info header size");
    // From here the fixed-offset header reads need no further check: the smallest header, 12
    // bytes, is read up to offset 11, and the longer ones only as far as their size allows.
    if (!in.has(hdr, hs)) return Fail(error, "info header cut short");

    const bool core = hs == 12;
    const bool os2v2 = hs == 16 || hs == 64;
    int64_t width, height;
    unsigned bits;
    uint32_t compression = kRgb, clrUsed = 0;
    if (core) {
        width = in.u16(hdr + 4);
        height = in.u16(hdr + 6);
        bits = in.u16(hdr + 10);
    } else {
        // Both fields are signed here, unlike the core header's. Holding them in 64 bits lets the
        // most negative 32-bit height be negated below without overflow.
        width = (int32_t)in.u32(hdr + 4);
        height = (int32_t)in.u32(hdr + 8);
        bits = in.u16(hdr + 14);
        // A 16-byte header ends right after the bit count, so it keeps the defaults: uncompressed,
        // with a full palette.
        if (hs >= 20) compression = in.u32(hdr + 16);
        if (hs >= 36) clrUsed = in.u32(hdr + 32);
    }
    // Must come before the switch, which would take OS/2 compression 3 for bit fields.
    if (os2v2 && compression != kRgb && compression != kRle8 && compression != kRle4)
        return Fail(error, "unsupported OS/2 compression");
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail(error, "unsupported bit count");
    switch (compression) {
        case kRgb: break;
        case kRle8: if (bits != 8) return Fail(error, "RLE8 needs 8 bits"); break;
        case kRle4: if (bits != 4) return Fail(error, "RLE4 needs 4 bits"); break;
        case kBitfields:
        case kAlphaBitfields: if (bits != 16 && bits != 32) return Fail(error, "bit fields need 16 or 32 bits"); break;
        default: return Fail(error, "unsupported compression");
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return Fail(error, "bad dimensions");
    // Tested on the 64-bit values, before they are narrowed to int.
    if (!detail::WithinLimit(opt, (uint64_t)width, (uint64_t)height)) return Fail(error, "picture too large");
    const int w = (int)width, h = (int)height;

    // Channel masks.
    size_t palStart = hdr + hs;
    uint32_t masks[3] = {0, 0, 0};
    if (compression == kBitfields || compression == kAlphaBitfields) {
        // Headers of 52 bytes and more hold the masks at this offset inside themselves. After a
        // 40-byte header they follow as 12 or 16 extra bytes, which push the palette back. Core
        // and OS/2 headers cannot get here, as their bit-field compression was ruled out above.
        size_t mo = hdr + 40;
        if (hs == 40) {
            size_t len = compression == kAlphaBitfields ? 16 : 12;
            if (!in.has(palStart, len)) return Fail(error, "bit-field masks cut short");
            mo = palStart;
            palStart += len;
        }
        // The order is red, green, blue; an alpha mask is stepped over but not kept.
        for (int i = 0; i < 3; ++i) masks[i] = in.u32(mo + 4 * i);
    } else if (bits == 16) {
        masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0x00FF0000; masks[1] = 0x0000FF00; masks[2] = 0x000000FF;
    }

    // Palette.
    std::vector<Color> palette;
    size_t dataStart = palStart;
    if (bits <= 8) {
        const size_t entry = core ? 3 : 4;
        const size_t maxColors = (size_t)1 << bits;
        // A zero colour count means the full 2^bits entries.
        size_t count = clrUsed ? clrUsed : maxColors;
        if (!in.has(palStart, count * entry)) {
            if (count > maxColors || clrUsed) return Fail(error, "palette larger than the file");
            count = (size - palStart) / entry;  // a short palette at the end of a truncated file
        }
        // The palette cannot run into the pixels. With palStart = 54, offBits = 118 and 4-byte
        // entries, at most 16 colours are read, even for an 8-bit picture.
        if (offBits > palStart && (offBits - palStart) / entry < count) count = (offBits - palStart) / entry;
        if (count > maxColors) count = maxColors;
        if (count == 0) return Fail(error, "empty palette");
        palette.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = data + palStart + i * entry;
            palette[i] = Color{e[0], e[1], e[2], 0};
        }
        dataStart = palStart + count * entry;
    }
    // A stated offset replaces the position computed from the palette; zero means the pixels
    // follow directly.
    if (offBits) {
        if (offBits < hdr + hs || offBits >= size) return Fail(error, "pixel data offset outside the file");
        dataStart = offBits;
    }

    // Taken before the palette is moved into out, since the index checks still need the count
    // afterwards.
    const size_t colors = palette.size();
    if (compression == kRle8 || compression == kRle4) {
        if (!detail::Allocate(opt, out, w, h, bits)) return detail::FailAllocation(opt, error);
        out.palette = std::move(palette);
        if (!DecodeRle(in, dataStart, compression == kRle4, topDown, colors, opt, out, error)) {
            out = Image();
            return false;
        }
        return true;
    }

    // Uncompressed rows: every row must be there (the last one may lack its padding).
    const size_t srcStride = StrideFor(w, bits);
    // The bytes of a row that hold pixels, without padding: 15 for five 24-bit pixels. This one
    // check covers all later srcRow reads, which must therefore copy no more than lastRow bytes.
    const size_t lastRow = ((size_t)w * bits + 7) / 8;
    if (!in.has(dataStart, srcStride * (size_t)(h - 1) + lastRow)) return Fail(error, "pixel data cut short");
    auto srcRow = [&](int y) {  // bottom-up row y of the picture
        return data + dataStart + (size_t)(topDown ? h - 1 - y : y) * srcStride;
    };

    if (bits <= 8) {
        // A full palette has an entry for every possible index, so only shorter ones need the
        // scan. It runs before allocation, leaving nothing to undo on failure.
        if (colors < ((size_t)1 << bits)) {
            for (int y = 0; y < h; ++y) {
                if (BandCancelled(opt, y)) return Fail(error, "cancelled");
                const uint8_t* r = srcRow(y);
                for (int x = 0; x < w; ++x)
                    if (IndexAt(r, bits, x) >= colors) return Fail(error, "pixel index past the palette");
            }
        }
        // 2-bit pixels are widened to one byte each; the other depths keep their packing.
        const int outBits = bits == 2 ? 8 : (int)bits;
        if (!detail::Allocate(opt, out, w, h, outBits)) return detail::FailAllocation(opt, error);
        out.palette = std::move(palette);
        for (int y = 0; y < h; ++y) {
            if (BandCancelled(opt, y)) {
                out = Image();
                return Fail(error, "cancelled");
            }
            const uint8_t* r = srcRow(y);
            uint8_t* o = out.pixels.data() + (size_t)y * out.stride;
            if (bits == 2) {
                for (int x = 0; x < w; ++x) o[x] = (uint8_t)IndexAt(r, 2, x);
            } else {
                memcpy(o, r, lastRow);
                // Clear the unused low bits of the last byte.
                int used = (int)(((size_t)w * bits) & 7);
                // For w = 5 at 1 bit, used is 5 and the mask 0xF8 keeps the five pixels and zeroes
                // three bits.
                if (used) o[lastRow - 1] &= (uint8_t)(0xFF << (8 - used));
            }
        }
        return true;
    }

    if (bits == 32 || (bits == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)) {
        // Kept as stored.
        if (!detail::Allocate(opt, out, w, h, (int)bits)) return detail::FailAllocation(opt, error);
        // The pixels stay in the file's own bit layout, so the masks must travel with them for a
        // reader to find the channels.
        for (int i = 0; i < 3; ++i) out.masks[i] = masks[i];
        for (int y = 0; y < h; ++y) {
            if (BandCancelled(opt, y)) {
                out = Image();
                return Fail(error, "cancelled");
            }
            memcpy(out.pixels.data() + (size_t)y * out.stride, srcRow(y), lastRow);
        }
        return true;
    }

    // 24 bits, and 16 bits with other masks: to the true-colour layout.
    const int outBits = opt.trueColor16 ? 16 : 24;
    if (!detail::Allocate(opt, out, w, h, outBits)) return detail::FailAllocation(opt, error);
    // The masks matter only for 16-bit input; 24-bit pixels are already separate B, G, R bytes.
    const MaskChannel mr(masks[0]), mg(masks[1]), mb(masks[2]);
    for (int y = 0; y < h; ++y) {
        if (BandCancelled(opt, y)) {
            out = Image();
            return Fail(error, "cancelled");
        }
        const uint8_t* r = srcRow(y);
        uint8_t* o = out.pixels.data() + (size_t)y * out.stride;
        for (int x = 0; x < w; ++x) {
            uint8_t B, G, R;
            if (bits == 24) {
                B = r[3 * x]; G = r[3 * x + 1]; R = r[3 * x + 2];
            } else {
                uint32_t v = r[2 * x] | (r[2 * x + 1] << 8);
                B = mb(v); G = mg(v); R = mr(v);
            }
            if (outBits == 24) {
                o[3 * x] = B; o[3 * x + 1] = G; o[3 * x + 2] = R;
            } else {
                // Keeps the top 5 bits of each channel: R = 255, G = 128, B = 8 gives 0x7E01,
                // stored as 01 7E.
                unsigned v = ((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3);
                o[2 * x] = (uint8_t)v;
                o[2 * x + 1] = (uint8_t)(v >> 8);
            }
        }
    }
    if (outBits == 16) {
        // States the 5-5-5 layout just packed, which may differ from the masks the file had.
        out.masks[0] = 0x7C00; out.masks[1] = 0x03E0; out.masks[2] = 0x001F;
    }
    return true;
}

}  // namespace pic
