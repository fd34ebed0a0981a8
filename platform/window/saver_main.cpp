// The screen-saver library: the program's entry, the choice of mode from the
// command line, the saver window's default procedure, message boxes, the
// runtime library's threads, and the stop on SIGTERM, SIGINT and SIGHUP.
//
// Command line (the first argument decides; letters in any case, "-" may
// stand for "/"):
//   /s                 full screen
//   /p ID, /p:ID       preview inside the X11 window ID (hex with 0x, or decimal)
//   /c, /c:ID, none    settings dialog
//   /a                 password change: nothing to do on this platform
//   -window-id ID, --window-id ID, -root, --root, or XSCREENSAVER_WINDOW set:
//                      draw into that window (or the root window) as a
//                      full-screen start, the way screen-saver hosts run us
//   --render OUTDIR [options]   the headless render mode (see render.cpp)
//   --ini FILE         (anywhere) use FILE as the settings file
//   --help, --version  alone: the modes, or the version resource
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/saver_hooks.h"
#include "platform/audio/audio_internal.h"
#include "platform/window/render.h"
#include "platform/window/vclock.h"
#include "platform/window/window_internal.h"

namespace plat {
namespace {

std::string g_commandLine;
std::vector<std::string> g_saverArgs;  // as the saver sees them
std::vector<char*> g_saverArgv;
std::atomic<SaverWindow*> g_signalTarget{nullptr};
int g_signalPipe[2] = {-1, -1};

void SetSaverArgs(const std::vector<std::string>& args) {
    g_saverArgs = args;
    g_saverArgv.clear();
    for (std::string& a : g_saverArgs) g_saverArgv.push_back(a.data());
    g_saverArgv.push_back(nullptr);
}

std::string Quote(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string q = "\"";
    for (char c : a) {
        if (c == '"') q += '\\';
        q += c;
    }
    return q + "\"";
}

bool ParseWindowId(const std::string& s, unsigned long* id) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 16 : 10);
    if (errno || !end || *end || s[0] == '-' || v == 0) return false;
    *id = (unsigned long)v;
    return true;
}

// How long the normal stop may take after a stop signal before the process
// ends without it.
constexpr int kStopGraceMs = 5000;
std::atomic<int> g_stopSignal{0};

void OnStopSignal(int sig) {
    int saved = errno;
    unsigned char c = (unsigned char)sig;
    if (g_signalPipe[1] >= 0) (void)!write(g_signalPipe[1], &c, 1);
    errno = saved;
}

// Ends the process by `sig` as its default action would, now.
[[noreturn]] void EndBySignal(int sig) {
    std::fflush(nullptr);
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// How long putting the volume back and flushing may take before the process
// ends without them.
constexpr unsigned kEndDeadlineSeconds = 2;
volatile sig_atomic_t g_endSignal = SIGTERM;

// SIGALRM after kEndDeadlineSeconds: something EndWithoutStop needed (a lock
// a stopped thread holds, a write nobody reads) did not come back. Only
// async-signal-safe calls from here on.
void OnEndDeadline(int) {
    const int sig = g_endSignal;
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// One line on standard error when it can take it now: a pipe nobody reads
// must not hold the end up.
void SayIfItCanBeHeard(const char* why) {
    char line[200];
    const int n = std::snprintf(line, sizeof line, "orrelun_122.scr: %s; ending without the normal stop\n", why);
    pollfd p{2, POLLOUT, 0};
    if (n > 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLOUT))
        (void)!write(2, line, std::min<size_t>((size_t)n, sizeof line - 1));
}

// The normal stop did not end the process in time, or a second signal came:
// the system volume goes back to what it was, and the process ends at once,
// within kEndDeadlineSeconds whatever the other threads hold.
[[noreturn]] void EndWithoutStop(int sig, const char* why) {
    g_endSignal = sig;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnEndDeadline;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    sigset_t alarmSet;
    sigemptyset(&alarmSet);
    sigaddset(&alarmSet, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmSet, nullptr);
    alarm(kEndDeadlineSeconds);
    SayIfItCanBeHeard(why);
    plat::audio::RestoreRecordedMixer();
    EndBySignal(sig);
}

// The signal handler only writes the signal's number to a pipe; this thread
// turns the first one into the normal stop of the saver window and watches
// that it ends the process within kStopGraceMs.
void InstallStopSignals() {
    if (g_signalPipe[0] >= 0) return;
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
    fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    std::thread([] {
        int first = 0;
        uint32_t deadline = 0;
        for (;;) {
            int timeout = -1;
            if (first) {
                int32_t left = (int32_t)(deadline - plat::RealClock().ticks());
                timeout = left > 0 ? left : 0;
            }
            pollfd p{g_signalPipe[0], POLLIN, 0};
            int r = poll(&p, 1, timeout);
            if (r < 0 && errno == EINTR) continue;
            if (r == 0 && first) EndWithoutStop(first, "the stop did not finish in time");
            unsigned char c;
            ssize_t n = read(g_signalPipe[0], &c, 1);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;
            if (first) EndWithoutStop(c, "a second stop signal came");
            first = c;
            g_stopSignal = c;
            deadline = plat::RealClock().ticks() + kStopGraceMs;
            // Under the virtual clock the stop must not wait for the running
            // thread's next turn (a long search): the turns end here.
            if (VirtualClock* vc = ActiveVirtualClock()) vc->interrupt();
            if (SaverWindow* w = g_signalTarget.load()) PostMessageAt(w, kMsgStopSignal, 0, 0, w->messagePt);
        }
    }).detach();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void SetDisplayFromScreen() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return;
    DisplayInfo& d = plat::Display();
    d.width = (int)(s->geometry().width() * s->devicePixelRatio());
    d.height = (int)(s->geometry().height() * s->devicePixelRatio());
    // The platform reports 32 bits per pixel for a 24-bit-deep true colour screen.
    d.bitsPixel = s->depth() == 24 ? 32 : s->depth();
    d.dpiX = qRound(s->logicalDotsPerInchX());
    d.dpiY = qRound(s->logicalDotsPerInchY());
}

QtMessageHandler g_previousQtHandler = nullptr;

void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
    if (g_previousQtHandler)
        g_previousQtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "orrelun_122.scr: %s\n", message.c_str());
    return 2;
}

