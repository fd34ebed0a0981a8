// Object model behind the handles of win32.h. Shared by the parts of the
// platform layer (drawing, windows, pictures); the saver itself never
// includes this file.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "win32.h"

namespace plat {

enum class ObjKind { Bitmap, Brush, Font, Pen };

namespace detail {
// Every object is known to the drawing layer from construction to
// destruction, so that a handle can be checked before it is used.
void RegisterObject(GdiObject* obj);
void UnregisterObject(GdiObject* obj);
}  // namespace detail

struct GdiObject {
    explicit GdiObject(ObjKind k) : kind(k) { detail::RegisterObject(this); }
    GdiObject(const GdiObject& o) : kind(o.kind) { detail::RegisterObject(this); }
    GdiObject& operator=(const GdiObject& o) {
        kind = o.kind;
        return *this;
    }
    virtual ~GdiObject() { detail::UnregisterObject(this); }
    ObjKind kind;
    bool stock = false;  // stock objects are never deleted
};

// A bitmap. Two kinds:
//  - a surface (isDibSection == false): 24 bits per pixel, rows stored
//    TOP-DOWN, 3 bytes per pixel B,G,R, stride = width*3 rounded up to 4.
//    This is what the three surfaces and the window surface are; the layout
//    lets Qt wrap it directly as a QImage::Format_BGR888.
//  - a DIB section (isDibSection == true): the pixel memory in the layout of
//    its BITMAPINFOHEADER (any of 1, 4, 8, 16, 24, 32 bits, bottom-up when
//    height > 0), with its palette. Pictures keep their pixels this way.
struct Bitmap : GdiObject {
    Bitmap() : GdiObject(ObjKind::Bitmap) {}
    int width = 0;
    int height = 0;       // always positive
    int bitsPixel = 24;
    int stride = 0;       // bytes per row
    bool isDibSection = false;
    bool bottomUp = false;  // DIB sections only
    std::vector<RGBQUAD> palette;   // DIB sections with <= 8 bits
    DWORD masks[3] = {0, 0, 0};     // DIB sections with BI_BITFIELDS
    std::vector<uint8_t> pixels;    // stride * height bytes

    uint8_t* row(int y) { return pixels.data() + (size_t)y * stride; }  // surfaces: top-down row y
    const uint8_t* row(int y) const { return pixels.data() + (size_t)y * stride; }
};

struct Brush : GdiObject {
    Brush() : GdiObject(ObjKind::Brush) {}
    COLORREF color = 0;
    bool null = false;
};

struct Pen : GdiObject {
    Pen() : GdiObject(ObjKind::Pen) {}
    COLORREF color = 0;
    bool null = false;
};

struct Font : GdiObject {
    Font() : GdiObject(ObjKind::Font) {}
    LOGFONTA lf{};
    std::shared_ptr<void> impl;  // the drawing layer's own font data (a QFont)
};

// Where a window's device context presents its drawing. The window layer
// implements it; the drawing layer calls present() from ReleaseDC when
// something was drawn since the device context was obtained.
struct Window {
    virtual ~Window() = default;
    Bitmap surface;            // the window's own surface (client size)
    std::mutex surfaceMutex;   // held while the GUI thread reads the surface
    virtual void present() {}
    // Called with surfaceMutex held before the surface is drawn on or read
    // through a device context: a window that shows frames from elsewhere
    // brings its surface up to date here.
    virtual void surfaceNeeded() {}
    virtual int clientWidth() const { return surface.width; }
    virtual int clientHeight() const { return surface.height; }
};

struct DeviceContext {
    Bitmap* bitmap = nullptr;   // selected bitmap (or the window's surface)
    Bitmap defaultBitmap;       // 1x1 bitmap a memory DC starts with
    Brush* brush = nullptr;
    Pen* pen = nullptr;
    Font* font = nullptr;
    int bkMode = OPAQUE;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = 0;
    Window* window = nullptr;   // set for a window's device context
    bool drawn = false;         // something was drawn on a window DC
    // While trackRows is set, the drawing calls on this DC add the rows of
    // its bitmap they may have changed to drawnRows: spans [first, end),
    // in the order drawn, a span that touches or overlaps the last one
    // joined to it.
    bool trackRows = false;
    std::vector<std::pair<int, int>> drawnRows;
};

// The screen the drawing layer reports through GetDeviceCaps: logical dpi and
// bits per pixel, set by the window layer (or the render mode) at start.
struct DisplayInfo {
    int width = 1024;
    int height = 768;
    int bitsPixel = 32;
    int dpiX = 96;
    int dpiY = 96;
};
DisplayInfo& Display();

// Marks rows [y0, y1) of a destination device context's bitmap as drawn
// (for window presentation and row tracking).
inline void MarkDrawnRows(DeviceContext* dc, int y0, int y1) {
    if (!dc) return;
    if (dc->window) dc->drawn = true;
    if (dc->trackRows && y0 < y1) {
        auto& spans = dc->drawnRows;
        if (!spans.empty() && y0 <= spans.back().second && y1 >= spans.back().first) {
            spans.back().first = std::min(spans.back().first, y0);
            spans.back().second = std::max(spans.back().second, y1);
        } else {
            spans.emplace_back(y0, y1);
        }
    }
}
// Marks a destination device context as drawn anywhere.
inline void MarkDrawn(DeviceContext* dc) {
    if (dc) MarkDrawnRows(dc, 0, dc->bitmap ? dc->bitmap->height : 0);
}

// Allocates a surface bitmap (24-bit, top-down, black).
void InitSurface(Bitmap& bm, int width, int height);

}  // namespace plat
