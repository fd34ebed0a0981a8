// The installer driven through its message boxes on the offscreen platform,
// over real folders; the files it places are checked byte for byte.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QMessageBox>
#include <QTimer>
#include <QXmlStreamReader>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installer/vksinst.h"

namespace fs = std::filesystem;

namespace {

// Runs the installer's entry point and its helpers against a throwaway folder tree and compares
// what they show and write with exact expected values. The fixture points vks::Env() at paths
// under a temporary root, and a test then picks the installer's name and fills the source folder
// before it calls Run. Run keeps a BoxDriver alive around vks::WinMain; its timer answers the
// modal boxes from a queue and records them as Box values for comparison. A derived fixture starts
// the built program through the shell instead and compares its terminal output.
const std::string kStart1 = "Orreluneのセットアップを開始します。\nよろしいですか？";
const std::string kStart7 = "VKS研究室専用アプリケーションのセットアップを開始します。\nよろしいですか？";
const std::string kCopyFailed = "ファイルのコピーに失敗しました。";
const std::string kFailed = "セットアップは正常に終了しませんでした。";
// The text starts with two newlines because the completion lines of the products come before it.
// When nothing was copied but an existing file was handed to the host, it appears alone, newlines
// included.
const std::string kDone = "\n\nセットアップは正常に終了しました。";

std::string CopyQuestion(const std::string& product, const std::string& name) {
    return product + " [ " + name + " ] をシステムフォルダにコピーします。\nよろしいですか？";
}
// d1 and v1 describe the file already at the destination, d2 and v2 the one about to replace it. A
// file without a version note shows 不明 in both places.
std::string OverwriteQuestion(const std::string& d1, const std::string& v1, const std::string& d2,
                              const std::string& v2) {
    return "コピー先に同名のファイル\n｢ " + d1 + " Ver. " + v1 + " ｣があります。\n\n｢ " + d2 + " Ver. " + v2 +
           " ｣ で上書きします。\n\nよろしいですか？";
}

// A file that cannot be opened reads as an empty string, so a caller that must tell missing from
// empty has to check for existence itself. Binary mode keeps embedded NUL bytes.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any earlier contents, but does not create the folder, which has to exist already.
void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// The names of a folder in the order the directory returns them.
std::vector<std::string> DirectoryOrder(const std::string& folder) {
    // readdir promises no sorted order, so tests that depend on the order of the questions take
    // their expectation from here instead of assuming one. Skipping names with a leading dot also
    // drops "." and "..".
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    return names;
}

// One message box as the user saw it.
struct Box {
    std::string text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    // Equality and the stream operator below let GoogleTest compare whole vectors of boxes and
    // print them readably when they differ.
    bool operator==(const Box& o) const { return text == o.text && icon == o.icon && buttons == o.buttons; }
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    // std::hex stays in force on the stream, so std::dec has to restore it for whatever is printed
    // next.
    return os << "{icon " << b.icon << ", buttons 0x" << std::hex << (unsigned)b.buttons << std::dec << ", \""
              << b.text << "\"}";
}

const auto kOkCancel = QMessageBox::Ok | QMessageBox::Cancel;
const auto kYesNo = QMessageBox::Yes | QMessageBox::No;
// Question and YesNo share an icon and differ only in their buttons, so comparing boxes also
// catches a question that offers the wrong pair.
Box Question(const std::string& t) { return {t, QMessageBox::Question, kOkCancel}; }
Box YesNo(const std::string& t) { return {t, QMessageBox::Question, kYesNo}; }
Box Info(const std::string& t) { return {t, QMessageBox::Information, QMessageBox::Ok}; }
Box Warning(const std::string& t) { return {t, QMessageBox::Warning, QMessageBox::Ok}; }
Box Error(const std::string& t) { return {t, QMessageBox::Critical, QMessageBox::Ok}; }

// Answers the message boxes as they come up, in order, and records them with
// their caption and owner.
class BoxDriver {
public:
    // The lambda holds a bare this, which is valid because the timer is a member and stops firing
    // when the driver is destroyed. The driver must exist before the installer opens its first
    // box, since the ticks arrive in the event loop that runs while a box is up.
    explicit BoxDriver(std::deque<QMessageBox::StandardButton> answers) : answers_(std::move(answers)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(2);
    }
    // Both lists are filled while the installer runs and are read after it returns. Problems are
    // collected instead of asserted, so one wrong caption does not stop the remaining boxes from
    // being answered.
    std::vector<Box> boxes;
    std::vector<std::string> problems;

private:
    // Handles at most one box per tick. Ticks that find no visible message box do nothing, which
    // covers the time before the first box and between two boxes.
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // The box is recorded before it is answered, because the click ends it.
        boxes.push_back({box->text().toStdString(), box->icon(), box->standardButtons()});
        for (QAbstractButton* b : box->buttons()) {
            // at() throws for a button outside these four, so a new kind of button needs an entry
            // here. The "&" is part of the compared text, as Qt keeps the mnemonic marker in
            // text().
            static const std::map<QMessageBox::StandardButton, QString> kLabels = {
                {QMessageBox::Ok, "OK"},
                {QMessageBox::Cancel, QString::fromUtf8("キャンセル")},
                {QMessageBox::Yes, QString::fromUtf8("はい(&Y)")},
                {QMessageBox::No, QString::fromUtf8("いいえ(&N)")}};
            if (b->text() != kLabels.at(box->standardButton(b))) problems.push_back("button text");
        }
        if (box->windowTitle() != QString::fromUtf8("VKS専用インストーラ")) problems.push_back("caption");
        // A box must belong to the installer's main window, which stays hidden at 640 by 480 and
        // carries the same title as the box.
        QWidget* owner = box->parentWidget();
        if (!owner || owner->windowTitle() != QString::fromUtf8("VKS専用インストーラ") || owner->isVisible() ||
            owner->size() != QSize(640, 480))
            problems.push_back("owner");
        // Without a queued answer the box is still closed, with Ok, and the surprise is noted.
        // Otherwise the modal loop would never end and the test would hang.
        QMessageBox::StandardButton answer = QMessageBox::Ok;
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        } else {
            problems.push_back("unanswered box: " + boxes.back().text);
        }
        // button() returns null when the box lacks the requested button. The first button is
        // clicked then, again so that the run can finish and report the problem.
        QAbstractButton* b = box->button(answer);
        if (!b) {
            problems.push_back("no such button for: " + boxes.back().text);
            b = box->buttons().front();
        }
        b->click();
    }
    std::deque<QMessageBox::StandardButton> answers_;
    QTimer timer_;
};

