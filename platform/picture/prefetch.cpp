// The background prefetch behind PrefetchPictureFiles (see prefetch.h).
//
// The workers only read the files and run the decoders, which depend on
// nothing but the standard library and the codec libraries; the picture
// object (and its bitmap, which the drawing layer registers) is built on the
// loading thread from the decoded pixels.
#include "platform/picture/prefetch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/gdi/bands.h"
#include "platform/gdi_internal.h"
#include "platform/picture/dispose.h"
#include "platform/picture/picture.h"

namespace plat {

namespace {

// What identifies a file's content without reading it: which file it is,
// its size and its two change times, and when the read of it began.
struct FileStamp {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    timespec readStart{};  // CLOCK_REALTIME
};

FileStamp StampOf(const struct stat& st) {
    FileStamp s;
    s.valid = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameFile(const FileStamp& a, const FileStamp& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && SameTime(a.mtime, b.mtime) &&
           SameTime(a.ctime, b.ctime);
}

// How long before a read a file's change times must be for them to tell
// every later change. The kernel stamps a change with a clock that may lag
// the real one by a tick, truncated to the file system's granularity (up to
// 2 s on FAT); a change after the read then always gets a stamp after one
// older than the read by more than both.
std::atomic<int64_t> g_settledMs{3000};

int64_t Ns(const timespec& t) { return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec; }

// The file `now` is the one `then` was read from, unchanged since: same file,
// size and change times, and those times settled before the read began.
bool UnchangedSinceRead(const FileStamp& then, const FileStamp& now) {
    if (!then.valid || !now.valid || !SameFile(then, now)) return false;
    const int64_t limit = Ns(then.readStart) - g_settledMs.load(std::memory_order_relaxed) * 1000000;
    return Ns(then.mtime) < limit && Ns(then.ctime) < limit;
}

// Reads a whole plain file (a FIFO or device could block the worker forever),
// in pieces so that a cancel is seen soon. *stamp is the file's when it did
// not change while it was read (else not valid).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, const std::atomic<bool>& cancel,
                   FileStamp* stamp) {
    *stamp = FileStamp();
    timespec start{};
    clock_gettime(CLOCK_REALTIME, &start);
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
    struct stat after;
    if (done == size && fstat(fd, &after) == 0 && SameFile(StampOf(st), StampOf(after))) {
        *stamp = StampOf(st);
        stamp->readStart = start;
    }
    close(fd);
    return done == size;
}

struct Entry {
    uint64_t ticket = 0;  // names the entry to TakePrefetchedPicture; never 0
    std::string path;
    int bitsPixel = 0;
    uint64_t maxPixels = 0;
    pic::RenditionSize rendition = nullptr;  // the drawn size the decode was made for
    bool whole = false;  // the picture itself, whatever the drawn size (see PrefetchPictureFiles)
    // The decode's control: cancel is set for a stop and for an eviction;
    // background until someone waits for this decode.
    pic::DecodeControl control;
    std::atomic<bool> stopRead{false};  // set when the entry is cancelled
    // Guarded by Prefetcher::mu_:
    bool claimed = false;     // a worker reads or decodes it now
    bool cancelled = false;   // no longer wanted
    bool evicted = false;     // the decoded picture's memory is wanted back
    bool bytesReady = false;  // `bytes` is final (null when the read failed)
    bool ready = false;       // `image` holds the decode of `bytes`
    bool failed = false;      // the read or the decode failed for good
    bool taken = false;       // `image` was handed over
    FileBytes bytes;
    FileStamp stamp;  // of the file `bytes` were read from (final with them)
    pic::Image image;

    // Waiting for a worker to pick it up.
    bool Pending() const { return !claimed && !cancelled && !ready && !failed && !taken; }
    // A worker has it or will have it.
    bool Busy() const { return !cancelled && !ready && !failed && !taken; }
};

// The CPUs this process may run on.
int UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

class Prefetcher {
public:
    Prefetcher() { pic::SetMemoryReclaimer(&Prefetcher::ReclaimMemory); }
    ~Prefetcher() {
        pic::SetMemoryReclaimer(nullptr);
        Cancel();
    }

