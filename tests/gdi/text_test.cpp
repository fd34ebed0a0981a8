// Text drawn with real fonts on a surface: glyphs come from installed faces,
// the cell is placed at the given top-left corner, heights follow LOGFONT.
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "gdi_test_support.h"
#include "platform/gdi/text.h"

using gditest::Surface;

namespace {

// The status text's built-in default font.
LOGFONTA DefaultStatusFont() {
    LOGFONTA lf{};
    lf.lfHeight = -16;
    lf.lfWeight = FW_NORMAL;
    lf.lfItalic = 1;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfOutPrecision = 3;
    lf.lfClipPrecision = 2;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = 49;
    std::strcpy(lf.lfFaceName, "ＭＳ ゴシック");
    return lf;
}

// Lays the text out as the font draws it and checks that every glyph is a
// real glyph (not the missing-glyph box) of an installed family.
void ExpectAllGlyphsInstalled(const QFont& font, const QString& s) {
    QTextLayout layout(s, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QStringList installed = QFontDatabase::families();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        QRawFont raw = run.rawFont();
        EXPECT_TRUE(installed.contains(raw.familyName())) << raw.familyName().toStdString();
        for (quint32 g : run.glyphIndexes()) {
            EXPECT_NE(g, 0u) << s.toStdString() << " in " << raw.familyName().toStdString();
            glyphs++;
        }
    }
    EXPECT_EQ(glyphs, s.size()) << s.toStdString();
}

TEST(Text, StatusLineAndSpinnerUseInstalledJapaneseGothic) {
    LOGFONTA lf = DefaultStatusFont();
    HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, nullptr);
    Surface s(400, 60);
    HGDIOBJ old = SelectObject(s.dc, font);
    HGDIOBJ oldBrush = SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
    QFont qf = plat::text::FontOf(s.dc);
    EXPECT_EQ(qf.families().value(0), QString("Noto Sans Mono CJK JP"));
    EXPECT_TRUE(qf.italic());
    EXPECT_EQ(qf.pixelSize(), 16);

    const char* texts[] = {"FILE : テスト.jpg", "｜", "／", "―", "＼", "Now Loading･･･ ♪"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        QString qs = QString::fromUtf8(t);
        ExpectAllGlyphsInstalled(qf, qs);
        // Each character also belongs to the face the gothic name resolved to.
        QRawFont raw = QRawFont::fromFont(qf);
        for (QChar ch : qs) EXPECT_TRUE(raw.supportsCharacter(ch)) << (int)ch.unicode();

        SetBkMode(s.dc, TRANSPARENT);
        SetTextColor(s.dc, RGB(255, 255, 255));
        ASSERT_TRUE(TextOutA(s.dc, 10, 10, t, (int)std::strlen(t)));
        SIZE ext{};
        ASSERT_TRUE(GetTextExtentPoint32A(s.dc, t, (int)std::strlen(t), &ext));
        EXPECT_GT(ext.cx, 0);
        // Ink lands inside the text cell (with a little room for the slant).
        int changed = 0, outside = 0;
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++)
                if (s.get(x, y) != 0) {
                    changed++;
                    if (x < 8 || x > 10 + ext.cx + 4 || y < 10 || y >= 10 + ext.cy) outside++;
                }
        EXPECT_GT(changed, 10);
        EXPECT_EQ(outside, 0);
        ::Rectangle(s.dc, -1, -1, s.w + 1, s.h + 1);  // back to black for the next text
    }
    SelectObject(s.dc, oldBrush);
    SelectObject(s.dc, old);
    DeleteObject(font);
}

