// The system clock behind GetTickCount, Sleep and crt_time, and the switch
// that lets a virtual clock take its place.
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sched.h>

#include "platform/win32.h"

namespace plat {

namespace {

class SystemClock : public Clock {
public:
    uint32_t ticks() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // The sum is made in 64 bits and then cut to 32, so the count wraps to 0 after 2^32 ms,
        // about 49.7 days; elapsed time must be taken by unsigned subtraction.
        return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
    }
    void sleep(uint32_t ms) override {
        if (ms == 0) {
            sched_yield();
            return;
        }
        // The split keeps tv_nsec below one second, as nanosleep demands: 2500 ms becomes 2 s and
        // 500000000 ns. After a signal the wait goes on for the remainder only.
        timespec req{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
        timespec rem;
        while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
    }
    int64_t calendarSeconds() override { return (int64_t)::time(nullptr); }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& RealClock() {
    static SystemClock* clock = new SystemClock;
    return *clock;
}

Clock& CurrentClock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : RealClock();
}

// The pointer is kept, not owned, so the clock must outlive its use here. Null brings back the
// real clock.
void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace plat

DWORD GetTickCount(void) { return plat::CurrentClock().ticks(); }

namespace {
thread_local double t_sleptMs = 0;

double MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}
}  // namespace

double plat::SleptMsOfThisThread() { return t_sleptMs; }

void Sleep(DWORD ms) {
    // Timed on the monotonic clock even when another clock is installed, so the thread's total
    // counts real time.
    const double t0 = MonotonicMs();
    plat::CurrentClock().sleep(ms);
    t_sleptMs += MonotonicMs() - t0;
}

int64_t crt_time(int64_t* t) {
    int64_t now = plat::CurrentClock().calendarSeconds();
    if (t) *t = now;
    return now;
}
