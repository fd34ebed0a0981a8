// Full-screen block copies and DIB transfers at 1920x1080, the sizes the
// effects move every frame. A 60 Hz frame leaves about 16 ms for all of it.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <vector>

#include "platform/win32.h"

namespace {

constexpr int W = 1920, H = 1080;

// Each benchmark builds its own pair before its timed loop, so creating the contexts and bitmaps
// is not part of the measured time. Each context has its own bitmap selected for as long as the
// pair lives.
struct Surfaces {
    HDC a, b;
    HBITMAP ba, bb;
    Surfaces() {
        a = CreateCompatibleDC(nullptr);
        b = CreateCompatibleDC(nullptr);
        ba = CreateCompatibleBitmap(a, W, H);
        bb = CreateCompatibleBitmap(b, W, H);
        SelectObject(a, ba);
        SelectObject(b, bb);
    }
    // The contexts go first: GDI does not allow a bitmap to be deleted while it is still selected
    // into a context.
    ~Surfaces() {
        DeleteDC(a);
        DeleteDC(b);
        DeleteObject(ba);
        DeleteObject(bb);
    }
};

// Describes an uncompressed 24-bit DIB; the positive height means bottom row first. DIB rows are
// padded to 4 bytes, but 1920 * 3 = 5760 already divides by 4, so buffers of W * 3 * H bytes are
// large enough. Another W could need padding there.
BITMAPINFO Header() {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = W;
    bi.bmiHeader.biHeight = H;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    return bi;
}

void BM_BitBltFullScreen(benchmark::State& state) {
    Surfaces s;
    for (auto _ : state) BitBlt(s.a, 0, 0, W, H, s.b, 0, 0, SRCCOPY);
    state.SetBytesProcessed(state.iterations() * (int64_t)W * H * 3);
}
BENCHMARK(BM_BitBltFullScreen)->Unit(benchmark::kMillisecond);

void BM_BitBltScrollWithinSurface(benchmark::State& state) {
    Surfaces s;
    // Source and destination overlap, shifted down by 8 rows. The copy has to act as if the source
    // were read first: going plainly from the top down, row 8 would be overwritten before it was
    // copied to row 16.
    for (auto _ : state) BitBlt(s.a, 0, 8, W, H - 8, s.a, 0, 0, SRCCOPY);
    state.SetBytesProcessed(state.iterations() * (int64_t)W * (H - 8) * 3);
}
BENCHMARK(BM_BitBltScrollWithinSurface)->Unit(benchmark::kMillisecond);

// Effects that move small blocks (mosaic, blinds, spirals) make thousands of
// calls per frame: 8x8 blocks over the whole screen.
void BM_BitBltSmallBlocks(benchmark::State& state) {
    Surfaces s;
    for (auto _ : state)
        for (int y = 0; y < H; y += 8)
            for (int x = 0; x < W; x += 8) BitBlt(s.a, x, y, 8, 8, s.b, x, y, SRCCOPY);
    // One item is one call: 240 * 135 = 32400 per iteration. Both sides divide by 8, so the blocks
    // cover the screen exactly.
    state.SetItemsProcessed(state.iterations() * (W / 8) * (H / 8));
}
BENCHMARK(BM_BitBltSmallBlocks)->Unit(benchmark::kMillisecond);

void BM_StretchBltHalfWidth(benchmark::State& state) {
    Surfaces s;
    for (auto _ : state) StretchBlt(s.a, 0, 0, W / 2, H, s.b, 0, 0, W, H, SRCCOPY);
}
BENCHMARK(BM_StretchBltHalfWidth)->Unit(benchmark::kMillisecond);

void BM_GetDIBits(benchmark::State& state) {
    Surfaces s;
    BITMAPINFO bi = Header();
    std::vector<uint8_t> buf((size_t)W * 3 * H);
    for (auto _ : state) GetDIBits(s.a, s.ba, 0, H, buf.data(), &bi, DIB_RGB_COLORS);
    state.SetBytesProcessed(state.iterations() * (int64_t)buf.size());
}
BENCHMARK(BM_GetDIBits)->Unit(benchmark::kMillisecond);

void BM_SetDIBits(benchmark::State& state) {
    Surfaces s;
    BITMAPINFO bi = Header();
    std::vector<uint8_t> buf((size_t)W * 3 * H, 0x55);
    for (auto _ : state) SetDIBits(s.a, s.ba, 0, H, buf.data(), &bi, DIB_RGB_COLORS);
    state.SetBytesProcessed(state.iterations() * (int64_t)buf.size());
}
BENCHMARK(BM_SetDIBits)->Unit(benchmark::kMillisecond);

void BM_StatusText(benchmark::State& state) {
    Surfaces s;
    LOGFONTA lf{};
    lf.lfHeight = -16;
    lf.lfItalic = 1;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "ＭＳ ゴシック");
    HFONT f = CreateFontIndirectA(&lf);
    SelectObject(s.a, f);
    SetBkMode(s.a, TRANSPARENT);
    const char text[] = "FILE : テスト.jpg / BGM : song.mp3 ";
    // The length is in bytes, not characters, and leaves out the closing NUL.
    for (auto _ : state) TextOutA(s.a, 10, 10, text, (int)sizeof text - 1);
    // Puts a stock font in place first, since a font must not be deleted while selected.
    SelectObject(s.a, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}
BENCHMARK(BM_StatusText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the QGuiApplication, which picks its platform plug-in when constructed.
    // The last argument 0 keeps a value the user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
