#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/pictures/pictures.h"
#include "saver/effects/pixel/picture_pass.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "platform/picture/image.h"

namespace {

// The unchanged pixels of the picture the running pass works on: the picture
// is followed from its load; its copy is taken before the first pass changes
// it (a picture computed at its shown size is never changed, and never copied).
// Its pixel memory is noted when a pass first asks for its pixels: until then
// the picture may not even be decoded (a picture kept at its drawn size), and
// its pixels are unchanged.
struct UnchangedCopy {
    IPicture* lpPicture = nullptr;  // the picture object followed
    BYTE* lpBits = nullptr;         // its pixel memory, once asked for (null before)
    size_t nSize = 0;               // bytes of pixel memory (stride x rows)
    std::unique_ptr<BYTE[]> lpCopy;
    size_t nCapacity = 0;
    pic::MemoryCharge charge;       // nCapacity bytes of the picture memory budget
    bool bHasCopy = false;          // lpCopy holds the picture's unchanged pixels
    bool bChanged = false;          // the picture's pixels differ from the unchanged ones
};

UnchangedCopy g_Unchanged;
bool g_bShownSize = true;

// Forgets the picture as shown (defined with it, below).
void ForgetShown();

// A picture's copy is read in full every frame: in huge pages it is faulted
// in once with far fewer faults and walked with far fewer TLB misses. Only
// the 2 MB pages wholly inside the block are advised (before they are
// touched).
void AdviseHugePages(BYTE* lpBlock, size_t nSize) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = (uintptr_t)2 << 20;
    if (nSize < 4 * kHuge) return;
    const uintptr_t b = ((uintptr_t)lpBlock + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t e = ((uintptr_t)lpBlock + nSize) & ~(kHuge - 1);
    if (e > b) madvise((void*)b, e - b, MADV_HUGEPAGE);
#else
    (void)lpBlock;
    (void)nSize;
#endif
}

size_t BufferSize(const PICTUREBUFFER& buf) { return (size_t)buf.nStride * (size_t)buf.nHeight; }

// Starts following a picture just loaded (its pixels are the unchanged ones).
void FollowPicture(IPicture* lpPicture) {
    g_Unchanged.lpPicture = lpPicture;
    g_Unchanged.lpBits = nullptr;
    g_Unchanged.nSize = 0;
    g_Unchanged.bHasCopy = false;
    g_Unchanged.bChanged = false;
}

// Notes the followed picture's pixel memory the first time its pixels are
// asked for (they are unchanged then).
void NotePixels(IPicture* lpPicture, const PICTUREBUFFER& buf) {
    if (!lpPicture || g_Unchanged.lpPicture != lpPicture || g_Unchanged.lpBits) return;
    g_Unchanged.lpBits = buf.lpBits;
    g_Unchanged.nSize = BufferSize(buf);
}

// Copies the followed picture's pixels while they are still unchanged.
void TakeUnchangedCopy() {
    if (!g_Unchanged.lpPicture || g_Unchanged.bHasCopy || g_Unchanged.bChanged) return;
    const size_t nSize = g_Unchanged.nSize;
    if (nSize > g_Unchanged.nCapacity) {
        g_Unchanged.lpCopy.reset();
        g_Unchanged.nCapacity = 0;
        // Counted with the other picture buffers: a picture decoded in the
        // background makes way for it.
        pic::ChargeNeeded(nSize, g_Unchanged.charge);
        // Without room for a copy every reload decodes the file again.
        BYTE* lpNew = new (std::nothrow) BYTE[nSize];
        if (!lpNew) {
            g_Unchanged.charge.Release();
            return;
        }
        AdviseHugePages(lpNew, nSize);
        g_Unchanged.lpCopy.reset(lpNew);
        g_Unchanged.nCapacity = nSize;
    }
    std::memcpy(g_Unchanged.lpCopy.get(), g_Unchanged.lpBits, nSize);
    g_Unchanged.bHasCopy = true;
}

bool HoldsUnchanged(IPicture* lpPicture, const PICTUREBUFFER* lpBuf) {
    if (!lpPicture || g_Unchanged.lpPicture != lpPicture) return false;
    if (!g_Unchanged.lpBits) {
        // Its pixels were never asked for: nothing changed them.
        if (!lpBuf) return true;
        NotePixels(lpPicture, *lpBuf);
    }
    PICTUREBUFFER buf;
    if (!lpBuf) {
        if (!GetPictureBuffer(lpPicture, &buf)) return false;
        lpBuf = &buf;
    }
    return lpBuf->lpBits == g_Unchanged.lpBits && BufferSize(*lpBuf) == g_Unchanged.nSize &&
           (g_Unchanged.bHasCopy || !g_Unchanged.bChanged);
}

// What the loader's read of the whole file needs: a plain file that opens
// and is not empty. Opened without blocking, so that a FIFO put in the
// picture's place cannot stall the frame.
bool FileStillReadable(const char* szPath) {
    if (!szPath) return false;
    const int fd = open(szPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    const bool bOk = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                     (uint64_t)st.st_size <= UINT32_MAX;
    close(fd);
    return bOk;
}

int LoadPassPicture(LPVIEWINFO lpVInfo) {
    if (LoadCurrentPicture(lpVInfo) != 1) return 0;
    FollowPicture(lpVInfo->lpPicture);
    ForgetShown();
    return 1;
}

// Brings the current picture back to its unchanged pixels; 0 when the file
// cannot be loaded again.
int ReloadPassPicture(LPVIEWINFO lpVInfo) {
    if (!lpVInfo->lpPictureList || lpVInfo->nPictureIndex < 0 || lpVInfo->nPictureIndex >= lpVInfo->nPictureCount) {
        return 0;
    }
    if (HoldsUnchanged(lpVInfo->lpPicture, nullptr)) {
        return FileStillReadable(lpVInfo->lpPictureList[lpVInfo->nPictureIndex]) ? 1 : 0;
    }
    return LoadPassPicture(lpVInfo);
}

// Returns where the unchanged pixels of the buffer are. Unless the caller
// rewrites every pixel from them, they are copied back into the buffer.
const BYTE* Unchanged(IPicture* lpPicture, const PICTUREBUFFER& buf, bool bRewritesAll) {
    if (!HoldsUnchanged(lpPicture, &buf)) return buf.lpBits;
    TakeUnchangedCopy();
    if (!g_Unchanged.bHasCopy) return buf.lpBits;
    if (bRewritesAll) return g_Unchanged.lpCopy.get();
    if (g_Unchanged.bChanged) {
        std::memcpy(buf.lpBits, g_Unchanged.lpCopy.get(), g_Unchanged.nSize);
        g_Unchanged.bChanged = false;
    }
    return buf.lpBits;
}

// Brings a followed picture that a pass has changed back to its unchanged
// pixels; false when it is changed and there is no copy to do it from. Its
// pixels are asked for only when it was changed.
bool RestoreUnchanged(IPicture* lpPicture) {
    if (lpPicture != g_Unchanged.lpPicture || !g_Unchanged.bChanged) return true;
    PICTUREBUFFER buf;
    if (!GetPictureBuffer(lpPicture, &buf)) return false;
    if (!HoldsUnchanged(lpPicture, &buf) || !g_Unchanged.bHasCopy) return false;
    std::memcpy(buf.lpBits, g_Unchanged.lpCopy.get(), g_Unchanged.nSize);
    g_Unchanged.bChanged = false;
    return true;
}

// One Render call of the placement.
struct RENDERCALL {
    LONG x, y, cx, cy;
    OLE_XPOS_HIMETRIC xSrc;
    OLE_YPOS_HIMETRIC ySrc;
    OLE_XSIZE_HIMETRIC cxSrc;
    OLE_YSIZE_HIMETRIC cySrc;
};

// Stands in for the loaded picture while the placement runs: it answers for
// the picture and, instead of drawing it, notes where it would be drawn and
// hands the drawing to `draw` (none: nothing is drawn).
class PlacementHook final : public IPicture {
public:
    using Draw = std::function<HRESULT(HDC, const RENDERCALL&)>;
    PlacementHook(IPicture* lpReal, Draw draw) : lpReal_(lpReal), draw_(std::move(draw)) {}
    ~PlacementHook() override = default;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT get_Handle(OLE_HANDLE* p) override { return lpReal_->get_Handle(p); }
    HRESULT get_Type(short* p) override { return lpReal_->get_Type(p); }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* p) override { return lpReal_->get_Width(p); }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* p) override { return lpReal_->get_Height(p); }
    HRESULT Render(HDC hdc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                   OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT* pRcWBounds) override {
        bDrawn_ = true;
        rcDrawn_ = RECT{x, y, x + cx, y + cy};
        if (!draw_) return S_OK;
        // Only the whole picture, upright, is drawn through the pass.
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        lpReal_->get_Width(&w);
        lpReal_->get_Height(&h);
        if (cx <= 0 || cy <= 0 || xSrc != 0 || ySrc != h || cxSrc != w || cySrc != -h)
            return lpReal_->Render(hdc, x, y, cx, cy, xSrc, ySrc, cxSrc, cySrc, pRcWBounds);
        return draw_(hdc, RENDERCALL{x, y, cx, cy, xSrc, ySrc, cxSrc, cySrc});
    }
    IPicture* Real() const { return lpReal_; }
    bool Drawn() const { return bDrawn_; }
    RECT DrawnRect() const { return rcDrawn_; }

private:
    IPicture* lpReal_;
    Draw draw_;
    bool bDrawn_ = false;
    RECT rcDrawn_{0, 0, 0, 0};
};

