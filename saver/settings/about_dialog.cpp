// The about box: icon, title and two links (e-mail and homepage).
#include <QDesktopServices>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <functional>

#include "saver/core/viewinfo.h"
#include "saver/settings/config_dialog.h"
#include "saver/settings/dialog_units.h"

// Builds the modal about box that the settings dialog opens through CreateAboutDialog. The
// constructor creates each control as a child of the dialog and registers its rectangle in dialog
// units, then places them together and fixes the window size. The two link labels paint themselves
// and hand their target to the desktop on a completed click, without telling the dialog.
const char kAboutEmail[] = "orrelune@example.org";
const char kAboutHomepage[] = "https://www.example.org/orrelune/";

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// A static text that works as a link: blue, underlined, on the button-face
// colour, with the hand cursor; a click anywhere on it opens its target.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, QString target, QWidget* parent)
        : QLabel(text, parent), target_(std::move(target)) {
        QFont f = font();
        f.setUnderline(true);
        linkFont_ = f;
        setCursor(Qt::PointingHandCursor);
        // The label takes the underlined font too, so that measuring it agrees with what
        // paintEvent draws from linkFont_.
        setFont(linkFont_);
    }
    const QString& target() const { return target_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.setFont(linkFont_);
        p.setPen(QColor(0, 0, 255));
        // At most 127 characters are drawn; the target is a separate string and is not shortened.
        QString t = text().left(127);
        p.drawText(QRect(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, t);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) pressed_ = true;
    }
    // The target opens when a left press and its release both happen on the label, so dragging off
    // before letting go cancels the click. pressed_ is cleared on any release.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && pressed_ && rect().contains(e->position().toPoint()))
            QDesktopServices::openUrl(QUrl(target_));
        pressed_ = false;
    }

private:
    QString target_;
    QFont linkFont_;
    bool pressed_ = false;
};

class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget* parent) : QDialog(parent) {
        setFont(DialogUnits::DialogFont());
        setWindowTitle(U("バージョン情報(Orrelune)"));
        setWindowIcon(QIcon(QStringLiteral(":/icons/100-32.png")));
        // The units are derived from the dialog font, so setFont has to run before this.
        DialogUnits du(font());

        auto* ok = new QPushButton(U("OK"), this);
        ok->setObjectName(QStringLiteral("OK"));
        ok->setDefault(true);
        du.add(ok, 173, 25, 50, 14, DialogUnits::Button);
        connect(ok, &QPushButton::clicked, this, [this] { done(IDOK); });

        auto* icon = new QLabel(this);
        icon->setPixmap(QIcon(QStringLiteral(":/icons/100-32.png")).pixmap(32, 32));
        du.add(icon, 13, 23, 20, 20, DialogUnits::Fixed);
        icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        auto* title = new QLabel(U("Orrelune  Ver 1.22"), this);
        du.add(title, 46, 23, 83, 11, DialogUnits::Text);

        auto* email = new LinkLabel(U("EMail : ") + U(kAboutEmail), U("mailto:") + U(kAboutEmail), this);
        email->setObjectName(QStringLiteral("EMAIL_LINK"));
        du.add(email, 45, 60, 171, 10, DialogUnits::Text);
        auto* homepage = new LinkLabel(U("URL  : ") + U(kAboutHomepage), U(kAboutHomepage), this);
        homepage->setObjectName(QStringLiteral("HOMEPAGE_LINK"));
        du.add(homepage, 45, 73, 143, 10, DialogUnits::Text);

        // Positions the controls registered by add, so it follows the last of them.
        du.place();
        setFixedSize(du.size(235, 125));
    }
    // Escape and the window's close button arrive here and end with the same kind of code as the
    // OK button, IDCANCEL instead of IDOK.
    void reject() override { done(IDCANCEL); }
};

}  // namespace

// The caller owns the returned dialog.
QDialog* CreateAboutDialog(QWidget* parent) { return new AboutDialog(parent); }
