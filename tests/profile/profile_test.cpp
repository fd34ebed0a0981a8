// The private-profile layer on real files: reading rules, what a write keeps
// and changes, and writers in several processes at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/profile/profile.h"
#include "platform/win32.h"

namespace fs = std::filesystem;

namespace {

// Runs the private-profile calls on a real ini file in a fresh folder under /tmp for each test.
// The tests lay down exact bytes with put(), go through the calls with str(), num() and write(),
// and look at the raw result with get(), so line ends and spacing count as well as values. Inside
// a plat::ProfileBatch the same write() is held back until the batch commits or ends. The last
// tests fork child processes that write to the same file, and the parent waits for them before it
// checks what is left.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp puts the real name into this array, so it must be writable and not a pointer to
        // a literal.
        char tmpl[] = "/tmp/profile-test.XXXXXX";
        dir_ = mkdtemp(tmpl);
        // This is just a name so far: the file does not exist until put() or a write creates it.
        file_ = dir_ + "/test.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps the line ends as given, and the temporary stream closes at the end of the
    // statement, so the text is on file before the next call.
    void put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    // A missing file reads as an empty string here; tests that care about the difference ask
    // fs::exists.
    std::string get() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string str(const char* app, const char* key, const char* def = "DEF", DWORD size = 261) {
        char buf[300];
        // The buffer is filled with X so that a call that writes nothing or leaves out the NUL
        // cannot pass as an empty result.
        memset(buf, 'X', sizeof buf);
        GetPrivateProfileStringA(app, key, def, buf, size, file_.c_str());
        return buf;
    }
    // The default -777 does not occur as a value in the test files, so getting it back means that
    // no number was read.
    int num(const char* app, const char* key, int def = -777) {
        return (int)GetPrivateProfileIntA(app, key, def, file_.c_str());
    }
    // A null value deletes the key, and a null key deletes the whole section.
    BOOL write(const char* app, const char* key, const char* value) {
        return WritePrivateProfileStringA(app, key, value, file_.c_str());
    }

    std::string dir_, file_;
};

