#include "platform/window/render.h"

#include <QDir>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "platform/saver_hooks.h"
#include "platform/window/render_png.h"
#include "platform/window/vclock.h"
#include "platform/window/window_internal.h"

namespace plat {
namespace {
std::atomic<bool> g_renderMode{false};
std::atomic<int> g_renderExitCode{0};
constexpr uint64_t kNoFrameLimitMs = 3600000;

// Writes the frame's PNG file; `scratch` and `file` are the caller's buffers.
bool WritePng(const char* path, const uint8_t* bgr, int width, int height, PngScratch& scratch,
              std::vector<uint8_t>& file) {
    EncodePng(bgr, width, height, (size_t)width * 3, scratch, file);
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // The file is closed even after a short write, and a failing fclose counts as a failure
    // because buffered bytes may only reach the disk there.
    return std::fclose(out) == 0 && ok;
}

// The CPUs this process may run on.
int UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails, for instance, when the kernel's CPU mask is larger than cpu_set_t; one CPU
    // is then assumed.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// Writes frames as PNG files on threads of its own, so that the drawing
// thread only copies each frame. At most `slots` frames wait or are being
// written at a time (their buffers are reused); a frame that finds every
// slot taken waits for one, which keeps the memory flat however slow the
// disk is. The threads are outside the saver's turns and never touch its
// clock.
//
// The pool's memory keeps to a budget of its own whatever the number of
// CPUs: each slot holds a frame, and each writer keeps about two frames of
// its own (the filtered rows and the file), so the writers are as many as
// the budget holds with a slot each and one more for the drawing thread,
// one for each CPU but the drawing thread's at most.
class PngWriterPool {
public:
    static constexpr size_t kBudget = (size_t)32 << 20;

    PngWriterPool(int width, int height) {
        const size_t frameBytes = std::max<size_t>((size_t)width * 3 * (size_t)height, 1);
        const size_t frames = kBudget / frameBytes;  // the budget in frames
        // The writers the budget holds: three frames each, and a slot more.
        const size_t fit = frames > 1 ? (frames - 1) / 3 : 0;
        // The drawing thread keeps one CPU; one writer even on a single CPU.
        const size_t cpus = (size_t)std::max(UsableCpus() - 1, 1);
        const int writers = (int)std::clamp<size_t>(std::min(cpus, fit), 1, 16);
        const size_t left = frames > (size_t)writers * 2 ? frames - (size_t)writers * 2 : 0;
        slots_ = (int)std::clamp<size_t>(left, 2, (size_t)writers * 2);
        for (int i = 0; i < writers; ++i) threads_.emplace_back([this] { run(); });
    }
    ~PngWriterPool() { finish(); }

    // Queues a copy of `frame` as it is shown (scaled for an emulated
    // display mode) for `path`. Returns false after finish().
    bool write(const std::string& path, const Bitmap& frame, int modeW, int modeH) {
        std::unique_lock<std::mutex> lock(mutex_);
        // A frame counts from its queueing until its file is done, so queued and busy jobs
        // together are held against the limit.
        slotFree_.wait(lock, [&] { return stopping_ || (int)(queue_.size() + busy_) < slots_; });
        if (stopping_) return false;
        Job job;
        if (!spare_.empty()) {
            job.pixels = std::move(spare_.back());
            spare_.pop_back();
        }
        // The large copy runs without the lock, so writers can go on taking and finishing jobs;
        // nobody else sees the job until it is queued.
        lock.unlock();
        const size_t rowBytes = (size_t)frame.width * 3;
        job.pixels.resize(rowBytes * (size_t)frame.height);
        ScaleForMode(frame, modeW, modeH, job.pixels.data(), rowBytes);
        job.path = path;
        job.width = frame.width;
        job.height = frame.height;
        lock.lock();
        queue_.push_back(std::move(job));
        work_.notify_one();
        return true;
    }

    // Writes everything queued, then ends the threads. Idempotent.
    void finish() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Stopping is set only once nothing is queued or being written, so no accepted frame
            // is lost. A second call passes straight through and finds no threads left to join.
            idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
            stopping_ = true;
        }
        work_.notify_all();
        slotFree_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

    // The first file that could not be written, or empty.
    std::string failedPath() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

private:
    // Pixels are packed at width * 3 bytes a row without padding, the row size that WritePng
    // passes to the encoder.
    struct Job {
        std::string path;
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
    };

