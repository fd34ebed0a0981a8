// The music list and its playback: real folders, real files, real GStreamer
// playback into a null sink. The window procedure's part (the next piece on
// each successful end) and the slideshow thread's recovery (a new start
// whenever nothing plays) are done here by the test, as the saver does them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "music_support.h"
#include "saver/core/viewinfo.h"
#include "saver/music/music.h"
#include "saver/music/music_internal.h"
#include "saver/pictures/pictures.h"

using namespace musictest;

namespace {

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        v = GetViewInfo();
        memset(v, 0, sizeof(*v));
        v->nMaxSearchFileNum = 200;
        v->nSoundMedia = 1;
        int ext[SOUND_EXT_COUNT] = {0, 1, 1, 0};
        memcpy(v->bSoundExt, ext, sizeof(ext));
        snprintf(v->szSoundPath, sizeof(v->szSoundPath), "%s", dir.path().c_str());
    }
    void TearDown() override {
        mciSendStringA("close all", nullptr, 0, nullptr);
        if (v->fpPlaylist) fclose(v->fpPlaylist);
        if (v->bPreview != 1 && v->nSoundCount > 0 && v->nSoundMedia != 3) FreeFileList(v->lpSoundList, &v->nSoundCount);
        memset(v, 0, sizeof(*v));
    }

    // Lets the music go on for n pieces and returns what was opened for each.
    std::vector<std::string> Play(size_t n) {
        std::vector<std::string> played;
        int recoveries = 0;
        while (played.size() < n) {
            if (v->bPlaying != 1) {
                if (v->nSoundCount <= 0 || ++recoveries > 20) break;
                NextMusic();
                continue;
            }
            played.push_back(plat::audio::DeviceElement("mciorrelun"));
            if (played.size() == n) break;
            if (notes.Wait() != MCI_NOTIFY_SUCCESSFUL) break;
            NextMusic();
        }
        return played;
    }

    // A list made by hand (the files need not exist).
    void SetList(const std::vector<std::string>& paths) {
        AllocFileList(&v->lpSoundList, &(v->nSoundCount = (int)paths.size()));
        for (size_t i = 0; i < paths.size(); i++) v->lpSoundList[i] = strdup(paths[i].c_str());
    }

    PrivateSession session;
    TempDir dir;
    NullOutput out;
    Notifications notes;
    LPVIEWINFO v = nullptr;
};

}  // namespace

TEST(TrimLineEnd, RemovesUpToTwoLineEndCharacters) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"song.mp3\r\n", "song.mp3"}, {"song.mp3\n", "song.mp3"}, {"song.mp3\r", "song.mp3"},
        {"\r\n", ""},                 {"\n", ""},                 {"song.mp3", "song.mp3"},
        {"", ""},                     {"a\n\n\n", "a\n"},         {"ab\rc", "ab"},
    };
    for (const auto& c : cases) {
        char line[PATH_BUF];
        snprintf(line, sizeof(line), "%s", c.in);
        TrimLineEnd(line);
        EXPECT_STREQ(c.out, line) << "input of " << strlen(c.in) << " characters";
    }
}

// Enabled formats only, pass order, then name order (letter case ignored);
// after the last piece the first plays again.
TEST_F(MusicTest, FilesPlayInNameOrderAndWrap) {
    MakeMidi(dir / "a.mid");
    MakeCompressed(dir / "b.MP3", 0.3);
    MakeWav(dir / "c.wav", 0.3);
    MakeCompressed(dir / "d.wma", 0.3);
    v->bSoundExt[0] = 1;  // WAVE on, WMA stays off
    InitMusic();
    ASSERT_EQ(3, v->nSoundCount);
    EXPECT_EQ(1, v->bPlaying);
    EXPECT_EQ((std::vector<std::string>{dir / "a.mid", dir / "b.MP3", dir / "c.wav", dir / "a.mid"}), Play(4));
    EXPECT_EQ(0, v->nSoundIndex);
}

TEST_F(MusicTest, DisabledFormatIsNotTaken) {
    MakeMidi(dir / "a.mid");
    MakeCompressed(dir / "b.MP3", 0.3);
    MakeWav(dir / "c.wav", 0.3);
    InitMusic();
    ASSERT_EQ(2, v->nSoundCount);
    EXPECT_EQ(dir / "a.mid", std::string(v->lpSoundList[0]));
    EXPECT_EQ(dir / "b.MP3", std::string(v->lpSoundList[1]));
    EXPECT_EQ(dir / "a.mid", plat::audio::DeviceElement("mciorrelun"));
}

TEST_F(MusicTest, NoMusicLeavesEverythingAlone) {
    v->nMixerSetting = 1;
    InitMusic();  // empty folder
    EXPECT_EQ(0, v->nSoundCount);
    EXPECT_NE(1, v->bPlaying);
    EXPECT_EQ(0, v->bVolumeSet);
    v->szSoundPath[0] = '\0';
    MakeWav(dir / "a.wav", 0.3);
    v->bSoundExt[0] = 1;
    InitMusic();
    EXPECT_EQ(0, v->nSoundCount);
    EXPECT_EQ(0, plat::audio::OpenDeviceCount());
}

