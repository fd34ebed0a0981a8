// The settings file: defaults, keys, the FONT section, saving and the
// file's place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

// The fixture zeroes the record and names a file it does not create, so each non-zero value below
// was set by LoadSettings. A zero alone cannot tell a loaded default from the cleared record.
TEST_F(SettingsFileTest, MissingFileGivesTheDefaults) {
    LoadSettings();
    LPVIEWINFO v = GetViewInfo();
    EXPECT_STREQ(v->szBitmapPath, "");
    EXPECT_STREQ(v->szSoundPath, "");
    EXPECT_EQ(v->nChangeTime, 5);
    EXPECT_EQ(v->nPoseSecond, 2);
    EXPECT_EQ(v->nScrollSpeed, 100);
    // Derived from the speed: 100 gives 33, the middle entry of the fixture's delay table {50, 40,
    // 33, 25, 16}.
    EXPECT_EQ(v->nFrameDelay, 33);
    EXPECT_EQ(v->bRandomEffect, 1);
    for (int i = 0; i < EFFECT_COUNT; i++) EXPECT_EQ(v->bEffectEnable[i], 1) << i;
    // BMP, DIB, JPG, GIF, then PNG, WEBP, HEIC, AVIF.
    EXPECT_EQ(std::vector<int>(v->bPictureExt, v->bPictureExt + 8), (std::vector<int>{1, 0, 1, 0, 1, 1, 1, 1}));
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

    // The key table's defaults are what a missing file loads, and the table
    // holds no key twice.
    std::set<std::string> names;
    for (const SettingKey& k : SettingKeys()) {
        // insert() reports false for a name already in the set. The section is part of the name,
        // so the same key in two sections is no duplicate.
        EXPECT_TRUE(names.insert(std::string(k.section) + "/" + k.key).second) << k.key;
        if (!k.load) continue;
        const char* base = reinterpret_cast<const char*>(v) + k.field;
        if (k.type == SettingType::String) {
            EXPECT_STREQ(base, "") << k.key;
        } else {
            // A Flags key covers size consecutive ints, other numeric keys one. When defaults is
            // set it gives a value per element and def is ignored.
            for (int i = 0; i < (k.type == SettingType::Flags ? k.size : 1); i++)
                EXPECT_EQ(reinterpret_cast<const int*>(base)[i], k.defaults ? k.defaults[i] : k.def) << k.key << i;
        }
    }
}

// Five speeds map to the delay table in reverse: 10 takes the last entry, 16 ms, and 200 the
// first, 50 ms. A speed outside those five, such as 70, 0 or -10, also gives 50 ms, yet
// nScrollSpeed keeps the number as read.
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

// Values below -1 are raised to -1, the same index a missing key gives; 0 and above pass
// unchanged.
TEST_F(SettingsFileTest, ReadFilePosIsClampedAtMinusOne) {
    for (auto [text, want] : std::vector<std::pair<const char*, int>>{{"-5", -1}, {"-1", -1}, {"0", 0}, {"7", 7}}) {
        put(std::string("[SYSTEM]\nREAD_FILE_POS=") + text + "\n");
        LoadSettings();
        EXPECT_EQ(GetViewInfo()->nPictureIndex, want) << text;
    }
}

// The file holds 2 for four flags and 1 for AFTER_IMAGE. The checks pin that 2 does not load as 1,
// so code comparing a flag with 1 treats it as off; they leave the exact stored value open.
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

// Both times are clamped to zero on load. The effect harness multiplies them by 1000u, where -1
// would become 4294966296 ms, a hold of about 49 days.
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
    // Points become pixels as points * dpi / 72: 12 * 96 / 72 = 16. A negative lfHeight asks for
    // character height, a positive one for cell height.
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
    // An LF_HEIGHT from the file is stored as it stands, with no dpi scaling and no change of
    // sign.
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
    // cfFont points into the same record. A VIEWINFO copied by value keeps pointing at the
    // original's lfFont.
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

// Both heights are points * dpi / 72, rounded to nearest and negated. At 100 dpi, 12 points give
// 16.67, so -17, and 32 points give 44.44, so -44; at 120 dpi, 32 points give 53.33, so -53.
TEST_F(SettingsFileTest, DefaultFontHeightsFollowTheScreenDpi) {
    struct Case {
        int dpi, builtIn, faceOnly;
    } cases[] = {{96, -16, -43}, {120, -20, -53}, {144, -24, -64}, {72, -12, -32}, {100, -17, -44}};
    int saved = plat::Display().dpiY;
    for (const Case& c : cases) {
        plat::Display().dpiY = c.dpi;
        // Removes the face written by the previous round; otherwise the built-in height would not
        // be tested. On the first round there is no file, which fs::remove accepts.
        fs::remove(ini_);
        LoadSettings();
        EXPECT_EQ(GetViewInfo()->lfFont.lfHeight, c.builtIn) << c.dpi << " dpi";
        put("[FONT]\nLF_FACENAME=IPAGothic\n");
        LoadSettings();
        EXPECT_EQ(GetViewInfo()->lfFont.lfHeight, c.faceOnly) << c.dpi << " dpi";
    }
    plat::Display().dpiY = saved;
}

