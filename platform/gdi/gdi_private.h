// Shared between the files of the drawing layer: handle checks and the lock
// that keeps a window's surface steady while it is drawn on.
#pragma once

#include <mutex>

#include "platform/gdi_internal.h"

namespace plat::gdi {

// The live device context behind a handle, or null.
DeviceContext* LookupDC(HDC hdc);
// The live object of that kind behind a handle, or null.
GdiObject* LookupObject(HGDIOBJ h, ObjKind kind);
inline Bitmap* LookupBitmap(HGDIOBJ h) { return static_cast<Bitmap*>(LookupObject(h, ObjKind::Bitmap)); }
inline Brush* LookupBrush(HGDIOBJ h) { return static_cast<Brush*>(LookupObject(h, ObjKind::Brush)); }

Brush* StockBrush(int index);
Pen* StockPen(int index);
Font* StockFont();

// The brush, pen and font in effect on a device context (its stock defaults
// when nothing was selected).
Brush* CurrentBrush(DeviceContext* dc);
Pen* CurrentPen(DeviceContext* dc);
Font* CurrentFont(DeviceContext* dc);

// Holds the surface mutexes of the windows behind one or two device contexts
// (in a fixed order), so that a window's presenter never sees a half-copy.
class SurfaceLock {
public:
    SurfaceLock(DeviceContext* a, DeviceContext* b = nullptr) {
        std::mutex* ma = a && a->window ? &a->window->surfaceMutex : nullptr;
        std::mutex* mb = b && b->window ? &b->window->surfaceMutex : nullptr;
        if (ma == mb) mb = nullptr;
        if (ma && mb && mb < ma) std::swap(ma, mb);
        if (!ma) std::swap(ma, mb);
        if (ma) first_ = std::unique_lock<std::mutex>(*ma);
        if (mb) second_ = std::unique_lock<std::mutex>(*mb);
        if (a && a->window) a->window->surfaceNeeded();
        if (b && b->window && (!a || b->window != a->window)) b->window->surfaceNeeded();
    }

private:
    std::unique_lock<std::mutex> first_;
    std::unique_lock<std::mutex> second_;
};

}  // namespace plat::gdi
