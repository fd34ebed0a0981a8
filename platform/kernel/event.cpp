// Events: CreateEventA, SetEvent, ResetEvent, WaitForSingleObject and
// CloseHandle for event objects (unnamed; the name is ignored).
//
// Under the real clock a wait sleeps on a condition variable until the
// event is set or the time is up. Under a turn-based clock (the render
// mode's virtual clock) waiting on a condition variable would take wall time
// outside the clock's turns, so every wait is one turn: it sleeps one virtual
// millisecond, whatever the time limit, and then reports whether the event
// was set; callers look again on their next turn.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"
#include "platform/win32.h"

namespace {

struct Event {
    std::mutex m;
    std::condition_variable cv;
    bool manualReset = false;
    bool signaled = false;
};

// Takes the signal of a set event (an auto-reset event is cleared); m held.
bool TakeLocked(Event* e) {
    if (!e->signaled) return false;
    if (!e->manualReset) e->signaled = false;
    return true;
}

}  // namespace

HANDLE CreateEventA(void*, BOOL bManualReset, BOOL bInitialState, LPCSTR) {
    Event* e = new (std::nothrow) Event;
    if (!e) return nullptr;
    e->manualReset = bManualReset != FALSE;
    e->signaled = bInitialState != FALSE;
    return e;
}

BOOL SetEvent(HANDLE hEvent) {
    Event* e = static_cast<Event*>(hEvent);
    if (!e) return FALSE;
    {
        std::lock_guard<std::mutex> lock(e->m);
        e->signaled = true;
    }
    e->cv.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    Event* e = static_cast<Event*>(hEvent);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> lock(e->m);
    e->signaled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    Event* e = static_cast<Event*>(hHandle);
    if (!e) return WAIT_FAILED;
    plat::Clock& clock = plat::CurrentClock();
    if (clock.turnBased()) {
        clock.sleep(1);
        std::lock_guard<std::mutex> lock(e->m);
        return TakeLocked(e) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    std::unique_lock<std::mutex> lock(e->m);
    if (dwMilliseconds == INFINITE) {
        e->cv.wait(lock, [&] { return e->signaled; });
    } else if (!e->cv.wait_for(lock, std::chrono::milliseconds(dwMilliseconds), [&] { return e->signaled; })) {
        return WAIT_TIMEOUT;
    }
    TakeLocked(e);
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE hObject) {
    delete static_cast<Event*>(hObject);
    return hObject ? TRUE : FALSE;
}