// A font's escapement turns the text counter-clockwise about the cell's
// top-left corner: the ink's box is the upright cell turned that way.
TEST(Text, EscapementTurnsTheTextAboutItsCorner) {
    struct Case {
        LONG escapement;
        int dx0, dy0, dx1, dy1;  // the box of ink, in units of the cell's width w and height h
    } cases[] = {
        {0, 0, 0, 1, 1},      // x .. x+w, y .. y+h
        {3600, 0, 0, 1, 1},   // a whole turn
        {900, 0, -1, 1, 0},   // up: x .. x+h, y-w .. y
        {1800, -1, -1, 0, 0}, // upside down, to the left
        {2700, -1, 0, 0, 1},  // down: x-h .. x, y .. y+w
        {-900, -1, 0, 0, 1},  // clockwise is a negative escapement
    };
    const char* t = "FILE : ABCDEFGHIJ";
    const int x0 = 200, y0 = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escapement);
        LOGFONTA lf = DefaultStatusFont();
        lf.lfItalic = 0;
        lf.lfEscapement = c.escapement;
        HFONT font = CreateFontIndirectA(&lf);
        Surface s(400, 400);
        HGDIOBJ old = SelectObject(s.dc, font);
        SetBkMode(s.dc, TRANSPARENT);
        SetTextColor(s.dc, RGB(255, 255, 255));
        SIZE ext{};
        ASSERT_TRUE(GetTextExtentPoint32A(s.dc, t, (int)std::strlen(t), &ext));
        ASSERT_TRUE(TextOutA(s.dc, x0, y0, t, (int)std::strlen(t)));
        int left = s.w, top = s.h, right = -1, bottom = -1;
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++)
                if (s.get(x, y) != 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << "no ink";
        // Turned a quarter, the text's length runs along y.
        bool turned = c.escapement % 1800 != 0;
        int w = turned ? ext.cy : ext.cx, h = turned ? ext.cx : ext.cy;
        int bx0 = x0 + c.dx0 * w, bx1 = x0 + c.dx1 * w, by0 = y0 + c.dy0 * h, by1 = y0 + c.dy1 * h;
        const int slack = 3;
        EXPECT_GE(left, bx0 - slack);
        EXPECT_LE(right, bx1 + slack);
        EXPECT_GE(top, by0 - slack);
        EXPECT_LE(bottom, by1 + slack);
        // And the ink fills most of the long side.
        EXPECT_GT(turned ? bottom - top : right - left, ext.cx * 3 / 4);
        SelectObject(s.dc, old);
        DeleteObject(font);
    }
}

TEST(Text, OpaqueModeFillsTheCellWithTheBackgroundColour) {
    Surface s(200, 40);
    SetBkMode(s.dc, OPAQUE);
    SetBkColor(s.dc, RGB(0, 0, 255));
    SetTextColor(s.dc, RGB(255, 255, 255));
    const char* t = "― Now";
    SIZE ext{};
    ASSERT_TRUE(GetTextExtentPoint32A(s.dc, t, (int)std::strlen(t), &ext));
    ASSERT_TRUE(TextOutA(s.dc, 5, 3, t, (int)std::strlen(t)));
    EXPECT_EQ(s.get(5, 3), RGB(0, 0, 255));
    EXPECT_EQ(s.get(5 + ext.cx - 1, 3 + ext.cy - 1), RGB(0, 0, 255));
    EXPECT_EQ(s.get(4, 3), 0u);
    EXPECT_EQ(s.get(5 + ext.cx, 3), 0u);
    EXPECT_EQ(s.get(5, 3 + ext.cy), 0u);
}

TEST(Text, HeightSignSelectsEmOrCellHeight) {
    Surface s(10, 10);
    for (LONG h : {-12, -32, 14, 20, 43}) {
        LOGFONTA lf = DefaultStatusFont();
        lf.lfItalic = 0;
        lf.lfHeight = h;
        std::strcpy(lf.lfFaceName, "ＭＳ Ｐゴシック");
        HFONT f = CreateFontIndirectA(&lf);
        HGDIOBJ old = SelectObject(s.dc, f);
        QFont qf = plat::text::FontOf(s.dc);
        EXPECT_EQ(qf.families().value(0), QString("Noto Sans CJK JP"));
        SIZE ext{};
        ASSERT_TRUE(GetTextExtentPoint32A(s.dc, "A", 1, &ext));
        if (h < 0) {
            EXPECT_EQ(qf.pixelSize(), -h);
        } else {
            EXPECT_LE(ext.cy, h) << h;
            EXPECT_GE(ext.cy, h - 2) << h;
        }
        SelectObject(s.dc, old);
        DeleteObject(f);
    }
}

TEST(Text, DrawsFromAnotherThreadWithAFontDeletedOnThisOne) {
    Surface s(120, 30);
    LOGFONTA lf = DefaultStatusFont();
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(s.dc, font);
    // As the slideshow thread draws the status text until it ends, and the
    // main thread then tears the view down.
    std::thread([&] {
        SetTextColor(s.dc, RGB(0, 255, 0));
        SetBkMode(s.dc, TRANSPARENT);
        EXPECT_TRUE(TextOutA(s.dc, 0, 0, "[ 3 / 10 ]", 10));
    }).join();
    int green = 0;
    for (COLORREF c : s.pixels()) green += GetGValue(c) > 0;
    EXPECT_GT(green, 10);
    SelectObject(s.dc, old);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(TextOutA(s.dc, 0, 0, "x", 1));
}

}  // namespace
