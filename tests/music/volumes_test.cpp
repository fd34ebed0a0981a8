// Wave-out, MIDI-out and master volumes against the real PulseAudio test
// server: every test works on a null sink of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "music_support.h"
#include "saver/core/viewinfo.h"
#include "saver/music/music.h"
#include "saver/music/volumes_internal.h"

using namespace musictest;

namespace {

// The raw PulseAudio volume of a control value (65535 = 100 %).
unsigned Raw(unsigned control) { return (unsigned)std::lround(control * 65536.0 / 65535.0); }

// Fixture for tests that change volumes on a sink of their own. Each test passes its channel count
// to SetUpSink, so this is not done in SetUp. The view info that v points to is shared with the
// code under test and has to be cleared between tests.
class VolumeTest : public ::testing::Test {
protected:
    void SetUpSink(int channels) {
        if (!HavePulseServer()) GTEST_SKIP() << "needs the test PulseAudio server (scripts/test.sh)";
        sink = std::make_unique<TestSink>(channels);
        ASSERT_TRUE(sink->ok());
        // Done before the new sink is used and again once it is gone, so that nothing remembered
        // of one sink's mixer control reaches the next. The first case of
        // SettingTheMasterVolumeKeepsTheBalance depends on this.
        ForgetMasterVolumeControl();
        v = GetViewInfo();
        memset(v, 0, sizeof(*v));
        waveOutGetVolume(nullptr, &savedWave);
        midiOutGetVolume(nullptr, &savedMidi);
    }
    void TearDown() override {
        // Without a sink SetUpSink has saved nothing: savedWave and savedMidi are still 0, and v
        // may be null.
        if (!sink) return;
        waveOutSetVolume(nullptr, savedWave);
        midiOutSetVolume(nullptr, savedMidi);
        memset(v, 0, sizeof(*v));
        sink.reset();
        ForgetMasterVolumeControl();
    }
    // Takes mixer control values, where 65535 is full, and scales them to the sink's raw range,
    // where 65536 is. For example 40000 is written as 40001, while 20000 stays 20000.
    void SetControls(const std::vector<unsigned>& controls) {
        std::vector<unsigned> raw;
        for (unsigned c : controls) raw.push_back(Raw(c));
        sink->SetVolumes(raw);
    }
    // The control values of every channel, through the mixer.
    std::vector<unsigned> Controls(int channels) {
        HMIXER h = nullptr;
        EXPECT_EQ((MMRESULT)MMSYSERR_NOERROR, mixerOpen(&h, 0, 0, 0, 0));
        std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(channels);
        MIXERCONTROLDETAILS d = {};
        d.cbStruct = sizeof(d);
        d.dwControlID = 1;
        d.cChannels = channels;
        // The size of one channel's entry, not of the whole array; cChannels gives the number of
        // entries.
        d.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
        d.paDetails = values.data();
        EXPECT_EQ((MMRESULT)MMSYSERR_NOERROR, mixerGetControlDetailsA((HMIXEROBJ)h, &d, MIXER_OBJECTF_HMIXER));
        std::vector<unsigned> out;
        for (auto& x : values) out.push_back(x.dwValue);
        return out;
    }

    // Declared before the sink, so it exists first and is destroyed last.
    PrivateSession session;
    std::unique_ptr<TestSink> sink;
    LPVIEWINFO v = nullptr;
    DWORD savedWave = 0, savedMidi = 0;
};

}  // namespace

