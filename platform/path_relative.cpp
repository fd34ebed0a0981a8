#include "platform/mmsystem.h"

BOOL PathIsRelativeA(LPCSTR pszPath) { return !(pszPath && pszPath[0] == '/'); }
