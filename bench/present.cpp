// Presenting a frame on a real X window (an Xvfb of its own, 3840 x 2160 at
// 24 bits unless given), against one full-screen copy (a memcpy of the
// 24-bit surface), the best of RUNS rounds each: the present step on the
// drawing thread, from Back straight to the window, and from Prev into Back
// and to the window in one pass, with and without the status text; the way
// through the window's own surface that it replaces (copy, text, copy,
// convert); and how long until the server has put the frame on the window
// (the server's own copy of the shared image comes on top, and runs beside
// the next frame's work). The goal: each present step at most 1.5 copies.
//
//   bench_present [RUNS [WIDTHxHEIGHT]]
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/window/present.h"
#include "platform/window/window_internal.h"

#include <X11/Xlib.h>

namespace {

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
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
    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // the X server here is only for the window
    QGuiApplication app(argc, argv);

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
        auto owned = std::make_unique<plat::SaverWindow>(plat::WindowKind::Offscreen, W, H);
        plat::SaverWindow& window = *owned;
        auto presenter = plat::XPresenter::Create(win, W, H);
        if (!presenter) {
            std::fprintf(stderr, "no presenter for the window\n");
            return 2;
        }
        const bool shared = presenter->shared();
        plat::XPresenter* p = presenter.get();  // owned by the window from here
        window.setPresenter(std::move(presenter));
        window.hidden = false;
        HWND hwnd = plat::RegisterSaverWindow(std::move(owned));

        // Prev and Back as the saver has them: bitmaps selected into memory
        // DCs; the status text in the default font.
        HDC prevDc = CreateCompatibleDC(nullptr), backDc = CreateCompatibleDC(nullptr);
        HBITMAP prevBm = CreateCompatibleBitmap(prevDc, W, H), backBm = CreateCompatibleBitmap(backDc, W, H);
        HGDIOBJ oldPrev = SelectObject(prevDc, (HGDIOBJ)prevBm), oldBack = SelectObject(backDc, (HGDIOBJ)backBm);
        plat::Bitmap& prev = *static_cast<plat::Bitmap*>(prevBm);
        plat::Bitmap& back = *static_cast<plat::Bitmap*>(backBm);
        plat::Bitmap copy;
        plat::AllocSurface(copy, W, H);
        Fill(prev, 5);
        Fill(back, 7);
        Fill(window.surface, 11);
        static HDC s_textDc;
        static int s_w, s_h;
        s_textDc = backDc, s_w = W, s_h = H;
        void (*statusText)(void) = [] {
            SetBkMode(s_textDc, TRANSPARENT);
            const char file[] = "FILE : photo07.jpg / BGM : piece.mid ", counter[] = "[ 8 / 10 ]";
            TextOutA(s_textDc, 11, 11, file, (int)sizeof file - 1);
            TextOutA(s_textDc, 10, 10, file, (int)sizeof file - 1);
            SIZE size{0, 0};
            GetTextExtentPoint32A(s_textDc, counter, (int)sizeof counter - 1, &size);
            TextOutA(s_textDc, s_w - size.cx - 9, s_h - size.cy - 9, counter, (int)sizeof counter - 1);
            TextOutA(s_textDc, s_w - size.cx - 10, s_h - size.cy - 10, counter, (int)sizeof counter - 1);
        };

        // The way through the window's own surface, as it was: Prev into
        // Back, the status text, Back onto the window's surface (the same
        // copy between memory DCs), then the window's present step.
        HDC winDc = CreateCompatibleDC(nullptr);
        HBITMAP winBm = CreateCompatibleBitmap(winDc, W, H);
        HGDIOBJ oldWin = SelectObject(winDc, (HGDIOBJ)winBm);
        auto oldFrame = [&] {
            BitBlt(backDc, 0, 0, W, H, prevDc, 0, 0, SRCCOPY);
            statusText();
            BitBlt(winDc, 0, 0, W, H, backDc, 0, 0, SRCCOPY);
            window.present();
        };
        // The present steps as they are: Back straight to the window (a
        // frame composed on Back), Prev into Back and out in one pass, and
        // the same with the status text drawn on Back on the way.
        auto fromBack = [&] { plat::PresentSurface(hwnd, backDc, nullptr, W, H); };
        auto fromPrev = [&] { plat::PresentSurface(hwnd, prevDc, backDc, W, H); };
        auto fromPrevText = [&] { plat::PresentSurface(hwnd, prevDc, backDc, W, H, statusText); };
        const uint64_t serial = window.frameSerial;
        fromPrev();
        if (window.frameSerial != serial + 1 || std::memcmp(prev.pixels.data(), back.pixels.data(), prev.pixels.size()) != 0) {
            std::fprintf(stderr, "the frame did not go straight from the surfaces to the window\n");
            rc = 1;
        }

