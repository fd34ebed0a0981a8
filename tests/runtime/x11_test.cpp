// The saver on a real X server: the full-screen window, a preview drawn into
// another program's window, a host's window, and the stop on SIGTERM. Each
// test starts an X server of its own, so that no other window takes the
// focus from the saver (which would end it, as loss of activation should).
#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/window/present.h"
#include "platform/window/window_internal.h"
#include "runtime/runtime_support.h"
#include "support/private_x.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

class RealWindowTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::unique_ptr<testx::PrivateXServer> xvfb;
    QString display;
    ::Display* dpy = nullptr;

    void SetUp() override {
        if (!std::getenv("TEST_X_DISPLAY")) GTEST_SKIP() << "the tests run without an X server (TEST_X_DISPLAY)";
        xvfb = std::make_unique<testx::PrivateXServer>("1024x768x24");
        display = QString::fromStdString(xvfb->display());
        ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
        dpy = XOpenDisplay(display.toLatin1().constData());
        ASSERT_NE(nullptr, dpy);
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
        xvfb.reset();
    }

    QStringList Env() { return {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"}; }
    QString Ini(QStringList extra = {}) {
        return rt::WriteIni(tmp.path(), QStringList{"BITMAP_PATH=" + QString::fromStdString(rt::SamplesDir()),
                                                    "CHANGE_TIME=1", "SCROLL_SPEED=10", "DISPLAY_SIZE=0",
                                                    "RANDOM_EFFECT=0", "DISPLAY_ORDER=0"} +
                                            extra);
    }
    QByteArray Tool(const QString& program, const QStringList& args) {
        QProcess p;
        rt::Prepare(p, args, Env());
        p.setProgram(program);
        p.start();
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }
    template <typename Pred>
    bool WaitFor(Pred pred, int seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QThread::msleep(50);
        }
        return true;
    }
    Window MakeWindow(int w, int h) {
        Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, 0, 0);
        XMapWindow(dpy, win);
        XSync(dpy, False);
        return win;
    }
    // Pixels of the window that are not black.
    int LitPixels(Window win, int w, int h) {
        XImage* img = XGetImage(dpy, win, 0, 0, w, h, AllPlanes, ZPixmap);
        if (!img) return 0;
        int lit = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (XGetPixel(img, x, y) & 0xFFFFFF) ++lit;
        XDestroyImage(img);
        return lit;
    }
    bool Finished(QProcess& p, int seconds = 20) { return p.waitForFinished(seconds * 1000); }
};

TEST_F(RealWindowTest, FullScreenWindowEndsOnAKeyAndRecordsThePicture) {
    QString ini = Ini();
    QProcess saver;
    rt::Prepare(saver, {"/s", "--ini", ini}, Env());
    saver.start();
    ASSERT_TRUE(saver.waitForStarted());
    QByteArray id;
    ASSERT_TRUE(WaitFor([&] {
        id = Tool("xdotool", {"search", "--onlyvisible", "--name", "^orrelun_122$"}).trimmed();
        return !id.isEmpty();
    }));
    QByteArray info = Tool("xwininfo", {"-id", QString::fromLatin1(id)});
    EXPECT_TRUE(info.contains("Width: 1024")) << info.constData();
    EXPECT_TRUE(info.contains("Height: 768")) << info.constData();
    EXPECT_TRUE(info.contains("Absolute upper-left X:  0")) << info.constData();

    // The first picture's pose writes its index; the picture is on the
    // window (put there by the drawing thread); then a key ends the saver.
    ASSERT_TRUE(WaitFor([&] { return rt::ReadFile(ini).contains("READ_FILE_POS=0"); }));
    const Window win = (Window)id.toULong();
    EXPECT_TRUE(WaitFor([&] { return LitPixels(win, 1024, 768) > 5000; }, 10));
    ASSERT_FALSE(saver.waitForFinished(200)) << "the saver ended by itself";
    Tool("xdotool", {"key", "x"});
    ASSERT_TRUE(Finished(saver));
    EXPECT_EQ(QProcess::NormalExit, saver.exitStatus());
    EXPECT_EQ(0, saver.exitCode()) << saver.readAllStandardError().constData();
    EXPECT_TRUE(Tool("xdotool", {"search", "--onlyvisible", "--name", "^orrelun_122$"}).trimmed().isEmpty());
}

