// The background prefetch: a load that takes the prefetched decode gives the
// same picture as a plain load, and a file changed or removed after the
// prefetch behaves exactly as without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "picture_support.h"
#include "platform/picture/dispose.h"
#include "platform/picture/prefetch.h"
#include "saver/core/viewinfo.h"
#include "saver/pictures/pictures.h"
#include "saver/pictures/pictures_internal.h"

using namespace pictest;

// What the picture memory budget holds once the pixels let go so far are
// freed (big ones are freed on a thread of their own).
static size_t Charged() {
    plat::WaitForDisposals();
    return pic::MemoryCharged();
}
namespace fs = std::filesystem;

namespace {

plat::Bitmap* BitmapOf(IPicture* p) {
    OLE_HANDLE h = 0;
    EXPECT_EQ(p->get_Handle(&h), S_OK);
    return static_cast<plat::Bitmap*>(reinterpret_cast<plat::GdiObject*>(h));
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
    FILE* f = fopen(p.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fwrite(b.data(), 1, b.size(), f), b.size());
    fclose(f);
}

std::vector<uint8_t> Solid24(int w, int h, uint8_t v) {
    return MakeBmp(w, h, 24, std::vector<uint8_t>((size_t)((w * 3 + 3) & ~3) * h, v));
}

class Prefetch : public ::testing::Test {
protected:
    void SetUp() override { plat::CancelPrefetch(); }
    void TearDown() override {
        plat::CancelPrefetch();
        if (pic_) pic_->Release();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // The test's own folder, made on first use.
    const fs::path& Dir() {
        if (dir_.empty()) {
            char tmpl[] = "/tmp/prefetch_test_XXXXXX";
            if (mkdtemp(tmpl)) dir_ = tmpl;
            EXPECT_FALSE(dir_.empty());
        }
        return dir_;
    }
    fs::path dir_;
    IPicture* pic_ = nullptr;
};

}  // namespace

TEST_F(Prefetch, TakenDecodeEqualsAPlainLoadAndIsConsumed) {
    const std::string path = std::string(TESTDATA_DIR) + "/images/jpeg/derived/testorig-rgb.jpg";
    ASSERT_EQ(LoadPictureFile(&pic_, path.c_str()), 1);
    const plat::Bitmap plain = *BitmapOf(pic_);

    const int before = plat::PrefetchDecodeCount();
    plat::PrefetchPictureFile(path.c_str());
    plat::WaitForPrefetch();
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 1);
    ASSERT_EQ(LoadPictureFile(&pic_, path.c_str()), 1);
    const plat::Bitmap& got = *BitmapOf(pic_);
    EXPECT_EQ(got.width, plain.width);
    EXPECT_EQ(got.height, plain.height);
    EXPECT_EQ(got.bitsPixel, plain.bitsPixel);
    EXPECT_EQ(got.stride, plain.stride);
    EXPECT_TRUE(got.pixels == plain.pixels);
    OLE_XSIZE_HIMETRIC w = 0;
    pic_->get_Width(&w);
    EXPECT_GT(w, 0);

    // The entry went into that picture: nothing is left to take.
    std::vector<uint8_t> bytes = ReadFile(path);
    pic::Image img;
    EXPECT_FALSE(plat::TakePrefetchedPicture(bytes.data(), bytes.size(), plat::Display().bitsPixel, img));
}

TEST_F(Prefetch, RepeatedRequestsForOnePathDecodeOnce) {
    const fs::path a = Dir() / "a.bmp";
    WriteFile(a, Solid24(64, 48, 0x40));
    const int before = plat::PrefetchDecodeCount();
    plat::PrefetchPictureFile(a.c_str());
    plat::PrefetchPictureFile(a.c_str());  // pending
    plat::WaitForPrefetch();
    plat::PrefetchPictureFile(a.c_str());  // done
    plat::WaitForPrefetch();
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 1);
    ASSERT_EQ(LoadPictureFile(&pic_, a.c_str()), 1);
    EXPECT_EQ(BitmapOf(pic_)->pixels[0], 0x40);
}

TEST_F(Prefetch, FileChangedAfterThePrefetchIsDecodedFresh) {
    const fs::path a = Dir() / "a.bmp";
    WriteFile(a, Solid24(64, 48, 0x10));
    plat::PrefetchPictureFile(a.c_str());
    plat::WaitForPrefetch();
    WriteFile(a, Solid24(64, 48, 0xC0));  // same size: only the bytes differ
    ASSERT_EQ(LoadPictureFile(&pic_, a.c_str()), 1);
    const plat::Bitmap& bm = *BitmapOf(pic_);
    EXPECT_EQ(bm.width, 64);
    EXPECT_EQ(bm.pixels[0], 0xC0);
}

