// Render: the source rectangle convention, clipping, flips and the filters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "picture_support.h"
#include "platform/picture/render.h"

using namespace pictest;

namespace {

// A 24-bit picture whose pixel (x, y) (top-down) has blue = f(x, y), green = y, red = x.
template <class F>
IPicture* Make24(int w, int h, F f) {
    int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> rows((size_t)stride * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rows[(size_t)(h - 1 - y) * stride + 3 * x];
            p[0] = (uint8_t)f(x, y);
            p[1] = (uint8_t)y;
            p[2] = (uint8_t)x;
        }
    return Load(MakeBmp(w, h, 24, rows));
}

struct Sizes {
    LONG hw, hh;
};
Sizes HimetricOf(IPicture* p) {
    Sizes s{};
    p->get_Width(&s.hw);
    p->get_Height(&s.hh);
    return s;
}

}  // namespace

TEST(Render, NaturalSizeIsAnExactCopyClippedAtTheSurface) {
    IPicture* p = Make24(40, 30, [](int x, int y) { return x * 7 + y * 3; });
    ASSERT_TRUE(p);
    Sizes hm = HimetricOf(p);
    Surface s(32, 24, 0x11);
    // Hangs over the left and bottom edges.
    ASSERT_EQ(p->Render(&s.dc, -5, 4, 40, 30, 0, hm.hh, hm.hw, -hm.hh, nullptr), S_OK);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t* px = s.px(x, y);
            if (y < 4) {
                ASSERT_EQ(px[0], 0x11) << x << "," << y;  // above the picture: untouched
                continue;
            }
            int sx = x + 5, sy = y - 4;
            ASSERT_EQ(px[0], (uint8_t)(sx * 7 + sy * 3));
            ASSERT_EQ(px[1], sy);
            ASSERT_EQ(px[2], sx);
        }
    // Entirely outside: nothing drawn, no failure.
    EXPECT_EQ(p->Render(&s.dc, 100, 100, 40, 30, 0, hm.hh, hm.hw, -hm.hh, nullptr), S_OK);
    p->Release();
}

TEST(Render, SourceRectangleAndFlips) {
    IPicture* p = Make24(4, 2, [](int /*x*/, int /*y*/) { return 0; });
    ASSERT_TRUE(p);
    Sizes hm = HimetricOf(p);
    struct Case {
        const char* what;
        LONG x, cx, cy, ySrc, cySrc;
        int red00, green00;  // source column and row shown at the surface's top-left
    } cases[] = {
        {"upright", 0, 4, 2, hm.hh, -hm.hh, 0, 0},
        {"positive source height flips vertically", 0, 4, 2, 0, hm.hh, 0, 1},
        {"negative height flips vertically", 0, 4, -2, hm.hh, -hm.hh, 0, 1},
        {"negative width mirrors", 4, -4, 2, hm.hh, -hm.hh, 3, 0},
    };
    for (const Case& c : cases) {
        Surface s(4, 2);
        LONG y = c.cy < 0 ? 2 : 0;
        ASSERT_EQ(p->Render(&s.dc, c.x, y, c.cx, c.cy, 0, c.ySrc, hm.hw, c.cySrc, nullptr), S_OK) << c.what;
        EXPECT_EQ(s.px(0, 0)[2], c.red00) << c.what;
        EXPECT_EQ(s.px(0, 0)[1], c.green00) << c.what;
    }
    // The right half of the picture only, at 1:1.
    Surface s(2, 2);
    ASSERT_EQ(p->Render(&s.dc, 0, 0, 2, 2, hm.hw / 2, hm.hh, hm.hw / 2, -hm.hh, nullptr), S_OK);
    EXPECT_EQ(s.px(0, 0)[2], 2);
    EXPECT_EQ(s.px(1, 1)[2], 3);
    p->Release();
}

TEST(Render, ShrinkingAveragesAreas) {
    // Columns alternate 0 and 255; rows alternate 0 and 240 in green.
    IPicture* p = Make24(6, 4, [](int x, int /*y*/) { return (x & 1) ? 255 : 0; });
    ASSERT_TRUE(p);
    Sizes hm = HimetricOf(p);
    Surface half(3, 2);
    ASSERT_EQ(p->Render(&half.dc, 0, 0, 3, 2, 0, hm.hh, hm.hw, -hm.hh, nullptr), S_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(half.px(x, y)[0], 128);              // (0 + 255) / 2, rounded
            EXPECT_EQ(half.px(x, y)[2], 2 * x + 1);        // red = x: (2x + 2x+1) / 2 rounded up
            EXPECT_EQ(half.px(x, y)[1], 2 * y + 1);        // green = y likewise
        }
    // 6 -> 4 columns: each covers 1.5 source columns.
    Surface s(4, 1);
    ASSERT_EQ(p->Render(&s.dc, 0, 0, 4, 1, 0, hm.hh, hm.hw, -hm.hh, nullptr), S_OK);
    // [0, 1.5): 0 + half of 255; [1.5, 3): half of 255 + 0; [3, 4.5): 255 + half of 0 ...
    const int expectBlue[4] = {85, 85, 170, 170};
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(s.px(x, 0)[0], expectBlue[x], 1) << x;
    p->Release();
}

