// Drawing objects and device contexts: creation, selection, deletion and
// the checks that keep a stale or foreign handle from being used.
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi_private.h"
#include "platform/gdi/pixels.h"

namespace plat {

namespace {

// Bookkeeping the registry keeps for one object. The count and the flag together decide whether
// DeleteObject frees at once or leaves that to the last Unselect.
struct ObjectState {
    int selections = 0;          // device contexts it is selected into
    bool deletePending = false;  // deleted while selected: freed when released
};

// One mutex guards both maps. It is not recursive, so nothing that creates or destroys a drawing
// object may run while it is held, because objects register and unregister themselves under the
// same mutex.
struct Registry {
    std::mutex mutex;
    std::unordered_map<GdiObject*, ObjectState> objects;
    std::unordered_map<DeviceContext*, bool> dcs;  // DC -> obtained with GetDC
};

// Never destroyed: objects with static storage unregister during exit.
Registry& Reg() {
    // A function-local static is built on first use, so objects created during static
    // initialization find the registry ready.
    static Registry* r = new Registry;
    return *r;
}

// Selection bookkeeping (registry lock held). Returns the object to free
// when a pending deletion became possible.
GdiObject* Unselect(Registry& r, GdiObject* obj) {
    // Works only on the registry and leaves the delete to the caller, which must drop the lock
    // first.
    if (!obj) return nullptr;
    auto it = r.objects.find(obj);
    if (it == r.objects.end()) return nullptr;
    // The count can already be 0 here: a stock default that a DC merely implied, or a window
    // surface set by GetDC, was never counted by Select.
    if (it->second.selections > 0) it->second.selections--;
    if (it->second.selections == 0 && it->second.deletePending && !obj->stock) {
        // Erasing before the caller deletes means that other threads already fail to look the
        // handle up while the object is being destroyed.
        r.objects.erase(it);
        return obj;
    }
    return nullptr;
}

// Counts one more selection. Each call is balanced by an Unselect when the object is replaced in
// SelectObject or its DC is freed.
void Select(Registry& r, GdiObject* obj) {
    auto it = r.objects.find(obj);
    if (it != r.objects.end()) it->second.selections++;
}

// Builds a DC with its own tiny bitmap and enters it in the registry. The flag records whether
// ReleaseDC may free it. Returns null when the DC cannot be allocated.
DeviceContext* NewDC(bool fromGetDC) {
    // The stock defaults of a DC exist before any selection on it takes the
    // registry lock (creating them registers them).
    gdi::StockBrush(WHITE_BRUSH);
    gdi::StockPen(BLACK_PEN);
    gdi::StockFont();
    DeviceContext* dc = new (std::nothrow) DeviceContext;
    if (!dc) return nullptr;
    // A 1x1 surface gives the DC something to draw on before a real bitmap is selected.
    InitSurface(dc->defaultBitmap, 1, 1);
    // The default bitmap is a member of the DC, not a heap object of its own. Marking it stock
    // makes DeleteObject report success without freeing it.
    dc->defaultBitmap.stock = true;
    dc->bitmap = &dc->defaultBitmap;
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.dcs[dc] = fromGetDC;
    return dc;
}

// True only for a live DC that came from GetDC; a DC from CreateCompatibleDC is stored with false.
bool IsCommonDC(DeviceContext* dc) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.dcs.find(dc);
    return it != r.dcs.end() && it->second;
}

// Takes the DC out of the registry and drops its selections under one lock, then destroys things
// after the lock is gone. The caller must pass a live DC.
void FreeDC(DeviceContext* dc) {
    std::vector<GdiObject*> release;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.dcs.erase(dc);
        GdiObject* selected[4] = {dc->bitmap, dc->brush, dc->pen, dc->font};
        // Null entries stand for stock defaults that were never selected. The DC's own bitmap is
        // skipped because it is destroyed with the DC.
        for (GdiObject* o : selected)
            if (o && o != &dc->defaultBitmap)
                if (GdiObject* f = Unselect(r, o)) release.push_back(f);
    }
    // These objects had a pending deletion and this DC was their last user. Deleting them inside
    // the block above would lock the registry mutex a second time.
    for (GdiObject* o : release) delete o;
    delete dc;
}

