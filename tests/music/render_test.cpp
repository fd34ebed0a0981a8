// The saver itself in its render mode with a music folder: the status text
// of its frames names the music, and its stop sequence closes the device
// and puts the volumes back.
#include <gtest/gtest.h>

#include <QImage>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <csignal>
#include <sstream>
#include <thread>

#include "music_support.h"
#include "support/private_x.h"

using namespace musictest;

namespace {

struct SaverRun {
    int status = -1;
    std::string log;  // the saver's output with the MCI command log
};

SaverRun RunSaver(const std::string& ini, const std::string& out) {
    std::string cmd = "GST_DEBUG=orrelun-mci:4 GST_DEBUG_NO_COLOR=1 timeout 120 " + Quote(SAVER_EXE) + " --render " +
                      Quote(out) + " --ini " + Quote(ini) + " --size 320x240 --frames 20 --clock 1000000000 2>&1";
    SaverRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.log.append(buf, n);
    r.status = pclose(p);
    return r;
}

// The MCI commands of a run, each as `"command" -> result`.
std::vector<std::string> Commands(const std::string& log) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = log.find("mciSendStringA: ", pos)) != std::string::npos) {
        pos += 16;
        size_t end = log.find(", ", log.find(" -> ", pos));
        out.push_back(log.substr(pos, end - pos));
    }
    return out;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "pics");
        std::filesystem::create_directories(dir / "music");
        QImage picture(320, 240, QImage::Format_RGB888);
        picture.fill(QColor(0x30, 0x60, 0xA0));
        ASSERT_TRUE(picture.save(QString::fromStdString(dir / "pics/a.bmp"), "BMP"));
        MakeWav(dir / "music/b.wav", 1.0);
        MakeWav(dir / "music/a.wav", 1.0);
    }
    std::string WriteIni(const std::string& name, int soundMedia, int mixerSetting) {
        std::string ini = dir / name;
        WriteText(ini, "[SYSTEM]\nBITMAP_PATH=" + dir / "pics" + "\nSOUND_MEDIA=" + std::to_string(soundMedia) +
                           "\nSOUND_PATH=" + dir / "music" + "\nPRINT_FILENAME=1\nDISPLAY_SIZE=0\nRANDOM_EFFECT=0\n" +
                           "MIXER_SETTING=" + std::to_string(mixerSetting) + "\nVOLUME_MASTER=20\n[SOUND]\nSOUND_0000=1\n");
        return ini;
    }
    TempDir dir;
};

}  // namespace

TEST_F(RenderTest, FramesShowTheMusicAndTheStopClosesTheDevice) {
    SaverRun music = RunSaver(WriteIni("music.ini", 1, 0), dir / "out-music");
    SaverRun silent = RunSaver(WriteIni("silent.ini", 0, 0), dir / "out-silent");
    ASSERT_EQ(0, music.status) << music.log;
    ASSERT_EQ(0, silent.status) << silent.log;

    std::vector<std::string> commands = Commands(music.log);
    ASSERT_GE(commands.size(), 4u) << music.log;
    EXPECT_EQ("\"open \"" + dir / "music/a.wav" + "\" alias mciorrelun\" -> 0", commands[0]);
    EXPECT_EQ("\"play mciorrelun notify\" -> 0", commands[1]);
    EXPECT_EQ("\"stop mciorrelun\" -> 0", commands[commands.size() - 2]);
    EXPECT_EQ("\"close all\" -> 0", commands.back());
    EXPECT_NE(std::string::npos, music.log.find("\"close all\" -> 0, 0 open"));
    EXPECT_TRUE(Commands(silent.log).empty());

    // The same frame with and without music differs only where the music
    // part follows "FILE : a.bmp" on the status line.
    QImage a(QString::fromStdString(dir / "out-music/frame-000020.png"));
    QImage b(QString::fromStdString(dir / "out-silent/frame-000020.png"));
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    a = a.convertToFormat(QImage::Format_RGB888);
    b = b.convertToFormat(QImage::Format_RGB888);
    int minX = a.width(), maxY = -1, differing = 0;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                differing++;
                minX = std::min(minX, x);
                maxY = std::max(maxY, y);
            }
    EXPECT_GT(differing, 50);
    EXPECT_GT(minX, 60);  // "FILE : a.bmp" itself is the same
    EXPECT_LT(maxY, 40);  // the status line only
}

