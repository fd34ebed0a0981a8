#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/pictures/pictures.h"
#include "saver/effects/pixel/picture_pass.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/picture/image.h"

namespace {

// The unchanged pixels of the picture the running pass works on.
struct UnchangedCopy {
    IPicture* lpPicture = nullptr;  // the picture object the copy belongs to
    BYTE* lpBits = nullptr;         // its pixel memory when the copy was taken
    size_t nSize = 0;               // bytes of pixel memory (stride x rows)
    std::unique_ptr<BYTE[]> lpCopy;
    size_t nCapacity = 0;
    pic::MemoryCharge charge;       // nCapacity bytes of the picture memory budget
    bool bChanged = false;          // the picture's pixels differ from the copy
};

UnchangedCopy g_Unchanged;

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

void TakeUnchangedCopy(IPicture* lpPicture) {
    g_Unchanged.lpPicture = nullptr;
    g_Unchanged.bChanged = false;
    PICTUREBUFFER buf;
    if (!lpPicture || !GetPictureBuffer(lpPicture, &buf)) return;
    const size_t nSize = BufferSize(buf);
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
    std::memcpy(g_Unchanged.lpCopy.get(), buf.lpBits, nSize);
    g_Unchanged.lpPicture = lpPicture;
    g_Unchanged.lpBits = buf.lpBits;
    g_Unchanged.nSize = nSize;
}

bool HoldsUnchanged(IPicture* lpPicture, const PICTUREBUFFER* lpBuf) {
    if (!lpPicture || g_Unchanged.lpPicture != lpPicture) return false;
    PICTUREBUFFER buf;
    if (!lpBuf) {
        if (!GetPictureBuffer(lpPicture, &buf)) return false;
        lpBuf = &buf;
    }
    return lpBuf->lpBits == g_Unchanged.lpBits && BufferSize(*lpBuf) == g_Unchanged.nSize;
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
    TakeUnchangedCopy(lpVInfo->lpPicture);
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
    if (bRewritesAll) return g_Unchanged.lpCopy.get();
    if (g_Unchanged.bChanged) {
        std::memcpy(buf.lpBits, g_Unchanged.lpCopy.get(), g_Unchanged.nSize);
        g_Unchanged.bChanged = false;
    }
    return buf.lpBits;
}

}  // namespace

void DiscardPassPicture(void) {
    g_Unchanged.lpPicture = nullptr;
    g_Unchanged.bChanged = false;
    g_Unchanged.lpCopy.reset();
    g_Unchanged.nCapacity = 0;
    g_Unchanged.charge.Release();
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

    // 3: the pass, or the fallback.
    PICTUREBUFFER buf;
    const bool bHasBuffer = GetPictureBuffer(lpVInfo->lpPicture, &buf) == 1;
    const bool bWalk = bHasBuffer && buf.nBitsPixel >= 16 && IsPathPixelFormat(&buf, lpPass->nPath) == 1;
    if (bWalk) {
        const BYTE* lpUnchanged = Unchanged(lpVInfo->lpPicture, buf, lpPass->bRewritesAll == 1);
        lpPass->lpfnPass(&buf, lpUnchanged);
        if (HoldsUnchanged(lpVInfo->lpPicture, &buf)) g_Unchanged.bChanged = true;
    } else {
        if (bHasBuffer) Unchanged(lpVInfo->lpPicture, buf, false);
        if (lpPass->bFallbackEndsFrame == 1) {
            // The fallback may load pictures of its own: the copy is stale.
            DiscardPassPicture();
            lpPass->lpfnFallback(lpVInfo);
            return;
        }
        lpPass->lpfnFallback(lpVInfo);
    }

    // 4, 5: placement and the effect's step.
    PlacePicture(lpPass->lpfnNewRandom ? lpPass->lpfnNewRandom() : 0, 0);
    if (lpPass->lpfnStep) lpPass->lpfnStep(lpVInfo);

    // 6: commit and show.
    CommitPicture();
    PresentBack();

    if (lpPass->lpfnAfterPresent) lpPass->lpfnAfterPresent(lpVInfo);

    // The picture is done with (the transition ended, or the next call
    // loads the next picture): the copy's memory goes back now.
    if (lpVInfo->bBegun != 1) DiscardPassPicture();
}