// Gives each test its own folder tree and environment, so tests neither see each other's files nor
// touch the real preferences of the user running them.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name into its argument, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/vksinst-test.XXXXXX";
        root_ = mkdtemp(tmpl);
        src_ = root_ + "/setup";
        sys_ = root_ + "/sys";
        bin_ = root_ + "/bin";
        home_ = root_ + "/home";
        // sys_ is left out on purpose: the installer has to create the system folder itself, and
        // tests that need files there beforehand create it.
        for (const std::string& d : {src_, bin_, home_}) fs::create_directories(d);
        // Starting from a default Environment drops whatever an earlier test changed before the
        // paths are redirected.
        vks::Env() = vks::Environment();
        vks::Env().systemFolder = sys_;
        vks::Env().hostPath = bin_;
        vks::Env().xscreensaverConfigDir = root_ + "/config";
        vks::Env().xscreensaverPrefs = home_ + "/.xscreensaver";
        vks::Env().screensaverDesktopDir = root_ + "/screensavers";
        // getenv's pointer may become stale after setenv, so the value is copied. hadDisplay_
        // keeps an unset variable apart from an empty one for TearDown.
        const char* display = std::getenv("DISPLAY");
        savedDisplay_ = display ? display : "";
        hadDisplay_ = display != nullptr;
        setenv("DISPLAY", ":vksinst-test", 1);  // lets the settings program start; Qt is already offscreen
    }
    void TearDown() override {
        if (hadDisplay_)
            setenv("DISPLAY", savedDisplay_.c_str(), 1);
        else
            unsetenv("DISPLAY");
        vks::Env() = vks::Environment();
        fs::remove_all(root_);
    }

    // Only the path is set and no file has to exist there. Its last part selects the product and
    // its folder is where the savers are searched, so call this before Run.
    void Name(const std::string& installer) { vks::Env().modulePath = src_ + "/" + installer; }

    // A fake host: its program and its settings program, which records its
    // arguments when started.
    void InstallFakeXscreensaver() {
        WriteScript(bin_ + "/xscreensaver", "exit 0\n");
        // The script prints its argument count and then the arguments, so a start without
        // arguments leaves "0\n". It writes to a temporary name and renames it, so Started never
        // reads a half-written file.
        WriteScript(bin_ + "/xscreensaver-settings", "printf '%s\\n' \"$#\" \"$@\" > '" + root_ + "/started.tmp'\nmv '" +
                                                         root_ + "/started.tmp' '" + root_ + "/started'\n");
    }
    // The interpreter line and the execute permission are both needed for the file to count as a
    // program on the search path and to start.
    void WriteScript(const std::string& path, const std::string& body) {
        WriteAll(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
    }
    // What the settings program was started with ("" when it was not).
    std::string Started(bool expectStart) {
        const std::string path = root_ + "/started";
        // The settings program runs on its own, so its file may appear after the installer has
        // returned. An expected start is awaited for up to 500 times 10 ms, about five seconds;
        // when none is expected a single look is enough.
        for (int i = 0; expectStart && i < 500 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(path) ? ReadAll(path) : "";
    }

    // Feeds the answers to the boxes in order and returns the boxes shown. Pass problems to
    // inspect the driver's complaints yourself; without it, a complaint fails the test. Answers
    // left over at the end are not reported, so the number of boxes is checked through the
    // returned list.
    std::vector<Box> Run(std::deque<QMessageBox::StandardButton> answers, std::vector<std::string>* problems = nullptr) {
        BoxDriver driver(std::move(answers));
        EXPECT_EQ(vks::WinMain(), 0);
        if (problems) *problems = driver.problems;
        else EXPECT_TRUE(driver.problems.empty()) << driver.problems.front();
        return driver.boxes;
    }

    // The files of the system folder (no temporary file may be left behind).
    std::vector<std::string> SystemFiles() {
        std::vector<std::string> names;
        // Iterating a folder that does not exist would throw, and before the first copy the system
        // folder is legitimately absent.
        if (!fs::exists(sys_)) return names;
        for (const auto& e : fs::directory_iterator(sys_)) names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted to compare with literal
        // lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root_, src_, sys_, bin_, home_, savedDisplay_;
    bool hadDisplay_ = false;
};

using Ok = std::deque<QMessageBox::StandardButton>;
constexpr auto OK = QMessageBox::Ok;
constexpr auto CANCEL = QMessageBox::Cancel;
constexpr auto YES = QMessageBox::Yes;
constexpr auto NO = QMessageBox::No;

// Codes 1, 2 and 4 stand for single products, and 7, their sum, is what other names get. One
// extension is tolerated, so "setup_tallowmark.bin" gives 4, while "setup_orrelun.tar.gz" and
// "setup_orrelun2" fall back to 7.
TEST_F(InstallerTest, ProductCodeFromTheInstallersOwnNameIgnoringCase) {
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"SETUP_ORRELUN.EXE", 1}, {"setup_orrelun", 1},  {"Setup_Quillme", 2},  {"setup_tallowmark.bin", 4},
        {"setup.exe", 7},         {"vksinst", 7},        {"setup_orrelun2", 7}, {"setup_orrelun.tar.gz", 7},
    };
    for (const auto& c : cases) {
        Name(c.name);
        EXPECT_EQ(vks::GetProductCode(), c.code) << c.name;
    }
}