TEST_F(RenderTest, VolumesAreSetForTheRunAndPutBack) {
    if (!HavePulseServer()) GTEST_SKIP() << "needs the test PulseAudio server (scripts/test.sh)";
    TestSink sink;
    ASSERT_TRUE(sink.ok());
    std::string index;
    std::istringstream sinks(RunOutput("pactl list short sinks"));
    for (std::string line; std::getline(sinks, line);)
        if (line.find("\t" + sink.name() + "\t") != std::string::npos) index = line.substr(0, line.find('\t'));
    ASSERT_FALSE(index.empty());

    // Count the sink's volume changes while the saver runs.
    std::string events = dir / "events.txt";
    int watcher = atoi(RunOutput("sh -c 'pactl subscribe > " + Quote(events) + " 2>&1 & echo $!'").c_str());
    ASSERT_GT(watcher, 0);
    auto changes = [&] {
        std::ifstream in(events);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int n = 0;
        std::string what = "'change' on sink #" + index + "\n";
        for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) n++;
        return n;
    };
    // Until the watch reports a change of ours, it is not on yet.
    for (unsigned i = 0; i < 100 && changes() == 0; i++) {
        sink.SetVolumes({40000 + i, 40000});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sink.SetVolumes({52429, 52429});  // 80 %
    std::vector<unsigned> before = sink.Volumes();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int watched = changes();

    SaverRun run = RunSaver(WriteIni("mixer.ini", 1, 1), dir / "out");
    EXPECT_EQ(0, run.status) << run.log;
    EXPECT_EQ(before, sink.Volumes());  // 80 % found, 20 % for the run, 80 % again
    for (int i = 0; i < 100 && changes() < watched + 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(watcher, SIGTERM);
    EXPECT_GT(watched, 0);
    EXPECT_GE(changes(), watched + 2);  // set for the run, then put back
}

// Full screen on an X server of its own, sound through the test sound server:
// the end of a piece reaches the saver window, which starts the next one;
// the stop on SIGTERM closes the device. Built with ThreadSanitizer, the run
// also checks the hand-over of the music state: the window's NextMusic
// writes it while the slideshow thread looks at it between frames.
TEST_F(RenderTest, FullScreenGoesOnWithTheNextPieceWhenOneEnds) {
    if (!getenv("TEST_X_DISPLAY") || !HavePulseServer())
        GTEST_SKIP() << "needs the test X and PulseAudio servers (scripts/test.sh)";
    testx::PrivateXServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const char* display = x.display().c_str();
    TestSink sink;
    ASSERT_TRUE(sink.ok());
    std::filesystem::remove(dir / "music/b.wav");
    std::filesystem::remove(dir / "music/a.wav");
    MakeWav(dir / "music/a.wav", 0.3);
    MakeWav(dir / "music/b.wav", 0.3);
    std::string log = dir / "saver.log";
    int pid = atoi(RunOutput("sh -c 'DISPLAY=" + std::string(display) +
                             " QT_QPA_PLATFORM=xcb GST_DEBUG=orrelun-mci:4 GST_DEBUG_NO_COLOR=1 exec " + Quote(SAVER_EXE) +
                             " /s --ini " + Quote(WriteIni("screen.ini", 1, 0)) + " > " + Quote(log) +
                             " 2>&1 & echo $!'")
                       .c_str());
    ASSERT_GT(pid, 0);
    auto commands = [&] {
        std::ifstream in(log);
        return Commands(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    };
    const std::string openB = "\"open \"" + dir / "music/b.wav" + "\" alias mciorrelun\" -> 0";
    auto has = [](const std::vector<std::string>& c, const std::string& s) {
        return std::find(c.begin(), c.end(), s) != c.end();
    };
    for (int i = 0; i < 300 && !has(commands(), openB); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGTERM);
    // The whole stop is awaited (the process is gone), however slow the
    // machine: a fixed time for its last command is no measure of it.
    auto gone = [pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        return close == std::string::npos || text.compare(close, 3, ") Z") == 0;  // ended, perhaps not yet reaped
    };
    for (int i = 0; i < 1200 && !gone(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(gone()) << "the saver did not end";

    std::vector<std::string> c = commands();
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(c.size(), 5u) << text;
    EXPECT_EQ("\"open \"" + dir / "music/a.wav" + "\" alias mciorrelun\" -> 0", c[0]);
    EXPECT_EQ("\"play mciorrelun notify\" -> 0", c[1]);
    EXPECT_EQ("\"close all\" -> 0", c[2]);
    EXPECT_EQ(openB, c[3]);
    EXPECT_EQ("\"close all\" -> 0", c.back());
}

// A music folder whose only piece cannot be played: the slideshow thread
// tries again at most once a (virtual) second, not on every turn of a pose
// or frame. The run spans about 40 virtual seconds of frames and holds.
TEST_F(RenderTest, MusicThatCannotPlayIsTriedAtMostOnceASecond) {
    std::filesystem::remove(dir / "music/a.wav");
    std::filesystem::remove(dir / "music/b.wav");
    std::string noise(5000, '\0');
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (char)(i * 7919 % 251);
    WriteText(dir / "music/bad.wav", noise);
    SaverRun run = RunSaver(WriteIni("bad.ini", 1, 0), dir / "out");
    ASSERT_EQ(0, run.status) << run.log.substr(0, 4000);
    int opens = 0;
    for (const std::string& c : Commands(run.log))
        if (c.rfind("\"open ", 0) == 0) opens++;
    EXPECT_GE(opens, 2);
    EXPECT_LE(opens, 60);
}

namespace {

// The saver full screen on Qt's offscreen platform with music and the mixer
// setting on, its standard error into `log`.
// With `errFd` >= 0 standard error goes there instead.
int StartFullScreen(const std::string& ini, const std::string& log, int errFd = -1) {
    int pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int fd = errFd >= 0 ? errFd : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 2);
        execl(SAVER_EXE, SAVER_EXE, "/s", "--ini", ini.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

// Kills a child saver that a failed assertion leaves running.
struct ChildGuard {
    int pid;
    ~ChildGuard() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG | __WALL) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, __WALL);
        }
    }
};

// Waits for the child's end; -1 when it did not end in time (it is killed).
int WaitForEnd(int pid, int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 20; i++) {
        int r = waitpid(pid, &status, WNOHANG | __WALL);
        if (r == pid && (WIFEXITED(status) || WIFSIGNALED(status))) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, __WALL);
    return -1;
}

bool WaitUntil(const std::function<bool()>& done, int seconds = 30) {
    for (int i = 0; i < seconds * 20; i++) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

const std::vector<unsigned> kEighty = {52429, 52429};
const std::vector<unsigned> kTwenty = {13107, 13107};

}  // namespace

// Whatever holds the GUI thread (here a debugger stop of that one thread),
// a stop signal ends the process: after a few seconds without the normal
// stop, or at once on a second signal; the system volume is put back either
// way, and the process ends by the signal. Also when standard error is a
// full pipe nobody reads: the line saying why is left out then.
TEST_F(RenderTest, AStopSignalEndsTheProcessWhenTheNormalStopCannotRun) {
    if (!HavePulseServer()) GTEST_SKIP() << "needs the test PulseAudio server (scripts/test.sh)";
    struct {
        int nSignals;
        const char* said;
        bool fullPipe;
    } cases[] = {{1, "the stop did not finish in time", false},
                 {2, "a second stop signal came", false},
                 {2, "a second stop signal came", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.said) + (c.fullPipe ? ", standard error a full pipe" : ""));
        TestSink sink;
        ASSERT_TRUE(sink.ok());
        sink.SetVolumes(kEighty);
        std::string log = dir / "saver.log";
        int errPipe[2] = {-1, -1};
        if (c.fullPipe) {
            ASSERT_EQ(0, pipe2(errPipe, O_CLOEXEC | O_NONBLOCK));
            std::string fill(4096, 'x');
            while (write(errPipe[1], fill.data(), fill.size()) > 0) {
            }
            fcntl(errPipe[1], F_SETFL, fcntl(errPipe[1], F_GETFL) & ~O_NONBLOCK);
        }
        int pid = StartFullScreen(WriteIni("stuck.ini", 1, 1), log, errPipe[1]);
        if (errPipe[1] >= 0) close(errPipe[1]);
        struct PipeEnd {
            int fd;
            ~PipeEnd() {
                if (fd >= 0) close(fd);
            }
        } readEnd{errPipe[0]};
        ASSERT_GT(pid, 0);
        ChildGuard guard{pid};
        ASSERT_TRUE(WaitUntil([&] { return sink.Volumes() == kTwenty; }));
        ASSERT_EQ(0, ptrace(PTRACE_SEIZE, pid, nullptr, nullptr)) << strerror(errno);
        ASSERT_EQ(0, ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr));
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, __WALL));
        ASSERT_TRUE(WIFSTOPPED(status));
        for (int i = 0; i < c.nSignals; i++) {
            kill(pid, SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        status = WaitForEnd(pid, 20);
        ASSERT_NE(-1, status) << "the saver did not end";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(kEighty, sink.Volumes());
        if (c.fullPipe) continue;
        std::ifstream in(log);
        std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, err.find(c.said)) << err;
    }
}