// A 24-bit top-down DIB section of w x h in a memory device context.
struct DibBuffer {
    HDC hdc = nullptr;
    HBITMAP hbm = nullptr;
    HGDIOBJ hOld = nullptr;
    BYTE* lpBits = nullptr;
    int nWidth = 0, nHeight = 0;
    ptrdiff_t nStride = 0;

    bool Make(int w, int h) {
        if (hdc && nWidth == w && nHeight == h) return true;
        Free();
        BITMAPINFO bmi;
        std::memset(&bmi, 0, sizeof(bmi));
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = w;
        bmi.bmiHeader.biHeight = -h;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 24;
        bmi.bmiHeader.biCompression = BI_RGB;
        void* lpv = nullptr;
        hdc = CreateCompatibleDC(0);
        hbm = hdc ? CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, &lpv, nullptr, 0) : nullptr;
        if (!hbm || !lpv) {
            Free();
            return false;
        }
        hOld = SelectObject(hdc, hbm);
        lpBits = (BYTE*)lpv;
        nWidth = w;
        nHeight = h;
        nStride = (ptrdiff_t)(((size_t)w * 3 + 3) & ~(size_t)3);
        return true;
    }
    void Free() {
        if (hdc && hOld) SelectObject(hdc, hOld);
        if (hbm) DeleteObject(hbm);
        if (hdc) DeleteDC(hdc);
        hdc = nullptr;
        hbm = nullptr;
        hOld = nullptr;
        lpBits = nullptr;
        nWidth = nHeight = 0;
        nStride = 0;
    }
};

