// Start modes of the program without a display (Qt's offscreen screen of
// 800 x 600): only a start with exactly "/s" may change the display mode.
#include <gtest/gtest.h>

#include <QThread>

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
        EXPECT_EQ(0, saver.exitCode());
        EXPECT_TRUE(rt::ReadFile(ini).contains(c.winX)) << rt::ReadFile(ini).constData();
    }
}

}  // namespace
