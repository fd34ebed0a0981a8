// The picture search on real folder trees made in a temporary directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/pictures/pictures.h"
#include "saver/pictures/search.h"

namespace fs = std::filesystem;

namespace {

// Each test sets up files with Touch, adjusts the shared view info, calls SearchPictures and reads
// the result back through List, RelList or CountOf. The view info is one object shared by the
// whole process, so SetUp zeroes it and fills in defaults, and TearDown clears it again. A test
// that searches more than once has to free the list, null the pointer and reset the count itself
// in between.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X's, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/search-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        v = GetViewInfo();
        // Zeroing also fixes the starting values the tests rely on: no list, index 0, subfolders
        // off, no preview and no stop request.
        std::memset(v, 0, sizeof(*v));
        v->nMaxSearchFileNum = 200;
        v->bPictureExt[0] = 1;  // bmp
        v->bPictureExt[2] = 1;  // jpg, jpeg
        v->nDisplayOrder = 0;
        std::snprintf(v->szBitmapPath, sizeof(v->szBitmapPath), "%s", root.c_str());
        savedAlloc = search_detail::AllocPath;
        savedMessage = search_detail::ShowMessage;
        // Messages go to a recorder, so a failed allocation cannot hold up the run with a dialog.
        search_detail::ShowMessage = RecordMessage;
        messages.clear();
    }
    void TearDown() override {
        // The list must go before the view info is cleared, which would lose the pointer. In
        // preview mode the list is the test's own static array, so it is left alone here.
        if (v->lpPictureList && v->bPreview != 1) FreeFileList(v->lpPictureList, &v->nPictureCount);
        std::memset(v, 0, sizeof(*v));
        search_detail::AllocPath = savedAlloc;
        search_detail::ShowMessage = savedMessage;
        fs::remove_all(root);
    }

    void Touch(const std::string& rel) {
        fs::path p = fs::path(root) / rel;
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a search starts.
        std::ofstream(p) << "x";
    }
    // Copies the paths, so the result stays valid after the list is freed.
    std::vector<std::string> List() const {
        std::vector<std::string> out;
        for (int i = 0; i < v->nPictureCount; ++i) out.push_back(v->lpPictureList[i]);
        return out;
    }
    // Entries relative to the root, in list order.
    std::vector<std::string> RelList() const {
        std::vector<std::string> out;
        for (const std::string& s : List()) {
            EXPECT_EQ(s.compare(0, root.size() + 1, root + "/"), 0) << s;
            out.push_back(s.substr(root.size() + 1));
        }
        return out;
    }
    // Counts by exact, case-sensitive ending: ".PNG" does not count "p0.png". The dot keeps the
    // counts apart, since the last four characters of "e0.jpeg" are "jpeg" and not ".jpg".
    int CountOf(const char* ext) const {
        int n = 0;
        for (const std::string& s : List())
            if (s.size() > std::strlen(ext) && s.compare(s.size() - std::strlen(ext), std::string::npos, ext) == 0) ++n;
        return n;
    }

    // Static, because the hook is a plain function pointer; for the same reason the messages are
    // kept in a static member that SetUp empties.
    static int RecordMessage(HWND, LPCSTR text, LPCSTR caption, UINT /*type*/) {
        messages.push_back(std::string(caption) + "|" + text);
        return IDOK;
    }

    std::string root;
    LPVIEWINFO v = nullptr;
    void* (*savedAlloc)(size_t) = nullptr;
    int (*savedMessage)(HWND, LPCSTR, LPCSTR, UINT) = nullptr;
    static inline std::vector<std::string> messages;
};

