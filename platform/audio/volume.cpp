// Wave-out and MIDI-out device 0: the volumes of this program's own playback
// stream and of its MIDI synthesis. They live in the process and are applied
// by the MCI devices as a gain per channel, so they change neither other
// programs' streams nor the sink.
#include <mutex>

#include "platform/audio/audio_internal.h"

namespace {

std::mutex g_volumeMutex;
DWORD g_waveVolume = 0xFFFFFFFF;
DWORD g_midiVolume = 0xFFFFFFFF;

}  // namespace

namespace plat::audio {

DWORD StreamVolume(bool midi) {
    std::lock_guard<std::mutex> lock(g_volumeMutex);
    return midi ? g_midiVolume : g_waveVolume;
}

void SetStreamVolume(bool midi, DWORD value) {
    {
        std::lock_guard<std::mutex> lock(g_volumeMutex);
        (midi ? g_midiVolume : g_waveVolume) = value;
    }
    ApplyStreamVolumes();
}

}  // namespace plat::audio

MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume) {
    if (hwo != nullptr) return MMSYSERR_BADDEVICEID;
    if (!pdwVolume) return MMSYSERR_INVALPARAM;
    *pdwVolume = plat::audio::StreamVolume(false);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
    if (hwo != nullptr) return MMSYSERR_BADDEVICEID;
    plat::audio::SetStreamVolume(false, dwVolume);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutGetVolume(HMIDIOUT hmo, DWORD* pdwVolume) {
    if (hmo != nullptr) return MMSYSERR_BADDEVICEID;
    if (!pdwVolume) return MMSYSERR_INVALPARAM;
    *pdwVolume = plat::audio::StreamVolume(true);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutSetVolume(HMIDIOUT hmo, DWORD dwVolume) {
    if (hmo != nullptr) return MMSYSERR_BADDEVICEID;
    plat::audio::SetStreamVolume(true, dwVolume);
    return MMSYSERR_NOERROR;
}
