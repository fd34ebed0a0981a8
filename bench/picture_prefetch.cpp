// The cost of loading the next picture at the start of a transition, with
// and without the background prefetch: a 24-megapixel JPEG (6000 x 4000)
// loaded from its file and drawn fitted into a 1920 x 1080 surface, as the
// first frame of a transition does. With the prefetch the next picture was
// requested while the previous one was shown (here: requested, then the
// display time of a picture passes).
//
//   bench_picture_prefetch [RUNS]
#include <turbojpeg.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/gdi_internal.h"
#include "platform/ole.h"
#include "platform/picture/prefetch.h"
#include "saver/core/viewinfo.h"
#include "saver/pictures/pictures.h"
#include "saver/pictures/pictures_internal.h"

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? atoi(argv[1]) : 5;
    const int W = 6000, H = 4000, CW = 1920, CH = 1080;
    const std::string path = "/tmp/orrelun_bench_prefetch.jpg";
    std::vector<uint8_t> jpeg = benchsupport::PhotoJpeg(W, H, 777);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(jpeg.data(), 1, jpeg.size(), f);
    fclose(f);
    printf("picture: %dx%d JPEG, %zu bytes; surface %dx%d; best and worst of %d\n", W, H, jpeg.size(), CW, CH,
           runs);

    plat::Bitmap surf;
    surf.width = CW;
    surf.height = CH;
    surf.stride = (CW * 3 + 3) & ~3;
    surf.pixels.assign((size_t)surf.stride * CH, 0);
    plat::DeviceContext dc;
    dc.bitmap = &surf;
    auto firstFrame = [&]() {
        IPicture* p = nullptr;
        if (LoadPictureFile(&p, path.c_str()) != 1) {
            fprintf(stderr, "load failed\n");
            exit(1);
        }
        LONG hw, hh;
        p->get_Width(&hw);
        p->get_Height(&hh);
        p->Render(&dc, 150, 0, 1620, 1080, 0, hh, hw, -hh, nullptr);
        p->Release();
    };

    double plainBest = 1e9, plainWorst = 0, preBest = 1e9, preWorst = 0;
    for (int i = 0; i < runs; ++i) {
        plat::CancelPrefetch();
        double t0 = Now();
        firstFrame();
        double t = Now() - t0;
        plainBest = std::min(plainBest, t);
        plainWorst = std::max(plainWorst, t);

        plat::PrefetchPictureFile(path.c_str());
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the previous picture is on show
        t0 = Now();
        firstFrame();
        t = Now() - t0;
        preBest = std::min(preBest, t);
        preWorst = std::max(preWorst, t);
    }
    printf("first frame, decoded in the frame   best %7.1f ms  worst %7.1f ms\n", plainBest * 1e3, plainWorst * 1e3);
    printf("first frame, prefetched             best %7.1f ms  worst %7.1f ms\n", preBest * 1e3, preWorst * 1e3);
    printf("frame period                                %7.1f ms\n", 1000.0 / 30);
    remove(path.c_str());
    return 0;
}
