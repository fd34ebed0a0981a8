// Text on surfaces: fonts from LOGFONT records, drawn with Qt straight onto
// the surface memory. The gothic face names of the settings resolve to the
// installed Japanese gothic families.
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/gdi/gdi_private.h"
#include "platform/gdi/pixels.h"
#include "platform/gdi/text.h"

using namespace plat;

namespace {

// Serialises font resolution and text drawing; text is drawn from the GUI
// thread (loading line) and the slideshow thread (status text).
std::mutex& TextMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// Qt's fonts need a running QGuiApplication; without one text is refused.
bool HaveGuiApp() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

struct FaceAlias {
    const char* name;
    const char* candidates[3];
};

// Monospaced and proportional gothic faces named in settings files, and the
// installed families that stand for them, best first.
const FaceAlias kFaceAliases[] = {
    {"ＭＳ ゴシック", {"Noto Sans Mono CJK JP", "IPAGothic", "Noto Sans CJK JP"}},
    {"MS Gothic", {"Noto Sans Mono CJK JP", "IPAGothic", "Noto Sans CJK JP"}},
    {"ＭＳ Ｐゴシック", {"Noto Sans CJK JP", "IPAPGothic", "IPAGothic"}},
    {"MS PGothic", {"Noto Sans CJK JP", "IPAPGothic", "IPAGothic"}},
    {"MS UI Gothic", {"Noto Sans CJK JP", "IPAPGothic", "IPAGothic"}},
};

// Families that carry Japanese glyphs, tried for characters a chosen face lacks.
const char* const kJapaneseFallbacks[] = {"Noto Sans CJK JP", "IPAPGothic", "IPAGothic"};

QString FirstInstalled(const char* const* names, int n) {
    const QStringList families = QFontDatabase::families();
    for (int i = 0; i < n; i++)
        if (names[i] && families.contains(QString::fromUtf8(names[i]), Qt::CaseInsensitive))
            return QString::fromUtf8(names[i]);
    return QString();
}

QFont MakeQFont(const LOGFONTA& lf) {
    char face[LF_FACESIZE + 1];
    std::memcpy(face, lf.lfFaceName, LF_FACESIZE);
    face[LF_FACESIZE] = '\0';
    QString family = text::ResolveFace(face);

    QStringList families;
    families << family;
    for (const char* fb : kJapaneseFallbacks) {
        QString f = QString::fromUtf8(fb);
        if (!families.contains(f, Qt::CaseInsensitive)) families << f;
    }
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    int weight = lf.lfWeight <= 0 ? FW_NORMAL : lf.lfWeight;
    if (weight > 1000) weight = 1000;
    font.setWeight(QFont::Weight(weight));
    font.setKerning(false);

    // Negative height: the character (em) height; positive: the cell
    // height, ascent plus descent; zero: a default size.
    LONG h = lf.lfHeight;
    if (h < 0) {
        font.setPixelSize(h == INT32_MIN ? 4096 : std::min<LONG>(-h, 4096));
    } else if (h == 0) {
        font.setPixelSize(16);
    } else {
        const int ref = 100;
        font.setPixelSize(ref);
        int cell = QFontMetrics(font).height();
        int px = cell > 0 ? (int)std::lround((double)std::min<LONG>(h, 4096) * ref / cell) : h;
        font.setPixelSize(px > 0 ? px : 1);
        // Rounding of the metrics can leave the cell a pixel too tall.
        while (px > 1 && QFontMetrics(font).height() > h) font.setPixelSize(--px);
    }
    if (lf.lfWidth > 0) {
        // A requested average character width stretches the face.
        int avg = QFontMetrics(font).averageCharWidth();
        if (avg > 0) font.setStretch(std::clamp((int)std::lround(100.0 * lf.lfWidth / avg), 1, 4000));
    }
    return font;
}

// The Qt font of a font object, made on first use (text mutex held).
const QFont& QtFont(Font* f) {
    if (!f->impl) f->impl = std::make_shared<QFont>(MakeQFont(f->lf));
    return *static_cast<QFont*>(f->impl.get());
}

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

namespace plat::text {

QString ResolveFace(const char* face) {
    if (!face || !*face) return FirstInstalled(kJapaneseFallbacks, 3);
    for (const FaceAlias& a : kFaceAliases)
        if (std::strcmp(face, a.name) == 0) {
            QString found = FirstInstalled(a.candidates, 3);
            if (!found.isEmpty()) return found;
        }
    return QString::fromUtf8(face);
}

QFont FontOf(HDC hdc) {
    DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc || !HaveGuiApp()) return QFont();
    std::lock_guard<std::mutex> lock(TextMutex());
    return QtFont(gdi::CurrentFont(dc));
}

}  // namespace plat::text