// Files read in pieces, each compared with the prefetched bytes: a file of
// several pieces that differs from its prefetch only near its end shows its
// new content whole; with two prefetched files of one size that differ only
// there, a load takes the decode whose bytes are the file's, even when that
// is the other file's, and leaves the other entry as it is.
TEST_F(Prefetch, DifferencesLateInABigFileAreSeen) {
    const int w = 400, h = 400;  // 480 KB of pixels
    const std::vector<uint8_t> older = Solid24(w, h, 0x10);
    std::vector<uint8_t> newer = older;
    for (size_t i = newer.size() - 1000; i < newer.size(); ++i) newer[i] = 0xC0;  // the top rows
    const fs::path a = Dir() / "a.bmp", b = Dir() / "b.bmp";

    WriteFile(a, newer);
    ASSERT_EQ(LoadPictureFile(&pic_, a.c_str()), 1);  // nothing prefetched
    const plat::Bitmap plain = *BitmapOf(pic_);
    ASSERT_EQ(plain.pixels.back(), 0xC0);
    ASSERT_EQ(plain.pixels.front(), 0x10);

    WriteFile(a, older);
    plat::PrefetchPictureFile(a.c_str());
    plat::WaitForPrefetch();
    WriteFile(a, newer);
    ASSERT_EQ(LoadPictureFile(&pic_, a.c_str()), 1);
    EXPECT_TRUE(BitmapOf(pic_)->pixels == plain.pixels);

    WriteFile(a, older);
    WriteFile(b, newer);
    const char* both[] = {a.c_str(), b.c_str()};
    plat::PrefetchPictureFiles(both, 2);
    plat::WaitForPrefetch();
    WriteFile(a, newer);
    ASSERT_EQ(LoadPictureFile(&pic_, a.c_str()), 1);
    EXPECT_TRUE(BitmapOf(pic_)->pixels == plain.pixels);
    pic::Image img;
    EXPECT_FALSE(plat::TakePrefetchedPicture(newer.data(), newer.size(), plat::Display().bitsPixel, img));
    ASSERT_TRUE(plat::TakePrefetchedPicture(older.data(), older.size(), plat::Display().bitsPixel, img));
    EXPECT_EQ(img.pixels.back(), 0x10);
}

