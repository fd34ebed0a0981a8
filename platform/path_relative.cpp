/*
 * Calls a path relative unless its first character is '/', so null and empty paths count as
 * relative.
 */
#include "platform/win32.h"

BOOL PathIsRelativeA(LPCSTR pszPath) { return !(pszPath && pszPath[0] == '/'); }