// The names "d.jpe" and "e" are there to be left out, while "b.JPG" and "x.BMP" show that
// extensions match in either case.
TEST_F(SearchTest, NameOrderByWholePathIgnoringLetterCase) {
    for (const char* f : {"b.JPG", "A.jpg", "c.jpeg", "d.jpe", "e", "sub/z.jpg", "sub0.jpg", "sub.jpg", "x.BMP"})
        Touch(f);
    v->bSearchLowerFolder = 1;
    SearchPictures();
    // The separator weighs as a backslash: '.' < '0' < '/' < the letters, so
    // the folder "sub/" follows "sub.jpg" and "sub0.jpg".
    EXPECT_EQ(RelList(), (std::vector<std::string>{"A.jpg", "b.JPG", "c.jpeg", "sub.jpg", "sub0.jpg", "sub/z.jpg",
                                                   "x.BMP"}));
    // Display order 0 moves the index from the 0 set in SetUp to -1.
    EXPECT_EQ(v->nPictureIndex, -1);
}

TEST_F(SearchTest, CompareFileNamesFoldsOnlyAsciiCapitals) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"/p/A.jpg", "/p/a.jpg", 0},
        {"/p/_x", "/p/Ax", -1},          // '_' (0x5F) sorts before 'a', not after 'A'
        {"/p/Zebra", "/p/apple", 1},
        {"/p/ab", "/p/abc", -1},         // a prefix comes first
        {"/p/z.jpg", "/p/\xC3\xA9.jpg", -1},   // UTF-8 bytes compare unsigned
        {"/p/\xC3\x89.jpg", "/p/\xC3\xA9.jpg", -1},  // no folding beyond ASCII
        {"/p/a/b", "/p/a.b", 1},
        // The separator sorts as 0x5C: after digits and '[', before ']', '_' and letters.
        {"/p/img/x.jpg", "/p/img1.jpg", 1},
        {"/p/a/b", "/p/a[b", 1},
        {"/p/a/b", "/p/a]b", -1},
        {"/p/a/b", "/p/a_b", -1},
        {"/p/a/b", "/p/aZ", -1},
        {"/p/a/b", "/p/a", 1},
    };
    for (const Case& c : cases) {
        const char* a = c.a;
        const char* b = c.b;
        int r = CompareFileNames(&a, &b);
        // Only the sign of the result is compared, so the comparison may return any magnitude.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign; a comparison that fails this gives a sort no
        // consistent order.
        EXPECT_EQ((CompareFileNames(&b, &a) > 0) - (CompareFileNames(&b, &a) < 0), -c.sign) << c.a;
    }
}

// The passes run jpg, jpeg, bmp, and each takes what the earlier ones left of the cap. With a cap
// of 36, 30 jpg and 4 jpeg leave room for 2 of the 5 bmp files. By name the bmp files would come
// first, so the counts show that the cap applies before sorting.
TEST_F(SearchTest, CapIsFilledInPassOrder) {
    for (int i = 0; i < 30; ++i) Touch("j" + std::to_string(i) + ".jpg");
    for (int i = 0; i < 4; ++i) Touch("e" + std::to_string(i) + ".jpeg");
    for (int i = 0; i < 5; ++i) Touch("b" + std::to_string(i) + ".bmp");
    struct Case {
        int cap, jpg, jpeg, bmp;
    } cases[] = {{20, 20, 0, 0}, {32, 30, 2, 0}, {36, 30, 4, 2}, {200, 30, 4, 5}};
    for (const Case& c : cases) {
        v->nMaxSearchFileNum = c.cap;
        v->nPictureCount = 0;
        SearchPictures();
        EXPECT_EQ(v->nPictureCount, std::min(c.cap, 39)) << "cap " << c.cap;
        EXPECT_EQ(CountOf(".jpg"), c.jpg) << "cap " << c.cap;
        EXPECT_EQ(CountOf(".jpeg"), c.jpeg) << "cap " << c.cap;
        EXPECT_EQ(CountOf(".bmp"), c.bmp) << "cap " << c.cap;
        FreeFileList(v->lpPictureList, &v->nPictureCount);
        // Without this, TearDown would free the same list again after the last round.
        v->lpPictureList = nullptr;
    }
    v->nPictureCount = 0;
}

