#include "saver/settings/dialog_units.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <cmath>

namespace {
// MulDiv-style rounding of a * b / c for non-negative values.
int Scale(int a, double b, double c) { return (int)std::floor(a * b / c + 0.5); }
}  // namespace

QFont DialogUnits::DialogFont() {
    // "ＭＳ Ｐゴシック" 9 pt: the proportional Japanese gothic that is installed.
    QFont f;
    f.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                   QStringLiteral("Droid Sans Fallback")});
    f.setPointSize(9);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics fm(font);
    // The average width of the Latin letters, as the platform measures it.
    int w = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX_ = (w / 26 + 1) / 2;
    baseY_ = fm.height();
    if (baseX_ < 1) baseX_ = 1;
    if (baseY_ < 1) baseY_ = 1;
}

int DialogUnits::px(int dluX) const { return Scale(dluX, baseX_ * scaleX_, 4); }
int DialogUnits::py(int dluY) const { return Scale(dluY, baseY_, 8); }

void DialogUnits::add(QWidget* w, int x, int y, int cx, int cy, Fit fit) { items_.push_back({w, x, y, cx, cy, fit}); }

int DialogUnits::needed(const Item& it) const {
    QFontMetrics fm(it.w->font());
    switch (it.fit) {
    case Text: {
        auto* l = static_cast<QLabel*>(it.w);
        return fm.horizontalAdvance(l->text()) + 2;
    }
    case Wrapped: {
        auto* l = static_cast<QLabel*>(it.w);
        int h = py(it.cy);
        int w = fm.horizontalAdvance(QStringLiteral("国")) * 2;
        while (w < 2000 && l->heightForWidth(w) > h) w += 2;
        return w;
    }
    case Hint:
        return it.w->sizeHint().width();
    case Least:
        return it.w->minimumWidth();
    case Button: {
        auto* b = static_cast<QAbstractButton*>(it.w);
        return fm.horizontalAdvance(b->text().remove(QLatin1Char('&'))) + 12;
    }
    default:
        return 0;
    }
}

void DialogUnits::place() {
    scaleX_ = 1.0;
    for (const Item& it : items_) {
        int want = needed(it);
        if (want <= 0 || it.cx <= 0) continue;
        double s = want * 4.0 / (it.cx * (double)baseX_);
        if (s > scaleX_) scaleX_ = s;
    }
    if (scaleX_ > 2.5) scaleX_ = 2.5;
    // Round the unit up to a quarter pixel so that positions stay on a grid.
    scaleX_ = std::ceil(scaleX_ * baseX_ * 4.0) / (baseX_ * 4.0);

    for (const Item& it : items_) {
        QRect r(px(it.x), py(it.y), px(it.x + it.cx) - px(it.x), py(it.y + it.cy) - py(it.y));
        switch (it.fit) {
        case Hint: {
            // Drop-down lists: the template height includes the open list;
            // the closed box takes the style's height. Check boxes keep
            // their centre line when the style needs more height.
            int h = it.w->sizeHint().height();
            if (qobject_cast<QComboBox*>(it.w)) {
                r.setHeight(h);
            } else if (h > r.height()) {
                r.translate(0, -(h - r.height()) / 2);
                r.setHeight(h);
            }
            break;
        }
        case Text:
        case Button: {
            int h = it.w->sizeHint().height();
            if (h > r.height()) {
                r.translate(0, -(h - r.height()) / 2);
                r.setHeight(h);
            }
            break;
        }
        case Natural:
            r.setSize(it.w->sizeHint());
            break;
        default:
            break;
        }
        it.w->setGeometry(r);
    }
}
