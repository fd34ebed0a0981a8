// Registration of an installed saver with the screen-saver hosts found:
// xscreensaver (the hack's XML description, and the user's preferences
// with the hack selected), and the hosts that read .desktop entries from
// applications/screensavers (xfce4-screensaver, MATE). The host's settings
// program is started at the end, detached.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/vksinst.h"

namespace vks {
namespace {

const char kHackName[] = "orrelun_122";
const char kSystemXscreensaverConfig[] = "/usr/share/xscreensaver/config";
const char kSystemScreensaverDesktop[] = "/usr/share/applications/screensavers";
const char kSystemHackDir[] = "/usr/libexec/xscreensaver";

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (struct passwd* pw = getpwuid(geteuid())) return pw->pw_dir;
    return "/";
}

std::string DataHome() {
    const char* d = std::getenv("XDG_DATA_HOME");
    if (d && *d == '/') return d;
    return HomeDir() + "/.local/share";
}

std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

bool MakeDirs(const std::string& path) {
    struct stat st;
    if (path.empty() || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return true;
    if (!MakeDirs(DirOf(path))) return false;
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

std::string FindProgram(const std::string& name) {
    std::string path = Env().hostPath;
    if (path.empty()) {
        const char* p = std::getenv("PATH");
        path = p ? p : "/usr/local/bin:/usr/bin:/bin";
    }
    size_t start = 0;
    for (;;) {
        size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The command of the hack as the preferences list it: the bare name when the
// program is in the host's own folder (which the host searches), else the
// whole path, quoted for the shell when it needs to be.
std::string HackCommand(const std::string& programPath) {
    std::string command = programPath;
    if (DirOf(programPath) == kSystemHackDir) {
        command = programPath.substr(programPath.rfind('/') + 1);
    } else if (programPath.find_first_not_of(
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+") != std::string::npos) {
        command = "'";
        for (char c : programPath) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += "'";
    }
    return command + " --root";
}

// The entry of the programs list: the label the host's list shows, then the command.
std::string HackEntry(const std::string& programPath) { return "\"Orrelune\"  " + HackCommand(programPath); }

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The program name an entry of the programs list runs ("-", "GL:" and a
// quoted label skipped; a quoted or full path reduced to its file name).
std::string EntryProgram(std::string entry) {
    entry = Trim(entry);
    if (!entry.empty() && entry[0] == '-') entry = Trim(entry.substr(1));
    size_t colon = entry.find(':');
    size_t space = entry.find_first_of(" \t");
    if (colon != std::string::npos && (space == std::string::npos || colon < space) && entry[0] != '/' &&
        entry[0] != '\'')
        entry = Trim(entry.substr(colon + 1));
    if (!entry.empty() && entry[0] == '"') {
        size_t q = entry.find('"', 1);
        entry = q == std::string::npos ? "" : Trim(entry.substr(q + 1));
    }
    std::string word;
    if (!entry.empty() && entry[0] == '\'') {
        size_t q = entry.find('\'', 1);
        word = entry.substr(1, q == std::string::npos ? std::string::npos : q - 1);
    } else {
        word = entry.substr(0, entry.find_first_of(" \t"));
    }
    size_t slash = word.rfind('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

// The logical lines of a resource file: a line ending in a backslash goes on
// in the next one.
struct Logical {
    std::string key;               // "programs", "mode", ... ("" for comments and blank lines)
    std::vector<std::string> raw;  // the physical lines as they were
};

std::vector<Logical> SplitLogical(const std::string& text) {
    std::vector<Logical> out;
    std::istringstream in(text);
    std::string line;
    Logical cur;
    bool continued = false;
    while (std::getline(in, line)) {
        cur.raw.push_back(line);
        if (!continued) {
            std::string t = Trim(line);
            size_t colon = t.find(':');
            if (!t.empty() && t[0] != '#' && t[0] != '!' && colon != std::string::npos) {
                std::string key = t.substr(0, colon);
                if (!key.empty() && key[0] == '*') key = key.substr(1);
                cur.key = key;
            }
        }
        continued = !line.empty() && line.back() == '\\';
        if (!continued) {
            out.push_back(cur);
            cur = Logical();
        }
    }
    if (!cur.raw.empty()) out.push_back(cur);
    return out;
}

// The entries of a programs value (entries end at a "\n" written out).
std::vector<std::string> ProgramEntries(const Logical& l) {
    std::string value;
    for (size_t i = 0; i < l.raw.size(); ++i) {
        std::string line = l.raw[i];
        if (i == 0) line = line.substr(line.find(':') + 1);
        if (!line.empty() && line.back() == '\\') line.pop_back();
        value += line;
    }
    std::vector<std::string> entries;
    size_t start = 0;
    for (;;) {
        size_t nl = value.find("\\n", start);
        std::string e = Trim(value.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (!e.empty()) entries.push_back(e);
        if (nl == std::string::npos) break;
        start = nl + 2;
    }
    return entries;
}

Logical ProgramsLines(const std::vector<std::string>& entries) {
    Logical l;
    l.key = "programs";
    l.raw.push_back("programs:\t\t\t\t\t\t\t\t      \\");
    for (const std::string& e : entries) l.raw.push_back("\t\t\t\t" + e + "\t\t\t\t    \\n\\");
    l.raw.push_back("");
    return l;
}

// The programs list of the host's defaults, for a user without preferences.
std::vector<std::string> DefaultPrograms() {
    std::string text;
    if (!ReadFile("/etc/X11/app-defaults/XScreenSaver", &text)) return {};
    for (const Logical& l : SplitLogical(text))
        if (l.key == "programs") return ProgramEntries(l);
    return {};
}

void StartDetached(const std::vector<std::string>& argv) {
    // Everything the child needs is made before the fork: between fork and
    // exec it may only make async-signal-safe calls (other threads may hold
    // the allocator's lock).
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        // A grandchild of our own, in a session of its own: nobody waits for it.
        setsid();
        if (fork() != 0) _exit(0);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            if (null > 0) close(null);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

// xscreensaver finds the description of a hack by its program's name:
// <config folder>/orrelun_122.scr.xml, with that name in it.
std::string HackXml(const std::string& programPath) {
    std::string xml;
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
    xml += "<screensaver name=\"orrelun_122.scr\" _label=\"Orrelune\">\n\n";
    if (DirOf(programPath) == kSystemHackDir)
        xml += "  <command arg=\"--root\"/>\n\n";
    else
        xml += "  <fullcommand arg=\"" + XmlEscape(HackCommand(programPath)) + "\"/>\n\n";
    xml += "  <file id=\"ini\" _label=\"Settings file (empty: the saver's own)\" arg=\"--ini %\"/>\n\n";
    xml += "  <_description>\n";
    xml += "A slideshow of the pictures of a folder (BMP, JPEG, GIF, PNG and more) with\n";
    xml += "74 transition effects between them, background music, and the picture's name\n";
    xml += "and a counter over the picture.\n\n";
    xml += "The picture folder, the effects, the hold time, the music and the texts are\n";
    xml += "set in the saver's own settings dialog: run \"orrelun_122.scr /c\".\n";
    xml += "  </_description>\n";
    xml += "</screensaver>\n";
    return xml;
}

std::string HackDesktopEntry(const std::string& programPath) {
    std::string exec = programPath;
    if (exec.find_first_of(" \t\"'\\$`") != std::string::npos) {
        std::string q = "\"";
        for (char c : exec) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
            q += c;
        }
        exec = q + "\"";
    }
    std::string d;
    d += "[Desktop Entry]\n";
    d += "Type=Application\n";
    d += "Name=Orrelune\n";
    d += "Comment=A slideshow of a folder of pictures with transition effects and music\n";
    d += "Comment[ja]=写真のスライドショー（切り替え効果と音楽つき）\n";
    d += "Exec=" + exec + " --root\n";
    d += "TryExec=" + exec + "\n";
    d += "Icon=orrelun_122\n";
    d += "StartupNotify=false\n";
    d += "Terminal=false\n";
    d += "NoDisplay=true\n";
    d += "Categories=Screensaver;\n";
    return d;
}

std::string AddHackToPrefs(const std::string& prefs, const std::string& programPath) {
    std::vector<Logical> lines = SplitLogical(prefs);
    const std::string ours = HackEntry(programPath);
    const std::string ourProgram = EntryProgram(ours);
    int programsAt = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].key == "programs") programsAt = (int)i;
    std::vector<std::string> entries = programsAt >= 0 ? ProgramEntries(lines[programsAt]) : DefaultPrograms();
    int selected = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (EntryProgram(entries[i]) != ourProgram) continue;
        if (selected < 0) {
            selected = (int)i;
            entries[i] = ours;  // enabled, and the command of this install
        }
    }
    if (selected < 0) {
        entries.push_back(ours);
        selected = (int)entries.size() - 1;
    }
    bool haveMode = false, haveSelected = false;
    for (Logical& l : lines) {
        if (l.key == "mode") {
            l.raw = {"mode:\t\tone"};
            haveMode = true;
        } else if (l.key == "selected") {
            l.raw = {"selected:\t" + std::to_string(selected)};
            haveSelected = true;
        }
    }
    if (programsAt >= 0) {
        lines[programsAt] = ProgramsLines(entries);
    } else {
        if (!lines.empty() && !lines.back().raw.empty() && !Trim(lines.back().raw.back()).empty())
            lines.push_back(Logical{"", {""}});
        lines.push_back(ProgramsLines(entries));
    }
    std::vector<Logical> head;
    if (!haveMode) head.push_back(Logical{"mode", {"mode:\t\tone"}});
    if (!haveSelected) head.push_back(Logical{"selected", {"selected:\t" + std::to_string(selected)}});
    // New keys go just before the programs list.
    size_t at = 0;
    while (at < lines.size() && lines[at].key != "programs") ++at;
    lines.insert(lines.begin() + (long)at, head.begin(), head.end());
    std::string out;
    for (const Logical& l : lines)
        for (const std::string& r : l.raw) out += r + "\n";
    return out;
}

void RunInstallScreenSaver(const std::string& szPath) {
    const bool system = DirOf(szPath) == kSystemHackDir;
    std::string settings;

    const std::string xscreensaver = FindProgram("xscreensaver");
    std::string configDir = Env().xscreensaverConfigDir;
    if (configDir.empty())
        configDir = system ? kSystemXscreensaverConfig : DataHome() + "/xscreensaver/config";
    if (!xscreensaver.empty()) {
        if (MakeDirs(configDir)) WriteFileAtomic(configDir + "/" + kHackName + ".scr.xml", HackXml(szPath), 0644);
        std::string prefsPath = Env().xscreensaverPrefs.empty() ? HomeDir() + "/.xscreensaver" : Env().xscreensaverPrefs;
        std::string prefs;
        struct stat st;
        bool had = ReadFile(prefsPath, &prefs);
        unsigned mode = had && stat(prefsPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        if (!had) prefs = "# XScreenSaver Preferences File\n";
        WriteFileAtomic(prefsPath, AddHackToPrefs(prefs, szPath), mode);
        settings = FindProgram("xscreensaver-settings");
        if (settings.empty()) settings = FindProgram("xscreensaver-demo");
    }

    std::string xfce = FindProgram("xfce4-screensaver"), mate = FindProgram("mate-screensaver");
    if (!xfce.empty() || !mate.empty()) {
        std::string dir = Env().screensaverDesktopDir;
        if (dir.empty()) dir = system ? kSystemScreensaverDesktop : DataHome() + "/applications/screensavers";
        if (MakeDirs(dir)) WriteFileAtomic(dir + "/" + kHackName + ".desktop", HackDesktopEntry(szPath), 0644);
        if (settings.empty() && !xfce.empty()) settings = FindProgram("xfce4-screensaver-preferences");
        if (settings.empty() && !mate.empty()) settings = FindProgram("mate-screensaver-preferences");
    }

    // The settings programs are windows: without a display they cannot start.
    auto set = [](const char* v) { return std::getenv(v) && *std::getenv(v); };
    if (!settings.empty() && (set("DISPLAY") || set("WAYLAND_DISPLAY")))
        StartDetached({settings});
}

}  // namespace vks