// The passes for flags 3 to 7 follow the jpg pass in flag order, and flag 6 covers both heic and
// heif. With a cap of 7 and flag 5 off, 1 jpg, 3 gif and 2 png leave one place, which goes to
// heic.
TEST_F(SearchTest, NewFormatsArePassesAfterGifInFlagOrder) {
    for (int i = 0; i < 3; ++i) Touch("g" + std::to_string(i) + ".gif");
    for (int i = 0; i < 2; ++i) Touch("p" + std::to_string(i) + ".PNG");
    for (int i = 0; i < 2; ++i) Touch("w" + std::to_string(i) + ".webp");
    Touch("h0.heic");
    Touch("h1.HEIF");
    for (int i = 0; i < 2; ++i) Touch("a" + std::to_string(i) + ".avif");
    Touch("n.jpg");
    for (int f = 3; f < 8; ++f) v->bPictureExt[f] = 1;
    struct Case {
        int cap;
        int offFlag;  // a flag turned off, or -1
        int jpg, gif, png, webp, heic, heif, avif;
    } cases[] = {
        {5, -1, 1, 3, 1, 0, 0, 0, 0},    {8, -1, 1, 3, 2, 2, 0, 0, 0},
        {9, -1, 1, 3, 2, 2, 1, 0, 0},    {10, -1, 1, 3, 2, 2, 1, 1, 0},
        {100, -1, 1, 3, 2, 2, 1, 1, 2},  {100, 4, 1, 3, 0, 2, 1, 1, 2},
        {100, 6, 1, 3, 2, 2, 0, 0, 2},   {7, 5, 1, 3, 2, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cap " + std::to_string(c.cap) + " off " + std::to_string(c.offFlag));
        if (c.offFlag >= 0) v->bPictureExt[c.offFlag] = 0;
        v->nMaxSearchFileNum = c.cap;
        v->nPictureCount = 0;
        SearchPictures();
        EXPECT_EQ(CountOf(".jpg"), c.jpg);
        EXPECT_EQ(CountOf(".gif"), c.gif);
        EXPECT_EQ(CountOf(".PNG"), c.png);
        EXPECT_EQ(CountOf(".webp"), c.webp);
        EXPECT_EQ(CountOf(".heic"), c.heic);
        EXPECT_EQ(CountOf(".HEIF"), c.heif);
        EXPECT_EQ(CountOf(".avif"), c.avif);
        EXPECT_EQ(v->nPictureCount, c.jpg + c.gif + c.png + c.webp + c.heic + c.heif + c.avif);
        FreeFileList(v->lpPictureList, &v->nPictureCount);
        v->lpPictureList = nullptr;
        // Turned on again so that the next row starts with the full set of flags.
        if (c.offFlag >= 0) v->bPictureExt[c.offFlag] = 1;
    }
    v->nPictureCount = 0;
}

TEST_F(SearchTest, OneWalkGivesTheListOfOneWalkPerPass) {
    // A tree with folders before and after files, names equal but for
    // letter case (their order after sorting shows the order before it), and
    // every extension; the list must be what counting and collecting each
    // pass on its own gives.
    const char* exts[] = {"jpg", "JPEG", "bmp", "dib", "gif", "png", "webp", "heic", "heif", "avif", "txt"};
    // Each of the four folders gets 46 distinct files, 4 of them txt, which leaves 168 pictures in
    // all. Some differ only in letter case: i = 22 gives "f1.jpg" and i = 8 gives "F1.jpg".
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 23; ++i) {
            std::string dir = d == 0 ? "" : "d" + std::to_string(d) + (d == 3 ? "/e/" : "/");
            Touch(dir + "f" + std::to_string(i % 7) + "." + exts[i % 11]);
            Touch(dir + "F" + std::to_string(i % 7) + "." + exts[(i + 3) % 11]);
        }
    for (int f = 0; f < PICTURE_EXT_COUNT; ++f) v->bPictureExt[f] = 1;
    v->bSearchLowerFolder = 1;
    const struct {
        const char* ext;
        int flag;
    } passes[] = {{"jpg", 2},  {"jpeg", 2}, {"bmp", 0},  {"dib", 1},  {"gif", 3},
                  {"png", 4},  {"webp", 5}, {"heic", 6}, {"heif", 6}, {"avif", 7}};
    // The last cap lies above the 168 pictures, so it compares the whole tree; the smaller ones
    // cut the list off within the passes.
    for (int cap : {1, 9, 40, 1000}) {
        SCOPED_TRACE("cap " + std::to_string(cap));
        // The count runs on through the passes, so the cap limits their total and not each pass.
        // It then becomes the limit for collecting.
        int count = 0;
        for (const auto& p : passes)
            CountFiles(root.c_str(), p.ext, &count, 1, cap, GetTickCount(), 15000);
        std::vector<char*> ref(count > 0 ? count : 1, nullptr);
        int n = 0;
        for (const auto& p : passes) CollectFiles(root.c_str(), p.ext, ref.data(), &n, 1, count);
        // A stable sort keeps names that compare equal in the order they were collected, so the
        // search must keep that order too for the lists to match.
        std::stable_sort(ref.begin(), ref.begin() + n, [](const char* a, const char* b) {
            return CompareFileNames(&a, &b) < 0;
        });
        // The strings are copied before the collected paths are freed below.
        std::vector<std::string> want(ref.begin(), ref.begin() + n);
        for (int i = 0; i < n; ++i) std::free(ref[i]);

        v->nMaxSearchFileNum = cap;
        v->nPictureCount = 0;
        SearchPictures();
        EXPECT_EQ(List(), want);
        FreeFileList(v->lpPictureList, &v->nPictureCount);
        v->lpPictureList = nullptr;
    }
    v->nPictureCount = 0;
}