TEST(Render, EnlargingInterpolatesBilinearly) {
    IPicture* p = Make24(2, 1, [](int x, int) { return x ? 255 : 0; });
    ASSERT_TRUE(p);
    Sizes hm = HimetricOf(p);
    Surface s(4, 3);
    ASSERT_EQ(p->Render(&s.dc, 0, 0, 4, 3, 0, hm.hh, hm.hw, -hm.hh, nullptr), S_OK);
    const int expect[4] = {0, 64, 191, 255};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(s.px(x, y)[0], expect[x]) << x << "," << y;
    p->Release();
}

TEST(Render, PalettePicturesAndIndicesPastThePalette) {
    // 4-bit, 2x1, colours 0 = red, 1 = blue; pixel 0 -> index 1, pixel 1 -> index 0.
    std::vector<uint8_t> rows = {0x10, 0, 0, 0};
    IPicture* p = Load(MakeBmp(2, 1, 4, rows, {0xFF0000, 0x0000FF}));
    ASSERT_TRUE(p);
    Surface s = RenderWhole(p);
    EXPECT_EQ(s.px(0, 0)[0], 255);
    EXPECT_EQ(s.px(1, 0)[2], 255);
    OLE_HANDLE h = 0;
    p->get_Handle(&h);
    auto* bm = static_cast<plat::Bitmap*>(reinterpret_cast<plat::GdiObject*>(h));
    EXPECT_EQ(bm->bitsPixel, 4);
    EXPECT_EQ(bm->palette.size(), 2u);
    bm->pixels[0] = 0xF0;  // index 15: no such colour
    Surface after = RenderWhole(p);
    EXPECT_EQ(after.px(0, 0)[0], 0);
    EXPECT_EQ(after.px(0, 0)[2], 0);
    p->Release();
    // The same indices in the file itself are refused.
    EXPECT_EQ(Load(MakeBmp(2, 1, 4, {0xF0, 0, 0, 0}, {0xFF0000, 0x0000FF})), nullptr);
}

namespace {

// Value of pixel (x, y) of the large test pictures below.
inline int Pattern(int x, int y) { return (x * 7 + y * 13) % 251; }

// Area average of Pattern over the destination pixel (i, j) of a w x h
// picture shrunk to dw x dh, in doubles.
double AreaAverage(int w, int h, int dw, int dh, int i, int j) {
    double sx = (double)w / dw, sy = (double)h / dh;
    double x0 = i * sx, x1 = x0 + sx, y0 = j * sy, y1 = y0 + sy, sum = 0;
    for (int y = (int)y0; y < std::min(h, (int)std::ceil(y1)); ++y)
        for (int x = (int)x0; x < std::min(w, (int)std::ceil(x1)); ++x) {
            double wx = std::min(x1, x + 1.0) - std::max(x0, (double)x);
            double wy = std::min(y1, y + 1.0) - std::max(y0, (double)y);
            sum += wx * wy * Pattern(x, y);
        }
    return sum / (sx * sy);
}

}  // namespace

