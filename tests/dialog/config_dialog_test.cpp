// The settings dialog driven as a user drives it, on the offscreen platform.
#include <QDesktopServices>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <map>

#include "saver/settings/settings.h"
#include "tests/dialog/dialog_fixture.h"

namespace fs = std::filesystem;

namespace {

using ConfigDialogTest = DialogFixture;

// Captions of the message box buttons, handed to answerBoxes to choose the reply. A typical test
// writes a settings file with put, loads it with open, works the controls, clicks a button and
// then reads the file back with str or get.
const QString kOk = QStringLiteral("OK");
const QString kCancel = QString::fromUtf8("キャンセル");
// The & is Qt's marker for the shortcut key and belongs to the button's text, so it has to be part
// of the caption.
const QString kYes = QString::fromUtf8("はい(&Y)");
const QString kNo = QString::fromUtf8("いいえ(&N)");
QString U(const char* s) { return QString::fromUtf8(s); }

// Uses values that differ from each other and from plain on and off, so that a control wired to
// the wrong key shows up. Keys missing from the file, such as EFFECT_0001, show their defaults.
TEST_F(ConfigDialogTest, OpensWithTheFileShownInEveryControl) {
    put("[SYSTEM]\nBITMAP_PATH=/home/u/写真\nSOUND_PATH=/home/u/音楽\nDISPLAY_ORDER=2\nSCROLL_SPEED=150\n"
        "CHANGE_TIME=30\nDRAW_POSTION=1\nMAX_SEARCH_FILE_NUM=2147483647\nDISPLAY_SIZE=4\nDRAW_PICTURE_SIZE=8\n"
        "PRINT_FILENAME=0\nMOUSE_MOVE=2\nMOUSE_CLICK=1\nINPUT_KEYBOARD=0\nAFTER_IMAGE=1\nRANDOM_EFFECT=0\n"
        "POSE_SECOND=5\nSEARCH_LOWER_FOLDER=1\nSOUND_MEDIA=3\nSOUND_ORDER=1\nVOLUME_MASTER=30\n"
        "VOLUME_WAVE=65535\nVOLUME_MIDI=0\nMIXER_SETTING=1\n"
        "[EFFECT]\nEFFECT_0000=0\nEFFECT_0073=2\n[PICTURE]\nPICTURE_0000=0\nPICTURE_0003=1\n[SOUND]\nSOUND_0001=0\n");
    open();
    EXPECT_EQ(dialog_->windowTitle(), U("Orreluneの設定"));
    EXPECT_EQ(tab(), 0);
    auto* tabs = child<QTabWidget>("TABS");
    ASSERT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(1), U("エフェクト"));
    EXPECT_EQ(tabs->tabText(4), U("ミキサー"));

    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"DISPLAY_ORDER", "ランダム"},      {"SCROLL_SPEED", "やや低速"},
        {"CHANGE_TIME", "３０秒"},          {"DRAW_POSTION", "ランダム"},
        {"MAX_SEARCH_FILE_NUM", "無制限"},  {"DISPLAY_SIZE", "XGA(1024*768)"},
        {"DRAW_PICTURE_SIZE", "SVGA(800*600)で伸縮"}, {"PRINT_FILENAME", "表示しない"},
        {"POSE_SECOND", "５秒"},            {"SOUND_MEDIA", "音楽CD"},
        {"SOUND_ORDER", "ランダム"},        {"MIXER_SETTING", "ユーザ設定"},
    };
    // The lists translate stored numbers into captions: a scroll speed of 150 reads as slightly
    // slow, and the largest int, 2147483647, reads as unlimited.
    for (const Case& c : cases) EXPECT_EQ(combo(c.name)->currentText(), U(c.shown)) << c.name;
    EXPECT_EQ(combo("MAX_SEARCH_FILE_NUM")->count(), 19);
    EXPECT_EQ(combo("DRAW_PICTURE_SIZE")->count(), 9);

    EXPECT_FALSE(check("MOUSE_MOVE")->isChecked());  // 2 is not on
    EXPECT_TRUE(check("MOUSE_CLICK")->isChecked());
    EXPECT_FALSE(check("INPUT_KEYBOARD")->isChecked());
    EXPECT_TRUE(check("AFTER_IMAGE")->isChecked());
    EXPECT_FALSE(check("RANDOM_EFFECT")->isChecked());
    EXPECT_TRUE(check("SEARCH_LOWER_FOLDER")->isChecked());
    EXPECT_FALSE(check("SEARCH_LOWER_SOUND_FOLDER")->isChecked());

    QListWidget* effects = list("EFFECT_LIST");
    // One item for each effect id from 0 to 73, so the item's row equals the number in the
    // EFFECT_nnnn key.
    ASSERT_EQ(effects->count(), 74);
    EXPECT_EQ(effects->item(0)->text(), U("スライド"));
    EXPECT_EQ(effects->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(effects->item(1)->checkState(), Qt::Checked);
    // Stored as 2, and only 1 counts as on, as with the plain check boxes.
    EXPECT_EQ(effects->item(73)->checkState(), Qt::Unchecked);
    QListWidget* pictures = list("PICTURE_LIST");
    ASSERT_EQ(pictures->count(), 8);
    std::vector<QString> names;
    for (int i = 0; i < pictures->count(); i++) names.push_back(pictures->item(i)->text());
    // The order matters: a row stands for the number in PICTURE_nnnn, so a moved entry would
    // switch a different format.
    EXPECT_EQ(names, (std::vector<QString>{"BMP", "DIB", "JPG", "GIF", "PNG", "WEBP", "HEIC", "AVIF"}));
    EXPECT_EQ(pictures->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(pictures->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(pictures->item(3)->checkState(), Qt::Checked);
    QListWidget* sounds = list("SOUND_LIST");
    EXPECT_EQ(sounds->item(0)->text(), U("WAVE"));
    EXPECT_EQ(sounds->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(sounds->item(2)->checkState(), Qt::Checked);

    // The sliders run opposite to the stored volume. Master is 100 - value, so 30 stands at 70.
    // Wave and MIDI use (65535 - value) / 15, so full volume, 65535, stands at 0.
    EXPECT_EQ(child<QSlider>("VOLUME_MASTER")->value(), 70);
    EXPECT_EQ(child<QSlider>("VOLUME_WAVE")->value(), 0);
    EXPECT_EQ(child<QSlider>("VOLUME_MIDI")->value(), 4095);  // 65535 / 15 = 4369, at most 4095
    EXPECT_EQ(child<QLineEdit>("BITMAP_PATH")->text(), U("/home/u/写真"));
    EXPECT_EQ(child<QLineEdit>("SOUND_PATH")->text(), U("/home/u/音楽"));
    EXPECT_EQ(GetViewInfo()->nEffect, -1);
}

// A value without an item of its own shows the nearest item; OK keeps the
// value while the list is left alone, and stores the item's value once the
// user picks it.
TEST_F(ConfigDialogTest, ListsShowTheNearestItemForOtherValues) {
    // For speed 70 the items 50 and 100 are 20 and 30 away, so 50 is shown. The values 200, 1500
    // and 4 have items of their own and come back unchanged either way.
    struct Case {
        const char* key;
        const char* value;
        const char* shown;
        const char* picked;  // saved after picking the shown item
    } cases[] = {
        {"SCROLL_SPEED", "70", "やや高速", "50"},
        {"SCROLL_SPEED", "200", "低速", "200"},
        {"MAX_SEARCH_FILE_NUM", "250", "200", "200"},
        {"MAX_SEARCH_FILE_NUM", "1500", "1500", "1500"},
        {"CHANGE_TIME", "7", "１０秒", "10"},
        {"CHANGE_TIME", "4", "４秒", "4"},
    };
    for (const Case& c : cases) {
        // Each value goes through the full cycle twice with a fresh file: once left alone, once
        // with the shown item picked.
        for (bool pick : {false, true}) {
            SCOPED_TRACE(std::string(c.key) + "=" + c.value + (pick ? " picked" : ""));
            put(std::string("[SYSTEM]\n") + c.key + "=" + c.value + "\n");
            open();
            EXPECT_EQ(combo(c.key)->currentText(), U(c.shown));
            // Picks the index that is already current. The selection does not change, yet it has
            // to count as the user's choice and replace the stored value.
            if (pick) choose(c.key, combo(c.key)->currentIndex());
            click("OK");
            EXPECT_EQ(dialog_->result(), 1);
            EXPECT_EQ(str("SYSTEM", c.key), pick ? c.picked : c.value);
        }
    }
}

// A value that no item shows leaves its list without a selection; OK then
// keeps the value instead of storing -1.
TEST_F(ConfigDialogTest, ValueWithoutAnItemIsKeptNotStoredAsMinusOne) {
    // These lists show no nearest item, unlike speed, file limit and change time. An unknown
    // number leaves them empty, so the index -1 must not be mistaken for a value on saving.
    put("[SYSTEM]\nPOSE_SECOND=9\nDISPLAY_ORDER=7\nSOUND_MEDIA=-4\nMIXER_SETTING=3\n");
    open();
    EXPECT_EQ(combo("POSE_SECOND")->currentIndex(), -1);
    EXPECT_EQ(combo("DISPLAY_ORDER")->currentIndex(), -1);
    EXPECT_EQ(combo("SOUND_MEDIA")->currentIndex(), -1);
    EXPECT_EQ(combo("MIXER_SETTING")->currentIndex(), -1);
    EXPECT_TRUE(child<QSlider>("VOLUME_MASTER")->isEnabled());  // MIXER_SETTING is not 0
    click("OK");
    EXPECT_EQ(dialog_->result(), 1);
    EXPECT_EQ(str("SYSTEM", "POSE_SECOND"), "9");
    EXPECT_EQ(str("SYSTEM", "DISPLAY_ORDER"), "7");
    EXPECT_EQ(str("SYSTEM", "SOUND_MEDIA"), "-4");
    EXPECT_EQ(str("SYSTEM", "MIXER_SETTING"), "3");
}

// Effects are checked before picture formats, and sound formats matter only when music comes from
// files (media 1), not from playlists (media 2). The first missing choice stops the save and
// brings its tab to the front.
TEST_F(ConfigDialogTest, OkChecksTheChoicesInOrderAndReturnsToTheirTab) {
    struct Case {
        const char* what;
        // Makes one change on a freshly opened dialog. It takes the fixture as a parameter because
        // the table is built before the loop that applies it.
        std::function<void(DialogFixture*)> change;
        const char* text;  // empty: accepted
        const char* title;
        int tab;
    } cases[] = {
        {"no effect", [](DialogFixture* f) { f->setChecks("EFFECT_LIST", Qt::Unchecked); },
         "エフェクトが選択されていません。\n\nお好みのエフェクトを１つ以上、選択してください。", "エフェクト選択エラー", 1},
        {"no effect and no picture format, effects first",
         [](DialogFixture* f) {
             f->setChecks("EFFECT_LIST", Qt::Unchecked);
             f->setChecks("PICTURE_LIST", Qt::Unchecked);
         },
         "エフェクトが選択されていません。\n\nお好みのエフェクトを１つ以上、選択してください。", "エフェクト選択エラー", 1},
        {"no picture format", [](DialogFixture* f) { f->setChecks("PICTURE_LIST", Qt::Unchecked); },
         "画像ファイルフォーマットが選択されていません。\n\n表示する画像フォーマットを１つ以上、選択してください。",
         "拡張子選択エラー", 2},
        {"music files without a format",
         [](DialogFixture* f) {
             f->choose("SOUND_MEDIA", 1);
             f->setChecks("SOUND_LIST", Qt::Unchecked);
         },
         "音楽ファイルフォーマットが選択されていません。\n\nBGMで流す音楽ファイルフォーマットを１つ以上、選択してください。",
         "拡張子選択エラー", 3},
        {"M3U without a format",
         [](DialogFixture* f) {
             f->choose("SOUND_MEDIA", 2);
             f->setChecks("SOUND_LIST", Qt::Unchecked);
         },
         "", "", 0},
        {"one effect only", [](DialogFixture* f) {
             f->setChecks("EFFECT_LIST", Qt::Unchecked);
             f->list("EFFECT_LIST")->item(40)->setCheckState(Qt::Checked);
         },
         "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before each case, so that the file's existence afterwards tells whether this OK
        // saved.
        fs::remove(ini_);
        open();
        c.change(this);
        SeenBox seen;
        // Has to be set up before the click, since a message box keeps the click from returning
        // until it is answered.
        answerBoxes(kOk, &seen);
        click("OK");
        if (c.text[0]) {
            EXPECT_EQ(seen.count, 1);
            EXPECT_EQ(seen.text, U(c.text));
            EXPECT_EQ(seen.title, U(c.title));
            EXPECT_EQ(tab(), c.tab);
            EXPECT_EQ(dialog_->result(), 0) << "the dialog stays open";
            EXPECT_FALSE(fs::exists(ini_)) << "nothing is saved";
        } else {
            EXPECT_EQ(seen.count, 0);
            EXPECT_EQ(dialog_->result(), 1);
            EXPECT_TRUE(fs::exists(ini_));
        }
    }
    // The last case left a file with only effect 40 switched on. Loading it again shows that the
    // choice reached the disk under the right number, with its neighbour 39 off.
    LoadSettings();
    EXPECT_EQ(GetViewInfo()->bEffectEnable[40], 1);
    EXPECT_EQ(GetViewInfo()->bEffectEnable[39], 0);
}

// Ordinary and full-width blanks around the path do not count, and a blank path is a root as well.
// A name without any slash is treated as root too, while "//" and any path with a name after the
// slash are not.
TEST(IsRootFolder, RootsAndBlanks) {
    struct Case {
        const char* path;
        int root;
    } cases[] = {
        {"", 1},           {"/", 1},          {" / ", 1},         {"　/　", 1},      {"   ", 1},
        {"pictures", 1},   {"/pictures", 0},  {"/pictures/", 0},  {"/ pictures", 0}, {"/home/u/写真", 0},
        {"/写　真", 0},    {"//", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IsRootFolder(c.path), c.root) << "'" << c.path << "'";
}

// The question comes up only for a root folder combined with the subfolder search. Pictures are
// asked about first, then music, and music only for files or playlists. Cancel saves nothing and
// leads to the tab of the folder in question: 2 for pictures, 3 for music.
TEST_F(ConfigDialogTest, WholeDriveSearchAsksFirst) {
    const char* pictureWarning =
        "画像フォルダの設定がルートフォルダで、下位フォルダの検索をチェックしています！！\n\n"
        "ルートフォルダを下位検索すると、たいへん時間がかかる場合があります。\nよろしいですか？";
    const char* musicWarning =
        "音楽フォルダの設定がルートフォルダで、下位フォルダの検索をチェックしています！！\n\n"
        "ルートフォルダを下位検索すると、たいへん時間がかかる場合があります。\nよろしいですか？";
    struct Case {
        const char* what;
        const char* bitmapPath;
        bool lower;
        int media;
        const char* soundPath;
        bool lowerSound;
        QString answer;
        const char* warning;  // the last warning shown, or empty
        int boxes;
        bool saved;
        int tab;
    } cases[] = {
        {"root, subfolders, OK", "/", true, 0, "", false, kOk, pictureWarning, 1, true, 0},
        {"root, subfolders, Cancel", "/", true, 0, "", false, kCancel, pictureWarning, 1, false, 2},
        {"empty folder", "", true, 0, "", false, kCancel, pictureWarning, 1, false, 2},
        {"below the root", "/home", true, 0, "", false, kCancel, "", 0, true, 0},
        {"root without subfolders", "/", false, 0, "", false, kCancel, "", 0, true, 0},
        {"music root with files", "/home", false, 1, "/", true, kCancel, musicWarning, 1, false, 3},
        {"music root with playlists", "/home", false, 2, " ", true, kCancel, musicWarning, 1, false, 3},
        {"music root from CD", "/home", false, 3, "/", true, kCancel, "", 0, true, 0},
        {"both roots, both OK", "/", true, 1, "/", true, kOk, musicWarning, 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(ini_);
        open();
        child<QLineEdit>("BITMAP_PATH")->setText(U(c.bitmapPath));
        check("SEARCH_LOWER_FOLDER")->setChecked(c.lower);
        choose("SOUND_MEDIA", c.media);
        child<QLineEdit>("SOUND_PATH")->setText(U(c.soundPath));
        check("SEARCH_LOWER_SOUND_FOLDER")->setChecked(c.lowerSound);
        SeenBox seen;
        // The same answer goes to every box of a case, which is how both questions can be accepted
        // in one click.
        answerBoxes(c.answer, &seen);
        click("OK");
        EXPECT_EQ(seen.count, c.boxes);
        // The recorded text is that of the last box, so with both roots the count of 2 is what
        // proves that the picture question was asked before it.
        if (c.boxes) {
            EXPECT_EQ(seen.text, U(c.warning));
            EXPECT_EQ(seen.title, U("下位フォルダの検索確認"));
        }
        EXPECT_EQ(fs::exists(ini_), c.saved);
        EXPECT_EQ(dialog_->result(), c.saved ? 1 : 0);
        EXPECT_EQ(tab(), c.tab);
    }
}

TEST_F(ConfigDialogTest, OkSavesWhatTheControlsShow) {
    // READ_FILE_POS is the place reached in the picture folder. It has to survive here, because
    // the folder below differs from /old only in upper and lower case. COMMANDLINE has no control
    // and must stay too.
    put("[SYSTEM]\nBITMAP_PATH=/old\nREAD_FILE_POS=12\nCOMMANDLINE=kept\n");
    open();
    // The second argument is the row in the list and not the stored value: row 4 of the speeds
    // saves 10, and row 10 of the change times saves 60.
    choose("DISPLAY_ORDER", 0);
    choose("SCROLL_SPEED", 4);
    choose("CHANGE_TIME", 10);
    choose("DRAW_POSTION", 1);
    // Row 18 is the last of the 19 entries, the one without a limit.
    choose("MAX_SEARCH_FILE_NUM", 18);
    choose("DISPLAY_SIZE", 0);
    choose("DRAW_PICTURE_SIZE", 5);
    choose("PRINT_FILENAME", 0);
    choose("POSE_SECOND", 0);
    choose("SOUND_ORDER", 1);
    choose("MIXER_SETTING", 1);
    check("MOUSE_MOVE")->setChecked(false);
    check("AFTER_IMAGE")->setChecked(true);
    check("RANDOM_EFFECT")->setChecked(false);
    list("PICTURE_LIST")->item(3)->setCheckState(Qt::Checked);
    list("SOUND_LIST")->item(0)->setCheckState(Qt::Checked);
    list("EFFECT_LIST")->item(5)->setCheckState(Qt::Unchecked);
    // Slider 0 is full master volume, saved as 100. The other two are saved as 65535 - 15 *
    // position: 4095 gives 65535 - 61425 = 4110, and 1 gives 65520.
    child<QSlider>("VOLUME_MASTER")->setValue(0);
    child<QSlider>("VOLUME_WAVE")->setValue(4095);
    child<QSlider>("VOLUME_MIDI")->setValue(1);
    child<QLineEdit>("BITMAP_PATH")->setText(U("/OLD"));  // only the case changed
    child<QLineEdit>("SOUND_PATH")->setText(U("/home/u/音楽"));
    click("OK");
    ASSERT_EQ(dialog_->result(), 1);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"SYSTEM", "DISPLAY_ORDER", "0"},      {"SYSTEM", "SCROLL_SPEED", "10"},
        {"SYSTEM", "CHANGE_TIME", "60"},       {"SYSTEM", "DRAW_POSTION", "1"},
        {"SYSTEM", "MAX_SEARCH_FILE_NUM", "2147483647"}, {"SYSTEM", "DISPLAY_SIZE", "0"},
        {"SYSTEM", "DRAW_PICTURE_SIZE", "5"},  {"SYSTEM", "PRINT_FILENAME", "0"},
        {"SYSTEM", "POSE_SECOND", "0"},        {"SYSTEM", "SOUND_ORDER", "1"},
        {"SYSTEM", "MIXER_SETTING", "1"},      {"SYSTEM", "MOUSE_MOVE", "0"},
        {"SYSTEM", "MOUSE_CLICK", "1"},        {"SYSTEM", "AFTER_IMAGE", "1"},
        {"SYSTEM", "RANDOM_EFFECT", "0"},      {"SYSTEM", "VOLUME_MASTER", "100"},
        {"SYSTEM", "VOLUME_WAVE", "4110"},    {"SYSTEM", "VOLUME_MIDI", "65520"},
        {"SYSTEM", "BITMAP_PATH", "/OLD"},     {"SYSTEM", "READ_FILE_POS", "12"},
        {"SYSTEM", "SOUND_PATH", "/home/u/音楽"}, {"SYSTEM", "EFFECT", "-1"},
        {"SYSTEM", "COMMANDLINE", "kept"},     {"PICTURE", "PICTURE_0003", "1"},
        {"SOUND", "SOUND_0000", "1"},          {"EFFECT", "EFFECT_0005", "0"},
        {"EFFECT", "EFFECT_0006", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(c.section, c.key), c.value) << c.key;
}

// Starts without a settings file, where both the sound formats and the volume sliders are expected
// to be disabled. Each choice has to take effect at once, without OK.
TEST_F(ConfigDialogTest, EnablingFollowsMediaAndMixerChoices) {
    open();
    QListWidget* sounds = list("SOUND_LIST");
    auto* soundLabel = child<QLabel>("SOUND_LIST_LABEL");
    QSlider* wave = child<QSlider>("VOLUME_WAVE");
    EXPECT_FALSE(sounds->isEnabled());
    EXPECT_FALSE(wave->isEnabled());
    choose("SOUND_MEDIA", 1);
    EXPECT_TRUE(sounds->isEnabled());
    EXPECT_TRUE(soundLabel->isEnabled());
    choose("SOUND_MEDIA", 3);
    // Music from a CD needs no file formats, so the list and its label go grey together.
    EXPECT_FALSE(sounds->isEnabled());
    EXPECT_FALSE(soundLabel->isEnabled());
    choose("MIXER_SETTING", 1);
    EXPECT_TRUE(wave->isEnabled());
    EXPECT_TRUE(child<QSlider>("VOLUME_MASTER")->isEnabled());
    EXPECT_TRUE(child<QSlider>("VOLUME_MIDI")->isEnabled());
    choose("MIXER_SETTING", 0);
    EXPECT_FALSE(wave->isEnabled());
    // The mixer list itself must stay usable, or there would be no way back from setting 0.
    EXPECT_TRUE(combo("MIXER_SETTING")->isEnabled());
}

// Takes one control from each tab as a sample. OK lies outside the tabs and has to be visible on
// all of them.
TEST_F(ConfigDialogTest, TabsShowOnlyTheirOwnControls) {
    open();
    // isVisible is false for children of a window that was never shown, so the dialog has to be on
    // screen first.
    dialog_->show();
    auto* tabs = child<QTabWidget>("TABS");
    for (int t = 0; t < 5; t++) {
        tabs->setCurrentIndex(t);
        EXPECT_EQ(combo("DISPLAY_ORDER")->isVisible(), t == 0);
        EXPECT_EQ(list("EFFECT_LIST")->isVisible(), t == 1);
        EXPECT_EQ(child<QLineEdit>("BITMAP_PATH")->isVisible(), t == 2);
        EXPECT_EQ(child<QLineEdit>("SOUND_PATH")->isVisible(), t == 3);
        EXPECT_EQ(child<QSlider>("VOLUME_MASTER")->isVisible(), t == 4);
        EXPECT_TRUE(child<QPushButton>("OK")->isVisible());
    }
}

TEST_F(ConfigDialogTest, SelectAllAndNone) {
    // One effect starts switched off, so the buttons act on a mixed list and not on one already in
    // a uniform state.
    put("[EFFECT]\nEFFECT_0002=0\n");
    open();
    QListWidget* effects = list("EFFECT_LIST");
    click("SELECT_NONE");
    for (int i = 0; i < 74; i++) EXPECT_EQ(effects->item(i)->checkState(), Qt::Unchecked) << i;
    click("SELECT_ALL");
    for (int i = 0; i < 74; i++) EXPECT_EQ(effects->item(i)->checkState(), Qt::Checked) << i;
}

TEST_F(ConfigDialogTest, CancelAndEscapeSaveNothing) {
    const std::string before = "[SYSTEM]\nSCROLL_SPEED=150\n";
    for (bool escape : {false, true}) {
        put(before);
        open();
        // Changes are made first, so that there is something that could wrongly be saved.
        choose("SCROLL_SPEED", 4);
        check("MOUSE_MOVE")->setChecked(false);
        if (escape) QTest::keyClick(dialog_.get(), Qt::Key_Escape);
        else click("CANCEL");
        EXPECT_EQ(dialog_->result(), 2);
        // Compares the whole file text, so a rewrite with equal values but another layout would
        // fail as well.
        EXPECT_EQ(get(), before);
    }
}

// Refusing the question changes neither the dialog nor the file. Accepting rewrites the file at
// once, without OK, and reloads the controls.
TEST_F(ConfigDialogTest, ResetRecreatesTheFileWithTheDefaults) {
    put("[SYSTEM]\nSCROLL_SPEED=10\nBITMAP_PATH=/p\nREAD_FILE_POS=4\nCOMMANDLINE=old\n[EFFECT]\nEFFECT_0001=0\n"
        "[FONT]\nLF_FACENAME=IPAGothic\n");
    open();
    SeenBox seen;
    answerBoxes(kNo, &seen);
    click("RESET");
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text, U("設定を初期化します。よろしいですか？"));
    EXPECT_EQ(seen.title, U("Orrelune Ver 1.22"));
    EXPECT_EQ(combo("SCROLL_SPEED")->currentText(), U("高速"));
    EXPECT_EQ(str("SYSTEM", "SCROLL_SPEED"), "10");

    answerBoxes(kYes, &seen);
    click("RESET");
    // The count carries on from the first question because the same record is used for both.
    EXPECT_EQ(seen.count, 2);
    EXPECT_EQ(combo("SCROLL_SPEED")->currentText(), U("普通"));
    EXPECT_EQ(child<QLineEdit>("BITMAP_PATH")->text(), QString());
    EXPECT_EQ(list("EFFECT_LIST")->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list("EFFECT_LIST")->count(), 74) << "items are not added twice";
    EXPECT_EQ(combo("SCROLL_SPEED")->count(), 5);
    EXPECT_EQ(str("SYSTEM", "SCROLL_SPEED"), "100");
    // The default of -1 means that no picture has been shown yet.
    EXPECT_EQ(str("SYSTEM", "READ_FILE_POS"), "-1");
    EXPECT_EQ(str("SYSTEM", "VOLUME_WAVE"), "32767");
    EXPECT_EQ(str("EFFECT", "EFFECT_0001"), "1");
    // The file is created anew and not merged, so entries without a default, such as the old
    // command line and the font, are gone.
    EXPECT_EQ(str("SYSTEM", "COMMANDLINE"), "<none>");
    EXPECT_EQ(str("FONT", "LF_FACENAME"), "<none>");
    EXPECT_EQ(dialog_->result(), 0) << "the dialog stays open";
}

TEST_F(ConfigDialogTest, FolderBrowserStartsAtTheFolderAndReplacesIt) {
    std::string pictures = dir_ + "/写真", music = dir_ + "/music", other = dir_ + "/other";
    for (const std::string& d : {pictures, music, other}) fs::create_directories(d);
    put("[SYSTEM]\nBITMAP_PATH=" + pictures + "\nSOUND_PATH=" + music + "\nREAD_FILE_POS=3\n");
    open();
    QString started, title;
    // Arranges the browser's reply and records the folder and title it was opened with. It must
    // come before the click that opens the browser.
    answerBrowser(U(other.c_str()), &started, &title);
    click("BITMAP_BROWSE");
    EXPECT_EQ(started, U(pictures.c_str()));
    EXPECT_EQ(title, U("画像ファイルが含まれるフォルダを選択してください"));
    EXPECT_EQ(child<QLineEdit>("BITMAP_PATH")->text(), U(other.c_str()));
    // The chosen folder reaches the shared view data straight away, before OK.
    EXPECT_STREQ(GetViewInfo()->szBitmapPath, other.c_str());
    // The loaded position 3 belonged to the old folder. At -1, the next transition moves on to
    // index 0, the first picture of the new one.
    EXPECT_EQ(GetViewInfo()->nPictureIndex, -1);

    answerBrowser(QString(), &started, &title);  // cancelled: nothing changes
    click("SOUND_BROWSE");
    EXPECT_EQ(started, U(music.c_str()));
    EXPECT_EQ(title, U("音楽ファイルが含まれるフォルダを選択してください"));
    EXPECT_EQ(child<QLineEdit>("SOUND_PATH")->text(), U(music.c_str()));
    EXPECT_STREQ(GetViewInfo()->szSoundPath, music.c_str());
}

TEST_F(ConfigDialogTest, LongFolderFieldIsCutAtAWholeCharacter) {
    open();
    // The string holds 101 characters but takes 1 + 3 * 100 = 301 bytes in UTF-8, more than the
    // field can hold.
    QString longPath = QStringLiteral("/") + QString(100, QChar(0x5199));  // 100 x "写", 3 bytes each
    child<QLineEdit>("BITMAP_PATH")->setText(longPath);
    click("OK");
    LoadSettings();
    std::string saved = GetViewInfo()->szBitmapPath;
    EXPECT_EQ(saved.size(), 1u + 3 * 86);  // 259 bytes: the 87th character would pass 260
    // 87 characters are the slash and 86 whole ones. A character cut in the middle would decode to
    // a replacement mark and break the comparison.
    EXPECT_EQ(U(saved.c_str()), longPath.left(87));
}

// OK on a dialog left alone writes back exactly the file it loaded, for a
// file with every key, including values no control can show as they are:
// volumes between the slider's steps, list values without an item, flags
// of 2, a folder that is no valid UTF-8.
TEST_F(ConfigDialogTest, OkWithoutAChangeStoresExactlyWhatWasLoaded) {
    // Values that a control could change merely by showing them. Speed 70, for example, is
    // displayed as 50, and the invalid bytes in the picture folder would not survive a trip
    // through QString.
    std::map<std::string, std::string> odd = {
        {"VOLUME_WAVE", "32767"},   {"VOLUME_MIDI", "32767"},      {"VOLUME_MASTER", "101"},
        {"SCROLL_SPEED", "70"},     {"MAX_SEARCH_FILE_NUM", "250"}, {"CHANGE_TIME", "7"},
        {"POSE_SECOND", "9"},       {"DISPLAY_ORDER", "1"},         {"SOUND_MEDIA", "2"},
        {"MIXER_SETTING", "1"},     {"MOUSE_MOVE", "2"},            {"AFTER_IMAGE", "1"},
        {"READ_FILE_POS", "17"},    {"EFFECT", "-1"},               {"PRINT_FILENAME", "0"},
        {"BITMAP_PATH", "/home/u/\xff\xfe pics"}, {"SOUND_PATH", "/home/u/音楽"},
    };
    // A vector keeps the sections in the order they first appear, where a map would sort them.
    // That matters because the result is compared byte for byte.
    std::vector<std::pair<std::string, std::string>> sections;  // name, lines
    // Returns the text of a section and adds the section on first use. The reference is used up
    // within the same statement, since a later section may move the vector's contents.
    auto lines = [&](const char* name) -> std::string& {
        for (auto& s : sections)
            if (s.first == name) return s.second;
        return sections.emplace_back(name, "").second;
    };
    int n = 0;
    for (const SettingKey& k : SettingKeys()) {
        if (k.type == SettingType::Flags) {
            for (int i = 0; i < k.size; i++) {
                char key[32];
                snprintf(key, sizeof key, "%s_%04d", k.key, i);
                // Mixes 2, 1 and 0 over all flags. The increment happens before n % 3 is tested,
                // so the values begin 2, 1, 0, 1, 2, 0. The counter runs on across the flag
                // groups, which gives each group a different start.
                lines(k.section) += std::string(key) + "=" + std::to_string(n++ % 4 == 0 ? 2 : n % 3 == 0 ? 0 : 1) + "\n";
            }
        } else {
            auto it = odd.find(k.key);
            // Keys without an odd value are written with their default, so each key known to
            // SettingKeys is in the file and a save has none to add.
            lines(k.section) += std::string(k.key) + "=" + (it != odd.end() ? it->second : std::to_string(k.def)) + "\n";
        }
    }
    // These entries belong to no control and must come through the save untouched.
    lines("SYSTEM") += "WIN_X=640\nWIN_Y=480\nCOMMANDLINE=orrelun_122.scr /s\n";
    lines("FONT") += "LF_FACENAME=IPAGothic\nLF_ESCAPEMENT=900\n";
    std::string text;
    for (const auto& [name, body] : sections) text += "[" + name + "]\n" + body;
    put(text);
    open();
    click("OK");
    ASSERT_EQ(dialog_->result(), 1);
    EXPECT_EQ(get(), text);
}

// A save that fails says so and leaves the dialog open.
TEST_F(ConfigDialogTest, OkThatCannotSaveSaysSo) {
    // The folder in this path is never created by the test, so the file cannot be opened for
    // writing.
    std::string gone = dir_ + "/gone/orrelun_122.ini";
    ASSERT_EQ(SetSettingsFileOverride(gone.c_str()), 1);
    open();
    SeenBox seen;
    answerBoxes(kOk, &seen);
    click("OK");
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, U("設定の保存エラー"));
    EXPECT_TRUE(seen.text.startsWith(U("設定を保存できませんでした。"))) << seen.text.toStdString();
    // The message has to name the full path, so that the user can see which file could not be
    // written.
    EXPECT_TRUE(seen.text.contains(QString::fromStdString(gone))) << seen.text.toStdString();
    EXPECT_EQ(dialog_->result(), 0) << "the dialog stays open";
    EXPECT_FALSE(fs::exists(gone));
}

// The folder browser is Qt's own dialog: its buttons and labels come in
// Japanese like the rest.
TEST_F(ConfigDialogTest, FolderBrowserSpeaksJapanese) {
    open();
    QStringList texts;
    // Runs inside the browser's own event loop, as the click below returns only once the browser
    // has closed.
    QTimer::singleShot(0, [&texts] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(fd, nullptr);
        // Tool buttons that show only an icon have no text and are skipped.
        for (QAbstractButton* b : fd->findChildren<QAbstractButton*>())
            if (!b->text().isEmpty()) texts << b->text();
        for (QLabel* l : fd->findChildren<QLabel*>()) texts << l->text();
        // Ends the modal loop; without it the click would wait forever.
        static_cast<QDialog*>(fd)->reject();
    });
    click("BITMAP_BROWSE");
    EXPECT_TRUE(texts.contains(U("キャンセル"))) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains(U("選択(&C)"))) << texts.join(", ").toStdString();
    // Qt's built-in wording, which would appear if the translation were missing or incomplete.
    for (const char* english : {"Cancel", "&Choose", "Look in:", "Directory:", "Files of type:"})
        EXPECT_FALSE(texts.contains(U(english))) << english;
}

// Every effect item lies whole inside the list's width, in id order, and
// the list never scrolls sideways.
TEST_F(ConfigDialogTest, EffectListFitsItsBoxWidth) {
    open();
    dialog_->show();
    child<QTabWidget>("TABS")->setCurrentIndex(1);
    // Gives Qt time to lay out the list, because the item rectangles are final only after the tab
    // is shown and its events are handled.
    QTest::qWait(20);
    QListWidget* effects = list("EFFECT_LIST");
    // A maximum of 0 means that the contents are no wider than the view.
    EXPECT_EQ(effects->horizontalScrollBar()->maximum(), 0);
    int width = effects->viewport()->width();
    QRect previous;
    for (int i = 0; i < effects->count(); i++) {
        QRect r = effects->visualItemRect(effects->item(i));
        // The width that the item asks for, not the width it was given. A squeezed item with
        // shortened text would have a fitting rectangle and still fail here.
        int need = effects->sizeHintForIndex(effects->model()->index(i, 0)).width();
        EXPECT_GE(r.left(), 0) << i;
        EXPECT_LE(r.left() + need, width) << i << " " << effects->item(i)->text().toStdString();
        if (i > 0) {
            // Row by row, left to right: an item is either lower than the one before it, or level
            // with it and further right.
            EXPECT_TRUE(r.top() > previous.top() || (r.top() == previous.top() && r.left() > previous.left())) << i;
        }
        previous = r;
    }
    // Item 1 stands beside item 0 and not below it. In a single column its left edge would be 0
    // and the order check above would still pass.
    EXPECT_GT(effects->visualItemRect(effects->item(1)).left(), 0) << "more than one column";
}

}  // namespace