// The picture as shown, unchanged, and the frame made from it: the visible
// part of the drawn rectangle, drawn once for a picture and a rectangle. Both
// buffers have the client's size, whatever part of it a picture covers, and
// are kept from one transition to the next (their memory is first touched
// once, not in the first frame of every transition); they are made again
// only for another client size.
struct ShownBuffers {
    DibBuffer unchanged, out;
    pic::MemoryCharge charge;  // what both hold of the picture memory budget
    IPicture* lpPicture = nullptr;  // what `unchanged` shows: the picture and where it is drawn
    RENDERCALL call{};
    int nClientWidth = 0, nClientHeight = 0;

    // Both buffers at the client's size; false when memory is short.
    bool Ready(int CW, int CH) {
        if (unchanged.hdc && out.hdc && unchanged.nWidth == CW && unchanged.nHeight == CH && out.nWidth == CW &&
            out.nHeight == CH)
            return true;
        Free();
        pic::ChargeNeeded(2 * (size_t)CH * (((size_t)CW * 3 + 3) & ~(size_t)3), charge);
        if (!unchanged.Make(CW, CH) || !out.Make(CW, CH)) {
            Free();
            return false;
        }
        return true;
    }
    void Free() {
        unchanged.Free();
        out.Free();
        charge.Release();
        lpPicture = nullptr;
    }
};
ShownBuffers g_Shown;

void ForgetShown() { g_Shown.lpPicture = nullptr; }

bool SameCall(const RENDERCALL& a, const RENDERCALL& b) {
    return a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy && a.xSrc == b.xSrc && a.ySrc == b.ySrc &&
           a.cxSrc == b.cxSrc && a.cySrc == b.cySrc;
}

