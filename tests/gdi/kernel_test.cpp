// The clock switch, the runtime helpers and global memory blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/win32.h"

namespace {

// Checks the small runtime and system calls that the program gets from its platform layer: random
// numbers, path splitting, text comparison, time, global memory and the module name. The tests
// share no fixture and mostly compare results with fixed values. The clock test is the one that
// swaps process-wide state, and it puts the real clock back itself.
TEST(Crt, RandFromSeedOneFollowsTheRuntimeSequenceAndIsPerThread) {
    crt_srand(1);
    std::vector<int> got;
    for (int i = 0; i < 5; i++) got.push_back(crt_rand());
    EXPECT_EQ(got, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
    // A new thread starts from state 1 without any seeding, untouched by
    // this thread's state.
    crt_srand(12345);
    int first = -1;
    // join() makes the thread's write to first visible here, and the initial -1 cannot pass for a
    // result.
    std::thread([&] { first = crt_rand(); }).join();
    EXPECT_EQ(first, 41);
    crt_srand(12345);
    int mine = crt_rand();
    EXPECT_NE(mine, 41);
}

TEST(Crt, SplitPath) {
    struct Case {
        const char *path, *dir, *fname, *ext;
    } cases[] = {
        {"/home/u/pics/A.JPG", "/home/u/pics/", "A", ".JPG"},
        {"/a.b/c", "/a.b/", "c", ""},
        {"name.tar.gz", "", "name.tar", ".gz"},
        {"/", "/", "", ""},
        {"", "", "", ""},
        {"/dir/.hidden", "/dir/", "", ".hidden"},
    };
    for (const Case& c : cases) {
        // The "x" in drive proves that the call empties it.
        char drive[8] = "x", dir[MAX_PATH], fname[MAX_PATH], ext[MAX_PATH];
        // The extension starts at the last dot after the last slash, so "/a.b/c" has none, while
        // ".hidden" is all extension with an empty name.
        crt_splitpath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, "") << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    char ext[MAX_PATH];
    // Parts the caller does not want may be null.
    crt_splitpath("/x/y.mp3", nullptr, nullptr, nullptr, ext);
    EXPECT_STREQ(ext, ".mp3");
}

TEST(Crt, CaseInsensitiveComparisonsFoldAsciiOnly) {
    EXPECT_EQ(crt_stricmp("Photo.JPG", "photo.jpg"), 0);
    EXPECT_LT(crt_stricmp("abc", "ABD"), 0);
    EXPECT_GT(crt_stricmp("abcd", "ABC"), 0);
    // Non-ASCII bytes (UTF-8) compare as they are.
    EXPECT_NE(crt_stricmp("テスト", "てすと"), 0);
    EXPECT_EQ(crt_strnicmp("ABCx", "abcy", 3), 0);
    EXPECT_NE(crt_strnicmp("ABCx", "abcy", 4), 0);
    EXPECT_EQ(crt_strnicmp("a", "b", 0), 0);
}

struct FakeClock : plat::Clock {
    // Starts 16 ticks below 2^32, so a sleep of 40 leaves now at 24, and the unsigned difference
    // is still 40.
    uint32_t now = 0xfffffff0u;
    uint32_t slept = 0;
    uint32_t ticks() override { return now; }
    void sleep(uint32_t ms) override {
        slept += ms;
        now += ms;
    }
    int64_t calendarSeconds() override { return 1234567890; }
};

TEST(Clock, CallsGoThroughTheInstalledClock) {
    FakeClock fake;
    // The installed clock is a local object. Until SetClock(nullptr) below, use EXPECT rather than
    // ASSERT: an early return would leave a pointer to a dead clock for later tests.
    plat::SetClock(&fake);
    DWORD start = GetTickCount();
    Sleep(40);
    EXPECT_EQ(GetTickCount() - start, 40u);  // across the 2^32 wrap
    EXPECT_EQ(fake.slept, 40u);
    int64_t t = 0;
    EXPECT_EQ(crt_time(&t), 1234567890);
    EXPECT_EQ(t, 1234567890);
    plat::SetClock(nullptr);
    EXPECT_EQ(&plat::CurrentClock(), &plat::RealClock());
    DWORD a = GetTickCount();
    Sleep(20);
    EXPECT_GE(GetTickCount() - a, 20u);
    EXPECT_GT(crt_time(nullptr), 1600000000);
}

TEST(GlobalMemory, MovableAndFixedBlocks) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 10u);
    char* p = (char*)GlobalLock(h);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0);
    // Four bytes include the terminator, which the string comparison after the second lock needs.
    std::memcpy(p, "abc", 4);
    // FALSE is the normal result here: the last lock is gone.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_STREQ((char*)GlobalLock(h), "abc");
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(h), h);  // second free fails
    EXPECT_EQ(GlobalLock(h), nullptr);

    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalFree(empty), nullptr);

    HGLOBAL fixed = GlobalAlloc(0, 4);
    EXPECT_EQ(GlobalLock(fixed), fixed);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
}

TEST(Module, FileNameIsTheRunningProgram) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::strlen(path), n);
    EXPECT_NE(std::string(path).find("test_gdi"), std::string::npos);
    // Room for four characters and the terminator. A cut name returns the buffer size, 5, where a
    // name that fits returns its length without the terminator.
    char small[5];
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
    EXPECT_EQ(std::strlen(small), 4u);
}

}  // namespace
