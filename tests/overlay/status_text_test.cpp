// The loading line and the status text: the strings drawn, where, and in
// which colours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "saver/core/overlay.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"

namespace {

// Checks the drawing functions by their calls instead of their pixels: an observer appends each
// string with its position and colour to g_drawn, in drawing order. The fixture zeroes the shared
// view info, empties g_drawn, installs the observer and sets up a 640 by 480 client with ten
// pictures. The tests then change single fields, draw and compare the records. Drawing again adds
// to the earlier records unless a test clears them.
struct Drawn {
    int x, y;
    std::string text;
    COLORREF color;
};
std::vector<Drawn> g_drawn;

void Record(HDC, int x, int y, const char* text, COLORREF color) { g_drawn.push_back({x, y, text, color}); }

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        v = GetViewInfo();
        std::memset(v, 0, sizeof(*v));
        g_drawn.clear();
        overlay_detail::SetTextObserver(Record);
        v->nClientWidth = 640;
        v->nClientHeight = 480;
        v->cfFont.rgbColors = RGB(0x20, 0xF0, 0x80);
        v->lpPictureList = pictures;
        v->nPictureCount = 10;
        v->nPictureIndex = 2;
    }
    void TearDown() override {
        // Later drawing must not reach Record, and the view info must not keep pointers into this
        // fixture, which is about to be destroyed.
        overlay_detail::SetTextObserver(nullptr);
        std::memset(v, 0, sizeof(*v));
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const Drawn& d : g_drawn) out.push_back(d.text);
        return out;
    }

    LPVIEWINFO v = nullptr;
    char p0[8] = "/x/a", p1[8] = "/x/b", p2[16] = "/pics/A.JPG", p3[8] = "c.jpg";
    char* pictures[10] = {p0, p1, p2, p3, p3, p3, p3, p3, p3, p3};
    char s0[32] = "/music/LIST.M3U", s1[32] = "/music/sub/tune.mid";
    char* sounds[2] = {s0, s1};
};

TEST_F(OverlayTest, LoadingLineTurnsTheSpinnerEveryTick) {
    // The spinner keeps its place between calls, so without the reset the first sign would depend
    // on earlier draws. Five draws over four signs show the wrap back to the first.
    overlay_detail::ResetSpinner();
    for (int i = 0; i < 5; ++i) DrawLoadingText(v->hWnd);
    const char* spin[] = {"―", "＼", "｜", "／", "―"};
    ASSERT_EQ(g_drawn.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g_drawn[i].text, std::string(spin[i]) + " Now Loading･･･ Orrelune Ver 1.22") << i;
        EXPECT_EQ(g_drawn[i].x, 10);
        EXPECT_EQ(g_drawn[i].y, 10);
        EXPECT_EQ(g_drawn[i].color, RGB(255, 255, 255));
    }
}

TEST_F(OverlayTest, FileLineAndCounterWithShadows) {
    DrawStatusText();
    SIZE size = {0, 0};
    GetTextExtentPoint32A(v->hdcBack, "[ 3 / 10 ]", 10, &size);
    // The complement of 0x20, 0xF0, 0x80, each taken from 0xFF. The three channels differ, so a
    // swapped pair would be noticed.
    const COLORREF shadow = RGB(0xDF, 0x0F, 0x7F);
    ASSERT_EQ(g_drawn.size(), 4u);
    EXPECT_EQ(g_drawn[0].text, "FILE : A.JPG");
    EXPECT_EQ(g_drawn[1].text, "FILE : A.JPG");
    EXPECT_EQ(g_drawn[2].text, "[ 3 / 10 ]");
    EXPECT_EQ(g_drawn[3].text, "[ 3 / 10 ]");
    // Shadow one pixel below right in the complementary colour, then the text.
    EXPECT_EQ((std::vector<int>{g_drawn[0].x, g_drawn[0].y, g_drawn[1].x, g_drawn[1].y}),
              (std::vector<int>{11, 11, 10, 10}));
    EXPECT_EQ(g_drawn[0].color, shadow);
    EXPECT_EQ(g_drawn[1].color, v->cfFont.rgbColors);
    // The counter ends 10 pixels from the right and bottom edges. If it were 80 pixels wide, the
    // text would start at x = 550 and its shadow at 551.
    EXPECT_EQ(g_drawn[2].x, 640 - size.cx - 9);
    EXPECT_EQ(g_drawn[2].y, 480 - size.cy - 9);
    EXPECT_EQ(g_drawn[3].x, 640 - size.cx - 10);
    EXPECT_EQ(g_drawn[3].y, 480 - size.cy - 10);
    EXPECT_EQ(g_drawn[2].color, shadow);
    EXPECT_EQ(g_drawn[3].color, v->cfFont.rgbColors);
}

TEST_F(OverlayTest, MusicPartByMedia) {
    static int tracks[TRACK_LIST_MAX];
    // Index 1 selects this entry, and the single digit shows that the track number is padded to
    // two places, as in [07].
    tracks[1] = 7;
    std::snprintf(v->szM3uSoundFileName, sizeof(v->szM3uSoundFileName), "%s", "/songs/song.mp3");
    struct Case {
        int media, count, index;
        int* trackList;
        const char* line;
    } cases[] = {
        {1, 2, 1, nullptr, "FILE : A.JPG / BGM : tune.mid "},
        {2, 2, 0, nullptr, "FILE : A.JPG / BGM : LIST.M3U (♪) song.mp3 "},
        {3, 3, 1, tracks, "FILE : A.JPG / BGM : CD [07] "},
        {0, 2, 1, nullptr, "FILE : A.JPG"},
        {1, 0, 0, nullptr, "FILE : A.JPG"},
        // An index out of the list, as while the list is being replaced:
        // no music part, and no read beyond the list.
        {1, 2, 2, nullptr, "FILE : A.JPG"},
    };
    for (const Case& c : cases) {
        // Without this, record 1 would remain the first case's line and the later cases would not
        // be tested.
        g_drawn.clear();
        v->nSoundMedia = c.media;
        v->nSoundCount = c.count;
        v->nSoundIndex = c.index;
        v->lpSoundList = sounds;
        v->lpTrackList = c.trackList;
        DrawStatusText();
        ASSERT_GE(g_drawn.size(), 2u) << c.media;
        EXPECT_EQ(g_drawn[1].text, c.line) << "media " << c.media;
    }
}

TEST_F(OverlayTest, PreviewDrawsNoCounter) {
    v->bPreview = 1;
    DrawStatusText();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"FILE : A.JPG", "FILE : A.JPG"}));
}

TEST_F(OverlayTest, NothingWithoutAPictureName) {
    struct Case {
        int index, count;
        char** list;
    } cases[] = {{-1, 10, pictures}, {10, 10, pictures}, {0, 0, pictures}, {0, 10, nullptr}};
    // The records are not cleared between cases, so the one check at the end covers all of these
    // calls and the one after the loop.
    for (const Case& c : cases) {
        v->nPictureIndex = c.index;
        v->nPictureCount = c.count;
        v->lpPictureList = c.list;
        DrawStatusText();
    }
    // Nothing follows the last slash, so the file name is empty although the index and the list
    // are valid.
    char trailing[] = "/pics/folder/";
    pictures[0] = trailing;
    v->lpPictureList = pictures;
    v->nPictureIndex = 0;
    v->nPictureCount = 10;
    DrawStatusText();
    EXPECT_TRUE(g_drawn.empty());
}

}  // namespace