// Every key of the table survives a save and a load: each gets a value of
// its own, written as that key's text and read back into its field.
TEST_F(SettingsFileTest, SaveAndLoadAgreeOnEveryKey) {
    LoadSettings();
    LPVIEWINFO v = GetViewInfo();
    int n = 3;
    std::map<std::string, std::string> written;  // "SECTION/KEY" -> text
    for (const SettingKey& k : SettingKeys()) {
        char* base = reinterpret_cast<char*>(v) + k.field;
        if (k.type == SettingType::String) {
            std::string text = std::string("/home/u/写真 ") + k.key;
            strcpy(base, text.c_str());
            written[std::string(k.section) + "/" + k.key] = text;
        } else if (k.type == SettingType::Flags) {
            for (int i = 0; i < k.size; i++) {
                // The right-hand n is already incremented. From n = 3 the flags run 0, 2, 1, then
                // 0 again; the 2 shows that a flag is written and read as a number, not folded to
                // 0 or 1.
                int flag = (n++ % 3) == 0 ? 0 : (n % 5 == 0 ? 2 : 1);
                reinterpret_cast<int*>(base)[i] = flag;
                char key[32];
                snprintf(key, sizeof key, "%s_%04d", k.key, i);
                written[std::string(k.section) + "/" + key] = std::to_string(flag);
            }
        } else {
            // With n = 3 a signed key gets 1003. An Unsigned one gets -1003 and must be written as
            // 4294966293, so the two formats cannot be mixed up unseen.
            int value = k.load ? 1000 + n++ : -1;  // EFFECT is the dialog's -1
            if (k.type == SettingType::Unsigned) value = -value;
            *reinterpret_cast<int*>(base) = value;
            written[std::string(k.section) + "/" + k.key] =
                k.type == SettingType::Unsigned ? std::to_string((unsigned)value) : std::to_string(value);
        }
    }
    // Saving compares the folder with the one loaded and resets READ_FILE_POS to -1 when they
    // differ. Making them equal keeps the test's own position in the file.
    strcpy(v->szBitmapPathLoaded, v->szBitmapPath);
    VIEWINFO saved = *v;
    ASSERT_EQ(SaveSettings(), 1);

    for (const auto& [name, text] : written) {
        std::string section = name.substr(0, name.find('/')), key = name.substr(name.find('/') + 1);
        EXPECT_EQ(str(section.c_str(), key.c_str()), text) << name;
    }
    // Without the wipe, a key that fails to load would still show its old value and pass.
    memset(v, 0, sizeof *v);
    LoadSettings();
    EXPECT_STREQ(v->szBitmapPathLoaded, saved.szBitmapPath);
    for (const SettingKey& k : SettingKeys()) {
        if (!k.load) continue;
        // Strings are compared over the full buffer, so bytes past the terminator count too. They
        // match because both buffers were zero before text went in; a load that left junk behind
        // the text would fail here.
        size_t bytes = k.type == SettingType::String ? (size_t)k.size
                       : k.type == SettingType::Flags ? k.size * sizeof(int) : sizeof(int);
        EXPECT_EQ(memcmp(reinterpret_cast<char*>(v) + k.field, reinterpret_cast<char*>(&saved) + k.field, bytes), 0)
            << k.key;
    }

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
    // Guards the indexing below. After the 28 lines of want come 74 effect keys, then 14 lines:
    // [PICTURE] with 8 keys and [SOUND] with 4.
    ASSERT_GE(keys.size(), want.size() + 74 + 14);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + (long)want.size()), want);
    EXPECT_EQ(keys[want.size()], "EFFECT_0000");
    EXPECT_EQ(keys[want.size() + 73], "EFFECT_0073");
    EXPECT_EQ(keys[want.size() + 74], "[PICTURE]");
    EXPECT_EQ(keys[want.size() + 82], "PICTURE_0007");
    EXPECT_EQ(keys[want.size() + 83], "[SOUND]");
    EXPECT_EQ(keys.size(), want.size() + 88);
    EXPECT_EQ(str("SYSTEM", "EFFECT"), "-1");
}

