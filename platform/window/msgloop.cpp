// The message loop of the saver window: one queue for every thread's
// PostMessage, the timers, and the dispatch to the window procedure. The loop
// runs on the GUI thread; while it waits it lets Qt handle its own events
// (input, painting, the signal notifier), or, under the virtual clock of the
// render mode, hands the turn to the other saver threads.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/picture/prefetch.h"
#include "platform/saver_hooks.h"
#include "platform/window/vclock.h"
#include "platform/window/window_internal.h"

namespace plat {
namespace {

// "due" is a tick count on the wrapping 32-bit clock, so it is compared through a signed
// difference and not with "<".
struct Timer {
    HWND hwnd;
    uintptr_t id;
    uint32_t period;
    uint32_t due;
};

struct LoopState {
    std::mutex ownMutex;
    std::condition_variable cv;  // used when no Qt application exists
    std::deque<Message> queue;
    std::vector<Timer> timers;
    bool quit = false;
    int exitCode = 0;
    // Stored by WaitForWork at each wait under the virtual clock, so that WakeGuiLocked knows
    // which slot to wake.
    VirtualClock::Slot* guiSlot = nullptr;
    // Atomic because WaitForWork stores it after releasing the loop mutex, while posting threads
    // read it.
    std::atomic<QAbstractEventDispatcher*> dispatcher{nullptr};
    std::thread::id guiThread = std::this_thread::get_id();

    // Guards "windows" only. The functions here take it and the loop mutex one after the other,
    // never nested.
    std::mutex registryMutex;
    // Entries stay after their window is destroyed (only the "destroyed" flag changes), so a
    // pointer from AsSaverWindow outlives the registry lock.
    std::vector<std::unique_ptr<SaverWindow>> windows;
};

LoopState& L() {
    static LoopState* s = new LoopState;  // never destroyed: other threads may post late
    return *s;
}

// The saver's window procedure, or the default one when none is registered.
LRESULT CallWindowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT (*proc)(HWND, UINT, WPARAM, LPARAM) = GetSaverHooks().lpfnWindowProc;
    return (proc ? proc : DefScreenSaverProc)(hWnd, message, wParam, lParam);
}

// Under the virtual clock the queue is guarded by the clock's own mutex, because waitLocked is
// given the lock that GetNextMessage holds.
std::mutex& LoopMutex() {
    VirtualClock* vc = ActiveVirtualClock();
    return vc ? vc->mutex() : L().ownMutex;
}

uint32_t TicksLocked() {
    VirtualClock* vc = ActiveVirtualClock();
    return vc ? vc->ticksLocked() : GetTickCount();
}

// With the loop mutex held: makes the GUI thread look at the queue again.
void WakeGuiLocked() {
    LoopState& s = L();
    if (VirtualClock* vc = ActiveVirtualClock()) {
        vc->wakeLocked(s.guiSlot);
        return;
    }
    // The GUI thread may be blocked in either kind of wait: on the condition variable without a Qt
    // application, or inside processEvents, which only the dispatcher can interrupt.
    s.cv.notify_all();
    if (QAbstractEventDispatcher* d = s.dispatcher.load()) d->wakeUp();
}

// Waits (without the loop mutex) until something may have arrived or
// `timeoutMs` (-1: no limit) has passed.
void WaitForWork(std::unique_lock<std::mutex>& lock, int timeoutMs) {
    LoopState& s = L();
    if (VirtualClock* vc = ActiveVirtualClock()) {
        s.guiSlot = VirtualClock::currentSlot();
        uint64_t deadline = timeoutMs < 0 ? VirtualClock::kNever : vc->nowLocked() + (uint64_t)timeoutMs;
        vc->waitLocked(lock, deadline, true);
        return;
    }
    if (!QCoreApplication::instance()) {
        if (timeoutMs < 0)
            s.cv.wait(lock);
        else
            s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs));
        return;
    }
    // Qt handlers run inside processEvents and may post messages or set timers. Those calls lock
    // the same non-recursive mutex, so holding it here would deadlock.
    lock.unlock();
    static QTimer* wakeTimer = nullptr;
    if (!wakeTimer) {
        wakeTimer = new QTimer;
        wakeTimer->setSingleShot(true);
        wakeTimer->setTimerType(Qt::PreciseTimer);
    }
    if (!s.dispatcher.load()) s.dispatcher.store(QAbstractEventDispatcher::instance(QThread::currentThread()));
    // processEvents with WaitForMoreEvents has no time limit of its own. This timer has no slot
    // connected; its expiry is merely an event that ends the wait.
    if (timeoutMs >= 0) wakeTimer->start(timeoutMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Stopped so that a leftover shot does not cut a later wait short.
    wakeTimer->stop();
    lock.lock();
}

