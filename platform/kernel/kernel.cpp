// Global memory blocks, the debugger trace and the module file name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unistd.h>
#include <unordered_map>

#include "platform/win32.h"

namespace {

struct GlobalBlock {
    UINT flags = 0;
    size_t size = 0;
    int locks = 0;
    void* data = nullptr;
};

struct GlobalTable {
    std::mutex mutex;
    // Handle -> block. A fixed block's handle is its memory; a movable one's
    // handle is the block record itself.
    std::unordered_map<void*, GlobalBlock*> blocks;
};

GlobalTable& Table() {
    static GlobalTable* t = new GlobalTable;
    return *t;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes) {
    GlobalBlock* b = new (std::nothrow) GlobalBlock;
    if (!b) return nullptr;
    b->flags = uFlags;
    b->size = dwBytes;
    // Blocks always start zeroed; one byte at least so that the memory has
    // an address of its own.
    b->data = std::calloc(dwBytes ? dwBytes : 1, 1);
    if (!b->data) {
        delete b;
        return nullptr;
    }
    void* handle = (uFlags & GMEM_MOVEABLE) ? (void*)b : b->data;
    GlobalTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.blocks[handle] = b;
    return handle;
}

LPVOID GlobalLock(HGLOBAL hMem) {
    GlobalTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.blocks.find(hMem);
    if (it == t.blocks.end()) return nullptr;
    GlobalBlock* b = it->second;
    // A movable block of size 0 has no memory to lock.
    if ((b->flags & GMEM_MOVEABLE) && b->size == 0) return nullptr;
    if (b->flags & GMEM_MOVEABLE) b->locks++;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    GlobalTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.blocks.find(hMem);
    if (it == t.blocks.end()) return FALSE;
    GlobalBlock* b = it->second;
    if (b->locks > 0) b->locks--;
    return b->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    GlobalBlock* b = nullptr;
    {
        GlobalTable& t = Table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.blocks.find(hMem);
        if (it == t.blocks.end()) return hMem;  // not a block: failure
        b = it->second;
        t.blocks.erase(it);
    }
    std::free(b->data);
    delete b;
    return nullptr;
}

size_t GlobalSize(HGLOBAL hMem) {
    GlobalTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.blocks.find(hMem);
    return it == t.blocks.end() ? 0 : it->second->size;
}

void OutputDebugStringA(LPCSTR s) {
    static const bool enabled = std::getenv("ORRELUN_DEBUG") != nullptr;
    if (!enabled || !s) return;
    std::fputs(s, stderr);
    std::fflush(stderr);
}

DWORD GetModuleFileNameA(HINSTANCE /*hModule*/, LPSTR lpFilename, DWORD nSize) {
    if (!lpFilename || nSize == 0) return 0;
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        lpFilename[0] = '\0';
        return 0;
    }
    if ((DWORD)n >= nSize) {
        // Truncated, as the platform does: nSize - 1 bytes and the terminator.
        std::memcpy(lpFilename, buf, nSize - 1);
        lpFilename[nSize - 1] = '\0';
        return nSize;
    }
    std::memcpy(lpFilename, buf, (size_t)n);
    lpFilename[n] = '\0';
    return (DWORD)n;
}