// The int -1 and the text 4294967295 are the same 32 bits. Loading has to take the unsigned text
// and wrap it back to -1.
TEST_F(SettingsFileTest, VolumesAreWrittenUnsigned) {
    LoadSettings();
    GetViewInfo()->nVolumeWave = -1;
    SaveSettings();
    EXPECT_EQ(str("SYSTEM", "VOLUME_WAVE"), "4294967295");
    LoadSettings();
    EXPECT_EQ(GetViewInfo()->nVolumeWave, -1);
}

// LoadSettings notes the folder from the file and SaveSettings compares it with the current one,
// ignoring letter case. Equal folders keep position 7; another folder, or an empty one, writes -1,
// because an index into the old folder's list means nothing in a new one.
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

// Nothing is loaded before the writes, so nScrollSpeed in the record is still 0. The file keeping
// 10 proves that WriteReadFilePos and WriteStartInfo touch their own keys and do not save the
// whole record.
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

// Without an override the settings live per user; a test points
// XDG_CONFIG_HOME into its own folder.
class SettingsPlaceTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        SetSettingsFileOverride(nullptr);
        const char* xdg = getenv("XDG_CONFIG_HOME");
        // Unset and empty are different states, so whether the variable existed is kept beside its
        // text. The text is copied, as setenv() may invalidate the pointer from getenv().
        hadXdg_ = xdg != nullptr;
        if (xdg) oldXdg_ = xdg;
        config_ = dir_ + "/config";
        user_ = config_ + "/orrelun_122/orrelun_122.ini";
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        unsetenv("ORRELUN_INI");
    }
    void TearDown() override {
        if (hadXdg_) setenv("XDG_CONFIG_HOME", oldXdg_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        SettingsFixture::TearDown();
    }
    std::string config_, user_, oldXdg_;
    bool hadXdg_ = false;
};

// Sets one source at a time, so each answer can come from that source alone; the user file is what
// remains when neither an override nor ORRELUN_INI is set.
TEST_F(SettingsPlaceTest, OverrideThenEnvironmentThenTheUserFile) {
    char path[PATH_BUF];
    ASSERT_EQ(SetSettingsFileOverride(ini_.c_str()), 1);
    GetSettingsFilePath(path);
    EXPECT_EQ(std::string(path), ini_);

    SetSettingsFileOverride(nullptr);
    setenv("ORRELUN_INI", "/tmp/from-env.ini", 1);
    GetSettingsFilePath(path);
    EXPECT_STREQ(path, "/tmp/from-env.ini");

    unsetenv("ORRELUN_INI");
    GetSettingsFilePath(path);
    EXPECT_EQ(std::string(path), user_);
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config under HOME.
    setenv("XDG_CONFIG_HOME", "relative/not/used", 1);
    const char* home = getenv("HOME");
    std::string oldHome = home ? home : "";
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    EXPECT_EQ(UserSettingsFile(), dir_ + "/home/.config/orrelun_122/orrelun_122.ini");
    if (home) setenv("HOME", oldHome.c_str(), 1);
    else unsetenv("HOME");
    EXPECT_FALSE(fs::exists(config_)) << "finding the place makes nothing";
}

// The user file when it exists; else the file beside the program as the
// system-wide defaults; every write to the user file. The program's name
// does not matter.
TEST_F(SettingsPlaceTest, UserFileElseTheFileBesideTheProgram) {
    std::string bin = dir_ + "/bin", beside = bin + "/orrelun_122.ini";
    struct Case {
        bool user, system;
        std::string read, seed;
    } cases[] = {
        {true, true, user_, ""},
        {true, false, user_, ""},
        {false, true, beside, beside},
        {false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.user) + std::to_string(c.system));
        fs::remove_all(config_);
        fs::remove_all(bin);
        fs::create_directories(bin);
        if (c.user) {
            fs::create_directories(config_ + "/orrelun_122");
            std::ofstream(user_) << "[SYSTEM]\n";
        }
        if (c.system) std::ofstream(beside) << "[SYSTEM]\n";
        // Only the folder of this path matters: no renamed.scr exists there, and the ini name
        // stays orrelun_122.ini.
        SettingsFiles f = FindSettingsFiles((bin + "/renamed.scr").c_str());
        EXPECT_EQ(f.read, c.read);
        EXPECT_EQ(f.write, user_);
        // A seed is named only when the user file is missing and the system one exists; it is the
        // text the first write starts from.
        EXPECT_EQ(f.seed, c.seed);
    }
}

