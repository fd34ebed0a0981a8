// The settings file: defaults, keys, the FONT section, saving and the
// file's place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi_internal.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/settings/settings.h"
#include "tests/settings/settings_fixture.h"

namespace fs = std::filesystem;

namespace {

using SettingsFileTest = SettingsFixture;

TEST_F(SettingsFileTest, MissingFileGivesTheDefaults) {
    LoadSettings();
    LPVIEWINFO v = GetViewInfo();
    EXPECT_STREQ(v->szBitmapPath, "");
    EXPECT_STREQ(v->szSoundPath, "");
    EXPECT_EQ(v->nChangeTime, 5);
    EXPECT_EQ(v->nPoseSecond, 2);
    EXPECT_EQ(v->nScrollSpeed, 100);
    EXPECT_EQ(v->nFrameDelay, 33);
    EXPECT_EQ(v->bRandomEffect, 1);
    for (int i = 0; i < EFFECT_COUNT; i++) EXPECT_EQ(v->bEffectEnable[i], 1) << i;
    EXPECT_EQ(std::vector<int>(v->bPictureExt, v->bPictureExt + 4), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(std::vector<int>(v->bSoundExt, v->bSoundExt + 4), (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(v->nSoundMedia, 0);
    EXPECT_EQ(v->nSoundOrder, 0);
    EXPECT_EQ(v->bPrintFileName, 1);
    EXPECT_EQ(v->bMouseMove, 1);
    EXPECT_EQ(v->bMouseClick, 1);
    EXPECT_EQ(v->bInputKeyboard, 1);
    EXPECT_EQ(v->nDrawPosition, 0);
    EXPECT_EQ(v->nDrawPictureSize, 0);
    EXPECT_EQ(v->nDisplayOrder, 1);
    EXPECT_EQ(v->nDisplaySize, 2);
    EXPECT_EQ(v->nMaxSearchFileNum, 200);
    EXPECT_EQ(v->nPictureIndex, -1);
    EXPECT_EQ(v->bSearchLowerFolder, 0);
    EXPECT_EQ(v->bSearchLowerSoundFolder, 0);
    EXPECT_EQ(v->bAfterImage, 0);
    EXPECT_EQ(v->nVolumeWave, 32767);
    EXPECT_EQ(v->nVolumeMidi, 32767);
    EXPECT_EQ(v->nVolumeMaster, 50);
    EXPECT_EQ(v->nMixerSetting, 0);
    EXPECT_EQ(v->nEffect, -1);
    EXPECT_FALSE(fs::exists(ini_)) << "loading never creates the file";
}

TEST_F(SettingsFileTest, ScrollSpeedSelectsTheFramePeriod) {
    struct Case {
        int speed, delay;
    } cases[] = {{10, 16}, {50, 25}, {100, 33}, {150, 40}, {200, 50}, {70, 50}, {0, 50}, {-10, 50}};
    for (const Case& c : cases) {
        put("[SYSTEM]\nSCROLL_SPEED=" + std::to_string(c.speed) + "\n");
        LoadSettings();
        EXPECT_EQ(GetViewInfo()->nScrollSpeed, c.speed);
        EXPECT_EQ(GetViewInfo()->nFrameDelay, c.delay) << "SCROLL_SPEED=" << c.speed;
    }
}

TEST_F(SettingsFileTest, ReadFilePosIsClampedAtMinusOne) {
    for (auto [text, want] : std::vector<std::pair<const char*, int>>{{"-5", -1}, {"-1", -1}, {"0", 0}, {"7", 7}}) {
        put(std::string("[SYSTEM]\nREAD_FILE_POS=") + text + "\n");
        LoadSettings();
        EXPECT_EQ(GetViewInfo()->nPictureIndex, want) << text;
    }
}

TEST_F(SettingsFileTest, FlagsAreKeptAsReadSoTwoIsNotOn) {
    put("[SYSTEM]\nMOUSE_MOVE=2\nRANDOM_EFFECT=2\nAFTER_IMAGE=1\n[EFFECT]\nEFFECT_0003=2\n[PICTURE]\nPICTURE_0001=2\n");
    LoadSettings();
    LPVIEWINFO v = GetViewInfo();
    EXPECT_NE(v->bMouseMove, 1);
    EXPECT_NE(v->bRandomEffect, 1);
    EXPECT_NE(v->bEffectEnable[3], 1);
    EXPECT_NE(v->bPictureExt[1], 1);
    EXPECT_EQ(v->bAfterImage, 1);
}

TEST_F(SettingsFileTest, NegativeHoldTimesHoldNothing) {
    put("[SYSTEM]\nPOSE_SECOND=-1\nCHANGE_TIME=-3\n");
    LoadSettings();
    EXPECT_EQ(GetViewInfo()->nPoseSecond, 0);
    EXPECT_EQ(GetViewInfo()->nChangeTime, 0);
}

TEST_F(SettingsFileTest, FontSection) {
    LPVIEWINFO v = GetViewInfo();
    // No FONT section: the built-in face at 12 points (96 dpi), italic, white.
    LoadSettings();
    EXPECT_STREQ(v->lfFont.lfFaceName, "ＭＳ ゴシック");
    EXPECT_EQ(v->lfFont.lfHeight, -16);
    EXPECT_EQ(v->lfFont.lfItalic, 1);
    EXPECT_EQ(v->lfFont.lfWeight, 400);
    EXPECT_EQ(v->lfFont.lfCharSet, 128);
    EXPECT_EQ(v->lfFont.lfPitchAndFamily, 49);
    EXPECT_EQ(v->cfFont.rgbColors, 0xFFFFFFu);

    // A face alone: 32 points (42.67 px rounds to 43), green, the other defaults.
    put("[FONT]\nLF_FACENAME=IPAGothic\n");
    LoadSettings();
    EXPECT_STREQ(v->lfFont.lfFaceName, "IPAGothic");
    EXPECT_EQ(v->lfFont.lfHeight, -43);
    EXPECT_EQ(v->lfFont.lfItalic, 0);
    EXPECT_EQ(v->lfFont.lfWeight, 400);
    EXPECT_EQ(v->lfFont.lfCharSet, 128);
    EXPECT_EQ(v->lfFont.lfOutPrecision, 3);
    EXPECT_EQ(v->lfFont.lfClipPrecision, 2);
    EXPECT_EQ(v->lfFont.lfQuality, 1);
    EXPECT_EQ(v->lfFont.lfPitchAndFamily, 49);
    EXPECT_EQ(v->cfFont.rgbColors, 0x00FF00u);

    // Every key, bytes truncated to their member; an over-long face is cut to 31 bytes.
    put("[FONT]\nLF_FACENAME=" + std::string(40, 'F') +
        "\nLF_CHARSET=1\nLF_CLIPPRECISION=4\nLF_ESCAPEMENT=900\nLF_HEIGHT=20\nLF_ITALIC=1\n"
        "LF_ORIENTATION=450\nLF_OUTPRECISION=7\nLF_PITCHANDFAMILY=2\nLF_QUALITY=5\nLF_STRIKEOUT=1\n"
        "LF_UNDERLINE=1\nLF_WEIGHT=700\nLF_WIDTH=9\nLF_RGBCOLORS=255\n");
    LoadSettings();
    const LOGFONTA& lf = v->lfFont;
    EXPECT_EQ(std::string(lf.lfFaceName), std::string(31, 'F'));
    EXPECT_EQ(lf.lfCharSet, 1);
    EXPECT_EQ(lf.lfClipPrecision, 4);
    EXPECT_EQ(lf.lfEscapement, 900);
    EXPECT_EQ(lf.lfHeight, 20);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfOrientation, 450);
    EXPECT_EQ(lf.lfOutPrecision, 7);
    EXPECT_EQ(lf.lfPitchAndFamily, 2);
    EXPECT_EQ(lf.lfQuality, 5);
    EXPECT_EQ(lf.lfStrikeOut, 1);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfWidth, 9);
    EXPECT_EQ(v->cfFont.rgbColors, 255u);
    EXPECT_EQ(v->cfFont.lStructSize, 60u);
    EXPECT_EQ(v->cfFont.lpLogFont, &v->lfFont);
    EXPECT_EQ(v->cfFont.Flags, 0x141u);
    EXPECT_EQ(v->cfFont.nFontType, 0x2000);

    // An empty face means the built-in font; the other FONT keys are then not read.
    put("[FONT]\nLF_FACENAME=\nLF_HEIGHT=99\nLF_RGBCOLORS=255\n");
    LoadSettings();
    EXPECT_STREQ(v->lfFont.lfFaceName, "ＭＳ ゴシック");
    EXPECT_EQ(v->lfFont.lfHeight, -16);
    EXPECT_EQ(v->cfFont.rgbColors, 0xFFFFFFu);
}

TEST_F(SettingsFileTest, DefaultFontHeightsFollowTheScreenDpi) {
    struct Case {
        int dpi, builtIn, faceOnly;
    } cases[] = {{96, -16, -43}, {120, -20, -53}, {144, -24, -64}, {72, -12, -32}, {100, -17, -44}};
    int saved = plat::Display().dpiY;
    for (const Case& c : cases) {
        plat::Display().dpiY = c.dpi;
        fs::remove(ini_);
        LoadSettings();
        EXPECT_EQ(GetViewInfo()->lfFont.lfHeight, c.builtIn) << c.dpi << " dpi";
        put("[FONT]\nLF_FACENAME=IPAGothic\n");
        LoadSettings();
        EXPECT_EQ(GetViewInfo()->lfFont.lfHeight, c.faceOnly) << c.dpi << " dpi";
    }
    plat::Display().dpiY = saved;
}

// Every field the dialog edits survives a save and a load, under the keys
// the loader reads.
TEST_F(SettingsFileTest, SaveAndLoadAgreeOnEveryKey) {
    LoadSettings();
    LPVIEWINFO v = GetViewInfo();
    strcpy(v->szBitmapPath, "/home/u/写真");
    strcpy(v->szBitmapPathLoaded, "/home/u/写真");
    strcpy(v->szSoundPath, "/home/u/音楽");
    v->nScrollSpeed = 150;
    v->nPoseSecond = 4;
    v->nDisplayOrder = 2;
    v->nDrawPosition = 1;
    v->nDrawPictureSize = 7;
    v->nPictureIndex = 12;
    v->nMaxSearchFileNum = 2147483647;
    v->nDisplaySize = 3;
    v->bSearchLowerFolder = 1;
    v->bAfterImage = 1;
    v->bMouseMove = 0;
    v->bMouseClick = 0;
    v->bInputKeyboard = 0;
    v->bRandomEffect = 0;
    for (int i = 0; i < EFFECT_COUNT; i++) v->bEffectEnable[i] = i % 3 == 0;
    int pictures[PICTURE_EXT_COUNT] = {0, 1, 0, 1, 1, 0, 1, 0}, sounds[4] = {1, 0, 0, 1};
    memcpy(v->bPictureExt, pictures, sizeof pictures);
    memcpy(v->bSoundExt, sounds, sizeof sounds);
    v->nSoundMedia = 2;
    v->nSoundOrder = 1;
    v->nVolumeMaster = 80;
    v->nVolumeWave = 65535;
    v->nVolumeMidi = 5;
    v->nMixerSetting = 1;
    v->nChangeTime = 60;
    v->bSearchLowerSoundFolder = 1;
    v->bPrintFileName = 0;
    VIEWINFO saved = *v;
    SaveSettings();

    memset(v, 0, sizeof *v);
    LoadSettings();
    EXPECT_STREQ(v->szBitmapPath, saved.szBitmapPath);
    EXPECT_STREQ(v->szBitmapPathLoaded, saved.szBitmapPath);
    EXPECT_STREQ(v->szSoundPath, saved.szSoundPath);
#define SAME(f) EXPECT_EQ(v->f, saved.f) << #f
    SAME(nScrollSpeed); SAME(nPoseSecond); SAME(nDisplayOrder); SAME(nDrawPosition); SAME(nDrawPictureSize);
    SAME(nPictureIndex); SAME(nMaxSearchFileNum); SAME(nDisplaySize); SAME(bSearchLowerFolder);
    SAME(bAfterImage); SAME(bMouseMove); SAME(bMouseClick); SAME(bInputKeyboard); SAME(bRandomEffect);
    SAME(nSoundMedia); SAME(nSoundOrder); SAME(nVolumeMaster); SAME(nVolumeWave); SAME(nVolumeMidi);
    SAME(nMixerSetting); SAME(nChangeTime); SAME(bSearchLowerSoundFolder); SAME(bPrintFileName);
#undef SAME
    for (int i = 0; i < EFFECT_COUNT; i++) EXPECT_EQ(v->bEffectEnable[i], saved.bEffectEnable[i]) << i;
    for (int i = 0; i < PICTURE_EXT_COUNT; i++) EXPECT_EQ(v->bPictureExt[i], pictures[i]);
    for (int i = 0; i < 4; i++) EXPECT_EQ(v->bSoundExt[i], sounds[i]);

    // The file holds the SYSTEM keys in the order they are saved, the other
    // sections after them, and no FONT or start-up keys.
    std::vector<std::string> keys;
    std::istringstream in(get());
    for (std::string line; std::getline(in, line);) keys.push_back(line.substr(0, line.find('=')));
    std::vector<std::string> want = {
        "[SYSTEM]", "BITMAP_PATH", "SCROLL_SPEED", "POSE_SECOND", "DISPLAY_ORDER", "DRAW_POSTION",
        "DRAW_PICTURE_SIZE", "READ_FILE_POS", "MAX_SEARCH_FILE_NUM", "DISPLAY_SIZE", "SEARCH_LOWER_FOLDER",
        "AFTER_IMAGE", "MOUSE_MOVE", "MOUSE_CLICK", "INPUT_KEYBOARD", "RANDOM_EFFECT", "EFFECT", "SOUND_MEDIA",
        "SOUND_ORDER", "VOLUME_MASTER", "VOLUME_WAVE", "VOLUME_MIDI", "MIXER_SETTING", "CHANGE_TIME",
        "SOUND_PATH", "SEARCH_LOWER_SOUND_FOLDER", "PRINT_FILENAME", "[EFFECT]"};
    ASSERT_GE(keys.size(), want.size() + 74 + 10);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + (long)want.size()), want);
    EXPECT_EQ(keys[want.size()], "EFFECT_0000");
    EXPECT_EQ(keys[want.size() + 73], "EFFECT_0073");
    EXPECT_EQ(keys[want.size() + 74], "[PICTURE]");
    EXPECT_EQ(keys[want.size() + 75 + PICTURE_EXT_COUNT], "[SOUND]");
    EXPECT_EQ(keys.size(), want.size() + 80 + PICTURE_EXT_COUNT);
    EXPECT_EQ(str("SYSTEM", "EFFECT"), "-1");
}