// With only flag 2 on, the jpg pass finds nothing and the jpeg pass must still run; "three.bmp" is
// left out because flag 0 is off.
TEST_F(SearchTest, JpegFoundBySecondPassWhenOnlyJpegFlagIsOn) {
    Touch("one.jpeg");
    Touch("two.JPEG");
    Touch("three.bmp");
    v->bPictureExt[0] = 0;
    SearchPictures();
    EXPECT_EQ(RelList(), (std::vector<std::string>{"one.jpeg", "two.JPEG"}));
}

// A folder whose name ends in a picture extension is never an entry itself, but with subfolders
// on, the pictures inside it are found.
TEST_F(SearchTest, SubfoldersAndADirectoryNamedLikeAPicture) {
    Touch("top.jpg");
    Touch("old.jpg/inner.jpg");
    Touch("a/b/c/deep.bmp");
    fs::create_directories(fs::path(root) / "empty.bmp");

    v->bSearchLowerFolder = 0;
    SearchPictures();
    EXPECT_EQ(RelList(), (std::vector<std::string>{"top.jpg"}));
    FreeFileList(v->lpPictureList, &v->nPictureCount);
    v->lpPictureList = nullptr;
    v->nPictureCount = 0;

    v->bSearchLowerFolder = 1;
    SearchPictures();
    EXPECT_EQ(RelList(), (std::vector<std::string>{"a/b/c/deep.bmp", "old.jpg/inner.jpg", "top.jpg"}));
}

TEST_F(SearchTest, TrailingSeparatorIsDroppedOnce) {
    Touch("a.jpg");
    std::snprintf(v->szBitmapPath, sizeof(v->szBitmapPath), "%s/", root.c_str());
    SearchPictures();
    EXPECT_EQ(List(), (std::vector<std::string>{root + "/a.jpg"}));
}

