// Object lifetimes, DIB transfers, DIB sections and window device contexts.
#include <cstring>

#include "gdi_test_support.h"

using gditest::Surface;

namespace {

// Tests how bitmaps, brushes and device contexts live and die, and how pixels travel between
// caller buffers, DIB sections and surfaces. Header24 and Stride24 describe the plain 24-bit
// buffers used by the transfer tests; a positive height there means that the first line in memory
// is the bottom row of the picture. Section tests write raw pixels through the pointer they are
// given, select the section into a memory DC and read the converted colours off a destination
// Surface. The last test uses a window that counts its presents to see when drawing reaches it.
BITMAPINFO Header24(int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// Rounds a row up to a multiple of four bytes: width 7 needs 21 and gets 24, width 4 needs 12 and
// keeps 12.
size_t Stride24(int w) { return ((size_t)w * 3 + 3) & ~(size_t)3; }

TEST(Objects, MemoryDCStartsWithOneByOneBitmapAndSelectReturnsPrevious) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, 5, 3);
    HGDIOBJ def = SelectObject(dc, bm);
    ASSERT_NE(def, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObject(def, sizeof info, &info), (int)sizeof(BITMAP));
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmHeight, 1);
    // Selecting the default bitmap again hands back bm, which also frees it from the DC; the
    // DeleteObject(bm) below can then take effect at once.
    EXPECT_EQ(SelectObject(dc, def), bm);
    // Default objects and stock objects survive DeleteObject.
    EXPECT_TRUE(DeleteObject(def));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    // Shows both that the black brush is still usable after its deletion and that a new DC starts
    // with the white one.
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_FALSE(DeleteObject(bm));  // already gone
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
}

TEST(Objects, SurfaceStartsBlackAndReportsItsSize) {
    Surface s(641, 3);
    BITMAP info{};
    ASSERT_EQ(GetObject(s.bm, sizeof info, &info), (int)sizeof(BITMAP));
    EXPECT_EQ(info.bmWidth, 641);
    EXPECT_EQ(info.bmHeight, 3);
    EXPECT_EQ(info.bmBitsPixel, 24);
    // 641 * 3 = 1923 bytes, rounded up to 1924.
    EXPECT_EQ(info.bmWidthBytes, 1924);
    EXPECT_EQ(info.bmBits, nullptr);
    for (COLORREF c : s.pixels()) ASSERT_EQ(c, 0u);
}

