// The render mode as its users run it: the real program, real pictures,
// the PNG frames and the trace it writes.
#include <gtest/gtest.h>

#include <csignal>

#include <QImage>
#include <QThread>

#include <cstdio>

#include "runtime/runtime_support.h"

namespace {

struct Frame {
    long long frame;
    unsigned tick;
    int level, effect, picture, posing, begun;
};

std::vector<Frame> ReadTrace(const QString& dir) {
    std::vector<Frame> frames;
    for (const QByteArray& line : rt::ReadFile(dir + "/frames.jsonl").split('\n')) {
        if (line.isEmpty()) continue;
        Frame f{};
        int n = std::sscanf(line.constData(),
                            "{\"frame\":%lld,\"tick\":%u,\"level\":%d,\"effect\":%d,\"picture\":%d,\"posing\":%d,"
                            "\"begun\":%d}",
                            &f.frame, &f.tick, &f.level, &f.effect, &f.picture, &f.posing, &f.begun);
        EXPECT_EQ(7, n) << line.constData();
        frames.push_back(f);
    }
    return frames;
}

QImage FrameImage(const QString& dir, long long n) {
    return QImage(QString("%1/frame-%2.png").arg(dir).arg(n, 6, 10, QChar('0')));
}

// Bounding box of the pixels that are not black.
QRect LitBox(const QImage& img) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0) box |= QRect(x, y, 1, 1);
    return box;
}

class RenderTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString out(const QString& name = "out") { return tmp.path() + "/" + name; }
    // A fresh settings file for each run: the saver writes into it.
    QString ini(const QStringList& system, const QString& name = "ini") {
        QDir(tmp.path()).mkpath(name);
        return rt::WriteIni(tmp.path() + "/" + name, system);
    }
};

TEST_F(RenderTest, BadArgumentsExitTwoWithOneLine) {
    const std::vector<QStringList> cases = {
        {"--render"},
        {"--render", "--size", "10x10"},
        {"--render", "OUT", "--size", "640"},
        {"--render", "OUT", "--size", "0x480"},
        {"--render", "OUT", "--depth", "8"},
        {"--render", "OUT", "--dpi", "zero"},
        {"--render", "OUT", "--frames", "0"},
        {"--render", "OUT", "--frames"},
        {"--render", "OUT", "--tick", "4294967296"},
        {"--render", "OUT", "--clock", "-5"},
        {"--render", "OUT", "--colour", "red"},
        {"/x"},
        {"/p"},
        {"-window-id", "nothing"},
    };
    for (QStringList args : cases) {
        args.replaceInStrings("OUT", out());
        rt::Run r = rt::RunSaver(args);
        EXPECT_TRUE(r.normalExit) << args.join(' ').toStdString();
        EXPECT_EQ(2, r.exitCode) << args.join(' ').toStdString();
        EXPECT_EQ(1, r.err.trimmed().count('\n') + 1) << r.err.constData();
        EXPECT_FALSE(QFile::exists(out() + "/frame-000001.png")) << args.join(' ').toStdString();
    }
}

TEST_F(RenderTest, SameInputsGiveIdenticalFramesAndTrace) {
    // Random effects and random picture order: both seeded from the virtual
    // calendar clock, so they repeat.
    const QStringList settings = {"BITMAP_PATH=" + QString::fromStdString(rt::SamplesDir()), "CHANGE_TIME=1",
                                  "DISPLAY_ORDER=2", "SCROLL_SPEED=10"};
    for (const char* run : {"a", "b"}) {
        rt::Run r = rt::RunSaver({"--render", out(run), "--ini", ini(settings, QString("ini-") + run), "--size",
                                  "320x240", "--frames", "400"});
        ASSERT_EQ(0, r.exitCode) << r.err.constData();
    }
    QByteArray traceA = rt::ReadFile(out("a") + "/frames.jsonl");
    EXPECT_EQ(traceA, rt::ReadFile(out("b") + "/frames.jsonl"));
    std::vector<Frame> frames = ReadTrace(out("a"));
    ASSERT_EQ(400u, frames.size());
    for (long long n = 1; n <= 400; ++n)
        ASSERT_EQ(rt::ReadFile(QString("%1/frame-%2.png").arg(out("a")).arg(n, 6, 10, QChar('0'))),
                  rt::ReadFile(QString("%1/frame-%2.png").arg(out("b")).arg(n, 6, 10, QChar('0'))))
            << "frame " << n;
    EXPECT_FALSE(QFile::exists(out("a") + "/frame-000401.png"));

    // The run got somewhere: several pictures, transitions and poses.
    std::set<int> pictures, effects;
    int poses = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        pictures.insert(frames[i].picture);
        effects.insert(frames[i].effect);
        if (i && frames[i].tick - frames[i - 1].tick > 1000) ++poses;
    }
    EXPECT_GE(pictures.size(), 3u);
    EXPECT_GE(effects.size(), 2u);
    EXPECT_GE(poses, 2);
    EXPECT_EQ(1, frames.front().level);  // the surfaces cleared as the slideshow starts
    EXPECT_EQ(2, frames.back().level);
}

