// Settings-area routines beyond those of viewinfo.h.
#pragma once

#include "platform/win32.h"

// Builds the settings file's path for the program file szModule: its folder
// and the fixed base name, or the per-user place under $XDG_CONFIG_HOME when
// that folder cannot be written. szPath has PATH_BUF bytes.
void BuildSettingsFilePath(const char* szModule, char* szPath);

// 1 when the path names a whole drive (or nothing): without its blanks
// (ASCII and full-width spaces) it has no folder part, or only "/".
int IsRootFolder(const char* szPath);

class QWidget;
// The settings dialog's message boxes (MB_OK, MB_OKCANCEL, MB_YESNO; the
// question icon); returns IDOK, IDCANCEL, IDYES or IDNO.
int ShowSettingsMessage(QWidget* parent, const char* szText, const char* szTitle, UINT uType);
