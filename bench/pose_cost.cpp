// What holding a picture costs: the saver runs full screen (on Qt's offscreen
// platform, or on the X server of DISPLAY when given with --x) with one
// small picture, one effect and a hold of a minute; once the first
// transition is over, the whole process's CPU time and its threads' context
// switches (every wake-up is one) are taken over a window of seconds.
//
//   bench_pose_cost [SECONDS] [--x]
//
// Goals: at most 0.1 % of a core and 10 wake-ups a second during a pose.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// utime + stime of the process, in clock ticks.
long long CpuTicks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14) utime = atoll(field.c_str());
        if (i == 15) stime = atoll(field.c_str());
    }
    return utime + stime;
}

// Context switches of every thread of the process, voluntary and not.
long long Switches(int pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d) return -1;
    long long n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + e->d_name + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                n += atoll(line.substr(line.find(':') + 1).c_str());
    }
    closedir(d);
    return n;
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// An 8 x 8 24-bit BMP of one colour.
std::string SmallBmp() {
    std::string b(54 + 8 * 8 * 3, '\0');
    auto put32 = [&](size_t at, unsigned v) {
        for (int i = 0; i < 4; i++) b[at + i] = (char)((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, (unsigned)b.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, 8);
    put32(22, 8);
    b[26] = 1;
    b[28] = 24;
    for (size_t i = 54; i < b.size(); i++) b[i] = (char)0x80;
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 5;
    bool x = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--x") == 0)
            x = true;
        else
            seconds = atoi(argv[i]) > 0 ? atoi(argv[i]) : seconds;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    std::string saver = std::string(self);
    saver = saver.substr(0, saver.rfind('/')) + "/../bin/orrelun_122.scr";

    char tmpl[] = "/tmp/orrelun-bench-pose.XXXXXX";
    std::string dir = mkdtemp(tmpl);
    mkdir((dir + "/pics").c_str(), 0700);
    WriteFile(dir + "/pics/a.bmp", SmallBmp());
    std::string ini = "[SYSTEM]\nBITMAP_PATH=" + dir + "/pics\nCHANGE_TIME=60\nPOSE_SECOND=60\nRANDOM_EFFECT=0\n"
                      "SOUND_MEDIA=0\nMIXER_SETTING=0\nPRINT_FILENAME=1\n[EFFECT]\n";
    for (int i = 0; i < 74; i++) {
        char line[32];
        snprintf(line, sizeof line, "EFFECT_%04d=%d\n", i, i == 0 ? 1 : 0);
        ini += line;
    }
    WriteFile(dir + "/saver.ini", ini);

    int pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", x ? "xcb" : "offscreen", 1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        execl(saver.c_str(), saver.c_str(), "/s", "--ini", (dir + "/saver.ini").c_str(), (char*)nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // start, search, the one-frame effect
    long long cpu0 = CpuTicks(pid), sw0 = Switches(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    long long cpu1 = CpuTicks(pid), sw1 = Switches(pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
    if (cpu0 < 0 || cpu1 < 0 || sw0 < 0 || sw1 < 0) {
        fprintf(stderr, "the saver ended before the measurement did\n");
        return 1;
    }
    double cpuPercent = 100.0 * (double)(cpu1 - cpu0) / (double)sysconf(_SC_CLK_TCK) / wall;
    double wakeups = (double)(sw1 - sw0) / wall;
    printf("pose over %.1f s (%s)\n", wall, x ? "X server" : "offscreen");
    printf("  CPU            %7.3f %% of a core   goal <= 0.1 %%   %s\n", cpuPercent, cpuPercent <= 0.1 ? "ok" : "MISSED");
    printf("  wake-ups       %7.1f per second     goal <= 10      %s\n", wakeups, wakeups <= 10 ? "ok" : "MISSED");
    return 0;
}