// A file that cannot be played fails its start at once; the recovery goes
// on with the next entry.
TEST_F(MusicTest, UnplayableFileIsSkippedAtOnce) {
    WriteText(dir / "a.mp3", "no music in here\n");
    MakeWav(dir / "b.wav", 0.3);
    v->bSoundExt[0] = 1;
    auto t0 = std::chrono::steady_clock::now();
    InitMusic();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    ASSERT_EQ(2, v->nSoundCount);
    EXPECT_NE(1, v->bPlaying);
    EXPECT_EQ(0, plat::audio::OpenDeviceCount());
    EXPECT_EQ((std::vector<std::string>{dir / "b.wav", dir / "b.wav"}), Play(2));
}

// Preview: one file, the first the walk meets (MP3 files are looked for first).
TEST_F(MusicTest, PreviewTakesOneFile) {
    static char* previewSlots[PREVIEW_SOUND_SLOTS];
    memset(previewSlots, 0, sizeof(previewSlots));
    MakeMidi(dir / "a.mid");
    MakeCompressed(dir / "z.mp3", 0.3);
    v->bPreview = 1;
    v->lpSoundList = previewSlots;
    InitMusic();
    ASSERT_EQ(1, v->nSoundCount);
    EXPECT_EQ(dir / "z.mp3", std::string(previewSlots[0]));
    EXPECT_EQ(1, v->bPlaying);
    free(previewSlots[0]);
}

TEST_F(MusicTest, StopClosesTheDevice) {
    MakeWav(dir / "a.wav", 1.0);
    v->bSoundExt[0] = 1;
    InitMusic();
    ASSERT_EQ(1, v->bPlaying);
    StopMusic();
    EXPECT_EQ(0, plat::audio::OpenDeviceCount());
    EXPECT_EQ(0u, notes.Pending());
}

// Both threads may call NextMusic at the same time: the calls take turns,
// so exactly the piece at the list position is open afterwards.
TEST_F(MusicTest, ConcurrentNextMusicCallsTakeTurns) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) MakeWav(dir / name, 2.0);
    v->bSoundExt[0] = 1;
    InitMusic();
    ASSERT_EQ(3, v->nSoundCount);
    auto worker = [] {
        for (int i = 0; i < 8; i++) NextMusic();
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(1, v->bPlaying);
    EXPECT_EQ(16 % 3, v->nSoundIndex);
    EXPECT_EQ(1, plat::audio::OpenDeviceCount());
    EXPECT_EQ(std::string(v->lpSoundList[v->nSoundIndex]), plat::audio::DeviceElement("mciorrelun"));
}

// Playlist lines: directives and blank lines are skipped, relative entries
// are taken against the music folder (not the playlist's folder), absolute
// ones as they are. When every playlist is used up one call finds nothing,
// and the next starts the cycle again.
TEST_F(MusicTest, PlaylistEntriesAreReadInOrderAndCycle) {
    std::filesystem::create_directories(dir / "sub");
    WriteText(dir / "sub/one.m3u",
              "\xEF\xBB\xBF#EXTM3U\r\n\r\n\n#EXTINF:1,Song\r\nsong1.mp3\r\n/music/song2.mp3\nsub/../x.mp3");
    WriteText(dir / "sub/two.m3u", "# nothing but a comment\r\n");
    SetList({dir / "sub/one.m3u", dir / "missing.m3u", dir / "sub/two.m3u"});
    v->nSoundMedia = 2;
    v->nSoundIndex = -1;

    std::vector<std::string> entries;
    for (int i = 0; i < 5; i++) {
        int r = ReadNextPlaylistEntry();
        entries.push_back(r == 1 ? std::string(v->szM3uSoundFileName) + " #" + std::to_string(v->nPlaylistLine)
                                 : "(none)");
    }
    EXPECT_EQ((std::vector<std::string>{dir / "song1.mp3 #1", "/music/song2.mp3 #2", dir / "x.mp3 #3", "(none)",
                                        dir / "song1.mp3 #1"}),
              entries);
    EXPECT_EQ(0, v->nSoundIndex);
}

// What is named like a playlist but is a FIFO (whose open would wait for a
// writer), a device without end, or a file beyond the size limit is passed
// over like a missing one: the call returns at once with the next real
// playlist's entry.
TEST_F(MusicTest, PlaylistsThatAreNotBoundedRegularFilesArePassedOver) {
    ASSERT_EQ(0, mkfifo((dir / "fifo.m3u").c_str(), 0600));
    std::filesystem::resize_file((WriteText(dir / "huge.m3u", "huge.mp3\n"), dir / "huge.m3u"), 5 << 20);
    WriteText(dir / "real.m3u", "song.mp3\n");
    SetList({"/dev/zero", dir / "fifo.m3u", dir / "huge.m3u", dir / "real.m3u"});
    v->nSoundMedia = 2;
    v->nSoundIndex = -1;
    ASSERT_EQ(1, ReadNextPlaylistEntry());
    EXPECT_EQ(dir / "song.mp3", std::string(v->szM3uSoundFileName));
    EXPECT_EQ(3, v->nSoundIndex);
}

