// Frame times of the scroll family (ids 5 to 16) and of the fade (id 39, both
// depth paths) at 1920 x 1080 and 3840 x 2160, on one core, each reported as
// a fraction of the default 33 ms frame period. The fade shows a 24-megapixel
// JPEG; the scrolls a JPEG of three quarters of the client size.
//
// The goal: every frame within 25 % of the period at 1920 x 1080 and within
// the period at 3840 x 2160. The first frame of a transition (it decodes and
// places the picture) is reported on its own.
//
// Usage: bench_scroll_fade_bench [--quick]   (--quick: 1920 x 1080 only)
#include <sched.h>
#include <unistd.h>
#include <turbojpeg.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gdi_internal.h"
#include "saver/effects/effects.h"

namespace {

const double FRAME_PERIOD_MS = 33.0;

// Sleep advances the ticks instead of waiting, so the stepped scrolls' 300 ms
// waits and the fallback's wait are not part of the measured time.
class BenchClock : public plat::Clock {
public:
    uint32_t ticks() override { return now_; }
    void sleep(uint32_t ms) override { now_ += ms; }
    int64_t calendarSeconds() override { return 1700000000; }

private:
    uint32_t now_ = 1000;
};

bool WriteJpeg(const std::string& path, int w, int h) {
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++) {
        unsigned char* p = rgb.data() + (size_t)y * w * 3;
        for (int x = 0; x < w; x++, p += 3) {
            p[0] = (unsigned char)(x * 255 / (w - 1));
            p[1] = (unsigned char)(y * 255 / (h - 1));
            p[2] = (unsigned char)(((x / 64) + (y / 64)) % 2 ? 200 : 60);
        }
    }
    tjhandle tj = tjInitCompress();
    if (!tj) return false;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    tjDestroy(tj);
    if (rc != 0) return false;
    FILE* fp = std::fopen(path.c_str(), "wb");
    bool ok = fp && std::fwrite(jpeg, 1, size, fp) == size;
    if (fp) std::fclose(fp);
    tjFree(jpeg);
    return ok;
}

HDC MakeSurface(int w, int h, HBITMAP* lphbm, BYTE** lplpBits, HBRUSH hBrush) {
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    const size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
    *lplpBits = (BYTE*)std::calloc(stride * h, 1);
    HDC hdc = CreateCompatibleDC(0);
    *lphbm = CreateDIBitmap(hdc, &bmi.bmiHeader, CBM_INIT, *lplpBits, &bmi, DIB_RGB_COLORS);
    SelectObject(hdc, *lphbm);
    SelectObject(hdc, hBrush);
    return hdc;
}

struct View {
    plat::Window window;
    std::vector<std::string> paths;
    std::vector<char*> list;
};

void SetUpView(View& view, int w, int h, int nBitsPixel) {
    LPVIEWINFO v = GetViewInfo();
    std::memset(v, 0, sizeof(*v));
    plat::Display().bitsPixel = nBitsPixel;
    plat::InitSurface(view.window.surface, w, h);
    v->hWnd = &view.window;
    v->nClientWidth = w;
    v->nClientHeight = h;
    v->nBitsPixel = nBitsPixel;
    v->nPoseSecond = 2;
    v->nChangeTime = 5;
    v->nFrameDelay = 33;
    v->bPrintFileName = 1;
    v->hBrushBlack = CreateSolidBrush(RGB(0, 0, 0));
    v->hdcBack = MakeSurface(w, h, &v->hBitmapBack, &v->byBits, v->hBrushBlack);
    v->hdcPicture = MakeSurface(w, h, &v->hBitmapPicture, &v->byBitsPicture, v->hBrushBlack);
    v->hdcPrev = MakeSurface(w, h, &v->hBitmapPrev, &v->byBitsPrev, v->hBrushBlack);
    std::strcpy(v->lfFont.lfFaceName, "Sans");
    v->lfFont.lfHeight = -16;
    v->hFont = CreateFontIndirectA(&v->lfFont);
    v->hOldFont = SelectObject(v->hdcBack, v->hFont);
    v->cfFont.rgbColors = RGB(255, 255, 255);
    view.list.clear();
    for (auto& p : view.paths) view.list.push_back(p.data());
    v->lpPictureList = view.list.data();
    v->nPictureCount = (int)view.list.size();
    v->nPictureIndex = -1;
}