// Creates the window, runs WM_CREATE and the message loop.
int RunSaver(std::unique_ptr<SaverWindow> window) {
    SaverWindow* w = window.get();
    HWND hwnd = RegisterSaverWindow(std::move(window));
    g_signalTarget = w;
    InstallStopSignals();
    if (SendCreate(hwnd) == -1) {
        DestroyWindow(hwnd);
        return 1;
    }
    ShowWindow(hwnd, SW_SHOW);
    if (IsRenderMode()) SetTimer(hwnd, kOwnTimerId, 60000, nullptr);
    int code = RunMessageLoop();
    g_signalTarget = nullptr;
    // The slideshow thread has acknowledged the stop; wait until it has
    // really ended (its thread-local cleanup touches Qt's font caches), so
    // that it never runs while the application object is destroyed.
    JoinBegunThreads();
    if (IsRenderMode() && RenderExitCode()) return RenderExitCode();
    return code;
}

}  // namespace

int PrintSaverUsage(bool version);  // saver_usage.cpp
}  // namespace plat

using namespace plat;

namespace {
int RunProgram(int argc, char** argv) {
    std::vector<std::string> all(argv, argv + argc);
    if (all.empty()) all.push_back("orrelun_122.scr");
    if (all.size() == 2 && (all[1] == "--help" || all[1] == "-h" || all[1] == "--version"))
        return PrintSaverUsage(all[1] == "--version");
    for (size_t i = 0; i < all.size(); ++i) g_commandLine += (i ? " " : "") + Quote(all[i]);

    // --ini FILE may stand anywhere.
    std::vector<std::string> args;
    std::string ini;
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i] == "--ini") {
            if (i + 1 >= all.size() || all[i + 1].empty()) return Fail("--ini needs a file name");
            ini = all[++i];
        } else {
            args.push_back(all[i]);
        }
    }
    std::vector<std::string> saverArgs{all[0]};
    saverArgs.insert(saverArgs.end(), args.begin(), args.end());

    enum { Settings, FullScreen, Preview, Host, Render } mode = Settings;
    unsigned long xid = 0;
    RenderOptions render;
    std::string error;
    std::string a0 = args.empty() ? "" : args[0];
    std::string lower = a0;
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);

    if (a0 == "--render") {
        std::vector<char*> rest;
        for (size_t i = 1; i < args.size(); ++i) rest.push_back(args[i].data());
        if (!ParseRenderArgs((int)rest.size(), rest.data(), &render, &error)) return Fail(error);
        if (!render.iniFile.empty()) ini = render.iniFile;
        mode = Render;
        saverArgs = {all[0], "/s"};  // a full-screen start
    } else if (lower == "-window-id" || lower == "--window-id") {
        if (args.size() < 2 || !ParseWindowId(args[1], &xid)) return Fail("-window-id needs a window id");
        mode = Host;
    } else if (lower == "-root" || lower == "--root" || (args.empty() && std::getenv("XSCREENSAVER_WINDOW"))) {
        const char* env = std::getenv("XSCREENSAVER_WINDOW");
        if (env && *env && !ParseWindowId(env, &xid)) return Fail("XSCREENSAVER_WINDOW is not a window id");
        mode = Host;
    } else if (lower.size() >= 2 && (lower[0] == '/' || lower[0] == '-') &&
               (lower.size() == 2 || lower[2] == ':')) {
        char letter = lower[1];
        std::string value = lower.size() > 3 ? a0.substr(3) : (args.size() > 1 ? args[1] : "");
        switch (letter) {
            case 's':
                mode = FullScreen;
                break;
            case 'p':
                if (!ParseWindowId(value, &xid)) return Fail("/p needs the id of the window to draw into");
                mode = Preview;
                break;
            case 'c':
                mode = Settings;
                break;
            case 'a':
                return 0;  // no screen-saver password on this platform
            default:
                return Fail("unknown argument " + a0);
        }
    } else if (!args.empty()) {
        return Fail("unknown argument " + a0);
    }
    SetSaverArgs(saverArgs);
    const SAVERHOOKS& hooks = GetSaverHooks();
    const char* iniEnv = std::getenv("ORRELUN_INI");
    if (ini.empty() && iniEnv) ini = iniEnv;
    if (!ini.empty() && hooks.lpfnSetSettingsFile && !hooks.lpfnSetSettingsFile(ini.c_str())) return 2;

    if (mode != Render) {
        // Qt would abort without a display; say so instead.
        const char* qpa = std::getenv("QT_QPA_PLATFORM");
        bool wantsX = mode == Preview || mode == Host || !qpa || !*qpa || std::strncmp(qpa, "xcb", 3) == 0;
        bool haveDisplay = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
        bool maybeWayland = mode != Preview && mode != Host && (!qpa || !*qpa) && std::getenv("WAYLAND_DISPLAY");
        if (wantsX && !haveDisplay && !maybeWayland)
            return Fail("no display to show on (DISPLAY is not set); --render OUTDIR records without one");
        if (wantsX && haveDisplay && !maybeWayland && !CanOpenX11Display())
            return Fail(std::string("cannot open the display ") + std::getenv("DISPLAY") +
                        "; --render OUTDIR records without one");
    }
    if (mode == Render) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        InstallVirtualClock(render.tick, render.epoch);
        SetRenderMode(true);
    }
    // Without XDG_RUNTIME_DIR Qt says on every start that it uses a folder of
    // its own instead; nothing here needs that folder.
    g_previousQtHandler = qInstallMessageHandler(FilterQtMessages);
    // Qt sees only the program name: our arguments are not its options.
    int qargc = 1;
    char* qargv[] = {all[0].data(), nullptr};
    QApplication app(qargc, qargv);
    SetGuiThread();

    if (mode == Settings) return hooks.lpfnConfigure ? hooks.lpfnConfigure(nullptr) : 0;

    std::unique_ptr<SaverWindow> window;
    if (mode == Render) {
        DisplayInfo& d = plat::Display();
        d.width = render.width;
        d.height = render.height;
        d.bitsPixel = render.depth;
        d.dpiX = d.dpiY = render.dpi;
        window = CreateRenderWindow(render, &error);
    } else {
        if (QGuiApplication::platformName() == "offscreen" && mode == FullScreen) {
            // No display: an offscreen window of the screen's size.
            SetDisplayFromScreen();
            window = std::make_unique<SaverWindow>(WindowKind::Offscreen, plat::Display().width, plat::Display().height);
        } else {
            SetDisplayFromScreen();
            if (mode == FullScreen)
                window = CreateTopLevelWindow();
            else
                window = CreateForeignWindow(xid, &error);
        }
        if (!window && error.empty()) error = "no screen to show the saver on";
    }
    if (!window) return Fail(error);
    return RunSaver(std::move(window));
}
}  // namespace

