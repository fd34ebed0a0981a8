// The full-screen saver window on a display: a Qt raster window on the
// primary screen, black windows over every other screen, and the mapping of
// Qt's input events to the saver's messages. Everything here runs on the GUI
// thread.
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include <vector>

#include "platform/window/window_internal.h"

namespace plat {
namespace {

POINT ToPoint(const QPointF& p) { return POINT{(LONG)p.x(), (LONG)p.y()}; }

UINT VirtualKeyOf(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return (UINT)key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (UINT)(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Space: return 0x20;
        case Qt::Key_Escape: return 0x1B;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 0x0D;
        case Qt::Key_Tab: return 0x09;
        case Qt::Key_Backspace: return 0x08;
        case Qt::Key_Shift: return 0x10;
        case Qt::Key_Control: return 0x11;
        case Qt::Key_Alt: return 0x12;
        case Qt::Key_Left: return 0x25;
        case Qt::Key_Up: return 0x26;
        case Qt::Key_Right: return 0x27;
        case Qt::Key_Down: return 0x28;
        case Qt::Key_Delete: return 0x2E;
        default: return 0;
    }
}

// The saver's window and its input. `Base` is QRasterWindow when Qt paints
// the frames, QWindow when they are put on the X window directly.
// What the saver window keeps of its owner: nothing once it is detached.
class OwnerLink {
public:
    explicit OwnerLink(SaverWindow* owner) : owner_(owner) {}
    void detach() { owner_ = nullptr; }

protected:
    SaverWindow* owner_;
};

template <class Base>
class SaverQWindowT : public Base, public OwnerLink {
public:
    using Base::isActive;
    using Base::isExposed;
    using Base::setKeyboardGrabEnabled;
    using Base::setMouseGrabEnabled;
    SaverQWindowT(SaverWindow* owner, QScreen* screen) : OwnerLink(owner) {
        QWindow* self = this;
        self->setScreen(screen);
        self->setTitle("orrelun_122");
        self->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        self->setCursor(Qt::BlankCursor);
        self->setGeometry(screen->geometry());
        QObject::connect(self, &QWindow::activeChanged, [this] {
            if (isActive()) {
                wasActive_ = true;
            } else if (wasActive_ && owner_) {
                PostMessageAt(owner_, WM_ACTIVATEAPP, FALSE, 0, ToPoint(QCursor::pos()));
            }
        });
    }
protected:
    void exposeEvent(QExposeEvent* e) override {
        // Keys and the mouse belong to the saver while it covers the screen,
        // whether or not a window manager gave it the focus.
        if (isExposed() && !grabbed_) grabbed_ = setKeyboardGrabEnabled(true) && setMouseGrabEnabled(true);
        Base::exposeEvent(e);
        if (isExposed() && owner_) owner_->repaintPresented();
    }
    void keyPressEvent(QKeyEvent* e) override { key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, false); }
    void mouseMoveEvent(QMouseEvent* e) override {
        post(WM_MOUSEMOVE, buttons(e), MAKELPARAM((int)e->position().x(), (int)e->position().y()), e);
    }
    void mousePressEvent(QMouseEvent* e) override { button(e, 0); }
    void mouseReleaseEvent(QMouseEvent* e) override { button(e, 1); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { button(e, 2); }

private:
    static WPARAM buttons(QMouseEvent* e) {
        WPARAM w = 0;
        if (e->buttons() & Qt::LeftButton) w |= 0x0001;
        if (e->buttons() & Qt::RightButton) w |= 0x0002;
        if (e->buttons() & Qt::MiddleButton) w |= 0x0010;
        return w;
    }
    void post(UINT msg, WPARAM w, LPARAM l, QMouseEvent* e) {
        if (owner_) PostMessageAt(owner_, msg, w, l, ToPoint(e->globalPosition()));
    }
    void button(QMouseEvent* e, int what) {  // 0 down, 1 up, 2 double click
        UINT base;
        switch (e->button()) {
            case Qt::LeftButton: base = WM_LBUTTONDOWN; break;
            case Qt::RightButton: base = WM_RBUTTONDOWN; break;
            case Qt::MiddleButton: base = WM_MBUTTONDOWN; break;
            default: return;
        }
        post(base + what, buttons(e), MAKELPARAM((int)e->position().x(), (int)e->position().y()), e);
    }
    void key(QKeyEvent* e, bool down) {
        if (!owner_) return;
        UINT vk = VirtualKeyOf(e->key());
        // Alt held (or Alt itself, or F10) makes a system key.
        bool sys = (e->modifiers() & Qt::AltModifier) || e->key() == Qt::Key_Alt || e->key() == Qt::Key_F10;
        LPARAM l = 1 | ((LPARAM)(e->nativeScanCode() & 0xFF) << 16);
        if (sys) l |= (LPARAM)1 << 29;
        if (!down) l |= (LPARAM)3 << 30;
        POINT pt = ToPoint(QCursor::pos());
        UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        PostMessageAt(owner_, msg, vk, l, pt);
        if (down && !sys && !e->text().isEmpty()) {
            QString t = e->text();
            PostMessageAt(owner_, WM_CHAR, (WPARAM)t.at(0).unicode(), l, pt);
        }
    }

private:
    bool wasActive_ = false;
    bool grabbed_ = false;
};

// Qt paints the frames: where no X window can take them directly.
class PaintedSaverQWindow : public SaverQWindowT<QRasterWindow> {
public:
    using SaverQWindowT::SaverQWindowT;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!owner_) {
            p.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
            return;
        }
        std::lock_guard<std::mutex> lock(owner_->frameMutex);
        const Bitmap& f = owner_->presentedFrame();
        QImage image(f.pixels.data(), f.width, f.height, f.stride, QImage::Format_BGR888);
        image.setDevicePixelRatio(devicePixelRatio());  // the surface is in device pixels
        p.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
        p.drawImage(0, 0, image);
    }
};

