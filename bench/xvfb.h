// Child processes with extra environment, and an X server of the bench's own
// (Xvfb, depth 24) for running the real saver full screen.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace benchsupport {

// Starts args[0] (looked up in PATH) with `env` added, standard input and
// output on /dev/null and standard error on stderrFd (or the bench's own).
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stderrFd) {
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        if (stderrFd >= 0) dup2(stderrFd, 2);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) dup2(null, 1), dup2(null, 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

struct Xvfb {
    pid_t pid = -1;
    std::string display;  // ":N", empty when the server did not start
};

// An Xvfb of w x h at depth 24; its display number is read back through a
// file in `dir`.
inline Xvfb StartXvfb(const std::filesystem::path& dir, int w, int h) {
    Xvfb x;
    const std::filesystem::path fdFile = dir / ("display-" + std::to_string(w));
    x.pid = Spawn({"sh", "-c",
                   "exec Xvfb -displayfd 3 -screen 0 " + std::to_string(w) + "x" + std::to_string(h) +
                       "x24 -nolisten tcp 3>" + fdFile.string() + " 2>/dev/null"},
                  {}, -1);
    for (int i = 0; i < 200 && x.display.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream f(fdFile);
        int n = -1;
        if (f >> n) x.display = ":" + std::to_string(n);
    }
    return x;
}

inline void StopXvfb(Xvfb& x) {
    if (x.pid <= 0) return;
    kill(x.pid, SIGTERM);
    waitpid(x.pid, nullptr, 0);
    x.pid = -1;
}

}  // namespace benchsupport