// A saver killed outright cannot put the volume back; the next one does,
// before it sets its own, and puts that back at its end as usual.
TEST_F(RenderTest, AVolumeAKilledSaverLeftChangedIsPutBackByTheNextStart) {
    if (!HavePulseServer()) GTEST_SKIP() << "needs the test PulseAudio server (scripts/test.sh)";
    TestSink sink;
    ASSERT_TRUE(sink.ok());
    sink.SetVolumes(kEighty);
    int pid = StartFullScreen(WriteIni("killed.ini", 1, 1), dir / "killed.log");
    ASSERT_GT(pid, 0);
    ChildGuard guard{pid};
    ASSERT_TRUE(WaitUntil([&] { return sink.Volumes() == kTwenty; }));
    kill(pid, SIGKILL);
    ASSERT_NE(-1, WaitForEnd(pid, 20));
    EXPECT_EQ(kTwenty, sink.Volumes());

    SaverRun next = RunSaver(WriteIni("next.ini", 1, 1), dir / "out");
    EXPECT_EQ(0, next.status) << next.log;
    EXPECT_EQ(kEighty, sink.Volumes());
}

// Several screens, one sound: while one saver process of the session plays
// and has set the mixer, another shows pictures only, without music or mixer.
TEST_F(RenderTest, OnlyOneSaverOfTheSessionPlaysAndSetsTheMixer) {
    if (!HavePulseServer()) GTEST_SKIP() << "needs the test PulseAudio server (scripts/test.sh)";
    TestSink sink;
    ASSERT_TRUE(sink.ok());
    sink.SetVolumes(kEighty);
    int first = StartFullScreen(WriteIni("first.ini", 1, 1), dir / "first.log");
    ASSERT_GT(first, 0);
    ChildGuard guard{first};
    ASSERT_TRUE(WaitUntil([&] { return sink.Volumes() == kTwenty; }));

    std::string ini = WriteIni("second.ini", 1, 1);
    // VOLUME_MASTER 60 for the second: it would show on the sink.
    WriteText(ini, "[SYSTEM]\nBITMAP_PATH=" + dir / "pics" + "\nSOUND_MEDIA=1\nSOUND_PATH=" + dir / "music" +
                       "\nMIXER_SETTING=1\nVOLUME_MASTER=60\n[SOUND]\nSOUND_0000=1\n");
    SaverRun second = RunSaver(ini, dir / "out-second");
    EXPECT_EQ(0, second.status) << second.log;
    EXPECT_TRUE(Commands(second.log).empty()) << second.log;
    EXPECT_TRUE(std::filesystem::exists(dir / "out-second/frame-000020.png"));  // pictures all the same
    EXPECT_EQ(kTwenty, sink.Volumes());

    kill(first, SIGTERM);
    int status = WaitForEnd(first, 20);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(kEighty, sink.Volumes());

    // With the first gone, the next saver has the sound.
    SaverRun next = RunSaver(WriteIni("next.ini", 1, 0), dir / "out-next");
    EXPECT_EQ(0, next.status) << next.log;
    EXPECT_FALSE(Commands(next.log).empty()) << next.log;
}
