// Time from a key press to the hidden saver window, and to the end of the
// process, on a private X server: the saver runs full screen on the sample
// pictures; a key press is sent through the XTEST extension (the same path a
// keyboard takes) and the saver window's UnmapNotify is awaited.
//
//   bench_saver_key_to_hidden [runs]     (default 10)
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

// Follows the link to the running binary, so paths built on the result do not depend on the
// current directory. readlink adds no terminator, hence the spare byte and the zero at buf[n]. For
// /b/bench/tool the result is /b/bench.
std::string SelfDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string s(buf);
    return s.substr(0, s.rfind('/'));
}

// The mapped top-level window named "orrelun_122", or 0.
Window FindSaver(Display* dpy) {
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    // Lists only the direct children of the root: a window nested inside another one is not found.
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        // A window can exist and carry its name before it is on screen, so it must also be
        // viewable to count.
        if (XFetchName(dpy, children[i], &name) && name && std::strcmp(name, "orrelun_122") == 0 &&
            XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
            found = children[i];
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty. With an
// even count the median is the upper of the two middle values: v[5], the sixth smallest, for ten
// runs.
void Report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    std::printf("%-28s median %7.2f ms   mean %7.2f ms   min %7.2f ms   max %7.2f ms\n", what, v[v.size() / 2],
                sum / v.size(), v.front(), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    std::string dir = SelfDir();
    std::string saver = dir + "/../bin/orrelun_122.scr";
    std::string samples = dir + "/../../samples";
    char tmpl[] = "/tmp/orrelun-bench.XXXXXX";
    std::string tmp = mkdtemp(tmpl);

    // A private X server.
    benchsupport::Xvfb xvfbServer = benchsupport::StartXvfb(tmp, 1280, 1024);
    const pid_t xvfb = xvfbServer.pid;
    const std::string display = xvfbServer.display;
    Display* dpy = display.empty() ? nullptr : XOpenDisplay(display.c_str());
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    // The function is looked up at run time, so the cast has to match its real signature: display,
    // keycode, press or release, delay in milliseconds.
    auto fakeKey = xtst ? (int (*)(Display*, unsigned, Bool, unsigned long))dlsym(xtst, "XTestFakeKeyEvent") : nullptr;
    if (!dpy || !fakeKey) {
        std::fprintf(stderr, "needs Xvfb and libXtst\n");
        kill(xvfb, SIGTERM);
        return 1;
    }
    // Keycodes belong to the server's keyboard map, so the code for x is asked of this display.
    unsigned keycode = XKeysymToKeycode(dpy, 'x');

    std::vector<double> toHidden, toExit;
    for (int r = 0; r < runs; ++r) {
        std::string ini = tmp + "/orrelun_122.ini";
        FILE* f = std::fopen(ini.c_str(), "w");
        std::fprintf(f, "[SYSTEM]\nBITMAP_PATH=%s\nCHANGE_TIME=1\n[PICTURE]\nPICTURE_0000=1\nPICTURE_0002=1\nPICTURE_0003=1\n",
                     samples.c_str());
        std::fclose(f);
        pid_t pid = benchsupport::Spawn({saver, "/s", "--ini", ini}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"}, -1);
        Window win = 0;
        // Polls for at most 400 x 25 ms, ten seconds.
        for (int i = 0; i < 400 && !win; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            win = FindSaver(dpy);
        }
        if (!win) {
            std::fprintf(stderr, "the saver window did not appear\n");
            kill(pid, SIGKILL);
            // Leaves only the loop: runs already finished are still reported and the server is
            // still shut down.
            break;
        }
        // Let the slideshow run (a transition or a pose is under way).
        std::this_thread::sleep_for(std::chrono::milliseconds(1500 + 137 * r));
        // Must be selected before the key is sent, or the unmap could go unnoticed. XSync then
        // waits until the server has handled the request, which also brings earlier events into
        // the queue.
        XSelectInput(dpy, win, StructureNotifyMask);
        XSync(dpy, False);
        while (XPending(dpy)) {  // nothing that happened before the key counts
            XEvent ev;
            XNextEvent(dpy, &ev);
        }
        // Taken before the requests are queued, so the trip to the server is part of both times.
        auto t0 = Clock::now();
        fakeKey(dpy, keycode, True, 0);
        fakeKey(dpy, keycode, False, 0);
        XFlush(dpy);
        for (;;) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if ((ev.type == UnmapNotify || ev.type == DestroyNotify) && ev.xany.window == win) break;
        }
        auto t1 = Clock::now();
        int status = 0;
        // Blocks until the process ends. Both figures count from t0, so the exit time includes the
        // time to hide.
        waitpid(pid, &status, 0);
        auto t2 = Clock::now();
        toHidden.push_back(Ms(t1 - t0));
        toExit.push_back(Ms(t2 - t0));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "run %d: exit status %d\n", r, status);
    }
    if (!toHidden.empty()) {
        std::printf("%zu runs, full screen 1280x1024, sample pictures\n", toHidden.size());
        Report("key press -> window hidden", toHidden);
        Report("key press -> process ended", toExit);
    }
    // Closed while the server still runs: Xlib's default handler for a lost connection ends the
    // process, which would skip the clean-up below.
    XCloseDisplay(dpy);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::string rm = "rm -rf " + tmp;
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
