// The one clock behind GetTickCount, Sleep and crt_time. The real clock reads
// the monotonic and calendar clocks of the system; the render mode installs a
// virtual clock (see platform/window) before any thread starts.
#pragma once

#include <cstdint>

namespace plat {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t ticks() = 0;            // milliseconds, wraps at 2^32
    virtual void sleep(uint32_t ms) = 0;
    virtual int64_t calendarSeconds() = 0;   // seconds since 1970
    // True for a clock whose time moves only when its threads sleep: a wait
    // for an event then lasts one turn of at most a millisecond, and the
    // waiting thread looks again on its next turn.
    virtual bool turnBased() const { return false; }
};

Clock& RealClock();
Clock& CurrentClock();
// Replaces the clock (nullptr restores the real one). Not thread-safe: call
// it before the threads that use the clock exist.
void SetClock(Clock* clock);

// Wall-clock milliseconds the calling thread has spent in Sleep so far, on
// the system's monotonic clock whichever clock is current.
double SleptMsOfThisThread();

}  // namespace plat
