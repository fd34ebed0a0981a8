// The saver's side of the platform hooks: registered by a static constructor,
// so every program linking the saver's objects (the saver, the tests, the
// benchmarks) runs with its window procedure, dialog and settings file.
#include <cstdio>

#include "platform/saver_hooks.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/settings/settings.h"

namespace {

// The render mode's record of each frame: where the saver stands.
void FrameFields(char* szFields, size_t nSize) {
    const LPVIEWINFO v = GetViewInfo();
    std::snprintf(szFields, nSize, "\"level\":%d,\"effect\":%d,\"picture\":%d,\"posing\":%d,\"begun\":%d",
                  (int)v->nStartLevel, v->nEffect, v->nPictureIndex, v->bPosing, v->bBegun);
}

[[maybe_unused]] const bool g_registered = [] {
    RegisterSaverHooks(SAVERHOOKS{ScreenSaverProc, RunConfigureDialog, SetSettingsFileOverride, FrameFields});
    return true;
}();

}  // namespace