TEST_F(ProfileTest, ReadsSectionsAndKeysWithoutCaseAndBlanks) {
    put("; comment = not a key\r\n"
        "orphan=before any section\r\n"
        "  [ System ]  \r\n"
        "  Bitmap_Path =  /home/u/写真 フォルダ  \r\n"
        "EMPTY=\r\n"
        "dup=first\r\n"
        "dup=second\r\n"
        "noequals\r\n"
        "[other]\n"
        "bitmap_path=other section\n"
        "[SYSTEM]\n"
        "later=in a second SYSTEM section\n"
        "last=no line end");
    struct Case {
        const char* app;
        const char* key;
        const char* want;
    } cases[] = {
        {"SYSTEM", "BITMAP_PATH", "/home/u/写真 フォルダ"},
        {"system", "bitmap_path", "/home/u/写真 フォルダ"},
        {"SYSTEM", "EMPTY", ""},
        {"SYSTEM", "dup", "first"},
        {"SYSTEM", "noequals", "DEF"},
        {"SYSTEM", "orphan", "DEF"},
        {"SYSTEM", "; comment", "DEF"},
        {"OTHER", "BITMAP_PATH", "other section"},
        {"SYSTEM", "later", "DEF"},  // only the first section of a name counts
        {"SYSTEM", "last", "DEF"},
        {"SYSTEM", "MISSING", "DEF"},
        {"NOSECTION", "BITMAP_PATH", "DEF"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(c.app, c.key), c.want) << c.app << "/" << c.key;
    // A null default counts as an empty one.
    EXPECT_EQ(str("SYSTEM", "missing", nullptr), "");
}

TEST_F(ProfileTest, ReadsIntegersLikeThePlatformReader) {
    // Digits are read up to the first other character, so 12abc gives 12 and 0x10 gives 0. With no
    // digit right after the optional sign, as in "- 3", the default comes back. Large values wrap
    // at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
    put("[S]\nA=42\nB= -5 \nC=+7\nD=12abc\nE=abc\nF=\nG=4294967297\nH=-2147483648\nI=2147483647\nJ=0x10\n"
        "K=- 3\nL=007\n");
    struct Case {
        const char* key;
        int want;
    } cases[] = {
        {"A", 42}, {"B", -5}, {"C", 7}, {"D", 12}, {"E", -777}, {"F", -777}, {"G", 1},
        {"H", INT32_MIN}, {"I", INT32_MAX}, {"J", 0}, {"K", -777}, {"L", 7}, {"NONE", -777},
    };
    for (const Case& c : cases) EXPECT_EQ(num("S", c.key), c.want) << c.key;
    EXPECT_EQ(GetPrivateProfileIntA("S", "A", 3, (dir_ + "/missing.ini").c_str()), 3u);
}

TEST_F(ProfileTest, TruncatesIntoFixedBuffers) {
    put("[S]\nV=abcdef\n[T]\n[U]\nk1=1\nk2=2\n");
    char buf[8];
    // The size includes the NUL but the result does not: size 4 leaves room for three characters
    // and returns 3.
    EXPECT_EQ(GetPrivateProfileStringA("S", "V", "", buf, 4, file_.c_str()), 3u);
    EXPECT_STREQ(buf, "abc");
    // Size 7 is the exact fit for six characters and the NUL.
    EXPECT_EQ(GetPrivateProfileStringA("S", "V", "", buf, 7, file_.c_str()), 6u);
    EXPECT_STREQ(buf, "abcdef");
    // A default is cut in the same way as a value from the file.
    EXPECT_EQ(GetPrivateProfileStringA("S", "none", "default", buf, 5, file_.c_str()), 4u);
    EXPECT_STREQ(buf, "defa");
    EXPECT_EQ(GetPrivateProfileStringA("S", "V", "", buf, 1, file_.c_str()), 0u);
    EXPECT_STREQ(buf, "");

    // Null section: the section names; null key: the key names of a section.
    char list[32];
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, file_.c_str());
    // The returned 6 counts the NUL after each name but not the extra one that ends the list,
    // which the next check looks for.
    EXPECT_EQ(std::string(list, n), std::string("S\0T\0U\0", 6));
    EXPECT_EQ(list[n], '\0');
    n = GetPrivateProfileStringA("u", nullptr, "", list, sizeof list, file_.c_str());
    EXPECT_EQ(std::string(list, n), std::string("k1\0k2\0", 6));
    n = GetPrivateProfileStringA("u", nullptr, "", list, 5, file_.c_str());  // 3 bytes, then two NULs
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(list, 5), std::string("k1\0\0\0", 5));
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLineAndItsLineEnd) {
    // CRLF and LF lines are mixed on purpose, and the last line has no end, so a writer that
    // normalised the file would fail the comparison.
    put("; settings\r\n"
        "[SYSTEM]\r\n"
        "  Scroll_Speed = 100   \r\n"
        "; keep me\r\n"
        "OTHER=x\r\n"
        "\r\n"
        "[EFFECT]\n"
        "EFFECT_0000=1\n"
        "[SOUND]\r\n"
        "SOUND_0000=0");
    EXPECT_TRUE(write("system", "SCROLL_SPEED", "50"));   // replaced in place, spelling kept
    EXPECT_TRUE(write("SYSTEM", "NEW_KEY", " spaced "));  // after the last key, before the blank line
    EXPECT_TRUE(write("EFFECT", "EFFECT_0000", nullptr));  // key deleted
    EXPECT_TRUE(write("Sound", "SOUND_0001", "1"));        // after a last line without line end
    EXPECT_TRUE(write("NEW", "K", "v"));                   // new section at the end
    // The replaced line loses its blanks around name and value, while untouched lines stay byte
    // for byte. The old last line gains a CRLF before SOUND_0001 can follow it, and the [EFFECT]
    // header keeps its bare LF.
    EXPECT_EQ(get(),
              "; settings\r\n"
              "[SYSTEM]\r\n"
              "Scroll_Speed=50\r\n"
              "; keep me\r\n"
              "OTHER=x\r\n"
              "NEW_KEY= spaced \r\n"
              "\r\n"
              "[EFFECT]\n"
              "[SOUND]\r\n"
              "SOUND_0000=0\r\n"
              "SOUND_0001=1\r\n"
              "[NEW]\r\n"
              "K=v\r\n");
    // The blanks are in the file, but a read trims them.
    EXPECT_EQ(str("SYSTEM", "NEW_KEY"), "spaced");

    EXPECT_TRUE(write("SOUND", nullptr, nullptr));  // whole section deleted
    // Deleting something that is not there succeeds and changes nothing.
    EXPECT_TRUE(write("MISSING", nullptr, nullptr));
    EXPECT_TRUE(write("SYSTEM", "MISSING", nullptr));
    EXPECT_EQ(get(),
              "; settings\r\n[SYSTEM]\r\nScroll_Speed=50\r\n; keep me\r\nOTHER=x\r\nNEW_KEY= spaced \r\n\r\n"
              "[EFFECT]\n[NEW]\r\nK=v\r\n");
}

