// The disposing thread behind DisposeInBackground (see dispose.h).
#include "platform/picture/dispose.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace plat {

namespace {

// Hands objects to one detached thread, so callers need not wait for their destructors. Dispose
// queues under mu_ and wakes Run, which takes the whole queue and destroys it unlocked; Wait
// blocks until pending_ is zero. If handing over fails, the calling thread destroys the object.
class Disposer {
public:
    void Dispose(std::unique_ptr<Disposable> d) {
        // Checked before mu_ is touched: a forked child may have copied the mutex locked, with no
        // thread there to unlock it.
        if (getpid() == pid_ && Started()) {
            std::unique_lock<std::mutex> lock(mu_);
            try {
                queue_.push_back(std::move(d));
                ++pending_;
                lock.unlock();
                cv_.notify_one();
                return;
            } catch (const std::bad_alloc&) {
            }
        }
        // After a throwing push_back, d still owns the object, pending_ is unchanged and the lock
        // is released.
        d.reset();
    }

private:
    bool Started() {
        std::call_once(once_, [this] {
            try {
                std::thread([this] { Run(); }).detach();
                started_ = true;
            } catch (const std::system_error&) {
            }
        });
        return started_;
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return !queue_.empty(); });
            std::vector<std::unique_ptr<Disposable>> batch;
            batch.swap(queue_);
            lock.unlock();
            const size_t n = batch.size();
            batch.clear();
            lock.lock();
            // Subtracted only after the destructors ran: with 3 objects swapped out, queue_ is
            // empty but pending_ stays 3, so Wait keeps blocking.
            pending_ -= n;
            if (pending_ == 0) idle_.notify_all();
        }
    }

public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mu_);
        idle_.wait(lock, [&] { return pending_ == 0; });
    }

private:

    // Taken at first use, so a child process that is first to use it starts its own thread.
    const pid_t pid_ = getpid();
    std::once_flag once_;
    bool started_ = false;
    std::mutex mu_;
    std::condition_variable cv_, idle_;
    std::vector<std::unique_ptr<Disposable>> queue_;
    size_t pending_ = 0;  // handed over, not yet destroyed
};

// Never destroyed: its thread waits for work until the process ends.
Disposer& TheDisposer() {
    static Disposer* disposer = new Disposer;
    return *disposer;
}

}  // namespace

void WaitForDisposals() { TheDisposer().Wait(); }

void DisposeInBackground(std::unique_ptr<Disposable> d) {
    if (d) TheDisposer().Dispose(std::move(d));
}

}  // namespace plat
