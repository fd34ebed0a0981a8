/*
 * Keeps a virtual time that stands still while a registered thread runs and jumps to the earliest
 * deadline once all of them wait. Threads take turns: the holder runs until it waits or leaves,
 * then passTurnLocked picks the next. A thread is registered with addThread by its creator, then
 * calls enterThread itself and leaveThread at its end. interrupt() ends the turns, after which
 * threads run side by side and advanceFreeLocked moves the time. The turn, the queue and the slots
 * are guarded by `mutex_`.
 */
#include "platform/window/vclock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace plat {

// A new slot starts as Runnable, so a thread that is registered but has not entered yet already
// holds back the time in advanceFreeLocked.
struct VirtualClock::Slot {
    enum State { Running, Runnable, Waiting };
    State state = Runnable;
    uint64_t deadline = kNever;
    bool wakeable = false;  // a message wait, as opposed to a Sleep
};

namespace {
thread_local VirtualClock::Slot* t_slot = nullptr;
VirtualClock* g_virtualClock = nullptr;
}  // namespace

VirtualClock::VirtualClock(uint32_t startTick, int64_t epochSeconds) : startTick_(startTick), epoch_(epochSeconds) {}

uint64_t VirtualClock::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

// Wraps at 32 bits: a start of 0xFFFFFF00 plus 0x200 ms gives 0x100.
uint32_t VirtualClock::ticks() { return startTick_ + (uint32_t)now(); }

int64_t VirtualClock::calendarSeconds() { return epoch_ + (int64_t)(now() / 1000); }

void VirtualClock::sleep(uint32_t ms) {
    if (!t_slot) {
        // Not one of the saver's threads: it cannot take part in the turns,
        // so it waits until virtual time has passed (or the same wall time).
        uint64_t target = now() + ms;
        auto wallEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (now() < target && std::chrono::steady_clock::now() < wallEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // With `ms` 0 the deadline is already reached, so the caller returns at once and keeps its
    // turn.
    uint64_t deadline = now_ + ms;
    while (now_ < deadline) waitLocked(lock, deadline, false);
}

VirtualClock::Slot* VirtualClock::currentSlot() { return t_slot; }

void VirtualClock::adoptCurrentThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot* slot = new Slot;
    slot->state = Slot::Running;
    slots_.push_back(slot);
    holder_ = slot;
    t_slot = slot;
}

// Queued by the creator, so the order of turns follows the order of creation and not when the
// system starts each thread.
VirtualClock::Slot* VirtualClock::addThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot* slot = new Slot;
    slots_.push_back(slot);
    if (interrupted_) return slot;
    runnable_.push_back(slot);
    if (!holder_) passTurnLocked();
    return slot;
}

void VirtualClock::enterThread(Slot* slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    t_slot = slot;
    cv_.wait(lock, [&] { return holder_ == slot || interrupted_; });
    slot->state = Slot::Running;
}

// The slot must go before the time or the turn moves on: left in `slots_` as Running, it would
// stop advanceFreeLocked for good.
void VirtualClock::leaveThread() {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot* slot = t_slot;
    if (!slot) return;
    t_slot = nullptr;
    slots_.erase(std::remove(slots_.begin(), slots_.end(), slot), slots_.end());
    runnable_.erase(std::remove(runnable_.begin(), runnable_.end(), slot), runnable_.end());
    if (interrupted_)
        advanceFreeLocked();
    else if (holder_ == slot)
        passTurnLocked();
    delete slot;
}

// For a slot whose thread could not be started. addThread may already have given it the turn,
// which has to be passed on or the others would wait forever.
void VirtualClock::dropThread(Slot* slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.erase(std::remove(slots_.begin(), slots_.end(), slot), slots_.end());
    runnable_.erase(std::remove(runnable_.begin(), runnable_.end(), slot), runnable_.end());
    if (interrupted_)
        advanceFreeLocked();
    else if (holder_ == slot)
        passTurnLocked();
    delete slot;
}