TEST_F(SearchTest, PreviewTakesFiveIntoTheFixedArea) {
    for (int i = 0; i < 20; ++i) Touch("p" + std::to_string(i) + ".jpg");
    static char* area[PREVIEW_PICTURE_SLOTS];
    // The array is static and would keep old pointers if the test ran again in the same process.
    std::fill(std::begin(area), std::end(area), nullptr);
    v->bPreview = 1;
    v->lpPictureList = area;
    SearchPictures();
    EXPECT_EQ(v->nPictureCount, 5);
    EXPECT_EQ(v->lpPictureList, area);
    // The sixth slot is still null, so nothing was written past the five entries, although the cap
    // is 200 and 20 files match.
    EXPECT_EQ(area[5], nullptr);
    // TearDown skips the list in preview mode, so the paths are freed here; the array itself is
    // not heap memory.
    for (int i = 0; i < 5; ++i) std::free(area[i]);
}

TEST_F(SearchTest, CapOfOneHundredWithOneHundredFiftyFiles) {
    for (int i = 0; i < 150; ++i) Touch("f" + std::to_string(i) + ".jpg");
    v->nMaxSearchFileNum = 100;
    SearchPictures();
    EXPECT_EQ(v->nPictureCount, 100);
}

TEST_F(SearchTest, SymbolicLinksToDirectoriesAreNotWalked) {
    Touch("real/a.jpg");
    Touch("b.jpg");
    // Following this link would list "b.jpg" again as "real/loop/b.jpg".
    fs::create_directory_symlink(root, fs::path(root) / "real" / "loop");  // a loop back to the top
    // Named like a picture but leading to a folder, so it is neither listed nor entered.
    fs::create_directory_symlink(fs::path(root) / "real", fs::path(root) / "alias.jpg");
    fs::create_symlink(fs::path(root) / "b.jpg", fs::path(root) / "link.jpg");  // a link to a file counts
    fs::create_symlink(fs::path(root) / "missing.jpg", fs::path(root) / "dangling.jpg");
    v->bSearchLowerFolder = 1;
    SearchPictures();
    EXPECT_EQ(RelList(), (std::vector<std::string>{"b.jpg", "link.jpg", "real/a.jpg"}));
}

// The stored position survives only with order 1; orders 0 and 2 turn 7 into -1. The numbers all
// have three digits and the names are lower case, so a plain string sort gives the same order as
// the search.
TEST_F(SearchTest, DisplayOrderSetsTheStartIndex) {
    for (int i = 0; i < 20; ++i) Touch("s" + std::to_string(100 + i) + ".jpg");
    struct Case {
        int order, readPos, index;
    } cases[] = {{1, 7, 7}, {0, 7, -1}, {2, 7, -1}, {1, -1, -1}};
    for (const Case& c : cases) {
        v->nDisplayOrder = c.order;
        v->nPictureIndex = c.readPos;
        v->nPictureCount = 0;
        SearchPictures();
        EXPECT_EQ(v->nPictureIndex, c.index) << "order " << c.order;
        std::vector<std::string> got = List(), sorted = got;
        std::sort(sorted.begin(), sorted.end());
        // For order 2 nothing is claimed about the sequence, since a shuffle may happen to return
        // the sorted one.
        if (c.order != 2) {
            EXPECT_EQ(got, sorted);
        }
        // The shuffle keeps every entry once.
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()) - sorted.begin(), 20);
        FreeFileList(v->lpPictureList, &v->nPictureCount);
        v->lpPictureList = nullptr;
    }
    v->nPictureCount = 0;
}

TEST_F(SearchTest, NothingFoundLeavesTheListEmpty) {
    Touch("note.txt");
    Touch("pic.jpe");
    const std::string missing = root + "/missing";
    for (const char* path : {root.c_str(), missing.c_str(), ""}) {
        std::snprintf(v->szBitmapPath, sizeof(v->szBitmapPath), "%s", path);
        // Both fields start at the opposite of what is expected, so the checks prove that the
        // search sets them even when it finds nothing.
        v->nDirection = 0;
        v->bMidPosed = 1;
        SearchPictures();
        EXPECT_EQ(v->nPictureCount, 0) << path;
        EXPECT_EQ(v->lpPictureList, nullptr) << path;
        EXPECT_EQ(v->nDirection, 1) << path;
        EXPECT_EQ(v->bMidPosed, 0) << path;
    }
}

