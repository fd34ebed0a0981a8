// How far the frames of the effects computed at the shown size (fade 39,
// mosaic 40, colour noise 45, grey and sepia slides 1 and 2) are from the
// same effects walked over every pixel of the picture, for photo-like JPEGs
// drawn scaled on a 32-bit screen; and how far the frames of the effects
// that draw the whole picture smaller than the placement does (four-panel
// slide 3, collage 4, the spins 43 and 44, and the zooms 35 and 36 while
// they are within that size) are when drawn from the picture's rendition
// rather than from the picture itself.
//
// Each effect runs one whole transition both ways from the same state and
// the same clock; every presented frame of one is compared with the same
// frame of the other. Printed per effect and picture, for blue, green and
// red: the mean and the maximum absolute difference of a pixel's channel
// over all pixels of all frames. For the noise, whose numbers fall on other
// pixels in the two, the same is printed for the means of 4 x 4 blocks of
// pixels (what the eye sees of noise) as well, and, for scale, the same
// measure between two runs of the whole-picture noise a second apart (other
// numbers): how far noise is from noise.
//
// Usage: bench_pass_difference     (BENCH_EFFECTS="40 3" limits it to some ids)
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/picture/picture.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/effects/pixel/picture_pass.h"
#include "effect_view.h"
#include "photo_like.h"

using namespace benchfx;

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// The bench clock whose calendar (the noise's seed) can be moved on.
class SeedClock : public BenchClock {
public:
    int64_t seconds = 1700000000;
    int64_t calendarSeconds() override { return seconds; }
};
SeedClock g_Clock;

// One transition with the shown-size passes on or off (bShown) and the
// smaller drawings from the rendition on or off (bRendition). bFresh: from a
// black screen and the effects' begin states (the spins' scale, which goes on
// from one transition to the next, is the same after each whole transition).
Frames Transition(View& view, int nEffect, bool bShown, bool bRendition = true, bool bFresh = false) {
    LPVIEWINFO v = GetViewInfo();
    const bool bWas = SetShownSizePasses(bShown);
    const bool bWasRendition = plat::SetDrawsFromRendition(bRendition);
    if (bFresh) {
        const RECT rc = {0, 0, v->nClientWidth, v->nClientHeight};
        for (HDC hdc : {v->hdcBack, v->hdcPicture, v->hdcPrev}) FillRect(hdc, &rc, v->hBrushBlack);
        ResetTransitionStates();
    }
    v->nEffect = nEffect;
    v->nPictureIndex = -1;
    v->bBegun = 0;
    v->bPosing = 0;
    v->bNextEffect = 0;
    Frames frames;
    const EFFECTENTRY* e = GetEffectEntry(nEffect);
    for (int i = 0; i < 400; i++) {
        v->bPosing = 0;
        e->lpProc(v);
        frames.push_back(view.window.surface.pixels);
        if (v->bBegun != 1) break;
    }
    SetShownSizePasses(bWas);
    plat::SetDrawsFromRendition(bWasRendition);
    return frames;
}

struct Stats {
    double sum[3] = {0, 0, 0};
    int max[3] = {0, 0, 0};
    size_t n = 0;
    void Add(int c, int d) {
        sum[c] += d;
        max[c] = std::max(max[c], d);
    }
    void Print(const char* szWhat) const {
        std::printf("    %-22s mean B %5.2f G %5.2f R %5.2f   max B %3d G %3d R %3d\n", szWhat, sum[0] / n, sum[1] / n,
                    sum[2] / n, max[0], max[1], max[2]);
    }
};

void Compare(const Frames& a, const Frames& b, int w, int h, int stride, bool bBlocks) {
    Stats px, blocks;
    const size_t nFrames = std::min(a.size(), b.size());
    for (size_t f = 0; f < nFrames; f++) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int c = 0; c < 3; c++) {
                    const size_t i = (size_t)y * stride + 3 * x + c;
                    px.Add(c, std::abs((int)a[f][i] - (int)b[f][i]));
                }
        px.n += (size_t)w * h;
        if (!bBlocks) continue;
        for (int y = 0; y + 4 <= h; y += 4)
            for (int x = 0; x + 4 <= w; x += 4) {
                for (int c = 0; c < 3; c++) {
                    int sa = 0, sb = 0;
                    for (int j = 0; j < 4; j++)
                        for (int k = 0; k < 4; k++) {
                            const size_t i = (size_t)(y + j) * stride + 3 * (x + k) + c;
                            sa += a[f][i];
                            sb += b[f][i];
                        }
                    blocks.Add(c, (std::abs(sa - sb) + 8) / 16);
                }
                blocks.n++;
            }
    }
    std::printf("    frames %zu / %zu\n", a.size(), b.size());
    px.Print("pixels");
    if (bBlocks) blocks.Print("4 x 4 block means");
}

// Whether id is among BENCH_EFFECTS (all when it is not set).
bool Wanted(int id) {
    const char* e = std::getenv("BENCH_EFFECTS");
    if (!e || !*e) return true;
    std::string s = std::string(" ") + e + " ";
    for (char& c : s)
        if (c == ',') c = ' ';
    return s.find(" " + std::to_string(id) + " ") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    plat::SetClock(&g_Clock);

    char tmpl[] = "/tmp/pass_difference.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    struct Picture { int w, h; uint32_t seed; };
    const Picture pictures[] = {{6000, 4000, 21}, {2448, 3264, 22}, {1280, 960, 23}};
    const int W = 1920, H = 1080;
    const int effects[] = {EF_FADE, EF_MOSAIC, EF_COLOR_NOISE, EF_SLIDE_GRAYSCALE, EF_SLIDE_SEPIA};
    const int drawnSmaller[] = {EF_SLIDE_4PANEL, EF_COLLAGE_4PANEL, EF_ROTATE_H, EF_ROTATE_V, EF_ZOOM_IN, EF_ZOOM_OUT};
    for (const Picture& p : pictures) {
        const std::string path = dir + "/photo.jpg";
        if (!photolike::WriteJpeg(path, p.w, p.h, p.seed)) return 1;
        View view;
        view.paths = {path};
        SetUpView(view, W, H, 32);
        GetViewInfo()->bPrintFileName = 0;
        std::printf("-- %d x %d photo-like JPEG on %d x %d --\n", p.w, p.h, W, H);
        for (int id : effects) {
            if (!Wanted(id)) continue;
            std::printf("  %2d %s\n", id, GetEffectName(id));
            const Frames literal = Transition(view, id, false);
            const Frames shown = Transition(view, id, true);
            Compare(literal, shown, W, H, view.window.surface.stride, id == EF_COLOR_NOISE);
            if (id == EF_COLOR_NOISE) {
                g_Clock.seconds++;
                const Frames other = Transition(view, id, false);
                g_Clock.seconds--;
                std::printf("    whole picture, a second later:\n");
                Compare(literal, other, W, H, view.window.surface.stride, true);
            }
            std::fflush(stdout);
        }
        for (int id : drawnSmaller) {
            if (!Wanted(id)) continue;
            std::printf("  %2d %s, drawn from the rendition\n", id, GetEffectName(id));
            Transition(view, id, true, false, true);  // the spins to the end of a transition
            const Frames literal = Transition(view, id, true, false, true);
            const Frames rendition = Transition(view, id, true, true, true);
            Compare(literal, rendition, W, H, view.window.surface.stride, false);
            std::fflush(stdout);
        }
        TearDownView();
        std::remove(path.c_str());
    }
    plat::SetClock(nullptr);
    rmdir(dir.c_str());
    return 0;
}
