// Frame times of the stripes and blinds (ids 17 to 24) at 1920 x 1080 and
// 3840 x 2160, on one core, as a fraction of the default 33 ms frame period,
// for every frame of a whole transition (both phases of the in-out blinds;
// the delayed blinds' own 50 ms wait is not counted). The picture is a JPEG
// of three quarters of the client size.
//
// The goal: every frame within 25 % of the period at 1920 x 1080 and within
// the period at 3840 x 2160. The first frame (it decodes and places the
// picture) is reported on its own.
//
// Usage: bench_stripes_bench [--quick]   (--quick: 1920 x 1080 only)
#include "effect_view.h"

int main(int argc, char** argv) {
    return benchfx::RunBlockBench(argc, argv, "stripes_bench", EF_STRIPE_INOUT_H, EF_BLIND_DELAY_IN_DOWN,
                                  [](int) { return 1000; });
}
