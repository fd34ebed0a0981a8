/*
 * Runs effect routines against in-memory surfaces and a virtual clock and keeps a copy of what
 * each one presents, so tests can compare pixels and timing exactly. Tests encode pictures to
 * files that go on the view record's picture list; RunTurn then holds a pose or dispatches one
 * effect, and the window's present() calls back into RecordFrame while that turn is still running.
 * Frames and turns are tied by turnIndex_, which has to stay equal to the number of stored turns.
 * The view record, display settings and clock are set up by the constructor and reset by the
 * destructor, in an order that matters for the prefetch workers and the GDI objects.
 */
#include "saver/core/core.h"
#include "platform/picture/prefetch.h"
#include "saver/effects/effects.h"
#include "support/effect_harness.h"

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>


namespace fxtest {

// ---------------------------------------------------------------------------
// Image
// ---------------------------------------------------------------------------
Image::Image(int w, int h, COLORREF fill) : width(w), height(h), stride((w * 3 + 3) & ~3) {
    // A row is rounded up to a multiple of 4 bytes: width 5 needs 15 and gets 16. The padding is
    // zeroed here and Fill leaves it alone, so encoded files have the same bytes on each run.
    bytes.assign((size_t)stride * h, 0);
    Fill(0, 0, w, h, fill);
}

// Copies row by row through bm.row(), so the bitmap's own row layout need not match this stride.
Image Image::FromBitmap(const plat::Bitmap& bm) {
    Image img(bm.width, bm.height);
    // A bitmap without columns has no row memory to copy from.
    if (bm.width <= 0) return img;
    for (int y = 0; y < bm.height; y++) std::memcpy(&img.bytes[(size_t)y * img.stride], bm.row(y), (size_t)bm.width * 3);
    return img;
}

// The seed only adds a constant modulo 2^24, so the colours stay distinct for each seed. With seed
// 1 the pixel (0, 0) is 40503 = 0x009E37: red 0x37, green 0x9E, blue 0. From column 4096 on, a row
// would repeat the colours of the next one.
Image Image::Pattern(int w, int h, int seed) {
    Image img(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // An odd multiplier is a bijection modulo 2^24: distinct colours
            // for pictures of up to 4096 x 4096.
            uint32_t v = ((uint32_t)(y * 4096 + x) * 2654435761u + (uint32_t)seed * 40503u) & 0xFFFFFF;
            img.Set(x, y, v);
        }
    return img;
}

// No range check: x and y must lie inside the image. Bytes are stored blue first, while RGB()
// takes red first, hence the reversed indices.
COLORREF Image::At(int x, int y) const {
    const uint8_t* p = &bytes[(size_t)y * stride + (size_t)x * 3];
    return RGB(p[2], p[1], p[0]);
}

void Image::Set(int x, int y, COLORREF c) {
    uint8_t* p = &bytes[(size_t)y * stride + (size_t)x * 3];
    p[0] = GetBValue(c);
    p[1] = GetGValue(c);
    p[2] = GetRValue(c);
}

// Clipping the loop bounds keeps Set inside the buffer; an empty or reversed rectangle draws
// nothing.
void Image::Fill(int l, int t, int r, int b, COLORREF c) {
    for (int y = std::max(t, 0); y < std::min(b, height); y++)
        for (int x = std::max(l, 0); x < std::min(r, width); x++) Set(x, y, c);
}

void Image::Draw(const Image& src, int x0, int y0) {
    for (int y = 0; y < src.height; y++) {
        int ty = y0 + y;
        if (ty < 0 || ty >= height) continue;
        for (int x = 0; x < src.width; x++) {
            int tx = x0 + x;
            if (tx < 0 || tx >= width) continue;
            Set(tx, ty, src.At(x, y));
        }
    }
}

// Draws the whole image shifted by (-l, -t) and lets Draw clip it: for l = 10, t = 5 the source
// pixel (10, 5) lands on (0, 0). What the source does not cover keeps the black fill of the new
// image.
Image Image::Crop(int l, int t, int w, int h) const {
    Image out(w, h);
    out.Draw(*this, -l, -t);
    return out;
}

// An image without pixels passes for any colour, so check the size as well where that matters.
bool Image::IsAll(COLORREF c) const {
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (At(x, y) != c) return false;
    return true;
}

bool Image::operator==(const Image& o) const {
    // Sizes come first because the rows of both images are then read with the same bounds.
    if (width != o.width || height != o.height) return false;
    // Without columns the byte vector is empty and must not be indexed. Below, only width * 3
    // bytes of a row count; padding is ignored.
    if (width <= 0) return true;
    for (int y = 0; y < height; y++)
        if (std::memcmp(&bytes[(size_t)y * stride], &o.bytes[(size_t)y * o.stride], (size_t)width * 3) != 0)
            return false;
    return true;
}

::testing::AssertionResult SameImage(const Image& actual, const Image& expected) {
    // At() does not check its range, so differing sizes have to end the comparison here.
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    long nDiff = 0;
    int fx = -1, fy = -1;
    for (int y = 0; y < actual.height; y++)
        for (int x = 0; x < actual.width; x++)
            if (actual.At(x, y) != expected.At(x, y)) {
                // Only the first difference in row order sets the reported position; later ones
                // just raise the count.
                if (nDiff++ == 0) fx = x, fy = y;
            }
    if (nDiff == 0) return ::testing::AssertionSuccess();
    char buf[160];
    std::snprintf(buf, sizeof(buf), "%ld pixels differ; first at (%d, %d): 0x%06X, expected 0x%06X", nDiff, fx, fy,
                  (unsigned)actual.At(fx, fy), (unsigned)expected.At(fx, fy));
    return ::testing::AssertionFailure() << buf;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
namespace {
// Little-endian whatever the host's byte order, as BMP requires: Put32 of 40 gives 28 00 00 00.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
}  // namespace

// The header takes 14 + 40 = 54 bytes. A 5 x 2 image has a stride of 16, so 32 bytes of pixels and
// a file of 86 bytes.
std::vector<uint8_t> EncodeBmp24(const Image& img) {
    const uint32_t stride = (uint32_t)img.stride;
    const uint32_t image = stride * (uint32_t)img.height;
    std::vector<uint8_t> v;
    v.push_back('B');
    v.push_back('M');
    Put32(v, 14 + 40 + image);
    Put32(v, 0);
    Put32(v, 14 + 40);
    Put32(v, 40);
    Put32(v, (uint32_t)img.width);
    Put32(v, (uint32_t)img.height);
    Put16(v, 1);
    Put16(v, 24);
    Put32(v, 0);  // BI_RGB
    Put32(v, image);
    Put32(v, 3780);  // 96 dpi
    Put32(v, 3780);
    Put32(v, 0);
    Put32(v, 0);
    // A positive height in the header means the bottom row is stored first. BMP rows are padded to
    // 4 bytes too, so each row goes out whole with its padding.
    for (int y = img.height - 1; y >= 0; y--) {
        const uint8_t* row = &img.bytes[(size_t)y * img.stride];
        v.insert(v.end(), row, row + stride);
    }
    return v;
}

// Returns an empty vector when the compressor cannot be created or fails. 4:4:4 sampling keeps
// colour at full resolution, but the result is still lossy: compare decoded pixels with a
// tolerance, not with SameImage.
std::vector<uint8_t> EncodeJpeg(const Image& img, int quality) {
    std::vector<uint8_t> out;
    tjhandle tj = tjInitCompress();
    if (!tj) return out;
    // Null lets the library allocate the output buffer, which is why tjFree has to release it,
    // after the copy into out.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, img.bytes.data(), img.width, img.stride, img.height, TJPF_BGR, &buf, &size, TJSAMP_444,
                    quality, TJFLAG_ACCURATEDCT) == 0)
        out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

Image ReadPam(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    // The pixels begin right after this marker, whose 7 characters are the 7 added to end below.
    const size_t end = text.find("ENDHDR\n");
    if (end == std::string::npos) return Image();
    std::istringstream header(text.substr(0, end));
    std::string key;
    int w = 0, h = 0, depth = 0;
    while (header >> key) {
        if (key == "WIDTH") header >> w;
        else if (key == "HEIGHT") header >> h;
        else if (key == "DEPTH") header >> depth;
    }
    // Everything the loop reads is checked before the image is allocated: a 2 x 2 RGBA picture
    // needs 16 bytes after the header. Channels past the third are skipped by the step of depth.
    if (w <= 0 || h <= 0 || depth < 3 || bytes.size() < end + 7 + (size_t)w * h * depth) return Image();
    Image img(w, h);
    const uint8_t* p = bytes.data() + end + 7;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++, p += depth) img.Set(x, y, RGB(p[0], p[1], p[2]));
    return img;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; buffered data may
    // only fail to reach the disk at this point, so its result counts too.
    return std::fclose(f) == 0 && ok;
}