TEST_F(InstallerTest, MasksMatchIgnoringCaseAndSearchKeepsDirectoriesButNoDotNames) {
    // The star may stand for nothing, as in "orrelun.scr", and may span dots. The mask has to
    // cover the whole name, so a trailing ".bak" or a leading "x" fails.
    EXPECT_TRUE(vks::MaskMatches("ORRELUN_122.SCR", "orrelun*.scr"));
    EXPECT_TRUE(vks::MaskMatches("orrelun.scr", "orrelun*.scr"));
    EXPECT_TRUE(vks::MaskMatches("orrelun.x.scr", "orrelun*.scr"));
    EXPECT_FALSE(vks::MaskMatches("orrelun_122.scr.bak", "orrelun*.scr"));
    EXPECT_FALSE(vks::MaskMatches("xorrelun.scr", "orrelun*.scr"));
    EXPECT_TRUE(vks::MaskMatches("a1c", "a?c"));

    for (const char* f : {"orrelun_a.scr", ".orrelun_hidden.scr", "quillme_1.scr", "readme.txt"})
        WriteAll(src_ + "/" + f, f);
    fs::create_directory(src_ + "/orrelun_dir.scr");
    std::vector<vks::FileRecord> list;
    // The 3 passed here must come back as the value of every record found, and the names come back
    // without their folder.
    ASSERT_EQ(vks::FindFiles(&list, src_ + "/", "orrelun*.scr", 0, 0, 3, 0), 1);
    std::vector<std::string> names;
    for (const auto& r : list) names.push_back(r.name);
    // The expected list is filtered out of the real directory order, so the test holds whatever
    // order the file system returns.
    std::vector<std::string> expected;
    for (const std::string& n : DirectoryOrder(src_))
        if (n == "orrelun_a.scr" || n == "orrelun_dir.scr") expected.push_back(n);
    EXPECT_EQ(names, expected);
    for (const auto& r : list) {
        EXPECT_EQ(r.value, 3);
        EXPECT_EQ((r.attributes & vks::kAttrDirectory) != 0, r.name == "orrelun_dir.scr");
    }
    // Emptied so that the size check counts the results of the next search alone.
    list.clear();
    // The directory attribute narrows the result to the directory. This time the name includes its
    // folder, with a slash added because src_ has none at its end.
    ASSERT_EQ(vks::FindFiles(&list, src_, "orrelun*.scr", vks::kAttrDirectory, 1, 0, 1), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, src_ + "/orrelun_dir.scr");
    EXPECT_EQ(vks::FindFiles(&list, root_ + "/missing", "*", 0, 0, 0, 0), 0);
}

