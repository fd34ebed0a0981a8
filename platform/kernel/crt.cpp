// The runtime library's helpers: the random generator, path splitting and
// comparisons without letter case.
#include <cstring>

#include "platform/win32.h"

namespace {
// Each thread has its own sequence, starting from state 1; crt_srand reseeds just the calling
// thread.
thread_local uint32_t t_randState = 1;

inline int LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Copies [begin, end) into out (at most MAX_PATH - 1 bytes) when out is given.
void CopyPart(char* out, const char* begin, const char* end) {
    if (!out) return;
    size_t n = (size_t)(end - begin);
    // Longer parts are cut without notice; a buffer of MAX_PATH bytes holds any result.
    if (n > MAX_PATH - 1) n = MAX_PATH - 1;
    std::memcpy(out, begin, n);
    out[n] = '\0';
}
}  // namespace

void crt_srand(unsigned int seed) { t_randState = seed; }

uint32_t* crt_rand_state(void) { return &t_randState; }

int crt_rand(void) {
    // Unsigned arithmetic wraps modulo 2^32. From state 1 the new state is 2745024, whose bits 16
    // to 30 give 41.
    t_randState = t_randState * 214013u + 2531011u;
    return (int)((t_randState >> 16) & 0x7fff);
}

void crt_splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    if (drive) drive[0] = '\0';
    if (!path) path = "";
    const char* end = path + std::strlen(path);
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    // Searched in the name alone, so a dot in a folder does not count: "/a.b/c.tar.gz" gives
    // "/a.b/", "c.tar" and ".gz".
    const char* dot = std::strrchr(name, '.');
    if (!dot) dot = end;
    CopyPart(dir, path, name);
    CopyPart(fname, name, dot);
    CopyPart(ext, dot, end);
}

int crt_stricmp(const char* a, const char* b) {
    for (;; a++, b++) {
        int ca = LowerAscii((unsigned char)*a), cb = LowerAscii((unsigned char)*b);
        // Equal bytes that are zero end both strings at once, so neither is read past its
        // terminator.
        if (ca != cb || !ca) return ca - cb;
    }
}

int crt_strnicmp(const char* a, const char* b, size_t n) {
    for (; n; n--, a++, b++) {
        int ca = LowerAscii((unsigned char)*a), cb = LowerAscii((unsigned char)*b);
        if (ca != cb || !ca) return ca - cb;
    }
    return 0;
}
