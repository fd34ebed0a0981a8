// The picture search on a large tree: 100 000 files in 1 000 folders
// (10 top folders of 100 subfolders, 100 files each), made in /tmp, against
// one `find` over the same tree. The search walks the tree twice per
// extension (count, then collect); find walks it once.
//
//   bench_picture_search [FILES_PER_FOLDER]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "saver/core/viewinfo.h"
#include "saver/pictures/pictures.h"

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// 60% .jpg, 10% .JPEG, 20% .bmp, 10% other files.
const char* ExtensionFor(int i) {
    switch (i % 10) {
        case 0: return ".JPEG";
        case 1: case 2: return ".bmp";
        case 3: return ".txt";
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

double TimeSearch(const std::string& root, int* found) {
    LPVIEWINFO v = GetViewInfo();
    std::memset(v, 0, sizeof(*v));
    std::snprintf(v->szBitmapPath, sizeof(v->szBitmapPath), "%s", root.c_str());
    v->bPictureExt[0] = 1;
    v->bPictureExt[2] = 1;
    v->bSearchLowerFolder = 1;
    v->nMaxSearchFileNum = 2147483647;  // unlimited
    v->nDisplayOrder = 0;
    double t0 = Now();
    SearchPictures();
    double t = Now() - t0;
    *found = v->nPictureCount;
    FreeFileList(v->lpPictureList, &v->nPictureCount);
    std::memset(v, 0, sizeof(*v));
    return t;
}

double TimeOneWalk(const std::string& root, int* found) {
    int n = 0;
    double t0 = Now();
    CountFiles(root.c_str(), "jpg", &n, 1, 2147483647, GetTickCount(), 0xFFFFFFFFu);
    *found = n;
    return Now() - t0;
}

double TimeFind(const std::string& root, int* found) {
    std::string cmd = "find '" + root + "' -type f \\( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.bmp' \\) | wc -l";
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

    int nSearch = 0, nWalk = 0, nFind = 0;
    TimeSearch(root, &nSearch);  // warm the directory cache
    TimeFind(root, &nFind);
    double best[3] = {1e9, 1e9, 1e9};
    for (int i = 0; i < 3; ++i) {
        best[0] = std::min(best[0], TimeSearch(root, &nSearch));
        best[1] = std::min(best[1], TimeOneWalk(root, &nWalk));
        best[2] = std::min(best[2], TimeFind(root, &nFind));
    }
    std::printf("SearchPictures (jpg, jpeg, bmp: 6 walks, sorted): %8.1f ms, %d pictures\n", best[0] * 1e3, nSearch);
    std::printf("one counting walk (jpg):                          %8.1f ms, %d files\n", best[1] * 1e3, nWalk);
    std::printf("find (one walk, the same three extensions):       %8.1f ms, %d files\n", best[2] * 1e3, nFind);
    std::printf("one walk / find: %.2f\n", best[1] / best[2]);
    std::filesystem::remove_all(root);
    return nSearch == nFind ? 0 : 1;
}