// A load trusts a file's identity, size and change times only when they
// are older than the prefetch's read: a change that keeps the size and puts
// the modification time back, or a file renamed over the prefetched one
// with the same size and times, still shows the new content.
TEST_F(Prefetch, ChangesThatKeepTheSizeAndModificationTimeAreSeen) {
    const int64_t was = plat::SetSettledFileAge(50);
    const fs::path a = Dir() / "a.bmp", b = Dir() / "b.bmp";
    struct Case {
        const char* what;
        bool rename;
    } cases[] = {{"rewritten in place", false}, {"renamed over", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(a, Solid24(64, 48, 0x10));
        struct stat st;
        ASSERT_EQ(stat(a.c_str(), &st), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        plat::PrefetchPictureFile(a.c_str());
        plat::WaitForPrefetch();
        ASSERT_EQ(LoadPictureFile(&pic_, a.c_str()), 1);  // unchanged
        EXPECT_EQ(BitmapOf(pic_)->pixels[0], 0x10);

        plat::PrefetchPictureFile(a.c_str());
        plat::WaitForPrefetch();
        const fs::path& target = c.rename ? b : a;
        WriteFile(target, Solid24(64, 48, 0xC0));
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
        if (c.rename) fs::rename(b, a);
        ASSERT_EQ(LoadPictureFile(&pic_, a.c_str()), 1);
        EXPECT_EQ(BitmapOf(pic_)->pixels[0], 0xC0);
    }
    plat::SetSettledFileAge(was);
}

TEST_F(Prefetch, FileRemovedOrBrokenAfterThePrefetchStillFails) {
    const fs::path a = Dir() / "a.bmp";
    WriteFile(a, Solid24(64, 48, 0x10));
    plat::PrefetchPictureFile(a.c_str());
    plat::WaitForPrefetch();
    fs::remove(a);
    EXPECT_EQ(LoadPictureFile(&pic_, a.c_str()), 0);
    EXPECT_EQ(pic_, nullptr);

    // A picture that cannot be decoded fails the same way with or without a prefetch.
    const fs::path bad = Dir() / "bad.jpg";
    WriteFile(bad, {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0});
    plat::PrefetchPictureFile(bad.c_str());
    plat::WaitForPrefetch();
    EXPECT_EQ(LoadPictureFile(&pic_, bad.c_str()), 0);
}

TEST_F(Prefetch, ReplacedPrefetchLeavesLoadsOfEitherPathIntact) {
    const fs::path a = Dir() / "a.bmp", b = Dir() / "b.bmp";
    WriteFile(a, Solid24(640, 480, 0x11));
    WriteFile(b, Solid24(20, 10, 0x22));
    plat::PrefetchPictureFile(a.c_str());
    plat::PrefetchPictureFile(b.c_str());  // a is cancelled
    ASSERT_EQ(LoadPictureFile(&pic_, a.c_str()), 1);
    EXPECT_EQ(BitmapOf(pic_)->width, 640);
    EXPECT_EQ(BitmapOf(pic_)->pixels[0], 0x11);
    ASSERT_EQ(LoadPictureFile(&pic_, b.c_str()), 1);
    EXPECT_EQ(BitmapOf(pic_)->width, 20);
    EXPECT_EQ(BitmapOf(pic_)->pixels[0], 0x22);
}

// The picture memory budget: a prefetch waits while the shown picture and it
// would not fit, and the load that wants it then takes it all the same.
TEST_F(Prefetch, WaitsForRoomInTheBudgetAndIsStillTakenWhenWanted) {
    const fs::path a = Dir() / "a.bmp", b = Dir() / "b.bmp";
    WriteFile(a, Solid24(400, 300, 0x11));
    WriteFile(b, Solid24(400, 300, 0x22));
    const size_t picture = (size_t)400 * 3 * 300;
    pic::SetMemoryBudget(picture + picture / 2);
    ASSERT_EQ(LoadPictureFile(&pic_, a.c_str()), 1);
    EXPECT_EQ(Charged(), picture);
    const int before = plat::PrefetchDecodeCount();
    plat::PrefetchPictureFile(b.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Charged(), picture);  // a waits for room
    ASSERT_EQ(LoadPictureFile(&pic_, b.c_str()), 1);
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 1);  // decoded by the prefetch once wanted
    EXPECT_EQ(BitmapOf(pic_)->pixels[0], 0x22);
    EXPECT_EQ(Charged(), picture);
    pic::SetMemoryBudget(0);
}

// Needed memory that does not fit takes the prefetched picture's memory
// back; the prefetch decodes again once there is room.
TEST_F(Prefetch, GivesItsMemoryBackToNeededMemoryAndDecodesAgainLater) {
    const fs::path a = Dir() / "a.bmp", b = Dir() / "b.bmp";
    WriteFile(a, Solid24(400, 300, 0x11));
    WriteFile(b, Solid24(400, 300, 0x22));
    const size_t picture = (size_t)400 * 3 * 300;
    pic::SetMemoryBudget(2 * picture + picture / 2);
    ASSERT_EQ(LoadPictureFile(&pic_, a.c_str()), 1);
    const int before = plat::PrefetchDecodeCount();
    plat::PrefetchPictureFile(b.c_str());
    plat::WaitForPrefetch();
    EXPECT_EQ(Charged(), 2 * picture);

    pic::MemoryCharge copy;  // e.g. the pass effects' unchanged copy
    ASSERT_TRUE(pic::ChargeNeeded(picture, copy));
    EXPECT_EQ(Charged(), 2 * picture);  // b was dropped for it
    copy.Release();
    plat::WaitForPrefetch();
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 2);
    EXPECT_EQ(Charged(), 2 * picture);
    ASSERT_EQ(LoadPictureFile(&pic_, b.c_str()), 1);
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 2);
    EXPECT_EQ(BitmapOf(pic_)->pixels[0], 0x22);
    pic::SetMemoryBudget(0);
}

// Several pictures ahead: each is decoded once, in the background, and each
// load in turn takes its own; a new list keeps the entries it shares with
// the old one (a path named twice counts once) and drops the others.
TEST_F(Prefetch, SeveralPicturesAheadAreEachDecodedOnceAndTakenInTurn) {
    const uint8_t kValue[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        const fs::path p = Dir() / ("p" + std::to_string(i) + ".bmp");
        WriteFile(p, Solid24(40 + i, 30, kValue[i]));
        paths.push_back(p.string());
    }
    const char* list[5];
    for (int i = 0; i < 5; ++i) list[i] = paths[(size_t)i].c_str();
    auto bytesOf = [](int i) { return (size_t)(((40 + i) * 3 + 3) & ~3) * 30; };
    const size_t charged = Charged();
    const int before = plat::PrefetchDecodeCount();

    plat::PrefetchPictureFiles(list, 3);  // p0 p1 p2
    plat::WaitForPrefetch();
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 3);
    EXPECT_EQ(Charged(), charged + bytesOf(0) + bytesOf(1) + bytesOf(2));

    const char* next[] = {list[1], list[2], list[1], list[3], list[4]};  // p1 p2 p3 p4; p0 is dropped
    plat::PrefetchPictureFiles(next, 5);
    plat::WaitForPrefetch();
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 5);
    EXPECT_EQ(Charged(), charged + bytesOf(1) + bytesOf(2) + bytesOf(3) + bytesOf(4));

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(paths[(size_t)i]);
        ASSERT_EQ(LoadPictureFile(&pic_, list[i]), 1);
        EXPECT_EQ(BitmapOf(pic_)->width, 40 + i);
        EXPECT_EQ(BitmapOf(pic_)->pixels[0], kValue[i]);
    }
    EXPECT_EQ(plat::PrefetchDecodeCount(), before + 5);  // p0 was decoded by its load, the others taken
    EXPECT_EQ(Charged(), charged + bytesOf(4));
    pic::Image img;
    std::vector<uint8_t> bytes = ReadFile(paths[4]);
    EXPECT_FALSE(plat::TakePrefetchedPicture(bytes.data(), bytes.size(), plat::Display().bitsPixel, img));
}

