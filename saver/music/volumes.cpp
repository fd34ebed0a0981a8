// The wave-out, MIDI-out and master volumes set for the time the saver runs,
// and put back at its end.
#include <cstdint>

#include "platform/mmsystem.h"
#include "saver/core/viewinfo.h"
#include "saver/music/music.h"
#include "saver/music/volumes_internal.h"

// Declared ahead because SaveMasterChannels, inside the namespace below, has to locate the control
// first.
static int FindMasterVolumeControl(void);

namespace {

#define MASTER_CHANNELS_MAX 10

// Mixer state kept for the life of the process.
HMIXER hMixer = 0;
// The value -1 means the control has not been found yet; FindMasterVolumeControl searches only
// while it stands here.
DWORD dwMasterControlID = (DWORD)-1;
int nMasterChannels = 0;
DWORD dwMasterMin = 0, dwMasterMax = 0;
// The channel balance last seen while at least one channel was above zero, with its loudest value
// in dwChannelPeak. SetMasterVolume scales from it when every channel reads zero.
DWORD dwChannelLevel[MASTER_CHANNELS_MAX];
DWORD dwChannelPeak = 1;
// Every channel's master value as found before the run changed it.
MIXERCONTROLDETAILS_UNSIGNED SavedChannels[MASTER_CHANNELS_MAX];
int nSavedChannels = 0;

DWORD Clamp16(int n) { return n < 0 ? 0 : n > 0xFFFF ? 0xFFFF : (DWORD)n; }

// The new left/right value for a configured level. A silent device gets the
// level on both channels; otherwise the louder channel gets the level and
// the other keeps its proportion to it, so equal channels both get it.
DWORD DeriveVolume(DWORD dwFound, int nLevel) {
    // With 32768 found on the left, 16384 on the right and a level of 40000, the peak is 32768, so
    // left becomes 40000 and right 20000. The early return for a silent device also keeps the peak
    // from being a zero divisor.
    DWORD level = Clamp16(nLevel);
    if (dwFound == 0) return (level << 16) | level;
    DWORD left = LOWORD(dwFound), right = HIWORD(dwFound);
    DWORD peak = left > right ? left : right;
    DWORD newLeft = (DWORD)((uint64_t)left * level / peak);
    DWORD newRight = (DWORD)((uint64_t)right * level / peak);
    return (newRight << 16) | newLeft;
}

// The result holds only a pointer to the caller's array, which must have room for cChannels values
// and outlive the mixer call. cbDetails is the size of one value, not of the array.
MIXERCONTROLDETAILS MasterDetails(DWORD cChannels, MIXERCONTROLDETAILS_UNSIGNED* values) {
    MIXERCONTROLDETAILS d = {};
    d.cbStruct = sizeof(d);
    d.dwControlID = dwMasterControlID;
    d.cChannels = cChannels;
    d.cMultipleItems = 0;
    d.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    d.paDetails = values;
    return d;
}

// Reads every channel's master value into SavedChannels.
int SaveMasterChannels(void) {
    // Cleared first and set again only after a successful read, so a failed save leaves a count
    // that RestoreMasterChannels refuses.
    nSavedChannels = 0;
    if (FindMasterVolumeControl() == 0 || nMasterChannels <= 0) return 0;
    MIXERCONTROLDETAILS d = MasterDetails((DWORD)nMasterChannels, SavedChannels);
    if (mixerGetControlDetailsA((HMIXEROBJ)hMixer, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
        MMSYSERR_NOERROR)
        return 0;
    nSavedChannels = nMasterChannels;
    return 1;
}

// Writes SavedChannels back as they were read, which puts back the device's
// own volume exactly (the mixer restores what these values were read from).
int RestoreMasterChannels(void) {
    // The counts differ after ForgetMasterVolumeControl has zeroed nMasterChannels. RestoreVolumes
    // then falls back to the saved percentage, which looks the control up again.
    if (nSavedChannels <= 0 || nSavedChannels != nMasterChannels) return 0;
    MIXERCONTROLDETAILS d = MasterDetails((DWORD)nSavedChannels, SavedChannels);
    return mixerSetControlDetails((HMIXEROBJ)hMixer, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
                   MMSYSERR_NOERROR
               ? 1
               : 0;
}

}  // namespace

// Makes the next use query the mixer line and its control again. The open mixer handle and
// SavedChannels are kept.
void ForgetMasterVolumeControl(void) {
    dwMasterControlID = (DWORD)-1;
    nMasterChannels = 0;
}

static int OpenMixer(void) {
    if (hMixer != 0) return 1;
    HMIXER h = 0;
    if (mixerOpen(&h, 0, 0, 0, 0) != MMSYSERR_NOERROR) return 0;
    hMixer = h;
    MIXERCAPSA caps;
    return mixerGetDevCapsA((UINT_PTR)0, &caps, sizeof(caps)) == MMSYSERR_NOERROR ? 1 : 0;
}

// Goes from the open mixer to its speaker destination line, then to that line's volume control.
// The control's ID is cached only once both queries have succeeded, so a failure is retried on the
// next call.
static int FindMasterVolumeControl(void) {
    if (dwMasterControlID != (DWORD)-1) return 1;
    if (OpenMixer() == 0) return 0;

    MIXERLINEA line = {};
    line.cbStruct = sizeof(line);
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    if (mixerGetLineInfoA((HMIXEROBJ)hMixer, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) !=
        MMSYSERR_NOERROR)
        return 0;

    MIXERCONTROLA control = {};
    MIXERLINECONTROLSA controls = {};
    controls.cbStruct = sizeof(controls);
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof(control);
    controls.pamxctrl = &control;
    if (mixerGetLineControlsA((HMIXEROBJ)hMixer, &controls,
                              MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) != MMSYSERR_NOERROR)
        return 0;

    // Capped because the channel arrays in this file hold MASTER_CHANNELS_MAX entries.
    nMasterChannels = line.cChannels > MASTER_CHANNELS_MAX ? MASTER_CHANNELS_MAX : (int)line.cChannels;
    dwMasterMin = control.Bounds.dwMinimum;
    dwMasterMax = control.Bounds.dwMaximum;
    dwMasterControlID = control.dwControlID;
    // Equal levels with a peak of 1 give every channel the full target if the device is silent
    // before any balance has been seen.
    for (int i = 0; i < MASTER_CHANNELS_MAX; i++) dwChannelLevel[i] = 1;
    dwChannelPeak = 1;
    return 1;
}

int GetMasterVolume(int* lpnPercent) {
    if (FindMasterVolumeControl() == 0) return 0;
    // An empty range would make the division below divide by zero.
    if (dwMasterMax <= dwMasterMin) return 0;
    MIXERCONTROLDETAILS_UNSIGNED value = {};
    MIXERCONTROLDETAILS d = MasterDetails(1, &value);
    if (mixerGetControlDetailsA((HMIXEROBJ)hMixer, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
        MMSYSERR_NOERROR)
        return 0;
    // Adding half the range rounds to the nearest percent. For bounds 0 to 65535,
    // SetMasterVolume(1) aims at 655, and (65500 + 32767) / 65535 reads back as 1, where plain
    // truncation would give 0.
    DWORD range = dwMasterMax - dwMasterMin;
    DWORD v = value.dwValue < dwMasterMin ? dwMasterMin : value.dwValue;
    *lpnPercent = (int)((100u * (v - dwMasterMin) + range / 2) / range);
    return 1;
}

// Sets the loudest channel to the percentage of the control's range and scales the others with it,
// so the balance survives. The current values are read first because they carry that balance.
int SetMasterVolume(int nPercent) {
    if (FindMasterVolumeControl() == 0) return 0;
    if (nMasterChannels <= 0) return 0;
    if (nPercent < 0) nPercent = 0;
    if (nPercent > 100) nPercent = 100;

    MIXERCONTROLDETAILS_UNSIGNED values[MASTER_CHANNELS_MAX] = {};
    MIXERCONTROLDETAILS d = MasterDetails((DWORD)nMasterChannels, values);
    if (mixerGetControlDetailsA((HMIXEROBJ)hMixer, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
        MMSYSERR_NOERROR)
        return 0;

    DWORD m = 0;
    for (int i = 0; i < nMasterChannels; i++)
        if (values[i].dwValue > m) m = values[i].dwValue;
    // All zeros carry no balance, so the remembered levels stay as they are and their peak is
    // used. That peak starts at 1 and is only replaced by values above zero, so m is never a zero
    // divisor.
    if (m > 0) {
        for (int i = 0; i < nMasterChannels; i++) dwChannelLevel[i] = values[i].dwValue;
        dwChannelPeak = m;
    } else {
        m = dwChannelPeak;
    }

    // With bounds 0 to 65535 and 50 percent the target is 32767; channels found at 30000 and 60000
    // then become 16383 and 32767.
    DWORD target = dwMasterMin + (DWORD)((uint64_t)(dwMasterMax - dwMasterMin) * (DWORD)nPercent / 100u);
    for (int i = 0; i < nMasterChannels; i++) values[i].dwValue = (DWORD)((uint64_t)dwChannelLevel[i] * target / m);

    d = MasterDetails((DWORD)nMasterChannels, values);
    return mixerSetControlDetails((HMIXEROBJ)hMixer, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
                   MMSYSERR_NOERROR
               ? 1
               : 0;
}

int ApplyVolumes(void) {
    LPVIEWINFO v = GetViewInfo();
    // With the mixer setting off no device is touched, and RestoreVolumes tests the same setting
    // before writing anything.
    if (v->nMixerSetting == 0) {
        v->bVolumeSet = 1;
        Sleep(200);
        return 1;
    }
    int nFailures = 0;

    DWORD dwVolume = 0;
    if (waveOutGetVolume((HWAVEOUT)0, &dwVolume) != MMSYSERR_NOERROR) {
        nFailures += 1;
    } else {
        // The found value is split and stored before the new one is written, since the device
        // holds only the current volume.
        v->nSaveWaveRight = HIWORD(dwVolume);
        v->nSaveWaveLeft = LOWORD(dwVolume);
        waveOutSetVolume((HWAVEOUT)0, DeriveVolume(dwVolume, v->nVolumeWave));
        v->bWaveSaved = 1;
    }

    if (midiOutGetVolume((HMIDIOUT)0, &dwVolume) != MMSYSERR_NOERROR) {
        nFailures += 2;
    } else {
        v->nSaveMidiRight = HIWORD(dwVolume);
        v->nSaveMidiLeft = LOWORD(dwVolume);
        midiOutSetVolume((HMIDIOUT)0, DeriveVolume(dwVolume, v->nVolumeMidi));
        v->bMidiSaved = 1;
    }

    // Both reads must come before SetMasterVolume: the percentage is the fallback for the exact
    // channel values that SaveMasterChannels keeps.
    if (GetMasterVolume(&v->nSaveMasterVolume) == 1) {
        SaveMasterChannels();
        SetMasterVolume(v->nVolumeMaster);
        v->bMasterSaved = 1;
    } else {
        nFailures += 4;
    }

    if (nFailures > 0) return 0;
    v->bVolumeSet = 1;
    Sleep(200);
    return 1;
}

void RestoreVolumes(void) {
    LPVIEWINFO v = GetViewInfo();
    if (v->bVolumeSet != 1 || v->nMixerSetting == 0) return;
    if (v->nSoundMedia == 0) return;
    // Each device is written only if its own flag says a value was saved; the halves are packed as
    // they were split, right channel in the high word.
    if (v->bWaveSaved == 1)
        waveOutSetVolume((HWAVEOUT)0, ((DWORD)(v->nSaveWaveRight & 0xFFFF) << 16) | (DWORD)(v->nSaveWaveLeft & 0xFFFF));
    if (v->bMidiSaved == 1)
        midiOutSetVolume((HMIDIOUT)0, ((DWORD)(v->nSaveMidiRight & 0xFFFF) << 16) | (DWORD)(v->nSaveMidiLeft & 0xFFFF));
    // The exact channel values are tried first; the percentage is coarser and is used only when
    // they cannot be written.
    if (v->bMasterSaved == 1 && RestoreMasterChannels() != 1) SetMasterVolume(v->nSaveMasterVolume);
}
