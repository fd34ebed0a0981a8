// The status text as it lands on the Back surface, drawn with a real font.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi_internal.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"

namespace {

// Runs DrawStatusText on an off-screen bitmap and requires every pixel to equal a second bitmap,
// on which the test draws the expected strings itself. Each Surface bundles a memory DC with its
// own bitmap and a font that the caller provides. The drawing code takes its input from the view
// info that GetViewInfo returns, so the fields and the target DC must be set before the call.
struct Surface {
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ oldBitmap = 0, oldFont = 0;
    Surface(int w, int h, HFONT font) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        oldBitmap = SelectObject(dc, bitmap);
        oldFont = SelectObject(dc, font);
    }
    // The bitmap is deselected before it is deleted, because GDI does not delete a bitmap that is
    // still selected into a DC.
    ~Surface() {
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    std::vector<uint8_t> Pixels() const {
        auto* bm = static_cast<plat::Bitmap*>(bitmap);
        return bm->pixels;
    }
    COLORREF At(int x, int y) const {
        auto* bm = static_cast<plat::Bitmap*>(bitmap);
        // A pixel takes three bytes in the order blue, green, red, so x = 5 starts at byte 15 of
        // the row.
        const uint8_t* p = bm->row(y) + x * 3;
        return RGB(p[2], p[1], p[0]);
    }
};

TEST(StatusPixels, TextAndShadowOverThePictureWithoutABackgroundBox) {
    LOGFONTA lf{};
    lf.lfHeight = -16;
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    std::strcpy(lf.lfFaceName, "IPAGothic");
    HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, nullptr);

    const int W = 320, H = 240;
    Surface back(W, H, font), reference(W, H, font);
    LPVIEWINFO v = GetViewInfo();
    std::memset(v, 0, sizeof(*v));
    char path[] = "/pics/A.JPG";
    char* list[10] = {path, path, path, path, path, path, path, path, path, path};
    v->lpPictureList = list;
    v->nPictureCount = 10;
    v->nPictureIndex = 2;
    v->nClientWidth = W;
    v->nClientHeight = H;
    v->cfFont.rgbColors = RGB(255, 255, 0);
    v->hdcBack = back.dc;
    SetBkMode(back.dc, OPAQUE);  // the status text sets its own mode
    DrawStatusText();

    // The same strings drawn by hand where they belong.
    SetBkMode(reference.dc, TRANSPARENT);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(reference.dc, "[ 3 / 10 ]", 10, &size));
    ASSERT_GT(size.cx, 0);
    // Each shadow comes before its text, so that the text covers it where they overlap. The shadow
    // colour is 255 minus each channel: (255, 255, 0) gives (0, 0, 255).
    struct {
        int x, y;
        const char* text;
        COLORREF color;
    } parts[] = {{11, 11, "FILE : A.JPG", RGB(0, 0, 255)},
                 {10, 10, "FILE : A.JPG", RGB(255, 255, 0)},
                 {W - size.cx - 9, H - size.cy - 9, "[ 3 / 10 ]", RGB(0, 0, 255)},
                 {W - size.cx - 10, H - size.cy - 10, "[ 3 / 10 ]", RGB(255, 255, 0)}};
    for (const auto& p : parts) {
        SetTextColor(reference.dc, p.color);
        TextOutA(reference.dc, p.x, p.y, p.text, (int)std::strlen(p.text));
    }
    EXPECT_EQ(back.Pixels(), reference.Pixels());

    // Both colours are there, and the background between the letters stays
    // black (a transparent background).
    int text = 0, shadow = 0, black = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 140; ++x) {
            COLORREF c = back.At(x, y);
            text += c == RGB(255, 255, 0);
            shadow += c == RGB(0, 0, 255);
            black += c == 0;
        }
    // Two blank surfaces would also compare equal, so these counts prove that something was drawn.
    EXPECT_GT(text, 20);
    EXPECT_GT(shadow, 5);
    EXPECT_GT(black, 140 * 40 / 2);
    EXPECT_EQ(back.At(W - 5, H - 5), RGB(0, 0, 0));
    // The view info outlives this test, while the path list and the DC it points to do not.
    std::memset(v, 0, sizeof(*v));
    DeleteObject(font);
}

}  // namespace
