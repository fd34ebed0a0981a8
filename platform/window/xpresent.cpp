// Presenting frames on an X11 window from the drawing thread: the surface is
// converted once into an image in the window's own pixel format, in memory
// shared with the X server where it offers that (MIT-SHM), and put on the
// window. The presenter has a display connection of its own, so that no
// other thread's connection is used from here; its calls are serialised by
// a lock. Two images take turns, so that a frame can be converted while the
// server still copies the one before.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/gdi/bands.h"
#include "platform/window/window_internal.h"

// Xlib last: its macros clash with other names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace plat {
namespace {

// Errors are dropped (a window can vanish at any time); one while an image
// is being attached means the server cannot share memory with us (it runs
// on another machine).
std::atomic<int> g_xErrors{0};
int IgnoreXError(::Display*, XErrorEvent*) {
    ++g_xErrors;
    return 0;
}

// B, G, R bytes to B, G, R, 0xFF words; `n` pixels.
void BgrToBgrx(const uint8_t* s, uint32_t* d, int n) {
    int x = 0;
    for (; x < n; ++x, s += 3) d[x] = (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16 | 0xFF000000u;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void BgrToBgrxSsse3(const uint8_t* s, uint32_t* d, int n) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    int x = 0;
    // Sixteen bytes are read for every four pixels (twelve bytes): the last
    // pixels of the row are left to the plain loop.
    if (((uintptr_t)d & 15) == 0) {
        // Past the caches: the server reads the image, not this thread.
        for (; x + 6 <= n; x += 4, s += 12) {
            __m128i v = _mm_loadu_si128((const __m128i*)s);
            _mm_stream_si128((__m128i*)(d + x), _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
        }
    } else {
        for (; x + 6 <= n; x += 4, s += 12) {
            __m128i v = _mm_loadu_si128((const __m128i*)s);
            _mm_storeu_si128((__m128i*)(d + x), _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
        }
    }
    BgrToBgrx(s, d + x, n - x);
}
#endif

void ConvertRow(const uint8_t* s, uint32_t* d, int n) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        BgrToBgrxSsse3(s, d, n);
        return;
    }
#endif
    BgrToBgrx(s, d, n);
}

}  // namespace

struct XPresenter::Image {
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shared = false;
    bool pending = false;  // put, and the server may still be reading it
    std::vector<uint8_t> own;  // the pixels of an unshared image
};

std::unique_ptr<XPresenter> XPresenter::Create(unsigned long xid, int width, int height) {
    XSetErrorHandler(IgnoreXError);
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return nullptr;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, (::Window)xid, &a)) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    std::unique_ptr<XPresenter> p(new XPresenter);
    p->dpy_ = dpy;
    p->xid_ = xid;
    p->visual_ = a.visual;
    p->depth_ = a.depth;
    p->gc_ = XCreateGC(dpy, (::Window)xid, 0, nullptr);
    p->width_ = std::max(1, width);
    p->height_ = std::max(1, height);
    const Visual* v = a.visual;
    p->rs_ = ShiftOf(v->red_mask), p->gs_ = ShiftOf(v->green_mask), p->bs_ = ShiftOf(v->blue_mask);
    p->rb_ = BitsOf(v->red_mask), p->gb_ = BitsOf(v->green_mask), p->bb_ = BitsOf(v->blue_mask);
    const bool shm = XShmQueryExtension(dpy);
    for (auto& img : p->images_) {
        img = std::make_unique<Image>();
        if (!shm || !p->makeShared(*img)) p->makeOwn(*img);
        if (!img->image) return nullptr;
    }
    return p;
}

bool XPresenter::makeShared(Image& img) {
    img.image = XShmCreateImage(dpy_, (Visual*)visual_, (unsigned)depth_, ZPixmap, nullptr, &img.shm,
                                (unsigned)width_, (unsigned)height_);
    if (!img.image) return false;
    img.shm.shmid = shmget(IPC_PRIVATE, (size_t)img.image->bytes_per_line * (size_t)height_, IPC_CREAT | 0600);
    if (img.shm.shmid < 0) {
        XDestroyImage(img.image);
        img.image = nullptr;
        return false;
    }
    img.shm.shmaddr = img.image->data = (char*)shmat(img.shm.shmid, nullptr, 0);
    img.shm.readOnly = True;
    const int errorsBefore = g_xErrors.load();
    bool ok = img.shm.shmaddr != (char*)-1 && XShmAttach(dpy_, &img.shm);
    if (ok) {
        XSync(dpy_, False);
        ok = g_xErrors.load() == errorsBefore;
        if (!ok) XShmDetach(dpy_, &img.shm);
    }
    // Gone once both sides have let go, however the process ends.
    shmctl(img.shm.shmid, IPC_RMID, nullptr);
    if (!ok) {
        if (img.shm.shmaddr != (char*)-1) shmdt(img.shm.shmaddr);
        img.image->data = nullptr;
        XDestroyImage(img.image);
        img.image = nullptr;
        return false;
    }
    std::memset(img.image->data, 0, (size_t)img.image->bytes_per_line * (size_t)height_);
    img.shared = true;
    return true;
}

