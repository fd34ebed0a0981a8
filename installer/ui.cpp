// Message boxes of the installer, owned by its hidden window; on a terminal
// (no display, or asked for) the same texts and questions go to stdout and
// the answers are read from stdin.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>

#include "installer/vksinst.h"

namespace vks {
namespace {

// The hidden 640 x 480 window: Escape or F12 destroys it, and its end
// ends the application's event loop.
class MainWindow : public QWidget {
public:
    MainWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setObjectName(QString::fromUtf8(kCaption));
        setWindowTitle(QString::fromUtf8(kCaption));
        setGeometry(0, 0, 640, 480);
        setCursor(Qt::ArrowCursor);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);
        // Makes close() delete the window instead of only hiding it; without this the destroyed
        // signal below would not fire on Escape or F12.
        setAttribute(Qt::WA_DeleteOnClose);
        // Posted rather than handled on the spot, so the quit is taken up by the event loop after
        // the window's destruction has finished.
        QObject::connect(this, &QObject::destroyed, [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_F12) {
            close();
            return;
        }
        QWidget::keyPressEvent(e);
    }
};

// Becomes null by itself when the window is deleted, so a window closed by a key leaves no
// dangling parent for later boxes.
QPointer<QWidget> g_window;

// The cast gives null both when there is no application object and when it is not a QApplication,
// which widgets need.
bool UseMessageBoxes() {
    return !Env().terminal && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Only the low four bits of type count here, the icon bits are dropped; anything but OK and Yes/No
// is asked as OK/Cancel.
int AskOnTerminal(const std::string& text, unsigned type) {
    const unsigned buttons = type & 0xF;
    std::printf("%s: %s\n", kCaption, text.c_str());
    if (buttons == kMbOk) {
        std::fflush(stdout);
        return kIdOk;
    }
    const bool yesNo = buttons == kMbYesNo;
    const int first = yesNo ? kIdYes : kIdOk, second = yesNo ? kIdNo : kIdCancel;
    // The question and its automatic answer are still printed, so the output shows what was agreed
    // to.
    if (Env().yes) {
        std::printf("%s\n", yesNo ? "はい" : "OK");
        std::fflush(stdout);
        return first;
    }
    for (;;) {
        std::printf(yesNo ? "[はい: y / いいえ: n] " : "[OK: y / キャンセル: n] ");
        std::fflush(stdout);
        std::string line;
        if (!std::getline(std::cin, line)) {
            std::printf("\n");
            return second;  // no more answers: the safe one
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // The cast matters for the UTF-8 bytes of the Japanese answers: a negative char passed to
        // tolower is undefined.
        for (char& c : line) c = (char)std::tolower((unsigned char)c);
        // An empty line takes the first answer, like the default button of the box; an unknown
        // word asks again.
        if (line.empty() || line == "y" || line == "yes" || line == "ok" || line == "はい") return first;
        if (line == "n" || line == "no" || line == "c" || line == "cancel" || line == "いいえ" || line == "キャンセル")
            return second;
    }
}

}  // namespace

// Returns 1 even when no window is made, as on a terminal; a second call keeps the existing
// window.
int CreateMainWindow() {
    if (UseMessageBoxes() && !g_window) g_window = new MainWindow;
    return 1;
}

void DestroyMainWindow() {
    // At the end of the run: no quit to post to anybody.
    if (!g_window) return;
    // Must come before the delete, which would otherwise emit destroyed and post a Quit event.
    QObject::disconnect(g_window.data(), &QObject::destroyed, nullptr, nullptr);
    delete g_window.data();
}

int MessageBox(const std::string& text, unsigned type) {
    if (Env().yes || !UseMessageBoxes()) return AskOnTerminal(text, type);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
        case kMbIconError: icon = QMessageBox::Critical; break;
        case kMbIconQuestion: icon = QMessageBox::Question; break;
        case kMbIconExclamation: icon = QMessageBox::Warning; break;
        case kMbIconInformation: icon = QMessageBox::Information; break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((type & 0xF) == kMbOkCancel) buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if ((type & 0xF) == kMbYesNo) buttons = QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(icon, QString::fromUtf8(kCaption), QString::fromUtf8(text.c_str()), buttons, g_window.data());
    box.setDefaultButton((type & 0xF) == kMbYesNo ? QMessageBox::Yes : QMessageBox::Ok);
    // The buttons in the language of the texts.
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } labels[] = {{QMessageBox::Ok, "OK"},
                  {QMessageBox::Cancel, "キャンセル"},
                  {QMessageBox::Yes, "はい(&Y)"},
                  {QMessageBox::No, "いいえ(&N)"}};
    // button() gives null for a button this box lacks, so only those shown are relabelled; their
    // return codes stay the same.
    for (const auto& l : labels)
        if (QAbstractButton* b = box.button(l.button)) b->setText(QString::fromUtf8(l.text));
    switch (box.exec()) {
        case QMessageBox::Cancel: return kIdCancel;
        case QMessageBox::Yes: return kIdYes;
        case QMessageBox::No: return kIdNo;
        case QMessageBox::Ok: return kIdOk;
        // A box dismissed without a known button counts as a refusal where one exists: No or
        // Cancel, and OK for a plain message.
        default: return (type & 0xF) == kMbYesNo ? kIdNo : ((type & 0xF) == kMbOk ? kIdOk : kIdCancel);
    }
}

}  // namespace vks