// The budget with several entries: what does not fit waits, whichever
// entry the loads want is still taken (the others give their memory back to
// it), the charged memory never passes the budget, and a cancel ends the
// waiting decodes.
TEST_F(Prefetch, SeveralEntriesKeepToTheBudgetAndTheWantedOneIsTaken) {
    const int kCount = 5;
    std::vector<std::string> paths;
    for (int i = 0; i < kCount; ++i) {
        const fs::path p = Dir() / ("p" + std::to_string(i) + ".bmp");
        WriteFile(p, Solid24(400, 300, (uint8_t)(0x10 * (i + 1))));
        paths.push_back(p.string());
    }
    const size_t picture = (size_t)400 * 3 * 300;
    pic::SetMemoryBudget(2 * picture + picture / 2);
    ASSERT_EQ(LoadPictureFile(&pic_, paths[0].c_str()), 1);
    const int before = plat::PrefetchDecodeCount();
    for (int i = 1; i < kCount; ++i) {
        SCOPED_TRACE(paths[(size_t)i]);
        const char* ahead[plat::kMaxPrefetch];
        int n = 0;
        for (int k = i; k < kCount && n < plat::kMaxPrefetch; ++k) ahead[n++] = paths[(size_t)k].c_str();
        plat::PrefetchPictureFiles(ahead, n);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(Charged(), 2 * picture);  // the shown picture and one ahead
        ASSERT_EQ(LoadPictureFile(&pic_, paths[(size_t)i].c_str()), 1);
        EXPECT_EQ(BitmapOf(pic_)->pixels[0], 0x10 * (i + 1));
    }
    // Each load took a decode of the prefetch (decoded again when its memory was given back).
    EXPECT_GE(plat::PrefetchDecodeCount(), before + kCount - 1);
    EXPECT_LE(Charged(), 2 * picture);

    // Entries waiting for room end with a cancel.
    pic::SetMemoryBudget(picture + picture / 2);
    const char* ahead[] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    plat::PrefetchPictureFiles(ahead, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Charged(), picture);
    plat::CancelPrefetch();
    EXPECT_EQ(Charged(), picture);
    pic::SetMemoryBudget(0);
}

// The process may end while the workers decode. The child of the death test
// runs this test's body again: the folder is made once, by the parent, and
// named to the child in the environment, so the child leaves nothing behind.
TEST(PrefetchExit, ProcessExitWithADecodeInFlightIsClean) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* kVar = "ORRELUN_PREFETCH_EXIT_DIR";
    const bool parent = getenv(kVar) == nullptr;
    if (parent) {
        char tmpl[] = "/tmp/prefetch_exit_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        setenv(kVar, tmpl, 1);
    }
    const fs::path dir = getenv(kVar);
    const fs::path big = dir / "big.bmp";
    // Links give the one file several names: one entry each.
    std::string names[plat::kMaxPrefetch];
    const char* list[plat::kMaxPrefetch];
    for (int i = 0; i < plat::kMaxPrefetch; ++i) {
        names[i] = (dir / ("big" + std::to_string(i) + ".bmp")).string();
        list[i] = names[i].c_str();
    }
    if (parent) {
        WriteFile(big, Solid24(4000, 3000, 0x33));
        for (const std::string& n : names) fs::create_symlink(big, n);
    }
    EXPECT_EXIT(
        {
            plat::PrefetchPictureFile(big.c_str());
            exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            plat::PrefetchPictureFiles(list, plat::kMaxPrefetch);
            exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    std::error_code ec;
    fs::remove_all(dir, ec);
    unsetenv(kVar);
    EXPECT_FALSE(fs::exists(dir));
}