// Returns a zero-filled 24-bit bitmap owned by the caller, or null when either the object or its
// pixels cannot be allocated.
Bitmap* NewSurface(int width, int height) {
    Bitmap* bm = new (std::nothrow) Bitmap;
    if (!bm) return nullptr;
    try {
        InitSurface(*bm, width, height);
    } catch (const std::bad_alloc&) {
        delete bm;
        return nullptr;
    }
    return bm;
}

}  // namespace

namespace detail {
void RegisterObject(GdiObject* obj) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Assigning a fresh state also resets whatever an earlier object at the same address might
    // have left behind.
    r.objects[obj] = ObjectState{};
}
void UnregisterObject(GdiObject* obj) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Erasing a key that is no longer there does nothing, so this is harmless after DeleteObject
    // or Unselect has already removed the entry.
    r.objects.erase(obj);
}
}  // namespace detail

// Hands out the one shared record by reference, so a change made through it shows in later
// GetDeviceCaps calls.
DisplayInfo& Display() {
    static DisplayInfo info;
    return info;
}

// Resets every layout field along with the pixels, so it can also turn a used bitmap into a plain
// top-down 24-bit surface. Negative sizes become 0, and allocation failure throws std::bad_alloc.
void InitSurface(Bitmap& bm, int width, int height) {
    bm.width = width > 0 ? width : 0;
    bm.height = height > 0 ? height : 0;
    bm.bitsPixel = 24;
    bm.isDibSection = false;
    bm.bottomUp = false;
    bm.palette.clear();
    bm.masks[0] = bm.masks[1] = bm.masks[2] = 0;
    bm.stride = (int)gdi::DibStride(bm.width, 24);
    // Widening to size_t before multiplying keeps the byte count from overflowing int. The old
    // pixel memory may move, so pointers into it must not be kept across this call.
    bm.pixels.assign((size_t)bm.stride * bm.height, 0);
}

namespace gdi {

// The handle is the DC's address. It is used only as a map key here, so a stale or foreign value
// is rejected without being dereferenced.
DeviceContext* LookupDC(HDC hdc) {
    if (!hdc) return nullptr;
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.dcs.count(hdc) ? hdc : nullptr;
}

GdiObject* LookupObject(HGDIOBJ h, ObjKind kind) {
    if (!h) return nullptr;
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.objects.find(h);
    // The kind is read only after the entry was found, since h may point anywhere before that. An
    // object waiting for deletion counts as gone, although its DC still draws with it.
    if (it == r.objects.end() || it->second.deletePending || h->kind != kind) return nullptr;
    return h;
}

// Builds all three brushes once and returns null for an index that is not a stock brush, which
// GetStockObject relies on. The first call must not come with the registry lock held.
Brush* StockBrush(int index) {
    static Brush* brushes[3] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        const COLORREF colors[2] = {RGB(255, 255, 255), RGB(0, 0, 0)};
        for (int i = 0; i < 2; i++) {
            brushes[i] = new Brush;
            brushes[i]->color = colors[i];
            brushes[i]->stock = true;
        }
        brushes[2] = new Brush;
        // The null brush is a real object with a flag, so it can be selected and counted like the
        // others.
        brushes[2]->null = true;
        brushes[2]->stock = true;
    });
    switch (index) {
        case WHITE_BRUSH: return brushes[0];
        case BLACK_BRUSH: return brushes[1];
        case NULL_BRUSH: return brushes[2];
        default: return nullptr;
    }
}

// Follows StockBrush: three pens made once, never freed, and null for an unknown index.
Pen* StockPen(int index) {
    static Pen* pens[3] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 3; i++) {
            pens[i] = new Pen;
            pens[i]->stock = true;
        }
        pens[0]->color = RGB(0, 0, 0);
        pens[1]->color = RGB(255, 255, 255);
        pens[2]->null = true;
    });
    switch (index) {
        case BLACK_PEN: return pens[0];
        case WHITE_PEN: return pens[1];
        case NULL_PEN: return pens[2];
        default: return nullptr;
    }
}

// The font a device context starts with: a 16-pixel gothic face.
Font* StockFont() {
    static Font* font = [] {
        Font* f = new Font;
        f->stock = true;
        // A negative lfHeight asks for a character height instead of a cell height.
        f->lf.lfHeight = -16;
        f->lf.lfWeight = FW_NORMAL;
        f->lf.lfCharSet = SHIFTJIS_CHARSET;
        std::strcpy(f->lf.lfFaceName, "ＭＳ ゴシック");
        return f;
    }();
    return font;
}

