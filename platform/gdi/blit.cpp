// Block copies, stretching copies, filled rectangles and the transfer of a
// bitmap's pixels to and from a caller's DIB buffer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/bands.h"
#include "platform/gdi/gdi_private.h"
#include "platform/gdi/pixels.h"
#include "platform/gdi/surfaces.h"

using namespace plat;
using plat::gdi::PixelView;

namespace {

// Bitmap of the destination seen through a device context.
struct Target {
    DeviceContext* dc;
    Bitmap* bm;
    PixelView view;
};

// Fills columns [l, r) of rows [t, b) with one colour, clipped to the bitmap.
void FillArea(Bitmap& bm, int64_t l, int64_t t, int64_t r, int64_t b, COLORREF color) {
    PixelView v = gdi::ViewOf(bm);
    l = std::max<int64_t>(l, 0);
    t = std::max<int64_t>(t, 0);
    r = std::min<int64_t>(r, v.width);
    b = std::min<int64_t>(b, v.height);
    if (l >= r || t >= b) return;
    int n = (int)(r - l);
    std::vector<uint8_t> run((size_t)n * 3);
    for (int i = 0; i < n; i++) {
        run[i * 3 + 0] = GetBValue(color);
        run[i * 3 + 1] = GetGValue(color);
        run[i * 3 + 2] = GetRValue(color);
    }
    gdi::ForRowBands((int)(b - t), (size_t)n * 3 * (size_t)(b - t), [&](int y0, int y1) {
        for (int64_t y = t + y0; y < t + y1; y++) gdi::WriteRow(v, (int)y, (int)l, n, run.data());
    });
}

}  // namespace

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    DeviceContext* d = gdi::LookupDC(hdc);
    DeviceContext* s = gdi::LookupDC(hdcSrc);
    if (!d || !s || rop != SRCCOPY) return FALSE;
    MarkDrawn(d);
    if (cx <= 0 || cy <= 0) return TRUE;
    gdi::SurfaceLock lock(d, s);
    Bitmap& db = *d->bitmap;
    Bitmap& sb = *s->bitmap;
    PixelView dv = gdi::ViewOf(db);
    PixelView sv = gdi::ViewOf(sb);

    // Offsets into the block that land inside both bitmaps.
    int64_t ox0 = std::max<int64_t>({0, -(int64_t)x, -(int64_t)x1});
    int64_t ox1 = std::min<int64_t>({(int64_t)cx, (int64_t)dv.width - x, (int64_t)sv.width - x1});
    int64_t oy0 = std::max<int64_t>({0, -(int64_t)y, -(int64_t)y1});
    int64_t oy1 = std::min<int64_t>({(int64_t)cy, (int64_t)dv.height - y, (int64_t)sv.height - y1});
    if (ox0 >= ox1 || oy0 >= oy1) return TRUE;
    int n = (int)(ox1 - ox0);
    int dx = (int)(x + ox0), sx = (int)(x1 + ox0);

    // Within one bitmap, a block moving down is copied from its last row up,
    // so that no source row is overwritten before it is read.
    bool upward = &db == &sb && y > y1;
    bool plain = gdi::IsPlainSurface(db) && gdi::IsPlainSurface(sb);
    auto copyRows = [&](int64_t from, int64_t to) {  // block offsets [from, to) in the order above
        std::vector<uint8_t> tmp(plain ? 0 : (size_t)n * 3);
        for (int64_t i = from; i < to; i++) {
            int64_t oy = upward ? oy1 - 1 - i : oy0 + i;
            int dy = (int)(y + oy), sy = (int)(y1 + oy);
            if (plain) {
                std::memmove(db.row(dy) + (size_t)dx * 3, sb.row(sy) + (size_t)sx * 3, (size_t)n * 3);
            } else {
                gdi::ReadRow(sv, sy, sx, n, tmp.data());
                gdi::WriteRow(dv, dy, dx, n, tmp.data());
            }
        }
    };
    const int rows = (int)(oy1 - oy0);
    if (&db == &sb && y != y1) {
        // A block moving up or down within one bitmap reads rows that
        // another band may write: one pass in the order above. (A block
        // moving sideways reads and writes each row by itself.)
        copyRows(0, rows);
        return TRUE;
    }
    gdi::ForRowBands(rows, (size_t)n * 3 * (size_t)rows, [&](int i0, int i1) { copyRows(i0, i1); });
    return TRUE;
}

