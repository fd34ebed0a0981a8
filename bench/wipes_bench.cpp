// Frame times of the wipes and rolls (ids 25 to 34) at 1920 x 1080 and
// 3840 x 2160, on one core, as a fraction of the default 33 ms frame period,
// for every frame of a whole transition (both phases of the in-out wipes; the
// rolls' own 100 ms wait is not counted). The picture is a JPEG of three
// quarters of the client size.
//
// The goal: every frame within 25 % of the period at 1920 x 1080 and within
// the period at 3840 x 2160. The first frame (it decodes and places the
// picture) is reported on its own.
//
// Usage: bench_wipes_bench [--quick]   (--quick: 1920 x 1080 only)
#include "effect_view.h"

int main(int argc, char** argv) {
    return benchfx::RunBlockBench(argc, argv, "wipes_bench", EF_WIPE_INOUT_RIGHT, EF_ROLL_IN_DOWN,
                                  // Two phases over the picture's width, plus one frame each.
                                  [](int w) { return 2 * (w + 1); });
}
