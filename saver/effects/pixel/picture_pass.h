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
// The unchanged pixels come from a copy taken when the picture is loaded, so
// a picture is decoded once per transition rather than once per frame. The
// file is still checked in every frame: when it can no longer be read, the
// frame fails as a reload of it would.
#pragma once

#include "saver/effects/effects.h"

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
};

// One frame of a picture-pass effect.
void RunPicturePassFrame(LPVIEWINFO lpVInfo, const PICTUREPASS* lpPass);

// Forgets the unchanged copy and frees its memory (the next reload decodes
// the file again). The frame calls it itself whenever bBegun ends up 0.
void DiscardPassPicture(void);
