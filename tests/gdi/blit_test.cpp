// Block copies, stretching copies and rectangles against plain per-pixel
// reference implementations, over random and hand-picked rectangles.
#include <algorithm>

#include "gdi_test_support.h"
#include "platform/gdi/surfaces.h"

using gditest::Image;
using gditest::Surface;

namespace {

// Fields follow BitBlt's argument order: destination corner, size, source corner. A size of zero
// or below stands for an empty block.
struct Block {
    int x, y, cx, cy, sx, sy;
};

// Reference block copy: every pixel of the block that lies inside both
// images takes the source's value from before the copy.
void RefBitBlt(Image& dst, const Image& src, const Block& b) {
    // The snapshot gives each pixel its value from before the copy even if dst and src are the
    // same Image.
    Image before = src;
    // A negative cx or cy runs no iterations, so the reference expects BitBlt to copy nothing
    // there rather than to mirror, as RefStretchBlt does.
    for (int j = 0; j < b.cy; j++)
        for (int i = 0; i < b.cx; i++) {
            int64_t dx = (int64_t)b.x + i, dy = (int64_t)b.y + j;
            int64_t sx = (int64_t)b.sx + i, sy = (int64_t)b.sy + j;
            // Both ends are clipped pixel by pixel. With x = -3 and sx = 7, destination column 0
            // is i = 3 and takes source column 10; a pixel whose source lies outside keeps its old
            // value.
            if (dst.inside(dx, dy) && before.inside(sx, sy)) dst.at((int)dx, (int)dy) = before.at((int)sx, (int)sy);
        }
}

std::vector<Block> RandomBlocks(std::mt19937& rng, int count) {
    std::uniform_int_distribution<int> pos(-25, 60), size(-3, 50);
    std::vector<Block> blocks;
    // Braces evaluate their elements left to right, so the draws reach the fields in a fixed order
    // and the seeded generator repeats the same blocks from run to run.
    for (int i = 0; i < count; i++) blocks.push_back({pos(rng), pos(rng), size(rng), size(rng), pos(rng), pos(rng)});
    // Sizes of zero and below, and blocks far outside.
    blocks.push_back({0, 0, 0, 10, 0, 0});
    blocks.push_back({0, 0, 10, 0, 0, 0});
    blocks.push_back({5, 5, -4, 6, 0, 0});
    // Both corners are shifted by the same -1000, so pixels keep their position and the area
    // common to both images is copied.
    blocks.push_back({-1000, -1000, 2000, 2000, -1000, -1000});
    blocks.push_back({1000, 0, 10, 10, 0, 0});
    // The destination is inside but source columns -200 to -191 are not, so nothing may change.
    blocks.push_back({0, 0, 10, 10, -200, 3});
    return blocks;
}

TEST(BitBlt, MatchesReferenceBetweenSurfaces) {
    std::mt19937 rng(7);
    // Odd widths give padded rows; the source is smaller than the destination.
    Surface dst(37, 23), src(29, 31);
    for (const Block& b : RandomBlocks(rng, 300)) {
        dst.fillRandom(rng);
        src.fillRandom(rng);
        // Taken before the copy, so that a row copy running past the last pixel into the padding
        // bytes shows up, which comparing pixels alone would miss.
        std::vector<uint8_t> pad = dst.padding();
        Image want(dst);
        RefBitBlt(want, Image(src), b);
        // Success is expected for empty and fully clipped blocks too, not only where pixels
        // change.
        ASSERT_TRUE(BitBlt(dst.dc, b.x, b.y, b.cx, b.cy, src.dc, b.sx, b.sy, SRCCOPY));
        ASSERT_EQ(dst.pixels(), want.px) << b.x << "," << b.y << " " << b.cx << "x" << b.cy << " from " << b.sx
                                         << "," << b.sy;
        ASSERT_EQ(dst.padding(), pad);
    }
}

TEST(BitBlt, OverlappingCopyWithinOneSurfaceIsAMove) {
    std::mt19937 rng(11);
    // Each direction needs its own copy order when done in place. In the one-row scroll, copying
    // from the top down would put row 0 into row 1, then that same row into row 2, and smear it
    // over the surface.
    std::vector<Block> blocks = {
        {5, 0, 20, 15, 0, 0},   // right
        {0, 0, 20, 15, 5, 0},   // left
        {0, 4, 20, 15, 0, 0},   // down
        {0, 0, 20, 15, 0, 4},   // up
        {3, 2, 25, 17, 0, 0},   // down-right
        {0, 0, 25, 17, 3, 2},   // up-left
        {1, -1, 33, 21, -1, 1}, // across the edges
        {0, 1, 33, 20, 0, 0},   // one-row scroll
    };
    std::vector<Block> random = RandomBlocks(rng, 200);
    blocks.insert(blocks.end(), random.begin(), random.end());
    Surface s(33, 21);
    for (const Block& b : blocks) {
        s.fillRandom(rng);
        Image want(s);
        RefBitBlt(want, Image(s), b);
        ASSERT_TRUE(BitBlt(s.dc, b.x, b.y, b.cx, b.cy, s.dc, b.sx, b.sy, SRCCOPY));
        ASSERT_EQ(s.pixels(), want.px) << b.x << "," << b.y << " " << b.cx << "x" << b.cy << " from " << b.sx
                                       << "," << b.sy;
    }
}

TEST(BitBlt, RejectsBadHandlesAndOtherOperations) {
    Surface s(4, 4);
    EXPECT_FALSE(BitBlt(s.dc, 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 2, 2, s.dc, 0, 0, SRCCOPY));
    // Both handles are good here, so only the operation code, which differs from SRCCOPY, can
    // cause the refusal.
    EXPECT_FALSE(BitBlt(s.dc, 0, 0, 2, 2, s.dc, 0, 0, 0x00F00021));
    // This handle is not null but its DC has been deleted, so a plain null check would not refuse
    // it.
    HDC gone = CreateCompatibleDC(nullptr);
    DeleteDC(gone);
    EXPECT_FALSE(BitBlt(s.dc, 0, 0, 2, 2, gone, 0, 0, SRCCOPY));
}

// Corner and signed size of the destination, then of the source. A negative size runs from the
// corner towards lower coordinates, and opposite signs on one axis mirror the picture.
struct Stretch {
    int x, y, w, h, sx, sy, sw, sh;
};

// Reference stretching copy, pixel by pixel: destination pixel k of an axis
// lies at x + k * sign(w) and shows source pixel floor(k * |sw| / |w|),
// counted from sx in the direction of sw.
void RefStretchBlt(Image& dst, const Image& src, const Stretch& s) {
    Image before = src;
    auto sgn = [](int v) { return v < 0 ? -1 : 1; };
    // Widened before abs, because the magnitude of the smallest int does not fit in an int.
    int64_t aw = std::abs((int64_t)s.w), ah = std::abs((int64_t)s.h);
    int64_t asw = std::abs((int64_t)s.sw), ash = std::abs((int64_t)s.sh);
    // Must come before the loops: an axis of size zero draws nothing, and aw and ah are divisors
    // below.
    if (!aw || !ah || !asw || !ash) return;
    for (int64_t j = 0; j < ah; j++)
        for (int64_t i = 0; i < aw; i++) {
            int64_t dx = s.x + i * sgn(s.w), dy = s.y + j * sgn(s.h);
            // Both operands are non-negative, so the division rounds down; the sign is applied
            // afterwards. Enlarging 7 columns to 31, i = 4 gives 28 / 31 = 0, i = 5 gives 35 / 31
            // = 1 and i = 30 gives 210 / 31 = 6, the last source column.
            int64_t sx = s.sx + (i * asw / aw) * sgn(s.sw), sy = s.sy + (j * ash / ah) * sgn(s.sh);
            if (dst.inside(dx, dy) && before.inside(sx, sy)) dst.at((int)dx, (int)dy) = before.at((int)sx, (int)sy);
        }
}

TEST(StretchBlt, MatchesReference) {
    std::mt19937 rng(3);
    // The size range spans zero, so random cases mix mirrored, unmirrored and empty axes on either
    // side.
    std::uniform_int_distribution<int> pos(-15, 40), size(-45, 45);
    std::vector<Stretch> cases = {
        {0, 0, 31, 17, 0, 0, 31, 17},     // 1:1
        {0, 0, 31, 17, 0, 0, 7, 5},       // enlarge
        {0, 0, 5, 3, 0, 0, 23, 19},       // reduce
        {0, 0, 0, 17, 0, 0, 23, 19},      // nothing
        {30, 0, -31, 17, 0, 0, 23, 19},   // mirrored across
        {0, 16, 31, -17, 0, 0, 23, 19},   // upside down
        {-10, -5, 50, 30, -3, -3, 30, 25} // past every edge
    };
    for (int i = 0; i < 300; i++)
        cases.push_back({pos(rng), pos(rng), size(rng), size(rng), pos(rng), pos(rng), size(rng), size(rng)});
    Surface dst(31, 17), src(23, 19);
    for (const Stretch& c : cases) {
        dst.fillRandom(rng);
        src.fillRandom(rng);
        Image want(dst);
        RefStretchBlt(want, Image(src), c);
        ASSERT_TRUE(StretchBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
        ASSERT_EQ(dst.pixels(), want.px) << c.x << "," << c.y << " " << c.w << "x" << c.h << " from " << c.sx << ","
                                         << c.sy << " " << c.sw << "x" << c.sh;
    }
}

TEST(StretchBlt, DoublingRepeatsEachPixelAndWithinOneSurfaceReadsTheOldPixels) {
    Surface s(4, 2);
    s.set(0, 0, 1);
    s.set(1, 0, 2);
    // Row 1 lies outside the 2x1 source, so 3 and 4 must be overwritten and not appear in the
    // result.
    s.set(0, 1, 3);
    s.set(1, 1, 4);
    // The 2x1 source grows over itself into 4x2.
    ASSERT_TRUE(StretchBlt(s.dc, 0, 0, 4, 2, s.dc, 0, 0, 2, 1, SRCCOPY));
    // Columns 0 to 3 read source columns 0, 0, 1, 1, and both rows read row 0. Writing in place
    // from the left would set column 1 to 1 before columns 2 and 3 read it.
    EXPECT_EQ(s.pixels(), (std::vector<COLORREF>{1, 1, 2, 2, 1, 1, 2, 2}));
}

// Edges rather than a size; either pair may come reversed.
struct Rect {
    int l, t, r, b;
};

// Right and bottom are exclusive, so a reversed or empty range paints nothing, and parts outside
// the image are skipped.
void RefFill(Image& img, int64_t l, int64_t t, int64_t r, int64_t b, COLORREF c) {
    for (int64_t y = t; y < b; y++)
        for (int64_t x = l; x < r; x++)
            if (img.inside(x, y)) img.at((int)x, (int)y) = c;
}

TEST(Rectangle, FillsColumnsLeftToRightMinusOneWithBrushAndPenOutline) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pos(-10, 40);
    // Includes swapped corners, a single column, a single row given bottom first, an empty width
    // and a rectangle past all edges.
    std::vector<Rect> rects = {{2, 3, 9, 8}, {9, 8, 2, 3}, {4, 0, 5, 6}, {0, 4, 6, 3}, {3, 3, 3, 9}, {-5, -5, 50, 50}};
    for (int i = 0; i < 200; i++) rects.push_back({pos(rng), pos(rng), pos(rng), pos(rng)});
    const COLORREF kBrush = RGB(10, 200, 30);
    HBRUSH green = CreateSolidBrush(kBrush);
    // A null pen field means that no pen is selected, which tests the DC's default pen; the
    // expected colour for it is black.
    struct Mode {
        HGDIOBJ brush;
        HGDIOBJ pen;
    } modes[] = {{GetStockObject(BLACK_BRUSH), nullptr},
                 {green, nullptr},
                 {green, GetStockObject(NULL_PEN)},
                 {GetStockObject(NULL_BRUSH), nullptr},
                 {GetStockObject(NULL_BRUSH), GetStockObject(WHITE_PEN)}};
    Surface s(29, 21);
    for (const Mode& m : modes) {
        HGDIOBJ oldBrush = SelectObject(s.dc, m.brush);
        HGDIOBJ oldPen = m.pen ? SelectObject(s.dc, m.pen) : nullptr;
        COLORREF penColor = m.pen == GetStockObject(WHITE_PEN) ? RGB(255, 255, 255) : 0;
        bool nullPen = m.pen == GetStockObject(NULL_PEN);
        bool nullBrush = m.brush == GetStockObject(NULL_BRUSH);
        COLORREF brushColor = m.brush == green ? kBrush : 0;
        for (const Rect& r : rects) {
            s.fillRandom(rng);
            Image want(s);
            int64_t l = std::min(r.l, r.r), rr = std::max(r.l, r.r), t = std::min(r.t, r.b), b = std::max(r.t, r.b);
            // Without a pen the fill stops one short of the sorted right and bottom edges: {2, 3,
            // 9, 8} covers columns 2 to 7 and rows 3 to 6.
            if (nullPen) {
                if (!nullBrush) RefFill(want, l, t, rr - 1, b - 1, brushColor);
            } else if (l < rr && t < b) {
                // With a pen the outline is drawn over the fill, so it must come second. {2, 3, 9,
                // 8} spans columns 2 to 8 and rows 3 to 7, of which the brush keeps columns 3 to 7
                // and rows 4 to 6.
                if (!nullBrush) RefFill(want, l, t, rr, b, brushColor);
                for (int64_t x = l; x < rr; x++) {
                    RefFill(want, x, t, x + 1, t + 1, penColor);
                    RefFill(want, x, b - 1, x + 1, b, penColor);
                }
                for (int64_t y = t; y < b; y++) {
                    RefFill(want, l, y, l + 1, y + 1, penColor);
                    RefFill(want, rr - 1, y, rr, y + 1, penColor);
                }
            }
            ASSERT_TRUE(::Rectangle(s.dc, r.l, r.t, r.r, r.b));
            ASSERT_EQ(s.pixels(), want.px) << r.l << "," << r.t << "," << r.r << "," << r.b;
        }
        // The old objects go back before the next mode, and before green is deleted after the
        // loop, so it is not deleted while selected.
        SelectObject(s.dc, oldBrush);
        if (oldPen) SelectObject(s.dc, oldPen);
    }
    DeleteObject(green);
}

TEST(FillRect, FillsHalfOpenRectangleWithoutOutline) {
    Surface s(9, 7);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT rc{-2, 1, 4, 3};
    ASSERT_TRUE(FillRect(s.dc, &rc, red));
    // Nothing else has drawn here, so the zeros expected outside the rectangle also require a new
    // surface to start out black.
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 9; x++) EXPECT_EQ(s.get(x, y), (x < 4 && y >= 1 && y < 3) ? RGB(255, 0, 0) : 0u);
    EXPECT_EQ(FillRect(s.dc, &rc, nullptr), 0);
    DeleteObject(red);
}

}  // namespace