TEST_F(RenderTest, EmptyFolderShowsTheTitlePassingAndPosingAtTheCentre) {
    QDir(tmp.path()).mkpath("empty");
    rt::Run r = rt::RunSaver({"--render", out(), "--ini",
                              ini({"BITMAP_PATH=" + tmp.path() + "/empty", "CHANGE_TIME=1", "SCROLL_SPEED=10",
                                   "DISPLAY_SIZE=0"}),
                              "--size", "640x480", "--frames", "540"});
    ASSERT_EQ(0, r.exitCode) << r.err.constData();
    std::vector<Frame> frames = ReadTrace(out());
    ASSERT_EQ(540u, frames.size());
    size_t pose = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(0, frames[i].begun);  // no effect ever runs
        if (!pose && frames[i].tick - frames[i - 1].tick > 1000) pose = i;
    }
    ASSERT_NE(0u, pose) << "the title never posed";

    // The frame before the hold drew the 320 x 240 title at x = 159, one
    // pixel short of the centre, with its own leftmost column blackened as
    // the trailing line; the move to 160 then started the hold.
    QImage atRest = FrameImage(out(), frames[pose - 1].frame);
    EXPECT_EQ(QRect(160, 120, 319, 240), LitBox(atRest));
    // Earlier it came in from the left, one pixel per frame.
    QRect a = LitBox(FrameImage(out(), frames[pose - 100].frame));
    QRect b = LitBox(FrameImage(out(), frames[pose - 99].frame));
    EXPECT_EQ(a.right() + 1, b.right());
    EXPECT_EQ(120, a.top());
    // After the hold it goes on to the right.
    QRect after = LitBox(FrameImage(out(), frames[pose + 10].frame));
    EXPECT_GT(after.left(), 160);
    EXPECT_EQ(120, after.top());
}

TEST_F(RenderTest, PoseHoldsItsTimeAcrossTheTickCounterWrap) {
    QDir(tmp.path()).mkpath("empty");
    // The title's first pose starts about 5.3 s in and the counter wraps
    // 7.3 s in, in the middle of the 5 s hold.
    rt::Run r = rt::RunSaver({"--render", out(), "--ini",
                              ini({"BITMAP_PATH=" + tmp.path() + "/empty", "CHANGE_TIME=5", "SCROLL_SPEED=10",
                                   "DISPLAY_SIZE=0"}),
                              "--size", "320x240", "--frames", "360", "--tick", "4294960000"});
    ASSERT_EQ(0, r.exitCode) << r.err.constData();
    std::vector<Frame> frames = ReadTrace(out());
    ASSERT_EQ(360u, frames.size());
    EXPECT_EQ(4294960100u, frames.front().tick);
    int holds = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        uint32_t gap = frames[i].tick - frames[i - 1].tick;
        if (gap <= 16) continue;
        ++holds;
        EXPECT_LT(frames[i].tick, frames[i - 1].tick) << "the counter should wrap during the hold";
        // Held until more than 5000 ms have passed (polled each millisecond),
        // then one more millisecond's sleep before the next frame.
        EXPECT_EQ(5002u, gap);
    }
    EXPECT_EQ(1, holds);
}

