#include <cstring>

#include "platform/window/window_internal.h"

namespace plat {

void AllocSurface(Bitmap& bm, int width, int height) { InitSurface(bm, width > 0 ? width : 1, height > 0 ? height : 1); }

void ScaleForMode(const Bitmap& src, int modeW, int modeH, Bitmap& out) {
    const int W = src.width, H = src.height;
    if (out.width != W || out.height != H || out.pixels.size() != src.pixels.size()) AllocSurface(out, W, H);
    if (modeW <= 0 || modeH <= 0 || (modeW >= W && modeH >= H)) {
        out.pixels = src.pixels;
        return;
    }
    if (modeW > W) modeW = W;
    if (modeH > H) modeH = H;
    // The largest size of the mode's aspect ratio that fits the window.
    int dw, dh;
    if ((int64_t)W * modeH <= (int64_t)H * modeW) {
        dw = W;
        dh = (int)((int64_t)modeH * W / modeW);
    } else {
        dh = H;
        dw = (int)((int64_t)modeW * H / modeH);
    }
    const int x0 = (W - dw) / 2, y0 = (H - dh) / 2;
    std::memset(out.pixels.data(), 0, out.pixels.size());
    std::vector<int> srcX(dw);
    for (int x = 0; x < dw; ++x) srcX[x] = (int)((int64_t)x * modeW / dw);
    for (int y = 0; y < dh; ++y) {
        const uint8_t* s = src.row((int)((int64_t)y * modeH / dh));
        uint8_t* d = out.row(y0 + y) + (size_t)x0 * 3;
        for (int x = 0; x < dw; ++x) {
            const uint8_t* p = s + (size_t)srcX[x] * 3;
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            d += 3;
        }
    }
}

SaverWindow::SaverWindow(WindowKind kind, int width, int height) : kind_(kind) {
    AllocSurface(surface, width, height);
    AllocSurface(front, width, height);
}

SaverWindow::~SaverWindow() = default;

void SaverWindow::present() {
    if (destroyed) return;
    {
        std::lock_guard<std::mutex> s(surfaceMutex);
        std::lock_guard<std::mutex> f(frameMutex);
        if (front.pixels.size() != surface.pixels.size()) AllocSurface(front, surface.width, surface.height);
        std::memcpy(front.pixels.data(), surface.pixels.data(), surface.pixels.size());
        ++frameSerial;
    }
    afterPresent();
}

void SaverWindow::afterPresent() {
    if (hidden) return;
    if (!paintPending.exchange(true)) PostMessageAt(this, kMsgPaint, 0, 0, messagePt);
}

const Bitmap& SaverWindow::presentedFrame() {
    int mw = 0, mh = 0;
    GetEmulatedMode(&mw, &mh);
    if (mw <= 0 || mh <= 0 || (mw >= front.width && mh >= front.height)) return front;
    ScaleForMode(front, mw, mh, scaled_);
    return scaled_;
}

}  // namespace plat
