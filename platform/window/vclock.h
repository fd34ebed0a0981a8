// The virtual clock of the render mode, and the threads of the saver.
//
// Under the virtual clock the saver's own threads (the main thread and every
// thread started with crt_beginthread) take turns: exactly one of them runs
// at a time, and it hands over only when it waits (Sleep, or the message loop
// waiting for a message or a timer). When every one of them waits, virtual
// time jumps to the earliest wake-up. Sleep therefore takes no wall time, and
// the same inputs always give the same interleaving and the same output.
//
// Threads outside the saver (a sound library's worker, the signal watcher)
// are not scheduled; they only read the time and post messages.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace plat {

class VirtualClock final : public Clock {
public:
    static constexpr uint64_t kNever = UINT64_MAX;

    struct Slot;

    VirtualClock(uint32_t startTick, int64_t epochSeconds);

    uint32_t ticks() override;
    void sleep(uint32_t ms) override;
    int64_t calendarSeconds() override;
    bool turnBased() const override { return true; }

    // Virtual milliseconds since the clock was installed.
    uint64_t now() const;
    // The same with mutex() held by the caller.
    uint64_t nowLocked() const { return now_; }
    uint32_t ticksLocked() const { return startTick_ + (uint32_t)now_; }

    // Makes the calling thread the first scheduled thread; it holds the turn.
    void adoptCurrentThread();
    // Called by the creator of a new thread before the thread starts: the new
    // thread is queued to run after the running ones have waited.
    Slot* addThread();
    // First and last act of a thread made with addThread().
    void enterThread(Slot* slot);
    void leaveThread();
    // Forgets a slot from addThread() whose thread could not be started.
    void dropThread(Slot* slot);

    // The lock that the message loop shares with the clock.
    std::mutex& mutex() { return mutex_; }
    // With the lock held by a scheduled thread: waits until its turn comes
    // back, which is when virtual time reaches `deadline` (kNever: never) or,
    // if `wakeable`, when wakeLocked() is called for it.
    void waitLocked(std::unique_lock<std::mutex>& lock, uint64_t deadline, bool wakeable);
    // With the lock held, from any thread: makes a waiting thread runnable.
    void wakeLocked(Slot* slot);
    // The calling thread's slot, null for threads outside the saver.
    static Slot* currentSlot();

    // From any thread: ends the turns for good (a stop was asked for from
    // outside and must not wait until the running thread next waits, which
    // in a long picture search can take a while). From then on the threads
    // run side by side; time still jumps only when all of them wait.
    void interrupt();

private:
    void passTurnLocked();
    void freeWaitLocked(std::unique_lock<std::mutex>& lock, Slot* slot);
    void advanceFreeLocked();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    uint32_t startTick_;
    int64_t epoch_;
    uint64_t now_ = 0;
    std::vector<Slot*> slots_;      // registration order
    std::deque<Slot*> runnable_;
    Slot* holder_ = nullptr;
    bool interrupted_ = false;
};

// The installed virtual clock, or null when the real clock runs.
VirtualClock* ActiveVirtualClock();
// Installs the virtual clock (before any other thread of the saver exists);
// the calling thread becomes the main scheduled thread. Never uninstalled.
VirtualClock* InstallVirtualClock(uint32_t startTick, int64_t epochSeconds);

}  // namespace plat