TEST_F(MusicTest, PlaylistEntryTooLongForAPathBecomesEmpty) {
    std::string longName(250, 'x');
    WriteText(dir / "list.m3u", longName + ".mp3\n");
    SetList({dir / "list.m3u"});
    v->nSoundIndex = -1;
    ASSERT_EQ(1, ReadNextPlaylistEntry());
    EXPECT_STREQ("", v->szM3uSoundFileName);
}

// The whole road: playlists found in the folder tree, their entries played
// one after another, then again from the first.
TEST_F(MusicTest, PlaylistsPlayTheirEntriesAndRepeat) {
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_directories(dir / "elsewhere");
    MakeWav(dir / "song1.wav", 0.3);
    MakeWav(dir / "sub/song1.wav", 0.3);  // not the one a relative entry names
    MakeCompressed(dir / "elsewhere/song2.mp3", 0.3);
    WriteText(dir / "sub/list.m3u", "#EXTM3U\r\n\r\nsong1.wav\r\n" + dir / "elsewhere/song2.mp3" + "\r\n");
    v->nSoundMedia = 2;
    v->bSearchLowerSoundFolder = 1;
    InitMusic();
    ASSERT_EQ(1, v->nSoundCount);
    EXPECT_EQ((std::vector<std::string>{dir / "song1.wav", dir / "elsewhere/song2.mp3", dir / "song1.wav"}), Play(3));
}

namespace {

class FakeDisc : public plat::audio::CdDrive {
public:
    explicit FakeDisc(int tracks) : tracks_(tracks) {}
    int TrackCount(const std::string&) override { return tracks_; }
    std::string TrackSource(const std::string&, int track, bool toEnd) override {
        std::lock_guard<std::mutex> lock(m_);
        played_.push_back(std::to_string(track) + (toEnd ? "-end" : ""));
        return "audiotestsrc num-buffers=2 samplesperbuffer=1024";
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

struct UseDisc {
    explicit UseDisc(FakeDisc& d) { plat::audio::SetCdDrive(&d); }
    ~UseDisc() { plat::audio::SetCdDrive(nullptr); }
};

}  // namespace

TEST_F(MusicTest, CdTracksPlayOneByOneTheLastToTheEndOfTheDisc) {
    FakeDisc disc(12);
    UseDisc use(disc);
    v->nSoundMedia = 3;
    snprintf(v->szSoundPath, sizeof(v->szSoundPath), "/dev/cdrom");
    InitMusic();
    ASSERT_EQ(12, v->nSoundCount);
    ASSERT_EQ(v->nTrackList, v->lpTrackList);
    Play(13);
    std::vector<std::string> expected;
    for (int t = 1; t <= 11; t++) expected.push_back(std::to_string(t));
    expected.push_back("12-end");
    expected.push_back("1");
    EXPECT_EQ(expected, disc.Played());
}

TEST_F(MusicTest, ShuffledCdTracksRepeatTheirOrder) {
    FakeDisc disc(5);
    UseDisc use(disc);
    v->nSoundMedia = 3;
    v->nSoundOrder = 1;
    snprintf(v->szSoundPath, sizeof(v->szSoundPath), "/dev/cdrom");
    InitMusic();
    ASSERT_EQ(5, v->nSoundCount);
    std::vector<int> order(v->nTrackList, v->nTrackList + 5);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), sorted);
    Play(10);
    std::vector<std::string> expected;
    for (int round = 0; round < 2; round++)
        for (int t : order) expected.push_back(std::to_string(t) + (t == 5 ? "-end" : ""));
    EXPECT_EQ(expected, disc.Played());
}

// No drive: nothing plays, nothing is counted (so no recovery), nothing is
// shown and the volumes stay as they are.
TEST_F(MusicTest, CdWithoutDriveStaysSilent) {
    v->nSoundMedia = 3;
    v->nMixerSetting = 1;
    snprintf(v->szSoundPath, sizeof(v->szSoundPath), "/dev/orrelun-no-such-drive");
    InitMusic();
    EXPECT_EQ(0, v->nSoundCount);
    EXPECT_NE(1, v->bPlaying);
    EXPECT_EQ(nullptr, v->lpTrackList);
    EXPECT_EQ(0, v->bVolumeSet);
    EXPECT_EQ(0, plat::audio::OpenDeviceCount());
    EXPECT_EQ(0u, notes.Pending());
}