void plat::CopySurfaceTwice(HDC hdcDest1, HDC hdcDest2, HDC hdcSrc, int W, int H) {
    DeviceContext* d1 = gdi::LookupDC(hdcDest1);
    DeviceContext* d2 = gdi::LookupDC(hdcDest2);
    DeviceContext* s = gdi::LookupDC(hdcSrc);
    auto plainOwn = [](DeviceContext* dc) {
        return dc && !dc->window && dc->bitmap && gdi::IsPlainSurface(*dc->bitmap) &&
               dc->bitmap->pixels.size() >= (size_t)dc->bitmap->stride * (size_t)dc->bitmap->height;
    };
    if (!plainOwn(d1) || !plainOwn(d2) || !plainOwn(s) || d1->bitmap == d2->bitmap || d1->bitmap == s->bitmap ||
        d2->bitmap == s->bitmap || W <= 0 || H <= 0) {
        BitBlt(hdcDest1, 0, 0, W, H, hdcSrc, 0, 0, SRCCOPY);
        BitBlt(hdcDest2, 0, 0, W, H, hdcSrc, 0, 0, SRCCOPY);
        return;
    }
    MarkDrawn(d1);
    MarkDrawn(d2);
    Bitmap& a = *d1->bitmap;
    Bitmap& b = *d2->bitmap;
    const Bitmap& src = *s->bitmap;
    // The block inside each destination and the source, as two BitBlt calls
    // would clip it.
    const int wa = std::min({W, a.width, src.width}), ha = std::min({H, a.height, src.height});
    const int wb = std::min({W, b.width, src.width}), hb = std::min({H, b.height, src.height});
    const int rows = std::max(ha, hb);
    gdi::ForRowBands(rows, (size_t)std::max(wa, wb) * 3 * (size_t)rows * 2, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++) {
            if (y < ha && wa > 0) std::memcpy(a.row(y), src.row(y), (size_t)wa * 3);
            if (y < hb && wb > 0) std::memcpy(b.row(y), src.row(y), (size_t)wb * 3);
        }
    });
}

