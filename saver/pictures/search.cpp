// Picture search: one walk of the folder tree feeding every extension's
// pass, the counting and collecting walks of one extension, the file-list
// helpers, and the name and random orders of the list.
#include "saver/pictures/search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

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

// The weight of each byte in the name order: 'A'..'Z' folded onto 'a'..'z',
// and the path separator weighed as a backslash (0x5C), the separator the
// order was made for: after the digits and '[', before ']', '_' and the
// letters. So "img/x.jpg" follows "img1.jpg".
struct NameWeights {
    unsigned char w[256];
    constexpr NameWeights() : w() {
        for (int c = 0; c < 256; ++c) w[c] = (unsigned char)c;
        for (int c = 'A'; c <= 'Z'; ++c) w[c] = (unsigned char)(c + 32);
        w[(unsigned char)'/'] = 0x5C;
    }
};
constexpr NameWeights kNameWeights;

inline int CompareNames(const char* a, const char* b) {
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    for (;; ++p, ++q) {
        const unsigned char x = kNameWeights.w[*p], y = kNameWeights.w[*q];
        if (x != y) return (int)x - (int)y;
        if (*p == 0) return 0;  // only the terminator weighs 0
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
// The extension passes, always in this order; the list holds every file of
// one pass before those of the next, each pass in the order of the walk.
constexpr Pass kPasses[] = {{"jpg", 2},  {"jpeg", 2}, {"bmp", 0},  {"dib", 1},  {"gif", 3},
                            {"png", 4},  {"webp", 5}, {"heic", 6}, {"heif", 6}, {"avif", 7}};
constexpr int kPassCount = (int)(sizeof(kPasses) / sizeof(kPasses[0]));

// The paths one walk found for one pass, in walk order, kept in one block.
struct Found {
    std::vector<char> text;     // the paths, each with its terminator
    std::vector<size_t> start;  // where each path starts in text
    std::vector<size_t> folder;  // the length of its folder's path
    size_t Size() const { return start.size(); }
    const char* At(size_t i) const { return text.data() + start[i]; }
};

// One walk of the tree that finds the files of every active pass at once:
// what one counting walk per pass (each within the time budget and the cap)
// followed by one collecting walk per pass gives, as long as the budget
// holds. A pass never keeps more than the cap, and the walk ends once the
// first active pass alone fills it.
class SearchWalk {
public:
    SearchWalk(const int* flags, int nMax, DWORD dwStart, DWORD dwBudget)
        : nMax_(nMax), start_(dwStart), budget_(dwBudget) {
        for (int k = 0; k < kPassCount; ++k) {
            if (flags[kPasses[k].flag] != 1) continue;
            if (first_ < 0) first_ = k;
            active_[k] = true;
        }
    }

    void Walk(const std::string& base, int bSubFolders) {
        if (first_ >= 0 && nMax_ > 0) WalkIn(base, bSubFolders);
    }
    const Found& Of(int k) const { return found_[k]; }
    bool Active(int k) const { return active_[k]; }

private:
    bool Full() const { return found_[first_].Size() >= (size_t)nMax_; }

    // The pass of a file name, or -1.
    int PassOf(const char* name) const {
        const char* dot = std::strrchr(name, '.');
        if (!dot) return -1;
        for (int k = first_; k < kPassCount; ++k)
            if (active_[k] && CompareFolded(dot + 1, kPasses[k].ext) == 0) return k;
        return -1;
    }

    void Add(int k, const std::string& path, size_t folderLength) {
        Found& f = found_[k];
        if (f.Size() >= (size_t)nMax_) return;
        f.start.push_back(f.text.size());
        f.folder.push_back(folderLength);
        f.text.insert(f.text.end(), path.c_str(), path.c_str() + path.size() + 1);
    }

    void WalkIn(const std::string& base, int bSubFolders) {
        if (IsTerminating() == 1 || Full()) return;
        if ((DWORD)(GetTickCount() - start_) > budget_) return;
        DIR* dir = opendir(base.empty() ? "/" : base.c_str());
        if (!dir) return;
        bool first = true;
        std::string path;
        while (struct dirent* de = readdir(dir)) {
            if (!first && (IsTerminating() == 1 || Full())) break;
            first = false;
            const char* name = de->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            // An entry of no pass matters only when it may be a folder (a
            // link to one is never walked), and needs no path otherwise.
            const int k = de->d_type == DT_DIR ? -1 : PassOf(name);
            if (k < 0 && de->d_type != DT_DIR && de->d_type != DT_UNKNOWN) continue;
            if (base.size() + 1 + std::strlen(name) >= MAX_PATH) continue;
            path.assign(base).append(1, '/').append(name);
            const EntryKind kind = Classify(path, de);
            if (kind == EntryKind::Directory) {
                if (bSubFolders == 1) WalkIn(path, bSubFolders);
            } else if (kind == EntryKind::File && k >= 0) {
                Add(k, path, base.size());
            }
        }
        closedir(dir);
    }

    int nMax_;
    DWORD start_, budget_;
    int first_ = -1;
    bool active_[kPassCount] = {};
    Found found_[kPassCount];
};

// Copies what the walk found into the list, pass by pass, up to nMax paths.
// A path that cannot be copied is said in a message, and the rest of its
// pass in that folder (its later subfolders too) is left out, as a
// collecting walk of that pass would leave that folder.
void StoreFound(const SearchWalk& walk, char** lpList, int* lpnCount, int nMax) {
    for (int k = 0; k < kPassCount; ++k) {
        if (!walk.Active(k)) continue;
        const Found& f = walk.Of(k);
        const char* skipFolder = nullptr;  // the folder whose walk a failure ended
        size_t skipLength = 0;
        for (size_t i = 0; i < f.Size(); ++i) {
            if (*lpnCount >= nMax || IsTerminating() == 1) return;
            const char* path = f.At(i);
            if (skipFolder) {
                if (std::strncmp(path, skipFolder, skipLength) == 0 && path[skipLength] == '/') continue;
                skipFolder = nullptr;
            }
            const size_t n = std::strlen(path) + 1;
            char* copy = (char*)search_detail::AllocPath(n);
            if (!copy) {
                char szText[MAX_PATH + 64];
                std::snprintf(szText, sizeof(szText), "メモリーの確保に失敗しました(%d) %s", *lpnCount, path);
                search_detail::ShowMessage(GetViewInfo()->hWnd, szText, "システムエラー", MB_OK);
                skipFolder = path;
                skipLength = f.folder[i];
                continue;
            }
            std::memcpy(copy, path, n);
            lpList[*lpnCount] = copy;
            *lpnCount += 1;
        }
    }
}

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
    return CompareNames(x, y);
}

void search_detail::SortNames(char** list, int count) {
    if (!list || count <= 1) return;
    // The order of CompareFileNames, with names equal but for letter case
    // kept in list order (a stable merge, as the C library's qsort sorts).
    // Each name is weighed once into a copy, so that the sort compares the
    // copies with strcmp: the same order, at the speed of strcmp.
    const size_t n = (size_t)count;
    struct Entry {
        const char* key;
        char* path;
    };
    std::vector<Entry> entries;
    std::vector<char> keys;
    try {
        size_t total = 0;
        for (size_t i = 0; i < n; ++i) total += list[i] ? std::strlen(list[i]) + 1 : 0;
        entries.resize(n);
        keys.resize(total);
    } catch (const std::bad_alloc&) {
        std::stable_sort(list, list + n, [](const char* x, const char* y) {
            if (!x || !y) return x && !y;
            return CompareNames(x, y) < 0;
        });
        return;
    }
    char* k = keys.data();
    for (size_t i = 0; i < n; ++i) {
        char* path = list[i];
        entries[i] = Entry{path ? k : nullptr, path};
        if (!path) continue;
        for (const unsigned char* p = (const unsigned char*)path; *p; ++p) *k++ = (char)kNameWeights.w[*p];
        *k++ = 0;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        if (!x.key || !y.key) return x.key && !y.key;  // empty slots go last
        return std::strcmp(x.key, y.key) < 0;
    });
    for (size_t i = 0; i < n; ++i) list[i] = entries[i].path;
}

static void SortPictureList(void) {
    LPVIEWINFO v = GetViewInfo();
    search_detail::SortNames(v->lpPictureList, v->nPictureCount);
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

    SearchWalk walk(v->bPictureExt, nLimit, dwStart, dwBudget);
    if (v->szBitmapPath[0] != '\0') {
        walk.Walk(FolderBase(v->szBitmapPath), v->bSearchLowerFolder);
        if (IsTerminating() == 1) return;
        // Counted on top of what the count held, up to the cap.
        size_t total = v->nPictureCount > 0 ? (size_t)v->nPictureCount : 0;
        for (int k = 0; k < kPassCount; ++k) total += walk.Of(k).Size();
        if (v->nPictureCount >= nLimit || total >= (size_t)nLimit) v->nPictureCount = nLimit;
        else if (total > 0) v->nPictureCount = (int)total;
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
    StoreFound(walk, v->lpPictureList, &v->nPictureCount, nMax);
    if (IsTerminating() == 1) return;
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
