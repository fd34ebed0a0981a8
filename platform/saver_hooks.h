// What the screen saver gives the platform layer. The platform knows nothing
// of the saver's modules: the saver registers these routines once, when the
// program starts (before ScreenSaverMain), and the platform calls them.
#pragma once

#include <cstddef>

#include "platform/win32.h"

struct SAVERHOOKS {
    // The procedure of every saver window.
    LRESULT (*lpfnWindowProc)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The settings mode: shows the configuration dialog and returns the
    // program's exit code.
    int (*lpfnConfigure)(HWND hParent);
    // Points the saver at another settings file (nullptr: the default one);
    // 0 when the saver refuses it (it has said why on standard error).
    int (*lpfnSetSettingsFile)(const char* szPath);
    // The render mode's per-frame record: writes the saver's fields of the
    // frame's JSON line (without braces, for example "level":2,...) into
    // szFields (nSize bytes, always terminated).
    void (*lpfnFrameFields)(char* szFields, size_t nSize);
};

// Replaces the registered hooks; a null member keeps the platform's default
// (DefScreenSaverProc, no dialog, no settings file, no saver fields).
void RegisterSaverHooks(const SAVERHOOKS& hooks);
const SAVERHOOKS& GetSaverHooks(void);

// The program: chooses the mode from the command line and runs it.
int ScreenSaverMain(int argc, char** argv);