TEST_F(SearchTest, CountingWalkStopsWhenTheTimeBudgetIsSpent) {
    Touch("a.jpg");
    int n = 0;
    // The start time lies 20000 ms back against a budget of 15000 ms, so the walk ends before it
    // counts the first file.
    CountFiles(root.c_str(), "jpg", &n, 0, 100, GetTickCount() - 20000, 15000);
    EXPECT_EQ(n, 0);
    CountFiles(root.c_str(), "jpg", &n, 0, 100, GetTickCount(), 15000);
    EXPECT_EQ(n, 1);
}

TEST_F(SearchTest, FailedPathCopyShowsTheMessageAndEndsThatFolder) {
    for (int i = 0; i < 6; ++i) Touch("a" + std::to_string(i) + ".jpg");
    for (int i = 0; i < 2; ++i) Touch("b" + std::to_string(i) + ".bmp");
    static int calls;
    // The lambda must capture nothing to fit the function pointer, so its counter is static and
    // needs a reset here.
    calls = 0;
    // Only the fourth call fails; later ones succeed, which lets the bmp pass store its two files.
    search_detail::AllocPath = [](size_t n) -> void* { return ++calls == 4 ? nullptr : std::malloc(n); };
    SearchPictures();
    ASSERT_EQ(messages.size(), 1u);
    // Tests only the start of the message, because which jpg file comes fourth depends on the
    // order the folder is read in.
    EXPECT_EQ(messages[0].rfind("システムエラー|メモリーの確保に失敗しました(3) " + root + "/a", 0), 0u) << messages[0];
    // Three JPG files stored before the failure, then the BMP pass goes on.
    EXPECT_EQ(v->nPictureCount, 5);
    EXPECT_EQ(CountOf(".jpg"), 3);
    EXPECT_EQ(CountOf(".bmp"), 2);
}

TEST_F(SearchTest, StopRequestEndsTheWalksAtTheNextEntry) {
    v->bTerminateFlag = 1;
    // Probes whether the flag reaches IsTerminating at all; otherwise the stop could not take
    // effect and the checks below would mean nothing.
    if (IsTerminating() != 1) GTEST_SKIP() << "the slideshow thread's IsTerminating is not linked in";
    v->bTerminateFlag = 0;
    for (int i = 0; i < 10; ++i) Touch("a" + std::to_string(i) + ".jpg");
    Touch("sub/x.jpg");

    // A stop during the collecting walk: the third stored path raises the flag.
    static int calls;
    calls = 0;
    search_detail::AllocPath = [](size_t n) -> void* {
        // The path is still allocated after the flag goes up, so the third entry is stored and the
        // walk stops before a fourth.
        if (++calls == 3) GetViewInfo()->bTerminateFlag = 1;
        return std::malloc(n);
    };
    v->bSearchLowerFolder = 1;
    // A finished search with order 0 would set this to -1, so a 4 afterwards shows that the
    // ordering step was skipped.
    v->nPictureIndex = 4;
    SearchPictures();
    EXPECT_EQ(v->nPictureCount, 3);
    EXPECT_EQ(v->nPictureIndex, 4);  // returned without ordering

    // Raised before the search: nothing is counted and no title is prepared.
    FreeFileList(v->lpPictureList, &v->nPictureCount);
    v->lpPictureList = nullptr;
    v->nPictureCount = 0;
    // A search that runs to its end sets this to 1, even with no pictures. The stop flag is still
    // up from the walk above, so 3 must remain.
    v->nDirection = 3;
    SearchPictures();
    EXPECT_EQ(v->nPictureCount, 0);
    EXPECT_EQ(v->nDirection, 3);
    v->bTerminateFlag = 0;
}

}  // namespace
