// Memory streams, OleLoadPicture and the picture object.
//
// The picture object owns its decoded pixels as a DIB section bitmap (see
// image.h for the layout); get_Handle hands out that bitmap, and Render
// always draws from it, so changes made to the pixels show at once.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/picture/dispose.h"
#include "platform/picture/image.h"
#include "platform/picture/picture.h"
#include "platform/picture/prefetch.h"
#include "platform/picture/render.h"

const IID IID_IPicture = {0x7BF80980};

namespace plat {

namespace {

class MemoryStream final : public IStream {
public:
    // Either shares bytes that never change or holds a locked global block
    // (hGlobal). `compared`: the bytes are a file's, read whole by
    // ReadPictureFile, which compared them with the prefetch already;
    // `ticket` names the entry they are the bytes of (0 for none).
    MemoryStream(FileBytes bytes, bool compared, uint64_t ticket)
        : bytes_(std::move(bytes)), data_(bytes_->data()), size_(bytes_->size()), compared_(compared),
          ticket_(ticket) {}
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
    const FileBytes& Bytes() const { return bytes_; }
    bool Compared() const { return compared_; }
    uint64_t Ticket() const { return ticket_; }

private:
    ~MemoryStream() override {
        if (hGlobal_) {
            GlobalUnlock(hGlobal_);
            if (deleteOnRelease_) GlobalFree(hGlobal_);
        }
    }
    std::atomic<ULONG> refs_{1};
    FileBytes bytes_;
    HGLOBAL hGlobal_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool compared_ = false;
    uint64_t ticket_ = 0;
    bool deleteOnRelease_ = false;
};

std::atomic<uint64_t> g_fullDecodes{0};
std::atomic<bool> g_drawsFromRendition{true};

// The picture object. It holds either the decoded picture itself (bm_), or,
// for a picture drawn scaled, only its rendition at the size it is drawn at
// (rendition_) together with the file's bytes (source_): drawing the whole
// picture at that size is then a copy of the rendition, pixel for pixel what
// drawing it from the picture gives, and drawing the whole picture smaller
// (within the rendition's width and height) is drawn from the rendition by
// the same resampler. Anything else (a bigger size, a part of the picture,
// or the pixels themselves through get_Handle) decodes the picture from the
// bytes once and keeps it from then on.
class Picture final : public IPicture {
public:
    Picture(pic::Image&& img, int dpiX, int dpiY, FileBytes&& source, const pic::DecodeOptions& opt)
        : trueColor16_(opt.trueColor16), maxPixels_(opt.maxPixels) {
        bm_.isDibSection = true;
        bm_.bottomUp = true;
        bm_.stock = true;  // owned by the picture: DeleteObject must leave it alone
        const bool rendition = img.naturalWidth > 0 && img.naturalHeight > 0;
        const int w = rendition ? img.naturalWidth : img.width;
        const int h = rendition ? img.naturalHeight : img.height;
        hmWidth_ = PixelsToHimetric(w, dpiX);
        hmHeight_ = PixelsToHimetric(h, dpiY);
        if (rendition) {
            format_.bitsPixel = img.naturalBitsPixel;
            for (int i = 0; i < 3; ++i) format_.masks[i] = img.naturalMasks[i];
            format_.palette = img.naturalPalette;
            rendition_ = std::move(img);
            source_ = std::move(source);
            bm_.width = w;
            bm_.height = h;
        } else {
            SetPicture(std::move(img));
        }
    }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT get_Handle(OLE_HANDLE* pHandle) override {
        if (!pHandle) return E_INVALIDARG;
        if (!EnsurePicture()) {
            *pHandle = 0;
            return E_OUTOFMEMORY;
        }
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
        // The whole picture, upright, at the rendition's size: the rendition
        // 1:1; smaller: the rendition scaled down.
        const bool whole = xSrc == 0 && ySrc == hmHeight_ && cxSrc == hmWidth_ && cySrc == -hmHeight_;
        const bool exact = cx == rendition_.width && cy == rendition_.height;
        const bool fromRendition =
            !rendition_.pixels.empty() && whole &&
            (exact || (cx > 0 && cy > 0 && cx <= rendition_.width && cy <= rendition_.height &&
                       g_drawsFromRendition.load(std::memory_order_relaxed)));
        if (!fromRendition && !EnsurePicture()) return E_OUTOFMEMORY;
        // A window's surface is read by the window's own thread meanwhile.
        std::unique_lock<std::mutex> lock;
        if (hdc->window) {
            lock = std::unique_lock<std::mutex>(hdc->window->surfaceMutex);
            hdc->window->surfaceNeeded();
        }
        Bitmap& d = *hdc->bitmap;
        if (d.bitsPixel != 24 || d.width < 0 || d.height < 0 ||
            d.pixels.size() < (size_t)d.stride * (size_t)d.height || d.stride < d.width * 3)
            return E_FAIL;
        pic::DestView v;
        v.pixels = d.pixels.data();
        v.width = d.width;
        v.height = d.height;
        v.stride = d.stride;
        v.bottomUp = d.isDibSection && d.bottomUp;
        try {
            if (fromRendition) {
                if (!pic::RenderScaled(pic::ViewOf(rendition_), v, x, y, cx, cy, 0, 0, rendition_.width,
                                       rendition_.height))
                    return E_FAIL;
                MarkDrawn(hdc);
                return S_OK;
            }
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
            // HIMETRIC to source pixels; y is measured from the bottom edge.
            const double W = bm_.width, H = bm_.height;
            const double sx = (double)xSrc * W / hmWidth_;
            const double sw = (double)cxSrc * W / hmWidth_;
            const double sy = ((double)hmHeight_ - ySrc) * H / hmHeight_;
            const double sh = -(double)cySrc * H / hmHeight_;
            if (!pic::RenderScaled(s, v, x, y, cx, cy, sx, sy, sw, sh)) return E_FAIL;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        MarkDrawn(hdc);
        return S_OK;
    }

    PictureFormat Format() const {
        PictureFormat f;
        f.width = bm_.width;
        f.height = bm_.height;
        if (!rendition_.pixels.empty()) {
            f.bitsPixel = format_.bitsPixel;
            for (int i = 0; i < 3; ++i) f.masks[i] = format_.masks[i];
            f.palette = format_.palette;
        } else {
            f.bitsPixel = bm_.bitsPixel;
            for (int i = 0; i < 3; ++i) f.masks[i] = bm_.masks[i];
            f.palette = !bm_.palette.empty();
        }
        return f;
    }

    // Starts decoding the picture itself in the background when only the
    // rendition is held; EnsurePicture takes that decode when something
    // first needs the picture (and waits for it if it is still running).
    void StartFullDecode() {
        if (rendition_.pixels.empty() || worker_.joinable()) return;
        control_.background.store(true);
        try {
            worker_ = std::thread([this] {
                pic::DecodeOptions opt;
                opt.trueColor16 = trueColor16_;
                opt.maxPixels = maxPixels_;
                opt.control = &control_;
                try {
                    workerOk_ = pic::DecodePicture(source_->data(), source_->size(), opt, workerImage_);
                } catch (const std::bad_alloc&) {
                    workerOk_ = false;
                }
            });
        } catch (const std::system_error&) {
        }
    }

private:
    ~Picture() override {
        StopFullDecode();
        // Big pixels and the file's bytes are freed on the disposing thread:
        // a transition's first frame lets go of the picture before it.
        if (bm_.pixels.size() + rendition_.pixels.size() < kDisposeInBackgroundBytes) return;
        struct Held {
            pic::MemoryCharge charge;  // given back once the pixels are freed
            std::vector<uint8_t> pixels;
            pic::Image rendition;
            FileBytes source;
        } held;
        held.charge = std::move(charge_);
        held.pixels = std::move(bm_.pixels);
        held.rendition = std::move(rendition_);
        held.source = std::move(source_);
        DisposeInBackground(std::move(held));
    }

    void StopFullDecode() {
        if (!worker_.joinable()) return;
        control_.cancel.store(true);
        pic::WakeMemoryWaiters();
        worker_.join();
        workerImage_ = pic::Image();
    }

    void SetPicture(pic::Image&& img) {
        bm_.width = img.width;
        bm_.height = img.height;
        bm_.bitsPixel = img.bitsPixel;
        bm_.stride = img.stride;
        for (int i = 0; i < 3; ++i) bm_.masks[i] = img.masks[i];
        bm_.palette.resize(img.palette.size());
        for (size_t i = 0; i < img.palette.size(); ++i)
            bm_.palette[i] = RGBQUAD{img.palette[i].b, img.palette[i].g, img.palette[i].r, 0};
        bm_.pixels = std::move(img.pixels);
        charge_ = std::move(img.charge);
    }

    // The picture itself, decoded from the file's bytes when only the
    // rendition is held; the rendition and the bytes go then.
    bool EnsurePicture() {
        if (rendition_.pixels.empty()) return true;
        g_fullDecodes.fetch_add(1, std::memory_order_relaxed);
        pic::Image img;
        if (worker_.joinable()) {
            // Wanted now: its memory no longer waits for room.
            control_.background.store(false);
            pic::WakeMemoryWaiters();
            worker_.join();
            if (workerOk_) img = std::move(workerImage_);
            workerImage_ = pic::Image();
        }
        if (img.pixels.empty()) {
            pic::DecodeOptions opt;
            opt.trueColor16 = trueColor16_;
            opt.maxPixels = maxPixels_;
            try {
                if (!pic::DecodePicture(source_->data(), source_->size(), opt, img)) return false;
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        SetPicture(std::move(img));
        rendition_ = pic::Image();
        source_.reset();
        return true;
    }

    std::atomic<ULONG> refs_{1};
    bool trueColor16_ = false;
    uint64_t maxPixels_ = 0;
    pic::MemoryCharge charge_;  // what bm_.pixels holds of the picture memory budget (given back after it)
    Bitmap bm_;
    pic::Image rendition_;          // with its own charge
    FileBytes source_;              // the file's bytes, while only the rendition is held
    PictureFormat format_;          // while only the rendition is held: the picture's own format
    // The background decode of the picture itself (StartFullDecode); its
    // result is taken by EnsurePicture only, after the worker is joined.
    std::thread worker_;
    pic::DecodeControl control_;
    pic::Image workerImage_;
    bool workerOk_ = false;
    LONG hmWidth_ = 0, hmHeight_ = 0;
};

std::atomic<pic::RenditionSize> g_renditionSize{nullptr};

}  // namespace

IStream* CreateStreamOnMemory(const void* data, size_t size) {
    try {
        FileBytes bytes = MakeFileBytes(std::vector<uint8_t>((const uint8_t*)data, (const uint8_t*)data + size));
        return bytes ? new MemoryStream(std::move(bytes), false, 0) : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

IStream* CreateStreamOnPictureFile(const char* path) {
    FileBytes bytes;
    uint64_t ticket = 0;
    if (!ReadPictureFile(path, bytes, &ticket)) return nullptr;
    return new (std::nothrow) MemoryStream(std::move(bytes), true, ticket);
}

void StartFullPictureDecode(IPicture* picture) {
    if (Picture* p = dynamic_cast<Picture*>(picture)) p->StartFullDecode();
}

bool GetPictureFormat(IPicture* picture, PictureFormat* out) {
    const Picture* p = dynamic_cast<const Picture*>(picture);
    if (!p || !out) return false;
    *out = p->Format();
    return true;
}

uint64_t PictureFullDecodes() { return g_fullDecodes.load(); }

bool SetDrawsFromRendition(bool on) { return g_drawsFromRendition.exchange(on); }

void SetPictureRenditionSize(pic::RenditionSize size) { g_renditionSize.store(size); }
pic::RenditionSize PictureRenditionSize() { return g_renditionSize.load(); }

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
    opt.rendition = plat::PictureRenditionSize();
    pic::Image img;
    plat::FileBytes source;
    // The picture prefetched in the background, when it was decoded from
    // these very bytes for this screen; otherwise decode them now. A stream
    // on a file knows already which entry, if any, has its bytes.
    const plat::MemoryStream* shared = dynamic_cast<const plat::MemoryStream*>(lpstream);
    if (shared && !shared->Bytes()) shared = nullptr;  // a global block's
    const bool taken =
        shared && shared->Compared()
            ? plat::TakePrefetchedPicture(shared->Ticket(), disp.bitsPixel, img)
            : plat::TakePrefetchedPicture(lpstream->Data(), lpstream->Size(), disp.bitsPixel, img, &source);
    if (!taken && !pic::DecodePicture(lpstream->Data(), lpstream->Size(), opt, img)) return E_FAIL;
    // A rendition keeps the file's bytes to decode the picture from when it is wanted.
    try {
        if (img.naturalWidth == 0) source.reset();
        else if (shared) source = shared->Bytes();
        else if (!source || source->size() != lpstream->Size())
            source = plat::MakeFileBytes(std::vector<uint8_t>(lpstream->Data(), lpstream->Data() + lpstream->Size()));
        if (img.naturalWidth != 0 && !source) return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    IPicture* p = nullptr;
    try {
        p = new plat::Picture(std::move(img), disp.dpiX, disp.dpiY, std::move(source), opt);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *lplpvObj = p;
    return S_OK;
}