// The frames go from the drawing thread straight to the X window; Qt
// neither paints nor keeps an image of it.
class XSaverQWindow : public SaverQWindowT<QWindow> {
public:
    using SaverQWindowT::SaverQWindowT;
};

class BlackWindow : public QRasterWindow {
public:
    explicit BlackWindow(QScreen* screen) {
        setScreen(screen);
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setCursor(Qt::BlankCursor);
        setGeometry(screen->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::black); }
};

class TopLevelWindow : public SaverWindow {
public:
    explicit TopLevelWindow(QScreen* screen)
        : SaverWindow(WindowKind::TopLevel, (int)(screen->geometry().width() * screen->devicePixelRatio()),
                      (int)(screen->geometry().height() * screen->devicePixelRatio())) {
        // On X11 the frames go to the window from the drawing thread; Qt
        // paints them elsewhere (or where that cannot be set up).
        if (QGuiApplication::platformName() == "xcb") {
            auto* w = new XSaverQWindow(this, screen);
            w->create();
            if (auto p = XPresenter::Create((unsigned long)w->winId(), surface.width, surface.height)) {
                setPresenter(std::move(p));
                window_ = w;
                link_ = w;
            } else {
                delete w;
            }
        }
        if (!window_) {
            auto* w = new PaintedSaverQWindow(this, screen);
            window_ = w;
            link_ = w;
            painted_ = w;
        }
        for (QScreen* s : QGuiApplication::screens())
            if (s != screen) covers_.push_back(new BlackWindow(s));
    }
    ~TopLevelWindow() override { guiDestroy(); }

    void guiShow() override {
        if (!window_) return;
        for (BlackWindow* c : covers_) c->showFullScreen();
        window_->showFullScreen();
        window_->raise();
        window_->requestActivate();
    }
    void guiHide() override {
        if (!window_) return;
        window_->hide();
        for (BlackWindow* c : covers_) c->hide();
        // Let the display see it now: the stop that follows keeps this
        // thread busy for a while.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void guiPaint() override {
        if (!repaintPresented() && painted_) painted_->update();
    }
    void guiDestroy() override {
        setPresenter(nullptr);
        if (window_) {
            link_->detach();
            delete window_;
            window_ = nullptr;
            link_ = nullptr;
            painted_ = nullptr;
        }
        for (BlackWindow* c : covers_) delete c;
        covers_.clear();
    }

private:
    QWindow* window_ = nullptr;
    OwnerLink* link_ = nullptr;
    PaintedSaverQWindow* painted_ = nullptr;  // when Qt paints the frames
    std::vector<BlackWindow*> covers_;
};

}  // namespace

std::unique_ptr<SaverWindow> CreateTopLevelWindow() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return nullptr;
    auto w = std::make_unique<TopLevelWindow>(screen);
    w->cursorAtCreate = ToPoint(QCursor::pos());
    w->messagePt = w->cursorAtCreate;
    return w;
}

}  // namespace plat
