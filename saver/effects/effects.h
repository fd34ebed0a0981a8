// The effect routines. Each draws one frame per call, following the frame
// protocol of saver/core/transition (BeginTransition, PresentFrame,
// CommitPicture, EndTransition).
#pragma once

#include "saver/core/core.h"  // the frame protocol and the transition states
#include "saver/core/viewinfo.h"
#include "saver/effects/catalogue.h"

// Catalogue, selection and dispatch (saver/effects/block/catalogue)
void BuildEffectList(void);
void ShuffleEffectList(void);
void NextEffect(void);
// Calls the routine of nEffect once (one frame), with the depth variants.
void DispatchEffect(LPVIEWINFO lpVInfo);
// Display name of effect id 0 .. EFFECT_COUNT - 1 (UTF-8), or null.
const char* GetEffectName(int nId);

typedef void (*EFFECTPROC)(LPVIEWINFO lpVInfo);

// The routines of the catalogue (saver/effects/block, saver/effects/pixel).
#define EFFECT_CATALOGUE_DECLARE(nId, ident, szName, proc, nTraits) void proc(LPVIEWINFO lpVInfo);
EFFECT_CATALOGUE(EFFECT_CATALOGUE_DECLARE)
#undef EFFECT_CATALOGUE_DECLARE

// The state of a routine that lives for one transition: one T for each type
// T, back at T{} (its default member initialisers) whenever a transition
// begins (ResetTransitionStates: BeginTransition, the begin steps of the
// routines that load their pictures themselves, and the choice of the next
// effect). A routine keeps its progress from one frame to the next here, never
// in a static of its own, so that no transition starts where another one left
// off. Only the slideshow thread runs the routines.
template <class T>
T& TransitionState() {
    static T state{};
    static const bool bRegistered = (RegisterTransitionState([] { state = T{}; }), true);
    (void)bRegistered;
    return state;
}

// The shift of a zoomed picture from the centre (saver/effects/pixel/zoom):
// (0, 0) unless DRAW_POSTION is 1; then half the random corner nRndX, nRndY,
// negative when that corner lies in the left (upper) half of the client.
void GetZoomShift(LPVIEWINFO lpVInfo, int* lpnOffX, int* lpnOffY);

// The phase of the in-out blinds and wipes (EF_BLIND_INOUT_RIGHT/DOWN,
// EF_WIPE_INOUT_RIGHT/DOWN), TransitionState<InOutPhase>(): 0 while the new
// picture is uncovered, 1 while it is covered with black again. One flag for
// the four routines (only one transition runs at a time).
struct InOutPhase {
    int bOutPhase = 0;
};

// ---------------------------------------------------------------------------
// The catalogue entries (the table is EFFECT_CATALOGUE in
// saver/effects/catalogue.h).
//
// How an effect is built:
//  - one family per file, in saver/effects/block or saver/effects/pixel; the
//    routine is the one named in the table and draws exactly one frame per
//    call;
//  - a routine shared by two ids tells them apart by a trait of
//    lpVInfo->nEffect (HasEffectTrait) or by its EF_ identifier;
//  - the routines with a 16-bit and a 24-bit path (ET_DEPTH_PATHS) choose
//    the path themselves, on every call, with SelectDepthPath() below, and
//    call Slide() when it returns DEPTH_PATH_SLIDE. The dispatch knows
//    nothing of depths;
//  - every routine named in the table must be defined: a missing one is a
//    link error.
// ---------------------------------------------------------------------------
typedef struct tagEFFECTENTRY {
    int nId;
    const char* szIdentifier;  // "EF_SLIDE"
    const char* szName;        // display name (UTF-8)
    EFFECTPROC lpProc;
    int nTraits;               // ET_ flags
} EFFECTENTRY;

// The catalogue entry of id 0 .. EFFECT_COUNT - 1, or null.
const EFFECTENTRY* GetEffectEntry(int nId);

// ---------------------------------------------------------------------------
// Depth selection and the picture pixel layout (saver/effects/pixel/slide)
// ---------------------------------------------------------------------------
#define DEPTH_PATH_SLIDE 0  // neither path: run Slide instead
#define DEPTH_PATH_16 16    // 16-bit screen: pictures hold 5-5-5 words
#define DEPTH_PATH_24 24    // 32-bit screen: pictures hold B,G,R bytes

inline int SelectDepthPath(LPVIEWINFO lpVInfo) {
    if (lpVInfo->nBitsPixel == 16) return DEPTH_PATH_16;
    if (lpVInfo->nBitsPixel == 32) return DEPTH_PATH_24;
    return DEPTH_PATH_SLIDE;
}

// The loaded picture's own pixels: nHeight rows of nWidth pixels, from the
// first stored row (the bottom line of a bottom-up picture), each row nStride
// bytes after the previous one.
typedef struct tagPICTUREBUFFER {
    BYTE* lpBits;
    int nWidth;
    int nHeight;
    int nBitsPixel;  // 1, 4, 8 (palette), 16, 24, 32
    int nStride;     // row bytes rounded up to a multiple of 4
    int bRgb555;     // 16 bits per pixel laid out as 5-5-5
} PICTUREBUFFER;

// Fills lpBuffer from the picture's decoded bitmap; 0 when it has none.
// A picture kept only at the size it is drawn at is decoded for it.
int GetPictureBuffer(IPicture* lpPicture, PICTUREBUFFER* lpBuffer);

// Fills lpBuffer with what GetPictureBuffer would give but the pixels
// (lpBits is null), without decoding the picture; 0 when it has none.
int GetPictureFormat(IPicture* lpPicture, PICTUREBUFFER* lpBuffer);

// 1 when the buffer's pixels are those of the path: 3-byte B,G,R for the
// 24-bit path, 5-5-5 words for the 16-bit path. Other pictures of 16 or more
// bits are shown unchanged rather than walked with the wrong pixel size.
inline int IsPathPixelFormat(const PICTUREBUFFER* lpBuffer, int nPath) {
    if (nPath == DEPTH_PATH_24) return lpBuffer->nBitsPixel == 24;
    if (nPath == DEPTH_PATH_16) return lpBuffer->nBitsPixel == 16 && lpBuffer->bRgb555 == 1;
    return 0;
}