    void run() {
        PngScratch scratch;
        std::vector<uint8_t> file;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // An empty queue gets past the wait only when stopping, so this is the one way out of
            // the loop.
            if (queue_.empty()) break;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            // Counted under the same lock that took the job off the queue; otherwise finish()
            // could see an empty queue and no busy writer while this frame is still unwritten.
            ++busy_;
            lock.unlock();
            bool ok = WritePng(job.path.c_str(), job.pixels.data(), job.width, job.height, scratch, file);
            lock.lock();
            if (!ok && failed_.empty()) failed_ = job.path;
            // The buffer keeps its capacity, so the next write() of the same size needs no new
            // allocation.
            spare_.push_back(std::move(job.pixels));
            --busy_;
            slotFree_.notify_one();
            if (queue_.empty() && busy_ == 0) idle_.notify_all();
        }
    }

    // Guards the queue, the spare buffers, the failed path, busy_ and stopping_. slots_ is set
    // before the threads start and then only read.
    std::mutex mutex_;
    // Writers wait on work_, write() on slotFree_ and finish() on idle_.
    std::condition_variable work_, slotFree_, idle_;
    std::deque<Job> queue_;
    std::vector<std::vector<uint8_t>> spare_;
    std::string failed_;
    int busy_ = 0;
    int slots_ = 2;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Accepts a string only when the whole of it is a number that fits T: "12x", " 12", "+12" and an
// overflowing value all fail.
template <typename T>
bool ParseNumber(const std::string& s, T* out) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Owns the trace file and closes it when destroyed. Once stopping_ is set, by either way of ending
// the run, later frames are neither written nor counted in count_.
class RenderWindow : public SaverWindow {
public:
    RenderWindow(const RenderOptions& o, FILE* trace)
        : SaverWindow(WindowKind::Offscreen, o.width, o.height), options_(o), trace_(trace), writer_(o.width, o.height) {}
    ~RenderWindow() override {
        finishFrames();
        if (trace_) std::fclose(trace_);
    }

    // The window goes away (the saver has stopped drawing): every queued
    // frame is on disk before the process can end.
    void guiDestroy() override { finishFrames(); }

    void onOwnTimer() override {
        VirtualClock* vc = ActiveVirtualClock();
        // lastFrame_ is 0 until the first frame, so before that the limit is measured from zero on
        // the virtual clock.
        if (!vc || stopping_ || vc->now() - lastFrame_ < kNoFrameLimitMs) return;
        std::fprintf(stderr, "orrelun_122.scr: no frame for an hour of virtual time after %lld frames; stopping\n",
                     count_);
        stopping_ = true;
        g_renderExitCode = 1;
        DestroyWindow(this);
    }

    // The frame goes from the surface straight to a writer; nobody paints
    // this window, so it keeps no copy of its own.
    void present() override {
        if (destroyed) return;
        // One thread at a time, unless a stop signal ended the turns.
        std::lock_guard<std::mutex> lock(renderMutex_);
        // Advances for frames that are skipped below as well; count_ numbers only those handed to
        // the writer.
        ++frameSerial;
        if (hidden || destroying || stopping_) return;
        if (VirtualClock* vc = ActiveVirtualClock()) lastFrame_ = vc->now();
        ++count_;
        char path[4096];
        std::snprintf(path, sizeof path, "%s/frame-%06lld.png", options_.outDir.c_str(), count_);
        {
            int mw = 0, mh = 0;
            GetEmulatedMode(&mw, &mh);
            // Held while write() waits for a slot and copies. The pool's threads never take this
            // mutex, so they can still free a slot meanwhile.
            std::lock_guard<std::mutex> s(surfaceMutex);
            writer_.write(path, surface, mw, mh);
        }
        // Writers lag behind, so a failure seen here usually belongs to an earlier frame;
        // finishFrames() looks once more after the last one.
        reportWriteError();
        if (trace_) {
            char fields[512] = "";
            // The hook supplies the inside of a JSON object without a leading comma; the comma is
            // added only when there is text.
            if (void (*lpfnFields)(char*, size_t) = GetSaverHooks().lpfnFrameFields) lpfnFields(fields, sizeof fields);
            std::fprintf(trace_, "{\"frame\":%lld,\"tick\":%u%s%s}\n", count_, (unsigned)GetTickCount(),
                         fields[0] ? "," : "", fields);
            std::fflush(trace_);
        }
        // A negative count means no limit. The destruction is posted rather than done here because
        // finishFrames() locks renderMutex_, which this method still holds.
        if (options_.frames >= 0 && count_ >= options_.frames) {
            stopping_ = true;
            PostMessageAt(this, kMsgDestroy, 0, 0, messagePt);
        }
    }

private:
    void finishFrames() {
        std::lock_guard<std::mutex> lock(renderMutex_);
        writer_.finish();
        reportWriteError();
    }
    // Called with renderMutex_ held, which protects reportedError_; only the first failed file is
    // printed.
    void reportWriteError() {
        if (reportedError_) return;
        std::string failed = writer_.failedPath();
        if (failed.empty()) return;
        std::fprintf(stderr, "orrelun_122.scr: cannot write %s\n", failed.c_str());
        reportedError_ = true;
    }

