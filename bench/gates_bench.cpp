// Frame times of the gates, the blink, the spirals and the snakes (ids 50 to
// 64) at 1920 x 1080 and 3840 x 2160, on one core, as a fraction of the
// default 33 ms frame period, for every frame of a whole transition. The
// waits inside the stepped gates and the cell walks run on the virtual clock
// and are not counted. The picture is a JPEG of three quarters of the client
// size.
//
// The goal: every frame within 25 % of the period at 1920 x 1080 and within
// the period at 3840 x 2160. The first frame (it decodes and places the
// picture) is reported on its own.
//
// Usage: bench_gates_bench [--quick]   (--quick: 1920 x 1080 only)
#include "effect_view.h"

int main(int argc, char** argv) {
    return benchfx::RunBlockBench(argc, argv, "gates_bench", EF_GATE_OPEN_SMOOTH_H, EF_SNAKE_DOWN_LEFT,
                                  [](int) { return 4000; });
}