// One pair of matching quotes around the whole value is taken off, for
// strings and numbers; anything else stays as written.
TEST_F(ProfileTest, OnePairOfSurroundingQuotesIsRemoved) {
    // Only the outer pair goes, so twice keeps its inner quotes. The value of one is a single
    // quote character, which cannot be both ends of a pair, and middle does not begin with a
    // quote, so both stay whole.
    put("[S]\n"
        "dq = \"/home/me/pics\"  \n"
        "sq='/home/me/music'\n"
        "num=\"42\"\n"
        "empty=\"\"\n"
        "inner=\"a\"b\"\n"
        "twice=\"\"x\"\"\n"
        "mixed=\"x'\n"
        "open=\"x\n"
        "one=\"\n"
        "middle=a\"b\"\n");
    struct Case {
        const char* key;
        const char* want;
    } cases[] = {
        {"dq", "/home/me/pics"}, {"sq", "/home/me/music"}, {"num", "42"},       {"empty", ""},
        {"inner", "a\"b"},       {"twice", "\"x\""},       {"mixed", "\"x'"},  {"open", "\"x"},
        {"one", "\""},           {"middle", "a\"b\""},
    };
    for (const Case& c : cases) EXPECT_EQ(str("S", c.key), c.want) << c.key;
    EXPECT_EQ(num("S", "num"), 42);
    // A quoted default is the caller's own text: kept.
    EXPECT_EQ(str("S", "missing", "\"d\""), "\"d\"");
}

// A FIFO would block a reader, a device never end, a huge file fill memory:
// each reads as missing, is never written and gains no lock file, at once.
TEST_F(ProfileTest, OnlyRegularFilesOfBoundedSizeAreReadOrWritten) {
    std::string fifo = dir_ + "/fifo.ini", big = dir_ + "/big.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream out(big, std::ios::binary);
        out << "[S]\nK=big\n";
        // The two lines above take 10 bytes, so the file ends up 10 bytes over the limit, the sum
        // checked at the end. Its key K is valid, so reading "def" shows that the file was
        // refused, not that the key was missing.
        out << std::string(plat::kMaxProfileBytes, ';');
    }
    auto start = std::chrono::steady_clock::now();
    for (const std::string& path : {fifo, std::string("/dev/zero"), big}) {
        SCOPED_TRACE(path);
        char buf[16];
        GetPrivateProfileStringA("S", "K", "def", buf, sizeof buf, path.c_str());
        EXPECT_STREQ(buf, "def");
        EXPECT_EQ((int)GetPrivateProfileIntA("S", "N", 7, path.c_str()), 7);
        EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "v", path.c_str()));
        {
            // Writes made while a failed batch is open must fail too, not be held back and lost.
            plat::ProfileBatch batch(path.c_str());
            EXPECT_FALSE(batch.ok());
            EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "v", path.c_str()));
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "a read blocked";
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(fs::file_size(big), plat::kMaxProfileBytes + 10);
    EXPECT_FALSE(fs::exists(fifo + ".lock"));
}