// A null field means nothing was selected yet, so the default is looked up on demand. The stock
// object must already exist if the caller holds the registry lock, as SelectObject does.
Brush* CurrentBrush(DeviceContext* dc) { return dc->brush ? dc->brush : StockBrush(WHITE_BRUSH); }
Pen* CurrentPen(DeviceContext* dc) { return dc->pen ? dc->pen : StockPen(BLACK_PEN); }
Font* CurrentFont(DeviceContext* dc) { return dc->font ? dc->font : StockFont(); }

}  // namespace gdi
}  // namespace plat

using namespace plat;

// A null handle is accepted and a dead one refused. The given DC is only checked; nothing is
// copied from it.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc && !gdi::LookupDC(hdc)) return nullptr;
    return NewDC(false);
}

BOOL DeleteDC(HDC hdc) {
    DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc) return FALSE;
    FreeDC(dc);
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    if ((hdc && !gdi::LookupDC(hdc)) || cx < 0 || cy < 0) return nullptr;
    // If either side is zero, both become 1: a request for 0 x 50 yields a 1x1 bitmap.
    if (cx == 0 || cy == 0) cx = cy = 1;
    // The product is formed in 64 bits and capped at 1 GiB, which also keeps the stride within int
    // for InitSurface.
    if ((int64_t)gdi::DibStride(cx, 24) * cy > ((int64_t)1 << 30)) return nullptr;
    return NewSurface(cx, cy);
}

// Creates a 24-bit surface sized by pbmih and, when asked to, converts the pixels described by
// pbmi into it. The two headers may differ in size; only the overlap is copied and the rest stays
// zero.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                       const BITMAPINFO* pbmi, UINT /*iUsage*/) {
    if (hdc && !gdi::LookupDC(hdc)) return nullptr;
    if (!pbmih || pbmih->biWidth <= 0 || pbmih->biHeight == 0 || pbmih->biHeight == INT32_MIN) return nullptr;
    int width = pbmih->biWidth;
    // Negating is possible because INT32_MIN was refused above.
    int height = pbmih->biHeight < 0 ? -pbmih->biHeight : pbmih->biHeight;
    if ((int64_t)gdi::DibStride(width, 24) * height > ((int64_t)1 << 30)) return nullptr;
    Bitmap* bm = NewSurface(width, height);
    if (!bm) return nullptr;
    if ((flInit & CBM_INIT) && pjBits && pbmi) {
        gdi::PixelView src;
        if (!gdi::ViewOfDib(pbmi, pjBits, src)) {
            delete bm;
            return nullptr;
        }
        gdi::PixelView dst = gdi::ViewOf(*bm);
        int n = src.width < dst.width ? src.width : dst.width;
        int rows = src.height < dst.height ? src.height : dst.height;
        // Row r of the description counts from the bottom when it is
        // bottom-up; the surface is aligned with the description's bottom.
        for (int r = 0; r < rows; r++) {
            // With a bottom-up source of 3 rows and a surface of 5, r = 0 maps row 2 to row 4 and
            // r = 2 maps row 0 to row 2, so surface rows 0 and 1 stay black.
            int sy = src.bottomUp ? src.height - 1 - r : r;
            int dy = src.bottomUp ? dst.height - 1 - r : r;
            // ReadRow emits three bytes per pixel in blue, green, red order, which is the
            // surface's own layout, so it can write straight into the row.
            gdi::ReadRow(src, sy, 0, n, bm->row(dy));
        }
    }
    return bm;
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT /*usage*/, void** ppvBits, void* /*hSection*/,
                         DWORD /*offset*/) {
    // Cleared first, so each failure return below leaves the caller with a null pointer.
    if (ppvBits) *ppvBits = nullptr;
    if (hdc && !gdi::LookupDC(hdc)) return nullptr;
    if (!pbmi || !gdi::ValidDibHeader(pbmi->bmiHeader)) return nullptr;
    const BITMAPINFOHEADER& h = pbmi->bmiHeader;
    Bitmap* bm = new (std::nothrow) Bitmap;
    if (!bm) return nullptr;
    bm->isDibSection = true;
    bm->width = h.biWidth;
    bm->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    bm->bottomUp = h.biHeight > 0;
    bm->bitsPixel = h.biBitCount;
    bm->stride = (int)gdi::DibStride(bm->width, bm->bitsPixel);
    try {
        if (h.biBitCount <= 8) {
            // The color table has at most 2^bits entries, and a smaller nonzero biClrUsed shortens
            // it: 4 bits with biClrUsed 10 gives 10 colors, with 0 it gives 16.
            int n = 1 << h.biBitCount;
            if (h.biClrUsed && (int)h.biClrUsed < n) n = (int)h.biClrUsed;
            const RGBQUAD* colors = (const RGBQUAD*)((const uint8_t*)pbmi + h.biSize);
            bm->palette.assign(colors, colors + n);
        } else if (h.biCompression == BI_BITFIELDS) {
            std::memcpy(bm->masks, (const uint8_t*)pbmi + sizeof(BITMAPINFOHEADER), sizeof bm->masks);
        }
        bm->pixels.assign((size_t)bm->stride * bm->height, 0);
    } catch (const std::bad_alloc&) {
        delete bm;
        return nullptr;
    }
    // The caller draws through this pointer directly, so the pixel vector must not be resized
    // while the bitmap lives.
    if (ppvBits) *ppvBits = bm->pixels.data();
    return bm;
}