TEST_F(RealWindowTest, PreviewDrawsIntoTheGivenWindowUntilItIsDestroyed) {
    QString ini = Ini();
    Window host = MakeWindow(152, 112);
    QProcess saver;
    rt::Prepare(saver, {"/p", QString::number(host), "--ini", ini}, Env());
    saver.start();
    ASSERT_TRUE(saver.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return LitPixels(host, 152, 112) > 2000; })) << saver.readAllStandardError().constData();
    // Input to the host's window is not ours; its destruction ends the preview.
    XDestroyWindow(dpy, host);
    XSync(dpy, False);
    ASSERT_TRUE(Finished(saver));
    EXPECT_EQ(0, saver.exitCode());
    QByteArray written = rt::ReadFile(ini);
    EXPECT_TRUE(written.contains("WIN_X=152")) << written.constData();
    EXPECT_FALSE(written.contains("READ_FILE_POS")) << "a preview never records the picture";
}

TEST_F(RealWindowTest, HostWindowIsAFullScreenStartAndSigtermStopsNormally) {
    QString ini = Ini();
    Window host = MakeWindow(640, 480);
    QProcess saver;
    rt::Prepare(saver, {"-window-id", QString("0x%1").arg(host, 0, 16), "--ini", ini}, Env());
    saver.start();
    ASSERT_TRUE(saver.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return LitPixels(host, 640, 480) > 50000; })) << saver.readAllStandardError().constData();
    ASSERT_TRUE(WaitFor([&] { return rt::ReadFile(ini).contains("READ_FILE_POS=0"); }));
    saver.terminate();  // SIGTERM, as the host ends us
    ASSERT_TRUE(Finished(saver));
    // After the normal stop the host sees the end it asked for.
    EXPECT_EQ(QProcess::CrashExit, saver.exitStatus());
    EXPECT_EQ(SIGTERM, saver.exitCode());
    EXPECT_TRUE(rt::ReadFile(ini).contains("WIN_X=640"));
}

TEST_F(RealWindowTest, XscreensaverWindowVariableNamesTheWindow) {
    Window host = MakeWindow(400, 300);
    QProcess saver;
    rt::Prepare(saver, {"-root", "--ini", Ini()},
                Env() << QString("XSCREENSAVER_WINDOW=0x%1").arg(host, 0, 16).toUpper().replace("0X", "0x"));
    saver.start();
    ASSERT_TRUE(saver.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return LitPixels(host, 400, 300) > 20000; })) << saver.readAllStandardError().constData();
    ::kill((pid_t)saver.processId(), SIGINT);
    ASSERT_TRUE(Finished(saver));
    EXPECT_EQ(QProcess::CrashExit, saver.exitStatus());
    EXPECT_EQ(SIGINT, saver.exitCode());
}

HDC g_textDc = nullptr;
// Text near the top and near the bottom of a 200 x 120 surface, as the
// status line draws it.
void DrawTwoLines() {
    SetBkMode(g_textDc, TRANSPARENT);
    SetTextColor(g_textDc, RGB(255, 255, 255));
    TextOutA(g_textDc, 4, 2, "FILE : a.jpg", 12);
    TextOutA(g_textDc, 120, 100, "[ 1 / 3 ]", 9);
}

