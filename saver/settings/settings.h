// The settings file and the configuration dialog.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "saver/core/viewinfo.h"

void LoadSettings(void);
// 1 when every key reached the file, else 0 (the old file stays whole; the
// reason in LastSettingsError()).
int SaveSettings(void);
void WriteReadFilePos(void);
int DeleteSettingsFile(void);
// Full path of the settings file that writes go to into szPath (PATH_BUF
// bytes); empty when it is longer (a path is never cut).
void GetSettingsFilePath(char* szPath);
// Points the program at another settings file (null restores the default).
// A path that cannot be used whole, or names something other than a regular
// file, is refused: 0, with the reason on standard error.
int SetSettingsFileOverride(const char* szPath);
// Settings mode: shows the configuration dialog; returns the exit code.
int RunConfigureDialog(HWND hParent);


// How a key of the settings file is held in VIEWINFO.
enum class SettingType {
    Int,       // int, written as signed decimal
    Unsigned,  // int, written as unsigned decimal
    String,    // char buffer of size bytes
    Flags,     // size numbered keys "KEY_0000", ... into an int array
};

// One row of the settings key table: where a key lives in the file, its
// default and its field. The table drives loading, saving and the defaults.
struct SettingKey {
    const char* section;
    const char* key;      // for Flags, the prefix of the numbered keys
    SettingType type;
    int def;              // Int and Unsigned; Flags without defaults: every key
    size_t field;         // offset of the field in VIEWINFO
    int size;             // String: buffer bytes; Flags: number of keys
    const int* defaults;  // Flags: one default per key, or null
    bool load;            // read by LoadSettings (EFFECT is written only)
};

// The keys the dialog edits, in the order SaveSettings writes them.
std::span<const SettingKey> SettingKeys();

// One row of the FONT section (read only): an integer of size bytes at
// field, with its default when LF_FACENAME is given and its built-in value
// when it is not. Heights are in points, turned into pixels at the screen's
// vertical resolution.
struct FontKey {
    const char* key;
    size_t field;
    int size;  // 1 (BYTE) or 4
    int def;
    int builtIn;
    bool points;
};
std::span<const FontKey> FontKeys();

// Where the settings live for a program file. Without an override: the
// per-user file is read when it exists and takes every write (its folder is
// made only when writing, and a first write starts from the program-folder
// file); otherwise the file beside the program, when present, is read as the
// system-wide defaults.
struct SettingsFiles {
    std::string read;    // the file LoadSettings reads; "" = none (defaults)
    std::string write;   // the file every write goes to
    std::string seed;    // the file a new write file starts from ("" = none)
    bool makeFolder;     // the folder of write is made when writing
};
SettingsFiles FindSettingsFiles(const char* szModule);

// The per-user settings file: $XDG_CONFIG_HOME/orrelun_122/orrelun_122.ini
// (~/.config when XDG_CONFIG_HOME is unset or not absolute).
std::string UserSettingsFile();

// 1 when the path names a whole drive (or nothing): without its blanks
// (ASCII and full-width spaces) it has no folder part, or only "/".
int IsRootFolder(const char* szPath);

// Why the last write failed (with the file's name), for the dialog to show.
std::string LastSettingsError();
