// Per-frame wall-clock timing of the slideshow thread, off unless
// ORRELUN_FRAME_TRACE=1. Uses the monotonic clock of the system, not the
// saver's tick count, so that it measures real work in the render mode too.
#include "saver/core/frame_trace.h"

#include "platform/clock.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int g_nEnabled = -1;  // -1 = not yet looked up
double g_dStart = 0;
double g_dSleptAtStart = 0;
long long g_nTurn = 0;

bool Enabled() {
    if (g_nEnabled < 0) {
        const char* sz = std::getenv("ORRELUN_FRAME_TRACE");
        g_nEnabled = sz && std::strcmp(sz, "1") == 0 ? 1 : 0;
    }
    return g_nEnabled == 1;
}

double NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

}  // namespace

void FrameTraceBegin(void) {
    if (!Enabled()) return;
    g_dStart = NowMs();
    g_dSleptAtStart = plat::SleptMsOfThisThread();
}

void FrameTraceEnd(LPVIEWINFO lpVInfo) {
    if (!Enabled()) return;
    const double dWait = plat::SleptMsOfThisThread() - g_dSleptAtStart;
    const double dWork = NowMs() - g_dStart - dWait;
    ++g_nTurn;
    std::fprintf(stderr,
                 "[frame] turn=%lld effect=%d picture=%d begun=%d posing=%d work_ms=%.2f wait_ms=%.2f period_ms=%d%s\n",
                 g_nTurn, lpVInfo->nEffect, lpVInfo->nPictureIndex, lpVInfo->bBegun, lpVInfo->bPosing, dWork, dWait,
                 lpVInfo->nFrameDelay, dWork > (double)lpVInfo->nFrameDelay ? " OVER" : "");
}