// ---------------------------------------------------------------------------
// The recording window
// ---------------------------------------------------------------------------
class RecordingWindow : public plat::Window {
public:
    // The harness owns the window, so the plain pointer stays valid as long as the window exists.
    explicit RecordingWindow(EffectHarness* h) : harness(h) {}
    void present() override { harness->RecordFrame(); }
    EffectHarness* harness;
};

// ---------------------------------------------------------------------------
// EffectHarness
// ---------------------------------------------------------------------------
EffectHarness::EffectHarness(int width, int height, int bitsPixel, int dpi)
    : vi(*GetViewInfo()), width_(width), height_(height), window_(std::make_unique<RecordingWindow>(this)) {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array. If
    // it fails, files go straight into /tmp, which the destructor recognises and does not delete.
    char tmpl[] = "/tmp/fxtest.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    folder_ = dir ? dir : "/tmp";

    // Display settings outlive the harness, so the old ones are kept for the destructor to put
    // back.
    savedDisplay_ = plat::Display();
    plat::Display().bitsPixel = bitsPixel;
    plat::Display().dpiX = dpi;
    plat::Display().dpiY = dpi;
    plat::SetClock(&clock);
    plat::InitSurface(window_->surface, width, height);

    // Zeroing comes before the defaults and also nulls the surface handles, by which the
    // destructor can tell whether Start() ever made them.
    std::memset(&vi, 0, sizeof(vi));
    vi.hWnd = window_.get();
    vi.nBitsPixel = bitsPixel;
    vi.nClientWidth = width;
    vi.nClientHeight = height;
    const int delays[5] = {50, 40, 33, 25, 16};
    std::memcpy(vi.nFrameDelayTable, delays, sizeof(delays));
    vi.nScrollSpeed = 100;
    vi.nFrameDelay = 33;
    vi.nPoseSecond = 2;
    vi.nChangeTime = 5;
    vi.nDirection = 1;
    vi.nPictureIndex = -1;
    vi.nEffectCount = 1;  // id 0 until the test says otherwise
}

