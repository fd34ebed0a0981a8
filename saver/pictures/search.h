// Picture search internals that tests replace: the allocation of one path
// copy and the message box shown when it fails. The routines themselves are
// declared in saver/pictures/pictures.h.
#pragma once

#include <cstddef>

#include "platform/win32.h"

namespace search_detail {
extern void* (*AllocPath)(size_t);
extern int (*ShowMessage)(HWND, LPCSTR, LPCSTR, UINT);
}  // namespace search_detail
