// The picture search on a large tree: 100 000 files in 1 000 folders
// (10 top folders of 100 subfolders, 100 files each), made in /tmp and
// removed afterwards, against one `find` over the same tree for the same
// extensions. The search walks the tree once for every pass; the list is
// checked against one counting and one collecting walk per pass (the
// search's definition), sorted the same way.
//
//   bench_picture_search [FILES_PER_FOLDER]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "saver/core/viewinfo.h"
#include "saver/pictures/pictures.h"
#include "saver/pictures/search.h"

namespace {

constexpr double kGoal = 1.2;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// 40% .jpg, 10% .JPEG, 10% .bmp, 10% .png, 10% .webp, 10% .heic or .avif,
// 10% other files.
const char* ExtensionFor(int i) {
    switch (i % 10) {
        case 0: return ".JPEG";
        case 1: return ".bmp";
        case 2: return ".png";
        case 3: return ".txt";
        case 4: return ".webp";
        case 5: return (i / 10) % 2 ? ".heic" : ".avif";
        default: return ".jpg";
    }
}

void MakeTree(const std::string& root, int perFolder) {
    for (int t = 0; t < 10; ++t) {
        std::string top = root + "/album" + std::to_string(t);
        mkdir(top.c_str(), 0755);
        for (int s = 0; s < 100; ++s) {
            std::string dir = top + "/roll" + std::to_string(s);
            mkdir(dir.c_str(), 0755);
            for (int f = 0; f < perFolder; ++f) {
                std::string path = dir + "/img" + std::to_string(f) + ExtensionFor(f);
                int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
                if (fd >= 0) close(fd);
            }
        }
    }
}

struct Pass {
    const char* ext;
    int flag;
};
const Pass kPasses[] = {{"jpg", 2},  {"jpeg", 2}, {"bmp", 0},  {"dib", 1},  {"gif", 3},
                        {"png", 4},  {"webp", 5}, {"heic", 6}, {"heif", 6}, {"avif", 7}};

double TimeSearch(const std::string& root, std::vector<std::string>* list) {
    LPVIEWINFO v = GetViewInfo();
    std::memset(v, 0, sizeof(*v));
    std::snprintf(v->szBitmapPath, sizeof(v->szBitmapPath), "%s", root.c_str());
    for (int f = 0; f < PICTURE_EXT_COUNT; ++f) v->bPictureExt[f] = 1;
    v->bSearchLowerFolder = 1;
    v->nMaxSearchFileNum = 2147483647;  // unlimited
    v->nDisplayOrder = 0;
    double t0 = Now();
    SearchPictures();
    double t = Now() - t0;
    if (list) list->assign(v->lpPictureList, v->lpPictureList + v->nPictureCount);
    FreeFileList(v->lpPictureList, &v->nPictureCount);
    std::memset(v, 0, sizeof(*v));
    return t;
}

// One counting and one collecting walk per pass, then qsort with
// CompareFileNames: what the search must give, the way it was first built.
double TimeWalksPerPass(const std::string& root, std::vector<std::string>* list, double* sortTime) {
    double t0 = Now();
    int count = 0;
    for (const Pass& p : kPasses) CountFiles(root.c_str(), p.ext, &count, 1, 2147483647, GetTickCount(), 0xFFFFFFFFu);
    std::vector<char*> paths(count > 0 ? count : 1, nullptr);
    int n = 0;
    for (const Pass& p : kPasses) CollectFiles(root.c_str(), p.ext, paths.data(), &n, 1, count);
    double t1 = Now();
    std::qsort(paths.data(), (size_t)n, sizeof(char*), CompareFileNames);
    double t = Now();
    *sortTime = t - t1;
    if (list) list->assign(paths.begin(), paths.begin() + n);
    for (int i = 0; i < n; ++i) std::free(paths[i]);
    return t - t0;
}

// The sort of the search alone on a list in walk order.
double TimeSort(const std::vector<std::string>& walkOrder) {
    std::vector<char*> ptrs;
    for (const std::string& s : walkOrder) ptrs.push_back(const_cast<char*>(s.c_str()));
    double t0 = Now();
    search_detail::SortNames(ptrs.data(), (int)ptrs.size());
    return Now() - t0;
}

// find with the same extensions, or (plain) every file without a name test.
double TimeFind(const std::string& root, int* found, bool plain = false) {
    std::string cmd = "find '" + root + "' -type f";
    if (!plain) {
        cmd += " \\(";
        for (size_t i = 0; i < sizeof(kPasses) / sizeof(kPasses[0]); ++i)
            cmd += std::string(i ? " -o" : "") + " -iname '*." + kPasses[i].ext + "'";
        cmd += " \\)";
    }
    cmd += " | wc -l";
    double t0 = Now();
    FILE* p = popen(cmd.c_str(), "r");
    *found = -1;
    if (p) {
        if (std::fscanf(p, "%d", found) != 1) *found = -1;
        pclose(p);
    }
    return Now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    int perFolder = argc > 1 ? std::atoi(argv[1]) : 100;
    char tmpl[] = "/tmp/bench-search.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string root = tmpl;
    double t0 = Now();
    MakeTree(root, perFolder);
    std::printf("tree: %d files in 1000 folders, made in %.2f s\n", perFolder * 1000, Now() - t0);

    std::vector<std::string> got, want;
    double sortOld = 0;
    int nFind = 0;
    TimeSearch(root, nullptr);  // warm the directory cache
    TimeFind(root, &nFind);
    double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
    int nAll = 0;
    for (int i = 0; i < 5; ++i) {
        double s = 0;
        best[0] = std::min(best[0], TimeSearch(root, i == 0 ? &got : nullptr));
        best[1] = std::min(best[1], TimeWalksPerPass(root, i == 0 ? &want : nullptr, &s));
        best[2] = std::min(best[2], TimeFind(root, &nFind));
        best[4] = std::min(best[4], TimeFind(root, &nAll, true));
        sortOld = i == 0 ? s : std::min(sortOld, s);
    }
    // The sort on its own, from the walk order of the per-pass walks.
    {
        int count = 0;
        for (const Pass& p : kPasses) CountFiles(root.c_str(), p.ext, &count, 1, 2147483647, GetTickCount(), 0xFFFFFFFFu);
        std::vector<char*> paths(count > 0 ? count : 1, nullptr);
        int n = 0;
        for (const Pass& p : kPasses) CollectFiles(root.c_str(), p.ext, paths.data(), &n, 1, count);
        std::vector<std::string> walkOrder(paths.begin(), paths.begin() + n);
        for (int i = 0; i < n; ++i) std::free(paths[i]);
        for (int i = 0; i < 5; ++i) best[3] = std::min(best[3], TimeSort(walkOrder));
    }
    const bool same = got == want;
    std::printf("SearchPictures (all eight formats, one walk, sorted): %8.1f ms, %zu pictures\n", best[0] * 1e3,
                got.size());
    std::printf("one counting + one collecting walk per pass, qsort:   %8.1f ms, %zu pictures\n", best[1] * 1e3,
                want.size());
    std::printf("find (one walk, the same ten extensions):             %8.1f ms, %d files\n", best[2] * 1e3, nFind);
    std::printf("find (one walk, every file, no name test):            %8.1f ms, %d files\n", best[4] * 1e3, nAll);
    std::printf("sort of the list: qsort with CompareFileNames %.1f ms, the search's sort %.1f ms\n", sortOld * 1e3,
                best[3] * 1e3);
    std::printf("search / plain find: %.2f\n", best[0] / best[4]);
    std::printf("same list in the same order as the walks per pass: %s\n", same ? "yes" : "NO");
    std::printf("search / find: %.2f (goal <= %.1f) %s\n", best[0] / best[2], kGoal,
                best[0] / best[2] <= kGoal ? "met" : "MISSED");
    std::filesystem::remove_all(root);
    return same && (int)got.size() == nFind ? 0 : 1;
}
