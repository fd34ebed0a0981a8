// An optional timing trace of the slideshow thread: with ORRELUN_FRAME_TRACE=1
// in the environment every turn that draws prints one line to stderr with
// the wall-clock time its work took, against the frame period it has, and
// apart from it the time the turn slept by design (an effect's wait between
// steps, or its own pacing).
#pragma once

#include "saver/core/viewinfo.h"

// Marks the start of a turn of the slideshow loop (the music restart included).
void FrameTraceBegin(void);
// Marks its end (after the effect or the title screen ran) and prints the line.
void FrameTraceEnd(LPVIEWINFO lpVInfo);
