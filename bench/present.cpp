// Presenting a frame on a real X window (an Xvfb of its own, 3840 x 2160 at
// 24 bits unless given): the window's present step (the surface converted
// into the window's pixel format in shared memory and put, and the server
// done with it) and the copy of the back surface to the window that comes
// before it, each against one full-screen copy (a memcpy of the 24-bit
// surface). Best of RUNS each. The goal: the present step, and the way from
// the back surface to the server, at most 1.5 copies.
//
//   bench_present [RUNS [WIDTHxHEIGHT]]
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/window/window_internal.h"

#include <X11/Xlib.h>

namespace {

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Best of `runs`; f returns the time it measured itself, or nothing.
template <class F>
double Best(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        double t0 = NowMs();
        if constexpr (std::is_same_v<decltype(f()), double>) {
            best = std::min(best, f());
        } else {
            f();
            best = std::min(best, NowMs() - t0);
        }
    }
    return best;
}

void Fill(plat::Bitmap& b, uint32_t seed) {
    for (uint8_t& p : b.pixels) {
        seed = seed * 1103515245 + 12345;
        p = (uint8_t)(seed >> 16);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
    int W = 3840, H = 2160;
    if (argc > 2) std::sscanf(argv[2], "%dx%d", &W, &H);
    QCoreApplication app(argc, argv);

    QTemporaryDir tmp;
    const QString fdFile = tmp.path() + "/display";
    QProcess xvfb;
    xvfb.start("sh", {"-c", QString("exec Xvfb -displayfd 3 -screen 0 %1x%2x24 -nolisten tcp 3>%3")
                                .arg(W)
                                .arg(H)
                                .arg(fdFile)});
    QString display;
    for (int i = 0; i < 200 && display.isEmpty(); ++i) {
        QThread::msleep(50);
        QFile f(fdFile);
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray n = f.readAll().trimmed();
            if (!n.isEmpty()) display = ":" + QString::fromLatin1(n);
        }
    }
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    setenv("DISPLAY", display.toLatin1().constData(), 1);
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 2;
    ::Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, (unsigned)W, (unsigned)H, 0, 0, 0);
    XMapWindow(dpy, win);
    XSync(dpy, False);

    int rc = 0;
    {
        plat::SaverWindow window(plat::WindowKind::Offscreen, W, H);
        auto presenter = plat::XPresenter::Create(win, W, H);
        if (!presenter) {
            std::fprintf(stderr, "no presenter for the window\n");
            return 2;
        }
        const bool shared = presenter->shared();
        plat::XPresenter* p = presenter.get();  // owned by the window from here
        window.setPresenter(std::move(presenter));
        window.hidden = false;
        plat::Bitmap back, copy;
        plat::AllocSurface(back, W, H);
        plat::AllocSurface(copy, W, H);
        Fill(back, 7);
        Fill(window.surface, 11);

        const double memcpyMs = Best(runs, [&] { std::memcpy(copy.pixels.data(), back.pixels.data(), back.pixels.size()); });
        // The back surface onto the window's surface, as PresentFrame's
        // BitBlt to the window does (the same copy between two memory DCs).
        HDC backDc = CreateCompatibleDC(nullptr), winDc = CreateCompatibleDC(nullptr);
        HBITMAP backBm = CreateCompatibleBitmap(backDc, W, H), winBm = CreateCompatibleBitmap(winDc, W, H);
        HGDIOBJ oldBack = SelectObject(backDc, (HGDIOBJ)backBm), oldWin = SelectObject(winDc, (HGDIOBJ)winBm);
        const double blitMs = Best(runs, [&] { BitBlt(winDc, 0, 0, W, H, backDc, 0, 0, SRCCOPY); });
        window.hidden = true;  // converted, not put
        const double convertMs = Best(runs, [&] { window.present(); });
        window.hidden = false;
        const double presentMs = Best(runs, [&] {
            p->sync();  // the server done with the frame before, as it is after a frame's period
            const double t0 = NowMs();
            window.present();
            return NowMs() - t0;
        });
        const double throughMs = Best(runs, [&] {
            window.present();
            p->sync();
        });
        SelectObject(backDc, oldBack);
        SelectObject(winDc, oldWin);
        DeleteObject((HGDIOBJ)backBm);
        DeleteObject((HGDIOBJ)winBm);
        DeleteDC(backDc);
        DeleteDC(winDc);

        std::printf("%dx%d, images %s: one full-screen copy (24-bit memcpy) %.2f ms\n", W, H,
                    shared ? "shared with the server" : "sent over the connection", memcpyMs);
        std::printf("back surface to the window's surface (BitBlt)       %.2f ms = %.2f copies\n", blitMs,
                    blitMs / memcpyMs);
        std::printf("the surface converted into the window's format         %.2f ms = %.2f copies\n", convertMs,
                    convertMs / memcpyMs);
        const double ratio = presentMs / memcpyMs;
        std::printf("present step on the drawing thread (convert, put)    %.2f ms = %.2f copies  goal <= 1.5  %s\n",
                    presentMs, ratio, ratio <= 1.5 ? "met" : "NOT met");
        std::printf("present step until the server has the frame         %.2f ms = %.2f copies\n", throughMs,
                    throughMs / memcpyMs);
        const double all = (blitMs + throughMs) / memcpyMs;
        std::printf("back surface to the X server                         %.2f ms = %.2f copies  goal <= 1.5  %s\n",
                    blitMs + throughMs, all, all <= 1.5 ? "met" : "NOT met");
        window.setPresenter(nullptr);
    }
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return rc;
}