        // Every measure starts with the server done with the frames before
        // (as it is after a frame's period). A step is the time on the
        // drawing thread; "through" waits until the server has put the frame.
        auto timed = [&](auto f) {
            return [&, f]() -> double {
                p->sync();
                const double t0 = NowMs();
                f();
                return NowMs() - t0;
            };
        };
        auto through = [&](auto f) {
            return timed([&, f] {
                f();
                p->sync();
            });
        };
        std::vector<std::function<double()>> measures = {
            timed([&] { std::memcpy(copy.pixels.data(), back.pixels.data(), back.pixels.size()); }),
            timed([&] { BitBlt(winDc, 0, 0, W, H, backDc, 0, 0, SRCCOPY); }),
            timed([&] {
                p->repaint();
                p->sync();
            }),
            timed(statusText),
            timed(oldFrame),
            timed(fromBack),
            timed(fromPrev),
            timed(fromPrevText),
            through(fromBack),
            through(fromPrev),
            through(fromPrevText),
        };
        // Round after round of every measure in turn, the best of each kept:
        // on a busy machine the figures compared come from the same moments.
        std::vector<double> best(measures.size(), 1e9);
        for (int r = 0; r < runs; ++r)
            for (size_t m = 0; m < measures.size(); ++m) best[m] = std::min(best[m], measures[m]());
        const double memcpyMs = best[0], blitMs = best[1], serverMs = best[2], textMs = best[3], oldStep = best[4];
        const double backStep = best[5], prevStep = best[6], textStep = best[7];
        const double backThrough = best[8], prevThrough = best[9], textThrough = best[10];
        SelectObject(prevDc, oldPrev);
        SelectObject(backDc, oldBack);
        SelectObject(winDc, oldWin);
        DeleteObject((HGDIOBJ)prevBm);
        DeleteObject((HGDIOBJ)backBm);
        DeleteObject((HGDIOBJ)winBm);
        DeleteDC(prevDc);
        DeleteDC(backDc);
        DeleteDC(winDc);

        std::printf("%dx%d, images %s: one full-screen copy (24-bit memcpy) %.2f ms\n", W, H,
                    shared ? "shared with the server" : "sent over the connection", memcpyMs);
        auto line = [&](const char* what, double ms, bool goal) {
            const double ratio = ms / memcpyMs;
            std::printf("%-62s %6.2f ms = %.2f copies", what, ms, ratio);
            if (goal) std::printf("  goal <= 1.5  %s", ratio <= 1.5 ? "met" : "NOT met");
            std::printf("\n");
        };
        line("a copy between two memory DCs (BitBlt)", blitMs, false);
        line("the server putting a shared image on the window", serverMs, false);
        line("the status text drawn on Back", textMs, false);
        std::printf("present step on the drawing thread (the server done with the frame before):\n");
        line("  through the window's surface (copy, text, copy, convert)", oldStep, false);
        line("  Back straight out (status text off)", backStep, true);
        line("  Prev into Back and out in one pass (status text off)", prevStep, true);
        line("  Prev into Back and out in one pass, with the status text", textStep, true);
        std::printf("until the server has put the frame on the window:\n");
        line("  Back straight out", backThrough, false);
        line("  Prev into Back and out", prevThrough, false);
        line("  Prev into Back and out, with the status text", textThrough, false);
        window.hidden = true;
        window.setPresenter(nullptr);
    }
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return rc;
}
