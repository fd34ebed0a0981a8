// Decoding and placing a 24-megapixel JPEG (6000 x 4000, made here from a
// synthetic photo-like picture) into a 1920 x 1080 surface, against djpeg on
// the same file, a plain in-process TurboJPEG decode and Qt's QImageReader.
// Best of N runs each; the goal is our load + render <= 1.3 x the plain
// decode.
//
//   bench_picture_decode [RUNS]
#include <turbojpeg.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/gdi_internal.h"
#include "platform/ole.h"
#include "platform/picture/picture.h"

namespace {

using benchsupport::Best;
using benchsupport::Now;

// The noise comes from a fixed seed, so each run of the program encodes the same pixels.
std::vector<uint8_t> MakeJpeg(int w, int h) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245 + 12345;
            // Takes bits 16 to 20, as the low bits of such a generator repeat after a short cycle.
            // 0..31 less 16 gives noise of -16..15.
            int noise = (int)((seed >> 16) & 31) - 16;
            double fx = x / (double)w, fy = y / (double)h;
            int r = (int)(128 + 100 * std::sin(fx * 17 + fy * 3)) + noise;
            int g = (int)(128 + 100 * std::cos(fy * 11 - fx * 5)) + noise;
            // Only blue can leave the byte range: red and green stay within 12..243 (28 - 16 to
            // 228 + 15), while blue is -16 at the left edge when the noise is lowest. Without the
            // clamp it would wrap to a bright value.
            int b = (int)(255 * fx * fy) + noise;
            uint8_t* p = &rgb[((size_t)y * w + x) * 3];
            p[0] = (uint8_t)std::clamp(r, 0, 255);
            p[1] = (uint8_t)std::clamp(g, 0, 255);
            p[2] = (uint8_t)std::clamp(b, 0, 255);
        }
    return benchsupport::EncodeJpeg(rgb, w, h);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? atoi(argv[1]) : 5;
    const int W = 6000, H = 4000, CW = 1920, CH = 1080;
    std::vector<uint8_t> jpeg = MakeJpeg(W, H);
    // The file serves djpeg and Qt; the TurboJPEG runs and our own loads take the same bytes from
    // memory. The path goes unquoted into a shell command, so it must stay free of spaces.
    const std::string path = "/tmp/orrelun_bench_24mp.jpg";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(jpeg.data(), 1, jpeg.size(), f);
    fclose(f);
    printf("picture: %dx%d JPEG, %zu bytes; surface %dx%d; best of %d\n", W, H, jpeg.size(), CW, CH, runs);

    const std::string cmd = "djpeg -ppm -outfile /dev/null " + path;
    // Includes starting the shell and the process as well as the decode.
    double tDjpeg = Best(runs, [&] {
        if (system(cmd.c_str()) != 0) fprintf(stderr, "djpeg failed\n");
    });

    // Allocated and zero-filled outside the timing, so the plain decode pays nothing for its
    // 72,000,000 bytes.
    std::vector<uint8_t> buf((size_t)W * H * 3);
    double tPlain = Best(runs, [&] {
        tjhandle tj = tjInitDecompress();
        tjDecompress2(tj, jpeg.data(), jpeg.size(), buf.data(), W, W * 3, H, TJPF_BGR, TJFLAG_ACCURATEDCT);
        tjDestroy(tj);
    });

    // The same decode, but with the allocation and zero fill of the output counted, and the rows
    // stored bottom first.
    double tPlainFresh = Best(runs, [&] {
        tjhandle tj = tjInitDecompress();
        std::vector<uint8_t> fresh((size_t)W * H * 3);
        tjDecompress2(tj, jpeg.data(), jpeg.size(), fresh.data(), W, W * 3, H, TJPF_BGR,
                      TJFLAG_ACCURATEDCT | TJFLAG_BOTTOMUP);
        tjDestroy(tj);
    });

    double tQt = Best(runs, [&] {
        QImageReader r(QString::fromStdString(path));
        QImage img = r.read();
        if (img.isNull()) fprintf(stderr, "QImageReader failed\n");
    });
    // Reads at full size and then scales to the size our render draws, so it is the nearest Qt
    // match for load + render.
    double tQtScaled = Best(runs, [&] {
        QImageReader r(QString::fromStdString(path));
        QImage img = r.read().scaled(1620, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });

    // Fit into the surface keeping the aspect ratio, as the placement does.
    const int dw = 1620, dh = 1080, dx = (CW - dw) / 2;
    // The target is a 24-bit surface with rows rounded up to 4 bytes; 1920 * 3 = 5760 needs no
    // padding. The context only points at it, so surf has to outlive the renders.
    plat::Bitmap surf;
    surf.width = CW;
    surf.height = CH;
    surf.stride = (CW * 3 + 3) & ~3;
    surf.pixels.assign((size_t)surf.stride * CH, 0);
    plat::DeviceContext dc;
    dc.bitmap = &surf;
    // Each minimum is kept on its own, so the best load and the best render may come from
    // different rounds and need not add up to tBoth.
    double tLoad = 1e9, tRender = 1e9, tBoth = 1e9;
    for (int i = 0; i < runs; ++i) {
        double t0 = Now();
        IStream* s = plat::CreateStreamOnMemory(jpeg.data(), jpeg.size());
        void* obj = nullptr;
        if (FAILED(OleLoadPicture(s, 0, FALSE, IID_IPicture, &obj))) {
            fprintf(stderr, "load failed\n");
            return 1;
        }
        s->Release();
        IPicture* p = static_cast<IPicture*>(obj);
        double t1 = Now();
        LONG hw, hh;
        p->get_Width(&hw);
        p->get_Height(&hh);
        // get_Width and get_Height give HIMETRIC units, whose y axis points up. The source
        // therefore starts at hh and runs by -hh, which draws the picture upright. The target is
        // 1620 x 1080, since 1080 * 6000 / 4000 = 1620, at x = (1920 - 1620) / 2 = 150.
        p->Render(&dc, dx, 0, dw, dh, 0, hh, hw, -hh, nullptr);
        // Taken before the release, so freeing the picture is not counted.
        double t2 = Now();
        p->Release();
        tLoad = std::min(tLoad, t1 - t0);
        tRender = std::min(tRender, t2 - t1);
        tBoth = std::min(tBoth, t2 - t0);
    }
    // The same picture marked as taken upright (EXIF orientation 6: turn 90 degrees clockwise).
    const uint8_t app1[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                            0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> turned;
    turned.reserve(jpeg.size() + sizeof app1);
    // The first two bytes are the JPEG start marker, which must stay in front; the EXIF segment
    // goes straight after it. Its length field of 34 counts itself and the data but not the two
    // marker bytes: 36 - 2.
    turned.insert(turned.end(), jpeg.begin(), jpeg.begin() + 2);
    turned.insert(turned.end(), app1, app1 + sizeof app1);
    turned.insert(turned.end(), jpeg.begin() + 2, jpeg.end());
    // Times a load without a render, so it compares with tLoad, though here the picture's release
    // is counted too.
    double tTurned = Best(runs, [&] {
        IStream* s = plat::CreateStreamOnMemory(turned.data(), turned.size());
        void* obj = nullptr;
        if (FAILED(OleLoadPicture(s, 0, FALSE, IID_IPicture, &obj))) fprintf(stderr, "turned load failed\n");
        s->Release();
        if (obj) static_cast<IPicture*>(obj)->Release();
    });
    printf("djpeg (process)          %8.1f ms\n", tDjpeg * 1e3);
    printf("TurboJPEG plain decode   %8.1f ms\n", tPlain * 1e3);
    printf("  into a new buffer      %8.1f ms\n", tPlainFresh * 1e3);
    printf("QImageReader read        %8.1f ms\n", tQt * 1e3);
    printf("QImageReader + smooth    %8.1f ms\n", tQtScaled * 1e3);
    printf("ours: load               %8.1f ms\n", tLoad * 1e3);
    printf("ours: render %dx%d     %8.1f ms\n", dw, dh, tRender * 1e3);
    printf("ours: load + render      %8.1f ms\n", tBoth * 1e3);
    printf("ours: load, turned 90    %8.1f ms\n", tTurned * 1e3);
    // Measured against the decode into the ready buffer, the stricter of the two. The goal is only
    // printed and does not affect the exit status.
    printf("ratio ours / plain decode   %.2f  (goal <= 1.30)\n", tBoth / tPlain);
    printf("ratio ours / djpeg          %.2f\n", tBoth / tDjpeg);
    printf("ratio ours / QImageReader   %.2f (read only), %.2f (read + smooth scale)\n", tBoth / tQt,
           tBoth / tQtScaled);
    remove(path.c_str());
    return 0;
}
