// The saver window in this process: which input ends the saver, the start
// levels and the stop handshake between the window and the slideshow thread.
// A test clock gives the window procedure the times it compares, and can hold
// the slideshow thread at its first look at the clock (the start of the
// picture search) until the window's stop begins.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/clock.h"
#include "platform/window/window_internal.h"
#include "runtime/runtime_support.h"
#include "saver/core/viewinfo.h"
#include "saver/settings/settings.h"

namespace {

class TestClock : public plat::Clock {
public:
    std::atomic<uint32_t> now{1000};

    uint32_t ticks() override {
        if (std::this_thread::get_id() != main_) {
            std::unique_lock<std::mutex> lock(m_);
            if (gateClosed_) {
                held_ = true;
                cv_.notify_all();
                cv_.wait(lock, [&] { return !gateClosed_; });
            }
        }
        return now;
    }
    void sleep(uint32_t ms) override {
        // The main thread sleeps only in the stop sequence, waiting for the
        // slideshow thread: from then on nothing is held.
        if (std::this_thread::get_id() == main_) openGate();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms ? 1 : 0));
    }
    int64_t calendarSeconds() override { return 1000000000 + now / 1000; }

    void closeGate() {
        std::lock_guard<std::mutex> lock(m_);
        gateClosed_ = true;
        held_ = false;
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(m_);
        gateClosed_ = false;
        cv_.notify_all();
    }
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return held_; });
    }

private:
    std::thread::id main_ = std::this_thread::get_id();
    std::mutex m_;
    std::condition_variable cv_;
    bool gateClosed_ = false;
    bool held_ = false;
};

const POINT kCursor{500, 400};

class SaverWindowTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    TestClock clock;
    HWND hwnd = nullptr;
    plat::SaverWindow* window = nullptr;

    void Start(QStringList system, plat::WindowKind kind = plat::WindowKind::Offscreen, int w = 640, int h = 480) {
        plat::SetClock(&clock);
        plat::SetGuiThread();
        plat::ResetMessageLoop();
        if (!system.join(' ').contains("BITMAP_PATH=")) system << "BITMAP_PATH=" + tmp.path() + "/none";
        SetSettingsFileOverride(rt::WriteIni(tmp.path(), system).toUtf8().constData());
        auto win = std::make_unique<plat::SaverWindow>(kind, w, h);
        win->cursorAtCreate = kCursor;
        win->messagePt = kCursor;
        window = win.get();
        hwnd = plat::RegisterSaverWindow(std::move(win));
        ASSERT_EQ(0, plat::SendCreate(hwnd));
        ShowWindow(hwnd, SW_SHOW);
        plat::PumpMessages();
    }
    void TearDown() override {
        if (hwnd && !Closed()) DestroyWindow(hwnd);
        EXPECT_TRUE(Closed());
        EXPECT_EQ(0, LoadHandOver(&GetViewInfo()->bTerminateFlag));  // the thread acknowledged the stop
        plat::JoinBegunThreads();  // as the program does when its message loop ends
        plat::SetClock(nullptr);
        SetSettingsFileOverride(nullptr);
    }
    bool Closed() { return plat::QuitPosted(nullptr); }
    void Input(UINT msg, WPARAM wParam, int dx = 0, int dy = 0) {
        plat::PostMessageAt(hwnd, msg, wParam, MAKELPARAM(kCursor.x + dx, kCursor.y + dy),
                            POINT{kCursor.x + dx, kCursor.y + dy});
        plat::PumpMessages();
    }
    template <typename Pred>
    bool WaitFor(Pred pred) {
        for (int i = 0; i < 30000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pred();
    }
};

struct InputCase {
    const char* name;
    QStringList settings;
    uint32_t startTick;
    uint32_t after;  // ms from creation to the input
    UINT message;
    WPARAM wParam;
    int dx, dy;
    bool ends;
};

TEST_F(SaverWindowTest, InputThatEndsTheFullScreenSaver) {
    const InputCase cases[] = {
        {"key", {}, 1000, 0, WM_KEYDOWN, 'A', 0, 0, true},
        {"key, keyboard off", {"INPUT_KEYBOARD=0"}, 1000, 0, WM_KEYDOWN, 'A', 0, 0, false},
        {"character, keyboard off", {"INPUT_KEYBOARD=0"}, 1000, 0, WM_CHAR, 'a', 0, 0, false},
        {"Alt combination, keyboard off", {"INPUT_KEYBOARD=0"}, 1000, 0, WM_SYSKEYDOWN, 'F', 0, 0, true},
        {"Alt alone, keyboard off", {"INPUT_KEYBOARD=0"}, 1000, 0, WM_SYSKEYDOWN, 0x12, 0, 0, true},
        {"key released", {}, 1000, 0, WM_KEYUP, 'A', 0, 0, false},
        {"left click", {}, 1000, 0, WM_LBUTTONDOWN, 1, 0, 0, true},
        {"middle click", {}, 1000, 0, WM_MBUTTONDOWN, 0x10, 0, 0, true},
        {"click, clicks off", {"MOUSE_CLICK=0"}, 1000, 0, WM_LBUTTONDOWN, 1, 0, 0, false},
        {"double click, clicks off", {"MOUSE_CLICK=0"}, 1000, 0, WM_RBUTTONDBLCLK, 2, 0, 0, false},
        {"button released", {}, 1000, 0, WM_LBUTTONUP, 0, 0, 0, false},
        {"5 px in the first 3 s", {}, 1000, 2999, WM_MOUSEMOVE, 0, 5, 0, false},
        {"5 px after 3 s", {}, 1000, 3000, WM_MOUSEMOVE, 0, 3, -2, true},
        {"4 px after 3 s", {}, 1000, 5000, WM_MOUSEMOVE, 0, -4, 0, false},
        {"5 px, moves off", {"MOUSE_MOVE=0"}, 1000, 5000, WM_MOUSEMOVE, 0, 50, 0, false},
        {"5 px, 3 s across the tick wrap", {}, 4294966000u, 3000, WM_MOUSEMOVE, 0, 0, 5, true},
        {"5 px, under 3 s across the tick wrap", {}, 4294966000u, 2999, WM_MOUSEMOVE, 0, 0, 5, false},
        {"deactivation, keys and clicks off", {"INPUT_KEYBOARD=0", "MOUSE_CLICK=0"}, 1000, 0, WM_ACTIVATEAPP, FALSE,
         0, 0, true},
        {"all three off counts as all on", {"INPUT_KEYBOARD=0", "MOUSE_CLICK=0", "MOUSE_MOVE=0"}, 1000, 0,
         WM_KEYDOWN, 'A', 0, 0, true},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        clock.now = c.startTick;
        Start(c.settings);
        clock.now = c.startTick + c.after;
        Input(c.message, c.wParam, c.dx, c.dy);
        EXPECT_EQ(c.ends, Closed());
        TearDown();
    }
}

