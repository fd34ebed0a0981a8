// Status overlay and loading line internals: every string the overlay draws
// passes through one place, which an observer (the tests) can watch.
#pragma once

#include "platform/win32.h"

namespace overlay_detail {
// Called after each TextOutA of the overlay with its position, text and the
// text colour that was set for it.
typedef void (*TextObserver)(HDC hdc, int x, int y, const char* text, COLORREF color);
void SetTextObserver(TextObserver observer);
// Puts the spinner back to its first entry.
void ResetSpinner();
}  // namespace overlay_detail
