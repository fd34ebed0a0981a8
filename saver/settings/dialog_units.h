// Dialog templates in dialog units: x units are a quarter of the dialog
// font's average character width, y units an eighth of its height. Controls
// are registered with their template rectangles and placed in one go, after
// their texts are known: when some text would not fit its rectangle at the
// plain conversion, the x unit grows for the whole dialog, so that the
// dialog keeps its proportions and no text is cut.
#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>
#include <vector>

class DialogUnits {
public:
    // How a control's needed width is measured.
    enum Fit {
        Fixed,    // no text to fit (lists, edits, sliders, frames)
        Text,     // one-line label: its text
        Wrapped,  // word-wrapped label: all lines within the height
        Hint,     // check boxes, drop-down lists: the style's size hint
        Button,   // push buttons: the text with a small margin
        Natural,  // its own size hint at the template position
        Least,    // lists: the minimum width the control was given
    };

    explicit DialogUnits(const QFont& font);

    // The font the dialog templates name, resolved to an installed face.
    static QFont DialogFont();

    void add(QWidget* w, int x, int y, int cx, int cy, Fit fit);
    // Chooses the x unit and sets every registered control's geometry.
    void place();

    int px(int dluX) const;
    int py(int dluY) const;
    QSize size(int cx, int cy) const { return QSize(px(cx), py(cy)); }

    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }
    double scaleX() const { return scaleX_; }

private:
    struct Item {
        QWidget* w;
        int x, y, cx, cy;
        Fit fit;
    };
    int needed(const Item& it) const;

    int baseX_ = 6, baseY_ = 12;
    double scaleX_ = 1.0;
    std::vector<Item> items_;
};