TEST(Render, LargeShrinksMatchTheAreaAverageOnEveryPath) {
    const int w = 3000, h = 2000;
    IPicture* true24 = Make24(w, h, Pattern);
    std::vector<uint8_t> rows((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows[(size_t)(h - 1 - y) * w + x] = (uint8_t)Pattern(x, y);
    std::vector<uint32_t> grey(256);
    for (uint32_t i = 0; i < 256; ++i) grey[i] = i * 0x010101;
    IPicture* indexed = Load(MakeBmp(w, h, 8, rows, grey));
    ASSERT_TRUE(true24 && indexed);
    Sizes hm = HimetricOf(true24);
    // 900 x 600 is split between two threads; 20 x 15 sums more rows than the
    // converted-row cache holds.
    for (auto [dw, dh] : {std::pair{900, 600}, std::pair{20, 15}}) {
        Surface a(dw, dh), b(dw, dh);
        ASSERT_EQ(true24->Render(&a.dc, 0, 0, dw, dh, 0, hm.hh, hm.hw, -hm.hh, nullptr), S_OK);
        ASSERT_EQ(indexed->Render(&b.dc, 0, 0, dw, dh, 0, hm.hh, hm.hw, -hm.hh, nullptr), S_OK);
        for (int j = 0; j < dh; ++j)
            for (int i = 0; i < dw; ++i) {
                ASSERT_EQ(a.px(i, j)[0], b.px(i, j)[0]) << dw << ": " << i << "," << j;
                ASSERT_EQ(b.px(i, j)[1], b.px(i, j)[0]);
                if ((i * 31 + j * 17) % 97 == 0) {
                    ASSERT_NEAR(a.px(i, j)[0], AreaAverage(w, h, dw, dh, i, j), 1.0) << dw << ": " << i << "," << j;
                }
            }
    }
    true24->Release();
    indexed->Release();
}

TEST(Render, VectorLoopsGiveExactlyThePlainLoopsPixels) {
    if (!pic::SetVectorLoops(true)) GTEST_SKIP() << "this CPU has no AVX2";
    // Odd sizes; noise with white and black patches (the largest and the
    // smallest sums), so that every lane and every tail of the loops is used.
    const int w = 1001, h = 333;
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    auto patch = [](int x, int y) { return (x / 37 + y / 29) % 5; };
    const int stride24 = (w * 3 + 3) & ~3, stride16 = (w * 2 + 3) & ~3;
    std::vector<uint8_t> rows24((size_t)stride24 * h), rows16((size_t)stride16 * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int kind = patch(x, y);
            uint8_t* p = &rows24[(size_t)y * stride24 + 3 * x];
            uint8_t* q = &rows16[(size_t)y * stride16 + 2 * x];
            const uint32_t r = next();
            for (int c = 0; c < 3; ++c) p[c] = kind == 0 ? 255 : kind == 1 ? 0 : (uint8_t)(r >> (8 * c));
            const uint32_t word = kind == 0 ? 0xFFFF : kind == 1 ? 0x8000 : r & 0xFFFF;  // bit 15 is not a colour
            q[0] = (uint8_t)word;
            q[1] = (uint8_t)(word >> 8);
        }
    IPicture* pictures[2] = {Load(MakeBmp(w, h, 24, rows24)), Load(MakeBmp(w, h, 16, rows16))};
    ASSERT_TRUE(pictures[0] && pictures[1]);
    OLE_HANDLE handle = 0;
    pictures[1]->get_Handle(&handle);
    ASSERT_EQ(static_cast<plat::Bitmap*>(reinterpret_cast<plat::GdiObject*>(handle))->bitsPixel, 16);
    Sizes hm = HimetricOf(pictures[0]);
    struct Case {
        const char* what;
        int sw, sh;                // surface
        LONG x, y, cx, cy;         // destination rectangle
        LONG xSrc, cxSrc;          // source columns, in parts of the width
    } cases[] = {
        {"shrink", 277, 95, 0, 0, 277, 95, 0, 1},
        {"shrink rows only", 1001, 101, 0, 0, 1001, 101, 0, 1},
        {"shrink columns only", 499, 333, 0, 0, 499, 333, 0, 1},
        {"many taps", 33, 7, 0, 0, 33, 7, 0, 1},
        {"one pixel", 1, 1, 0, 0, 1, 1, 0, 1},
        {"enlarge", 1203, 401, 0, 0, 1203, 401, 0, 1},
        {"shrink one axis, enlarge the other", 701, 400, 0, 0, 701, 400, 0, 1},
        {"mirrored and clipped on both sides", 250, 80, 290, -9, -311, 97, 0, 1},
        {"middle third of the columns", 123, 61, 0, 0, 123, 61, 3, 3},
    };
    for (IPicture* p : pictures)
        for (const Case& c : cases) {
            const LONG xSrc = c.xSrc == 0 ? 0 : hm.hw / c.xSrc, cxSrc = hm.hw / c.cxSrc;
            Surface fast(c.sw, c.sh, 0x5A), plain(c.sw, c.sh, 0x5A);
            pic::SetVectorLoops(true);
            ASSERT_EQ(p->Render(&fast.dc, c.x, c.y, c.cx, c.cy, xSrc, hm.hh, cxSrc, -hm.hh, nullptr), S_OK);
            pic::SetVectorLoops(false);
            ASSERT_EQ(p->Render(&plain.dc, c.x, c.y, c.cx, c.cy, xSrc, hm.hh, cxSrc, -hm.hh, nullptr), S_OK);
            pic::SetVectorLoops(true);
            for (int y = 0; y < c.sh; ++y)
                ASSERT_EQ(memcmp(fast.px(0, y), plain.px(0, y), (size_t)c.sw * 3), 0) << c.what << ", row " << y;
        }
    for (IPicture* p : pictures) p->Release();
}
