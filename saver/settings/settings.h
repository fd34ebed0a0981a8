// Settings-area routines beyond those of viewinfo.h.
#pragma once

// Builds the settings file's path for the program file szModule: its folder
// and the fixed base name, or the per-user place under $XDG_CONFIG_HOME when
// that folder cannot be written. szPath has PATH_BUF bytes.
void BuildSettingsFilePath(const char* szModule, char* szPath);