void VirtualClock::waitLocked(std::unique_lock<std::mutex>& lock, uint64_t deadline, bool wakeable) {
    Slot* slot = t_slot;
    if (!slot) {
        // Outside the turns: wait for any change.
        cv_.wait_for(lock, std::chrono::milliseconds(1));
        return;
    }
    slot->state = Slot::Waiting;
    slot->deadline = deadline;
    slot->wakeable = wakeable;
    if (!interrupted_) {
        if (holder_ == slot) passTurnLocked();
        cv_.wait(lock, [&] { return holder_ == slot || interrupted_; });
    }
    // Not holding the turn here means that interrupt() ended the turns, so the rest of the wait
    // runs without them.
    if (holder_ != slot) freeWaitLocked(lock, slot);
    slot->state = Slot::Running;
    slot->wakeable = false;
}

void VirtualClock::freeWaitLocked(std::unique_lock<std::mutex>& lock, Slot* slot) {
    for (;;) {
        if (slot->state == Slot::Runnable || now_ >= slot->deadline) return;
        advanceFreeLocked();
        // Checked again because advanceFreeLocked may have just released this very slot, and its
        // notify came before this thread began to wait.
        if (slot->state == Slot::Runnable || now_ >= slot->deadline) return;
        cv_.wait(lock);
    }
}

void VirtualClock::advanceFreeLocked() {
    uint64_t earliest = kNever;
    for (Slot* s : slots_) {
        if (s->state != Slot::Waiting) return;  // someone still runs
        earliest = std::min(earliest, s->deadline);
    }
    if (earliest == kNever) return;
    if (earliest > now_) now_ = earliest;
    // Marking the slots now, before their threads wake, keeps another waiter from moving the time
    // past them.
    for (Slot* s : slots_)
        if (s->deadline <= now_) s->state = Slot::Runnable;
    cv_.notify_all();
}

void VirtualClock::interrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (interrupted_) return;
    interrupted_ = true;
    // The former holder simply runs on; its slot stays Running, so the time stands until it waits.
    holder_ = nullptr;
    runnable_.clear();  // their threads see interrupted_ and go on
    cv_.notify_all();
}

// Only a message wait can be cut short; a Sleep lasts until its deadline.
void VirtualClock::wakeLocked(Slot* slot) {
    if (!slot || slot->state != Slot::Waiting || !slot->wakeable) return;
    slot->state = Slot::Runnable;
    if (interrupted_) {
        cv_.notify_all();
        return;
    }
    runnable_.push_back(slot);
    if (!holder_) passTurnLocked();
}

// With now_ at 1000, an empty queue and waits until 1040, 1020 and 1020, the time becomes 1020,
// both threads due then are queued in `slots_` order and the first gets the turn.
void VirtualClock::passTurnLocked() {
    holder_ = nullptr;
    if (runnable_.empty()) {
        uint64_t earliest = kNever;
        for (Slot* s : slots_)
            if (s->state == Slot::Waiting) earliest = std::min(earliest, s->deadline);
        if (earliest == kNever) {
            // Everyone waits for a message: the turn stays free until an
            // outside thread posts one.
            cv_.notify_all();
            return;
        }
        if (earliest > now_) now_ = earliest;
        for (Slot* s : slots_)
            if (s->state == Slot::Waiting && s->deadline <= now_) {
                s->state = Slot::Runnable;
                runnable_.push_back(s);
            }
    }
    holder_ = runnable_.front();
    runnable_.pop_front();
    cv_.notify_all();
}

VirtualClock* ActiveVirtualClock() { return g_virtualClock; }

// Call this before other threads are started: crt_beginthread looks for the clock only at the
// start, and the calling thread takes the first turn.
VirtualClock* InstallVirtualClock(uint32_t startTick, int64_t epochSeconds) {
    g_virtualClock = new VirtualClock(startTick, epochSeconds);  // lives until the process ends
    g_virtualClock->adoptCurrentThread();
    SetClock(g_virtualClock);
    return g_virtualClock;
}

}  // namespace plat
