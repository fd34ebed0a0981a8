// The screen-saver library layer: the saver window behind an HWND, the
// message loop and the presentation of a window's surface. Shared by the
// files of platform/window and by the tests; the saver never includes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/gdi_internal.h"

struct _XDisplay;  // Xlib's, for XPresenter
struct _XImage;

namespace plat {

// Messages the layer uses for itself; they never reach the window procedure.
constexpr UINT kMsgPaint = 0x8001;        // the surface changed: repaint
constexpr UINT kMsgDestroy = 0x8002;      // DestroyWindow asked from another thread
constexpr UINT kMsgHide = 0x8003;         // ShowWindow(SW_HIDE) from another thread
constexpr UINT kMsgStopSignal = 0x8004;   // SIGTERM, SIGINT or SIGHUP arrived
// A timer of the layer's own; its WM_TIMER goes to SaverWindow::onOwnTimer().
constexpr uintptr_t kOwnTimerId = 0x4F776E54;

struct Message {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    POINT pt{0, 0};  // cursor position (screen coordinates) when it was posted
};

// Puts frames on an X11 window (see xpresent.cpp).
class XPresenter {
public:
    // A presenter for frames of width x height on the X window `xid` of the
    // display in $DISPLAY; null when that display or window is unreachable.
    static std::unique_ptr<XPresenter> Create(unsigned long xid, int width, int height);
    ~XPresenter();
    // Converts the surface (scaled for an emulated display mode) into the
    // next image and, if `show`, puts it on the window. With `copy` (of the
    // surface's size, no mode), the surface is copied into it in the same
    // pass; then `drawOnCopy`, when given, draws on the copy and returns the
    // spans of rows [first, end) it may have changed, which are converted
    // again before the put. Any thread.
    void present(const Bitmap& surface, int modeW, int modeH, bool show, Bitmap* copy = nullptr,
                 const std::function<std::vector<std::pair<int, int>>()>& drawOnCopy = nullptr);
    // The last frame converted, back into a surface of the same size (the
    // native format only, which keeps every bit of it).
    void readBack(Bitmap& out);
    // The images hold 32-bit little-endian words of B, G, R and a spare
    // byte: a frame converts to them and back exactly.
    bool native() const;
    // Puts the last frame again (the window was exposed).
    void repaint();
    // Returns when the server has handled every put so far.
    void sync();
    // The images are in memory shared with the server.
    bool shared() const;

private:
    struct Image;
    XPresenter() = default;
    bool makeShared(Image& img);
    void makeOwn(Image& img);
    bool nativeImage(const ::_XImage* image) const;
    void convertRow(const uint8_t* s, ::_XImage* image, int y, int w, bool native);
    void convert(const Bitmap& f, int modeW, int modeH, ::_XImage* image, Bitmap* copy);
    void put(Image& img);

    std::mutex mutex_;
    ::_XDisplay* dpy_ = nullptr;
    unsigned long xid_ = 0;
    void* visual_ = nullptr;
    int depth_ = 24;
    void* gc_ = nullptr;
    int width_ = 1, height_ = 1;
    int rs_ = 16, gs_ = 8, bs_ = 0, rb_ = 8, gb_ = 8, bb_ = 8;
    std::unique_ptr<Image> images_[2];
    int last_ = 0;
    Bitmap scaled_;
};

// How the window reaches the user.
// A cursor position read and written as one 64-bit word, so that a signal
// handler may read it (lock-free on every target, no libatomic).
class AtomicPoint {
public:
    AtomicPoint() = default;
    AtomicPoint& operator=(POINT pt) {
        bits_.store(Pack(pt));
        return *this;
    }
    operator POINT() const { return Unpack(bits_.load()); }

private:
    static uint64_t Pack(POINT pt) {
        return (uint64_t(uint32_t(pt.x)) << 32) | uint32_t(pt.y);
    }
    static POINT Unpack(uint64_t v) { return POINT{LONG(uint32_t(v >> 32)), LONG(uint32_t(v))}; }
    std::atomic<uint64_t> bits_{0};
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
};

enum class WindowKind {
    Offscreen,   // nothing on a display: the render mode and in-process tests
    TopLevel,    // a full-screen Qt window on the primary screen
    Foreign,     // drawn into another program's X11 window
};

class SaverWindow : public Window {
public:
    SaverWindow(WindowKind kind, int width, int height);
    ~SaverWindow() override;

    WindowKind kind() const { return kind_; }
    // Input may end the saver (a full-screen window of our own).
    bool endsOnInput() const { return kind_ != WindowKind::Foreign; }

    // Puts the surface on the X window when the window has a presenter;
    // otherwise copies it for the GUI thread and asks it to repaint (or, in
    // the render mode, writes the frame). Called on the drawing thread.
    void present() override;

    // Shows `src` (a surface of the window's size) on the X window straight
    // from where it is, without going through the window's own surface;
    // with `copy`, `src` is copied into it in the same pass, and what
    // `drawOnCopy` draws on the copy is shown as well. False, with
    // nothing done, when the window cannot take a frame that way (no
    // presenter, an emulated display mode, another size or pixel format).
    // The window's surface is brought up to date from the presented frame
    // when something draws on it or reads it next. Drawing thread.
    // `drawOnCopy` as for XPresenter::present.
    bool presentFrom(const Bitmap& src, Bitmap* copy,
                     const std::function<std::vector<std::pair<int, int>>()>& drawOnCopy = nullptr);
    // The window's surface is about to be drawn on or read, with
    // surfaceMutex held.
    void surfaceNeeded() override;