// The placement's drawing of the picture through a shown-size pass: the
// visible part of the rectangle computed from the unchanged picture as drawn.
// A picture followed by the pass is never changed while it is computed at its
// shown size, so its drawing is kept for the picture and the call.
HRESULT DrawShown(LPVIEWINFO lpVInfo, IPicture* lpReal, HDC hdc, const RENDERCALL& call, const PICTUREBUFFER& fmt,
                  const PICTUREPASS* lpPass) {
    const int CW = lpVInfo->nClientWidth, CH = lpVInfo->nClientHeight;
    const int64_t vx0 = std::max<int64_t>(call.x, 0), vx1 = std::min<int64_t>((int64_t)call.x + call.cx, CW);
    const int64_t vy0 = std::max<int64_t>(call.y, 0), vy1 = std::min<int64_t>((int64_t)call.y + call.cy, CH);
    if (vx0 >= vx1 || vy0 >= vy1) return S_OK;
    const int w = (int)(vx1 - vx0), h = (int)(vy1 - vy0);
    if (!lpReal || g_Shown.lpPicture != lpReal || !SameCall(g_Shown.call, call) ||
        g_Shown.nClientWidth != CW || g_Shown.nClientHeight != CH) {
        g_Shown.lpPicture = nullptr;
        if (!lpReal || !g_Shown.Ready(CW, CH)) return E_OUTOFMEMORY;
        if (!lpPass->lpfnShownReadsUnchanged || lpPass->lpfnShownReadsUnchanged()) {
            // The buffer's corner is the visible rectangle's; what the drawing
            // puts beyond that rectangle's w x h is never read.
            const HRESULT hr = lpReal->Render(g_Shown.unchanged.hdc, (LONG)(call.x - vx0), (LONG)(call.y - vy0),
                                              call.cx, call.cy, call.xSrc, call.ySrc, call.cxSrc, call.cySrc, nullptr);
            if (FAILED(hr)) return hr;
            g_Shown.lpPicture = lpReal;
            g_Shown.call = call;
            g_Shown.nClientWidth = CW;
            g_Shown.nClientHeight = CH;
        }
    }
    SHOWNFRAME frame;
    frame.lpUnchanged = g_Shown.lpPicture ? g_Shown.unchanged.lpBits : nullptr;
    frame.lpOut = g_Shown.out.lpBits;
    frame.nWidth = w;
    frame.nHeight = h;
    frame.nStride = g_Shown.out.nStride;
    frame.nLeft = (int)(vx0 - call.x);
    frame.nTop = (int)(vy0 - call.y);
    frame.nDrawnWidth = call.cx;
    frame.nDrawnHeight = call.cy;
    frame.nPictureWidth = fmt.nWidth;
    frame.nPictureHeight = fmt.nHeight;
    lpPass->lpfnShownPass(&frame);
    return BitBlt(hdc, (int)vx0, (int)vy0, w, h, g_Shown.out.hdc, 0, 0, SRCCOPY) ? S_OK : E_FAIL;
}

}  // namespace

void DiscardPassPicture(void) {
    g_Unchanged.lpPicture = nullptr;
    g_Unchanged.bHasCopy = false;
    g_Unchanged.bChanged = false;
    g_Unchanged.lpCopy.reset();
    g_Unchanged.nCapacity = 0;
    g_Unchanged.charge.Release();
    ForgetShown();
}

void FreeShownBuffers(void) { g_Shown.Free(); }

size_t ShownBufferBytes(void) { return g_Shown.charge.Bytes(); }

int GetShownScratch(LPVIEWINFO lpVInfo, SHOWNSCRATCH* lpScratch) {
    if (!g_Shown.Ready(lpVInfo->nClientWidth, lpVInfo->nClientHeight)) return 0;
    lpScratch->hdc = g_Shown.out.hdc;
    lpScratch->lpBits = g_Shown.out.lpBits;
    lpScratch->nStride = g_Shown.out.nStride;
    return 1;
}

bool SetShownSizePasses(bool bOn) {
    const bool bWas = g_bShownSize;
    g_bShownSize = bOn;
    return bWas;
}

bool ShownSizePassesOn(void) { return g_bShownSize; }

