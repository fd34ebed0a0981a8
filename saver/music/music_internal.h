// The music list's own steps, seen by its tests.
#pragma once

#include "saver/core/viewinfo.h"

int ReadNextPlaylistEntry(void);
// Moves nSoundIndex to the next entry of the list, wrapping to 0.
void AdvanceSoundIndex(LPVIEWINFO v);
void TrimLineEnd(char* szLine);