EffectHarness::~EffectHarness() {
    // The prefetch workers read the view info (the drawn size of pictures)
    // and this folder's files: they end before either goes.
    plat::CancelPrefetch();
    if (vi.lpPicture) vi.lpPicture->Release();
    HDC* dcs[3] = {&vi.hdcBack, &vi.hdcPicture, &vi.hdcPrev};
    HBITMAP* bms[3] = {&vi.hBitmapBack, &vi.hBitmapPicture, &vi.hBitmapPrev};
    BYTE** bits[3] = {&vi.byBits, &vi.byBitsPicture, &vi.byBitsPrev};
    // Each DC goes before the bitmap selected into it, since GDI does not delete a bitmap that is
    // still selected. The brush is selected into all three DCs and so waits until after the loop.
    // Without Start() everything is null and is passed over.
    for (int i = 0; i < 3; i++) {
        if (*dcs[i]) DeleteDC(*dcs[i]);
        if (*bms[i]) DeleteObject(*bms[i]);
        delete[] *bits[i];
    }
    if (vi.hBrushBlack) DeleteObject(vi.hBrushBlack);
    for (char* p : paths_) std::free(p);
    // Clears the pointers just freed, and lpPictureList, which points into paths_, so that the
    // next user of the record finds nothing stale.
    std::memset(&vi, 0, sizeof(vi));
    plat::SetClock(nullptr);
    plat::Display() = savedDisplay_;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (folder_ != "/tmp") std::filesystem::remove_all(folder_, ec);
}