namespace {

// Surfaces of more than a megabyte, whose copies and fills run in bands of
// rows on several threads: the same pixels as the per-pixel references.
TEST(LargeSurfaces, BandedCopiesFillsAndTransfersMatchReference) {
    std::mt19937 rng(17);
    // 701 x 523 pixels of 3 bytes make 1,099,869 bytes. Smaller surfaces could leave the banded
    // path untested.
    Surface dst(701, 523), src(689, 531);
    for (const Block& b : std::vector<Block>{{0, 0, 701, 523, 0, 0}, {-3, 5, 700, 530, 7, -2}, {13, 0, 650, 523, 0, 4}}) {
        dst.fillRandom(rng);
        src.fillRandom(rng);
        std::vector<uint8_t> pad = dst.padding();
        Image want(dst);
        RefBitBlt(want, Image(src), b);
        ASSERT_TRUE(BitBlt(dst.dc, b.x, b.y, b.cx, b.cy, src.dc, b.sx, b.sy, SRCCOPY));
        ASSERT_EQ(dst.pixels(), want.px) << b.x << "," << b.y;
        ASSERT_EQ(dst.padding(), pad);
    }
    // Moves within one surface: sideways (each row by itself) and up or down.
    for (const Block& b : std::vector<Block>{{5, 0, 701, 523, 0, 0}, {0, 0, 701, 523, 7, 0}, {0, 3, 701, 523, 0, 0},
                                             {-2, 0, 701, 523, 0, 9}}) {
        dst.fillRandom(rng);
        Image want(dst);
        RefBitBlt(want, Image(dst), b);
        // In a vertical move one band's source rows can be another band's destination, so the old
        // pixels must survive until they are read; in a sideways move each row depends only on
        // itself.
        ASSERT_TRUE(BitBlt(dst.dc, b.x, b.y, b.cx, b.cy, dst.dc, b.sx, b.sy, SRCCOPY));
        ASSERT_EQ(dst.pixels(), want.px) << b.x << "," << b.y << " from " << b.sx << "," << b.sy;
    }
    // The last case reads past the source: column 368 maps to 5 + 682 = 687, but column 369 maps
    // to 5 + 684 = 689, outside a width of 689, so the columns from there on keep their old
    // pixels.
    for (const Stretch& c : std::vector<Stretch>{{0, 0, 701, 523, 0, 0, 300, 200},
                                                 {700, 0, -701, 523, 0, 0, 689, 531},
                                                 {0, 522, 701, -523, 5, 5, 1300, 1000}}) {
        dst.fillRandom(rng);
        src.fillRandom(rng);
        Image want(dst);
        RefStretchBlt(want, Image(src), c);
        ASSERT_TRUE(StretchBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
        ASSERT_EQ(dst.pixels(), want.px) << c.w << "x" << c.h;
    }
    {
        HBRUSH green = CreateSolidBrush(RGB(10, 200, 30));
        HGDIOBJ old = SelectObject(dst.dc, green);
        HGDIOBJ oldPen = SelectObject(dst.dc, GetStockObject(NULL_PEN));
        dst.fillRandom(rng);
        Image want(dst);
        // The null pen takes one off the right and bottom edges, hence 690 and 519 here against
        // 691 and 520 in the call.
        RefFill(want, -4, 2, 690, 519, RGB(10, 200, 30));
        ASSERT_TRUE(::Rectangle(dst.dc, -4, 2, 691, 520));
        EXPECT_EQ(dst.pixels(), want.px);
        SelectObject(dst.dc, oldPen);
        SelectObject(dst.dc, old);
        DeleteObject(green);
    }
    {
        // Through a bottom-up DIB buffer and back into another surface.
        src.fillRandom(rng);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = src.w;
        // A positive height makes the buffer bottom-up; the row lookup below depends on it.
        bi.bmiHeader.biHeight = src.h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        bi.bmiHeader.biCompression = BI_RGB;
        // DIB rows are padded to a multiple of four bytes: 689 * 3 = 2067 becomes 2068.
        const size_t stride = ((size_t)src.w * 3 + 3) & ~(size_t)3;
        std::vector<uint8_t> bits(stride * src.h, 0xAB);
        ASSERT_EQ(GetDIBits(src.dc, src.bm, 0, src.h, bits.data(), &bi, DIB_RGB_COLORS), src.h);
        for (int y : {0, 250, src.h - 1})
            for (int x : {0, 333, src.w - 1}) {
                // Image row y is buffer row h - 1 - y, so row 0 is the last one, row 530. Bytes
                // are stored blue, green, red, which is why p[2] goes first into RGB.
                const uint8_t* p = bits.data() + (size_t)(src.h - 1 - y) * stride + (size_t)x * 3;
                ASSERT_EQ(RGB(p[2], p[1], p[0]), src.get(x, y)) << x << "," << y;
            }
        // The nine samples above check the buffer's layout; the round trip then compares all
        // pixels.
        Surface back(src.w, src.h);
        ASSERT_EQ(SetDIBits(back.dc, back.bm, 0, src.h, bits.data(), &bi, DIB_RGB_COLORS), src.h);
        EXPECT_EQ(back.pixels(), src.pixels());
    }
}

}  // namespace

namespace {

TEST(CopySurfaceTwice, LeavesBothDestinationsAsTwoBlockCopiesDo) {
    std::mt19937 rng(23);
    Surface src(701, 523), a(701, 523), b(650, 530), wantA(701, 523), wantB(650, 530);
    // The full source, a part of it, a size larger than all three surfaces, which must be clipped,
    // and an empty width.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{701, 523}, {300, 200}, {800, 600}, {0, 5}}) {
        for (Surface* s : {&src, &a, &b}) s->fillRandom(rng);
        // The expected surfaces first take over the current contents of a and b, so pixels outside
        // w x h are compared as well.
        ASSERT_TRUE(BitBlt(wantA.dc, 0, 0, 701, 523, a.dc, 0, 0, SRCCOPY));
        ASSERT_TRUE(BitBlt(wantB.dc, 0, 0, 650, 530, b.dc, 0, 0, SRCCOPY));
        BitBlt(wantA.dc, 0, 0, w, h, src.dc, 0, 0, SRCCOPY);
        BitBlt(wantB.dc, 0, 0, w, h, src.dc, 0, 0, SRCCOPY);
        std::vector<uint8_t> padA = a.padding(), padB = b.padding();
        plat::CopySurfaceTwice(a.dc, b.dc, src.dc, w, h);
        ASSERT_EQ(a.pixels(), wantA.pixels()) << w << "x" << h;
        ASSERT_EQ(b.pixels(), wantB.pixels()) << w << "x" << h;
        ASSERT_EQ(a.padding(), padA);
        ASSERT_EQ(b.padding(), padB);
    }
    // A destination that is the source: the copies one after the other.
    a.fillRandom(rng);
    b.fillRandom(rng);
    // b is narrower and taller than a: columns from 650 on are cut off, and rows 523 to 529 must
    // keep b's own pixels.
    ASSERT_TRUE(BitBlt(wantB.dc, 0, 0, 650, 530, b.dc, 0, 0, SRCCOPY));
    ASSERT_TRUE(BitBlt(wantB.dc, 0, 0, 701, 523, a.dc, 0, 0, SRCCOPY));
    plat::CopySurfaceTwice(a.dc, b.dc, a.dc, 701, 523);
    EXPECT_EQ(b.pixels(), wantB.pixels());
}

}  // namespace
