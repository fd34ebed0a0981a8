#include "platform/gdi/bands.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace plat::gdi {
namespace {

// At most this many threads share a pass: memory, not the cores, limits
// a copy beyond that.
constexpr int kMaxThreads = 4;

// Helper threads started once and kept for the life of the process. A job
// is open from its start until the caller has seen every band done; a
// helper joins it only while it is open, so a helper that wakes late never
// touches a job that has ended.
class BandPool {
public:
    BandPool() : pid_(getpid()) {
        int cpus = 1;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
        const int helpers = std::clamp(cpus, 1, kMaxThreads) - 1;
        for (int i = 0; i < helpers; ++i) {
            try {
                std::thread(&BandPool::helperLoop, this).detach();
                ++helpers_;
            } catch (const std::system_error&) {
                break;  // the passes run on the threads there are
            }
        }
    }

    int threads() const { return helpers_ + 1; }

    void run(int rows, void (*fn)(void*, int, int), void* ctx) {
        std::unique_lock<std::mutex> submit(submit_, std::try_to_lock);
        // Another pass is running (or this is one of its bands), or this is
        // a child process after fork, whose helpers did not come along.
        if (!submit.owns_lock() || helpers_ == 0 || getpid() != pid_) {
            fn(ctx, 0, rows);
            return;
        }
        // A few bands a thread, so that a thread that starts late takes
        // fewer of them.
        const int bands = std::min(rows, threads() * 4);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fn_ = fn;
            ctx_ = ctx;
            rows_ = rows;
            bands_ = bands;
            next_.store(0, std::memory_order_relaxed);
            ++generation_;
            open_ = true;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return inJob_ == 0; });
        open_ = false;
    }

private:
    // Takes bands until none is left.
    void work() {
        for (int b; (b = next_.fetch_add(1, std::memory_order_relaxed)) < bands_;) {
            const int y0 = (int)((long long)rows_ * b / bands_);
            const int y1 = (int)((long long)rows_ * (b + 1) / bands_);
            if (y0 < y1) fn_(ctx_, y0, y1);
        }
    }

    void helperLoop() {
        unsigned long long seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return open_ && generation_ != seen; });
            seen = generation_;
            ++inJob_;
            lock.unlock();
            work();
            lock.lock();
            if (--inJob_ == 0) done_.notify_one();
        }
    }

    const pid_t pid_;
    int helpers_ = 0;
    std::mutex submit_;  // one pass at a time
    std::mutex mutex_;   // guards the job's fields and the counts below
    std::condition_variable wake_, done_;
    void (*fn_)(void*, int, int) = nullptr;
    void* ctx_ = nullptr;
    int rows_ = 0, bands_ = 0;
    std::atomic<int> next_{0};
    unsigned long long generation_ = 0;
    bool open_ = false;
    int inJob_ = 0;  // helpers working on the open job
};

// Never destroyed: its helpers wait for work until the process ends.
BandPool& Pool() {
    static BandPool* pool = new BandPool;
    return *pool;
}

}  // namespace

void RunRowBands(int rows, void (*fn)(void* ctx, int y0, int y1), void* ctx) {
    if (rows <= 0) return;
    Pool().run(rows, fn, ctx);
}

int BandThreads() { return Pool().threads(); }

}  // namespace plat::gdi
