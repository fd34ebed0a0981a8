/*
 * Converts rows of pixels between 1, 4, 8, 16, 24 and 32-bit layouts and a common form of three
 * bytes per pixel: blue, green, red. ViewOf and ViewOfDib first describe a bitmap or a caller's
 * DIB as a PixelView, which borrows the memory and holds the palette or channel masks. ReadRow and
 * WriteRow then work from that view alone. Neither checks coordinates, so callers must clip to the
 * view's width and height first.
 */
#include "platform/gdi/pixels.h"

#include <cstring>

namespace plat::gdi {

namespace {

// Finds the lowest set bit and the length of the run above it: 0x7c00 gives shift 10 and 5 bits.
Channel MakeChannel(uint32_t mask) {
    Channel c;
    c.mask = mask;
    // Without this return the search for a set bit would never end on a zero mask.
    if (!mask) return c;
    while (!((mask >> c.shift) & 1)) c.shift++;
    while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1)) c.bits++;
    return c;
}

// Widens a channel value to 8 bits by repeating its bits, so that the
// largest value becomes 255 and 0 stays 0.
inline uint8_t Expand(const Channel& c, uint32_t px) {
    if (!c.bits) return 0;
    uint32_t v = (px & c.mask) >> c.shift;
    // Wide channels keep their top 8 bits.
    if (c.bits >= 8) return (uint8_t)(v >> (c.bits - 8));
    uint32_t r = v << (8 - c.bits);
    // For 5 bits, 31 becomes 248, then 248 | 7 = 255; 16 becomes 128 | 4 = 132. Narrower channels
    // need more rounds to fill the byte.
    for (int have = c.bits; have < 8; have += c.bits) r |= r >> c.bits;
    return (uint8_t)r;
}

// Drops the low bits instead of rounding: 200 in 5 bits is 25, which Expand turns back into 206.
inline uint32_t Narrow(const Channel& c, uint8_t v8) {
    if (!c.bits) return 0;
    uint32_t v = c.bits >= 8 ? ((uint32_t)v8 << (c.bits - 8)) : ((uint32_t)v8 >> (8 - c.bits));
    return (v << c.shift) & c.mask;
}

int NearestIndex(const PixelView& v, const uint8_t* bgr) {
    int best = 0;
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry is taken at
    // once. On a tie the lower index wins.
    int bestDist = 1 << 30;
    for (int i = 0; i < v.paletteSize; i++) {
        const RGBQUAD& q = v.palette[i];
        int db = q.rgbBlue - bgr[0], dg = q.rgbGreen - bgr[1], dr = q.rgbRed - bgr[2];
        int d = db * db + dg * dg + dr * dr;
        if (d < bestDist) {
            bestDist = d;
            best = i;
            if (!d) break;
        }
    }
    return best;
}

void SetChannels(PixelView& v, const DWORD masks[3]) {
    DWORD m[3] = {masks[0], masks[1], masks[2]};
    // Masks that are all zero mean none were given. The local copy lets the defaults be filled in
    // without touching the caller's array.
    if (!m[0] && !m[1] && !m[2]) DefaultMasks(v.bits, m);
    for (int i = 0; i < 3; i++) v.ch[i] = MakeChannel(m[i]);
}

}  // namespace

// Masks come in red, green, blue order; 16-bit pixels default to 5 bits each. Other depths get
// zeros.
void DefaultMasks(int bits, DWORD masks[3]) {
    if (bits == 16) {
        masks[0] = 0x7c00;
        masks[1] = 0x03e0;
        masks[2] = 0x001f;
    } else if (bits == 32) {
        masks[0] = 0xff0000;
        masks[1] = 0x00ff00;
        masks[2] = 0x0000ff;
    } else {
        masks[0] = masks[1] = masks[2] = 0;
    }
}

// The view points into the bitmap's vectors, so it goes stale once the pixels or palette are
// reallocated.
PixelView ViewOf(Bitmap& bm) {
    PixelView v;
    v.base = bm.pixels.data();
    v.width = bm.width;
    v.height = bm.height;
    v.stride = (size_t)bm.stride;
    v.bits = bm.bitsPixel;
    v.bottomUp = bm.isDibSection && bm.bottomUp;
    v.palette = bm.palette.data();
    v.paletteSize = (int)bm.palette.size();
    if (v.bits == 16 || v.bits == 32) SetChannels(v, bm.masks);
    // A bitmap whose memory is smaller than its description is treated as empty.
    if (bm.pixels.size() < v.stride * (size_t)(v.height > 0 ? v.height : 0)) v.width = v.height = 0;
    return v;
}

bool ValidDibHeader(const BITMAPINFOHEADER& h) {
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return false;
    // INT32_MIN has no positive counterpart in 32 bits, so callers that negate a negative height
    // depend on this check.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
    switch (h.biBitCount) {
        case 1: case 4: case 8: case 24:
            if (h.biCompression != BI_RGB) return false;
            break;
        case 16: case 32:
            if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return false;
            break;
        default:
            return false;
    }
    int64_t height = h.biHeight < 0 ? -(int64_t)h.biHeight : h.biHeight;
    // 1 GiB of pixels is far beyond any screen or picture this layer handles.
    return (int64_t)DibStride(h.biWidth, h.biBitCount) * height <= ((int64_t)1 << 30);
}