// A batch applies its writes in one pass at the end; the file it leaves is
// the one the same writes made one by one leave, whatever the file's shape.
TEST_F(ProfileTest, BatchGivesTheSameFileAsWritesOneByOne) {
    // The shapes cover an empty file, a header without a line end, blank lines before the next
    // section, a section that appears twice, and a duplicate key.
    const char* files[] = {
        "",
        "[S]",
        "[S]\r\nA=1\r\n\r\n\r\n[T]\r\nB=2",
        "; top\n[s]\n  a = old \n;c\n\n[T]\n[S]\nZ=in the second S\n",
        "orphan=1\n[T]\nb=1\nB=2\n",
        "[S]\nA=1",
    };
    // Several entries name the same key in other spellings, so order matters: S/A goes from new to
    // last to blank, and the last write has to win.
    struct Write {
        const char *app, *key, *value;
    } writes[] = {
        {"S", "A", "new"}, {"S", "N1", "1"},  {"NEW", "K", "v"},   {"T", "B", "3"},  {"s", "n2", "2"},
        {"new", "K2", "w"}, {"S", "a", "last"}, {"T", "C", "4"},   {"S", "Z", "z"},  {"OTHER", "X", "x"},
        // Names with blanks around them are the names without.
        {"LATE ", " K ", "1"}, {" late", "K", "2"},  {" S ", "A ", "blank"},
    };
    for (const char* text : files) {
        SCOPED_TRACE(std::string("file: ") + text);
        put(text);
        for (const Write& w : writes) ASSERT_TRUE(write(w.app, w.key, w.value));
        std::string oneByOne = get();
        // The batch must start from the same text as the single writes, so the file is put back
        // first.
        put(text);
        {
            plat::ProfileBatch batch(file_.c_str());
            for (const Write& w : writes) ASSERT_TRUE(write(w.app, w.key, w.value));
            EXPECT_TRUE(batch.commit());
        }
        EXPECT_EQ(get(), oneByOne);
        EXPECT_EQ(str(" late ", "k "), "2");
        EXPECT_EQ(str("S", "A"), "blank");
    }
}

TEST_F(ProfileTest, FirstWriteCreatesTheFileAndDeletesNeverDo) {
    EXPECT_TRUE(write("S", "K", nullptr));
    EXPECT_TRUE(write("S", nullptr, nullptr));
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_TRUE(write("S", "K", "v"));
    // A file made from nothing gets plain LF line ends.
    EXPECT_EQ(get(), "[S]\nK=v\n");
    // A value cannot break out of its line.
    EXPECT_TRUE(write("S", "K", "one\r\n[EVIL]\nX=1"));
    // The value is cut at its first line end, so the section and key after it do not reach the
    // file.
    EXPECT_EQ(get(), "[S]\nK=one\n");
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "v", (dir_ + "/no/such/folder.ini").c_str()));
}

TEST_F(ProfileTest, WriteNeverReplacesAFileItCannotRead) {
    put("[S]\nK=v\n");
    fs::remove(file_);
    fs::create_directory(file_);  // a path that exists and cannot be read as a file
    // The write has to fail here: taking an unreadable path for an empty file would lose what is
    // there.
    EXPECT_FALSE(write("S", "K2", "v2"));
    EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(ProfileTest, WriteThroughASymbolicLinkKeepsTheLink) {
    std::string real = dir_ + "/real.ini";
    std::ofstream(real) << "[S]\nA=1\n";
    // Renaming a new file over this path would replace the link itself, so the write has to go to
    // the file it points to.
    fs::create_symlink(real, file_);
    EXPECT_TRUE(write("S", "B", "2"));
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(str("S", "B"), "2");
    EXPECT_EQ(str("S", "A"), "1");
}

TEST_F(ProfileTest, BatchWritesOnceWhenItEnds) {
    put("[S]\nA=1\n");
    {
        plat::ProfileBatch batch(file_.c_str());
        ASSERT_TRUE(batch.ok());
        EXPECT_TRUE(write("S", "A", "2"));
        EXPECT_TRUE(write("T", "B", "3"));
        EXPECT_EQ(str("S", "A"), "2");  // this thread reads its own pending writes
        // get() reads the file directly, past the profile calls, so it does not see the pending
        // writes.
        EXPECT_EQ(get(), "[S]\nA=1\n");  // the file is not touched yet
    }
    // There was no commit() call: the end of the scope wrote the file.
    EXPECT_EQ(get(), "[S]\nA=2\n[T]\nB=3\n");
}

// Runs fn in a child process; returns its pid.
template <class Fn>
pid_t Spawn(Fn fn) {
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        // _exit ends the child at once, without destructors or exit handlers, so it does not run
        // on into the parent's tests or remove the shared folder.
        _exit(0);
    }
    return pid;
}

