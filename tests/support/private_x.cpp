// The private X server of tests (see private_x.h).
#include "support/private_x.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testx {

// Each failure returns early with display_ still empty; a child already forked stays in pid_ for
// the destructor to end.
PrivateXServer::PrivateXServer(const std::string& screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // The display number comes back on descriptor 3.
        if (fds[1] == 3) fcntl(3, F_SETFD, 0);
        else dup2(fds[1], 3);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               (char*)nullptr);
        // Reached only if the exec fails; _exit skips the exit handlers and stdio buffers copied
        // from the test program.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives end of file, so read
    // returns 0 and the loop ends before the deadline.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waiting in 100 ms slices lets the loop recheck the deadline while the server is silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char c[16];
        const ssize_t n = read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, (size_t)n);
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) return;
    // For example, "42\n" is trimmed to "42" and opened as ":42"; display_ is set only once this
    // connection succeeds.
    keeper_ = XOpenDisplay((":" + number).c_str());
    if (keeper_) display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    if (keeper_) XCloseDisplay(static_cast<::Display*>(keeper_));
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Allows about 5 seconds (500 waits of 10 ms) before SIGKILL; waitpid also reaps the child,
    // leaving no zombie.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

}  // namespace testx