TEST_F(SettingsFileTest, VolumesAreWrittenUnsigned) {
    LoadSettings();
    GetViewInfo()->nVolumeWave = -1;
    SaveSettings();
    EXPECT_EQ(str("SYSTEM", "VOLUME_WAVE"), "4294967295");
    LoadSettings();
    EXPECT_EQ(GetViewInfo()->nVolumeWave, -1);
}

TEST_F(SettingsFileTest, ChangedPictureFolderRestartsFromTheFirstPicture) {
    struct Case {
        const char* folder;
        int pos;
    } cases[] = {{"/Pictures/Holiday", 7}, {"/PICTURES/holiday", 7}, {"/Pictures/Other", -1}, {"", -1}};
    for (const Case& c : cases) {
        put("[SYSTEM]\nBITMAP_PATH=/Pictures/Holiday\nREAD_FILE_POS=7\nCOMMANDLINE=keep me\n");
        LoadSettings();
        strcpy(GetViewInfo()->szBitmapPath, c.folder);
        SaveSettings();
        EXPECT_EQ(str("SYSTEM", "READ_FILE_POS"), std::to_string(c.pos)) << c.folder;
        EXPECT_EQ(str("SYSTEM", "COMMANDLINE"), "keep me");
    }
}

TEST_F(SettingsFileTest, SaverKeysAndDelete) {
    put("[SYSTEM]\nSCROLL_SPEED=10\n");
    LPVIEWINFO v = GetViewInfo();
    v->nPictureIndex = 42;
    WriteReadFilePos();
    v->nClientWidth = 641;
    v->nClientHeight = 480;
    WriteStartInfo();
    EXPECT_EQ(str("SYSTEM", "READ_FILE_POS"), "42");
    EXPECT_EQ(str("SYSTEM", "WIN_X"), "641");
    EXPECT_EQ(str("SYSTEM", "WIN_Y"), "480");
    EXPECT_EQ(str("SYSTEM", "SCROLL_SPEED"), "10");
    EXPECT_TRUE(get().find("COMMANDLINE=") != std::string::npos);

    DeleteSettingsFile();
    EXPECT_FALSE(fs::exists(ini_));
    DeleteSettingsFile();  // a missing file is no error
    LoadSettings();
    EXPECT_EQ(v->nScrollSpeed, 100);
}