// After the normal stop on SIGTERM, SIGINT or SIGHUP the process ends by that
// signal, so that whoever sent it sees it end the way it asked.
int ScreenSaverMain(int argc, char** argv) {
    int code = RunProgram(argc, argv);
    if (int sig = g_stopSignal.load()) EndBySignal(sig);
    return code;
}

LPSTR GetCommandLineA(void) { return g_commandLine.data(); }

int crt_argc(void) { return g_saverArgv.empty() ? 0 : (int)g_saverArgv.size() - 1; }
char** crt_argv(void) { return g_saverArgv.empty() ? nullptr : g_saverArgv.data(); }

namespace plat {
namespace {
// Threads started by crt_beginthread, joined when the message loop has ended.
// Never destroyed: a thread an in-process caller leaves running must not
// end the process at exit.
std::mutex& BegunThreadsMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::vector<std::thread>& BegunThreads() {
    static auto* v = new std::vector<std::thread>;
    return *v;
}
}  // namespace

void JoinBegunThreads() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(BegunThreadsMutex());
        threads.swap(BegunThreads());
    }
    for (std::thread& t : threads) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else if (t.joinable()) t.join();
    }
}
}  // namespace plat

uintptr_t crt_beginthread(void (*start)(void*), unsigned stackSize, void* arg) {
    (void)stackSize;
    VirtualClock* vc = ActiveVirtualClock();
    VirtualClock::Slot* slot = vc ? vc->addThread() : nullptr;
    try {
        std::thread t([=] {
            if (vc) vc->enterThread(slot);
            start(arg);
            if (vc) vc->leaveThread();
        });
        uintptr_t h = (uintptr_t)t.native_handle();
        {
            std::lock_guard<std::mutex> lock(BegunThreadsMutex());
            BegunThreads().push_back(std::move(t));
        }
        return h ? h : 1;
    } catch (...) {
        if (vc) vc->dropThread(slot);
        return (uintptr_t)-1;
    }
}

