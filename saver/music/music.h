// Background music and the mixer volumes.
#pragma once

#include "saver/core/viewinfo.h"

void InitMusic(void);
void NextMusic(void);
void StopMusic(void);

int ApplyVolumes(void);
void RestoreVolumes(void);