TEST_F(InstallerTest, TwoMatchingFilesAreAskedInDirectoryOrderAndTheLastOneIsRegistered) {
    Name("SETUP_ORRELUN.EXE");
    InstallFakeXscreensaver();
    WriteAll(src_ + "/orrelun_122.scr", "new saver\n");
    // The explicit length keeps the NUL inside the text: 3 letters, the NUL and 5 letters make 9
    // bytes. Built from the bare literal the string would end after "old", and a copy that stops
    // at a NUL would go unnoticed.
    WriteAll(src_ + "/orrelun_old.scr", std::string("old\0saver", 9));
    WriteAll(src_ + "/quillme_1.scr", "other product");
    WriteAll(src_ + "/.orrelun_hidden.scr", "hidden");
    std::vector<std::string> order;
    for (const std::string& n : DirectoryOrder(src_))
        if (n.rfind("orrelun", 0) == 0) order.push_back(n);
    ASSERT_EQ(order.size(), 2u);

    // Four answers: the start question, one per file, and the completion box.
    std::vector<Box> boxes = Run({OK, OK, OK, OK});
    std::vector<Box> expected = {Question(kStart1), Question(CopyQuestion("Orrelune", order[0])),
                                 Question(CopyQuestion("Orrelune", order[1])),
                                 Info("Orrelune セットアップ完了 => 2 " + kDone)};
    EXPECT_EQ(boxes, expected);
    EXPECT_EQ(SystemFiles(), (std::vector<std::string>{"orrelun_122.scr", "orrelun_old.scr"}));
    for (const std::string& n : order) {
        EXPECT_EQ(ReadAll(sys_ + "/" + n), ReadAll(src_ + "/" + n)) << n;
        struct stat st;
        ASSERT_EQ(stat((sys_ + "/" + n).c_str(), &st), 0);
        // The mask also covers the setuid, setgid and sticky bits. The sources were written
        // without execute permission, so 0755 must come from the installer and not from the copied
        // file.
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
    // The host gets the last file confirmed, and its settings program starts.
    std::string prefs = ReadAll(home_ + "/.xscreensaver");
    EXPECT_NE(prefs.find(sys_ + "/" + order[1] + " --root"), std::string::npos) << prefs;
    EXPECT_EQ(prefs.find(sys_ + "/" + order[0]), std::string::npos) << prefs;
    // The name of the description file is fixed, even when the registered program is
    // orrelun_old.scr; only its contents follow the last file.
    EXPECT_EQ(ReadAll(root_ + "/config/orrelun_122.scr.xml"), vks::HackXml(sys_ + "/" + order[1]));
    EXPECT_EQ(Started(true), "0\n");
}

// Products are asked in a fixed order and not in the order of the files: the third case writes
// tallowmark.scr first, yet Orrelune is asked first. Products without a copied file add no
// completion line, and with no files at all the failure box replaces the completion box.
TEST_F(InstallerTest, AllProductsInstallerBuildsTheCompletionLinesOfTheProductsThatCopied) {
    const struct {
        std::vector<std::string> files;
        std::vector<Box> boxesAfterStart;
    } cases[] = {
        {{"orrelun_122.scr", "quillme_9.scr"},
         {Question(CopyQuestion("Orrelune", "orrelun_122.scr")), Question(CopyQuestion("Quillmere", "quillme_9.scr")),
          Info("Orrelune セットアップ完了 => 1 \nQuillmere セットアップ完了 => 1 " + kDone)}},
        {{"quillme_9.scr"},
         {Question(CopyQuestion("Quillmere", "quillme_9.scr")), Info("Quillmere セットアップ完了 => 1 " + kDone)}},
        {{"tallowmark.scr", "orrelun_122.scr"},
         {Question(CopyQuestion("Orrelune", "orrelun_122.scr")), Question(CopyQuestion("Tallowmark", "tallowmark.scr")),
          Info("Orrelune セットアップ完了 => 1 \nTallowmark セットアップ完了 => 1 " + kDone)}},
        {{}, {Error(kFailed)}},
    };
    for (const auto& c : cases) {
        // Both folders are cleared so that the file count below covers this case alone.
        fs::remove_all(src_);
        fs::remove_all(sys_);
        fs::create_directories(src_);
        Name("setup.exe");
        for (const std::string& f : c.files) WriteAll(src_ + "/" + f, "contents of " + f);
        std::vector<Box> expected = {Question(kStart7)};
        expected.insert(expected.end(), c.boxesAfterStart.begin(), c.boxesAfterStart.end());
        // One Ok per expected box; a further box would be reported as unanswered.
        std::deque<QMessageBox::StandardButton> answers(expected.size(), OK);
        EXPECT_EQ(Run(answers), expected) << c.files.size() << " files";
        EXPECT_EQ(SystemFiles().size(), c.files.size());
        for (const std::string& f : c.files) EXPECT_EQ(ReadAll(sys_ + "/" + f), "contents of " + f);
    }
}

TEST_F(InstallerTest, ExistingDestinationShowsBothVersionsAndIsReplacedOnlyOnYes) {
    // The destination is a program without a version note, the new file the saver itself.
    Name("setup_orrelun");
    InstallFakeXscreensaver();
    // The real saver carries a version note and the shell script does not, which yields 不明 for the
    // old file and a real name and version for the new one.
    const std::string saver = ReadAll(SAVER_EXE);
    const std::string old = "#!/bin/sh\necho an older copy without a version note\n";
    WriteAll(src_ + "/orrelun_122.scr", saver);
    const std::string overwrite = OverwriteQuestion("不明", "不明", "Orrelune スクリーンセーバー", "1.22");
    const struct {
        QMessageBox::StandardButton answer;
        std::vector<Box> boxes;
        bool replaced;
    } cases[] = {
        {YES,
         {Question(kStart1), Question(CopyQuestion("Orrelune", "orrelun_122.scr")), YesNo(overwrite),
          Info("Orrelune セットアップ完了 => 1 " + kDone)},
         true},
        // Declined: the file already there is handed to the host, nothing counts as copied.
        {NO,
         {Question(kStart1), Question(CopyQuestion("Orrelune", "orrelun_122.scr")), YesNo(overwrite),
          Info(kDone.substr(0)), Error(kFailed)},
         false},
    };
    for (const auto& c : cases) {
        fs::remove_all(sys_);
        // A marker left by the first case would make the second look as if the settings program
        // had started.
        fs::remove(root_ + "/started");
        fs::create_directories(sys_);
        WriteAll(sys_ + "/orrelun_122.scr", old);
        // Enough answers for the longer case. Replacing shows four boxes, so its last answer stays
        // unused; declining shows five.
        std::deque<QMessageBox::StandardButton> answers = {OK, OK, c.answer, OK, OK};
        EXPECT_EQ(Run(answers), c.boxes);
        EXPECT_EQ(ReadAll(sys_ + "/orrelun_122.scr"), c.replaced ? saver : old);
        EXPECT_EQ(SystemFiles(), std::vector<std::string>{"orrelun_122.scr"});
        // The settings program starts in both cases, because declining still registers the file
        // that was already there.
        EXPECT_EQ(Started(true), "0\n");
    }
}

// More than one host may be registered, but one settings program starts. In the last case
// xscreensaver and xfce4-screensaver both get their files, while only xscreensaver-settings runs,
// ahead of xscreensaver-demo.
TEST_F(InstallerTest, EachHostFoundGetsItsFilesAndTheFirstOnesSettingsProgramStarts) {
    // The test puts no file at this path; registration is judged by the text written about it.
    const std::string program = "/opt/savers/orrelun_122.scr";
    const struct {
        std::vector<std::string> programs;  // of the hosts, on the search path
        bool xml, desktop;
        std::string started;
    } cases[] = {
        {{}, false, false, ""},
        {{"xscreensaver", "xscreensaver-demo"}, true, false, "xscreensaver-demo"},
        {{"mate-screensaver", "mate-screensaver-preferences"}, false, true, "mate-screensaver-preferences"},
        {{"xfce4-screensaver", "xfce4-screensaver-preferences", "mate-screensaver"}, false, true,
         "xfce4-screensaver-preferences"},
        {{"xscreensaver", "xscreensaver-settings", "xscreensaver-demo", "xfce4-screensaver"}, true, true,
         "xscreensaver-settings"},
    };
    for (const auto& c : cases) {
        // The search path is this one folder, so rebuilding it leaves exactly the hosts of the
        // current case to be found.
        fs::remove_all(bin_);
        fs::remove_all(root_ + "/config");
        fs::remove_all(root_ + "/screensavers");
        fs::remove(root_ + "/started");
        fs::create_directories(bin_);
        for (const std::string& p : c.programs)
            WriteScript(bin_ + "/" + p, "printf '%s\\n' " + p + " > '" + root_ + "/started.tmp'\nmv '" + root_ +
                                          "/started.tmp' '" + root_ + "/started'\n");
        vks::RunInstallScreenSaver(program);
        EXPECT_EQ(fs::exists(root_ + "/config/orrelun_122.scr.xml"), c.xml) << c.started;
        EXPECT_EQ(fs::exists(home_ + "/.xscreensaver"), c.xml) << c.started;
        if (c.desktop) EXPECT_EQ(ReadAll(root_ + "/screensavers/orrelun_122.desktop"), vks::HackDesktopEntry(program));
        else EXPECT_FALSE(fs::exists(root_ + "/screensavers"));
        // Each fake program writes its own name, which tells which one was started. The wait
        // applies only to cases that expect a start.
        EXPECT_EQ(Started(!c.started.empty()), c.started.empty() ? "" : c.started + "\n");
        // The preferences live in the home folder, which the top of the loop does not clear. Left
        // in place, they would fail the next case that expects none.
        fs::remove(home_ + "/.xscreensaver");
    }
}

TEST_F(InstallerTest, InstalledInABinFolderTheInstallerTakesThePackagesPrograms) {
    vks::Env().modulePath = root_ + "/usr/bin/setup_orrelun";
    fs::create_directories(root_ + "/usr/bin");
    // While the package's folder is missing, the installer's own folder is used. Once it exists
    // beside bin, it takes precedence. The results end in a slash, so a file name can be appended
    // directly.
    EXPECT_EQ(vks::SourceFolder(), root_ + "/usr/bin/");
    fs::create_directories(root_ + "/usr/libexec/xscreensaver");
    EXPECT_EQ(vks::SourceFolder(), root_ + "/usr/libexec/xscreensaver/");
    vks::Env().modulePath = src_ + "/vksinst";
    EXPECT_EQ(vks::SourceFolder(), src_ + "/");
}

TEST_F(InstallerTest, CancelOnTheStartQuestionDoesNothingElse) {
    Name("setup_orrelun");
    InstallFakeXscreensaver();
    WriteAll(src_ + "/orrelun_122.scr", "saver");
    // Only one answer is queued, so any box after the cancelled question would be reported as a
    // problem.
    EXPECT_EQ(Run({CANCEL}), std::vector<Box>{Question(kStart1)});
    EXPECT_TRUE(SystemFiles().empty());
    EXPECT_FALSE(fs::exists(home_ + "/.xscreensaver"));
    EXPECT_EQ(Started(false), "");
}

TEST_F(InstallerTest, CancelOnOneCopyQuestionSkipsOnlyThatFile) {
    Name("setup_orrelun");
    WriteAll(src_ + "/orrelun_a.scr", "a");
    WriteAll(src_ + "/orrelun_b.scr", "b");
    // Which of the two files is asked first depends on the directory, so the survivor is order[1],
    // the one not cancelled.
    std::vector<std::string> order = DirectoryOrder(src_);
    std::vector<Box> boxes = Run({OK, CANCEL, OK, OK});
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[3], Info("Orrelune セットアップ完了 => 1 " + kDone));
    EXPECT_EQ(SystemFiles(), std::vector<std::string>{order[1]});
}

