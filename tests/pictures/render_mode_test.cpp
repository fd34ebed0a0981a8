// The whole saver in its headless render mode: a folder of three pictures
// of different formats and sizes, the plain slide only.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <QImage>
#include <QProcess>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/effect_harness.h"

using fxtest::Image;
using fxtest::ReadPam;

namespace {

// Builds a picture folder and an ini file, runs the saver executable on them as a child process,
// and compares the PNG frames it writes with pictures prepared here. Both tests follow one path:
// write the pictures and keep the expected pixels, start the saver, pick the level 2 lines from
// its frames.jsonl, then load the frame such a line names and count wrong pixels. The trace has to
// be read first, because its frame number gives the PNG's name and its picture number is checked
// before the pixels.
bool WriteGif(const std::string& path, const Image& indexes, const std::vector<COLORREF>& palette) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    if (!gif) return false;
    std::vector<GifColorType> colours;
    for (COLORREF c : palette) colours.push_back({GetRValue(c), GetGValue(c), GetBValue(c)});
    // giflib takes a colour map only if its size is a power of two and returns null otherwise;
    // both callers pass four colours.
    ColorMapObject* map = GifMakeMapObject((int)colours.size(), colours.data());
    bool ok = EGifPutScreenDesc(gif, indexes.width, indexes.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, indexes.width, indexes.height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(indexes.width);
    for (int y = 0; ok && y < indexes.height; y++) {
        // The palette index travels in the red channel of indexes; green and blue are ignored.
        for (int x = 0; x < indexes.width; x++) line[x] = (GifPixelType)GetRValue(indexes.At(x, y));
        ok = EGifPutLine(gif, line.data(), indexes.width) == GIF_OK;
    }
    // EGifPutScreenDesc made its own copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    // Closing comes first in the expression, so the file is closed even when an earlier step has
    // failed.
    return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

// What libjpeg-turbo itself makes of the file.
Image DecodeJpeg(const std::vector<uint8_t>& bytes) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    // The header gives the size, which the Image needs before the pixels can be decoded into it.
    tjDecompressHeader3(tj, bytes.data(), bytes.size(), &w, &h, &sub, &cs);
    Image img(w, h);
    tjDecompress2(tj, bytes.data(), bytes.size(), img.bytes.data(), w, img.stride, h, TJPF_BGR, TJFLAG_ACCURATEDCT);
    tjDestroy(tj);
    return img;
}

Image FromPng(const std::string& path) {
    QImage q(QString::fromStdString(path));
    // RGB888 fixes the layout at three bytes a pixel in the order red, green, blue, whatever the
    // PNG held. A PNG that fails to load stays a null image and comes out 0 wide, which the width
    // checks in the tests catch.
    q = q.convertToFormat(QImage::Format_RGB888);
    Image img(q.width(), q.height());
    for (int y = 0; y < q.height(); y++)
        for (int x = 0; x < q.width(); x++) {
            // Qt pads rows to a 4-byte boundary, so the row start comes from constScanLine and not
            // from width * 3.
            const uchar* p = q.constScanLine(y) + 3 * x;
            img.Set(x, y, RGB(p[0], p[1], p[2]));
        }
    return img;
}

struct TraceLine {
    int frame = 0, level = 0, effect = 0, picture = 0, posing = 0, begun = 0;
    unsigned tick = 0;
};

// A missing trace file gives an empty list, not an error; the minimum slide count in the tests
// turns that into a failure.
std::vector<TraceLine> ReadTrace(const std::string& path) {
    std::vector<TraceLine> v;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        TraceLine t;
        // The fields must come in exactly this order; a line that does not yield seven numbers is
        // dropped silently.
        if (std::sscanf(line.c_str(),
                        "{\"frame\":%d,\"tick\":%u,\"level\":%d,\"effect\":%d,\"picture\":%d,\"posing\":%d,\"begun\":%d}",
                        &t.frame, &t.tick, &t.level, &t.effect, &t.picture, &t.posing, &t.begun) == 7)
            v.push_back(t);
    }
    return v;
}