namespace {

// One axis of a stretching copy. Destination pixel k (0 <= k < |len|) lies at
// pos + k * sign(len) and takes source pixel j = floor(k * |srcLen| / |len|),
// which lies at srcPos + j * sign(srcLen). A negative length runs backwards
// from its start, so opposite signs mirror the picture. Only the pairs whose
// both ends fall inside their bitmaps are kept; they form one run of k.
struct AxisMap {
    std::vector<int> dst, src;
};

AxisMap MapAxis(int pos, int len, int srcPos, int srcLen, int dstSize, int srcSize) {
    AxisMap m;
    int64_t n = len < 0 ? -(int64_t)len : len;
    int64_t sn = srcLen < 0 ? -(int64_t)srcLen : srcLen;
    int dir = len < 0 ? -1 : 1, sdir = srcLen < 0 ? -1 : 1;
    // Destination positions inside [0, dstSize): bound k before walking.
    int64_t k0, k1;
    if (dir > 0) {
        k0 = -(int64_t)pos;
        k1 = (int64_t)dstSize - pos;
    } else {
        k0 = (int64_t)pos - dstSize + 1;
        k1 = (int64_t)pos + 1;
    }
    k0 = std::max<int64_t>(k0, 0);
    k1 = std::min<int64_t>(k1, n);
    for (int64_t k = k0; k < k1; k++) {
        int64_t j = k * sn / n;
        int64_t sp = (int64_t)srcPos + j * sdir;
        if (sp < 0 || sp >= srcSize) continue;
        m.dst.push_back((int)((int64_t)pos + k * dir));
        m.src.push_back((int)sp);
    }
    return m;
}

}  // namespace

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop) {
    DeviceContext* d = gdi::LookupDC(hdcDest);
    DeviceContext* s = gdi::LookupDC(hdcSrc);
    if (!d || !s || rop != SRCCOPY) return FALSE;
    MarkDrawn(d);
    if (wDest == 0 || hDest == 0 || wSrc == 0 || hSrc == 0) return TRUE;
    gdi::SurfaceLock lock(d, s);
    Bitmap& db = *d->bitmap;
    PixelView dv = gdi::ViewOf(db);
    PixelView sv = gdi::ViewOf(*s->bitmap);

    AxisMap xs = MapAxis(xDest, wDest, xSrc, wSrc, dv.width, sv.width);
    AxisMap ys = MapAxis(yDest, hDest, ySrc, hSrc, dv.height, sv.height);
    if (xs.dst.empty() || ys.dst.empty()) return TRUE;

    // Copying within one bitmap reads from a snapshot.
    std::vector<uint8_t> snapshot;
    if (s->bitmap == d->bitmap) {
        snapshot = s->bitmap->pixels;
        sv.base = snapshot.data();
    }
    int n = (int)xs.dst.size();
    int dmin = std::min(xs.dst.front(), xs.dst.back());
    int smin = *std::min_element(xs.src.begin(), xs.src.end());
    int smax = *std::max_element(xs.src.begin(), xs.src.end());
    bool plainDst = gdi::IsPlainSurface(db);
    bool plainSrc = sv.isPlain24();
    // The destination run goes left to right (it is contiguous either way);
    // a source run of the same length in the same order is a plain copy.
    const bool ascending = n == 1 || xs.dst[1] > xs.dst[0];
    bool straight = ascending;
    for (int i = 0; straight && i < n; i++) straight = xs.src[i] == xs.src[0] + i;
    // Destination rows are distinct (a source row may feed several), so
    // the rows go in bands; each band starts its own run of repeated rows.
    auto stretchRows = [&](int r0, int r1) {
        std::vector<uint8_t> srcRow(plainSrc ? 0 : (size_t)(smax - smin + 1) * 3);
        std::vector<uint8_t> dstRow(plainDst ? 0 : (size_t)n * 3);

        int lastSrcY = -1, lastDstY = -1;
        for (size_t r = (size_t)r0; r < (size_t)r1; r++) {
            int dy = ys.dst[r], sy = ys.src[r];
            if (plainDst && sy == lastSrcY) {
                // Enlarging: the row repeats the one just written.
                std::memcpy(db.row(dy) + (size_t)dmin * 3, db.row(lastDstY) + (size_t)dmin * 3, (size_t)n * 3);
                continue;
            }
            const uint8_t* src;  // pixel column c is at src + (c - smin) * 3
            if (plainSrc) {
                src = sv.row(sy) + (size_t)smin * 3;
            } else {
                gdi::ReadRow(sv, sy, smin, smax - smin + 1, srcRow.data());
                src = srcRow.data();
            }
            uint8_t* out = plainDst ? db.row(dy) : dstRow.data() - (size_t)dmin * 3;
            if (straight) {
                std::memcpy(out + (size_t)dmin * 3, src + (size_t)(xs.src[0] - smin) * 3, (size_t)n * 3);
            } else if (ascending) {
                // Four bytes a pixel, the fourth overwritten by the next
                // pixel; three for the run's last pixel and for a source
                // pixel at the run's right end, which may end the row.
                uint8_t* q = out + (size_t)dmin * 3;
                int i = 0;
                for (; i < n - 1; i++, q += 3) {
                    const int c = xs.src[i];
                    const uint8_t* p = src + (size_t)(c - smin) * 3;
                    if (c < smax) {
                        std::memcpy(q, p, 4);
                    } else {
                        q[0] = p[0];
                        q[1] = p[1];
                        q[2] = p[2];
                    }
                }
                const uint8_t* p = src + (size_t)(xs.src[i] - smin) * 3;
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
            } else {
                for (int i = 0; i < n; i++) {
                    const uint8_t* p = src + (size_t)(xs.src[i] - smin) * 3;
                    uint8_t* q = out + (size_t)xs.dst[i] * 3;
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                }
            }
            if (!plainDst) gdi::WriteRow(dv, dy, dmin, n, dstRow.data());
            lastSrcY = sy;
            lastDstY = dy;
        }
    };
    const int rows = (int)ys.dst.size();
    gdi::ForRowBands(rows, (size_t)n * 3 * (size_t)rows, stretchRows);
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* d = gdi::LookupDC(hdc);
    if (!d) return FALSE;
    MarkDrawn(d);
    int64_t l = std::min(left, right), r = std::max(left, right);
    int64_t t = std::min(top, bottom), b = std::max(top, bottom);
    Brush* brush = gdi::CurrentBrush(d);
    Pen* pen = gdi::CurrentPen(d);
    gdi::SurfaceLock lock(d);
    Bitmap& bm = *d->bitmap;
    if (pen->null) {
        // Without an outline the filled area ends one pixel earlier.
        if (!brush->null) FillArea(bm, l, t, r - 1, b - 1, brush->color);
        return TRUE;
    }
    if (l >= r || t >= b) return TRUE;
    if (!brush->null) FillArea(bm, l + 1, t + 1, r - 1, b - 1, brush->color);
    // The 1-pixel outline on the rectangle's edge pixels.
    FillArea(bm, l, t, r, t + 1, pen->color);
    FillArea(bm, l, b - 1, r, b, pen->color);
    FillArea(bm, l, t, l + 1, b, pen->color);
    FillArea(bm, r - 1, t, r, b, pen->color);
    return TRUE;
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    DeviceContext* d = gdi::LookupDC(hDC);
    Brush* brush = gdi::LookupBrush(hbr);
    if (!d || !lprc || !brush) return 0;
    MarkDrawn(d);
    if (brush->null) return 1;
    gdi::SurfaceLock lock(d);
    FillArea(*d->bitmap, lprc->left, lprc->top, lprc->right, lprc->bottom, brush->color);
    return 1;
}