    void Start(const char* const* paths, int count, bool whole) {
        std::vector<pic::Image> drop;
        std::unique_lock<std::mutex> lock(mu_);
        if (pic::DecodeStopped()) {
            StopLocked(lock);
            return;
        }
        const int bitsPixel = Display().bitsPixel;
        const uint64_t maxPixels = pic::MaxPixels();
        const pic::RenditionSize rendition = whole ? nullptr : PictureRenditionSize();
        std::vector<std::shared_ptr<Entry>> wanted;
        try {
            for (int i = 0; i < count && (int)wanted.size() < kMaxPrefetch; ++i) {
                const char* path = paths[i];
                if (!path || !*path) continue;
                if (std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w->path == path; }))
                    continue;
                std::shared_ptr<Entry> e;
                for (const auto& old : entries_)
                    if (old->path == path && old->bitsPixel == bitsPixel && old->maxPixels == maxPixels &&
                        old->rendition == rendition && old->whole == whole)
                        e = old;
                if (!e) {
                    e = std::make_shared<Entry>();
                    e->ticket = ++tickets_;
                    e->path = path;
                    e->bitsPixel = bitsPixel;
                    e->maxPixels = maxPixels;
                    e->rendition = rendition;
                    e->whole = whole;
                    e->control.background = true;
                }
                wanted.push_back(std::move(e));
            }
        } catch (const std::bad_alloc&) {
            wanted.clear();
        }
        for (const auto& old : entries_)
            if (std::find(wanted.begin(), wanted.end(), old) == wanted.end()) CancelEntryLocked(*old, drop);
        entries_ = std::move(wanted);
        ReapLocked();
        SpawnLocked();
        lock.unlock();
        cv_.notify_all();
        pic::WakeMemoryWaiters();
    }

    bool Take(const uint8_t* data, size_t size, int bitsPixel, pic::Image& out, FileBytes* bytes) {
        if (!data) return false;
        std::unique_lock<std::mutex> lock(mu_);
        // In the order wanted: the first entry is the one loaded next, unless
        // a picture could not be read and the loader went on to another.
        const std::vector<std::shared_ptr<Entry>> entries = entries_;
        for (const std::shared_ptr<Entry>& e : entries) {
            if (!UsableLocked(*e, bitsPixel)) continue;
            // Reading is quick; only a match waits for the decode itself. An
            // entry no worker has started holds no bytes to compare yet.
            WaitForBytesLocked(lock, *e);
            if (!e->bytesReady || e->cancelled || !e->bytes) continue;
            if (e->bytes->size() != size || memcmp(e->bytes->data(), data, size) != 0) continue;
            return HandOverLocked(lock, e, out, bytes);
        }
        return false;
    }

    bool Take(uint64_t ticket, int bitsPixel, pic::Image& out) {
        std::unique_lock<std::mutex> lock(mu_);
        for (const std::shared_ptr<Entry>& e : entries_)
            if (e->ticket == ticket) {
                if (!UsableLocked(*e, bitsPixel) || !e->bytesReady || e->cancelled || !e->bytes) return false;
                const std::shared_ptr<Entry> keep = e;
                return HandOverLocked(lock, keep, out, nullptr);
            }
        return false;
    }

    bool Read(const char* path, FileBytes& out, uint64_t* ticket);

    void Cancel() {
        std::unique_lock<std::mutex> lock(mu_);
        StopLocked(lock);
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] {
            return std::none_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->Busy(); });
        });
    }

    int DecodeCount() const { return decodes_.load(); }