// Compares channel by channel, not by a sum: with tolerance 3 a red of 100 matches 103 but not
// 104, and tolerance 0 asks for equal colours.
bool Within(COLORREF a, COLORREF b, int tolerance) {
    return std::abs((int)GetRValue(a) - GetRValue(b)) <= tolerance &&
           std::abs((int)GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs((int)GetBValue(a) - GetBValue(b)) <= tolerance;
}

TEST(RenderMode, SlidesEachPictureCentredOnBlackWithTheStatusText) {
    const int W = 640, H = 480, kChangeTime = 2;
    fxtest::EffectHarness folder;  // for its temporary folder only
    const std::string pics = folder.Folder() + "/pictures", out = folder.Folder() + "/out";
    ASSERT_TRUE(std::filesystem::create_directories(pics));

    // Three formats and sizes; name order shows them as a, b, c.
    std::vector<Image> expected(3);
    expected[0] = Image::Pattern(200, 150);
    ASSERT_TRUE(fxtest::WriteFile(pics + "/a.bmp", fxtest::EncodeBmp24(expected[0])));
    Image gradient(500, 300);
    // Red runs from 0 to 249 and green from 255 down to 0 (y = 299 gives 255 - 255), so neither
    // wraps in its byte.
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 500; x++) gradient.Set(x, y, RGB(x / 2, 255 - y * 255 / 299, 128));
    const std::vector<uint8_t> jpeg = fxtest::EncodeJpeg(gradient, 90);
    ASSERT_TRUE(fxtest::WriteFile(pics + "/b.jpg", jpeg));
    // JPEG is lossy, so the expected pixels are those of the decoded file, not the gradient that
    // went in.
    expected[1] = DecodeJpeg(jpeg);
    const std::vector<COLORREF> palette = {RGB(0, 128, 0), RGB(250, 250, 250), RGB(200, 30, 30), RGB(20, 20, 220)};
    Image indexes(320, 400);
    expected[2] = Image(320, 400);
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 320; x++) {
            // Blocks of 10 by 7 pixels step through the palette: x = 25, y = 15 gives (2 + 2) % 4
            // = 0, the first colour.
            int i = (x / 10 + y / 7) % 4;
            indexes.Set(x, y, RGB(i, 0, 0));
            expected[2].Set(x, y, palette[i]);
        }
    ASSERT_TRUE(WriteGif(pics + "/c.gif", indexes, palette));

    std::string ini = "[SYSTEM]\nBITMAP_PATH=" + pics +
                      "\nDISPLAY_ORDER=0\nRANDOM_EFFECT=0\nPRINT_FILENAME=1\nDISPLAY_SIZE=0\nCHANGE_TIME=" +
                      std::to_string(kChangeTime) + "\n[PICTURE]\nPICTURE_0000=1\nPICTURE_0002=1\nPICTURE_0003=1\n[EFFECT]\n";
    // Effects 1 to 73 are set to 0 and EFFECT_0000 is left out; the trace must then show effect 0
    // on the slides.
    for (int i = 1; i < 74; i++) {
        char key[32];
        std::snprintf(key, sizeof key, "EFFECT_%04d=0\n", i);
        ini += key;
    }
    const std::string iniPath = folder.Folder() + "/saver.ini";
    ASSERT_TRUE(fxtest::WriteFile(iniPath, std::vector<uint8_t>(ini.begin(), ini.end())));

    QProcess saver;
    saver.start(SAVER_EXE, {"--render", QString::fromStdString(out), "--ini", QString::fromStdString(iniPath),
                            "--size", QString("%1x%2").arg(W).arg(H), "--frames", "12"});
    // False after two minutes without an end, and also when the program could not be started.
    ASSERT_TRUE(saver.waitForFinished(120000));
    // Checked before the exit code, which means nothing after a crash.
    ASSERT_EQ(saver.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(saver.exitCode(), 0) << saver.readAllStandardError().toStdString();

    std::vector<TraceLine> slides;
    for (const TraceLine& t : ReadTrace(out + "/frames.jsonl"))
        if (t.level == 2) slides.push_back(t);
    // Seven slides go through the three pictures twice and begin a third round, so each picture is
    // also compared with an earlier showing of itself.
    ASSERT_GE(slides.size(), 7u);

    // No picture reaches into these two text areas: the GIF, the tallest, covers rows 40 to 439
    // but ends at column 479, left of the counter's 490; the JPEG, the widest, ends at row 389,
    // above the counter's 430.
    const int nTextBottom = 40, nCounterLeft = W - 150, nCounterTop = H - 50;
    std::vector<Image> firstOf(3);
    for (size_t i = 0; i < slides.size(); i++) {
        const TraceLine& t = slides[i];
        SCOPED_TRACE(testing::Message() << "frame " << t.frame << ", picture " << t.picture);
        EXPECT_EQ(t.effect, 0);
        // This must stop the test on failure, because t.picture is used below as an index into
        // expected and firstOf.
        ASSERT_EQ(t.picture, (int)(i % 3));  // each in turn, one frame each
        if (i > 0) {
            // Held for CHANGE_TIME seconds of virtual time (and a few ms).
            EXPECT_GE(t.tick - slides[i - 1].tick, kChangeTime * 1000u);
            EXPECT_LE(t.tick - slides[i - 1].tick, kChangeTime * 1000u + 10);
        }
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", t.frame);
        const Image frame = FromPng(out + name);
        ASSERT_EQ(frame.width, W);
        ASSERT_EQ(frame.height, H);

        const Image& pic = expected[t.picture];
        // A 200 by 150 picture on the 640 by 480 screen starts at (220, 165).
        const int x0 = (W - pic.width) / 2, y0 = (H - pic.height) / 2;
        long nWrong = 0, nTextTop = 0, nTextCounter = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const COLORREF c = frame.At(x, y);
                const bool inPicture = x >= x0 && x < x0 + pic.width && y >= y0 && y < y0 + pic.height;
                if (inPicture) {
                    // The JPEG may be off by 3 in a channel, as two decoders can round
                    // differently; the BMP and the GIF must match exactly.
                    nWrong += !Within(c, pic.At(x - x0, y - y0), t.picture == 1 ? 3 : 0);
                } else if (y < nTextBottom) {
                    nTextTop += c != 0;
                } else if (x >= nCounterLeft && y >= nCounterTop) {
                    nTextCounter += c != 0;
                } else {
                    nWrong += c != 0;  // black margins
                }
            }
        EXPECT_EQ(nWrong, 0);
        // Lit pixels are counted and the text is not read, so this shows that something is drawn
        // there, not what it says.
        EXPECT_GT(nTextTop, 50);      // "FILE : a.bmp"
        EXPECT_GT(nTextCounter, 20);  // "[ 1 / 3 ]"
        // Width 0 marks a picture not seen yet. Later showings must equal the first one in full,
        // text included.
        if (firstOf[t.picture].width == 0)
            firstOf[t.picture] = frame;
        else
            EXPECT_TRUE(fxtest::SameImage(frame, firstOf[t.picture]));
    }
    // The file names and counters differ between the pictures.
    EXPECT_FALSE(firstOf[0] == firstOf[1]);
}

