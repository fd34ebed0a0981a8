// Internals of the sound part of the platform layer, shared by its files and
// used by the render mode and the tests to choose where sound goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/midi_check.h"
#include "platform/mmsystem.h"

typedef struct _GstElement GstElement;

namespace plat {

// True while the saver renders frames to files instead of a screen (set up
// by the window layer); sound then goes to a null sink.
bool IsRenderMode();

namespace audio {

// GStreamer element factory used as the audio output of every device opened
// from now on ("fakesink" plays in real time into nothing). Empty restores
// the default: a null sink in the render mode, else the sound server.
void SetOutputSink(const std::string& factory);

// Receives every MM_MCINOTIFY instead of PostMessageA when set (tests that
// run without a message loop). Called on a streaming thread.
using NotifyHook = std::function<void(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)>;
void SetNotifyHook(NotifyHook hook);

// Number of MCI devices open now, and whether any of them is playing.
int OpenDeviceCount();
bool AnyDevicePlaying();
// Path (file) or drive (CD) of the device behind an alias; empty if none.
std::string DeviceElement(const std::string& alias);

// Gain applied to a device's output, per channel (1.0 = unchanged); false
// when the alias is not open.
bool DeviceGains(const std::string& alias, double* left, double* right);

// What a CD device needs from a drive. The default reads real discs with
// the cdparanoia source; a test can put a drive of its own in place.
class CdDrive {
public:
    virtual ~CdDrive() = default;
    // Number of audio tracks of the disc in the drive, or -1 when there is
    // no drive or no readable disc.
    virtual int TrackCount(const std::string& device) = 0;
    // A pipeline description (gst_parse_launch syntax, without the sink)
    // or an empty string for the real drive. toEnd: play from the track to
    // the end of the disc instead of the single track.
    virtual std::string TrackSource(const std::string& device, int track, bool toEnd) = 0;
};
// nullptr restores the real drive. The drive must outlive its use.
void SetCdDrive(CdDrive* drive);

// Volume of the stream (false) or of the MIDI synthesis (true), as the
// 32-bit left/right value.
DWORD StreamVolume(bool midi);
void SetStreamVolume(bool midi, DWORD value);
// Re-applies the stream volumes to every open device.
void ApplyStreamVolumes();

// One MIDI file played by the process's synthesizer into an appsrc element
// (see midi.cpp). One at a time: a second Open while one is open fails.
class MidiSource {
public:
    MidiSource();
    ~MidiSource();
    MidiSource(const MidiSource&) = delete;
    MidiSource& operator=(const MidiSource&) = delete;
    // Checks the file and prepares its player; 0 or the MCI error.
    MCIERROR Open(std::vector<uint8_t> file);
    // A new appsrc element for the pipeline (floating reference).
    static GstElement* MakeElement();
    // Starts synthesizing into the element (which must be in a pipeline).
    void Start(GstElement* appsrc);
    // Makes the synthesis stop at its next buffer (before the pipeline is
    // taken down, which releases a blocked push).
    void RequestStop();
    // Stops and forgets the player; the synthesizer stays loaded.
    void Close();

private:
    struct Player;
    std::unique_ptr<Player> player_;
};

// The folder of this user's session for the sound lock and the mixer record:
// $XDG_RUNTIME_DIR/orrelun_122, else /tmp/orrelun_122-UID; created private.
// Empty when it cannot be made or is not the user's own.
std::string SessionFolder();
// Puts back the sink volume recorded before this or an earlier process
// changed it, and forgets the record. Safe from any thread.
void RestoreRecordedMixer();

}  // namespace audio
}  // namespace plat
