// Start modes of the program without a display (Qt's offscreen screen of
// 800 x 600): only a start with exactly "/s" may change the display mode.
#include <gtest/gtest.h>

#include <QThread>

#include <csignal>
#include <filesystem>

#include "runtime/runtime_support.h"

namespace {

TEST(StartModes, OnlyExactlySlashSChangesTheDisplayMode) {
    struct {
        QStringList args;
        const char* winX;
    } cases[] = {
        {{"/s"}, "WIN_X=640"},
        {{"/S"}, "WIN_X=640"},
        {{"/s", "extra"}, "WIN_X=800"},
        {{"-s"}, "WIN_X=800"},  // the mode is full screen, but the argument is not "/s"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QTemporaryDir tmp;
        QString ini = rt::WriteIni(tmp.path(), {"BITMAP_PATH=" + tmp.path(), "DISPLAY_SIZE=2"});
        QProcess saver;
        rt::Prepare(saver, c.args + QStringList{"--ini", ini}, {"QT_QPA_PLATFORM=offscreen"});
        saver.start();
        ASSERT_TRUE(saver.waitForStarted());
        bool started = false;
        for (int i = 0; i < 600 && !started; ++i) {
            QThread::msleep(50);
            started = rt::ReadFile(ini).contains("COMMANDLINE=");
        }
        ASSERT_TRUE(started);
        saver.terminate();
        ASSERT_TRUE(saver.waitForFinished(20000));
        // The normal stop ran (the file was written), then SIGTERM ended it.
        EXPECT_EQ(QProcess::CrashExit, saver.exitStatus());
        EXPECT_EQ(SIGTERM, saver.exitCode());
        EXPECT_TRUE(rt::ReadFile(ini).contains(c.winX)) << rt::ReadFile(ini).constData();
    }
}

}  // namespace

namespace {

// Without a display to show on (none named, or none answering at the name)
// every mode that needs the X server says so and ends with 2, instead of
// Qt's abort.
TEST(StartModes, NoDisplayToShowOnIsSaidAndEndsWithTwo) {
    int unused = 79;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused))) unused++;
    QString nowhere = ":" + QString::number(unused);
    struct {
        const char* display;  // nullptr: not set
        QStringList args;
        const char* said;
    } cases[] = {
        {nullptr, {"/s"}, "DISPLAY is not set"},
        {"nowhere", {"/s"}, "cannot open the display"},
        {"nowhere", {"/c"}, "cannot open the display"},
        {"nowhere", {"-root"}, "cannot open the display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "(unset)") + " " + c.args.join(' ').toStdString());
        QTemporaryDir tmp;
        QProcess saver;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove("DISPLAY");
        e.remove("WAYLAND_DISPLAY");
        e.remove("XSCREENSAVER_WINDOW");
        e.insert("QT_QPA_PLATFORM", "xcb");
        if (c.display) e.insert("DISPLAY", nowhere);
        saver.setProcessEnvironment(e);
        saver.setProgram(SAVER_EXE);
        saver.setArguments(c.args + QStringList{"--ini", rt::WriteIni(tmp.path(), {"BITMAP_PATH=" + tmp.path()})});
        saver.start();
        ASSERT_TRUE(saver.waitForFinished(20000));
        EXPECT_EQ(QProcess::NormalExit, saver.exitStatus());
        EXPECT_EQ(2, saver.exitCode());
        QByteArray err = saver.readAllStandardError();
        EXPECT_TRUE(err.contains(c.said)) << err.constData();
        EXPECT_FALSE(err.contains("XDG_RUNTIME_DIR")) << err.constData();
    }
}

// Qt's note that XDG_RUNTIME_DIR is not set is not passed on.
TEST(StartModes, NoNoteAboutAMissingRuntimeFolder) {
    QTemporaryDir tmp;
    QProcess saver;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("XDG_RUNTIME_DIR");
    saver.setProcessEnvironment(e);
    saver.setProgram(SAVER_EXE);
    saver.setArguments({"--render", tmp.path() + "/out", "--frames", "2", "--size", "64x48", "--ini",
                        rt::WriteIni(tmp.path(), {"BITMAP_PATH=" + tmp.path()})});
    saver.start();
    ASSERT_TRUE(saver.waitForFinished(60000));
    EXPECT_EQ(0, saver.exitCode());
    QByteArray err = saver.readAllStandardError();
    EXPECT_FALSE(err.contains("XDG_RUNTIME_DIR")) << err.constData();
}

}  // namespace
