// The settings file and the configuration dialog.
#pragma once

#include "saver/core/viewinfo.h"

void LoadSettings(void);
void SaveSettings(void);
void WriteReadFilePos(void);
void DeleteSettingsFile(void);
// Full path of the settings file into szPath (PATH_BUF bytes).
void GetSettingsFilePath(char* szPath);
// Points the program at another settings file (null restores the default).
void SetSettingsFileOverride(const char* szPath);
// Settings mode: shows the configuration dialog; returns the exit code.
int RunConfigureDialog(HWND hParent);

// Builds the settings file's path for the program file szModule: its folder
// and the fixed base name, or the per-user place under $XDG_CONFIG_HOME when
// that folder cannot be written. szPath has PATH_BUF bytes.
void BuildSettingsFilePath(const char* szModule, char* szPath);

// 1 when the path names a whole drive (or nothing): without its blanks
// (ASCII and full-width spaces) it has no folder part, or only "/".
int IsRootFolder(const char* szPath);