// Takes the next message, waiting for one; false once the quit was posted.
bool GetNextMessage(Message* out, bool wait) {
    LoopState& s = L();
    std::unique_lock<std::mutex> lock(LoopMutex());
    for (;;) {
        // Tested before the queue, so messages still queued when the quit is posted are not
        // delivered.
        if (s.quit) return false;
        if (!s.queue.empty()) {
            *out = s.queue.front();
            s.queue.pop_front();
            return true;
        }
        uint32_t now = TicksLocked();
        int wait_ms = -1;
        for (Timer& t : s.timers) {
            // The signed difference survives the wrap of the tick count: due 5 and now 0xFFFFFFFB
            // give 10 ms left, while due 100 and now 103 give -3, which fires.
            int32_t left = (int32_t)(t.due - now);
            if (left <= 0) {
                // Like the platform's timers: generated when the queue is
                // empty, never piling up.
                out->hwnd = t.hwnd;
                out->message = WM_TIMER;
                out->wParam = t.id;
                out->lParam = 0;
                out->pt = POINT{0, 0};
                // Counted from now, not from the old due time, so missed periods are dropped: with
                // period 100, due 1000 and now 1250, one message is made and the next is due at
                // 1350.
                t.due = now + t.period;
                return true;
            }
            // Keeps the shortest remaining time; "left" is positive here, so -1 can only mean that
            // no timer was seen yet.
            if (wait_ms < 0 || left < wait_ms) wait_ms = left;
        }
        if (!wait) {
            // Message 0 means "nothing to do" and ends PumpMessages; false is reserved for the
            // quit.
            out->message = 0;
            return true;
        }
        // A wake-up promises nothing, as it may come from a Qt event alone, so the loop checks
        // quit, queue and timers afresh.
        WaitForWork(lock, wait_ms);
    }
}

void Dispatch(const Message& m) {
    switch (m.message) {
        case 0:
            return;
        case kMsgPaint:
            if (SaverWindow* w = AsSaverWindow(m.hwnd)) {
                w->paintPending = false;
                if (!w->hidden) w->guiPaint();
            }
            return;
        case kMsgDestroy:
        case kMsgStopSignal:
            DestroyWindow(m.hwnd);
            return;
        case kMsgHide:
            ShowWindow(m.hwnd, SW_HIDE);
            return;
        default:
            break;
    }
    SaverWindow* w = AsSaverWindow(m.hwnd);
    if (!w) return;  // the window is gone: the message is dropped
    if (m.message == WM_TIMER && m.wParam == kOwnTimerId) {
        w->onOwnTimer();
        return;
    }
    // PostMessageA copies this point, so a message posted while handling another carries the
    // position of the one being handled.
    w->messagePt = m.pt;
    CallWindowProcedure(m.hwnd, m.message, m.wParam, m.lParam);
}

}  // namespace

bool IsGuiThread() { return std::this_thread::get_id() == L().guiThread; }
void SetGuiThread() { L().guiThread = std::this_thread::get_id(); }

HWND RegisterSaverWindow(std::unique_ptr<SaverWindow> window) {
    LoopState& s = L();
    std::lock_guard<std::mutex> lock(s.registryMutex);
    HWND h = window.get();
    s.windows.push_back(std::move(window));
    return h;
}

// Finds the handle by comparing pointers and never dereferences it, so an unknown value just
// yields null. A window in the middle of DestroyWindow is still found; a destroyed one is not.
SaverWindow* AsSaverWindow(HWND hwnd) {
    if (!hwnd) return nullptr;
    LoopState& s = L();
    std::lock_guard<std::mutex> lock(s.registryMutex);
    for (auto& w : s.windows)
        if (w.get() == hwnd) return w->destroyed ? nullptr : w.get();
    return nullptr;
}

LRESULT SendCreate(HWND hwnd) {
    SaverWindow* w = AsSaverWindow(hwnd);
    if (!w) return -1;
    return CallWindowProcedure(hwnd, WM_CREATE, 0, 0);
}

BOOL PostMessageAt(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, POINT pt) {
    if (!AsSaverWindow(hwnd)) return FALSE;
    LoopState& s = L();
    // Adding the message and waking the loop happen under the mutex that GetNextMessage holds
    // while it checks the queue.
    std::lock_guard<std::mutex> lock(LoopMutex());
    s.queue.push_back(Message{hwnd, msg, wParam, lParam, pt});
    WakeGuiLocked();
    return TRUE;
}

int RunMessageLoop() {
    Message m;
    while (GetNextMessage(&m, true)) Dispatch(m);
    int code = 0;
    QuitPosted(&code);
    return code;
}

// Dispatches what is queued or due without waiting; false means that a quit was posted.
bool PumpMessages() {
    Message m;
    for (;;) {
        if (!GetNextMessage(&m, false)) return false;
        if (m.message == 0) return true;
        Dispatch(m);
    }
}

void ResetMessageLoop() {
    LoopState& s = L();
    std::lock_guard<std::mutex> lock(LoopMutex());
    s.quit = false;
    s.exitCode = 0;
    s.queue.clear();
    s.timers.clear();
}

