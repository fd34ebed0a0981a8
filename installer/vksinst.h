// vksinst: copies a screen saver from the installer's own folder into the
// screen-saver programs' folder and registers it with the screen-saver hosts
// found on this machine. Which product it installs follows from the
// installer's own file name.
#pragma once

#include <string>
#include <vector>

namespace vks {

// Message box styles and answers (the values of the classic message box API).
enum : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNo = 0x4,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconExclamation = 0x30,
    kMbIconInformation = 0x40,
};
enum { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

extern const char kCaption[];     // caption of every message box, class and title of the window
extern const char kUnknown[];     // a version value that cannot be read

// One directory entry found by FindFiles.
struct FileRecord {
    std::string name;        // bare name, or folder and name
    int value = 0;           // the caller's value
    unsigned attributes = 0; // kAttr* bits
    std::string folder;      // the folder searched
    int value2 = 0;
};
enum : unsigned { kAttrReadOnly = 0x1, kAttrHidden = 0x2, kAttrDirectory = 0x10, kAttrNormal = 0x80 };

// What a run uses from its surroundings; everything empty means the defaults.
struct Environment {
    std::string modulePath;    // the installer's own path: its name picks the product, its folder is the source
    std::string systemFolder;  // where the programs go (default: SystemFolder())
    bool yes = false;          // answer OK and Yes to every question
    bool terminal = false;     // questions on the terminal, not in message boxes
    // Screen-saver hosts. Empty: the system's or the user's folders, by whether
    // the program went into the system-wide folder.
    std::string xscreensaverConfigDir;  // the hack's XML description goes here
    std::string xscreensaverPrefs;      // the user's preferences file
    std::string screensaverDesktopDir;  // applications/screensavers for xfce4 and MATE
    std::string hostPath;               // PATH searched for the hosts' programs (default: $PATH)
};
Environment& Env();

// The program (0 always) and its steps.
int WinMain();
int CreateMainWindow();
void DestroyMainWindow();
int GetProductCode();
int InstallProduct(const char* szProductName, const char* szMask, std::string* szInstalled, int* lpnCount);
int FindFiles(std::vector<FileRecord>* list, const std::string& szFolder, const std::string& szMask,
              unsigned dwAttributes, int bFullPath, int nValue, int bDotNames);
int GetVersionString(const std::string& szFile, const char* szValueName, std::string* szOut);
void RunInstallScreenSaver(const std::string& szPath);

// Helpers with a life of their own.
int MessageBox(const std::string& text, unsigned type);
bool MaskMatches(const std::string& name, const std::string& mask);  // '*' and '?', case ignored
std::string SourceFolder();   // ends with '/'
std::string SystemFolder();   // ends with '/'
// Copies src to dst through a temporary file in dst's folder, synced, mode
// 0755, renamed into place. With failIfExists a present dst is left alone
// and *exists is set.
bool CopyProgram(const std::string& src, const std::string& dst, bool failIfExists, bool* exists);
// Replaces path's contents atomically (temporary file beside it, synced, renamed).
bool WriteFileAtomic(const std::string& path, const std::string& contents, unsigned mode);

// Host registration pieces (exposed for tests).
std::string HackXml(const std::string& programPath);
std::string HackDesktopEntry(const std::string& programPath);
// programs: list of an xscreensaver preferences file with the hack added once,
// selected and in mode "one"; the rest of the file kept.
std::string AddHackToPrefs(const std::string& prefs, const std::string& programPath);

}  // namespace vks