// Swaps h into the slot for its kind and returns what was there. Returns null for a dead handle,
// for a bitmap on a window DC, and when the replaced object had to be freed.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc || !h) return nullptr;
    GdiObject* previous = nullptr;
    GdiObject* release = nullptr;
    // The stock defaults a device context starts with are made on first use,
    // and making an object takes the registry lock: make them before it.
    gdi::StockBrush(WHITE_BRUSH);
    gdi::StockPen(BLACK_PEN);
    gdi::StockFont();
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.objects.find(h);
        if (it == r.objects.end() || it->second.deletePending) return nullptr;
        switch (h->kind) {
            case ObjKind::Bitmap:
                // A window's device context always draws on the window.
                if (dc->window) return nullptr;
                previous = dc->bitmap;
                dc->bitmap = static_cast<Bitmap*>(h);
                break;
            case ObjKind::Brush:
                previous = gdi::CurrentBrush(dc);
                dc->brush = static_cast<Brush*>(h);
                break;
            case ObjKind::Pen:
                previous = gdi::CurrentPen(dc);
                dc->pen = static_cast<Pen*>(h);
                break;
            case ObjKind::Font:
                previous = gdi::CurrentFont(dc);
                dc->font = static_cast<Font*>(h);
                break;
        }
        // Reselecting the current object must not raise its count, or a later DeleteObject would
        // stay pending after the DC let go.
        if (previous == h) return previous;
        Select(r, h);
        // The DC's own bitmap was put in place without being counted, so there is nothing to take
        // back.
        if (previous != &dc->defaultBitmap) release = Unselect(r, previous);
    }
    // The previous object was deleted while it was selected: it goes now and
    // its handle is no longer valid.
    if (release) {
        delete release;
        return nullptr;
    }
    return previous;
}

// Invalidates the handle at once, but the memory may live on until the last DC releases it. A
// second call on a pending object returns FALSE.
BOOL DeleteObject(HGDIOBJ ho) {
    if (!ho) return FALSE;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.objects.find(ho);
        if (it == r.objects.end() || it->second.deletePending) return FALSE;
        // Stock objects are shared or owned elsewhere, so deletion succeeds without doing
        // anything.
        if (ho->stock) return TRUE;
        if (it->second.selections > 0) {
            // Still selected: freed once its device context lets it go.
            it->second.deletePending = true;
            return TRUE;
        }
        r.objects.erase(it);
    }
    // Runs after the lock is released, because destroying the object unregisters it under the same
    // mutex.
    delete ho;
    return TRUE;
}

