// Helpers shared by the drawing-layer tests: surfaces with known contents and
// a plain per-pixel view of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/win32.h"

namespace gditest {

// A memory DC with a surface of its own selected.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bm = nullptr;
    HGDIOBJ old = nullptr;
    int w = 0, h = 0;

    Surface(int width, int height) : w(width), h(height) {
        dc = CreateCompatibleDC(nullptr);
        bm = CreateCompatibleBitmap(dc, width, height);
        old = SelectObject(dc, bm);
    }
    ~Surface() {
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
    plat::Bitmap& bitmap() const { return *static_cast<plat::Bitmap*>(bm); }
    COLORREF get(int x, int y) const {
        const uint8_t* p = bitmap().row(y) + x * 3;
        return RGB(p[2], p[1], p[0]);
    }
    void set(int x, int y, COLORREF c) {
        uint8_t* p = bitmap().row(y) + x * 3;
        p[0] = GetBValue(c);
        p[1] = GetGValue(c);
        p[2] = GetRValue(c);
    }
    void fillRandom(std::mt19937& rng) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) set(x, y, rng() & 0xffffff);
    }
    // All pixels, row by row, as colours (padding bytes excluded).
    std::vector<COLORREF> pixels() const {
        std::vector<COLORREF> v;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) v.push_back(get(x, y));
        return v;
    }
    // Padding bytes at the end of each row.
    std::vector<uint8_t> padding() const {
        std::vector<uint8_t> v;
        for (int y = 0; y < h; y++)
            for (int i = w * 3; i < bitmap().stride; i++) v.push_back(bitmap().row(y)[i]);
        return v;
    }
};

// A plain image the reference algorithms work on.
struct Image {
    int w, h;
    std::vector<COLORREF> px;
    explicit Image(const Surface& s) : w(s.w), h(s.h), px(s.pixels()) {}
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    COLORREF& at(int x, int y) { return px[(size_t)y * w + x]; }
};

}  // namespace gditest