// A single-product installer shows the failure box twice, whereas the all-products one shows it
// once for an empty folder. A file of another product does not count as a match.
TEST_F(InstallerTest, NoMatchingFileFailsTwiceForASingleProduct) {
    Name("setup_orrelun");
    WriteAll(src_ + "/quillme_1.scr", "not ours");
    EXPECT_EQ(Run({OK, OK, OK}), (std::vector<Box>{Question(kStart1), Error(kFailed), Error(kFailed)}));
    EXPECT_TRUE(SystemFiles().empty());
}

TEST_F(InstallerTest, CopyFailureStopsThatProductOnlyAndLeavesNoPartialFile) {
    // A directory matches the mask (directories are searched too) and cannot be copied.
    fs::create_directory(src_ + "/orrelun_dir.scr");
    WriteAll(src_ + "/quillme_1.scr", "second product");
    Name("setup.exe");
    // The failed copy gives a warning and ends Orrelune's part, after which Quillmere is still
    // asked and is the only product in the completion text.
    EXPECT_EQ(Run({OK, OK, OK, OK, OK}),
              (std::vector<Box>{Question(kStart7), Question(CopyQuestion("Orrelune", "orrelun_dir.scr")),
                                Warning(kCopyFailed), Question(CopyQuestion("Quillmere", "quillme_1.scr")),
                                Info("Quillmere セットアップ完了 => 1 " + kDone)}));
    EXPECT_EQ(SystemFiles(), std::vector<std::string>{"quillme_1.scr"});

    // The source folder stays as it was, so the single-product installer meets the same directory
    // again. With no other product to succeed, the warning is followed by both failure boxes.
    fs::remove_all(sys_);
    Name("setup_orrelun");
    EXPECT_EQ(Run({OK, OK, OK, OK, OK}),
              (std::vector<Box>{Question(kStart1), Question(CopyQuestion("Orrelune", "orrelun_dir.scr")),
                                Warning(kCopyFailed), Error(kFailed), Error(kFailed)}));
    EXPECT_TRUE(SystemFiles().empty());
}

