// Shared by the effect benchmarks: a view record with three client-sized
// surfaces and a window, a clock whose Sleep only advances the ticks (the
// routines' own waits are not measured), JPEG pictures made on the fly, and
// the timing of every frame of one transition.
#pragma once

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

namespace benchfx {

const double FRAME_PERIOD_MS = 33.0;

class BenchClock : public plat::Clock {
public:
    uint32_t ticks() override { return now_; }
    void sleep(uint32_t ms) override { now_ += ms; }
    int64_t calendarSeconds() override { return 1700000000; }

private:
    uint32_t now_ = 1000;
};

// One core: the process and every thread it starts stay on one CPU.
inline void PinToOneCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// A w x h JPEG of gradients and a checkerboard.
inline bool WriteJpeg(const std::string& path, int w, int h) {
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

inline HDC MakeSurface(int w, int h, HBITMAP* lphbm, BYTE** lplpBits, HBRUSH hBrush) {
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

// The record as start-up leaves it, with the status text on and the picture
// list view.paths.
inline void SetUpView(View& view, int w, int h, int nBitsPixel) {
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

inline void TearDownView() {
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

inline double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Result {
    double begin = 0, median = 0, max = 0;
    int frames = 0;
};

// Runs one transition of the effect (at most nMaxFrames frames after the
// first) and times every frame; afterFirst(v) runs after the first frame.
// Poses are skipped: they are the thread's, not part of a frame.
template <class AfterFirst>
Result RunTransition(int nEffect, int nMaxFrames, AfterFirst afterFirst) {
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
        v->bPosing = 0;
        if (i == 0) {
            r.begin = ms;
            afterFirst(v);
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

inline Result RunTransition(int nEffect, int nMaxFrames) {
    return RunTransition(nEffect, nMaxFrames, [](LPVIEWINFO) {});
}

inline void Report(const char* szName, int w, int h, const Result& r, double dLimit) {
    std::printf("%-34s %4dx%-4d  begin %7.2f ms  frames %4d  median %6.2f ms (%5.1f %%)  max %6.2f ms (%5.1f %%)  %s\n",
                szName, w, h, r.begin, r.frames, r.median, 100.0 * r.median / FRAME_PERIOD_MS, r.max,
                100.0 * r.max / FRAME_PERIOD_MS, r.max <= dLimit * FRAME_PERIOD_MS ? "ok" : "MISSES GOAL");
}

// The whole program of a block-effect benchmark: ids nFirst..nLast at
// 1920 x 1080 (goal: 25 % of the period) and, unless "--quick" is given,
// 3840 x 2160 (goal: the period), on one core, with a JPEG of three quarters
// of the client size. maxFrames(w) bounds one transition. Returns the exit
// code: 0 when every frame met its goal.
template <typename MaxFrames>
int RunBlockBench(int argc, char** argv, const char* szName, int nFirst, int nLast, MaxFrames maxFrames) {
    PinToOneCore();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const bool bQuick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;

    static BenchClock clock;
    plat::SetClock(&clock);

    std::string tmpl = std::string("/tmp/") + szName + ".XXXXXX";
    if (!mkdtemp(tmpl.data())) return 1;
    const std::string dir = tmpl;

    struct Size { int w, h; double limit; };
    std::vector<Size> sizes = {{1920, 1080, 0.25}};
    if (!bQuick) sizes.push_back({3840, 2160, 1.0});

    int nMisses = 0;
    for (const Size& s : sizes) {
        std::printf("-- %d x %d: goal %.0f %% of %.0f ms --\n", s.w, s.h, 100 * s.limit, FRAME_PERIOD_MS);
        const std::string pic = dir + "/pic_" + std::to_string(s.w) + ".jpg";
        if (!WriteJpeg(pic, s.w * 3 / 4, s.h * 3 / 4)) {
            std::fprintf(stderr, "cannot write %s\n", pic.c_str());
            return 1;
        }
        View view;
        view.paths = {pic};
        SetUpView(view, s.w, s.h, 32);
        for (int id = nFirst; id <= nLast; id++) {
            const Result r = RunTransition(id, maxFrames(s.w));
            char name[64];
            std::snprintf(name, sizeof(name), "%2d %s", id, GetEffectName(id));
            Report(name, s.w, s.h, r, s.limit);
            if (r.max > s.limit * FRAME_PERIOD_MS) nMisses++;
        }
        TearDownView();
        std::remove(pic.c_str());
    }
    plat::SetClock(nullptr);
    rmdir(dir.c_str());
    return nMisses == 0 ? 0 : 1;
}

}  // namespace benchfx
