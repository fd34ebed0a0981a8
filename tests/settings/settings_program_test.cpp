// The program and its settings file: what it refuses before it starts, and
// where an installed copy reads and writes its settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/settings/settings_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;  // exit code, or -1 when it did not end by itself
    std::string err;
};

// Runs the program with args and env (NAME=VALUE) added, at most 60 s.
Outcome RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& errFile) {
    pid_t pid = fork();
    if (pid == 0) {
        freopen(errFile.c_str(), "w", stderr);
        unsetenv("ORRELUN_INI");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<const char*> argv = {exe.c_str()};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(exe.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    Outcome r;
    int status = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return r;
        }
        usleep(20000);
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    return r;
}

using SettingsProgramTest = SettingsFixture;

// A FIFO would block the start, /dev/zero fill memory, a cut name write
// another file: each is refused at once with a message and exit code 2.
TEST_F(SettingsProgramTest, UnusableSettingsFilesAreRefusedAtTheStart) {
    std::string fifo = dir_ + "/fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string longName = dir_ + "/" + std::string(300, 'n') + ".ini";
    struct Case {
        std::string ini;
        bool byEnvironment;
        const char* says;
    } cases[] = {
        {fifo, false, "not a regular file"},
        {"/dev/zero", false, "not a regular file"},
        {"/dev/zero", true, "not a regular file"},
        {longName, false, "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini.substr(0, 40) + (c.byEnvironment ? " (ORRELUN_INI)" : ""));
        std::vector<std::string> args = {"--render", dir_ + "/out", "--frames", "1"};
        std::vector<std::string> env;
        if (c.byEnvironment) env.push_back("ORRELUN_INI=" + c.ini);
        else args.insert(args.end(), {"--ini", c.ini});
        Outcome r = RunProgram(SAVER_EXE, args, env, dir_ + "/err.txt");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(dir_ + "/out"));
}

// An installed copy: the file beside it is the system-wide defaults; the
// user's file starts from it on the first write and is what the next run
// reads; the file beside the program is never written.
TEST_F(SettingsProgramTest, InstalledCopyKeepsItsSettingsPerUser) {
    std::string bin = dir_ + "/bin", exe = bin + "/orrelun_122.scr", config = dir_ + "/config";
    fs::create_directories(bin);
    std::error_code ec;
    fs::create_hard_link(SAVER_EXE, exe, ec);
    if (ec) fs::copy_file(SAVER_EXE, exe);
    std::string system = "[SYSTEM]\nSCROLL_SPEED=10\nCHANGE_TIME=1\n";
    std::ofstream(bin + "/orrelun_122.ini") << system;
    std::string user = config + "/orrelun_122/orrelun_122.ini";

    Outcome r = RunProgram(exe, {"--render", dir_ + "/out", "--frames", "2", "--size", "64x48"},
                       {"XDG_CONFIG_HOME=" + config}, dir_ + "/err.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(user);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    EXPECT_NE(text.find("SCROLL_SPEED=10\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WIN_X=64\n"), std::string::npos) << text;
    std::ifstream besideIn(bin + "/orrelun_122.ini");
    std::stringstream beside;
    beside << besideIn.rdbuf();
    EXPECT_EQ(beside.str(), system);
    EXPECT_FALSE(fs::exists(bin + "/orrelun_122.ini.lock"));
}

}  // namespace