private:
    struct Worker {
        std::thread thread;
        bool finished = false;  // guarded by mu_
    };

    // Whether the entry's decode is one for the screen as it is now.
    static bool UsableLocked(const Entry& e, int bitsPixel) {
        return e.bitsPixel == bitsPixel && e.maxPixels == pic::MaxPixels() &&
               (e.whole || e.rendition == PictureRenditionSize());
    }

    // Until the entry's bytes are read, unless no worker is reading them.
    void WaitForBytesLocked(std::unique_lock<std::mutex>& lock, const Entry& e) {
        cv_.wait(lock, [&] { return e.bytesReady || !e.claimed || e.cancelled; });
    }

    // The entry's decode to `out` (waited for while it runs), consuming the
    // entry; false when it failed or was stopped, the caller then decodes
    // the bytes itself.
    bool HandOverLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Entry>& e, pic::Image& out,
                        FileBytes* bytes) {
        // The picture is wanted now: its memory is no longer a background one.
        e->control.background = false;
        pic::WakeMemoryWaiters();
        cv_.wait(lock, [&] { return e->ready || e->failed || e->cancelled || !e->claimed; });
        if (!e->ready || e->cancelled) {
            // Failed, stopped, or given back with no worker on it now.
            std::vector<pic::Image> drop;
            RemoveLocked(e, drop);
            return false;
        }
        out = std::move(e->image);
        e->image = pic::Image();
        if (bytes) *bytes = e->bytes;
        e->bytes.reset();
        e->taken = true;
        auto it = std::find(entries_.begin(), entries_.end(), e);
        if (it != entries_.end()) entries_.erase(it);
        return true;
    }

    // Asked by the picture memory budget when needed memory does not fit:
    // the background decodes give their memory back and decode again once
    // there is room (unless one is wanted right now).
    static void ReclaimMemory();
    void Reclaim() {
        std::vector<pic::Image> drop;
        {
            std::lock_guard<std::mutex> lock(mu_);
            for (const auto& e : entries_) {
                if (e->cancelled || e->taken || e->failed || !e->control.background.load()) continue;
                e->evicted = true;
                e->control.cancel = true;
                if (e->ready) {
                    drop.push_back(std::move(e->image));
                    e->image = pic::Image();
                    e->ready = false;
                }
            }
            SpawnLocked();
        }
        cv_.notify_all();
    }

    void CancelEntryLocked(Entry& e, std::vector<pic::Image>& drop) {
        e.cancelled = true;
        e.control.cancel = true;
        e.stopRead = true;
        if (e.ready) {
            drop.push_back(std::move(e.image));
            e.image = pic::Image();
            e.ready = false;
        }
    }

    void RemoveLocked(const std::shared_ptr<Entry>& e, std::vector<pic::Image>& drop) {
        CancelEntryLocked(*e, drop);
        auto it = std::find(entries_.begin(), entries_.end(), e);
        if (it != entries_.end()) entries_.erase(it);
    }

    // Joins the workers that have ended.
    void ReapLocked() {
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (!it->finished) {
                ++it;
                continue;
            }
            // It has let go of the lock for good: the join is immediate.
            if (it->thread.joinable()) it->thread.join();
            it = workers_.erase(it);
        }
    }

    // Starts workers for the entries waiting for one.
    void SpawnLocked() {
        static const int maxWorkers = std::clamp(UsableCpus() - 1, 1, kMaxPrefetch);
        int running = 0;
        for (const Worker& w : workers_) running += w.finished ? 0 : 1;
        int busy = 0;
        for (const auto& e : entries_) busy += e->Busy() ? 1 : 0;
        while (running < std::min(busy, maxWorkers)) {
            try {
                workers_.emplace_back();
                Worker* w = &workers_.back();
                w->thread = std::thread([this, w] { Run(w); });
            } catch (const std::exception&) {
                // No thread: the loads decode the pictures themselves.
                if (!workers_.empty() && !workers_.back().thread.joinable()) workers_.pop_back();
                return;
            }
            ++running;
        }
    }

    // Stops every worker and drops every entry; `lock` is held on entry and
    // on return, with no worker left. Another caller may start workers while
    // the lock is let go for the joins; those are stopped too.
    void StopLocked(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            std::vector<pic::Image> drop;
            for (const auto& e : entries_) CancelEntryLocked(*e, drop);
            entries_.clear();
            if (workers_.empty()) return;
            std::list<Worker> workers = std::move(workers_);
            workers_.clear();
            lock.unlock();
            drop.clear();
            cv_.notify_all();
            pic::WakeMemoryWaiters();
            for (Worker& w : workers)
                if (w.thread.joinable()) w.thread.join();
            lock.lock();
        }
    }

    // A worker: the first entry waiting for one, in order, until none is left.
    void Run(Worker* self) {
        std::unique_lock<std::mutex> lock(mu_);
        for (;;) {
            std::shared_ptr<Entry> e;
            for (const auto& c : entries_)
                if (c->Pending()) {
                    e = c;
                    break;
                }
            if (!e) break;
            e->claimed = true;
            lock.unlock();
            Process(*e);
            e.reset();
            lock.lock();
        }
        self->finished = true;
    }

    void Process(Entry& e) {
        std::unique_lock<std::mutex> lock(mu_);
        if (!e.bytesReady) {
            lock.unlock();
            FileBytes bytes;
            FileStamp stamp;
            {
                std::vector<uint8_t> read;
                if (ReadWholeFile(e.path, read, e.stopRead, &stamp)) bytes = MakeFileBytes(std::move(read));
            }
            lock.lock();
            e.bytes = std::move(bytes);
            e.stamp = stamp;
            e.bytesReady = true;
            if (!e.bytes) e.failed = true;
            cv_.notify_all();
        }
        if (e.failed || e.cancelled) {
            e.claimed = false;
            cv_.notify_all();
            return;
        }
        e.evicted = false;
        e.control.cancel = false;
        const FileBytes source = e.bytes;
        lock.unlock();
        pic::DecodeOptions opt;
        opt.trueColor16 = e.bitsPixel == 16;
        opt.maxPixels = e.maxPixels;
        opt.control = &e.control;
        opt.rendition = e.rendition;
        pic::Image img;
        bool ok = false;
        try {
            ok = pic::DecodePicture(source->data(), source->size(), opt, img);
        } catch (...) {
            ok = false;
        }
        decodes_.fetch_add(1);
        lock.lock();
        if (ok && !e.evicted && !e.cancelled) {
            e.image = std::move(img);
            e.ready = true;
        } else if (!e.evicted && !e.cancelled) {
            // A decode that failed is dropped: the load fails the same way.
            e.failed = true;
            e.bytes.reset();
        }
        // Evicted: waiting again for a worker, which decodes it once there is room.
        e.claimed = false;
        lock.unlock();
        cv_.notify_all();
        img = pic::Image();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<Entry>> entries_;  // wanted, in order
    std::list<Worker> workers_;
    std::atomic<int> decodes_{0};
    uint64_t tickets_ = 0;  // the last ticket given; guarded by mu_
};