// The loudest channel alone decides: 40000 of 65535 is 61.04 %, so 61, whatever the other channel
// has. 19660 is 29.999 % and must round up to 30; cutting it off would give 29. That is also the
// level SetMasterVolume(30) writes, so a set percentage reads back unchanged.
TEST_F(VolumeTest, MasterVolumeIsReadAsTheNearestPercentOfTheLoudestChannel) {
    SetUpSink(2);
    struct {
        unsigned left, right;
        int percent;
    } cases[] = {
        {32768, 32768, 50}, {0, 0, 0}, {65535, 65535, 100}, {19660, 19660, 30}, {40000, 20000, 61}, {0, 655, 1},
    };
    for (const auto& c : cases) {
        SetControls({c.left, c.right});
        // No valid percentage, so a call that reports success without writing a result fails the
        // comparison.
        int percent = -1;
        ASSERT_EQ(1, GetMasterVolume(&percent));
        EXPECT_EQ(c.percent, percent) << c.left << "/" << c.right;
    }
    // Reading must not change the sink: the last case is still there.
    EXPECT_EQ((std::vector<unsigned>{0, 655}), Controls(2));
}

TEST_F(VolumeTest, SettingTheMasterVolumeKeepsTheBalance) {
    SetUpSink(2);
    // Silent from the start: the first proportions are all equal.
    SetControls({0, 0});
    ASSERT_EQ(1, SetMasterVolume(30));
    EXPECT_EQ((std::vector<unsigned>{19660, 19660}), Controls(2));

    SetControls({40000, 20000});
    ASSERT_EQ(1, SetMasterVolume(50));
    // The loudest channel gets 65535 * 50 / 100, cut to 32767, and the other 20000 / 40000 of
    // that, cut to 16383.
    EXPECT_EQ((std::vector<unsigned>{32767, 16383}), Controls(2));
    EXPECT_EQ((std::vector<unsigned>{Raw(32767), Raw(16383)}), sink->Volumes());

    // Silent again: the proportions last seen hold.
    SetControls({0, 0});
    ASSERT_EQ(1, SetMasterVolume(100));
    // The share is still that of 40000 to 20000, half of 65535. Taken from the levels just
    // written, 16383 to 32767, it would come out as 32766 when cut the same way.
    EXPECT_EQ((std::vector<unsigned>{65535, 32767}), Controls(2));
}

TEST_F(VolumeTest, AtMostTenChannelsAreHandled) {
    SetUpSink(12);
    MIXERLINEA line = {};
    line.cbStruct = sizeof(line);
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    ASSERT_EQ((MMRESULT)MMSYSERR_NOERROR, mixerGetLineInfoA(nullptr, &line, MIXER_GETLINEINFOF_COMPONENTTYPE));
    // The mixer line reports all twelve channels; the limit of ten lies in SetMasterVolume.
    EXPECT_EQ(12u, line.cChannels);

    std::vector<unsigned> levels;
    for (unsigned i = 1; i <= 12; i++) levels.push_back(i * 1000);
    SetControls(levels);
    ASSERT_EQ(1, SetMasterVolume(100));
    std::vector<unsigned> expected;
    // The loudest of the first ten, 10000, becomes 65535 and the rest follow: 1000 becomes 6553.
    // Channels 11 and 12 are louder still, but they neither count for the maximum nor change.
    for (unsigned i = 1; i <= 10; i++) expected.push_back(i * 1000 * 65535 / 10000);
    expected.push_back(11000);
    expected.push_back(12000);
    EXPECT_EQ(expected, Controls(12));
}

// Applied at the start, put back at the end exactly as found.
TEST_F(VolumeTest, VolumesAreAppliedAndRestored) {
    SetUpSink(2);
    SetControls({40000, 20000});
    waveOutSetVolume(nullptr, 0x80004000);  // right 0x8000, left 0x4000
    midiOutSetVolume(nullptr, 0);
    v->nSoundMedia = 1;
    v->nMixerSetting = 1;
    v->nVolumeWave = 0x7FFF;
    v->nVolumeMidi = 0x7FFF;
    v->nVolumeMaster = 50;

    ASSERT_EQ(1, ApplyVolumes());
    EXPECT_EQ(1, v->bVolumeSet);
    DWORD wave = 0, midi = 0;
    waveOutGetVolume(nullptr, &wave);
    midiOutGetVolume(nullptr, &midi);
    // The left channel is 0x4000 * 0x7FFF / 0x8000 = 16383.5, cut to 0x3FFF.
    EXPECT_EQ(0x7FFF3FFFu, wave);  // the louder channel gets the level, the other keeps its share
    EXPECT_EQ(0x7FFF7FFFu, midi);  // a silent device gets the level on both channels
    EXPECT_EQ(61, v->nSaveMasterVolume);
    EXPECT_EQ((std::vector<unsigned>{32767, 16383}), Controls(2));

    RestoreVolumes();
    waveOutGetVolume(nullptr, &wave);
    midiOutGetVolume(nullptr, &midi);
    EXPECT_EQ(0x80004000u, wave);
    EXPECT_EQ(0u, midi);
    // The saved 61 % would give only 39976 for the left channel, so the restore cannot rest on
    // nSaveMasterVolume alone.
    EXPECT_EQ((std::vector<unsigned>{40000, 20000}), Controls(2));
}

