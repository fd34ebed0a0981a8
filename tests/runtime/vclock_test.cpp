// The virtual clock's turns: one saver thread runs at a time, time jumps to
// the earliest wake-up when all of them wait, and a message from outside
// wakes a waiting thread without moving time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/vclock.h"

namespace {

TEST(VirtualClock, ThreadsTakeTurnsAndTimeJumpsToTheEarliestWakeUp) {
    // Kept for the rest of the process: the thread that adopted it keeps a
    // reference to its slot.
    static plat::VirtualClock* clock = new plat::VirtualClock(4294967000u, 1000000000);
    clock->adoptCurrentThread();
    std::vector<std::string> log;  // written by one thread at a time
    auto note = [&](const char* who) { log.push_back(std::string(who) + "@" + std::to_string(clock->now())); };

    auto worker = [&](const char* who, int turns, uint32_t period) {
        plat::VirtualClock::Slot* slot = clock->addThread();
        return std::thread([=, &note] {
            clock->enterThread(slot);
            for (int i = 0; i < turns; ++i) {
                note(who);
                clock->sleep(period);
            }
            note(who);
            clock->leaveThread();
        });
    };
    auto wallStart = std::chrono::steady_clock::now();
    std::thread a = worker("A", 3, 30);
    std::thread b = worker("B", 2, 50);
    note("main");
    clock->sleep(3600000);  // an hour of virtual time
    note("main");
    a.join();
    b.join();

    EXPECT_EQ((std::vector<std::string>{"main@0", "A@0", "B@0", "A@30", "B@50", "A@60", "A@90", "B@100",
                                        "main@3600000"}),
              log);
    EXPECT_EQ(4294967000u + 3600000u, clock->ticks());  // wrapped, as the counter does
    EXPECT_EQ(1000000000 + 3600, clock->calendarSeconds());
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(10));

    // A waiting thread woken from outside runs again at the same time.
    uint64_t before = clock->now();
    plat::VirtualClock::Slot* mainSlot = plat::VirtualClock::currentSlot();
    std::atomic<bool> resumed{false};
    std::thread outside([&] {
        while (!resumed) {  // waking a thread that does not wait does nothing
            {
                std::lock_guard<std::mutex> lock(clock->mutex());
                clock->wakeLocked(mainSlot);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    {
        std::unique_lock<std::mutex> lock(clock->mutex());
        clock->waitLocked(lock, plat::VirtualClock::kNever, true);
    }
    resumed = true;
    outside.join();
    EXPECT_EQ(before, clock->now());

    // After interrupt() (a stop signal) the threads run side by side, and
    // time still jumps once all of them wait.
    clock->interrupt();
    log.clear();
    uint64_t t = clock->now();
    std::thread c = worker("C", 1, 50);
    clock->sleep(100);
    note("main");
    c.join();
    EXPECT_EQ((std::vector<std::string>{"C@" + std::to_string(t), "C@" + std::to_string(t + 50),
                                        "main@" + std::to_string(t + 100)}),
              log);
}

}  // namespace