Prefetcher g_prefetcher;

void Prefetcher::ReclaimMemory() { g_prefetcher.Reclaim(); }

// The pieces a load compares a file in, on the drawing layer's band threads.
constexpr size_t kComparePiece = (size_t)256 << 10;
static_assert(kMaxPrefetch <= 32, "one bit a candidate");

struct Comparison {
    int fd = -1;
    size_t size = 0;
    std::vector<FileBytes> candidates;  // of the file's size, at most kMaxPrefetch
    std::atomic<unsigned> equal{0};     // bit i: candidate i equals every piece compared so far
    std::atomic<bool> failed{false};    // a piece could not be read whole, or a stop came
};

// Pieces [p0, p1) of the file compared with every candidate still equal.
void ComparePieces(void* ctx, int p0, int p1) {
    Comparison& c = *static_cast<Comparison*>(ctx);
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (!buffer) {
        buffer.reset(new (std::nothrow) uint8_t[kComparePiece]);
        if (!buffer) {
            c.failed = true;
            return;
        }
    }
    for (int p = p0; p < p1; ++p) {
        if (c.equal.load(std::memory_order_relaxed) == 0 || c.failed.load(std::memory_order_relaxed)) return;
        // A stop fails every decode: the rest of a big file is not read for it.
        if (pic::DecodeStopped()) {
            c.failed = true;
            return;
        }
        const size_t at = (size_t)p * kComparePiece, want = std::min(kComparePiece, c.size - at);
        size_t got = 0;
        while (got < want) {
            const ssize_t n = pread(c.fd, buffer.get() + got, want - got, (off_t)(at + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                c.failed = true;
                return;
            }
            got += (size_t)n;
        }
        unsigned differ = 0;
        for (size_t i = 0; i < c.candidates.size(); ++i)
            if (memcmp(c.candidates[i]->data() + at, buffer.get(), want) != 0) differ |= 1u << i;
        if (differ) c.equal.fetch_and(~differ, std::memory_order_relaxed);
    }
}

bool Prefetcher::Read(const char* path, FileBytes& out, uint64_t* ticket) {
    out.reset();
    *ticket = 0;
    if (!path || pic::DecodeStopped()) return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // Only plain files: a FIFO or device would block or never end.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || (uint64_t)st.st_size > UINT32_MAX) {
        close(fd);
        return false;
    }
    Comparison c;
    c.fd = fd;
    c.size = (size_t)st.st_size;
    // The entries whose bytes may be the file's: those of its path first
    // (waited for while a worker reads them), then any other whose bytes
    // are there, in the order wanted.
    std::vector<uint64_t> tickets;
    try {
        std::unique_lock<std::mutex> lock(mu_);
        const int bitsPixel = Display().bitsPixel;
        const std::vector<std::shared_ptr<Entry>> entries = entries_;
        size_t ofPath = 0;
        for (const std::shared_ptr<Entry>& e : entries) {
            if (!UsableLocked(*e, bitsPixel)) continue;
            const bool samePath = e->path == path;
            if (samePath) WaitForBytesLocked(lock, *e);
            if (!e->bytesReady || e->cancelled || !e->bytes || e->bytes->size() != c.size) continue;
            // The very file the entry read, unchanged since: its bytes are
            // the entry's without reading them again.
            if (samePath && UnchangedSinceRead(e->stamp, StampOf(st))) {
                close(fd);
                out = e->bytes;
                *ticket = e->ticket;
                return true;
            }
            const size_t at = samePath ? ofPath++ : c.candidates.size();
            c.candidates.insert(c.candidates.begin() + (ptrdiff_t)at, e->bytes);
            tickets.insert(tickets.begin() + (ptrdiff_t)at, e->ticket);
        }
    } catch (const std::bad_alloc&) {
        c.candidates.clear();
    }
    if (!c.candidates.empty()) {
        c.equal = (1u << c.candidates.size()) - 1;
        gdi::ForRowBands((int)((c.size + kComparePiece - 1) / kComparePiece), c.size,
                         [&](int p0, int p1) { ComparePieces(&c, p0, p1); });
        if (c.failed) {
            close(fd);
            return false;
        }
        const unsigned equal = c.equal.load();
        for (size_t i = 0; i < c.candidates.size(); ++i)
            if (equal & (1u << i)) {
                close(fd);
                out = std::move(c.candidates[i]);
                *ticket = tickets[i];
                return true;
            }
    }
    // The file's bytes are no entry's: read whole (again, from its start).
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(c.size);
    } catch (const std::bad_alloc&) {
        close(fd);
        return false;
    }
    constexpr size_t kPiece = (size_t)4 << 20;
    size_t done = 0;
    while (done < c.size && !pic::DecodeStopped()) {
        const ssize_t n = pread(fd, bytes.data() + done, std::min(kPiece, c.size - done), (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    close(fd);
    if (done != c.size) return false;
    out = MakeFileBytes(std::move(bytes));
    return out != nullptr;
}

}  // namespace

FileBytes MakeFileBytes(std::vector<uint8_t>&& bytes) {
    try {
        const std::vector<uint8_t>* owned = new std::vector<uint8_t>(std::move(bytes));
        auto release = [](const std::vector<uint8_t>* b) {
            std::unique_ptr<const std::vector<uint8_t>> held(b);
            if (b->size() >= kDisposeInBackgroundBytes) DisposeInBackground(std::move(held));
        };
        // Should this throw, the deleter has freed `owned` already.
        return FileBytes(owned, release);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void PrefetchPictureFiles(const char* const* paths, int count, bool whole) {
    g_prefetcher.Start(paths, count, whole);
}

void PrefetchPictureFile(const char* path) { g_prefetcher.Start(&path, path ? 1 : 0, false); }

bool ReadPictureFile(const char* path, FileBytes& out, uint64_t* ticket) {
    return g_prefetcher.Read(path, out, ticket);
}

bool TakePrefetchedPicture(uint64_t ticket, int bitsPixel, pic::Image& out) {
    return ticket != 0 && g_prefetcher.Take(ticket, bitsPixel, out);
}

bool TakePrefetchedPicture(const uint8_t* data, size_t size, int bitsPixel, pic::Image& out, FileBytes* bytes) {
    return g_prefetcher.Take(data, size, bitsPixel, out, bytes);
}

void CancelPrefetch() { g_prefetcher.Cancel(); }

int64_t SetSettledFileAge(int64_t ms) { return g_settledMs.exchange(ms); }

int PrefetchDecodeCount() { return g_prefetcher.DecodeCount(); }

void WaitForPrefetch() { g_prefetcher.Wait(); }

}  // namespace plat