// The sink's own volume comes back exactly: above 100 %, every channel's
// own level, values no whole percentage gives.
TEST_F(VolumeTest, TheMasterVolumeFoundIsPutBackExactly) {
    SetUpSink(4);
    // Raw sink volumes, set without the scaling of SetControls, because control values end at 100
    // % and 65537 lies just above it.
    const std::vector<std::vector<unsigned>> cases = {
        {98304, 98304, 98304, 98304},  // 150 %
        {70000, 30001, 12345, 0},
        {40000, 20000, 40000, 20000},
        {1, 2, 3, 65537},
    };
    for (const auto& found : cases) {
        SCOPED_TRACE(::testing::PrintToString(found));
        // Each case starts afresh; the saved flags and levels of the one before would otherwise
        // still be set.
        memset(v, 0, sizeof(*v));
        ForgetMasterVolumeControl();
        sink->SetVolumes(found);
        v->nSoundMedia = 1;
        v->nMixerSetting = 1;
        v->nVolumeWave = v->nVolumeMidi = 0x7FFF;
        v->nVolumeMaster = 20;
        ASSERT_EQ(1, ApplyVolumes());
        // Shows that the volume really changed, since otherwise the comparison after the restore
        // would prove nothing.
        EXPECT_NE(found, sink->Volumes());
        RestoreVolumes();
        EXPECT_EQ(found, sink->Volumes());
        EXPECT_FALSE(std::filesystem::exists(session / "orrelun_122/mixer-record"));  // nothing left to put back
    }
}

// The volume goes back on the device it was changed on, though the default
// output changed meanwhile; the new default is left alone.
TEST_F(VolumeTest, TheMasterVolumeIsPutBackOnTheDeviceItWasChangedOn) {
    if (!HavePulseServer()) GTEST_SKIP() << "needs the test PulseAudio server (scripts/test.sh)";
    TestSink first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    // PULSE_SINK overrides the server's default sink for this process, and the test needs the
    // default to decide.
    unsetenv("PULSE_SINK");
    std::string defaultSink = RunOutput("pactl get-default-sink");
    defaultSink = defaultSink.substr(0, defaultSink.find('\n'));
    first.SetVolumes({50000, 40000});
    second.SetVolumes({30000, 30000});
    ASSERT_EQ(0, musictest::Run("pactl set-default-sink " + first.name()));
    ForgetMasterVolumeControl();
    v = GetViewInfo();
    memset(v, 0, sizeof(*v));
    v->nSoundMedia = 1;
    v->nMixerSetting = 1;
    v->nVolumeWave = v->nVolumeMidi = 0x7FFF;
    v->nVolumeMaster = 10;
    EXPECT_EQ(1, ApplyVolumes());
    // 65535 * 10 / 100 is cut to 6553, and 6553 * 40000 / 50000 to 5242.
    EXPECT_EQ((std::vector<unsigned>{6553, 5242}), first.Volumes());  // 10 % with the balance kept
    ASSERT_EQ(0, musictest::Run("pactl set-default-sink " + second.name()));
    RestoreVolumes();
    EXPECT_EQ((std::vector<unsigned>{50000, 40000}), first.Volumes());
    EXPECT_EQ((std::vector<unsigned>{30000, 30000}), second.Volumes());
    musictest::Run("pactl set-default-sink " + defaultSink);
    // This test leaves the fixture's sink null, so TearDown returns at once and the shared state
    // is cleared here.
    memset(v, 0, sizeof(*v));
    ForgetMasterVolumeControl();
}