// Works like the test above but with the status text off, so a pixel outside the picture has to be
// black wherever it lies.
TEST(RenderMode, AFolderOfEightFormatsShowsEightPicturesUpright) {
    const int W = 320, H = 240;
    fxtest::EffectHarness folder;
    const std::string pics = folder.Folder() + "/pictures", out = folder.Folder() + "/out";
    ASSERT_TRUE(std::filesystem::create_directories(pics));
    const std::string data = std::string(SOURCE_DIR) + "/tests/data/formats/";

    // In name order: BMP, DIB, JPEG, GIF, then PNG with alpha, lossy WebP with
    // alpha, a HEIC turned a quarter and an AVIF turned and mirrored.
    std::vector<Image> expected(8);
    expected[0] = Image::Pattern(90, 70, 3);
    ASSERT_TRUE(fxtest::WriteFile(pics + "/1.bmp", fxtest::EncodeBmp24(expected[0])));
    expected[1] = Image::Pattern(70, 90, 5);
    ASSERT_TRUE(fxtest::WriteFile(pics + "/2.dib", fxtest::EncodeBmp24(expected[1])));
    Image photo(120, 80);
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 120; x++) photo.Set(x, y, RGB(x * 2, 255 - y * 3, 90));
    const std::vector<uint8_t> jpeg = fxtest::EncodeJpeg(photo, 90);
    ASSERT_TRUE(fxtest::WriteFile(pics + "/3.jpg", jpeg));
    expected[2] = DecodeJpeg(jpeg);
    const std::vector<COLORREF> palette = {RGB(0, 128, 0), RGB(250, 250, 250), RGB(200, 30, 30), RGB(20, 20, 220)};
    Image indexes(50, 60);
    expected[3] = Image(50, 60);
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 50; x++) {
            int i = (x / 5 + y / 4) % 4;
            indexes.Set(x, y, RGB(i, 0, 0));
            expected[3].Set(x, y, palette[i]);
        }
    ASSERT_TRUE(WriteGif(pics + "/4.gif", indexes, palette));
    // The new names 5 to 8 sort after the generated files, so entry i here belongs to expected[4 +
    // i].
    const char* const files[4][2] = {{"png/rgba8.png", "5.png"},
                                     {"webp/lossy-alpha.webp", "6.webp"},
                                     {"heic/rot90.heic", "7.heic"},
                                     {"avif/rot270-mirror.avif", "8.avif"}};
    for (int i = 0; i < 4; i++) {
        std::filesystem::copy_file(data + files[i][0], pics + "/" + files[i][1]);
        const std::string base = std::filesystem::path(files[i][0]).filename().string();
        expected[4 + i] = ReadPam(data + "expected/" + base + ".pam");
        // An empty reference would leave nothing but black to compare, so the test stops here.
        ASSERT_GT(expected[4 + i].width, 0) << base;
    }

    std::string ini = "[SYSTEM]\nBITMAP_PATH=" + pics +
                      "\nDISPLAY_ORDER=0\nRANDOM_EFFECT=0\nPRINT_FILENAME=0\nDISPLAY_SIZE=0\nCHANGE_TIME=1\n[PICTURE]\n";
    for (int i = 0; i < 8; i++) ini += "PICTURE_000" + std::to_string(i) + "=1\n";
    ini += "[EFFECT]\n";
    for (int i = 1; i < 74; i++) {
        char key[32];
        std::snprintf(key, sizeof key, "EFFECT_%04d=0\n", i);
        ini += key;
    }
    const std::string iniPath = folder.Folder() + "/saver.ini";
    ASSERT_TRUE(fxtest::WriteFile(iniPath, std::vector<uint8_t>(ini.begin(), ini.end())));

    QProcess saver;
    saver.start(SAVER_EXE, {"--render", QString::fromStdString(out), "--ini", QString::fromStdString(iniPath),
                            "--size", QString("%1x%2").arg(W).arg(H), "--frames", "24"});
    ASSERT_TRUE(saver.waitForFinished(120000));
    ASSERT_EQ(saver.exitCode(), 0) << saver.readAllStandardError().toStdString();

    std::vector<TraceLine> slides;
    for (const TraceLine& t : ReadTrace(out + "/frames.jsonl"))
        if (t.level == 2) slides.push_back(t);
    ASSERT_GE(slides.size(), 8u);
    // With 24 frames the saver may go on to a second round; slides after the eighth are not looked
    // at.
    for (size_t i = 0; i < 8; i++) {
        const TraceLine& t = slides[i];
        SCOPED_TRACE(testing::Message() << "frame " << t.frame << ", picture " << t.picture);
        ASSERT_EQ(t.picture, (int)i);
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", t.frame);
        const Image frame = FromPng(out + name);
        ASSERT_EQ(frame.width, W);
        const Image& pic = expected[i];
        const int x0 = (W - pic.width) / 2, y0 = (H - pic.height) / 2;
        long nWrong = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const bool inPicture = x >= x0 && x < x0 + pic.width && y >= y0 && y < y0 + pic.height;
                const COLORREF c = frame.At(x, y);
                nWrong += inPicture ? !Within(c, pic.At(x - x0, y - y0), i == 2 ? 3 : 0) : c != 0;
            }
        EXPECT_EQ(nWrong, 0);
    }
}

}  // namespace
