#include "platform/saver_hooks.h"

namespace {
// Constant-initialised, so registration from a static constructor of any
// translation unit finds it ready.
SAVERHOOKS g_hooks = {nullptr, nullptr, nullptr, nullptr};
}  // namespace

void RegisterSaverHooks(const SAVERHOOKS& hooks) { g_hooks = hooks; }

const SAVERHOOKS& GetSaverHooks(void) { return g_hooks; }