std::string EffectHarness::AddFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = folder_ + "/" + name;
    WriteFile(path, bytes);
    // The list needs char* entries that stay put, hence a heap copy per path, freed in the
    // destructor. Growing paths_ may move its array, so lpPictureList is set again after each
    // push.
    paths_.push_back(strdup(path.c_str()));
    vi.lpPictureList = paths_.data();
    vi.nPictureCount = (int)paths_.size();
    return path;
}

std::string EffectHarness::AddBmp(const std::string& name, const Image& img) { return AddFile(name, EncodeBmp24(img)); }

std::string EffectHarness::AddJpeg(const std::string& name, const Image& img, int quality) {
    return AddFile(name, EncodeJpeg(img, quality));
}

// With bNextEffect at 0 the first turn dispatches the first id itself; at 1 RunTurn would call
// NextEffect beforehand.
void EffectHarness::UseEffects(std::initializer_list<int> ids) {
    vi.nEffectCount = 0;
    for (int id : ids) vi.nEffectList[vi.nEffectCount++] = id;
    vi.nEffectCursor = 0;
    vi.nEffect = vi.nEffectList[0];
    vi.bNextEffect = 0;
}

void EffectHarness::ShowOldScreen(const Image& old) {
    // The list size in the name keeps repeated calls from overwriting an earlier old screen.
    AddBmp("old-" + std::to_string(paths_.size()) + ".bmp", old);
    const int nEffect = vi.nEffect;
    vi.nEffect = EF_SLIDE;
    vi.bNextEffect = 0;
    RunTransition();
    RunPose();
    vi.nEffect = nEffect;
    // The finished slide leaves bNextEffect at 1; without this reset the next turn would advance
    // the play list instead of running the restored effect.
    vi.bNextEffect = 0;
    ClearRecords();
}

void EffectHarness::BuildPlayList() {
    // Drops the single entry set by the constructor before the list is built. If nothing is
    // enabled, the list falls back to effect 0, so there is always one to run.
    vi.nEffectCount = 0;
    BuildEffectList();
    if (vi.nEffectCount <= 0) {
        vi.nEffectCount = 1;
        vi.nEffectList[0] = 0;
    }
    vi.nEffectCursor = 0;
    vi.nEffect = vi.nEffectList[0];
}

void EffectHarness::CreateSurface(HDC hdcWindow, HDC* lphdc, HBITMAP* lphbm, BYTE** lplpBits) {
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader.biSize = 40;
    bmi.bmiHeader.biWidth = width_;
    bmi.bmiHeader.biHeight = height_;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    // The same rounding as Image: the default 240 columns take 720 bytes, and 180 rows 129600
    // bytes.
    const size_t stride = ((size_t)width_ * 3 + 3) & ~(size_t)3;
    *lplpBits = new BYTE[stride * height_]();
    *lphbm = CreateDIBitmap(hdcWindow, &bmi.bmiHeader, CBM_INIT, *lplpBits, &bmi, DIB_RGB_COLORS);
    *lphdc = CreateCompatibleDC(hdcWindow);
    SelectObject(*lphdc, *lphbm);
}