int MessageBoxA(HWND /*hWnd*/, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    const UINT buttons = uType & 0xF;
    const int first = buttons == MB_YESNO ? IDYES : IDOK;
    if (IsRenderMode() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", lpCaption ? lpCaption : "", lpText ? lpText : "");
        return first;
    }
    auto show = [=]() -> int {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (uType & 0xF0) {
            case MB_ICONHAND: icon = QMessageBox::Critical; break;
            case MB_ICONQUESTION: icon = QMessageBox::Question; break;
            case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
            case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
        }
        QMessageBox::StandardButtons b = QMessageBox::Ok;
        if (buttons == MB_OKCANCEL) b = QMessageBox::Ok | QMessageBox::Cancel;
        if (buttons == MB_YESNO) b = QMessageBox::Yes | QMessageBox::No;
        QMessageBox box(icon, QString::fromUtf8(lpCaption ? lpCaption : ""), QString::fromUtf8(lpText ? lpText : ""), b);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        switch (box.exec()) {
            case QMessageBox::Cancel: return IDCANCEL;
            case QMessageBox::Yes: return IDYES;
            case QMessageBox::No: return IDNO;
            default: return IDOK;
        }
    };
    if (IsGuiThread()) return show();
    if (StopInProgress()) {
        // The GUI thread is waiting for this very thread to stop.
        std::fprintf(stderr, "%s: %s\n", lpCaption ? lpCaption : "", lpText ? lpText : "");
        return first;
    }
    // From another thread: the GUI thread shows it while this one waits.
    int result = first;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { result = show(); }, Qt::BlockingQueuedConnection);
    return result;
}

LRESULT DefScreenSaverProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
    SaverWindow* w = AsSaverWindow(hWnd);
    if (!w) return 0;
    auto close = [&] {
        PostMessageAt(hWnd, WM_CLOSE, 0, 0, w->messagePt);
        return (LRESULT)0;
    };
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_CREATE:
        case WM_DESTROY:
        case WM_TIMER:
            return 0;
        default:
            break;
    }
    if (!w->endsOnInput()) return 0;  // a host's window: the host owns the input
    switch (msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
            return close();
        case WM_MOUSEMOVE: {
            POINT pt = w->messagePt;
            long d = std::labs((long)pt.x - w->cursorAtCreate.x) + std::labs((long)pt.y - w->cursorAtCreate.y);
            if (d > 4) return close();
            return 0;
        }
        case WM_ACTIVATEAPP:
            if (wParam == FALSE) return close();
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) return close();
            return 0;
        default:
            return 0;
    }
}