void TearDownView() {
    LPVIEWINFO v = GetViewInfo();
    if (v->lpPicture) v->lpPicture->Release();
    v->lpPicture = nullptr;
    SelectObject(v->hdcBack, v->hOldFont);
    DeleteObject(v->hFont);
    HDC dcs[3] = {v->hdcBack, v->hdcPicture, v->hdcPrev};
    HBITMAP bms[3] = {v->hBitmapBack, v->hBitmapPicture, v->hBitmapPrev};
    BYTE* bits[3] = {v->byBits, v->byBitsPicture, v->byBitsPrev};
    for (int i = 0; i < 3; i++) {
        DeleteDC(dcs[i]);
        DeleteObject(bms[i]);
        std::free(bits[i]);
    }
    DeleteObject(v->hBrushBlack);
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Result {
    double begin = 0, median = 0, max = 0;
    int frames = 0;
};

// Runs one transition of the effect (at most nMaxFrames frames after the
// first) and times every frame.
Result RunTransition(int nEffect, int nMaxFrames) {
    LPVIEWINFO v = GetViewInfo();
    const EFFECTENTRY* e = GetEffectEntry(nEffect);
    v->nEffect = nEffect;
    v->bBegun = 0;
    v->bPosing = 0;
    Result r;
    std::vector<double> times;
    for (int i = 0; i <= nMaxFrames; i++) {
        auto t0 = std::chrono::steady_clock::now();
        e->lpProc(v);
        double ms = Ms(std::chrono::steady_clock::now() - t0);
        v->bPosing = 0;  // the thread's pose is not part of a frame
        if (i == 0) {
            r.begin = ms;
            // The smooth scrolls take thousands of frames; measure the ones
            // around the rest position, where the most is drawn.
            switch (nEffect) {
            case EF_SCROLL_SMOOTH_RIGHT: v->nDrawX = -30; break;
            case EF_SCROLL_SMOOTH_LEFT: v->nDrawX = 30; break;
            case EF_SCROLL_SMOOTH_UP: v->nDrawY = 30; break;
            case EF_SCROLL_SMOOTH_DOWN: v->nDrawY = -30; break;
            case EF_PAGE_SCROLL_SMOOTH_RIGHT: v->nDrawX = -30; break;
            case EF_PAGE_SCROLL_SMOOTH_DOWN: v->nDrawY = -30; break;
            default: break;
            }
        } else {
            times.push_back(ms);
        }
        if (v->bBegun != 1 && i > 0) break;  // the transition has ended
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        r.median = times[times.size() / 2];
        r.max = times.back();
    }
    r.frames = (int)times.size();
    return r;
}

void Report(const char* szName, int w, int h, const Result& r, double dLimit) {
    std::printf("%-34s %4dx%-4d  begin %7.2f ms  frames %4d  median %6.2f ms (%5.1f %%)  max %6.2f ms (%5.1f %%)  %s\n",
                szName, w, h, r.begin, r.frames, r.median, 100.0 * r.median / FRAME_PERIOD_MS, r.max,
                100.0 * r.max / FRAME_PERIOD_MS, r.max <= dLimit * FRAME_PERIOD_MS ? "ok" : "MISSES GOAL");
}

}  // namespace

int main(int argc, char** argv) {
    // One core: the process and every thread it starts stay on one CPU.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &set);
    sched_setaffinity(0, sizeof(set), &set);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const bool bQuick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;

    static BenchClock clock;
    plat::SetClock(&clock);

    char tmpl[] = "/tmp/scroll_fade_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string big = dir + "/fade_24mp.jpg";
    if (!WriteJpeg(big, 6000, 4000)) {
        std::fprintf(stderr, "cannot write %s\n", big.c_str());
        return 1;
    }

    struct Size { int w, h; double limit; };
    std::vector<Size> sizes = {{1920, 1080, 0.25}};
    if (!bQuick) sizes.push_back({3840, 2160, 1.0});

    const int nScrollIds[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const Size& s : sizes) {
        std::printf("-- %d x %d: goal %.0f %% of %.0f ms --\n", s.w, s.h, 100 * s.limit, FRAME_PERIOD_MS);
        View view;
        const std::string scrollPic = dir + "/scroll_" + std::to_string(s.w) + ".jpg";
        WriteJpeg(scrollPic, s.w * 3 / 4, s.h * 3 / 4);
        view.paths = {scrollPic};
        SetUpView(view, s.w, s.h, 32);
        for (int id : nScrollIds) {
            Result r = RunTransition(id, 60);
            char name[64];
            std::snprintf(name, sizeof(name), "%2d %s", id, GetEffectName(id));
            Report(name, s.w, s.h, r, s.limit);
        }
        TearDownView();

        const int depths[] = {32, 16};
        for (int bits : depths) {
            View fadeView;
            fadeView.paths = {big};
            SetUpView(fadeView, s.w, s.h, bits);
            Result r = RunTransition(39, 40);
            char name[64];
            std::snprintf(name, sizeof(name), "Fade, %s path, 6000x4000", bits == 32 ? "24-bit" : "16-bit");
            Report(name, s.w, s.h, r, s.limit);
            // What the picture service's scaled Render alone costs of it.
            std::vector<double> place;
            for (int i = 0; i < 9; i++) {
                auto t0 = std::chrono::steady_clock::now();
                PlacePicture(0, 0);
                place.push_back(Ms(std::chrono::steady_clock::now() - t0));
            }
            std::sort(place.begin(), place.end());
            std::printf("%-34s %4dx%-4d  of which PlacePicture (Render) alone: median %6.2f ms\n", "", s.w, s.h,
                        place[place.size() / 2]);
            TearDownView();
        }
    }
    plat::SetClock(nullptr);
    std::remove(big.c_str());
    for (const Size& s : sizes) std::remove((dir + "/scroll_" + std::to_string(s.w) + ".jpg").c_str());
    rmdir(dir.c_str());
    return 0;
}
