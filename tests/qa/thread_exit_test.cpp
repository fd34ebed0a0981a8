// When the saver's message loop has ended, the slideshow thread must have
// ended completely, its thread-local cleanup included: that cleanup touches
// Qt's per-thread font caches, and running it while the application object
// is destroyed crashed the program at exit now and then.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win32.h"
#include "platform/window/window_internal.h"

namespace {

std::atomic<bool> g_bCleanedUp{false};

struct CleanupMarker {
    ~CleanupMarker() { g_bCleanedUp = true; }
};
thread_local CleanupMarker t_marker;

void SlowRoutine(void*) {
    (void)&t_marker;  // created in this thread, destroyed when it ends
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(SaverThreads, JoinWaitsForTheThreadLocalCleanup) {
    ASSERT_NE(crt_beginthread(SlowRoutine, 0, nullptr), (uintptr_t)-1);
    plat::JoinBegunThreads();
    EXPECT_TRUE(g_bCleanedUp);
    plat::JoinBegunThreads();  // nothing left to wait for
}

}  // namespace
