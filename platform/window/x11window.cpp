// Drawing into another program's X11 window: the display control panel's
// preview area ("/p ID") or a screen-saver host's window (-window-id, -root,
// XSCREENSAVER_WINDOW). We keep a connection of our own, never select input
// on the host's window (its input belongs to the host), and paint each frame
// with XPutImage. The host's destruction of the window ends the saver.
#include <QSocketNotifier>

#include <cstring>
#include <vector>

#include "platform/window/window_internal.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace plat {
namespace {

int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// Owns the connection it is given. Repaints come from the presenter or, when XPresenter::Create()
// gave none, from presentedFrame(), converted into an XImage made at the first such paint.
class ForeignWindow : public SaverWindow {
public:
    ForeignWindow(::Display* dpy, ::Window xid, const XWindowAttributes& a)
        : SaverWindow(WindowKind::Foreign, a.width, a.height), dpy_(dpy), xid_(xid), visual_(a.visual), depth_(a.depth) {
        gc_ = XCreateGC(dpy_, xid_, 0, nullptr);
        XSelectInput(dpy_, xid_, ExposureMask | StructureNotifyMask);
        // Requests wait in Xlib's buffer until flushed, and no event comes before the server has
        // the selection.
        XFlush(dpy_);
        notifier_ = new QSocketNotifier(ConnectionNumber(dpy_), QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] { drainEvents(); });
        setPresenter(XPresenter::Create((unsigned long)xid_, surface.width, surface.height));
    }
    ~ForeignWindow() override { guiDestroy(); }

    // hidden must be cleared first, as guiPaint() draws nothing while it is set.
    void guiShow() override { guiPaint(); }
    void guiHide() override {
        if (!dpy_ || gone_) return;
        XClearWindow(dpy_, xid_);  // the host's own background again
        XFlush(dpy_);
    }
    void guiPaint() override {
        if (!dpy_ || gone_ || hidden) return;
        if (repaintPresented()) return;
        {
            std::lock_guard<std::mutex> lock(frameMutex);
            const Bitmap& f = presentedFrame();
            if (!image_) makeImage(f.width, f.height);
            if (!image_) return;
            convert(f);
        }
        XPutImage(dpy_, xid_, gc_, image_, 0, 0, 0, 0, (unsigned)image_->width, (unsigned)image_->height);
        XFlush(dpy_);
    }
    // Also run by the destructor: a second call finds the pointers null and does nothing more. The
    // notifier goes before the connection whose socket it watches.
    void guiDestroy() override {
        setPresenter(nullptr);
        delete notifier_;
        notifier_ = nullptr;
        if (image_) {
            // XDestroyImage() frees the data it finds, but these bytes belong to buffer_.
            image_->data = nullptr;  // our buffer
            XDestroyImage(image_);
            image_ = nullptr;
        }
        if (dpy_) {
            if (!gone_) XSelectInput(dpy_, xid_, 0);
            XFreeGC(dpy_, gc_);
            XCloseDisplay(dpy_);
            dpy_ = nullptr;
        }
    }

private:
    void drainEvents() {
        if (!dpy_) return;
        // The notifier reports bytes on the socket, not events Xlib has already queued, so events
        // are taken until none is left.
        while (XPending(dpy_)) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            // count is the number of Expose events still to follow: of a run 2, 1, 0 the last one
            // alone repaints, and it paints the whole frame.
            if (ev.type == Expose && ev.xexpose.count == 0) {
                guiPaint();
            } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == xid_) {
                // Stops further requests on the dead window at once; the teardown waits for the
                // message, so the connection stays open while this loop reads it.
                gone_ = true;
                PostMessageAt(this, kMsgDestroy, 0, 0, messagePt);
            }
        }
    }
    void makeImage(int w, int h) {
        int bpp = depth_ > 16 ? 32 : (depth_ > 8 ? 16 : 8);
        // Rows are padded to four bytes, matching the 32 given to XCreateImage(): 101 pixels of 16
        // bits take 202 bytes, padded to 204.
        int stride = ((w * bpp / 8) + 3) & ~3;
        // image_ points into this buffer, so it must not be resized while image_ lives.
        buffer_.assign((size_t)stride * h, 0);
        image_ = XCreateImage(dpy_, visual_, (unsigned)depth_, ZPixmap, 0, (char*)buffer_.data(), (unsigned)w,
                              (unsigned)h, 32, stride);
        if (!image_) return;
        rs_ = ShiftOf(visual_->red_mask), gs_ = ShiftOf(visual_->green_mask), bs_ = ShiftOf(visual_->blue_mask);
        rb_ = BitsOf(visual_->red_mask), gb_ = BitsOf(visual_->green_mask), bb_ = BitsOf(visual_->blue_mask);
    }
    void convert(const Bitmap& f) {
        const int w = std::min(f.width, image_->width), h = std::min(f.height, image_->height);
        const bool fast = image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst &&
                          visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = f.row(y);
            if (fast) {
                uint8_t* d = (uint8_t*)image_->data + (size_t)y * image_->bytes_per_line;
                for (int x = 0; x < w; ++x, s += 3, d += 4) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                    d[3] = 0xFF;  // opaque where the window has an alpha channel
                }
                continue;
            }
            for (int x = 0; x < w; ++x, s += 3) {
                // Keeps each channel's top bits and moves them to its mask. With masks 0xF800,
                // 0x7E0 and 0x1F, red 200, green 100 and blue 50 give 25 << 11 | 25 << 5 | 6 =
                // 52006.
                unsigned long px = ((unsigned long)(s[2] >> (8 - rb_)) << rs_) |
                                   ((unsigned long)(s[1] >> (8 - gb_)) << gs_) |
                                   ((unsigned long)(s[0] >> (8 - bb_)) << bs_);
                XPutPixel(image_, x, y, px);
            }
        }
    }

    ::Display* dpy_;
    ::Window xid_;
    Visual* visual_;
    int depth_;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    std::vector<uint8_t> buffer_;
    QSocketNotifier* notifier_ = nullptr;
    bool gone_ = false;
    int rs_ = 0, gs_ = 0, bs_ = 0, rb_ = 8, gb_ = 8, bb_ = 8;
};

}  // namespace

bool CanOpenX11Display() {
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    XCloseDisplay(dpy);
    return true;
}

std::unique_ptr<SaverWindow> CreateForeignWindow(unsigned long xid, std::string* error) {
    // Set before the first request on w: an id without a window then makes XGetWindowAttributes()
    // return 0, where Xlib's default handler would end the process.
    XSetErrorHandler(IgnoreXError);  // a host window can vanish at any time
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        *error = "cannot open the X display";
        return nullptr;
    }
    ::Window w = xid ? (::Window)xid : DefaultRootWindow(dpy);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.width <= 0 || a.height <= 0) {
        XCloseDisplay(dpy);
        *error = "no such X window";
        return nullptr;
    }
    // From here on the window closes dpy.
    auto win = std::make_unique<ForeignWindow>(dpy, w, a);
    ::Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    // Fails when the pointer is on another screen; the position then stays 0, 0.
    if (XQueryPointer(dpy, w, &root, &child, &rx, &ry, &wx, &wy, &mask)) win->cursorAtCreate = POINT{rx, ry};
    win->messagePt = win->cursorAtCreate;
    return win;
}

}  // namespace plat
