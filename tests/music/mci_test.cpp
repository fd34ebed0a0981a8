// The MCI command layer on real GStreamer playback of real files.
#include <gtest/gtest.h>

#include <thread>

#include <cmath>

#include "music_support.h"

using namespace musictest;

namespace {

MCIERROR Mci(const std::string& cmd, char* ret = nullptr, UINT size = 0) {
    return mciSendStringA(cmd.c_str(), ret, size, nullptr);
}

struct CloseAll {
    ~CloseAll() { Mci("close all"); }
};

}  // namespace

// Each format plays to its end and the end is notified as successful.
TEST(MciPlayback, EachFormatPlaysToItsEndAndNotifies) {
    TempDir dir;
    NullOutput out;
    Notifications notes;
    CloseAll closer;
    struct Case {
        const char* name;
        void (*make)(const std::string&);
    } cases[] = {
        {"tone.wav", [](const std::string& p) { MakeWav(p, 0.4); }},
        {"tone.mp3", [](const std::string& p) { MakeCompressed(p, 0.4); }},
        {"tone.wma", [](const std::string& p) { MakeCompressed(p, 0.4); }},
        {"note.mid", [](const std::string& p) { MakeMidi(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(dir / c.name);
        ASSERT_EQ(0u, Mci("open \"" + dir / c.name + "\" alias piece"));
        ASSERT_EQ(0u, Mci("play piece notify"));
        EXPECT_TRUE(plat::audio::AnyDevicePlaying());
        EXPECT_EQ((WPARAM)MCI_NOTIFY_SUCCESSFUL, notes.Wait());
        EXPECT_FALSE(plat::audio::AnyDevicePlaying());
        ASSERT_EQ(0u, Mci("close piece"));
        EXPECT_EQ(0, plat::audio::OpenDeviceCount());
    }
    EXPECT_EQ(0u, notes.Pending());
}

// The text between the first and the last quote is the file name, however
// it looks: blanks, quotes and keywords in it change nothing.
TEST(MciPlayback, FileNameIsTakenWholeBetweenTheQuotes) {
    TempDir dir;
    NullOutput out;
    CloseAll closer;
    const std::string name = dir / "x\" alias evil type cdaudio \"y .wav";
    MakeWav(name, 0.2);
    ASSERT_EQ(0u, Mci("open \"" + name + "\" alias mciorrelun"));
    EXPECT_EQ(name, plat::audio::DeviceElement("mciorrelun"));
    EXPECT_EQ("", plat::audio::DeviceElement("evil"));
    EXPECT_EQ(1, plat::audio::OpenDeviceCount());
}

TEST(MciPlayback, FailuresAreReportedAtOnce) {
    TempDir dir;
    NullOutput out;
    CloseAll closer;
    WriteText(dir / "text.mp3", "this is no music\n");
    MakeWav(dir / "ok.wav", 0.2);
    char text[128];

    MCIERROR e = Mci("open \"" + dir / "missing.wav" + "\" alias a");
    EXPECT_EQ((MCIERROR)MCIERR_FILE_NOT_FOUND, e);
    EXPECT_TRUE(mciGetErrorStringA(e, text, sizeof(text)));
    EXPECT_GT(strlen(text), 0u);

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ((MCIERROR)MCIERR_INVALID_FILE, Mci("open \"" + dir / "text.mp3" + "\" alias a"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ((MCIERROR)MCIERR_FILE_NOT_FOUND, Mci("open \"" + dir.path() + "\" alias a"));
    EXPECT_EQ(0, plat::audio::OpenDeviceCount());

    EXPECT_NE(0u, Mci("play a notify"));
    EXPECT_NE(0u, Mci("stop a"));
    EXPECT_NE(0u, Mci("close a"));
    EXPECT_EQ(0u, Mci("close all"));
    EXPECT_NE(0u, Mci("fly a"));
    EXPECT_NE(0u, Mci("open \"" + dir / "ok.wav" + "\""));  // no alias

    ASSERT_EQ(0u, Mci("open \"" + dir / "ok.wav" + "\" alias a"));
    EXPECT_EQ((MCIERROR)MCIERR_DUPLICATE_ALIAS, Mci("open \"" + dir / "ok.wav" + "\" alias A"));
    EXPECT_NE(0u, Mci("play a from 1 to 2 notify"));  // positions are for CD tracks
    EXPECT_EQ(0u, Mci("play a"));
    EXPECT_EQ(0u, Mci("stop a"));
    EXPECT_FALSE(plat::audio::AnyDevicePlaying());
}

// Only the end of a play that asked for it, on a device still open, is
// notified: a play closed, stopped or replaced by a play without notify
// never reports an end (the window procedure takes every successful
// notification for the end of the piece open now).
TEST(MciPlayback, ClosedStoppedOrSupersededPlayNeverNotifies) {
    TempDir dir;
    NullOutput out;
    Notifications notes;
    CloseAll closer;
    // Long enough that the close, the stop and the second play reach each
    // device before its first play could end, also on a busy machine (a
    // piece that ended first would rightly have notified).
    MakeWav(dir / "a.wav", 2.0);
    for (const char* alias : {"closed", "stopped", "superseded"}) {
        ASSERT_EQ(0u, Mci("open \"" + dir / "a.wav" + "\" alias " + alias));
        ASSERT_EQ(0u, Mci(std::string("play ") + alias + " notify"));
    }
    ASSERT_EQ(0u, Mci("close closed"));
    ASSERT_EQ(0u, Mci("stop stopped"));
    ASSERT_EQ(0u, Mci("play stopped"));
    ASSERT_EQ(0u, Mci("play superseded"));
    EXPECT_EQ(0u, notes.Wait(std::chrono::milliseconds(3500)));
    // Both plays without notify go on to their end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (plat::audio::AnyDevicePlaying() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(plat::audio::AnyDevicePlaying());
}

// Without a sound server there is no audio device: the open fails.
TEST(MciPlayback, NoSoundServerFailsTheOpen) {
    TempDir dir;
    MakeWav(dir / "ok.wav", 0.2);
    const char* old = getenv("PULSE_SERVER");
    std::string saved = old ? old : "";
    setenv("PULSE_SERVER", ("unix:" + dir / "no-such-socket").c_str(), 1);
    MCIERROR e = Mci("open \"" + dir / "ok.wav" + "\" alias a");
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    EXPECT_EQ((MCIERROR)MCIERR_NO_AUDIO_DEVICE, e);
    EXPECT_EQ(0, plat::audio::OpenDeviceCount());
}

// Real output to the test server's null sink.
TEST(MciPlayback, PlaysThroughTheSoundServer) {
    if (!HavePulseServer()) GTEST_SKIP() << "needs the test PulseAudio server (scripts/test.sh)";
    TempDir dir;
    TestSink sink;
    ASSERT_TRUE(sink.ok());
    Notifications notes;
    CloseAll closer;
    MakeCompressed(dir / "tone.mp3", 0.5);
    ASSERT_EQ(0u, Mci("open \"" + dir / "tone.mp3" + "\" alias mciorrelun"));
    ASSERT_EQ(0u, Mci("play mciorrelun notify"));
    EXPECT_EQ((WPARAM)MCI_NOTIFY_SUCCESSFUL, notes.Wait());
}

// The wave-out and MIDI-out volumes are gains of our own devices, per
// channel, applied to files of their kind, also while they play.
TEST(MciPlayback, StreamVolumesGainTheirOwnKindOfPiece) {
    TempDir dir;
    NullOutput out;
    CloseAll closer;
    MakeWav(dir / "a.wav", 1.0);
    MakeMidi(dir / "b.mid");
    DWORD oldWave = 0, oldMidi = 0;
    waveOutGetVolume(nullptr, &oldWave);
    midiOutGetVolume(nullptr, &oldMidi);

    ASSERT_EQ((MMRESULT)MMSYSERR_NOERROR, waveOutSetVolume(nullptr, 0x8000FFFF));  // right half, left full
    ASSERT_EQ((MMRESULT)MMSYSERR_NOERROR, midiOutSetVolume(nullptr, 0x40004000));
    DWORD v = 0;
    waveOutGetVolume(nullptr, &v);
    EXPECT_EQ(0x8000FFFFu, v);
    EXPECT_NE((MMRESULT)MMSYSERR_NOERROR, waveOutGetVolume((HWAVEOUT)1, &v));

    ASSERT_EQ(0u, Mci("open \"" + dir / "a.wav" + "\" alias w"));
    ASSERT_EQ(0u, Mci("open \"" + dir / "b.mid" + "\" alias m"));
    double l = 0, r = 0;
    ASSERT_TRUE(plat::audio::DeviceGains("w", &l, &r));
    EXPECT_DOUBLE_EQ(1.0, l);
    EXPECT_NEAR(0.5, r, 1e-4);
    ASSERT_TRUE(plat::audio::DeviceGains("m", &l, &r));
    EXPECT_NEAR(0.25, l, 1e-4);
    EXPECT_NEAR(0.25, r, 1e-4);

    ASSERT_EQ(0u, Mci("play w"));
    waveOutSetVolume(nullptr, 0x00000000);
    ASSERT_TRUE(plat::audio::DeviceGains("w", &l, &r));
    EXPECT_EQ(0.0, l);
    EXPECT_EQ(0.0, r);

    waveOutSetVolume(nullptr, oldWave);
    midiOutSetVolume(nullptr, oldMidi);
}

namespace {

// A disc of N short tracks; records what was asked to play.
class FakeDisc : public plat::audio::CdDrive {
public:
    explicit FakeDisc(int tracks) : tracks_(tracks) {}
    int TrackCount(const std::string&) override { return tracks_; }
    std::string TrackSource(const std::string&, int track, bool toEnd) override {
        std::lock_guard<std::mutex> lock(m_);
        played_.push_back(std::to_string(track) + (toEnd ? "-end" : ""));
        return "audiotestsrc num-buffers=4 samplesperbuffer=1024";
    }
    std::vector<std::string> Played() {
        std::lock_guard<std::mutex> lock(m_);
        return played_;
    }

private:
    int tracks_;
    std::mutex m_;
    std::vector<std::string> played_;
};

}  // namespace

TEST(MciCd, TracksFromTheTableOfContents) {
    NullOutput out;
    Notifications notes;
    CloseAll closer;
    FakeDisc disc(12);
    plat::audio::SetCdDrive(&disc);
    char ret[256];
    ASSERT_EQ(0u, Mci("open /dev/fake-cd type cdaudio alias cd"));
    EXPECT_EQ((MCIERROR)MCIERR_BAD_TIME_FORMAT, Mci("play cd from 3 to 4 notify"));
    ASSERT_EQ(0u, Mci("set cd time format tmsf"));
    ASSERT_EQ(0u, Mci("status cd current track", ret, sizeof(ret)));
    EXPECT_STREQ("1", ret);
    ASSERT_EQ(0u, Mci("status cd number of tracks", ret, sizeof(ret)));
    EXPECT_STREQ("12", ret);
    EXPECT_EQ((MCIERROR)MCIERR_PARAM_OVERFLOW, Mci("status cd number of tracks", ret, 2));

    ASSERT_EQ(0u, Mci("play cd from 3 to 4 notify"));
    EXPECT_EQ((WPARAM)MCI_NOTIFY_SUCCESSFUL, notes.Wait());
    ASSERT_EQ(0u, Mci("status cd current track", ret, sizeof(ret)));
    EXPECT_STREQ("3", ret);
    ASSERT_EQ(0u, Mci("play cd from 12 notify"));
    EXPECT_EQ((WPARAM)MCI_NOTIFY_SUCCESSFUL, notes.Wait());
    EXPECT_EQ((MCIERROR)MCIERR_OUTOFRANGE, Mci("play cd from 13 notify"));
    EXPECT_EQ((std::vector<std::string>{"3", "12-end"}), disc.Played());
    ASSERT_EQ(0u, Mci("close cd"));
    plat::audio::SetCdDrive(nullptr);
}

TEST(MciCd, NoDriveFailsTheOpen) {
    char ret[256] = "x";
    EXPECT_NE(0u, Mci("open /dev/orrelun-no-such-drive type cdaudio alias cd"));
    EXPECT_NE(0u, Mci("status cd number of tracks", ret, sizeof(ret)));
    EXPECT_STREQ("", ret);
    EXPECT_EQ(0, plat::audio::OpenDeviceCount());
}

// MIDI files that are not whole are refused at the open, before any parser
// of the synthesizer or of the media framework sees them: a note cut off
// inside its track (the file that overran the framework's MIDI parser), a
// track longer than the file, a header only, a length that wraps.
TEST(MciMidi, FilesThatAreNotWholeAreRefusedAtTheOpen) {
    TempDir dir;
    NullOutput out;
    CloseAll closer;
    const std::string header("MThd\0\0\0\6\0\1\0\1\0\x60", 14);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"cut note", header + std::string("MTrk\0\0\0\3\0\x90\x40", 11)},
        {"track past the end", header + std::string("MTrk\0\0\0\x40\0\x90\x40\x40", 12)},
        {"header only", header},
        {"huge length", header + std::string("MTrk\xff\xff\xff\xf8\0\xff\x2f\0", 12)},
        {"data without status", header + std::string("MTrk\0\0\0\4\0\x40\x40\0", 12)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        WriteText(dir / "bad.mid", bytes);
        EXPECT_EQ((MCIERROR)MCIERR_INVALID_FILE, Mci("open \"" + dir / "bad.mid" + "\" alias m"));
        EXPECT_EQ(0, plat::audio::OpenDeviceCount());
        EXPECT_FALSE(plat::audio::MidiFileIsWhole((const uint8_t*)bytes.data(), bytes.size()));
    }
}

// A MIDI file plays through the sound server (the test server's null sink)
// to its end, and one piece after another opens without reloading anything;
// after its end the same device plays it again from the start.
TEST(MciMidi, PiecesPlayThroughTheSoundServerOneAfterAnother) {
    if (!HavePulseServer()) GTEST_SKIP() << "needs the test PulseAudio server (scripts/test.sh)";
    TestSink sink;
    ASSERT_TRUE(sink.ok());
    TempDir dir;
    Notifications notes;
    CloseAll closer;
    MakeMidi(dir / "a.mid");
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(0u, Mci("open \"" + dir / "a.mid" + "\" alias mciorrelun"));
        ASSERT_EQ(0u, Mci("play mciorrelun notify"));
        // The stream is on the test sink while it plays.
        std::string inputs = RunOutput("pactl list short sink-inputs");
        EXPECT_NE(std::string::npos, inputs.find("protocol-native")) << inputs;
        EXPECT_EQ((WPARAM)MCI_NOTIFY_SUCCESSFUL, notes.Wait());
        if (i == 2) {
            ASSERT_EQ(0u, Mci("play mciorrelun notify"));
            EXPECT_EQ((WPARAM)MCI_NOTIFY_SUCCESSFUL, notes.Wait());
        }
        ASSERT_EQ(0u, Mci("close all"));
    }
    EXPECT_EQ(0u, notes.Pending());
}