int SetBkMode(HDC hdc, int mode) {
    DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc) return 0xFFFFFFFF;
    COLORREF old = dc->bkColor;
    dc->bkColor = color & 0x00ffffff;
    return old;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc) return 0xFFFFFFFF;
    COLORREF old = dc->textColor;
    dc->textColor = color & 0x00ffffff;
    return old;
}

HFONT CreateFontIndirectA(const LOGFONTA* lplf) {
    if (!lplf) return nullptr;
    Font* f = new (std::nothrow) Font;
    if (!f) return nullptr;
    f->lf = *lplf;
    f->lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    return f;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, SIZE* psizl) {
    DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc || !psizl || c < 0 || (c > 0 && !lpString) || !HaveGuiApp()) return FALSE;
    std::lock_guard<std::mutex> lock(TextMutex());
    QFontMetrics fm(QtFont(gdi::CurrentFont(dc)));
    QString s = QString::fromUtf8(lpString, c);
    psizl->cx = c ? fm.horizontalAdvance(s) : 0;
    psizl->cy = fm.height();
    return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
    DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc || c < 0 || (c > 0 && !lpString) || !HaveGuiApp()) return FALSE;
    if (c == 0) return TRUE;
    gdi::SurfaceLock surfaceLock(dc);
    Bitmap& bm = *dc->bitmap;
    // Text is drawn on 24-bit top-down surfaces only.
    if (!gdi::IsPlainSurface(bm) || bm.width <= 0 || bm.height <= 0 ||
        bm.pixels.size() < (size_t)bm.stride * bm.height)
        return FALSE;
    std::lock_guard<std::mutex> lock(TextMutex());
    const QFont& font = QtFont(gdi::CurrentFont(dc));
    QFontMetrics fm(font);
    QString s = QString::fromUtf8(lpString, c);
    // Upright text stays near its cell's rows (a cell's height above and
    // below allow for glyphs that reach past it); turned text may go anywhere.
    if (gdi::CurrentFont(dc)->lf.lfEscapement % 3600 == 0)
        MarkDrawnRows(dc, (int)std::max<int64_t>(0, (int64_t)y - fm.height()),
                      (int)std::min<int64_t>(bm.height, (int64_t)y + 2 * (int64_t)fm.height()));
    else
        MarkDrawn(dc);

    QImage image(bm.pixels.data(), bm.width, bm.height, bm.stride, QImage::Format_BGR888);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // (x, y) is the top-left corner of the text cell. An escapement (tenths
    // of a degree, counter-clockwise) turns the cell and its baseline about
    // that corner; upright text is drawn without any transformation.
    LONG escapement = gdi::CurrentFont(dc)->lf.lfEscapement % 3600;
    if (escapement != 0) {
        p.translate(x, y);
        p.rotate(-escapement / 10.0);
        x = y = 0;
    }
    if (dc->bkMode == OPAQUE)
        p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(dc->bkColor));
    p.setFont(font);
    p.setPen(ToQColor(dc->textColor));
    p.drawText(QPoint(x, y + fm.ascent()), s);
    p.end();
    return TRUE;
}