void XPresenter::makeOwn(Image& img) {
    const int bpp = depth_ > 16 ? 32 : (depth_ > 8 ? 16 : 8);
    const int stride = ((width_ * bpp / 8) + 3) & ~3;
    img.own.assign((size_t)stride * (size_t)height_, 0);
    img.image = XCreateImage(dpy_, (Visual*)visual_, (unsigned)depth_, ZPixmap, 0, (char*)img.own.data(),
                             (unsigned)width_, (unsigned)height_, 32, stride);
}

XPresenter::~XPresenter() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dpy_) return;
    XSync(dpy_, False);
    for (auto& img : images_) {
        if (!img || !img->image) continue;
        if (img->shared) {
            XShmDetach(dpy_, &img->shm);
            shmdt(img->shm.shmaddr);
        }
        img->image->data = nullptr;  // not Xlib's to free
        XDestroyImage(img->image);
    }
    if (gc_) XFreeGC(dpy_, (GC)gc_);
    XCloseDisplay(dpy_);
}

void XPresenter::convertRow(const uint8_t* s, XImage* image, int y, int w, bool native) {
    if (native) {
        ConvertRow(s, (uint32_t*)(image->data + (size_t)y * image->bytes_per_line), w);
        return;
    }
    for (int x = 0; x < w; ++x, s += 3) {
        unsigned long px = ((unsigned long)(s[2] >> (8 - rb_)) << rs_) | ((unsigned long)(s[1] >> (8 - gb_)) << gs_) |
                           ((unsigned long)(s[0] >> (8 - bb_)) << bs_);
        XPutPixel(image, x, y, px);
    }
}

bool XPresenter::nativeImage(const XImage* image) const {
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && rs_ == 16 && gs_ == 8 && bs_ == 0 &&
           rb_ == 8 && gb_ == 8 && bb_ == 8;
}

void XPresenter::convert(const Bitmap& f, int modeW, int modeH, XImage* image, Bitmap* copy) {
    const int w = std::min(f.width, image->width), h = std::min(f.height, image->height);
    const bool native = nativeImage(image);
    const Bitmap* src = &f;
    if (modeW > 0 && modeH > 0 && (modeW < f.width || modeH < f.height)) {
        ScaleForMode(f, modeW, modeH, scaled_);
        src = &scaled_;
    }
    const int copyW = copy ? std::min(f.width, copy->width) : 0;
    auto band = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // The row just copied is still in the cache when it is
            // converted: one pass over the source for both.
            if (copy && y < copy->height) std::memcpy(copy->row(y), f.row(y), (size_t)copyW * 3);
            convertRow(src->row(y), image, y, w, native);
        }
    };
    // One core cannot move a large frame at the memory's speed: bands of a
    // large frame go to the drawing layer's helper threads (XPutPixel is no
    // call to the server, so the slow path may run in bands too).
    gdi::ForRowBands(h, (size_t)w * (size_t)h * 4, band);
}

void XPresenter::put(Image& img) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_sfence();  // the streamed stores of the conversion are visible first
#endif
    if (img.shared) {
        XShmPutImage(dpy_, (::Window)xid_, (GC)gc_, img.image, 0, 0, 0, 0, (unsigned)width_, (unsigned)height_, False);
        img.pending = true;
    } else {
        XPutImage(dpy_, (::Window)xid_, (GC)gc_, img.image, 0, 0, 0, 0, (unsigned)width_, (unsigned)height_);
    }
    XFlush(dpy_);
}

void XPresenter::present(const Bitmap& surface, int modeW, int modeH, bool show, Bitmap* copy,
                         const std::function<std::vector<std::pair<int, int>>()>& drawOnCopy) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int next = (last_ + 1) % 2;
    Image& img = *images_[next];
    if (img.pending) {
        // The server may still read it: wait until it has handled every
        // request so far (the put of two frames ago long since).
        XSync(dpy_, False);
        for (auto& i : images_) i->pending = false;
    }
    convert(surface, modeW, modeH, img.image, copy);
    if (copy && drawOnCopy) {
        // What was drawn on the copy replaces those rows of the image.
        const bool native = nativeImage(img.image);
        const int w = std::min({surface.width, copy->width, img.image->width});
        const int h = std::min(copy->height, img.image->height);
        for (auto [y0, y1] : drawOnCopy())
            for (int y = std::max(y0, 0); y < std::min(y1, h); ++y) convertRow(copy->row(y), img.image, y, w, native);
    }
    last_ = next;
    if (show) put(img);
}

void XPresenter::readBack(Bitmap& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    const XImage* image = images_[last_]->image;
    if (!nativeImage(image)) return;
    const int w = std::min(out.width, image->width), h = std::min(out.height, image->height);
    for (int y = 0; y < h; ++y) {
        const uint32_t* s = (const uint32_t*)(image->data + (size_t)y * image->bytes_per_line);
        uint8_t* d = out.row(y);
        for (int x = 0; x < w; ++x, d += 3) {
            d[0] = (uint8_t)s[x];
            d[1] = (uint8_t)(s[x] >> 8);
            d[2] = (uint8_t)(s[x] >> 16);
        }
    }
}

bool XPresenter::native() const { return nativeImage(images_[0]->image); }

void XPresenter::repaint() {
    std::lock_guard<std::mutex> lock(mutex_);
    put(*images_[last_]);
}

void XPresenter::sync() {
    std::lock_guard<std::mutex> lock(mutex_);
    XSync(dpy_, False);
    for (auto& i : images_) i->pending = false;
}

bool XPresenter::shared() const { return images_[0]->shared; }

}  // namespace plat
