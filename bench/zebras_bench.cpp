// Frame times of the zebras, curtains, lines and the spot (ids 65 to 73) at
// 1920 x 1080 and 3840 x 2160, on one core, as a fraction of the default 33 ms
// frame period, for every frame of a whole transition (both passes of the
// shuttle zebras). The picture is a JPEG of three quarters of the client
// size.
//
// The goal: every frame within 25 % of the period at 1920 x 1080 and within
// the period at 3840 x 2160. The first frame (it decodes and places the
// picture) is reported on its own.
//
// Usage: bench_zebras_bench [--quick]   (--quick: 1920 x 1080 only)
#include "effect_view.h"

int main(int argc, char** argv) {
    return benchfx::RunBlockBench(argc, argv, "zebras_bench", EF_ZEBRA_H, EF_SPOT_IN,
                                  [](int) { return 1000; });
}
