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

#include <algorithm>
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
#include "platform/picture/picture.h"

namespace plat {

namespace {

// Reads a whole plain file (a FIFO or device could block the worker forever),
// in pieces so that a cancel is seen soon.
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
    constexpr size_t kPiece = (size_t)4 << 20;
    size_t done = 0;
    while (done < size && !cancel.load(std::memory_order_relaxed)) {
        ssize_t n = read(fd, out.data() + done, std::min(kPiece, size - done));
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
    pic::RenditionSize rendition = nullptr;  // the drawn size the decode was made for
    // The decode's control: cancel is set for a stop and for an eviction;
    // background until someone waits for this decode.
    pic::DecodeControl control;
    // Guarded by Prefetcher::mu_:
    bool cancelled = false;   // stopped for good
    bool evicted = false;     // the decoded picture's memory is wanted back
    bool bytesReady = false;  // `bytes` is final (empty when the read failed)
    bool ready = false;       // `image` holds the decode of `bytes`
    bool taken = false;       // `image` was handed over
    bool done = false;        // the worker has finished
    std::vector<uint8_t> bytes;
    pic::Image image;
};

class Prefetcher {
public:
    Prefetcher() { pic::SetMemoryReclaimer(&Prefetcher::ReclaimMemory); }
    ~Prefetcher() {
        pic::SetMemoryReclaimer(nullptr);
        Cancel();
    }

    void Start(const char* path) {
        if (!path || !*path) return;
        std::unique_lock<std::mutex> lock(mu_);
        if (entry_ && entry_->path == path) return;
        StopLocked(lock);
        if (pic::DecodeStopped()) return;
        auto e = std::make_shared<Entry>();
        try {
            e->path = path;
        } catch (const std::bad_alloc&) {
            return;
        }
        e->bitsPixel = Display().bitsPixel;
        e->maxPixels = pic::MaxPixels();
        e->rendition = PictureRenditionSize();
        e->control.background = true;
        try {
            worker_ = std::thread([this, e] { Run(e); });
        } catch (const std::system_error&) {
            return;  // no thread: the normal load decodes as before
        }
        entry_ = std::move(e);
    }

    bool Take(const uint8_t* data, size_t size, int bitsPixel, pic::Image& out, std::vector<uint8_t>* bytes) {
        std::unique_lock<std::mutex> lock(mu_);
        if (!entry_ || !data) return false;
        std::shared_ptr<Entry> e = entry_;
        if (e->bitsPixel != bitsPixel || e->maxPixels != pic::MaxPixels() || e->rendition != PictureRenditionSize())
            return false;
        // Reading is quick; only a match waits for the decode itself.
        cv_.wait(lock, [&] { return e->bytesReady; });
        if (e->bytes.size() != size || memcmp(e->bytes.data(), data, size) != 0) return false;
        // The picture is wanted now: its memory is no longer a background one.
        e->control.background = false;
        pic::WakeMemoryWaiters();
        cv_.wait(lock, [&] { return e->ready || e->done; });
        if (entry_ != e || !e->ready) return false;
        out = std::move(e->image);
        e->image = pic::Image();
        if (bytes) *bytes = std::move(e->bytes);
        e->taken = true;
        entry_.reset();
        std::thread t = std::move(worker_);
        lock.unlock();
        cv_.notify_all();
        if (t.joinable()) t.join();  // it ends as soon as it sees `taken`
        return true;
    }

    void Cancel() {
        std::unique_lock<std::mutex> lock(mu_);
        StopLocked(lock);
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(mu_);
        std::shared_ptr<Entry> e = entry_;
        if (e) cv_.wait(lock, [&] { return e->ready || e->done; });
    }

    int DecodeCount() const { return decodes_.load(); }

private:
    // Asked by the picture memory budget when needed memory does not fit:
    // the background decode gives its memory back and decodes again once
    // there is room (unless it is wanted right now).
    static void ReclaimMemory();
    void Reclaim() {
        pic::Image drop;
        {
            std::lock_guard<std::mutex> lock(mu_);
            Entry* e = entry_.get();
            if (!e || e->done || e->taken || e->cancelled || !e->control.background.load()) return;
            e->evicted = true;
            e->control.cancel = true;
            if (e->ready) {
                drop = std::move(e->image);
                e->image = pic::Image();
                e->ready = false;
            }
        }
        cv_.notify_all();
    }

    // Stops the current worker (if any) and drops its entry; `lock` is held
    // on entry and on return, with no worker left. Another caller may start
    // a worker while the lock is let go for the join; that one is stopped too.
    void StopLocked(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            if (entry_) {
                entry_->cancelled = true;
                entry_->control.cancel = true;
            }
            entry_.reset();
            if (!worker_.joinable()) return;
            std::thread t = std::move(worker_);
            lock.unlock();
            cv_.notify_all();
            pic::WakeMemoryWaiters();
            t.join();
            lock.lock();
        }
    }

    void Run(std::shared_ptr<Entry> e) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(e->path, bytes, e->control.cancel)) bytes.clear();
        {
            std::lock_guard<std::mutex> lock(mu_);
            e->bytes = std::move(bytes);
            e->bytesReady = true;
        }
        cv_.notify_all();
        pic::DecodeOptions opt;
        opt.trueColor16 = e->bitsPixel == 16;
        opt.maxPixels = e->maxPixels;
        opt.control = &e->control;
        opt.rendition = e->rendition;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (e->bytes.empty() || e->cancelled) break;
                e->evicted = false;
                e->control.cancel = false;
            }
            pic::Image img;
            bool ok = false;
            try {
                // `bytes` is not written again until `done` is set.
                ok = pic::DecodePicture(e->bytes.data(), e->bytes.size(), opt, img);
            } catch (...) {
                ok = false;
            }
            decodes_.fetch_add(1);
            std::unique_lock<std::mutex> lock(mu_);
            if (ok && !e->evicted && !e->cancelled) {
                e->image = std::move(img);
                e->ready = true;
                cv_.notify_all();
                cv_.wait(lock, [&] { return e->taken || e->cancelled || e->evicted; });
                if (!e->evicted || e->taken || e->cancelled) break;
                continue;  // evicted: the picture was dropped; decode again when there is room
            }
            if (e->evicted && !e->cancelled) continue;
            break;  // failed or stopped
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (!e->ready) e->bytes = std::vector<uint8_t>();  // a failed decode is dropped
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

void Prefetcher::ReclaimMemory() { g_prefetcher.Reclaim(); }

}  // namespace

void PrefetchPictureFile(const char* path) { g_prefetcher.Start(path); }

bool TakePrefetchedPicture(const uint8_t* data, size_t size, int bitsPixel, pic::Image& out,
                           std::vector<uint8_t>* bytes) {
    return g_prefetcher.Take(data, size, bitsPixel, out, bytes);
}

void CancelPrefetch() { g_prefetcher.Cancel(); }

int PrefetchDecodeCount() { return g_prefetcher.DecodeCount(); }

void WaitForPrefetch() { g_prefetcher.Wait(); }

}  // namespace plat