// True between the two flags DestroyWindow sets, that is, while WM_DESTROY and guiDestroy are
// running.
bool StopInProgress() {
    LoopState& s = L();
    std::lock_guard<std::mutex> lock(s.registryMutex);
    for (auto& w : s.windows)
        if (w->destroying && !w->destroyed) return true;
    return false;
}

bool QuitPosted(int* exitCode) {
    LoopState& s = L();
    std::lock_guard<std::mutex> lock(LoopMutex());
    if (exitCode) *exitCode = s.exitCode;
    return s.quit;
}

}  // namespace plat

using namespace plat;

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    SaverWindow* w = AsSaverWindow(hWnd);
    if (!w) return FALSE;
    return PostMessageAt(hWnd, Msg, wParam, lParam, w->messagePt);
}

void PostQuitMessage(int nExitCode) {
    LoopState& s = L();
    std::lock_guard<std::mutex> lock(LoopMutex());
    // The quit is a flag and not a queued message, so it stays set until ResetMessageLoop clears
    // it.
    s.quit = true;
    s.exitCode = nExitCode;
    WakeGuiLocked();
}

uintptr_t SetTimer(HWND hWnd, uintptr_t nIDEvent, UINT uElapse, void* /*lpTimerFunc*/) {
    if (!AsSaverWindow(hWnd)) return 0;
    if (uElapse < 10) uElapse = 10;  // the shortest period timers have
    LoopState& s = L();
    std::lock_guard<std::mutex> lock(LoopMutex());
    uint32_t now = TicksLocked();
    // Setting an existing id again restarts that timer with the new period instead of adding a
    // second one.
    auto it = std::find_if(s.timers.begin(), s.timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == nIDEvent; });
    if (it == s.timers.end()) {
        s.timers.push_back(Timer{hWnd, nIDEvent, uElapse, now + uElapse});
    } else {
        it->period = uElapse;
        it->due = now + uElapse;
    }
    // The loop may be asleep on a time limit computed without this timer: in a 500 ms wait, a new
    // 20 ms timer would fire late.
    WakeGuiLocked();
    return nIDEvent ? nIDEvent : 1;
}

BOOL KillTimer(HWND hWnd, uintptr_t uIDEvent) {
    LoopState& s = L();
    std::lock_guard<std::mutex> lock(LoopMutex());
    auto it = std::find_if(s.timers.begin(), s.timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
    if (it == s.timers.end()) return FALSE;
    // No WM_TIMER needs removing from the queue, since GetNextMessage makes them on the spot.
    s.timers.erase(it);
    return TRUE;
}

BOOL DestroyWindow(HWND hWnd) {
    SaverWindow* w = AsSaverWindow(hWnd);
    if (!w || w->destroying) return FALSE;
    // Teardown belongs to the GUI thread. For other threads TRUE means only that the request was
    // queued.
    if (!IsGuiThread()) return PostMessageAt(hWnd, kMsgDestroy, 0, 0, w->messagePt);
    // Set before the window procedure runs, so a nested DestroyWindow from its WM_DESTROY handling
    // returns FALSE.
    w->destroying = true;
    {
        LoopState& s = L();
        std::lock_guard<std::mutex> lock(LoopMutex());
        s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hWnd; }),
                       s.timers.end());
    }
    // The stop must not wait for a picture being decoded: decodes on any
    // thread fail at their next band until the window is gone.
    pic::SetDecodeStop(true);
    plat::CancelPrefetch();
    CallWindowProcedure(hWnd, WM_DESTROY, 0, 0);
    pic::SetDecodeStop(false);
    w->guiDestroy();
    // Set last, because the handle must still resolve while WM_DESTROY is handled. From here on
    // Dispatch drops messages left for this window.
    w->destroyed = true;
    return TRUE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    SaverWindow* w = AsSaverWindow(hWnd);
    if (!w) return FALSE;
    bool wasVisible = !w->hidden;
    if (nCmdShow == SW_HIDE) {
        // Takes effect at once on any thread, so paints already queued are skipped even before the
        // GUI thread handles kMsgHide.
        w->hidden = true;
        if (IsGuiThread())
            w->guiHide();
        else
            PostMessageAt(hWnd, kMsgHide, 0, 0, w->messagePt);
    } else {
        w->hidden = false;
        if (IsGuiThread()) {
            w->guiShow();
            PostMessageAt(hWnd, kMsgPaint, 0, 0, w->messagePt);
        }
    }
    // Reports whether the window was visible before the call, not whether the call succeeded.
    return wasVisible ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hWnd, RECT* lpRect) {
    SaverWindow* w = AsSaverWindow(hWnd);
    if (!w || !lpRect) return FALSE;
    lpRect->left = 0;
    lpRect->top = 0;
    lpRect->right = w->clientWidth();
    lpRect->bottom = w->clientHeight();
    return TRUE;
}

HINSTANCE GetWindowInstance(HWND hWnd) {
    // Only the address matters: it serves as a unique non-null handle.
    static int s_module;  // this program's module: resources are built in
    return AsSaverWindow(hWnd) ? (HINSTANCE)&s_module : nullptr;
}