namespace {

// Lines [start, start + count) of a DIB of `dibHeight` lines that exist in a
// bitmap of `bmHeight` rows; false when there are none.
bool LineRange(UINT start, UINT cLines, int dibHeight, int bmHeight, int& first, int& count) {
    int64_t avail = std::min(dibHeight, bmHeight);
    if ((int64_t)start >= avail || cLines == 0) return false;
    first = (int)start;
    count = (int)std::min<int64_t>(cLines, avail - start);
    return true;
}

// The bitmap row that DIB line `line` (counted in the DIB's storage order)
// shows: bottom-up DIBs are aligned with the bitmap's bottom row.
inline int BitmapRow(int line, bool bottomUp, int bmHeight) { return bottomUp ? bmHeight - 1 - line : line; }

// Bytes a banded DIB transfer moves: 0 (one band) when the caller's buffer
// overlaps the bitmap's own pixels, where the order of the rows matters.
size_t BandBytes(const Bitmap& bm, const void* buf, size_t bytes) {
    const uint8_t* a = (const uint8_t*)buf;
    const uint8_t* p = bm.pixels.data();
    bool overlap = a < p + bm.pixels.size() && p < a + bytes;
    return overlap ? 0 : bytes;
}

}  // namespace

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* lpbmi, UINT /*usage*/) {
    Bitmap* bm = gdi::LookupBitmap(hbm);
    if (!gdi::LookupDC(hdc) || !bm || !lpbmi) return 0;
    BITMAPINFOHEADER& h = lpbmi->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    if (!lpvBits) {
        // A query of the bitmap's own description.
        if (h.biBitCount == 0) {
            h.biWidth = bm->width;
            h.biHeight = bm->isDibSection && !bm->bottomUp ? -bm->height : bm->height;
            h.biPlanes = 1;
            h.biBitCount = (WORD)bm->bitsPixel;
            h.biCompression = BI_RGB;
            h.biSizeImage = (DWORD)(gdi::DibStride(bm->width, bm->bitsPixel) * bm->height);
            h.biClrUsed = 0;
            h.biClrImportant = 0;
        } else if (h.biBitCount == 24 && h.biWidth > 0) {
            int lines = h.biHeight < 0 ? -h.biHeight : h.biHeight;
            h.biSizeImage = (DWORD)(gdi::DibStride(h.biWidth, 24) * lines);
        }
        return bm->height;
    }
    if (h.biBitCount != 24 || h.biCompression != BI_RGB || !gdi::ValidDibHeader(h)) return 0;
    PixelView dib;
    if (!gdi::ViewOfDib(lpbmi, lpvBits, dib)) return 0;
    PixelView src = gdi::ViewOf(*bm);
    int first, count;
    if (!LineRange(start, cLines, dib.height, src.height, first, count)) return 0;
    int n = std::min(dib.width, src.width);
    bool plain = gdi::IsPlainSurface(*bm);
    gdi::ForRowBands(count, BandBytes(*bm, lpvBits, dib.stride * (size_t)count), [&](int i0, int i1) {
        for (int i = i0; i < i1; i++) {
            int line = first + i;
            uint8_t* out = (uint8_t*)lpvBits + (size_t)i * dib.stride;
            int y = BitmapRow(line, dib.bottomUp, src.height);
            if (plain) std::memcpy(out, bm->row(y), (size_t)n * 3);
            else gdi::ReadRow(src, y, 0, n, out);
            if ((size_t)n * 3 < dib.stride) std::memset(out + (size_t)n * 3, 0, dib.stride - (size_t)n * 3);
        }
    });
    return count;
}

