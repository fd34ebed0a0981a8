// GIF through giflib: the first image of the file, drawn at its offset on a
// canvas of the logical screen size filled with the background colour;
// pixels of the transparent index show the background colour too. Kept as
// 8-bit indices with the image's colour table (plus the background colour
// when the table lacks it and has room).
//
// The file is read record by record (never slurped), so nothing is decoded
// past the first image and no buffer is sized from an unchecked field.
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "platform/picture/image.h"

namespace pic {

namespace {

using detail::Fail;

struct Input {
    const uint8_t* d;
    size_t n, pos;
};

int ReadInput(GifFileType* gif, GifByteType* buf, int len) {
    Input* in = static_cast<Input*>(gif->UserData);
    if (len <= 0) return 0;
    size_t left = in->n - in->pos;
    size_t k = (size_t)len < left ? (size_t)len : left;
    memcpy(buf, in->d + in->pos, k);
    in->pos += k;
    return (int)k;
}

// LZW decoder for image data whose minimum code size is above 8 (giflib
// refuses those, though the format allows codes up to 12 bits). Reads the
// data sub-blocks from `p`; fills exactly `count` indices or fails.
bool DecodeWideLzw(const uint8_t* d, size_t n, size_t p, int minCode, std::vector<uint8_t>& out, size_t count) {
    if (minCode < 2 || minCode > 11) return false;
    const int clear = 1 << minCode, eoi = clear + 1;
    std::vector<uint16_t> prefix(4096);
    std::vector<uint8_t> suffix(4096), first(4096), stack;
    for (int i = 0; i < clear; ++i) {
        suffix[i] = first[i] = (uint8_t)i;  // literals above 255 are refused before use
    }
    int codeSize = minCode + 1, next = eoi + 1, prev = -1;
    uint32_t bits = 0;
    int nbits = 0;
    size_t blockLeft = 0;
    out.clear();
    out.reserve(count);
    for (;;) {
        while (nbits < codeSize) {
            if (blockLeft == 0) {
                if (p >= n) return false;
                blockLeft = d[p++];
                if (blockLeft == 0) return out.size() == count;  // data ended
            }
            if (p >= n) return false;
            bits |= (uint32_t)d[p++] << nbits;
            nbits += 8;
            --blockLeft;
        }
        const int code = (int)(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        nbits -= codeSize;
        if (code == clear) {
            codeSize = minCode + 1;
            next = eoi + 1;
            prev = -1;
            continue;
        }
        if (code == eoi) return out.size() == count;
        if (code < clear && code > 255) return false;  // no colour table has that index
        int emit;
        uint8_t head;
        if (prev < 0) {
            if (code >= clear) return false;
            emit = code;
            head = first[code];
        } else if (code < next) {
            emit = code;
            head = first[code];
        } else if (code == next && next < 4096) {
            emit = -1;  // prev's string and its own first index
            head = first[prev];
        } else {
            return false;
        }
        if (prev >= 0 && next < 4096) {
            prefix[next] = (uint16_t)prev;
            suffix[next] = head;
            first[next] = first[prev];
            ++next;
            if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
        }
        if (emit < 0) emit = next - 1;
        // Unwind the string of `emit`.
        stack.clear();
        int c = emit;
        while (c > eoi) {  // prefixes always point to lower codes
            stack.push_back(suffix[c]);
            c = prefix[c];
        }
        stack.push_back(suffix[c]);
        for (size_t i = stack.size(); i-- > 0;) {
            if (out.size() == count) return true;  // surplus data is ignored
            out.push_back(stack[i]);
        }
        prev = emit;
    }
}

struct GifCloser {
    GifFileType* g;
    ~GifCloser() {
        if (g) {
            int err = 0;
            DGifCloseFile(g, &err);
        }
    }
};

}  // namespace

bool DecodeGif(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    out = Image();
    if (!data || size < 13) return Fail(error, "not a GIF");
    Input in{data, size, 0};
    int err = 0;
    GifCloser gc{DGifOpen(&in, ReadInput, &err)};
    GifFileType* gif = gc.g;
    if (!gif) return Fail(error, "bad GIF header");
    const int sw = gif->SWidth, sh = gif->SHeight;
    if (sw <= 0 || sh <= 0 || !detail::WithinLimit(opt, (uint64_t)sw, (uint64_t)sh))
        return Fail(error, "bad or too large screen size");

    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return Fail(error, "GIF data cut short");
        if (type == TERMINATE_RECORD_TYPE) return Fail(error, "GIF without an image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return Fail(error, "bad GIF extension");
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                transparent = (ext[1] & 1) ? ext[4] : -1;
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return Fail(error, "bad GIF extension");
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return Fail(error, "bad GIF record");
        break;
    }
    // Where the LZW minimum code size byte lies: after the 9-byte descriptor
    // and the local colour table.
    size_t codeSizeAt = in.pos + 9;
    if (in.pos + 9 <= size && (data[in.pos + 8] & 0x80)) codeSizeAt += 3u << ((data[in.pos + 8] & 7) + 1);
    bool wide = false;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        // giflib refuses minimum code sizes above 8; those we decode ourselves.
        wide = in.pos == codeSizeAt + 1 && codeSizeAt < size && data[codeSizeAt] > 8 && data[codeSizeAt] < 12;
        if (!wide) return Fail(error, "bad GIF image descriptor");
    }
    const GifImageDesc& d = gif->Image;
    const int fw = d.Width, fh = d.Height, fl = d.Left, ft = d.Top;
    if (fw <= 0 || fh <= 0 || !detail::WithinLimit(opt, (uint64_t)fw, (uint64_t)fh))
        return Fail(error, "bad or too large image size");
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0 || map->ColorCount > 256 || !map->Colors) return Fail(error, "no colour table");
    const int colors = map->ColorCount;
    if (transparent >= colors) transparent = -1;  // an index outside the table marks nothing

