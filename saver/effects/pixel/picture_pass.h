// The picture-pass frame: the frame skeleton of the effects that change the
// loaded picture's own pixels in every frame (Fade, Mosaic, ColorNoise).
//
// Each call of such an effect, after its depth selection:
//  1. first call of a transition: the next picture of the list is loaded;
//     later calls: the picture is brought back to its unchanged pixels
//     (a load failure ends the transition early: bBegun = 0);
//  2. bBegun = 1;
//  3. the effect's pixel pass runs over the picture's pixel buffer, or its
//     fallback when the buffer cannot be walked with the path's pixel size
//     (palette pictures, and true-colour pictures of another pixel size);
//     a fallback may make the whole frame itself (bFallbackEndsFrame);
//  4. PlacePicture(bNewRandom, 0) renders the picture onto the Picture
//     surface as it is (not cleared first);
//  5. the effect's step;
//  6. CommitPicture, the status text, Back to the window;
//  7. the effect's after-present step, when it has one.
//
// The unchanged pixels come from a copy taken in the first frame that changes
// them, so a picture is decoded once per transition rather than once per
// frame. The file is still checked in every frame: when it can no longer be
// read, the frame fails as a reload of it would.
//
// When the picture is drawn scaled (not 1:1) and the effect has a shown-size
// pass, steps 3 and 4 are made at the size the picture is shown at instead:
// the unchanged picture is drawn once per transition into a buffer of its
// visible rectangle, and every frame the pass computes the visible rectangle
// from that buffer and puts it on the Picture surface, where the placement
// would have drawn the changed picture. The picture itself is then never
// changed and no copy of it is kept; the two buffers are kept between
// transitions. Drawn 1:1, every pixel of the picture is walked as described
// above.
#pragma once

#include <cstddef>

#include "saver/effects/effects.h"

// One frame of a shown-size pass: the visible part of the drawn picture.
struct SHOWNFRAME {
    const BYTE* lpUnchanged;  // the unchanged picture as drawn, top row first
    BYTE* lpOut;              // what the frame shows there, same layout
    int nWidth, nHeight;      // visible rectangle, pixels
    ptrdiff_t nStride;        // bytes from one row to the next (both buffers)
    int nLeft, nTop;          // the visible rectangle's corner inside the drawn one
    int nDrawnWidth, nDrawnHeight;  // the drawn rectangle (the picture's full shown size)
    int nPictureWidth, nPictureHeight;  // the picture's own size, pixels
};

// One effect's part in the picture-pass frame.
struct PICTUREPASS {
    // The depth path the pass walks: DEPTH_PATH_24 or DEPTH_PATH_16.
    int nPath;
    // When 1, the pass computes every pixel of the buffer from lpUnchanged
    // and the frame need not restore the buffer before it; when 0, the
    // buffer holds the unchanged pixels when the pass starts.
    int bRewritesAll;
    // Changes the picture's pixels in place. lpUnchanged has the buffer's
    // layout and holds the unchanged picture; it may be lpBuffer->lpBits.
    void (*lpfnPass)(const PICTUREBUFFER* lpBuffer, const BYTE* lpUnchanged);
    // Runs instead of the pass for a picture the pass cannot walk.
    void (*lpfnFallback)(LPVIEWINFO lpVInfo);
    // bNewRandom for this frame's placement (asked after the pass).
    int (*lpfnNewRandom)(void);
    // The effect's step, between the placement and the commit.
    void (*lpfnStep)(LPVIEWINFO lpVInfo);
    // Optional: runs after the frame was shown.
    void (*lpfnAfterPresent)(LPVIEWINFO lpVInfo);
    // When 1, the fallback makes the whole frame itself (for instance by
    // running another effect): nothing of the frame runs after it.
    int bFallbackEndsFrame;
    // Optional: the pass at the size the picture is shown at, for a picture
    // drawn scaled. Fills lpOut from lpUnchanged; the picture's own pixels
    // are not asked for (a picture kept at its drawn size is never decoded).
    void (*lpfnShownPass)(const SHOWNFRAME* lpFrame);
    // Optional: 0 when this frame's shown-size pass does not read the
    // unchanged picture (its lpUnchanged may then be null, and the picture
    // is drawn by the first frame that reads it); absent, it always does.
    int (*lpfnShownReadsUnchanged)(void);
};

// One frame of a picture-pass effect.
void RunPicturePassFrame(LPVIEWINFO lpVInfo, const PICTUREPASS* lpPass);

// Forgets the unchanged copy and frees its memory (the next reload decodes
// the file again). The frame calls it itself whenever bBegun ends up 0. The
// buffers of the shown-size passes (two of the client's size) are kept for
// the next transition; they are made again for another client size.
void DiscardPassPicture(void);

// Frees the buffers of the shown-size passes; bytes they hold now.
void FreeShownBuffers(void);
size_t ShownBufferBytes(void);

// A 24-bit top-down buffer of the client's size in a memory device context,
// for a frame's work on the visible part of a picture: the shown-size
// passes' output buffer, which every frame rewrites (what it held is never
// asked for again). 0 when memory is short.
struct SHOWNSCRATCH {
    HDC hdc;
    BYTE* lpBits;
    ptrdiff_t nStride;
};
int GetShownScratch(LPVIEWINFO lpVInfo, SHOWNSCRATCH* lpScratch);

// Whether a picture drawn scaled is computed at its shown size (on by
// default; off walks every picture's own pixels, as at 1:1). For comparing
// the two in tests and benchmarks. Returns the previous setting.
bool SetShownSizePasses(bool bOn);
bool ShownSizePassesOn(void);

// Where PlacePicture(0, 0) would draw the loaded picture, without drawing it:
// 1 and the drawn rectangle, or 0 when nothing would be drawn. The fields the
// placement sets are set as it sets them.
int ProbePlacement(LPVIEWINFO lpVInfo, RECT* lpDrawn);

// Whether a picture of the buffer's size drawn on lpDrawn is drawn 1:1.
bool IsDrawnOneToOne(const PICTUREBUFFER* lpBuffer, const RECT* lpDrawn);
