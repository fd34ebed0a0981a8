// The music list's own steps, seen by its tests.
#pragma once

#include "saver/core/viewinfo.h"

int ReadNextPlaylistEntry(void);
void TrimLineEnd(char* szLine);
