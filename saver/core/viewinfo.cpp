#include "saver/core/viewinfo.h"

#include <cstdarg>

static VIEWINFO g_ViewInfo;

LPVIEWINFO GetViewInfo(void) { return &g_ViewInfo; }

void Trace(const char* fmt, ...) {
    // The trace points stay in the code; this build prints nothing.
    (void)fmt;
}