// Fills out only on success. The view points into the caller's header and pixels, which must
// outlive it.
bool ViewOfDib(const BITMAPINFO* bmi, const void* bits, PixelView& out) {
    if (!bmi || !bits) return false;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (!ValidDibHeader(h)) return false;
    PixelView v;
    // The cast drops const because one view type serves reading and writing; a view made from
    // read-only memory must only go to ReadRow.
    v.base = (uint8_t*)bits;
    v.width = h.biWidth;
    v.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    v.bottomUp = h.biHeight > 0;
    v.bits = h.biBitCount;
    v.stride = DibStride(v.width, v.bits);
    const uint8_t* after = (const uint8_t*)bmi + h.biSize;
    if (v.bits == 16 || v.bits == 32) {
        DWORD masks[3] = {0, 0, 0};
        if (h.biCompression == BI_BITFIELDS)
            std::memcpy(masks, (const uint8_t*)bmi + sizeof(BITMAPINFOHEADER), sizeof masks);
        // Without BI_BITFIELDS the masks are still zero here, which makes SetChannels use the
        // defaults.
        SetChannels(v, masks);
    } else if (v.bits <= 8) {
        int n = 1 << v.bits;
        if (h.biClrUsed && (int)h.biClrUsed < n) n = (int)h.biClrUsed;
        v.palette = (const RGBQUAD*)after;
        v.paletteSize = n;
    }
    out = v;
    return true;
}

void ReadRow(const PixelView& v, int y, int x0, int n, uint8_t* bgr) {
    const uint8_t* r = v.row(y);
    switch (v.bits) {
        case 24:
            std::memcpy(bgr, r + (size_t)x0 * 3, (size_t)n * 3);
            return;
        case 32:
        case 16:
            for (int i = 0; i < n; i++) {
                uint32_t px;
                if (v.bits == 32) {
                    // Copying the bytes avoids any need for the row to be aligned.
                    std::memcpy(&px, r + (size_t)(x0 + i) * 4, 4);
                } else {
                    const uint8_t* p = r + (size_t)(x0 + i) * 2;
                    px = (uint32_t)p[0] | ((uint32_t)p[1] << 8);
                }
                bgr[i * 3 + 0] = Expand(v.ch[2], px);
                bgr[i * 3 + 1] = Expand(v.ch[1], px);
                bgr[i * 3 + 2] = Expand(v.ch[0], px);
            }
            return;
        default:
            for (int i = 0; i < n; i++) {
                int x = x0 + i;
                int idx;
                // Packed pixels start at the high end of a byte: at 4 bits, x = 5 is the low half
                // of byte 2; at 1 bit, x = 10 is bit 5 of byte 1.
                if (v.bits == 8) idx = r[x];
                else if (v.bits == 4) idx = (r[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0f;
                else idx = (r[x >> 3] >> (7 - (x & 7))) & 1;
                // A short palette may not cover every index the pixels can hold; those beyond it
                // read as black.
                if (idx < v.paletteSize) {
                    bgr[i * 3 + 0] = v.palette[idx].rgbBlue;
                    bgr[i * 3 + 1] = v.palette[idx].rgbGreen;
                    bgr[i * 3 + 2] = v.palette[idx].rgbRed;
                } else {
                    bgr[i * 3 + 0] = bgr[i * 3 + 1] = bgr[i * 3 + 2] = 0;
                }
            }
            return;
    }
}

void WriteRow(const PixelView& v, int y, int x0, int n, const uint8_t* bgr) {
    uint8_t* r = v.row(y);
    switch (v.bits) {
        case 24:
            // memmove allows the source to overlap the destination row.
            std::memmove(r + (size_t)x0 * 3, bgr, (size_t)n * 3);
            return;
        case 32:
        case 16:
            for (int i = 0; i < n; i++) {
                const uint8_t* s = bgr + i * 3;
                uint32_t px = Narrow(v.ch[0], s[2]) | Narrow(v.ch[1], s[1]) | Narrow(v.ch[2], s[0]);
                if (v.bits == 32) {
                    std::memcpy(r + (size_t)(x0 + i) * 4, &px, 4);
                } else {
                    uint8_t* p = r + (size_t)(x0 + i) * 2;
                    p[0] = (uint8_t)px;
                    p[1] = (uint8_t)(px >> 8);
                }
            }
            return;
        default:
            // With no palette there is no index to choose, so the row is left unchanged.
            if (!v.paletteSize) return;
            for (int i = 0; i < n; i++) {
                int x = x0 + i;
                int idx = NearestIndex(v, bgr + i * 3);
                if (v.bits == 8) {
                    r[x] = (uint8_t)idx;
                } else if (v.bits == 4) {
                    int sh = (x & 1) ? 0 : 4;
                    // Only this pixel's half of the byte is replaced: index 9 at x = 4 clears the
                    // high four bits and sets 0x90, keeping the neighbor at x = 5.
                    r[x >> 1] = (uint8_t)((r[x >> 1] & ~(0x0f << sh)) | (idx << sh));
                } else {
                    int sh = 7 - (x & 7);
                    r[x >> 3] = (uint8_t)((r[x >> 3] & ~(1 << sh)) | (idx << sh));
                }
            }
            return;
    }
}

}  // namespace plat::gdi
