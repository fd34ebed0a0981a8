// Memory streams, OleLoadPicture and the picture object.
//
// The picture object owns its decoded pixels as a DIB section bitmap (see
// image.h for the layout); get_Handle hands out that bitmap, and Render
// always draws from it, so changes made to the pixels show at once.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/picture/image.h"
#include "platform/picture/picture.h"
#include "platform/picture/prefetch.h"
#include "platform/picture/render.h"

const IID IID_IPicture = {0x7BF80980};

namespace plat {

namespace {

class MemoryStream final : public IStream {
public:
    // Either owns a copy (bytes) or a locked global block (hGlobal).
    MemoryStream(std::vector<uint8_t>&& bytes) : bytes_(std::move(bytes)), data_(bytes_.data()), size_(bytes_.size()) {}
    MemoryStream(HGLOBAL h, const uint8_t* data, size_t size, bool deleteOnRelease)
        : hGlobal_(h), data_(data), size_(size), deleteOnRelease_(deleteOnRelease) {}

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv && cb) return E_INVALIDARG;
        size_t left = size_ - pos_;
        size_t n = cb < left ? cb : left;
        if (n) memcpy(pv, data_ + pos_, n);
        pos_ += n;
        if (pcbRead) *pcbRead = (ULONG)n;
        return n == cb ? S_OK : (HRESULT)1;  // S_FALSE at the end of the data
    }
    const uint8_t* Data() const override { return data_; }
    size_t Size() const override { return size_; }

private:
    ~MemoryStream() override {
        if (hGlobal_) {
            GlobalUnlock(hGlobal_);
            if (deleteOnRelease_) GlobalFree(hGlobal_);
        }
    }
    std::atomic<ULONG> refs_{1};
    std::vector<uint8_t> bytes_;
    HGLOBAL hGlobal_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool deleteOnRelease_ = false;
};

class Picture final : public IPicture {
public:
    Picture(pic::Image&& img, int dpiX, int dpiY) {
        bm_.width = img.width;
        bm_.height = img.height;
        bm_.bitsPixel = img.bitsPixel;
        bm_.stride = img.stride;
        bm_.isDibSection = true;
        bm_.bottomUp = true;
        bm_.stock = true;  // owned by the picture: DeleteObject must leave it alone
        for (int i = 0; i < 3; ++i) bm_.masks[i] = img.masks[i];
        bm_.palette.resize(img.palette.size());
        for (size_t i = 0; i < img.palette.size(); ++i)
            bm_.palette[i] = RGBQUAD{img.palette[i].b, img.palette[i].g, img.palette[i].r, 0};
        bm_.pixels = std::move(img.pixels);
        charge_ = std::move(img.charge);
        hmWidth_ = PixelsToHimetric(bm_.width, dpiX);
        hmHeight_ = PixelsToHimetric(bm_.height, dpiY);
    }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT get_Handle(OLE_HANDLE* pHandle) override {
        if (!pHandle) return E_INVALIDARG;
        *pHandle = (OLE_HANDLE)static_cast<GdiObject*>(&bm_);
        return S_OK;
    }
    HRESULT get_Type(short* pType) override {
        if (!pType) return E_INVALIDARG;
        *pType = PICTYPE_BITMAP;
        return S_OK;
    }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* p) override {
        if (!p) return E_INVALIDARG;
        *p = hmWidth_;
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* p) override {
        if (!p) return E_INVALIDARG;
        *p = hmHeight_;
        return S_OK;
    }
    HRESULT Render(HDC hdc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                   OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT* /*pRcWBounds*/) override {
        if (!hdc || !hdc->bitmap) return E_INVALIDARG;
        // A window's surface is read by the window's own thread meanwhile.
        std::unique_lock<std::mutex> lock;
        if (hdc->window) lock = std::unique_lock<std::mutex>(hdc->window->surfaceMutex);
        Bitmap& d = *hdc->bitmap;
        if (d.bitsPixel != 24 || d.width < 0 || d.height < 0 ||
            d.pixels.size() < (size_t)d.stride * (size_t)d.height || d.stride < d.width * 3)
            return E_FAIL;
        if (bm_.pixels.size() < (size_t)bm_.stride * (size_t)bm_.height) return E_FAIL;
        pic::SourceView s;
        s.width = bm_.width;
        s.height = bm_.height;
        s.bitsPixel = bm_.bitsPixel;
        s.stride = bm_.stride;
        s.bottomUp = bm_.bottomUp;
        s.pixels = bm_.pixels.data();
        static_assert(sizeof(pic::Color) == sizeof(RGBQUAD), "palette entries share one layout");
        s.palette = reinterpret_cast<const pic::Color*>(bm_.palette.data());
        s.paletteSize = bm_.palette.size();
        for (int i = 0; i < 3; ++i) s.masks[i] = bm_.masks[i];
        pic::DestView v;
        v.pixels = d.pixels.data();
        v.width = d.width;
        v.height = d.height;
        v.stride = d.stride;
        v.bottomUp = d.isDibSection && d.bottomUp;
        // HIMETRIC to source pixels; y is measured from the bottom edge.
        const double W = bm_.width, H = bm_.height;
        const double sx = (double)xSrc * W / hmWidth_;
        const double sw = (double)cxSrc * W / hmWidth_;
        const double sy = ((double)hmHeight_ - ySrc) * H / hmHeight_;
        const double sh = -(double)cySrc * H / hmHeight_;
        try {
            if (!pic::RenderScaled(s, v, x, y, cx, cy, sx, sy, sw, sh)) return E_FAIL;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        MarkDrawn(hdc);
        return S_OK;
    }

private:
    ~Picture() override = default;
    std::atomic<ULONG> refs_{1};
    pic::MemoryCharge charge_;  // what bm_.pixels holds of the picture memory budget (given back after it)
    Bitmap bm_;
    LONG hmWidth_ = 0, hmHeight_ = 0;
};

}  // namespace