int ProbePlacement(LPVIEWINFO lpVInfo, RECT* lpDrawn) {
    if (!lpVInfo->lpPicture) return 0;
    PlacementHook hook(lpVInfo->lpPicture, nullptr);
    lpVInfo->lpPicture = &hook;
    PlacePicture(0, 0);
    lpVInfo->lpPicture = hook.Real();
    if (!hook.Drawn()) return 0;
    *lpDrawn = hook.DrawnRect();
    return 1;
}

bool IsDrawnOneToOne(const PICTUREBUFFER* lpBuffer, const RECT* lpDrawn) {
    return lpDrawn->right - lpDrawn->left == lpBuffer->nWidth && lpDrawn->bottom - lpDrawn->top == lpBuffer->nHeight;
}

void RunPicturePassFrame(LPVIEWINFO lpVInfo, const PICTUREPASS* lpPass) {
    // 1, 2: the picture, unchanged.
    if (lpVInfo->bBegun != 1) {
        if (lpVInfo->nPictureCount <= 0 || !lpVInfo->lpPictureList) return;
        NextPictureIndex(lpVInfo);
        if (!LoadPassPicture(lpVInfo)) return;
    } else if (!ReloadPassPicture(lpVInfo)) {
        lpVInfo->bBegun = 0;
        DiscardPassPicture();
        return;
    }
    lpVInfo->bBegun = 1;

    // 3: the pass, or the fallback. The picture's pixels are asked for only
    // when they are walked (a picture kept at its drawn size is decoded then).
    PICTUREBUFFER fmt, buf;
    const bool bHasFormat = GetPictureFormat(lpVInfo->lpPicture, &fmt) == 1;
    bool bWalk = bHasFormat && fmt.nBitsPixel >= 16 && IsPathPixelFormat(&fmt, lpPass->nPath) == 1;
    RECT rcDrawn;
    if (bWalk && g_bShownSize && lpPass->lpfnShownPass && ProbePlacement(lpVInfo, &rcDrawn) == 1 &&
        !IsDrawnOneToOne(&fmt, &rcDrawn) && RestoreUnchanged(lpVInfo->lpPicture)) {
        // 3, 4 at the shown size: the placement draws through the pass.
        IPicture* lpReal = lpVInfo->lpPicture;
        PlacementHook hook(lpReal, [&](HDC hdc, const RENDERCALL& call) {
            return DrawShown(lpVInfo, lpReal, hdc, call, fmt, lpPass);
        });
        const int bNewRandom = lpPass->lpfnNewRandom ? lpPass->lpfnNewRandom() : 0;
        lpVInfo->lpPicture = &hook;
        PlacePicture(bNewRandom, 0);
        lpVInfo->lpPicture = hook.Real();
    } else {
        if (bWalk)
            bWalk = GetPictureBuffer(lpVInfo->lpPicture, &buf) == 1 && IsPathPixelFormat(&buf, lpPass->nPath) == 1;
        if (bWalk) {
            const BYTE* lpUnchanged = Unchanged(lpVInfo->lpPicture, buf, lpPass->bRewritesAll == 1);
            lpPass->lpfnPass(&buf, lpUnchanged);
            if (HoldsUnchanged(lpVInfo->lpPicture, &buf)) g_Unchanged.bChanged = true;
        } else {
            if (bHasFormat) RestoreUnchanged(lpVInfo->lpPicture);
            if (lpPass->bFallbackEndsFrame == 1) {
                // The fallback may load pictures of its own: the copy is stale.
                DiscardPassPicture();
                lpPass->lpfnFallback(lpVInfo);
                return;
            }
            lpPass->lpfnFallback(lpVInfo);
        }
        // 4: the placement.
        PlacePicture(lpPass->lpfnNewRandom ? lpPass->lpfnNewRandom() : 0, 0);
    }

    // 5: the effect's step.
    if (lpPass->lpfnStep) lpPass->lpfnStep(lpVInfo);

    // 6: commit and show.
    CommitPicture();
    PresentBack();

    if (lpPass->lpfnAfterPresent) lpPass->lpfnAfterPresent(lpVInfo);

    // The picture is done with (the transition ended, or the next call
    // loads the next picture): the copy's memory goes back now.
    if (lpVInfo->bBegun != 1) DiscardPassPicture();
}
