// The title screen on a real window surface: the passes, the poses and the
// pixels left on the window.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi_internal.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/pictures/pictures.h"

namespace {

struct TestWindow : plat::Window {
    int presents = 0;
    void present() override { ++presents; }
};

class TitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        v = GetViewInfo();
        std::memset(v, 0, sizeof(*v));
        title = QImage(QStringLiteral(SOURCE_DIR "/saver/resources/title.bmp"));
        ASSERT_FALSE(title.isNull());
    }
    void TearDown() override {
        if (v->hBitmapTitle) DeleteObject(v->hBitmapTitle);
        std::memset(v, 0, sizeof(*v));
    }
    void Open(int w, int h) {
        plat::InitSurface(window.surface, w, h);
        v->hWnd = &window;
        v->nClientWidth = w;
        v->nClientHeight = h;
        // What the search leaves for an empty list.
        ASSERT_EQ(LoadTitleBitmap(v, 115), 1);
        v->nDirection = 1;
        v->bMidPosed = 0;
        v->nDrawX = -320;
    }
    // One frame as the slideshow thread runs it: a pose is simply ended.
    void Frame() {
        ShowTitleScreen(v->hWnd, v);
    }
    COLORREF WindowPixel(int x, int y) const {
        const uint8_t* p = window.surface.row(y) + x * 3;
        return RGB(p[2], p[1], p[0]);
    }
    COLORREF TitlePixel(int x, int y) const {
        QRgb c = title.pixel(x, y);
        return RGB(qRed(c), qGreen(c), qBlue(c));
    }

    LPVIEWINFO v = nullptr;
    TestWindow window;
    QImage title;
};

TEST_F(TitleTest, TitleBitmapIsEmbedded) {
    ASSERT_EQ(LoadTitleBitmap(v, 115), 1);
    BITMAP bm{};
    ASSERT_NE(GetObject(v->hBitmapTitle, sizeof(bm), &bm), 0);
    EXPECT_EQ(bm.bmWidth, 320);
    EXPECT_EQ(bm.bmHeight, 240);
    // An unknown id leaves no bitmap behind.
    EXPECT_EQ(LoadTitleBitmap(v, 999), 0);
    EXPECT_EQ(v->hBitmapTitle, nullptr);
}

TEST_F(TitleTest, EmptySearchPreparesTheRightwardPass) {
    v->nDirection = 3;
    v->bMidPosed = 1;
    SearchPictures();  // no folder set
    EXPECT_NE(v->hBitmapTitle, nullptr);
    EXPECT_EQ(v->nDirection, 1);
    EXPECT_EQ(v->bMidPosed, 0);
    EXPECT_EQ(v->nDrawX, -320);
}

// One full cycle of passes: for each, the frames until its pose, where it
// poses, and where the next pass starts.
struct PassCase {
    int direction;
    int posesAfter;       // frames from the start of the pass
    int poseX, poseY;     // nDrawX, nDrawY when the pose begins
    int framesInPass;
    int nextDirection, nextX, nextY;
};

void RunCycle(TitleTest* /*t*/, LPVIEWINFO v, const std::vector<PassCase>& cases) {
    for (const PassCase& c : cases) {
        ASSERT_EQ(v->nDirection, c.direction);
        int frames = 0, poses = 0;
        while (v->nDirection == c.direction && frames < 5000) {
            ShowTitleScreen(v->hWnd, v);
            ++frames;
            if (v->bPosing == 1) {
                ++poses;
                EXPECT_EQ(frames, c.posesAfter) << "pass " << c.direction;
                EXPECT_EQ(v->nDrawX, c.poseX) << "pass " << c.direction;
                EXPECT_EQ(v->nDrawY, c.poseY) << "pass " << c.direction;
                v->bPosing = 0;  // the thread's hold is over
            }
        }
        EXPECT_EQ(poses, 1) << "pass " << c.direction;
        EXPECT_EQ(frames, c.framesInPass) << "pass " << c.direction;
        EXPECT_EQ(v->nDirection, c.nextDirection);
        EXPECT_EQ(v->bMidPosed, 0);
        if (c.nextDirection == 0 || c.nextDirection == 1) {
            EXPECT_EQ(v->nDrawX, c.nextX) << "after " << c.direction;
        } else {
            EXPECT_EQ(v->nDrawY, c.nextY) << "after " << c.direction;
        }
    }
}

TEST_F(TitleTest, PassesAndPosesOn640x480) {
    Open(640, 480);
    // Rightward from -320: poses at 160 after 480 moves, ends past 641.
    // Leftward from 640 to -322, downward from -240 to 482, upward back
    // from 482 to -242.
    RunCycle(this, v,
             {
                 {1, 480, 160, 120, 962, 0, 640, 0},
                 {0, 480, 160, 120, 962, 3, 0, -240},
                 {3, 360, 160, 120, 722, 2, 0, 482},
                 {2, 362, 160, 120, 724, 1, -320, 0},
             });
    EXPECT_EQ(v->nCenterX, 160);
    EXPECT_EQ(v->nCenterY, 120);
}

TEST_F(TitleTest, PassesAndPosesOnAClientSmallerThanThePicture) {
    Open(152, 112);  // a preview: cx = -84, cy = -64
    RunCycle(this, v,
             {
                 {1, 236, -84, -64, 474, 0, 152, 0},
                 {0, 236, -84, -64, 474, 3, 0, -240},
                 {3, 176, -84, -64, 354, 2, 0, 114},
                 {2, 178, -84, -64, 356, 1, -320, 0},
             });
}

TEST_F(TitleTest, PictureOnTheWindowAndTheErasedTrailingColumn) {
    Open(640, 480);
    for (int i = 0; i < 100; ++i) Frame();  // last drawn at x = -221
    const int x = -221, y = 120;
    EXPECT_GT(window.presents, 0);
    for (int j : {0, 57, 239})
        for (int i : {221, 250, 319}) EXPECT_EQ(WindowPixel(x + i, y + j), TitlePixel(i, j)) << i << "," << j;
    for (int j : {-1, 240}) EXPECT_EQ(WindowPixel(50, y + j), RGB(0, 0, 0));

    // Each frame blackens the picture's own leftmost column, so the columns
    // it has passed are black again.
    for (int i = 0; i < 400; ++i) {
        Frame();
        v->bPosing = 0;
    }
    const int left = v->nDrawX - 1;  // where the last frame drew
    for (int j : {0, 100, 239}) {
        EXPECT_EQ(WindowPixel(left, y + j), RGB(0, 0, 0)) << j;
        EXPECT_EQ(WindowPixel(left - 5, y + j), RGB(0, 0, 0)) << j;
        EXPECT_EQ(WindowPixel(left + 1, y + j), TitlePixel(1, j)) << j;
    }
}

TEST_F(TitleTest, AfterImageLeavesATrail) {
    Open(640, 480);
    v->bAfterImage = 1;
    for (int i = 0; i < 500; ++i) {
        Frame();
        v->bPosing = 0;
    }
    const int left = v->nDrawX - 1, y0 = 120;
    // Every column the picture passed keeps its leftmost column's colours.
    for (int j : {0, 100, 239}) {
        EXPECT_EQ(WindowPixel(left, y0 + j), TitlePixel(0, j)) << j;
        EXPECT_EQ(WindowPixel(left - 100, y0 + j), TitlePixel(0, j)) << j;
    }
}

}  // namespace
