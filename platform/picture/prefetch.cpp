// The background prefetch behind PrefetchPictureFile (see prefetch.h).
//
// The worker only reads the file and runs the decoders, which depend on
// nothing but the standard library and the codec libraries; the picture
// object (and its bitmap, which the drawing layer registers) is built on the
// loading thread from the decoded pixels.
#include "platform/picture/prefetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi_internal.h"

namespace plat {

namespace {

// Reads a whole plain file (a FIFO or device could block the worker forever).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, const std::atomic<bool>& cancel) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || (uint64_t)st.st_size > UINT32_MAX) {
        close(fd);
        return false;
    }
    const size_t size = (size_t)st.st_size;
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        close(fd);
        return false;
    }
    size_t done = 0;
    while (done < size && !cancel.load(std::memory_order_relaxed)) {
        ssize_t n = read(fd, out.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    close(fd);
    return done == size;
}

struct Entry {
    std::string path;
    int bitsPixel = 0;
    uint64_t maxPixels = 0;
    std::atomic<bool> cancel{false};
    // Guarded by Prefetcher::mu_:
    bool bytesReady = false;  // `bytes` is final (empty when the read failed)
    bool done = false;        // the worker has finished
    bool ok = false;          // `image` holds the decode of `bytes`
    std::vector<uint8_t> bytes;
    pic::Image image;
};

class Prefetcher {
public:
    ~Prefetcher() { Cancel(); }

    void Start(const char* path) {
        if (!path || !*path) return;
        std::unique_lock<std::mutex> lock(mu_);
        if (entry_ && entry_->path == path) return;
        StopLocked(lock);
        auto e = std::make_shared<Entry>();
        try {
            e->path = path;
        } catch (const std::bad_alloc&) {
            return;
        }
        e->bitsPixel = Display().bitsPixel;
        e->maxPixels = pic::MaxPixels();
        try {
            worker_ = std::thread([this, e] { Run(e); });
        } catch (const std::system_error&) {
            return;  // no thread: the normal load decodes as before
        }
        entry_ = std::move(e);
    }

    bool Take(const uint8_t* data, size_t size, int bitsPixel, pic::Image& out) {
        std::unique_lock<std::mutex> lock(mu_);
        if (!entry_ || !data) return false;
        std::shared_ptr<Entry> e = entry_;
        if (e->bitsPixel != bitsPixel || e->maxPixels != pic::MaxPixels()) return false;
        // Reading is quick; only a match waits for the decode itself.
        cv_.wait(lock, [&] { return e->bytesReady; });
        if (e->bytes.size() != size || memcmp(e->bytes.data(), data, size) != 0) return false;
        cv_.wait(lock, [&] { return e->done; });
        if (entry_ != e || !e->ok) return false;
        out = std::move(e->image);
        e->image = pic::Image();
        e->bytes = std::vector<uint8_t>();
        entry_.reset();
        std::thread t = std::move(worker_);
        lock.unlock();
        if (t.joinable()) t.join();  // it has finished already
        return true;
    }

    void Cancel() {
        std::unique_lock<std::mutex> lock(mu_);
        StopLocked(lock);
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(mu_);
        std::shared_ptr<Entry> e = entry_;
        if (e) cv_.wait(lock, [&] { return e->done; });
    }

    int DecodeCount() const { return decodes_.load(); }

private:
    // Stops the current worker (if any) and drops its entry; `lock` is held
    // on entry and on return, with no worker left. Another caller may start
    // a worker while the lock is let go for the join; that one is stopped too.
    void StopLocked(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            if (entry_) entry_->cancel.store(true);
            entry_.reset();
            if (!worker_.joinable()) return;
            std::thread t = std::move(worker_);
            lock.unlock();
            t.join();
            lock.lock();
        }
    }

    void Run(std::shared_ptr<Entry> e) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(e->path, bytes, e->cancel)) bytes.clear();
        {
            std::lock_guard<std::mutex> lock(mu_);
            e->bytes = std::move(bytes);
            e->bytesReady = true;
        }
        cv_.notify_all();
        pic::Image img;
        bool ok = false;
        if (!e->bytes.empty() && !e->cancel.load()) {
            pic::DecodeOptions opt;
            opt.trueColor16 = e->bitsPixel == 16;
            opt.maxPixels = e->maxPixels;
            try {
                // `bytes` is not written again until `done` is set.
                ok = pic::DecodePicture(e->bytes.data(), e->bytes.size(), opt, img);
            } catch (...) {
                ok = false;
            }
            decodes_.fetch_add(1);
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (ok) e->image = std::move(img);
            else e->bytes = std::vector<uint8_t>();  // a failed decode is dropped
            e->ok = ok;
            e->done = true;
        }
        cv_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::shared_ptr<Entry> entry_;
    std::thread worker_;
    std::atomic<int> decodes_{0};
};

Prefetcher g_prefetcher;

}  // namespace

void PrefetchPictureFile(const char* path) { g_prefetcher.Start(path); }

bool TakePrefetchedPicture(const uint8_t* data, size_t size, int bitsPixel, pic::Image& out) {
    return g_prefetcher.Take(data, size, bitsPixel, out);
}

void CancelPrefetch() { g_prefetcher.Cancel(); }

int PrefetchDecodeCount() { return g_prefetcher.DecodeCount(); }

void WaitForPrefetch() { g_prefetcher.Wait(); }

}  // namespace plat