IStream* CreateStreamOnMemory(const void* data, size_t size) {
    try {
        std::vector<uint8_t> copy((const uint8_t*)data, (const uint8_t*)data + size);
        return new MemoryStream(std::move(copy));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

LONG PixelsToHimetric(int pixels, int dpi) {
    if (dpi <= 0) dpi = 96;
    int64_t num = (int64_t)pixels * 2540;
    int64_t q = (2 * (num < 0 ? -num : num) + dpi) / (2 * (int64_t)dpi);
    return (LONG)(num < 0 ? -q : q);
}

}  // namespace plat

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) {
    if (!ppstm) return E_INVALIDARG;
    *ppstm = nullptr;
    if (!hGlobal) return E_INVALIDARG;
    const size_t size = GlobalSize(hGlobal);
    const uint8_t* data = size ? (const uint8_t*)GlobalLock(hGlobal) : nullptr;
    if (size && !data) return E_FAIL;
    IStream* s = new (std::nothrow) plat::MemoryStream(hGlobal, data, size, fDeleteOnRelease == TRUE);
    if (!s) {
        if (data) GlobalUnlock(hGlobal);
        return E_OUTOFMEMORY;
    }
    *ppstm = s;
    return S_OK;
}

HRESULT OleLoadPicture(IStream* lpstream, LONG /*lSize*/, BOOL /*fRunmode*/, REFIID riid, LPVOID* lplpvObj) {
    if (!lplpvObj) return E_INVALIDARG;
    *lplpvObj = nullptr;
    if (!lpstream) return E_INVALIDARG;
    if (riid.id != IID_IPicture.id) return E_NOINTERFACE;
    const plat::DisplayInfo& disp = plat::Display();
    pic::DecodeOptions opt;
    opt.trueColor16 = disp.bitsPixel == 16;
    pic::Image img;
    // The picture prefetched in the background, when it was decoded from
    // these very bytes for this screen; otherwise decode them now.
    if (!plat::TakePrefetchedPicture(lpstream->Data(), lpstream->Size(), disp.bitsPixel, img) &&
        !pic::DecodePicture(lpstream->Data(), lpstream->Size(), opt, img))
        return E_FAIL;
    IPicture* p = new (std::nothrow) plat::Picture(std::move(img), disp.dpiX, disp.dpiY);
    if (!p) return E_OUTOFMEMORY;
    *lplpvObj = p;
    return S_OK;
}
