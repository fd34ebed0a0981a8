// Multimedia part of our platform layer: MCI command strings, the wave-out
// and MIDI-out volumes and the audio mixer, with only the types, constants
// and calls the saver uses.
//
// How it works here (platform/audio):
//  - MCI devices are GStreamer playbin pipelines; every command is answered
//    synchronously, "notify" posts MM_MCINOTIFY to the given window when the
//    piece ends. Output goes to the desktop's sound server (PulseAudio
//    protocol, also served by PipeWire).
//  - Wave-out device 0 is the volume of this program's own playback stream,
//    MIDI-out device 0 the volume of its MIDI synthesis; each is one 32-bit
//    value, left channel in the low word, right channel in the high word.
//  - Mixer device 0 has one destination line, the speakers: the volume of the
//    sink our streams play to (PULSE_SINK when set, else the server's
//    default sink), one value per channel.
#pragma once

#include "win32.h"

typedef DWORD MCIERROR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t UINT_PTR;
typedef UINT MMRESULT;

namespace plat {
struct MixerHandle;
struct WaveOutHandle;
struct MidiOutHandle;
}  // namespace plat
typedef plat::MixerHandle* HMIXER;
typedef plat::MixerHandle* HMIXEROBJ;
// Device ids are accepted where a handle is expected: (HWAVEOUT)0 is device 0.
typedef plat::WaveOutHandle* HWAVEOUT;
typedef plat::MidiOutHandle* HMIDIOUT;

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
#define MIXERR_INVALLINE 1024
#define MIXERR_INVALCONTROL 1025
#define MIXERR_INVALVALUE 1026

// MCI errors (mciSendStringA results; 0 is success).
#define MCIERR_BASE 256
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_KEYWORD (MCIERR_BASE + 3)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_CANNOT_LOAD_DRIVER (MCIERR_BASE + 10)
#define MCIERR_MISSING_PARAMETER (MCIERR_BASE + 17)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_DEVICE_NOT_READY (MCIERR_BASE + 20)
#define MCIERR_INTERNAL (MCIERR_BASE + 21)
#define MCIERR_OUTOFRANGE (MCIERR_BASE + 26)
#define MCIERR_DUPLICATE_ALIAS (MCIERR_BASE + 33)
#define MCIERR_BAD_TIME_FORMAT (MCIERR_BASE + 37)
#define MCIERR_PARAM_OVERFLOW (MCIERR_BASE + 43)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 48)
#define MCIERR_NO_AUDIO_DEVICE (MCIERR_BASE + 75)

// ---------------------------------------------------------------------------
// MCI command strings (platform/audio/mci.cpp)
// ---------------------------------------------------------------------------
// The commands understood, with <a> an alias (one word) and "all" for close:
//   open "<file>" alias <a>              the whole text between the first and
//                                        the last quote is the file name
//   open <drive> type cdaudio alias <a>  an audio CD in the drive <drive>
//   play <a> [notify]                    a file, from the start
//   play <a> from <t> [to <t+1>] [notify]  CD tracks in tmsf time format
//   stop <a>       close <a>       close all
//   set <a> time format tmsf|ms|milliseconds
//   status <a> current track       status <a> number of tracks
// The status answers are decimal text in the return buffer.
MCIERROR mciSendStringA(LPCSTR lpstrCommand, LPSTR lpstrReturnString, UINT uReturnLength, HWND hwndCallback);
BOOL mciGetErrorStringA(MCIERROR mcierr, LPSTR pszText, UINT cchText);
#define mciSendString mciSendStringA
#define mciGetErrorString mciGetErrorStringA

// ---------------------------------------------------------------------------
// Wave-out and MIDI-out volumes (platform/audio/volume.cpp)
// ---------------------------------------------------------------------------
MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume);
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
MMRESULT midiOutGetVolume(HMIDIOUT hmo, DWORD* pdwVolume);
MMRESULT midiOutSetVolume(HMIDIOUT hmo, DWORD dwVolume);