// Deletion of a selected bitmap is put off: the handle stops working at once, but the pixels stay
// until another bitmap replaces it in the DC.
TEST(Objects, BitmapDeletedWhileSelectedStaysUsableUntilReleased) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ def = SelectObject(dc, bm);
    EXPECT_TRUE(DeleteObject(bm));
    // Still drawable through the DC, but no longer usable as a handle.
    EXPECT_TRUE(::Rectangle(dc, 0, 0, 4, 4));
    BITMAP info{};
    EXPECT_EQ(GetObject(bm, sizeof info, &info), 0);
    // The outgoing bitmap no longer exists for the caller, so null is returned instead of its
    // handle.
    EXPECT_EQ(SelectObject(dc, def), nullptr);  // freed as it leaves the DC
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(DIBits, RoundTripKeepsBottomUpLayoutAndHonoursLineRange) {
    const int w = 7, h = 5;
    Surface s(w, h);
    BITMAPINFO bi = Header24(w, h);
    std::vector<uint8_t> buf(Stride24(w) * h);
    // Multiplying by the odd number 7 keeps all 120 byte values distinct modulo 256, so a shifted
    // or swapped row cannot match by chance.
    for (size_t i = 0; i < buf.size(); i++) buf[i] = (uint8_t)(i * 7 + 1);
    ASSERT_EQ(SetDIBits(s.dc, s.bm, 0, h, buf.data(), &bi, DIB_RGB_COLORS), h);
    // Line 0 of the buffer is the bottom row of the surface.
    EXPECT_EQ(s.get(0, h - 1), RGB(buf[2], buf[1], buf[0]));
    // The last pixel of the last buffer line, at byte 24 * 4 + 18 = 114, is the top right one on
    // the surface.
    EXPECT_EQ(s.get(w - 1, 0), RGB(buf[Stride24(w) * (h - 1) + (w - 1) * 3 + 2],
                                   buf[Stride24(w) * (h - 1) + (w - 1) * 3 + 1],
                                   buf[Stride24(w) * (h - 1) + (w - 1) * 3]));
    std::vector<uint8_t> back(buf.size(), 0xee);
    ASSERT_EQ(GetDIBits(s.dc, s.bm, 0, h, back.data(), &bi, DIB_RGB_COLORS), h);
    // Only the 21 pixel bytes of each 24-byte row are compared; padding is left out.
    for (int y = 0; y < h; y++)
        ASSERT_EQ(std::memcmp(&back[y * Stride24(w)], &buf[y * Stride24(w)], w * 3), 0) << y;

    // Lines 1 and 2 only, written to the start of the buffer; asking for
    // more lines than exist returns what there is.
    std::vector<uint8_t> part(Stride24(w) * 2);
    ASSERT_EQ(GetDIBits(s.dc, s.bm, 1, 2, part.data(), &bi, DIB_RGB_COLORS), 2);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(std::memcmp(&part[i * Stride24(w)], &buf[(i + 1) * Stride24(w)], w * 3), 0) << i;
    std::vector<uint8_t> all(buf.size());
    EXPECT_EQ(GetDIBits(s.dc, s.bm, 3, 100, all.data(), &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(GetDIBits(s.dc, s.bm, h, 1, all.data(), &bi, DIB_RGB_COLORS), 0);
}

// Each failing call spoils one argument and leaves the others usable, so a zero can be put down to
// that argument.
TEST(DIBits, FailuresReturnZero) {
    Surface s(4, 4);
    std::vector<uint8_t> buf(Stride24(4) * 4);
    BITMAPINFO bi = Header24(4, 4);
    BITMAPINFO bad32 = bi;
    bad32.bmiHeader.biBitCount = 32;
    BITMAPINFO badSize = bi;
    badSize.bmiHeader.biSize = 12;
    EXPECT_EQ(GetDIBits(s.dc, nullptr, 0, 4, buf.data(), &bi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(nullptr, s.bm, 0, 4, buf.data(), &bi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(s.dc, s.bm, 0, 4, buf.data(), &bad32, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(s.dc, s.bm, 0, 4, buf.data(), &badSize, DIB_RGB_COLORS), 0);
    // A live handle of the wrong kind, as opposed to a null one.
    EXPECT_EQ(GetDIBits(s.dc, (HBITMAP)GetStockObject(BLACK_BRUSH), 0, 4, buf.data(), &bi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBits(s.dc, s.bm, 0, 4, nullptr, &bi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBits(s.dc, s.bm, 0, 4, buf.data(), &badSize, DIB_RGB_COLORS), 0);

    // With no buffer the header is filled from the bitmap itself.
    BITMAPINFO q{};
    q.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(s.dc, s.bm, 0, 0, nullptr, &q, DIB_RGB_COLORS), 0);
    EXPECT_EQ(q.bmiHeader.biWidth, 4);
    EXPECT_EQ(q.bmiHeader.biHeight, 4);
    EXPECT_EQ(q.bmiHeader.biBitCount, 24);
    EXPECT_EQ(q.bmiHeader.biSizeImage, 48u);
}

TEST(DIBits, CreateDIBitmapInitialisesFromBottomUpBuffer) {
    const int w = 3, h = 2;
    BITMAPINFO bi = Header24(w, h);
    std::vector<uint8_t> buf(Stride24(w) * h, 0);
    buf[0] = 1; buf[1] = 2; buf[2] = 3;  // bottom-left
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateDIBitmap(dc, &bi.bmiHeader, CBM_INIT, buf.data(), &bi, DIB_RGB_COLORS);
    ASSERT_NE(bm, nullptr);
    auto& b = *static_cast<plat::Bitmap*>(bm);
    // Rows of a plat::Bitmap count from the top, so the first buffer line ends up in row 1 of 2,
    // its bytes in the same order.
    EXPECT_EQ(b.row(1)[0], 1);
    EXPECT_EQ(b.row(1)[2], 3);
    EXPECT_EQ(b.row(0)[0], 0);
    // Without CBM_INIT no pixel source is needed, and the bitmap starts zeroed.
    HBITMAP blank = CreateDIBitmap(dc, &bi.bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS);
    ASSERT_NE(blank, nullptr);
    for (uint8_t v : static_cast<plat::Bitmap*>(blank)->pixels) ASSERT_EQ(v, 0);
    DeleteObject(bm);
    DeleteObject(blank);
    DeleteDC(dc);
}

// A DIB section selected into a DC and blitted onto a surface converts its
// pixels to B,G,R.
struct PaletteInfo {
    BITMAPINFOHEADER h;
    // BITMAPINFO itself has room for a single colour. This layout puts a full table straight after
    // the header, where the cast to BITMAPINFO* expects it.
    RGBQUAD colors[256];
};

TEST(DIBSection, PaletteAndFiveFiveFiveSourcesConvertOnBitBlt) {
    const int w = 5, h = 3;
    PaletteInfo pi{};
    pi.h.biSize = sizeof(BITMAPINFOHEADER);
    pi.h.biWidth = w;
    pi.h.biHeight = h;  // bottom-up
    pi.h.biPlanes = 1;
    pi.h.biBitCount = 8;
    // Only entries 0 to 2 count as the palette, which puts index 200 below out of range.
    pi.h.biClrUsed = 3;
    pi.colors[0] = {0, 0, 0, 0};
    pi.colors[1] = {255, 0, 0, 0};    // blue
    // RGBQUAD stores blue, green, red, so this entry is RGB(30, 20, 10).
    pi.colors[2] = {10, 20, 30, 0};
    void* bits = nullptr;
    HBITMAP pal = CreateDIBSection(nullptr, (BITMAPINFO*)&pi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(pal, nullptr);
    ASSERT_NE(bits, nullptr);
    uint8_t* p8 = (uint8_t*)bits;
    const size_t stride8 = 8;
    p8[0] = 1;                   // bottom-left: blue
    p8[2 * stride8 + 4] = 2;     // top-right
    p8[stride8 + 2] = 200;       // outside the palette: black

    DIBSECTION ds{};
    ASSERT_EQ(GetObject(pal, sizeof ds, &ds), (int)sizeof(DIBSECTION));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
    EXPECT_EQ(ds.dsBmih.biBitCount, 8);

    BITMAPINFO b16{};
    b16.bmiHeader = pi.h;
    b16.bmiHeader.biBitCount = 16;
    b16.bmiHeader.biClrUsed = 0;
    b16.bmiHeader.biHeight = -h;  // top-down
    void* bits16 = nullptr;
    HBITMAP hi = CreateDIBSection(nullptr, &b16, DIB_RGB_COLORS, &bits16, nullptr, 0);
    ASSERT_NE(hi, nullptr);
    uint16_t* p16 = (uint16_t*)bits16;
    // Counted in 16-bit units: 5 pixels take 10 bytes, padded to 12, which makes 6 units a row.
    const size_t stride16 = 12 / 2;
    p16[0] = 0x7c00;                       // top-left: red
    p16[1] = 0x7fff;                       // white
    // Red 1, green 16, blue 31. Widening as (v << 3) | (v >> 2) gives 8, 132 and 255. With
    // top-down rows this pixel is (3, 2) on the surface.
    p16[2 * stride16 + 3] = (1 << 10) | (16 << 5) | 31;

    Surface dst(w, h);
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, pal);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, w, h, src, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.get(0, h - 1), RGB(0, 0, 255));
    EXPECT_EQ(dst.get(4, 0), RGB(30, 20, 10));
    EXPECT_EQ(dst.get(2, 1), 0u);

    // The returned handle is pal and can be dropped; old still holds the DC's own bitmap for the
    // restore at the end.
    SelectObject(src, hi);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, w, h, src, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.get(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.get(1, 0), RGB(255, 255, 255));
    EXPECT_EQ(dst.get(3, 2), RGB(8, 132, 255));  // 5-bit values widened by repeating their bits
    // The same picture stretched to twice its size keeps the converted colours.
    Surface big(2 * w, 2 * h);
    ASSERT_TRUE(StretchBlt(big.dc, 0, 0, 2 * w, 2 * h, src, 0, 0, w, h, SRCCOPY));
    // Column 7 * 5 / 10 = 3 and row 5 * 3 / 6 = 2, and (6, 4) leads to the same source pixel.
    EXPECT_EQ(big.get(7, 5), RGB(8, 132, 255));
    EXPECT_EQ(big.get(6, 4), RGB(8, 132, 255));

    SelectObject(src, old);
    DeleteObject(pal);
    DeleteObject(hi);
    DeleteDC(src);
}

TEST(DIBSection, BitfieldMasksDecideTheChannels) {
    struct {
        BITMAPINFOHEADER h;
        // With BI_BITFIELDS the three channel masks follow the header in the place of the colour
        // table.
        DWORD masks[3];
    } bi{};
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = 2;
    bi.h.biHeight = 1;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 16;
    bi.h.biCompression = BI_BITFIELDS;
    bi.masks[0] = 0xf800;  // 5-6-5
    bi.masks[1] = 0x07e0;
    bi.masks[2] = 0x001f;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, (BITMAPINFO*)&bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    ((uint16_t*)bits)[0] = 0x07e0;  // full green
    ((uint16_t*)bits)[1] = (16 << 11) | (1 << 5);
    DIBSECTION ds{};
    ASSERT_EQ(GetObject(bm, sizeof ds, &ds), (int)sizeof ds);
    EXPECT_EQ(ds.dsBmih.biCompression, (DWORD)BI_BITFIELDS);
    EXPECT_EQ(ds.dsBitfields[0], 0xf800u);

    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, bm);
    Surface dst(2, 1);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 1, src, 0, 0, SRCCOPY));
    // Read as 5-5-5, the value 0x07e0 would give RGB(8, 255, 0), so this result shows that the
    // masks were used.
    EXPECT_EQ(dst.get(0, 0), RGB(0, 255, 0));
    // Red 16 of 31 widens to 132; green has six bits here, so 1 becomes 1 << 2 = 4.
    EXPECT_EQ(dst.get(1, 0), RGB(132, 4, 0));
    SelectObject(src, old);
    DeleteObject(bm);
    DeleteDC(src);
}

TEST(DIBSection, RejectsUnusableHeaders) {
    BITMAPINFO bi = Header24(4, 4);
    // A non-null start value lets the check below prove that a failed call clears the pointer.
    void* bits = (void*)1;
    bi.bmiHeader.biBitCount = 12;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    bi = Header24(0, 4);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // A row of 300000 bytes times 100000 rows is 30 billion bytes, more than 32 bits can count.
    bi = Header24(100000, 100000);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

// Stands in for a real window so that a test can count how often its surface is shown.
struct CountingWindow : plat::Window {
    int presents = 0;
    void present() override { presents++; }
};

// A DC from GetDC draws straight on the window's surface, and ReleaseDC presents that surface only
// if something was drawn since. Both the idle and the drawn case return 1, so the counter is what
// tells them apart.
TEST(WindowDC, DrawsOnTheWindowSurfaceAndPresentsOnReleaseOnlyWhenDrawn) {
    CountingWindow win;
    plat::InitSurface(win.surface, 8, 6);
    HDC dc = GetDC(&win);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ReleaseDC(&win, dc), 1);
    EXPECT_EQ(win.presents, 0);

    dc = GetDC(&win);
    HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    ASSERT_TRUE(::Rectangle(dc, 1, 1, 4, 4));
    SelectObject(dc, old);
    EXPECT_EQ(ReleaseDC(&win, dc), 1);
    EXPECT_EQ(win.presents, 1);
    // Rectangle 1,1,4,4 has its outline on rows and columns 1 and 3, which leaves (2, 2) as the
    // only brush pixel.
    EXPECT_EQ(win.surface.row(2)[2 * 3], 255);  // inside the outline
    EXPECT_EQ(win.surface.row(1)[1 * 3], 0);    // black outline

    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), plat::Display().bitsPixel);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), plat::Display().dpiY);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

    // A memory DC is not released through ReleaseDC, nor a window DC by
    // another window.
    Surface mem(2, 2);
    EXPECT_EQ(ReleaseDC(nullptr, mem.dc), 0);
    // The refused release must leave the memory DC working.
    EXPECT_TRUE(::Rectangle(mem.dc, 0, 0, 2, 2));
    CountingWindow other;
    dc = GetDC(&win);
    // A refusal leaves the DC with its owner, so the release by win that follows still succeeds.
    EXPECT_EQ(ReleaseDC(&other, dc), 0);
    EXPECT_EQ(ReleaseDC(&win, dc), 1);
}

}  // namespace