int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
              UINT /*ColorUse*/) {
    Bitmap* bm = gdi::LookupBitmap(hbm);
    if ((hdc && !gdi::LookupDC(hdc)) || !bm || !lpbmi || !lpBits) return 0;
    PixelView dib;
    if (!gdi::ViewOfDib(lpbmi, lpBits, dib)) return 0;
    PixelView dst = gdi::ViewOf(*bm);
    int first, count;
    if (!LineRange(start, cLines, dib.height, dst.height, first, count)) return 0;
    int n = std::min(dib.width, dst.width);
    bool plain = gdi::IsPlainSurface(*bm) && dib.bits == 24;
    // The buffer holds the lines from `start` on, in the DIB's storage order.
    gdi::ForRowBands(count, BandBytes(*bm, lpBits, dib.stride * (size_t)count), [&](int i0, int i1) {
        std::vector<uint8_t> tmp(plain ? 0 : (size_t)n * 3);
        for (int i = i0; i < i1; i++) {
            int line = first + i;
            const uint8_t* in = (const uint8_t*)lpBits + (size_t)i * dib.stride;
            int y = BitmapRow(line, dib.bottomUp, dst.height);
            if (plain) {
                std::memcpy(bm->row(y), in, (size_t)n * 3);
            } else {
                PixelView one = dib;
                one.base = (uint8_t*)in;
                one.height = 1;
                one.bottomUp = false;
                gdi::ReadRow(one, 0, 0, n, tmp.data());
                gdi::WriteRow(dst, y, 0, n, tmp.data());
            }
        }
    });
    return count;
}