TEST_F(ProfileTest, TwoProcessesWritingAtOnceLoseNoKey) {
    put("[COMMON]\nKEEP=yes\n");
    // 2000 is a multiple of 40, so key k is last written at i = 2000 - 40 + k: K07 must end at
    // 1967.
    const int kWrites = 2000, kKeys = 40;
    auto writer = [&](const char* section) {
        char key[32], value[32];
        for (int i = 0; i < kWrites; i++) {
            snprintf(key, sizeof key, "K%02d", i % kKeys);
            snprintf(value, sizeof value, "%d", i);
            // A gtest failure in the child would not reach the parent, so the exit status carries
            // it.
            if (!WritePrivateProfileStringA(section, key, value, file_.c_str())) _exit(1);
        }
    };
    // The two write different sections of one file. If one wrote back a copy read before the
    // other's change, that change would vanish and a final value below would be wrong.
    pid_t a = Spawn([&] { writer("A"); });
    pid_t b = Spawn([&] { writer("B"); });
    for (pid_t p : {a, b}) {
        int status = 0;
        ASSERT_EQ(waitpid(p, &status, 0), p);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(str("COMMON", "KEEP"), "yes");
    for (const char* section : {"A", "B"}) {
        for (int k = 0; k < kKeys; k++) {
            char key[8];
            snprintf(key, sizeof key, "K%02d", k);
            EXPECT_EQ(num(section, key), kWrites - kKeys + k) << section << "/" << key;
        }
    }
    EXPECT_FALSE(fs::exists(file_ + ".tmp"));
}

// The file as the killed writer leaves it after writing COUNTER = n.
std::string Version(int n) {
    std::string s = "[DATA]\n";
    // About 9 KB of filler stands before the counter, so a file cut short or half written does not
    // compare equal.
    for (int i = 0; i < 200; i++) s += "FILLER_" + std::to_string(i) + "=some text that makes the file longer\n";
    s += "[STATE]\nCOUNTER=" + std::to_string(n) + "\n";
    return s;
}

TEST_F(ProfileTest, KilledWriterLeavesTheOldOrTheNewFile) {
    put(Version(0));
    // A fixed seed gives the same delays in each run, though not the same point of the kill.
    unsigned seed = 12345;
    for (int round = 0; round < 25; round++) {
        // Each round goes on from the counter the last one left, so the value must not go back.
        int start = num("STATE", "COUNTER");
        pid_t child = Spawn([&] {
            char value[16];
            // The loop has no end; the child stops only when it is killed.
            for (int i = start + 1;; i++) {
                snprintf(value, sizeof value, "%d", i);
                WritePrivateProfileStringA("STATE", "COUNTER", value, file_.c_str());
            }
        });
        // The wait is between 2000 and 21999 microseconds, so that kills can land at different
        // moments of a write.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rand_r(&seed) % 20000));
        kill(child, SIGKILL);
        int status;
        // Once the child has been waited for it can write no more, and the counter and the text
        // read next belong to the same file.
        waitpid(child, &status, 0);
        int n = num("STATE", "COUNTER");
        // n equals start when the kill came before the first write was done.
        ASSERT_GE(n, start);
        // Comparing the whole text catches a damaged line even where the counter still reads well.
        ASSERT_EQ(get(), Version(n)) << "round " << round;
    }
    // The next writer goes on over a temporary file a killed one left behind.
    EXPECT_TRUE(write("STATE", "COUNTER", "1"));
    EXPECT_EQ(get(), Version(1));
    EXPECT_FALSE(fs::exists(file_ + ".tmp"));
}

}  // namespace