    RenderOptions options_;
    FILE* trace_;
    PngWriterPool writer_;
    std::mutex renderMutex_;
    long long count_ = 0;
    // Atomic, like stopping_, because onOwnTimer() reads it without renderMutex_.
    std::atomic<uint64_t> lastFrame_{0};
    std::atomic<bool> stopping_{false};
    bool reportedError_ = false;
};
}  // namespace

bool IsRenderMode() { return g_renderMode.load(); }
int RenderExitCode() { return g_renderExitCode.load(); }
void SetRenderMode(bool on) { g_renderMode = on; }

// Expects the output folder first, then pairs of option and value. Values are stored as they are
// read, so a failure leaves the earlier ones in *o, options not given keep what *o held, and a
// repeated option takes its last value.
bool ParseRenderArgs(int argc, char** argv, RenderOptions* o, std::string* error) {
    if (argc < 1 || !argv[0][0] || argv[0][0] == '-') {
        *error = "--render needs an output folder";
        return false;
    }
    o->outDir = argv[0];
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        // Checked before the option's name, so an unknown option at the very end is reported as
        // lacking a value.
        if (i + 1 >= argc) {
            *error = opt.rfind("--", 0) == 0 ? opt + " needs a value" : "unexpected argument " + opt;
            return false;
        }
        std::string val = argv[++i];
        if (opt == "--ini") {
            if (val.empty()) {
                *error = "--ini needs a file name";
                return false;
            }
            o->iniFile = val;
        } else if (opt == "--size") {
            size_t x = val.find('x');
            int w = 0, h = 0;
            // Splits at the first x: 1024x768 gives 1024 and 768, while 1x2x3 fails because "2x3"
            // is not a whole number.
            if (x == std::string::npos || !ParseNumber(val.substr(0, x), &w) || !ParseNumber(val.substr(x + 1), &h) ||
                w < 1 || h < 1 || w > 8192 || h > 8192) {
                *error = "--size wants WxH from 1x1 to 8192x8192, for example 1024x768, got " + val;
                return false;
            }
            o->width = w;
            o->height = h;
        } else if (opt == "--depth") {
            int d = 0;
            if (!ParseNumber(val, &d) || (d != 16 && d != 24 && d != 32)) {
                *error = "--depth wants 16, 24 or 32, got " + val;
                return false;
            }
            o->depth = d;
        } else if (opt == "--dpi") {
            int d = 0;
            if (!ParseNumber(val, &d) || d < 1 || d > 10000) {
                *error = "--dpi wants a number from 1 to 10000, got " + val;
                return false;
            }
            o->dpi = d;
        } else if (opt == "--frames") {
            long long n = 0;
            if (!ParseNumber(val, &n) || n < 1) {
                *error = "--frames wants a positive number, got " + val;
                return false;
            }
            o->frames = n;
        } else if (opt == "--clock") {
            long long e = 0;
            if (!ParseNumber(val, &e) || e < 0) {
                *error = "--clock wants seconds since 1970, got " + val;
                return false;
            }
            o->epoch = e;
        } else if (opt == "--tick") {
            unsigned long long t = 0;
            // Parsed in 64 bits so that 4294967296 is refused here instead of becoming 0 in the
            // cast below.
            if (!ParseNumber(val, &t) || t > 0xFFFFFFFFull) {
                *error = "--tick wants a number from 0 to 4294967295, got " + val;
                return false;
            }
            o->tick = (uint32_t)t;
        } else {
            *error = "unknown render option " + opt;
            return false;
        }
    }
    return true;
}

std::unique_ptr<SaverWindow> CreateRenderWindow(const RenderOptions& o, std::string* error) {
    QDir dir(QString::fromLocal8Bit(o.outDir.c_str()));
    // Creates missing parent folders too and succeeds when the folder already exists.
    if (!dir.mkpath(".")) {
        *error = "cannot create the folder " + o.outDir;
        return nullptr;
    }
    // Frames of an earlier run in the same folder would mix with this one.
    for (const QString& f : dir.entryList({"frame-*.png"}, QDir::Files)) dir.remove(f);
    std::string tracePath = o.outDir + "/frames.jsonl";
    FILE* trace = std::fopen(tracePath.c_str(), "w");
    if (!trace) {
        *error = "cannot write " + tracePath;
        return nullptr;
    }
    try {
        return std::make_unique<RenderWindow>(o, trace);
    } catch (const std::bad_alloc&) {
        // The constructor did not complete, so the destructor that would close the trace never
        // runs.
        std::fclose(trace);
        *error = "not enough memory for a " + std::to_string(o.width) + "x" + std::to_string(o.height) + " window";
        return nullptr;
    }
}

}  // namespace plat