    std::vector<Color> palette((size_t)colors);
    for (int i = 0; i < colors; ++i)
        palette[i] = Color{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};

    // The background colour and its index in the picture's palette.
    Color bg{0, 0, 0, 0};
    const ColorMapObject* gmap = gif->SColorMap;
    if (gmap && gmap->Colors && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < gmap->ColorCount) {
        const GifColorType& c = gmap->Colors[gif->SBackGroundColor];
        bg = Color{c.Blue, c.Green, c.Red, 0};
    }
    const bool covers = fl <= 0 && ft <= 0 && (int64_t)fl + fw >= sw && (int64_t)ft + fh >= sh;
    int bgIndex = 0;
    if (!covers || transparent >= 0) {
        int best = -1, bestDist = 1 << 30;
        for (int i = 0; i < colors; ++i) {
            int db = palette[i].b - bg.b, dg = palette[i].g - bg.g, dr = palette[i].r - bg.r;
            int dist = db * db + dg * dg + dr * dr;
            if (dist < bestDist) bestDist = dist, best = i;
        }
        if (bestDist != 0 && colors < 256) {
            palette.push_back(bg);
            best = colors;
        }
        bgIndex = best;
    }

    if (!detail::Allocate(opt, out, sw, sh, 8)) return detail::FailAllocation(opt, error);
    if (bgIndex) {
        for (int y = 0; y < sh; ++y) memset(out.pixels.data() + (size_t)y * out.stride, bgIndex, (size_t)sw);
    }
    std::vector<uint8_t> whole;  // all indices, for the data giflib does not decode
    MemoryCharge wholeCharge;
    std::vector<GifPixelType> line;
    try {
        if (wide) {
            if (!detail::Charge(opt, (size_t)fw * fh, wholeCharge)) {
                out = Image();
                return Fail(error, "cancelled");
            }
            if (!DecodeWideLzw(data, size, in.pos, data[codeSizeAt], whole, (size_t)fw * fh)) {
                out = Image();
                return Fail(error, "GIF image data cut short or corrupt");
            }
        } else {
            line.resize((size_t)fw);
        }
    } catch (const std::bad_alloc&) {
        out = Image();
        return Fail(error, "out of memory");
    }
    // Rows in the order they are stored (four passes when interlaced).
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    size_t stored = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
        for (int y = start; y < fh; y += step, ++stored) {
            if ((stored & 63) == 0 && detail::Cancelled(opt)) {
                out = Image();
                return Fail(error, "cancelled");
            }
            const GifPixelType* px;
            if (wide) {
                px = whole.data() + stored * fw;
            } else {
                if (DGifGetLine(gif, line.data(), fw) == GIF_ERROR) {
                    out = Image();
                    return Fail(error, "GIF image data cut short or corrupt");
                }
                px = line.data();
            }
            for (int x = 0; x < fw; ++x) {
                if (px[x] >= colors) {
                    out = Image();
                    return Fail(error, "GIF pixel index past the colour table");
                }
            }
            const int64_t sy = (int64_t)ft + y;
            if (sy < 0 || sy >= sh) continue;
            uint8_t* row = out.pixels.data() + (size_t)(sh - 1 - sy) * out.stride;
            const int x0 = fl < 0 ? -fl : 0;
            const int x1 = (int64_t)fl + fw > sw ? sw - fl : fw;
            for (int x = x0; x < x1; ++x) {
                const int v = px[x];
                row[fl + x] = (uint8_t)(v == transparent ? bgIndex : v);
            }
        }
    }
    out.palette = std::move(palette);
    return true;
}

}  // namespace pic