    // From then on frames go to the X window through `p` (null: back to
    // the copy for the GUI thread). GUI thread.
    void setPresenter(std::unique_ptr<XPresenter> p);
    // Puts the last frame on the window again; false without a presenter.
    bool repaintPresented();

    // GUI-thread side; the base does nothing.
    virtual void guiShow() {}
    virtual void guiHide() {}
    virtual void guiDestroy() {}
    virtual void guiPaint() {}
    // The layer's own timer (kOwnTimerId) fired, on the GUI thread.
    virtual void onOwnTimer() {}

    // The presented frame at the window's size: the surface, or the part of
    // it the emulated display mode covers, scaled to the whole window.
    // Called with frameMutex held.
    const Bitmap& presentedFrame();

    std::atomic<bool> destroying{false};  // WM_DESTROY is being handled
    std::atomic<bool> destroyed{false};
    std::atomic<bool> hidden{true};
    std::atomic<bool> paintPending{false};
    POINT cursorAtCreate{0, 0};
    AtomicPoint messagePt;  // the cursor position of the message being handled

    std::mutex frameMutex;  // guards front and scaled
    Bitmap front;           // copy of the surface made by present()
    std::atomic<uint64_t> frameSerial{0};  // frames presented so far

protected:
    // Called by present() after the copy, with nothing locked.
    virtual void afterPresent();

private:
    WindowKind kind_;
    Bitmap scaled_;
    // Lock order: surfaceMutex, then presenterMutex_.
    std::mutex presenterMutex_;
    std::unique_ptr<XPresenter> presenter_;
    // The window shows a frame presentFrom() put there, which the surface
    // does not hold yet. Guarded by surfaceMutex.
    bool surfaceBehind_ = false;
};

// Fills `out` (same size as `src`) with the top-left modeW x modeH part of
// `src` scaled to fit by nearest neighbour, aspect ratio kept, centred on
// black. modeW/modeH of 0 or the full size copy `src` unchanged.
void ScaleForMode(const Bitmap& src, int modeW, int modeH, Bitmap& out);
// The same into rows of width * 3 bytes at `dst`, `dstStride` bytes apart.
void ScaleForMode(const Bitmap& src, int modeW, int modeH, uint8_t* dst, size_t dstStride);
// Allocates a black 24-bit top-down surface.
void AllocSurface(Bitmap& bm, int width, int height);

// The emulated display mode (0 x 0 when presentation is 1:1).
void GetEmulatedMode(int* width, int* height);

// Message loop ----------------------------------------------------------
// Registers a window created by this layer (it is never freed while the
// process runs, so a late PostMessage from another thread stays harmless).
HWND RegisterSaverWindow(std::unique_ptr<SaverWindow> window);
SaverWindow* AsSaverWindow(HWND hwnd);  // null when hwnd is not a live window of ours
// Sends WM_CREATE to the window procedure (on the main thread).
LRESULT SendCreate(HWND hwnd);
// Queues a message with the cursor position it had.
BOOL PostMessageAt(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, POINT pt);
// Runs until PostQuitMessage; returns its exit code.
int RunMessageLoop();
// Dispatches what is queued (and the timers that are due) without waiting;
// returns false once the quit message was posted. For tests.
bool PumpMessages();
// Clears the quit state so that another window can run in this process.
void ResetMessageLoop();
bool QuitPosted(int* exitCode);
// A window of ours is handling WM_DESTROY (its GUI thread waits for the
// slideshow thread and cannot serve anyone else).
bool StopInProgress();
// The thread that runs the message loop and owns every Qt object.
bool IsGuiThread();
// Waits until every thread started with crt_beginthread has ended, its
// thread-local cleanup included. Called when the message loop has ended.
void JoinBegunThreads();
void SetGuiThread();

// Render mode -----------------------------------------------------------
struct RenderOptions {
    std::string outDir;
    std::string iniFile;
    int width = 1024;
    int height = 768;
    int depth = 32;
    int dpi = 96;
    long long frames = -1;   // -1: never stop
    long long epoch = 1000000000;
    uint32_t tick = 0;
};
// Parses the arguments after "--render"; on error returns false with a
// one-line message in *error.
bool ParseRenderArgs(int argc, char** argv, RenderOptions* options, std::string* error);
// The render-mode window: writes each presented frame as a PNG and a line of
// frames.jsonl into options.outDir, and stops the saver after options.frames.
// When no frame comes for an hour of virtual time (a folder of pictures that
// cannot be read shows nothing at all), it stops the saver the normal way
// and RenderExitCode() becomes 1.
std::unique_ptr<SaverWindow> CreateRenderWindow(const RenderOptions& options, std::string* error);
int RenderExitCode();

// Real windows ------------------------------------------------------------
// A full-screen window on the primary screen (other screens covered black).
std::unique_ptr<SaverWindow> CreateTopLevelWindow();
// A window drawing into the X11 window `xid` (0: the root window).
std::unique_ptr<SaverWindow> CreateForeignWindow(unsigned long xid, std::string* error);
// Whether an X server answers at DISPLAY (Qt aborts the program when none does).
bool CanOpenX11Display();

// Where a visual's colour channel lies in a pixel: the lowest bit of its
// mask and the number of bits in it.
inline int ShiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}
inline int BitsOf(unsigned long mask) {
    mask >>= ShiftOf(mask);
    int b = 0;
    while (mask & 1) {
        mask >>= 1;
        ++b;
    }
    return b;
}

}  // namespace plat