TEST_F(InstallerTest, CopyNeverReplacesWhenAskedToFailAndReplacesAtomicallyOtherwise) {
    WriteAll(src_ + "/f", "new");
    fs::create_directories(sys_);
    WriteAll(sys_ + "/f", "old");
    // A hard link to the old file keeps its inode: a rename leaves it alone,
    // writing into the file in place would change it.
    ASSERT_EQ(link((sys_ + "/f").c_str(), (root_ + "/old-inode").c_str()), 0);
    bool exists = false;
    // With the third argument true an existing destination makes the copy fail, and the flag tells
    // this reason apart from others.
    EXPECT_FALSE(vks::CopyProgram(src_ + "/f", sys_ + "/f", true, &exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(ReadAll(sys_ + "/f"), "old");
    EXPECT_TRUE(vks::CopyProgram(src_ + "/f", sys_ + "/f", false, nullptr));
    EXPECT_EQ(ReadAll(sys_ + "/f"), "new");
    EXPECT_EQ(ReadAll(root_ + "/old-inode"), "old");
    // exists is still true from the first call, so finding it false proves that a copy failing for
    // another reason resets it.
    EXPECT_FALSE(vks::CopyProgram(src_ + "/missing", sys_ + "/g", true, &exists));
    EXPECT_FALSE(exists);
    // Neither the failed copy "g" nor a temporary file may remain beside "f".
    EXPECT_EQ(SystemFiles(), std::vector<std::string>{"f"});
}

TEST_F(InstallerTest, VersionStringsComeFromTheNoteJapaneseBlockFirst) {
    std::string value;
    // The saver's note holds a Japanese and an English description, so getting the Japanese one
    // shows which block is preferred.
    ASSERT_EQ(vks::GetVersionString(SAVER_EXE, "FileDescription", &value), 1);
    EXPECT_EQ(value, "Orrelune スクリーンセーバー");
    ASSERT_EQ(vks::GetVersionString(SAVER_EXE, "FileVersion", &value), 1);
    EXPECT_EQ(value, "1.22");
    EXPECT_EQ(vks::GetVersionString(SAVER_EXE, "Comments", &value), 0);
    WriteAll(root_ + "/text", "not a program");
    // A program without the note, a file that is no program and a missing file all give 0 instead
    // of an error of their own.
    for (const std::string& f : {std::string(VKSINST_EXE), root_ + "/text", root_ + "/missing"})
        EXPECT_EQ(vks::GetVersionString(f, "FileVersion", &value), 0) << f;

    // A note with the English block only.
    std::string note;
    // An entry is key, NUL, value, NUL. Adding the NULs as characters matters, since a C string
    // holding them would end at the first one.
    auto entry = [&](const char* k, const char* v) { note += std::string(k) + '\0' + v + '\0'; };
    entry("\\StringFileInfo\\040904b0\\FileDescription", "English only");
    // One more NUL ends the list of entries.
    note += '\0';
    std::string desc = root_ + "/desc";
    WriteAll(desc, note);
    std::string noteFile = root_ + "/note";
    // namesz, descsz, type, "VKS\0", desc padded to 4.
    std::string n;
    // Appends the four bytes in the machine's own byte order.
    auto u32 = [&](uint32_t v) { n.append(reinterpret_cast<const char*>(&v), 4); };
    // The name size 4 counts the NUL after "VKS". The description size is given without padding: a
    // 40-character key, 12 characters of value and three NULs make 55.
    u32(4), u32((uint32_t)note.size()), u32(1);
    // The padding formula gives 1 byte for a note of 55 bytes, reaching 56; the outer remainder
    // turns a padding of 4 into 0 when the size is already a multiple of 4.
    n += std::string("VKS\0", 4) + note + std::string((4 - note.size() % 4) % 4, '\0');
    WriteAll(noteFile, n);
    std::string program = root_ + "/program";
    // objcopy writes a new program with the section added and leaves the built installer
    // unchanged. That installer has no version note of its own, so the value read back can only
    // come from this section.
    std::string cmd = "objcopy --add-section .note.vks.version=" + noteFile + " " + VKSINST_EXE + " " + program;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(vks::GetVersionString(program, "FileDescription", &value), 1);
    EXPECT_EQ(value, "English only");
}

TEST_F(InstallerTest, SaverPrintsItsVersionNoteAndItsModes) {
    std::string out = root_ + "/out";
    ASSERT_EQ(std::system((std::string(SAVER_EXE) + " --version > " + out).c_str()), 0);
    // The Japanese line comes first, then the English one, both from the same run.
    EXPECT_EQ(ReadAll(out), "Orrelune スクリーンセーバー Ver. 1.22\nOrrelune screen saver Ver. 1.22\n");
    ASSERT_EQ(std::system((std::string(SAVER_EXE) + " --help > " + out).c_str()), 0);
    std::string help = ReadAll(out);
    EXPECT_LE(std::count(help.begin(), help.end(), '\n'), 24);
    for (const char* mode : {"/s", "/p ID", "/c", "/a", "--root", "-window-id", "--render", "--ini"})
        EXPECT_NE(help.find(mode), std::string::npos) << mode;
}

TEST_F(InstallerTest, PreferencesGetTheHackOnceSelectedInModeOneWithTheRestKept) {
    const std::string path = "/usr/libexec/xscreensaver/orrelun_122.scr";
    // The old entry for the saver is disabled by its leading "-", carries another title and names
    // the program without its folder. It still has to be recognised as the same program and
    // replaced, not joined by a second entry.
    const std::string prefs =
        "# XScreenSaver Preferences File\n"
        "timeout:\t0:10:00\n"
        "mode:\t\trandom\n"
        "selected:\t1\n"
        "\n"
        "programs:\t\t\t\t\t\t\t\t      \\\n"
        "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
        "  GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
        "- \t\t\t\t\"Old one\" orrelun_122.scr --window-id 1\t    \\n\\\n"
        "\n"
        "\n"
        "pointerHysteresis:\t10\n";
    std::string once = vks::AddHackToPrefs(prefs, path);
    // Installing again must not change the file, so running the function on its own output returns
    // it as it was.
    EXPECT_EQ(vks::AddHackToPrefs(once, path), once);
    // selected counts from zero: maze is 0, superquadrics is 1 and the new entry is 2. The program
    // in this folder is written by its bare name, the "GL:" prefix survives, and keys unrelated to
    // the saver keep their lines.
    EXPECT_EQ(once,
              "# XScreenSaver Preferences File\n"
              "timeout:\t0:10:00\n"
              "mode:\t\tone\n"
              "selected:\t2\n"
              "\n"
              "programs:\t\t\t\t\t\t\t\t      \\\n"
              "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
              "\t\t\t\tGL: \t\t\t\tsuperquadrics -root\t\t\t\t    \\n\\\n"
              "\t\t\t\t\"Orrelune\"  orrelun_122.scr --root\t\t\t\t    \\n\\\n"
              "\n"
              "\n"
              "pointerHysteresis:\t10\n");
    // A file without these keys gets them; a path with a space is quoted.
    std::string added = vks::AddHackToPrefs("timeout:\t0:01:00\nprograms: maze -root\n", "/opt/my savers/orrelun_122.scr");
    // The one-line program list is rewritten in the continued form, with mode and selected
    // inserted ahead of it. Maze is entry 0, so the saver becomes 1, and a program in another
    // folder keeps its full path.
    EXPECT_EQ(added,
              "timeout:\t0:01:00\n"
              "mode:\t\tone\n"
              "selected:\t1\n"
              "programs:\t\t\t\t\t\t\t\t      \\\n"
              "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
              "\t\t\t\t\"Orrelune\"  '/opt/my savers/orrelun_122.scr' --root\t\t\t\t    \\n\\\n"
              "\n");
}

TEST_F(InstallerTest, PackagedHostFilesAreWhatTheInstallerWrites) {
    const std::string path = "/usr/libexec/xscreensaver/orrelun_122.scr";
    // The packaged copies must match the generated text exactly, so a change to either generator
    // has to be carried over to the files under packaging.
    EXPECT_EQ(ReadAll(SOURCE_DIR "/packaging/orrelun_122.scr.xml"), vks::HackXml(path));
    EXPECT_EQ(ReadAll(SOURCE_DIR "/packaging/orrelun_122-screensaver.desktop"), vks::HackDesktopEntry(path));
    for (const std::string& p : {path, std::string("/home/a b/.local/libexec/xscreensaver/orrelun_122.scr")}) {
        // atEnd() also becomes true on a parse error, so the loop ends on malformed text and
        // hasError() tells the two endings apart.
        QXmlStreamReader xml(QByteArray::fromStdString(vks::HackXml(p)));
        while (!xml.atEnd()) xml.readNext();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    }
    // A desktop entry's command line is split at spaces, so the path needs its quotes.
    EXPECT_NE(vks::HackDesktopEntry("/a b/orrelun_122.scr").find("Exec=\"/a b/orrelun_122.scr\" --root\n"),
              std::string::npos);
}

TEST_F(InstallerTest, EscapeOrF12DestroysTheHiddenWindow) {
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_F12}) {
        ASSERT_EQ(vks::CreateMainWindow(), 1);
        QWidget* window = nullptr;
        // The window is never shown and CreateMainWindow returns only a status, so it is looked up
        // by object name among the top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QString::fromUtf8("VKS専用インストーラ")) window = w;
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->geometry(), QRect(0, 0, 640, 480));
        // QPointer turns null when the widget is destroyed, which allows the check below without
        // touching a dangling pointer.
        QPointer<QWidget> alive(window);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(window, &press);
        // No event loop runs here, so a deletion requested through deleteLater would stay pending
        // unless it is delivered by hand.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
        // A Quit event still queued on the application could end the event loop of the next pass
        // or test early.
        QApplication::removePostedEvents(qApp, QEvent::Quit);
    }
}

