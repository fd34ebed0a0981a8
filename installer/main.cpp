// vksinst [--yes] [--dest DIR]
// Installs the screen saver(s) its own name selects from its own folder.
// Message boxes when a display is reachable, else questions on the terminal.
#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "installer/vksinst.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: vksinst [--yes] [--dest DIR]\n"
                 "Copies the screen savers its own name selects (setup_orrelun: orrelun*.scr) from its\n"
                 "own folder into the screen-saver programs' folder and registers them with the\n"
                 "screen-saver hosts found.\n"
                 "  --yes        answer OK and Yes to every question\n"
                 "  --dest DIR   copy into DIR instead of /usr/libexec/xscreensaver (as root)\n"
                 "               or ~/.local/libexec/xscreensaver\n"
                 "Without a display the questions are asked on the terminal.\n");
}

}  // namespace

int main(int argc, char** argv) {
    vks::Environment& env = vks::Env();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--yes" || a == "-y") {
            env.yes = true;
        } else if (a == "--dest" && i + 1 < argc) {
            env.systemFolder = argv[++i];
        } else if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else {
            Usage(stderr);
            return 2;
        }
    }
    // The name as started (a link's name picks the product), in the folder of
    // the program file itself.
    std::string self = argv[0] ? argv[0] : "vksinst";
    std::string name = self.substr(self.rfind('/') + 1);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = n > 0 ? std::string(exe, (size_t)n) : self;
    folder = folder.rfind('/') == std::string::npos ? "." : folder.substr(0, folder.rfind('/'));
    env.modulePath = folder + "/" + name;

    auto set = [](const char* v) { return std::getenv(v) && *std::getenv(v); };
    std::unique_ptr<QApplication> app;
    if (!env.yes && (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM"))) {
        static int qargc = 1;
        static char* qargv[] = {argv[0], nullptr};
        app = std::make_unique<QApplication>(qargc, qargv);
    } else {
        env.terminal = true;
    }
    return vks::WinMain();
}