void EffectHarness::Start() {
    if (started_) return;
    // Later calls return above, so surfaces are made once and their contents survive from run to
    // run.
    started_ = true;
    HDC hdc = GetDC(vi.hWnd);
    CreateSurface(hdc, &vi.hdcBack, &vi.hBitmapBack, &vi.byBits);
    CreateSurface(hdc, &vi.hdcPicture, &vi.hBitmapPicture, &vi.byBitsPicture);
    CreateSurface(hdc, &vi.hdcPrev, &vi.hBitmapPrev, &vi.byBitsPrev);
    ReleaseDC(vi.hWnd, hdc);
    // Rectangle() fills with the DC's selected brush, so the black brush must be selected before
    // the surfaces are cleared.
    vi.hBrushBlack = CreateSolidBrush(0);
    SelectObject(vi.hdcBack, vi.hBrushBlack);
    SelectObject(vi.hdcPicture, vi.hBrushBlack);
    SelectObject(vi.hdcPrev, vi.hBrushBlack);
    // The slideshow starts from cleared surfaces.
    HDC dcs[3] = {vi.hdcBack, vi.hdcPicture, vi.hdcPrev};
    for (HDC dc : dcs) Rectangle(dc, 0, 0, width_, height_);
}

// In milliseconds: with the defaults, 2000 for effects with the ET_HOLD_POSE_SECOND trait and 5000
// for the others.
uint32_t EffectHarness::HoldTime() const {
    return (HasEffectTrait(vi.nEffect, ET_HOLD_POSE_SECOND) ? vi.nPoseSecond : vi.nChangeTime) * 1000u;
}

// Copies only the view state; pose, the ticks and the frame count keep their defaults until
// RunTurn fills them in.
Turn EffectHarness::Snapshot() const {
    Turn t;
    t.nEffect = vi.nEffect;
    t.bBegun = vi.bBegun;
    t.bPosing = vi.bPosing;
    t.bMidPosed = vi.bMidPosed;
    t.nDrawX = vi.nDrawX;
    t.nDrawY = vi.nDrawY;
    t.nPictureIndex = vi.nPictureIndex;
    return t;
}

// Runs inside the effect call, before RunTurn stores the turn, so turnIndex_ already names the
// entry that turn will get. The pixels are copied because later frames draw over the same surface.
void EffectHarness::RecordFrame() {
    Frame f;
    f.image = Image::FromBitmap(window_->surface);
    f.tick = clock.now;
    f.turn = turnIndex_;
    Turn s = Snapshot();
    f.nEffect = s.nEffect;
    f.bBegun = s.bBegun;
    f.bPosing = s.bPosing;
    f.bMidPosed = s.bMidPosed;
    f.nDrawX = s.nDrawX;
    f.nDrawY = s.nDrawY;
    f.nPictureIndex = s.nPictureIndex;
    frames_.push_back(std::move(f));
}

