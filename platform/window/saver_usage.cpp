// --help and --version of the screen saver.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

// The version resource linked into the saver's program (absent elsewhere).
const char* SaverVersionResource(size_t* size) __attribute__((weak));

namespace plat {
namespace {

// Looks up one string of the version resource, which is laid out as pairs of NUL-terminated
// strings: a path, then its value. With a path of 3 characters at offset 0 and a value of 2, the
// value starts at 4 and the next pair at 7. The walk ends at `size` or at an empty path, and each
// string must be terminated inside the block because strlen does not check `size`.
std::string VersionValue(const char* block, const char* name) {
    size_t size = 0;
    const char* r = SaverVersionResource ? SaverVersionResource(&size) : nullptr;
    const std::string key = std::string("\\StringFileInfo\\") + block + "\\" + name;
    // A null `r`, from a program linked without the resource, skips the loop and gives the
    // fallback below.
    for (size_t pos = 0; r && pos < size && r[pos];) {
        const char* path = r + pos;
        const char* value = path + std::strlen(path) + 1;
        if (key == path) return value;
        pos = (size_t)(value - r) + std::strlen(value) + 1;
    }
    return "不明";
}

}  // namespace

// Returns the exit code for the caller to pass on. RunProgram calls this before it creates the
// QApplication, so both texts print without a display.
int PrintSaverUsage(bool version) {
    if (version) {
        // The Japanese block first, as installers read it.
        for (const char* block : {"041104b0", "040904b0"})
            std::printf("%s Ver. %s\n", VersionValue(block, "FileDescription").c_str(),
                        VersionValue(block, "FileVersion").c_str());
        return 0;
    }
    std::printf(
        "usage: orrelun_122.scr [MODE] [--ini FILE]\n"
        "A slideshow of a folder of pictures with transition effects and music.\n"
        "\n"
        "  /s                  full screen (other screens black)\n"
        "  /p ID, /p:ID        preview inside the X11 window ID (decimal, or hex with 0x)\n"
        "  /c, /c:ID, nothing  the settings dialog\n"
        "  /a                  password change: does nothing\n"
        "  -root, --root       draw into the root window, or into $XSCREENSAVER_WINDOW\n"
        "  -window-id ID       draw into the window ID (as screen-saver hosts start us)\n"
        "  --render OUTDIR [--size WxH] [--depth 16|24|32] [--dpi N] [--frames N]\n"
        "                      [--clock EPOCH] [--tick START]\n"
        "                      record the slideshow as PNG frames without a display\n"
        "  --ini FILE          (with any mode) use FILE as the settings file\n"
        "  --version           print the version\n"
        "  --help              print this text\n"
        "\n"
        "Letters may be upper or lower case, and \"-\" may stand for \"/\".\n"
        "SIGTERM, SIGINT and SIGHUP end the saver the normal way.\n");
    return 0;
}

}  // namespace plat