TEST_F(SaverWindowTest, PreviewIgnoresInput) {
    Start({}, plat::WindowKind::Foreign, 152, 112);
    EXPECT_EQ(1, GetViewInfo()->bPreview);
    clock.now += 5000;
    Input(WM_KEYDOWN, 'A');
    Input(WM_SYSKEYDOWN, 'F');
    Input(WM_LBUTTONDOWN, 1);
    Input(WM_MOUSEMOVE, 0, 100, 100);
    EXPECT_FALSE(Closed());
}

TEST_F(SaverWindowTest, PreviewIsDecidedByTheClientSize) {
    struct {
        int w, h, preview;
    } sizes[] = {{199, 150, 1}, {199, 200, 0}, {250, 150, 0}};
    for (auto s : sizes) {
        Start({}, plat::WindowKind::Offscreen, s.w, s.h);
        EXPECT_EQ(s.preview, GetViewInfo()->bPreview) << s.w << "x" << s.h;
        EXPECT_EQ(s.w, GetViewInfo()->nClientWidth);
        TearDown();
    }
}

TEST_F(SaverWindowTest, LoadingTextUntilTheSearchIsDoneThenTheSlideshowStarts) {
    clock.closeGate();
    Start({});
    ASSERT_TRUE(clock.waitHeld());  // the thread is in the search
    LPVIEWINFO v = GetViewInfo();
    uint64_t before = window->frameSerial;
    clock.now += 100;
    plat::PumpMessages();  // timer tick at level 0: the loading line
    EXPECT_EQ(0, LoadHandOver(&v->nStartLevel));
    EXPECT_EQ(before + 1, window->frameSerial);

    clock.openGate();
    ASSERT_TRUE(WaitFor([&] { return LoadHandOver(&v->nStartLevel) == 1; }));
    clock.now += 100;
    plat::PumpMessages();  // next tick: surfaces cleared, slideshow on
    EXPECT_EQ(2, LoadHandOver(&v->nStartLevel));
    EXPECT_FALSE(KillTimer(hwnd, 32767));  // the timer is gone
    EXPECT_TRUE(WaitFor([&] { return window->frameSerial > before + 2; }));  // the title screen draws
}

TEST_F(SaverWindowTest, StopDuringTheSearchEndsWithoutStartingTheSlideshow) {
    clock.closeGate();
    Start({"BITMAP_PATH=" + QString::fromStdString(rt::SamplesDir())});
    ASSERT_TRUE(clock.waitHeld());
    // The stop sets the flag, then waits in 10 ms steps; the first step lets
    // the search go on, which sees the flag and gives up.
    DestroyWindow(hwnd);
    EXPECT_TRUE(Closed());
    EXPECT_NE(2, LoadHandOver(&GetViewInfo()->nStartLevel));
    EXPECT_EQ(0, GetViewInfo()->nPictureCount);  // nothing counted
    EXPECT_EQ(nullptr, GetViewInfo()->hdcBack);   // torn down
}

TEST_F(SaverWindowTest, StopDuringTheSlideshow) {
    Start({"BITMAP_PATH=" + QString::fromStdString(rt::SamplesDir()), "CHANGE_TIME=1"});
    LPVIEWINFO v = GetViewInfo();
    // The level is handed over after the search: the count is read after it.
    ASSERT_TRUE(WaitFor([&] { return LoadHandOver(&v->nStartLevel) == 1; }));
    EXPECT_EQ(5, v->nPictureCount);
    clock.now += 100;
    plat::PumpMessages();
    ASSERT_EQ(2, LoadHandOver(&v->nStartLevel));
    // A frame presented by the slideshow thread: a transition is under way.
    uint64_t serial = window->frameSerial;
    ASSERT_TRUE(WaitFor([&] { return window->frameSerial > serial; }));
    DestroyWindow(hwnd);
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(window->hidden);
    EXPECT_EQ(nullptr, v->hdcBack);
    EXPECT_EQ(nullptr, v->hBrushBlack);
}

}  // namespace
