/*
 * Takes frames to the window by one of two ways. With a presenter they go straight to it; without
 * one, present() copies the surface to front and posts a paint message, and presentedFrame() later
 * gives that copy, scaled for an emulated mode. PresentSurface() first tries presentFrom(), which
 * skips the surface and marks it as behind, so the frame must be read back before the surface is
 * used or the presenter replaced. Where both are needed, surfaceMutex is locked before
 * presenterMutex_.
 */
#include <cstring>

#include "platform/gdi/gdi_private.h"
#include "platform/window/present.h"
#include "platform/window/window_internal.h"

namespace plat {
namespace {
// The bytes of a row that a read may touch: the padding of the row too.
size_t rowBytesOf(const Bitmap& b) { return (size_t)b.stride; }
}  // namespace

void AllocSurface(Bitmap& bm, int width, int height) { InitSurface(bm, width > 0 ? width : 1, height > 0 ? height : 1); }

void ScaleForMode(const Bitmap& src, int modeW, int modeH, uint8_t* dst, size_t dstStride) {
    const int W = src.width, H = src.height;
    const size_t rowBytes = (size_t)W * 3;
    if (modeW <= 0 || modeH <= 0 || (modeW >= W && modeH >= H)) {
        if ((size_t)src.stride == rowBytes && dstStride == rowBytes) {
            std::memcpy(dst, src.pixels.data(), rowBytes * (size_t)H);
        } else {
            for (int y = 0; y < H; ++y) std::memcpy(dst + dstStride * (size_t)y, src.row(y), rowBytes);
        }
        return;
    }
    if (modeW > W) modeW = W;
    if (modeH > H) modeH = H;
    // The largest size of the mode's aspect ratio that fits the window.
    int dw, dh;
    // Compares W / modeW with H / modeH without dividing. A 1024 x 768 window in a 640 x 400 mode:
    // 409600 <= 491520, so the width is filled, dh = 400 * 1024 / 640 = 640 and y0 = 64.
    if ((int64_t)W * modeH <= (int64_t)H * modeW) {
        dw = W;
        dh = (int)((int64_t)modeH * W / modeW);
    } else {
        dh = H;
        dw = (int)((int64_t)modeW * H / modeH);
    }
    const int x0 = (W - dw) / 2, y0 = (H - dh) / 2;
    // Black above, below and beside the picture; each shown row is written
    // once (a row that repeats the source row of the row above is a copy).
    for (int y = 0; y < y0; ++y) std::memset(dst + dstStride * (size_t)y, 0, rowBytes);
    for (int y = y0 + dh; y < H; ++y) std::memset(dst + dstStride * (size_t)y, 0, rowBytes);
    std::vector<int> srcX(dw);
    // Byte offsets of the source pixels, rounded down: with 640 pixels spread over 1024, x = 0 to
    // 4 give 0, 0, 3, 3, 6.
    for (int x = 0; x < dw; ++x) srcX[x] = (int)((int64_t)x * modeW / dw) * 3;
    int lastSrcY = -1;
    for (int y = 0; y < dh; ++y) {
        uint8_t* row = dst + dstStride * (size_t)(y0 + y);
        const int sy = (int)((int64_t)y * modeH / dh);
        // The row above is complete with its side bars, so it is copied whole; lastSrcY starts at
        // -1, which keeps the first row from looking upwards.
        if (sy == lastSrcY) {
            std::memcpy(row, row - dstStride, rowBytes);
            continue;
        }
        lastSrcY = sy;
        std::memset(row, 0, (size_t)x0 * 3);
        std::memset(row + (size_t)(x0 + dw) * 3, 0, (size_t)(W - x0 - dw) * 3);
        const uint8_t* s = src.row(sy);
        uint8_t* d = row + (size_t)x0 * 3;
        // Four bytes a pixel, the fourth overwritten by the next pixel; the
        // last pixel of the row (and a source pixel at the row's end) three.
        const int last = dw - 1;
        // Highest offset at which a four-byte read stays within the source row. Offsets never fall
        // as x grows, so once one is past it the second loop takes all the rest.
        const int safeSrc = (int)rowBytesOf(src) - 4;
        int x = 0;
        for (; x < last && srcX[x] <= safeSrc; ++x, d += 3) std::memcpy(d, s + srcX[x], 4);
        for (; x < dw; ++x, d += 3) {
            const uint8_t* p = s + srcX[x];
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
        }
    }
}

void ScaleForMode(const Bitmap& src, int modeW, int modeH, Bitmap& out) {
    if (out.width != src.width || out.height != src.height || out.pixels.size() != src.pixels.size())
        AllocSurface(out, src.width, src.height);
    ScaleForMode(src, modeW, modeH, out.pixels.data(), (size_t)out.stride);
}

SaverWindow::SaverWindow(WindowKind kind, int width, int height) : kind_(kind) {
    AllocSurface(surface, width, height);
    AllocSurface(front, width, height);
}

SaverWindow::~SaverWindow() = default;

void SaverWindow::setPresenter(std::unique_ptr<XPresenter> p) {
    // Declared before the locks, so the old presenter is destroyed after both are released.
    std::unique_ptr<XPresenter> old;
    std::lock_guard<std::mutex> s(surfaceMutex);
    std::lock_guard<std::mutex> lock(presenterMutex_);
    // The surface takes the frame on screen before the presenter that holds
    // it goes.
    if (surfaceBehind_ && presenter_) presenter_->readBack(surface);
    surfaceBehind_ = false;
    old = std::move(presenter_);
    presenter_ = std::move(p);
}

bool SaverWindow::repaintPresented() {
    std::lock_guard<std::mutex> lock(presenterMutex_);
    if (!presenter_) return false;
    presenter_->repaint();
    return true;
}

bool SaverWindow::presentFrom(const Bitmap& src, Bitmap* copy,
                              const std::function<std::vector<std::pair<int, int>>()>& drawOnCopy) {
    if (destroyed) return false;
    std::lock_guard<std::mutex> s(surfaceMutex);
    std::lock_guard<std::mutex> p(presenterMutex_);
    // Only the native format can be read back exactly, and the surface depends on that to catch up
    // later.
    if (!presenter_ || !presenter_->native()) return false;
    int mw = 0, mh = 0;
    GetEmulatedMode(&mw, &mh);
    if (mw > 0 || mh > 0) return false;
    auto fits = [&](const Bitmap& b) {
        return !b.isDibSection && b.bitsPixel == 24 && b.width == surface.width && b.height == surface.height &&
               b.pixels.size() >= (size_t)b.stride * (size_t)b.height;
    };
    if (!fits(src) || (copy && (copy == &src || !fits(*copy)))) return false;
    // drawOnCopy runs in here with both mutexes held, so it must not present this window: the
    // thread would wait for itself.
    presenter_->present(src, 0, 0, !hidden, copy, drawOnCopy);
    surfaceBehind_ = true;
    ++frameSerial;
    return true;
}

void SaverWindow::surfaceNeeded() {
    // The flag is read under the caller's surfaceMutex. Clearing it below means one read-back per
    // presented frame, however many drawing calls follow.
    if (!surfaceBehind_) return;
    std::lock_guard<std::mutex> p(presenterMutex_);
    if (presenter_) presenter_->readBack(surface);
    surfaceBehind_ = false;
}

void SaverWindow::present() {
    if (destroyed) return;
    {
        std::lock_guard<std::mutex> s(surfaceMutex);
        {
            std::lock_guard<std::mutex> p(presenterMutex_);
            if (presenter_) {
                int mw = 0, mh = 0;
                GetEmulatedMode(&mw, &mh);
                presenter_->present(surface, mw, mh, !hidden);
                ++frameSerial;
                return;
            }
        }
        std::lock_guard<std::mutex> f(frameMutex);
        if (front.pixels.size() != surface.pixels.size()) AllocSurface(front, surface.width, surface.height);
        std::memcpy(front.pixels.data(), surface.pixels.data(), surface.pixels.size());
        ++frameSerial;
    }
    afterPresent();
}

void SaverWindow::afterPresent() {
    if (hidden) return;
    // Frames that come while a paint message is pending add no further one: the single repaint
    // shows the newest front.
    if (!paintPending.exchange(true)) PostMessageAt(this, kMsgPaint, 0, 0, messagePt);
}

const Bitmap& SaverWindow::presentedFrame() {
    int mw = 0, mh = 0;
    GetEmulatedMode(&mw, &mh);
    if (mw <= 0 || mh <= 0 || (mw >= front.width && mh >= front.height)) return front;
    ScaleForMode(front, mw, mh, scaled_);
    return scaled_;
}

void PresentSurface(HWND hWnd, HDC hdcSrc, HDC hdcCopy, int W, int H, void (*lpfnDrawOnCopy)(void)) {
    DeviceContext* src = gdi::LookupDC(hdcSrc);
    DeviceContext* copy = hdcCopy ? gdi::LookupDC(hdcCopy) : nullptr;
    SaverWindow* window = AsSaverWindow(hWnd);
    std::function<std::vector<std::pair<int, int>>()> drawOnCopy;
    if (copy && lpfnDrawOnCopy)
        drawOnCopy = [&] {
            // Rows are tracked just while the callback draws; the spans tell the presenter which
            // rows to convert again.
            copy->trackRows = true;
            copy->drawnRows.clear();
            lpfnDrawOnCopy();
            copy->trackRows = false;
            return std::move(copy->drawnRows);
        };
    // The direct way needs plain bitmaps behind the DCs, not windows, and a source of exactly W x
    // H. When presentFrom() refuses, it has not run drawOnCopy, so the callback below draws once.
    if (window && src && src->bitmap && !src->window && (!hdcCopy || (copy && copy->bitmap && !copy->window)) &&
        src->bitmap->width == W && src->bitmap->height == H &&
        window->presentFrom(*src->bitmap, copy ? copy->bitmap : nullptr, drawOnCopy))
        return;
    // The copy is filled and drawn on before the window's DC is asked for, so it is up to date
    // even when GetDC() gives none.
    if (hdcCopy) BitBlt(hdcCopy, 0, 0, W, H, hdcSrc, 0, 0, SRCCOPY);
    if (hdcCopy && lpfnDrawOnCopy) lpfnDrawOnCopy();
    HDC hdc = GetDC(hWnd);
    if (!hdc) return;
    BitBlt(hdc, 0, 0, W, H, hdcCopy ? hdcCopy : hdcSrc, 0, 0, SRCCOPY);
    ReleaseDC(hWnd, hdc);
}

}  // namespace plat