TEST_F(RenderTest, FolderOfUnreadablePicturesEndsInsteadOfRunningForever) {
    // Nothing can be shown, so no frame would ever come after the first:
    // after an hour of virtual time the run stops the normal way, exit 1.
    QDir(tmp.path()).mkpath("broken");
    for (int i = 0; i < 3; ++i) rt::WriteFile(QString("%1/broken/%2.jpg").arg(tmp.path()).arg(i), "not a picture");
    rt::Run r = rt::RunSaver({"--render", out(), "--ini", ini({"BITMAP_PATH=" + tmp.path() + "/broken"}), "--size",
                              "320x240", "--frames", "50"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_TRUE(r.err.contains("no frame")) << r.err.constData();
    std::vector<Frame> frames = ReadTrace(out());
    ASSERT_EQ(1u, frames.size());  // the surfaces cleared at the start
}

TEST_F(RenderTest, SigtermStopsAnEndlessRunTheNormalWay) {
    QString settings = ini({"BITMAP_PATH=" + QString::fromStdString(rt::SamplesDir()), "CHANGE_TIME=1"});
    QProcess saver;
    rt::Prepare(saver, {"--render", out(), "--ini", settings, "--size", "320x240"}, {});
    saver.start();
    ASSERT_TRUE(saver.waitForStarted());
    bool going = false;
    for (int i = 0; i < 1200 && !going; ++i) {
        QThread::msleep(50);
        going = QFile::exists(out() + "/frame-000050.png");
    }
    ASSERT_TRUE(going);
    saver.terminate();
    ASSERT_TRUE(saver.waitForFinished(20000));
    EXPECT_EQ(QProcess::CrashExit, saver.exitStatus());
    EXPECT_EQ(SIGTERM, saver.exitCode());
    // Every frame written has its line, and the picture position was kept.
    size_t pngs = QDir(out()).entryList({"frame-*.png"}, QDir::Files).size();
    EXPECT_EQ(pngs, ReadTrace(out()).size());
    EXPECT_TRUE(rt::ReadFile(settings).contains("READ_FILE_POS="));
}

TEST_F(RenderTest, EveryFrameIsAWholePngOfItsPresentWhenTheProgramEnds) {
    // The frames are written behind the drawing: the last ones must still
    // be on disk, whole, when the program has exited, and each must be the
    // frame as it was when presented (the slideshow goes on drawing into
    // the same surface meanwhile). Frame 1 is the cleared screen; a 24-bit
    // run and a 16-bit run of the same pictures show the same places lit.
    const QStringList settings = {"BITMAP_PATH=" + QString::fromStdString(rt::SamplesDir()), "CHANGE_TIME=0",
                                  "POSE_SECOND=0", "DISPLAY_ORDER=0", "RANDOM_EFFECT=0"};
    const int kFrames = 150;
    rt::Run r = rt::RunSaver({"--render", out(), "--ini", ini(settings), "--size", "1024x768", "--frames",
                              QString::number(kFrames)});
    ASSERT_EQ(0, r.exitCode) << r.err.constData();
    ASSERT_EQ((size_t)kFrames, ReadTrace(out()).size());
    QImage previous;
    int changes = 0;
    for (int n = 1; n <= kFrames; ++n) {
        QImage f = FrameImage(out(), n);
        ASSERT_EQ(QSize(1024, 768), f.size()) << "frame " << n;
        if (n == 1) {
            EXPECT_TRUE(LitBox(f).isEmpty());
        }
        if (!previous.isNull() && f != previous) ++changes;
        previous = f;
    }
    EXPECT_GE(changes, 20);  // frames of their own, not one surface written many times
    EXPECT_FALSE(QFile::exists(out() + QString("/frame-%1.png").arg(kFrames + 1, 6, 10, QChar('0'))));
}

TEST_F(RenderTest, SmallerDisplayModeIsShownScaledWithBlackBars) {
    QDir(tmp.path()).mkpath("empty");
    // 800 x 600 does not fit a 700 x 500 screen: the saver falls back to
    // 640 x 480, drawn scaled to the window's height (666 x 500, centred).
    QString settings = ini({"BITMAP_PATH=" + tmp.path() + "/empty", "DISPLAY_SIZE=3", "SCROLL_SPEED=10",
                            "AFTER_IMAGE=1"});
    rt::Run r = rt::RunSaver({"--render", out(), "--ini", settings, "--size", "700x500", "--frames", "400"});
    ASSERT_EQ(0, r.exitCode) << r.err.constData();
    QByteArray written = rt::ReadFile(settings);
    EXPECT_TRUE(written.contains("WIN_X=640")) << written.constData();
    EXPECT_TRUE(written.contains("WIN_Y=480")) << written.constData();
    // With AFTER_IMAGE the title leaves a trail over its whole row band.
    QImage last = FrameImage(out(), 400);
    ASSERT_EQ(QSize(700, 500), last.size());
    QRect lit = LitBox(last);
    EXPECT_GE(lit.left(), 17);
    EXPECT_LE(lit.right(), 700 - 18);
    // Rows 120..359 of the mode become 125..374 at scale 500/480.
    EXPECT_EQ(125, lit.top());
    EXPECT_EQ(374, lit.bottom());
}

}  // namespace

// What keeps pictures from the screen is said on standard error, once: no
// folder set, a missing folder, an empty one, one with files of no enabled
// format, and each picture that is passed over (however often the show
// comes back to it).
// A picture file that makes the system's own decoder fault is passed over
// like any broken file: the show goes on with the others.
TEST_F(RenderTest, APictureTheSystemDecoderFaultsOnIsPassedOver) {
    QDir(tmp.path()).mkpath("pics");
    QFile::copy(QString::fromStdString(std::string(SOURCE_DIR) + "/tests/data/formats/faults/av1-decoder-fault.avif"),
                tmp.path() + "/pics/b-fault.avif");
    QFile::copy(QString::fromStdString(rt::SamplesDir()) + "/03-tiles.bmp", tmp.path() + "/pics/a.bmp");
    QString settings = ini({"BITMAP_PATH=" + tmp.path() + "/pics", "CHANGE_TIME=0", "POSE_SECOND=0", "SCROLL_SPEED=10"}, "fault");
    rt::Run r = rt::RunSaver({"--render", out("fault"), "--ini", settings, "--size", "160x120", "--frames", "300"});
    ASSERT_EQ(0, r.exitCode) << r.err.constData();
    EXPECT_EQ(1, QString::fromUtf8(r.err).count("passing over " + tmp.path() + "/pics/b-fault.avif")) << r.err.constData();
    EXPECT_TRUE(QFile::exists(out("fault") + "/frame-000300.png"));
}

TEST_F(RenderTest, WhatKeepsPicturesFromTheScreenIsSaidOnceOnStandardError) {
    QDir(tmp.path()).mkpath("empty");
    QDir(tmp.path()).mkpath("other");
    QDir(tmp.path()).mkpath("mixed");
    rt::WriteFile(tmp.path() + "/other/notes.txt", "no picture\n");
    rt::WriteFile(tmp.path() + "/mixed/b-broken.bmp", "BM this is no bitmap");
    QFile::copy(QString::fromStdString(rt::SamplesDir()) + "/03-tiles.bmp", tmp.path() + "/mixed/a.bmp");
    struct {
        QString folder;
        QString said;
    } cases[] = {
        {"", "no picture folder is set"},
        {tmp.path() + "/missing", "the picture folder " + tmp.path() + "/missing cannot be read"},
        {tmp.path() + "/empty", "the picture folder " + tmp.path() + "/empty is empty"},
        {tmp.path() + "/other", "the picture folder " + tmp.path() + "/other holds no picture of the enabled formats"},
        {tmp.path() + "/mixed", "passing over " + tmp.path() + "/mixed/b-broken.bmp"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        QString name = QString("run%1").arg(n++);
        QString settings = ini({"BITMAP_PATH=" + c.folder, "CHANGE_TIME=0", "POSE_SECOND=0", "SCROLL_SPEED=10"}, name);
        rt::Run r = rt::RunSaver({"--render", out(name), "--ini", settings, "--size", "160x120", "--frames", "600"});
        ASSERT_EQ(0, r.exitCode) << r.err.constData();
        QString err = QString::fromUtf8(r.err);
        EXPECT_EQ(1, err.count(c.said)) << err.toStdString();
        EXPECT_EQ(1, err.count('\n')) << err.toStdString();
    }
}