TEST_F(VolumeTest, EqualChannelsBothGetTheLevel) {
    SetUpSink(2);
    v->nMixerSetting = 1;
    v->nSoundMedia = 1;
    v->nVolumeWave = 0x1234;
    v->nVolumeMidi = 0xFFFF;
    waveOutSetVolume(nullptr, 0x60006000);
    // With 0xFFFF as the level, 0x9000 * 0xFFFF passes the range of a signed 32-bit int but still
    // fits a DWORD.
    midiOutSetVolume(nullptr, 0x90009000);
    ASSERT_EQ(1, ApplyVolumes());
    DWORD wave = 0, midi = 0;
    waveOutGetVolume(nullptr, &wave);
    midiOutGetVolume(nullptr, &midi);
    EXPECT_EQ(0x12341234u, wave);
    EXPECT_EQ(0xFFFFFFFFu, midi);
}

TEST_F(VolumeTest, MixerSettingZeroTouchesNothing) {
    SetUpSink(2);
    SetControls({40000, 20000});
    std::vector<unsigned> before = sink->Volumes();
    waveOutSetVolume(nullptr, 0x11112222);
    v->nSoundMedia = 1;
    v->nMixerSetting = 0;
    // Levels that differ from the present ones, so that applying them in spite of the zero setting
    // would show.
    v->nVolumeMaster = 10;
    v->nVolumeWave = 0;

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(1, ApplyVolumes());
    // Even with nothing to set, ApplyVolumes takes at least 200 ms and marks the volumes as set.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(1, v->bVolumeSet);
    EXPECT_EQ(0, v->bWaveSaved + v->bMidiSaved + v->bMasterSaved);
    EXPECT_EQ(before, sink->Volumes());

    // A change made by someone else during the run. Putting back the 40000/20000 found at the
    // start would undo it, so the restore must leave it as it is.
    SetControls({1000, 1000});
    RestoreVolumes();
    EXPECT_EQ((std::vector<unsigned>{Raw(1000), Raw(1000)}), sink->Volumes());
    DWORD wave = 0;
    waveOutGetVolume(nullptr, &wave);
    EXPECT_EQ(0x11112222u, wave);
}

// The wave-out volume scales our own stream; the sink (and with it every
// other program's sound) keeps its volume.
TEST_F(VolumeTest, StreamVolumeAppliesToOurStreamOnly) {
    SetUpSink(2);
    SetControls({50000, 50000});
    std::vector<unsigned> before = sink->Volumes();
    TempDir dir;
    MakeWav(dir / "a.wav", 0.5);
    Notifications notes;
    waveOutSetVolume(nullptr, 0x40004000);
    ASSERT_EQ(0u, mciSendStringA(("open \"" + dir / "a.wav" + "\" alias mciorrelun").c_str(), nullptr, 0, nullptr));
    ASSERT_EQ(0u, mciSendStringA("play mciorrelun notify", nullptr, 0, nullptr));
    double l = 0, r = 0;
    ASSERT_TRUE(plat::audio::DeviceGains("mciorrelun", &l, &r));
    // 0x4000 of 0xFFFF is 0.250004, which the tolerance covers.
    EXPECT_NEAR(0.25, l, 1e-4);
    EXPECT_NEAR(0.25, r, 1e-4);
    // The piece is heard to its end before the sink is compared, so a change at any point of
    // playing would show.
    EXPECT_EQ((WPARAM)MCI_NOTIFY_SUCCESSFUL, notes.Wait());
    mciSendStringA("close all", nullptr, 0, nullptr);
    EXPECT_EQ(before, sink->Volumes());
}
