// The program in settings mode on a real X server: its dialog comes up, a key
// sent to it closes it, OK saves and Escape does not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/settings/settings_fixture.h"
#include "support/private_x.h"

namespace {

using SettingsModeOnX = SettingsFixture;

// Runs a shell command and returns its first output line.
std::string FirstLine(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        if (fgets(buf, sizeof buf, p)) out = buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST_F(SettingsModeOnX, KeysCloseTheDialogOfTheProgram) {
    if (!getenv("TEST_X_DISPLAY")) GTEST_SKIP() << "no X server (TEST_X_DISPLAY)";
    // A server of its own, kept from resetting between the cases' dialogs.
    testx::PrivateXServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const char* display = x.display().c_str();
    struct Case {
        std::vector<std::string> args;
        const char* key;
        bool saved;
    } cases[] = {
        {{"/c"}, "Return", true},
        {{"/c:1234"}, "Escape", false},
        {{}, "Return", true},
        {{"/C"}, "Escape", false},
    };
    for (const Case& c : cases) {
        std::string what = c.args.empty() ? "(no argument)" : c.args[0];
        SCOPED_TRACE(what + " " + c.key);
        std::filesystem::remove(ini_);
        pid_t pid = fork();
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("DISPLAY", display, 1);
            std::vector<const char*> argv = {SAVER_EXE};
            for (const std::string& a : c.args) argv.push_back(a.c_str());
            argv.push_back("--ini");
            argv.push_back(ini_.c_str());
            argv.push_back(nullptr);
            execv(SAVER_EXE, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        // The dialog's own window, found by its title (the process id tells
        // it apart from dialogs of other tests on the same server).
        std::string env = std::string("DISPLAY=") + display + " ";
        std::string id = FirstLine(env + "timeout 30 xdotool search --sync --onlyvisible --pid " + std::to_string(pid) +
                                   " --name 'Orreluneの設定' 2>/dev/null");
        ASSERT_FALSE(id.empty()) << "no dialog window";
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 40 && !ended; i++) {
            // Sent to that window only, so that no other window on the
            // server receives the key.
            std::system((env + "xdotool key --window " + id + " " + c.key + " 2>/dev/null").c_str());
            for (int j = 0; j < 10 && !ended; j++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ended = waitpid(pid, &status, WNOHANG) == pid;
            }
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the dialog did not close";
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(std::filesystem::exists(ini_), c.saved);
        if (c.saved) {
            EXPECT_EQ(str("SYSTEM", "SCROLL_SPEED"), "100");
            EXPECT_EQ(str("EFFECT", "EFFECT_0073"), "1");
        }
    }
}

}  // namespace