// ---------------------------------------------------------------------------
// Audio mixer (platform/audio/mixer.cpp)
// ---------------------------------------------------------------------------
#define MAXPNAMELEN 32
#define MIXER_SHORT_NAME_CHARS 16
#define MIXER_LONG_NAME_CHARS 64

#define MIXER_OBJECTF_HANDLE 0x80000000u
#define MIXER_OBJECTF_MIXER 0x00000000u
#define MIXER_OBJECTF_HMIXER (MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER)

#define MIXER_GETLINEINFOF_DESTINATION 0x00000000u
#define MIXER_GETLINEINFOF_COMPONENTTYPE 0x00000003u
#define MIXER_GETLINEINFOF_QUERYMASK 0x0000000Fu

#define MIXER_GETLINECONTROLSF_ONEBYTYPE 0x00000002u
#define MIXER_GETLINECONTROLSF_QUERYMASK 0x0000000Fu

#define MIXER_GETCONTROLDETAILSF_VALUE 0x00000000u
#define MIXER_SETCONTROLDETAILSF_VALUE 0x00000000u

#define MIXERLINE_COMPONENTTYPE_DST_SPEAKERS 4u
#define MIXERCONTROL_CONTROLTYPE_VOLUME 0x50030001u

#define MIXERLINE_LINEF_ACTIVE 0x00000001u
#define MIXERCONTROL_CONTROLF_UNIFORM 0x00000001u

struct MIXERCAPSA {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};

struct MIXERLINEA {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    CHAR szShortName[MIXER_SHORT_NAME_CHARS];
    CHAR szName[MIXER_LONG_NAME_CHARS];
};

struct MIXERCONTROLA {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    CHAR szShortName[MIXER_SHORT_NAME_CHARS];
    CHAR szName[MIXER_LONG_NAME_CHARS];
    struct {
        DWORD dwMinimum;
        DWORD dwMaximum;
    } Bounds;
};

struct MIXERLINECONTROLSA {
    DWORD cbStruct;
    DWORD dwLineID;
    DWORD dwControlType;  // with MIXER_GETLINECONTROLSF_ONEBYTYPE
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROLA* pamxctrl;
};

struct MIXERCONTROLDETAILS {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;       // 1: one value for all channels
    DWORD cMultipleItems;
    DWORD cbDetails;
    void* paDetails;       // cChannels MIXERCONTROLDETAILS_UNSIGNED
};

struct MIXERCONTROLDETAILS_UNSIGNED {
    DWORD dwValue;
};

typedef MIXERCAPSA MIXERCAPS;
typedef MIXERLINEA MIXERLINE;
typedef MIXERCONTROLA MIXERCONTROL;
typedef MIXERLINECONTROLSA MIXERLINECONTROLS;

// Mixer device 0 is the only one. Its speaker line's volume control has the
// bounds 0..65535 (65535 = the sink's normal, 100 % volume); reading with
// cChannels = 1 gives the loudest channel, writing with cChannels = 1 sets
// every channel. The line is the sink found when its information is asked
// for (PULSE_SINK, else the server's default sink at that moment); later
// reads and writes go to that same sink by name, even if the default changes.
// Before its first change of a sink the process records the sink's exact
// volume in a file of the user's runtime folder; writing back the values read
// before that change puts back that exact volume (above 100 % and every
// channel's own level included) and removes the record.
MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT mixerClose(HMIXER hmx);
MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps);
MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo);
MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
#define mixerGetDevCaps mixerGetDevCapsA

// The sound of the user's session (not a system call of the original
// platform): one saver process at a time plays music and changes the mixer,
// however many screens run one. TRUE when this process has it (then a
// volume a killed holder left changed is put back first); FALSE when another
// process holds it. Once had, it is kept until the process ends.
BOOL ClaimSessionSound(void);
#define mixerGetLineInfo mixerGetLineInfoA
#define mixerGetLineControls mixerGetLineControlsA
#define mixerGetControlDetails mixerGetControlDetailsA