TEST_F(SettingsFileTest, OverrideThenEnvironmentThenProgramFolder) {
    char path[PATH_BUF];
    GetSettingsFilePath(path);
    EXPECT_EQ(std::string(path), ini_);

    SetSettingsFileOverride(nullptr);
    setenv("ORRELUN_INI", "/tmp/from-env.ini", 1);
    GetSettingsFilePath(path);
    EXPECT_STREQ(path, "/tmp/from-env.ini");

    unsetenv("ORRELUN_INI");
    GetSettingsFilePath(path);
    char exe[PATH_BUF] = "";
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(std::string(path), fs::path(exe).parent_path().string() + "/orrelun_122.ini");
}

// A program folder the user cannot write: the per-user place instead, made
// as needed. Runs as an ordinary user in a child process.
TEST_F(SettingsFileTest, UnwritableProgramFolderUsesTheUserConfigFolder) {
    std::string progDir = dir_ + "/bin", config = dir_ + "/config";
    fs::create_directories(progDir);
    fs::create_directories(config);
    chmod(dir_.c_str(), 0755);
    chmod(progDir.c_str(), 0555);
    uid_t nobody = 65534;
    if (geteuid() == 0) chown(config.c_str(), nobody, nobody);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        char out[2][PATH_BUF];
        BuildSettingsFilePath((progDir + "/renamed.scr").c_str(), out[0]);
        BuildSettingsFilePath((config + "/prog.scr").c_str(), out[1]);
        write(fds[1], out, sizeof out);
        _exit(0);
    }
    close(fds[1]);
    char out[2][PATH_BUF] = {};
    ASSERT_EQ(read(fds[0], out, sizeof out), (ssize_t)sizeof out);
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_EQ(std::string(out[0]), config + "/orrelun_122/orrelun_122.ini");
    EXPECT_TRUE(fs::is_directory(config + "/orrelun_122"));
    EXPECT_EQ(std::string(out[1]), config + "/orrelun_122.ini");
}

}  // namespace