void EffectHarness::RunTurn() {
    Start();
    const DWORD t = GetTickCount();
    if (vi.bPosing == 1) {
        // The comparison is strict: a pose begun at 1000 with a hold of 2000 still holds at 3000
        // and ends in the turn at 3001. The unsigned difference stays right when the tick count
        // wraps.
        if ((DWORD)(t - vi.dwPoseStart) > HoldTime()) vi.bPosing = 0;
        Sleep(1);
        Turn s = Snapshot();
        s.pose = true;
        s.tickEnd = clock.now;
        // Pose turns merge only when one starts at the very tick the last one ended. The merged
        // entry keeps the first start, and turnIndex_ stays put because no entry is added.
        if (!turns_.empty() && turns_.back().pose && turns_.back().tickEnd == t) {
            s.tickStart = turns_.back().tickStart;
            turns_.back() = s;
        } else {
            s.tickStart = t;
            turns_.push_back(s);
            turnIndex_++;
        }
        return;
    }
    const size_t nBefore = frames_.size();
    if (vi.nPictureCount <= 0) {
        ShowTitleScreen(vi.hWnd, &vi);
    } else {
        if (vi.bNextEffect == 1) NextEffect();
        DispatchEffect(&vi);
    }
    // What the routine has used is taken off the frame period: 10 ms of 33 leaves a sleep of 23,
    // while 40 ms gives -7 and no sleep. nFrameDelay is read after the routine, so a change it
    // makes counts at once.
    const int d = vi.nFrameDelay - (int)(GetTickCount() - t);
    if (d > 0) Sleep((DWORD)d);
    Turn s = Snapshot();
    s.tickStart = t;
    s.tickEnd = clock.now;
    s.frames = (int)(frames_.size() - nBefore);
    turns_.push_back(s);
    turnIndex_++;
}

// One turn may present several frames, so more than nFrames can be recorded; running out of turns
// gives fewer without any signal.
void EffectHarness::RunFrames(int nFrames, int nMaxTurns) {
    const size_t target = frames_.size() + (size_t)nFrames;
    for (int i = 0; i < nMaxTurns && frames_.size() < target; i++) RunTurn();
}

bool EffectHarness::RunTransition(int nMaxTurns) {
    for (int i = 0; i < nMaxTurns; i++) {
        RunTurn();
        // bNextEffect can still be 1 from the previous transition while its pose is held, so pose
        // turns do not count as an end.
        if (!turns_.back().pose && vi.bNextEffect == 1) return true;
    }
    return false;
}

// Returns at once when no pose is running. There is no turn limit: the clock moves on in each pose
// turn until the hold time has passed.
void EffectHarness::RunPose() {
    Start();
    while (vi.bPosing == 1) RunTurn();
}

void EffectHarness::RunFor(uint32_t ms) {
    Start();
    // The signed difference below keeps working when the clock wraps, provided ms is below 2^31.
    // Turns are not cut short: 100 ms in turns of 33 ms ends after 132.
    const uint32_t end = clock.now + ms;
    while ((int32_t)(clock.now - end) < 0) RunTurn();
}

// The three are reset together to keep frame and turn indices in step; the clock, the surfaces and
// the view state carry on.
void EffectHarness::ClearRecords() {
    frames_.clear();
    turns_.clear();
    turnIndex_ = 0;  // Frame::turn indexes Turns()
}

std::vector<int> EffectHarness::DrawXs() const {
    std::vector<int> v;
    for (const Frame& f : frames_) v.push_back(f.nDrawX);
    return v;
}

std::vector<int> EffectHarness::DrawYs() const {
    std::vector<int> v;
    for (const Frame& f : frames_) v.push_back(f.nDrawY);
    return v;
}

// Gives an empty image before Start(), when the DC handles are still null.
static Image SurfaceOf(HDC hdc) {
    if (!hdc || !hdc->bitmap) return Image();
    return Image::FromBitmap(*hdc->bitmap);
}

Image EffectHarness::Picture() const { return SurfaceOf(vi.hdcPicture); }
Image EffectHarness::Prev() const { return SurfaceOf(vi.hdcPrev); }
Image EffectHarness::Back() const { return SurfaceOf(vi.hdcBack); }
// Works before Start() too, because the constructor sets up the window's surface.
Image EffectHarness::Window() const { return Image::FromBitmap(window_->surface); }

// Builds the expected screen for SameImage: a 100 x 60 picture centred in the default client goes
// to ((240 - 100) / 2, (180 - 60) / 2) = (70, 60). Parts outside the client are clipped.
Image EffectHarness::Placed(const Image& pic, int x, int y, COLORREF background) const {
    Image img(width_, height_, background);
    img.Draw(pic, x, y);
    return img;
}

}  // namespace fxtest
