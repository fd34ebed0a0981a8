// Picture search internals that tests replace: the allocation of one path
// copy and the message box shown when it fails; and the sort of the list. The routines themselves are
// declared in saver/pictures/pictures.h.
#pragma once

#include <cstddef>

#include "platform/win32.h"

namespace search_detail {
extern void* (*AllocPath)(size_t);
extern int (*ShowMessage)(HWND, LPCSTR, LPCSTR, UINT);
// Sorts count paths into the name order of CompareFileNames (stable).
void SortNames(char** list, int count);
}  // namespace search_detail
