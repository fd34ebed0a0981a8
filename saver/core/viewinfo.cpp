/*
 * Holds the zero-initialised state record that GetViewInfo hands to every caller.
 */
#include "saver/core/viewinfo.h"

static VIEWINFO g_ViewInfo;

LPVIEWINFO GetViewInfo(void) { return &g_ViewInfo; }
