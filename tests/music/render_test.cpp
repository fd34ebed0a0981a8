// The saver itself in its render mode with a music folder: the status text
// of its frames names the music, and its stop sequence closes the device
// and puts the volumes back.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <csignal>
#include <sstream>
#include <thread>

#include "music_support.h"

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

// Full screen on the test X server, sound through the test sound server:
// the end of a piece reaches the saver window, which starts the next one;
// the stop on SIGTERM closes the device.
TEST_F(RenderTest, FullScreenGoesOnWithTheNextPieceWhenOneEnds) {
    const char* display = getenv("TEST_X_DISPLAY");
    if (!display || !HavePulseServer()) GTEST_SKIP() << "needs the test X and PulseAudio servers (scripts/test.sh)";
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
    for (int i = 0; i < 100 && (commands().empty() || commands().back() != "\"close all\" -> 0"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::vector<std::string> c = commands();
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ("\"open \"" + dir / "music/a.wav" + "\" alias mciorrelun\" -> 0", c[0]);
    EXPECT_EQ("\"play mciorrelun notify\" -> 0", c[1]);
    EXPECT_EQ("\"close all\" -> 0", c[2]);
    EXPECT_EQ(openB, c[3]);
    EXPECT_EQ("\"close all\" -> 0", c.back());
}