// The real program on a terminal: the same texts, answers read from stdin,
// and --yes for scripted installs.
class InstallerProgramTest : public InstallerTest {
protected:
    // Copies the real installer into the source folder under the given name, because that name
    // selects the product, then returns its standard output and error as one text.
    std::string RunProgram(const std::string& name, const std::string& args, const std::string& input) {
        const std::string program = src_ + "/" + name;
        fs::copy_file(VKSINST_EXE, program, fs::copy_options::overwrite_existing);
        const std::string in = root_ + "/stdin", out = root_ + "/stdout";
        WriteAll(in, input);
        // Removing the display variables makes the program ask on the terminal. The search path is
        // the test's empty bin folder, so no installed host is found; the program itself is
        // started by its full path. The redirected home keeps user files inside the temporary
        // tree.
        std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME='" + home_ + "' XDG_DATA_HOME='" +
                          home_ + "/share' PATH='" + bin_ + "' '" + program + "' --dest '" + sys_ + "' " + args +
                          " < '" + in + "' > '" + out + "' 2>&1";
        int status = std::system(cmd.c_str());
        // The exit status is expected to be 0 even when the user declines or the installation
        // fails; the outcome is judged from the text and the files.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
        fs::remove(program);
        return ReadAll(out);
    }
};

TEST_F(InstallerProgramTest, TerminalQuestionsAndYes) {
    WriteAll(src_ + "/orrelun_122.scr", ReadAll(SAVER_EXE));
    const std::string start = "VKS専用インストーラ: " + kStart1 + "\n";
    const std::string copy = "VKS専用インストーラ: " + CopyQuestion("Orrelune", "orrelun_122.scr") + "\n";
    // Declined on the terminal: nothing placed.
    EXPECT_EQ(RunProgram("setup_orrelun", "", "n\n"), start + "[OK: y / キャンセル: n] ");
    EXPECT_TRUE(SystemFiles().empty());
    // Accepted (an empty answer takes the first button).
    EXPECT_EQ(RunProgram("setup_orrelun", "", "y\n\n"),
              start + "[OK: y / キャンセル: n] " + copy + "[OK: y / キャンセル: n] " +
                  "VKS専用インストーラ: Orrelune セットアップ完了 => 1 " + kDone + "\n");
    EXPECT_EQ(ReadAll(sys_ + "/orrelun_122.scr"), ReadAll(SAVER_EXE));
    // The end of the answers counts as No for the overwrite question.
    WriteAll(sys_ + "/orrelun_122.scr", "older");
    // Two answers cover the start and copy questions, and the input ends at the overwrite
    // question. The completion text alone and then the failure text follow, the same pair the
    // message boxes show after No.
    std::string declined = RunProgram("setup_orrelun", "", "y\ny\n");
    EXPECT_NE(declined.find("[はい: y / いいえ: n] \nVKS専用インストーラ: " + kDone + "\nVKS専用インストーラ: " + kFailed + "\n"),
              std::string::npos)
        << declined;
    EXPECT_EQ(ReadAll(sys_ + "/orrelun_122.scr"), "older");
    // With --yes nothing is read from the empty input, and the chosen answer is printed after each
    // question instead of a prompt. The upper-case name checks that the product is recognised here
    // too.
    std::string yes = RunProgram("SETUP_ORRELUN", "--yes", "");
    EXPECT_NE(yes.find(OverwriteQuestion("不明", "不明", "Orrelune スクリーンセーバー", "1.22") + "\nはい\n"),
              std::string::npos)
        << yes;
    EXPECT_EQ(ReadAll(sys_ + "/orrelun_122.scr"), ReadAll(SAVER_EXE));
    EXPECT_EQ(SystemFiles(), std::vector<std::string>{"orrelun_122.scr"});
}

}  // namespace