// Loading reads the user file and creates nothing; the first write makes
// the folder (private to the user) and the file.
TEST_F(SettingsPlaceTest, ReadingCreatesNothingAndTheFirstWriteMakesTheFolder) {
    LoadSettings();
    EXPECT_EQ(GetViewInfo()->nScrollSpeed, 100);
    EXPECT_FALSE(fs::exists(config_));

    GetViewInfo()->nPictureIndex = 5;
    WriteReadFilePos();
    ASSERT_TRUE(fs::exists(user_));
    // The mask drops bits beyond the rwx ones, such as setgid inherited from the parent; what
    // remains must be 0700.
    EXPECT_EQ(fs::status(config_ + "/orrelun_122").permissions() & fs::perms::all, fs::perms::owner_all);

    std::ofstream(user_) << "[SYSTEM]\nSCROLL_SPEED=\"10\"\nBITMAP_PATH=\"/home/me/pics\"\n";
    LoadSettings();
    EXPECT_EQ(GetViewInfo()->nScrollSpeed, 10);
    EXPECT_STREQ(GetViewInfo()->szBitmapPath, "/home/me/pics");
}

// An override longer than the old 260-byte limit is used whole: the file is
// the one named, never one named by a cut path. One the system cannot name
// is refused.
TEST_F(SettingsFileTest, LongOverridePathsAreUsedWholeOrRefused) {
    // Grows by 41 characters a round with names of 40, well under the 255-byte limit for one name.
    // dir_ has 25 characters, so seven rounds give 312 and the path has 325.
    std::string folder = dir_;
    while (folder.size() < 280) folder += "/" + std::string(40, 'd');
    fs::create_directories(folder);
    std::string path = folder + "/settings.ini";
    ASSERT_GT(path.size(), 292u);
    ASSERT_EQ(SetSettingsFileOverride(path.c_str()), 1);
    LoadSettings();
    ASSERT_EQ(SaveSettings(), 1);
    WriteStartInfo();
    EXPECT_TRUE(fs::exists(path));
    std::string cut = path.substr(0, 260);
    EXPECT_FALSE(fs::exists(cut));
    EXPECT_EQ(str("SYSTEM", "SCROLL_SPEED"), "<none>");  // ini_ untouched
    char shown[PATH_BUF];
    GetSettingsFilePath(shown);
    EXPECT_STREQ(shown, "") << "no cut path is handed out";

    testing::internal::CaptureStderr();
    EXPECT_EQ(SetSettingsFileOverride((dir_ + "/" + std::string(300, 'n')).c_str()), 0);
    EXPECT_EQ(SetSettingsFileOverride(("/" + std::string(5000, 'p')).c_str()), 0);
    EXPECT_EQ(SetSettingsFileOverride("/dev/zero"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("too long"), std::string::npos) << err;
    EXPECT_NE(err.find("/dev/zero: not a regular file"), std::string::npos) << err;
}

// A write that cannot complete leaves the old file whole and says so: the
// dialog's save returns 0 with the reason, the saver's own writes print one
// line on standard error.
TEST_F(SettingsFileTest, FailedWritesKeepTheOldFileAndAreReported) {
    put("[SYSTEM]\nSCROLL_SPEED=10\nCOMMANDLINE=old\n");
    std::string before = get();
    LoadSettings();
    GetViewInfo()->nScrollSpeed = 150;

    // A full disk: the file-size limit makes every write of the new text fail.
    pid_t pid = fork();
    // The limit holds for a whole process, and a lowered hard limit cannot be raised again without
    // privilege, so it is set in a child. The child reports by exit code alone, since its test
    // results would be lost.
    if (pid == 0) {
        // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // write() fail with EFBIG, the error path under test.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {16, 16};
        setrlimit(RLIMIT_FSIZE, &lim);
        int saved = SaveSettings();
        bool said = !LastSettingsError().empty() && LastSettingsError().find(ini_) == 0;
        // _exit() skips destructors, exit handlers and stdio buffers copied from the parent, so
        // the child neither repeats output nor removes the test's folder.
        _exit(saved == 0 && said ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "SaveSettings did not report the failure";
    EXPECT_EQ(get(), before);
    EXPECT_FALSE(fs::exists(ini_ + ".tmp"));

    // A folder that is not there: the saver's writes say so once.
    ASSERT_EQ(SetSettingsFileOverride((dir_ + "/gone/orrelun_122.ini").c_str()), 1);
    testing::internal::CaptureStderr();
    WriteStartInfo();
    WriteReadFilePos();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write the settings file " + dir_ + "/gone/orrelun_122.ini"), std::string::npos) << err;
    // The first newline must be the last character. An empty capture would also pass, as npos
    // equals 0 - 1 in size_t, so the search above is needed with it.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(SaveSettings(), 0);
}

}  // namespace
