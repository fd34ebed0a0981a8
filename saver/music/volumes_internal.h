// For tests: the master volume control is looked up once per process; this
// forgets it, so that the next use looks again (at another sink).
#pragma once

void ForgetMasterVolumeControl(void);

int GetMasterVolume(int* lpnPercent);
int SetMasterVolume(int nPercent);