// Answers for bitmaps and fonts only; other kinds give 0. A null buffer asks for the size needed.
int GetObjectA(HGDIOBJ h, int c, LPVOID pv) {
    if (!h) return 0;
    if (Bitmap* bm = gdi::LookupBitmap(h)) {
        int need = bm->isDibSection ? (int)sizeof(DIBSECTION) : (int)sizeof(BITMAP);
        if (!pv) return need;
        if (c < (int)sizeof(BITMAP)) return 0;
        BITMAP b{};
        b.bmType = 0;
        b.bmWidth = bm->width;
        b.bmHeight = bm->height;
        b.bmWidthBytes = bm->stride;
        b.bmPlanes = 1;
        b.bmBitsPixel = (WORD)bm->bitsPixel;
        b.bmBits = bm->isDibSection ? bm->pixels.data() : nullptr;
        // A DIB section with a buffer too small for DIBSECTION still gets the BITMAP part below.
        if (bm->isDibSection && c >= (int)sizeof(DIBSECTION)) {
            DIBSECTION ds{};
            ds.dsBm = b;
            ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            ds.dsBmih.biWidth = bm->width;
            // The sign carries the row order: positive for bottom-up, negative for top-down.
            ds.dsBmih.biHeight = bm->bottomUp ? bm->height : -bm->height;
            ds.dsBmih.biPlanes = 1;
            ds.dsBmih.biBitCount = (WORD)bm->bitsPixel;
            // All-zero masks mean the bitmap was made without BI_BITFIELDS, so the default masks
            // for its depth are reported.
            bool fields = bm->masks[0] || bm->masks[1] || bm->masks[2];
            ds.dsBmih.biCompression = fields ? BI_BITFIELDS : BI_RGB;
            ds.dsBmih.biSizeImage = (DWORD)((size_t)bm->stride * bm->height);
            ds.dsBmih.biClrUsed = (DWORD)bm->palette.size();
            if (fields) std::memcpy(ds.dsBitfields, bm->masks, sizeof ds.dsBitfields);
            else gdi::DefaultMasks(bm->bitsPixel, ds.dsBitfields);
            std::memcpy(pv, &ds, sizeof ds);
            return (int)sizeof(DIBSECTION);
        }
        std::memcpy(pv, &b, sizeof b);
        return (int)sizeof(BITMAP);
    }
    if (Font* f = static_cast<Font*>(gdi::LookupObject(h, ObjKind::Font))) {
        if (!pv) return (int)sizeof(LOGFONTA);
        if (c < (int)sizeof(LOGFONTA)) return 0;
        std::memcpy(pv, &f->lf, sizeof(LOGFONTA));
        return (int)sizeof(LOGFONTA);
    }
    return 0;
}

HGDIOBJ GetStockObject(int i) {
    // The stock functions return null for indexes they do not know, so each miss falls through to
    // the next kind.
    if (Brush* b = gdi::StockBrush(i)) return b;
    if (Pen* p = gdi::StockPen(i)) return p;
    if (i == SYSTEM_FONT || i == DEFAULT_GUI_FONT) return gdi::StockFont();
    return nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    Brush* b = new (std::nothrow) Brush;
    // Only the three color bytes are kept; the top byte is cleared.
    if (b) b->color = color & 0x00ffffff;
    return b;
}

// Each call makes a new DC. With a null window it keeps its private 1x1 bitmap.
HDC GetDC(HWND hWnd) {
    DeviceContext* dc = NewDC(true);
    if (!dc) return nullptr;
    if (hWnd) {
        // The window owns its surface; no handle to it may delete it.
        hWnd->surface.stock = true;
        // Set directly, without Select. When FreeDC later calls Unselect, the stock mark keeps the
        // surface from being handed back for deletion.
        dc->bitmap = &hWnd->surface;
        dc->window = hWnd;
    }
    return dc;
}

int ReleaseDC(HWND hWnd, HDC hDC) {
    DeviceContext* dc = gdi::LookupDC(hDC);
    // Only device contexts from GetDC are released, each by its own window.
    if (!dc || dc->window != hWnd || !IsCommonDC(dc)) return 0;
    // Presenting has to come before FreeDC, which destroys the drawn flag and the window link. A
    // DC that was not drawn on causes no present.
    if (dc->window && dc->drawn) dc->window->present();
    FreeDC(dc);
    return 1;
}

int GetDeviceCaps(HDC hdc, int index) {
    // The handle only has to be live; the answers are the same for window and memory DCs.
    if (!gdi::LookupDC(hdc)) return 0;
    const DisplayInfo& d = Display();
    switch (index) {
        case HORZRES: return d.width;
        case VERTRES: return d.height;
        case BITSPIXEL: return d.bitsPixel;
        case PLANES: return 1;
        case LOGPIXELSX: return d.dpiX;
        case LOGPIXELSY: return d.dpiY;
        default: return 0;
    }
}
