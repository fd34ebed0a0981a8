// Test harness for effect routines: the view record with three small
// surfaces, a virtual clock, a window that records every presented frame, and
// real picture files in a temporary folder. It drives a routine the way the
// slideshow thread does: one loop turn holds a pose (1 ms steps until the
// hold time has passed) or takes the next effect when one is due and calls
// the routine once, then sleeps for the rest of the frame period.
//
//   fxtest::EffectHarness h;                 // 240 x 180, 32-bit screen
//   fxtest::Image pic = fxtest::Image::Pattern(100, 60);
//   h.AddBmp("a.bmp", pic);
//   h.UseEffects({EF_SLIDE});
//   h.RunTransition();
//   EXPECT_EQ(h.Frames().size(), 1u);
//   EXPECT_TRUE(fxtest::SameImage(h.Frames()[0].image, h.Placed(pic, 70, 60)));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gdi_internal.h"
#include "platform/win32.h"
#include "saver/core/viewinfo.h"

namespace fxtest {

// A picture in the surface layout: rows top-down, 3 bytes B,G,R, stride
// padded to 4. Colours are COLORREFs (RGB(r, g, b)).
struct Image {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bytes;

    Image() = default;
    Image(int w, int h, COLORREF fill = 0);
    static Image FromBitmap(const plat::Bitmap& bm);
    // Every pixel a different colour, so that a shifted copy never matches.
    static Image Pattern(int w, int h, int seed = 1);

    COLORREF At(int x, int y) const;
    void Set(int x, int y, COLORREF c);
    // Columns l..r-1, rows t..b-1, clipped.
    void Fill(int l, int t, int r, int b, COLORREF c);
    // src with its top-left corner at (x, y), clipped.
    void Draw(const Image& src, int x, int y);
    // The w x h block at (l, t); pixels outside this image are black.
    Image Crop(int l, int t, int w, int h) const;
    // Every pixel is c.
    bool IsAll(COLORREF c) const;
    bool operator==(const Image& o) const;
};

// Equal size and pixels; otherwise says where the first difference is.
::testing::AssertionResult SameImage(const Image& actual, const Image& expected);

// Picture files. BMP: 24-bit bottom-up, uncompressed.
std::vector<uint8_t> EncodeBmp24(const Image& img);
std::vector<uint8_t> EncodeJpeg(const Image& img, int quality = 95);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);
// A reference picture stored as a PAM file (RGB or RGBA, 8 bits); an empty
// image when the file is not one.
Image ReadPam(const std::string& path);

// Milliseconds advance only through sleep() (and Advance()).
class VirtualClock : public plat::Clock {
public:
    uint32_t now = 1000;
    int64_t epochSeconds = 1700000000;
    uint32_t ticks() override { return now; }
    void sleep(uint32_t ms) override { now += ms; }
    int64_t calendarSeconds() override { return epochSeconds + now / 1000; }
};

// Each read of the clock moves it on by `work` milliseconds (a frame reads it
// at its start and before its wait, so it is computed in `work` ms); sleeps
// are recorded.
struct SlowClock : VirtualClock {
    uint32_t work = 0;
    std::vector<uint32_t> sleeps;
    uint32_t ticks() override {
        const uint32_t t = now;
        now += work;
        return t;
    }
    void sleep(uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
};

// One presented frame: what the window showed, and the state at that moment.
struct Frame {
    Image image;
    uint32_t tick = 0;
    int turn = 0;  // index into Turns() of the loop turn that presented it
    int nEffect = 0, bBegun = 0, bPosing = 0, bMidPosed = 0, nDrawX = 0, nDrawY = 0, nPictureIndex = 0;
};

// One turn of the loop, or a run of pose turns merged into one entry.
struct Turn {
    bool pose = false;
    uint32_t tickStart = 0, tickEnd = 0;
    int frames = 0;  // frames presented during the turn
    // State after the turn.
    int nEffect = 0, bBegun = 0, bPosing = 0, bMidPosed = 0, nDrawX = 0, nDrawY = 0, nPictureIndex = 0;
};

class RecordingWindow;

class EffectHarness {
public:
    // A client of width x height on a screen of bitsPixel bits (16 or 32 for
    // the two pixel paths) and dpi logical pixels per inch.
    explicit EffectHarness(int width = 240, int height = 180, int bitsPixel = 32, int dpi = 96);
    ~EffectHarness();
    EffectHarness(const EffectHarness&) = delete;
    EffectHarness& operator=(const EffectHarness&) = delete;

    // The view record. Before the first turn it holds test defaults: no
    // status text, centred natural size, nFrameDelay 33, POSE_SECOND 2,
    // CHANGE_TIME 5, nPictureIndex -1, AFTER_IMAGE 0.
    VIEWINFO& vi;
    VirtualClock clock;
    const std::string& Folder() const { return folder_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Picture files in the temporary folder; each is appended to the picture
    // list. Returns the full path.
    std::string AddBmp(const std::string& name, const Image& img);
    std::string AddJpeg(const std::string& name, const Image& img, int quality = 95);
    std::string AddFile(const std::string& name, const std::vector<uint8_t>& bytes);
    // The play list in this order, no shuffle (nEffect = the first id).
    void UseEffects(std::initializer_list<int> ids);
    // The play list from bEffectEnable/bRandomEffect, as start-up builds it.
    void BuildPlayList();
    // Shows old (added as the next picture) with a plain slide and holds it
    // through its pose, then clears the records: the next transition starts
    // from a known screen, with the effect the play list had before.
    void ShowOldScreen(const Image& old);

    // Creates the surfaces on the first call; every run calls it.
    void Start();
    // One loop turn.
    void RunTurn();
    // Turns until nFrames more frames were presented.
    void RunFrames(int nFrames, int nMaxTurns = 100000);
    // Turns until an effect has ended its transition (bNextEffect set again);
    // mid-transition poses are held through. Returns false when it did not
    // end within nMaxTurns.
    bool RunTransition(int nMaxTurns = 100000);
    // Turns until the running pose is over.
    void RunPose();
    // Turns until the clock has advanced by ms.
    void RunFor(uint32_t ms);

    const std::vector<Frame>& Frames() const { return frames_; }
    const std::vector<Turn>& Turns() const { return turns_; }
    void ClearRecords();
    // nDrawX (or nDrawY) of every recorded frame, in order.
    std::vector<int> DrawXs() const;
    std::vector<int> DrawYs() const;

    // The surfaces and the window as they are now.
    Image Picture() const;
    Image Prev() const;
    Image Back() const;
    Image Window() const;
    // A client-sized image of background with pic at (x, y).
    Image Placed(const Image& pic, int x, int y, COLORREF background = 0) const;

    // Called by the window when a frame is presented.
    void RecordFrame();

private:
    void CreateSurface(HDC hdcWindow, HDC* lphdc, HBITMAP* lphbm, BYTE** lplpBits);
    uint32_t HoldTime() const;
    Turn Snapshot() const;

    int width_, height_;
    std::string folder_;
    std::unique_ptr<RecordingWindow> window_;
    std::vector<char*> paths_;
    std::vector<Frame> frames_;
    std::vector<Turn> turns_;
    bool started_ = false;
    int turnIndex_ = 0;
    plat::DisplayInfo savedDisplay_;
};

}  // namespace fxtest