// The present step's way straight from the surfaces to an X window: Prev
// reaches Back and the window in one pass, the text then drawn on Back
// reaches the window too, and what is drawn on the window's own device
// context afterwards lands on that frame, not on the window's surface as it
// was before it.
TEST_F(RealWindowTest, SurfacesGoStraightToTheWindowAndLaterDrawingKeepsTheFrame) {
    const int W = 200, H = 120;
    const Window win = MakeWindow(W, H);
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.toLatin1());
    auto presenter = plat::XPresenter::Create(win, W, H);
    qputenv("DISPLAY", oldDisplay);
    ASSERT_NE(nullptr, presenter);
    ASSERT_TRUE(presenter->native());
    plat::XPresenter* p = presenter.get();
    auto owned = std::make_unique<plat::SaverWindow>(plat::WindowKind::Offscreen, W, H);
    plat::SaverWindow* window = owned.get();
    window->setPresenter(std::move(presenter));
    window->hidden = false;
    HWND hwnd = plat::RegisterSaverWindow(std::move(owned));

    std::vector<std::pair<HDC, HGDIOBJ>> made;  // each DC and the bitmap it started with
    auto surface = [&](HDC* dc) {
        *dc = CreateCompatibleDC(nullptr);
        HBITMAP bm = CreateCompatibleBitmap(*dc, W, H);
        made.emplace_back(*dc, SelectObject(*dc, (HGDIOBJ)bm));
        return static_cast<plat::Bitmap*>(bm);
    };
    HDC prevDc, backDc;
    plat::Bitmap* prev = surface(&prevDc);
    plat::Bitmap* back = surface(&backDc);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* px = prev->row(y) + x * 3;
            px[0] = (uint8_t)(x * 4), px[1] = (uint8_t)(y * 5), px[2] = (uint8_t)(x ^ y);
        }
    auto pixel = [](const plat::Bitmap* b, int x, int y) -> unsigned long {
        const uint8_t* px = b->row(y) + x * 3;
        return (unsigned long)px[2] << 16 | (unsigned long)px[1] << 8 | px[0];
    };
    auto expected = [&](int x, int y) { return pixel(prev, x, y); };
    // Pixels of the window that differ from `want`.
    auto wrong = [&](auto want) {
        p->sync();
        XImage* img = XGetImage(dpy, win, 0, 0, W, H, AllPlanes, ZPixmap);
        if (!img) return W * H;
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if ((XGetPixel(img, x, y) & 0xFFFFFF) != want(x, y)) ++n;
        XDestroyImage(img);
        return n;
    };

    const uint64_t serial = window->frameSerial;
    plat::PresentSurface(hwnd, prevDc, backDc, W, H);
    EXPECT_EQ(serial + 1, window->frameSerial);
    EXPECT_EQ(0, wrong(expected));
    for (int y = 0; y < H; ++y) EXPECT_EQ(0, std::memcmp(prev->row(y), back->row(y), W * 3)) << "row " << y;

    // With text drawn on Back on the way: Back is on the window, text and all.
    g_textDc = backDc;
    plat::PresentSurface(hwnd, prevDc, backDc, W, H, DrawTwoLines);
    int top = 0, bottom = 0;
    for (int y = 0; y < H; ++y)
        if (std::memcmp(prev->row(y), back->row(y), W * 3) != 0) ++(y < H / 2 ? top : bottom);
    EXPECT_GT(top, 0);
    EXPECT_GT(bottom, 0);
    EXPECT_EQ(0, wrong([&](int x, int y) { return pixel(back, x, y); }));

    // A black box drawn on the window: the frame stays around it.
    HDC wdc = GetDC(hwnd);
    SelectObject(wdc, GetStockObject(BLACK_BRUSH));
    Rectangle(wdc, 0, 0, 8, 8);
    ReleaseDC(hwnd, wdc);
    EXPECT_EQ(0, wrong([&](int x, int y) { return x < 8 && y < 8 ? 0ul : pixel(back, x, y); }));

    for (auto [dc, old] : made) {
        DeleteObject(SelectObject(dc, old));
        DeleteDC(dc);
    }
    // The window was never created as the saver's (no WM_CREATE): it stays
    // registered, hidden and without a presenter.
    window->hidden = true;
    window->setPresenter(nullptr);
}

// A test's own server does not reset while the test's programs come and go:
// none of them is turned away (a server resetting after its last client
// left refused about one connection in thirty here).
TEST(PrivateXServer, AcceptsEveryClientWhileOthersComeAndGo) {
    if (!std::getenv("TEST_X_DISPLAY")) GTEST_SKIP() << "the tests run without an X server (TEST_X_DISPLAY)";
    testx::PrivateXServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const int kClients = 4, kConnections = 300;
    std::vector<pid_t> children;
    for (int c = 0; c < kClients; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int refused = 0;
            for (int i = 0; i < kConnections; ++i) {
                ::Display* d = XOpenDisplay(x.display().c_str());
                if (!d) {
                    ++refused;
                    continue;
                }
                XSync(d, False);
                XCloseDisplay(d);
            }
            _exit(std::min(refused, 100));
        }
        children.push_back(pid);
    }
    int refused = 0;
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        refused += WEXITSTATUS(status);
    }
    EXPECT_EQ(refused, 0) << "connections refused of " << kClients * kConnections;
}

}  // namespace
