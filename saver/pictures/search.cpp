// Picture search: the two walks of the folder tree (count, then collect),
// the file-list helpers, and the name and random orders of the list.
#include "saver/pictures/search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/pictures/pictures.h"

namespace search_detail {
void* (*AllocPath)(size_t) = std::malloc;
int (*ShowMessage)(HWND, LPCSTR, LPCSTR, UINT) = MessageBoxA;
}  // namespace search_detail

namespace {

constexpr int kTitleBitmapId = 115;
constexpr int kMaxEntries = 5;          // preview limit
constexpr DWORD kBudget = 15000;        // ms for the counting walks
constexpr DWORD kPreviewBudget = 2000;

inline unsigned char FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

// Byte comparison with only 'A'..'Z' folded onto 'a'..'z'.
int CompareFolded(const char* a, const char* b) {
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    for (;; ++p, ++q) {
        unsigned char x = FoldCase(*p), y = FoldCase(*q);
        if (x != y) return (int)x - (int)y;
        if (x == 0) return 0;
    }
}

bool ExtensionMatches(const char* name, const char* szExt) {
    const char* dot = std::strrchr(name, '.');
    return dot && CompareFolded(dot + 1, szExt) == 0;
}

// One entry of a folder walk: its kind without following a link to a
// directory. A link to a directory is never walked into (a loop of links
// would never end) and is not a file either, so it is skipped.
enum class EntryKind { File, Directory, Skip };

EntryKind Classify(const std::string& path, const struct dirent* de) {
    switch (de->d_type) {
        case DT_DIR: return EntryKind::Directory;
        case DT_REG: return EntryKind::File;
        case DT_LNK: break;
        case DT_UNKNOWN: {
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) return EntryKind::Skip;
            if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
            if (!S_ISLNK(st.st_mode)) return EntryKind::File;
            break;
        }
        default: return EntryKind::File;  // fifos, sockets, devices: named like any file
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return EntryKind::Skip;  // dangling link
    return S_ISDIR(st.st_mode) ? EntryKind::Skip : EntryKind::File;
}

// The folder as configured, with one trailing separator removed. The root
// "/" becomes "", so that its entries read "/name".
std::string FolderBase(const char* szFolder) {
    std::string base = szFolder ? szFolder : "";
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// A full path, terminator included, fits the platform's path limit; longer
// entries (possible on this file system) are left out of the lists, since
// every consumer keeps paths in MAX_PATH buffers.
inline bool FitsPathLimit(const std::string& path) { return path.size() < MAX_PATH; }

// Walks one folder. onEntry(fullPath, kind, name) runs for every entry but
// "." and ".."; before each entry after the first, beforeNext() decides
// whether the walk goes on. Either returning false ends this folder.
template <typename BeforeNext, typename OnEntry>
void WalkFolder(const std::string& base, BeforeNext beforeNext, OnEntry onEntry) {
    DIR* dir = opendir(base.empty() ? "/" : base.c_str());
    if (!dir) return;
    bool first = true;
    std::string path;
    while (struct dirent* de = readdir(dir)) {
        if (!first && !beforeNext()) break;
        first = false;
        const char* name = de->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        path.assign(base).append(1, '/').append(name);
        if (!FitsPathLimit(path)) continue;
        EntryKind kind = Classify(path, de);
        if (kind == EntryKind::Skip) continue;
        if (!onEntry(path, kind, name)) break;
    }
    closedir(dir);
}

void CountIn(const std::string& base, const char* szExt, int* lpnCount, int bSubFolders, int nMax,
             DWORD dwStartTick, DWORD dwTimeLimit) {
    if (IsTerminating() == 1) return;
    if ((DWORD)(GetTickCount() - dwStartTick) > dwTimeLimit) return;
    if (*lpnCount >= nMax) {
        *lpnCount = nMax;
        return;
    }
    WalkFolder(
        base, [] { return IsTerminating() != 1; },
        [&](const std::string& path, EntryKind kind, const char* name) {
            if (kind == EntryKind::Directory) {
                if (bSubFolders == 1) CountIn(path, szExt, lpnCount, bSubFolders, nMax, dwStartTick, dwTimeLimit);
                return true;
            }
            if (!ExtensionMatches(name, szExt)) return true;
            *lpnCount += 1;
            if (*lpnCount >= nMax) {
                *lpnCount = nMax;
                return false;
            }
            return true;
        });
}

void CollectIn(const std::string& base, const char* szExt, char** lpList, int* lpnCount, int bSubFolders,
               int nMax) {
    if (IsTerminating() == 1) return;
    WalkFolder(
        base, [&] { return IsTerminating() != 1 && *lpnCount < nMax; },
        [&](const std::string& path, EntryKind kind, const char* name) {
            if (kind == EntryKind::Directory) {
                if (bSubFolders == 1) CollectIn(path, szExt, lpList, lpnCount, bSubFolders, nMax);
                return true;
            }
            if (!ExtensionMatches(name, szExt)) return true;
            if (*lpnCount >= nMax || !lpList) return false;
            char* copy = (char*)search_detail::AllocPath(path.size() + 1);
            if (!copy) {
                char szText[MAX_PATH + 64];
                std::snprintf(szText, sizeof(szText), "メモリーの確保に失敗しました(%d) %s", *lpnCount, path.c_str());
                search_detail::ShowMessage(GetViewInfo()->hWnd, szText, "システムエラー", MB_OK);
                return false;
            }
            std::memcpy(copy, path.c_str(), path.size() + 1);
            lpList[*lpnCount] = copy;
            *lpnCount += 1;
            return true;
        });
}

struct Pass {
    const char* ext;
    int flag;  // index into bPictureExt
};
// The extension passes, always in this order.
constexpr Pass kPasses[] = {{"jpg", 2}, {"jpeg", 2}, {"bmp", 0}, {"dib", 1}, {"gif", 3}};

void PrepareTitleScreen(LPVIEWINFO lpVInfo) {
    LoadTitleBitmap(lpVInfo, kTitleBitmapId);
    lpVInfo->nDirection = 1;
    lpVInfo->bMidPosed = 0;
    BITMAP bm{};
    int w = 0;
    if (lpVInfo->hBitmapTitle && GetObject(lpVInfo->hBitmapTitle, sizeof(bm), &bm)) w = bm.bmWidth;
    lpVInfo->nDrawX = -w;
}

}  // namespace

void CountFiles(const char* szFolder, const char* szExt, int* lpnCount, int bSubFolders, int nMax,
                DWORD dwStartTick, DWORD dwTimeLimit) {
    CountIn(FolderBase(szFolder), szExt, lpnCount, bSubFolders, nMax, dwStartTick, dwTimeLimit);
}

void CollectFiles(const char* szFolder, const char* szExt, char** lpList, int* lpnCount, int bSubFolders,
                  int nMax) {
    CollectIn(FolderBase(szFolder), szExt, lpList, lpnCount, bSubFolders, nMax);
}

void AllocFileList(char*** lplpList, int* lpnCount) {
    size_t n = *lpnCount > 0 ? (size_t)*lpnCount : 1;
    *lplpList = (char**)std::calloc(n, sizeof(char*));
}

void FreeFileList(char** lpList, int* lpnCount) {
    if (!lpList) return;
    for (int i = 0; i < *lpnCount; ++i) std::free(lpList[i]);
    std::free(lpList);
}

int CompareFileNames(const void* a, const void* b) {
    const char* x = *(const char* const*)a;
    const char* y = *(const char* const*)b;
    if (!x || !y) return (x ? -1 : 0) + (y ? 1 : 0);  // empty slots go last
    return CompareFolded(x, y);
}

static void SortPictureList(void) {
    LPVIEWINFO v = GetViewInfo();
    if (v->lpPictureList && v->nPictureCount > 1)
        std::qsort(v->lpPictureList, (size_t)v->nPictureCount, sizeof(char*), CompareFileNames);
}

static void ShufflePictureList(void) {
    LPVIEWINFO v = GetViewInfo();
    if (!v->lpPictureList || v->nPictureCount <= 0) return;
    crt_srand((unsigned int)crt_time(nullptr));
    for (int i = 0; i < v->nPictureCount; ++i) {
        int j = crt_rand() % v->nPictureCount;
        char* t = v->lpPictureList[i];
        v->lpPictureList[i] = v->lpPictureList[j];
        v->lpPictureList[j] = t;
    }
}

void SearchPictures(void) {
    LPVIEWINFO v = GetViewInfo();
    DWORD dwStart = GetTickCount();
    int nLimit = v->nMaxSearchFileNum;
    DWORD dwBudget = kBudget;
    if (v->bPreview == 1) {
        nLimit = kMaxEntries;
        dwBudget = kPreviewBudget;
    }

    if (v->szBitmapPath[0] != '\0') {
        for (const Pass& p : kPasses) {
            if (v->bPictureExt[p.flag] != 1) continue;
            CountFiles(v->szBitmapPath, p.ext, &v->nPictureCount, v->bSearchLowerFolder, nLimit, dwStart, dwBudget);
            if (IsTerminating() == 1) return;
        }
    }
    if (v->nPictureCount <= 0) {
        v->nPictureCount = 0;
        PrepareTitleScreen(v);
        return;
    }

    // The preview's list area is fixed; elsewhere (or when a preview has
    // none) the array is made at the counted size.
    if (v->bPreview != 1 || !v->lpPictureList) AllocFileList(&v->lpPictureList, &v->nPictureCount);
    if (!v->lpPictureList) {
        char szText[MAX_PATH + 64];
        std::snprintf(szText, sizeof(szText), "メモリーの確保に失敗しました(%d) %s", 0, v->szBitmapPath);
        search_detail::ShowMessage(v->hWnd, szText, "システムエラー", MB_OK);
        v->nPictureCount = 0;
        PrepareTitleScreen(v);
        return;
    }

    int nMax = v->nPictureCount;
    v->nPictureCount = 0;
    for (const Pass& p : kPasses) {
        if (v->bPictureExt[p.flag] != 1) continue;
        CollectFiles(v->szBitmapPath, p.ext, v->lpPictureList, &v->nPictureCount, v->bSearchLowerFolder, nMax);
        if (IsTerminating() == 1) return;
    }
    if (v->nPictureCount <= 0) {
        // Every counted file vanished before it was collected.
        if (v->bPreview != 1) std::free(v->lpPictureList);
        if (v->bPreview != 1) v->lpPictureList = nullptr;
        v->nPictureCount = 0;
        PrepareTitleScreen(v);
        return;
    }

    switch (v->nDisplayOrder) {
        case 0:
            v->nPictureIndex = -1;
            SortPictureList();
            break;
        case 2:
            v->nPictureIndex = -1;
            ShufflePictureList();
            break;
        default:
            SortPictureList();
            break;
    }
}
