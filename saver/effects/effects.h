// The effect routines. Each draws one frame per call, following the frame
// protocol of saver/core/transition (BeginTransition, PresentFrame,
// CommitPicture, EndTransition).
#pragma once

#include "saver/core/viewinfo.h"

// Catalogue, selection and dispatch (saver/effects/block/catalogue)
void BuildEffectList(void);
void ShuffleEffectList(void);
void NextEffect(void);
// Calls the routine of nEffect once (one frame), with the depth variants.
void DispatchEffect(LPVIEWINFO lpVInfo);
// Display name of effect id 0..73 (UTF-8), or null.
const char* GetEffectName(int nId);

typedef void (*EFFECTPROC)(LPVIEWINFO lpVInfo);

// Pixel transitions (saver/effects/pixel)
void Slide(LPVIEWINFO lpVInfo);
void SlideGrayscale(LPVIEWINFO lpVInfo);
void SlideSepia(LPVIEWINFO lpVInfo);
void Slide4Panel(LPVIEWINFO lpVInfo);
void Collage4Panel(LPVIEWINFO lpVInfo);
void ZoomIn(LPVIEWINFO lpVInfo);
void ZoomOut(LPVIEWINFO lpVInfo);
void StretchH(LPVIEWINFO lpVInfo);
void StretchV(LPVIEWINFO lpVInfo);
void Fade(LPVIEWINFO lpVInfo);
void Mosaic(LPVIEWINFO lpVInfo);
void Petals(LPVIEWINFO lpVInfo);
void Rotate(LPVIEWINFO lpVInfo);
void RotateH(LPVIEWINFO lpVInfo);
void RotateV(LPVIEWINFO lpVInfo);
void ColorNoise(LPVIEWINFO lpVInfo);
void NoiseScreen(LPVIEWINFO lpVInfo);
void Blend(LPVIEWINFO lpVInfo);
void AlphaBlend(LPVIEWINFO lpVInfo);

// Block transitions (saver/effects/block)
void ScrollRight(LPVIEWINFO lpVInfo);
void ScrollLeft(LPVIEWINFO lpVInfo);
void ScrollUp(LPVIEWINFO lpVInfo);
void ScrollDown(LPVIEWINFO lpVInfo);
void PageScrollRight(LPVIEWINFO lpVInfo);
void PageScrollDown(LPVIEWINFO lpVInfo);
void StripeInOutH(LPVIEWINFO lpVInfo);
void StripeInOutV(LPVIEWINFO lpVInfo);
void BlindInOutRight(LPVIEWINFO lpVInfo);
void BlindInOutDown(LPVIEWINFO lpVInfo);
void BlindInRight(LPVIEWINFO lpVInfo);
void BlindInDown(LPVIEWINFO lpVInfo);
void BlindDelayInRight(LPVIEWINFO lpVInfo);
void BlindDelayInDown(LPVIEWINFO lpVInfo);
void WipeInOutRight(LPVIEWINFO lpVInfo);
void WipeInOutDown(LPVIEWINFO lpVInfo);
void WipeInRight(LPVIEWINFO lpVInfo);
void WipeInLeft(LPVIEWINFO lpVInfo);
void WipeInUp(LPVIEWINFO lpVInfo);
void WipeInDown(LPVIEWINFO lpVInfo);
void RollInRight(LPVIEWINFO lpVInfo);
void RollInLeft(LPVIEWINFO lpVInfo);
void RollInUp(LPVIEWINFO lpVInfo);
void RollInDown(LPVIEWINFO lpVInfo);
void GateOpenH(LPVIEWINFO lpVInfo);
void GateOpenV(LPVIEWINFO lpVInfo);
void GateCloseH(LPVIEWINFO lpVInfo);
void GateCloseV(LPVIEWINFO lpVInfo);
void Blink(LPVIEWINFO lpVInfo);
void SpiralCW(LPVIEWINFO lpVInfo);
void SpiralCCW(LPVIEWINFO lpVInfo);
void SnakeRightDown(LPVIEWINFO lpVInfo);
void SnakeDownRight(LPVIEWINFO lpVInfo);
void SnakeLeftDown(LPVIEWINFO lpVInfo);
void SnakeDownLeft(LPVIEWINFO lpVInfo);
void ZebraH(LPVIEWINFO lpVInfo);
void ZebraV(LPVIEWINFO lpVInfo);
void ZebraShuttleH(LPVIEWINFO lpVInfo);
void ZebraShuttleV(LPVIEWINFO lpVInfo);
void CurtainRight(LPVIEWINFO lpVInfo);
void CurtainLeft(LPVIEWINFO lpVInfo);
void LineRight(LPVIEWINFO lpVInfo);
void LineDown(LPVIEWINFO lpVInfo);
void SpotIn(LPVIEWINFO lpVInfo);

// The shift of a zoomed picture from the centre (saver/effects/pixel/zoom):
// (0, 0) unless DRAW_POSTION is 1; then half the random corner nRndX, nRndY,
// negative when that corner lies in the left (upper) half of the client.
void GetZoomShift(LPVIEWINFO lpVInfo, int* lpnOffX, int* lpnOffY);

// Phase of the in-out blinds and wipes (ids 19, 20, 25, 26): 0 while the new
// picture is uncovered, 1 while it is covered with black again. One flag for
// the four routines (only one transition runs at a time); each in-out
// transition leaves it at 0 when it ends. Defined in saver/effects/block/stripes.
extern int bOutPhase;

// ---------------------------------------------------------------------------
// The effect catalogue: ONE table, X(id, identifier, display name, routine),
// in id order. It gives the EF_ identifiers below and the catalogue of
// saver/effects/block/catalogue.cpp (names for the settings dialog, routines
// for the dispatch); nothing else lists the effects.
//
// How an effect is built:
//  - one family per file, in saver/effects/block or saver/effects/pixel; the
//    routine is the one named in the table and draws exactly one frame per
//    call, keeping its progress in statics of its own file (or in nDrawX,
//    nDrawY, bMidPosed), reset when the transition ends;
//  - a routine shared by two ids tells them apart by lpVInfo->nEffect
//    (compare with the EF_ identifiers);
//  - the "(High Color)" routines with a 16-bit and a 24-bit path choose the
//    path themselves, on every call, with SelectDepthPath() below, and call
//    Slide() when it returns DEPTH_PATH_SLIDE. The dispatch knows nothing of
//    depths;
//  - every routine named in the table must be defined: a missing one is a
//    link error.
// ---------------------------------------------------------------------------
#define EFFECT_CATALOGUE(X) \
    X(0, EF_SLIDE, "スライド", Slide) \
    X(1, EF_SLIDE_GRAYSCALE, "スライド・グレイスケール(High Color)", SlideGrayscale) \
    X(2, EF_SLIDE_SEPIA, "スライド・セピア(High Color)", SlideSepia) \
    X(3, EF_SLIDE_4PANEL, "スライド・４面割付", Slide4Panel) \
    X(4, EF_COLLAGE_4PANEL, "コラージュ・４面割付", Collage4Panel) \
    X(5, EF_SCROLL_SMOOTH_RIGHT, "スクロール・円滑(→)", ScrollRight) \
    X(6, EF_SCROLL_SMOOTH_LEFT, "スクロール・円滑(←)", ScrollLeft) \
    X(7, EF_SCROLL_SMOOTH_UP, "スクロール・円滑(↑)", ScrollUp) \
    X(8, EF_SCROLL_SMOOTH_DOWN, "スクロール・円滑(↓)", ScrollDown) \
    X(9, EF_SCROLL_STEP_RIGHT, "スクロール・段階(→)", ScrollRight) \
    X(10, EF_SCROLL_STEP_LEFT, "スクロール・段階(←)", ScrollLeft) \
    X(11, EF_SCROLL_STEP_UP, "スクロール・段階(↑)", ScrollUp) \
    X(12, EF_SCROLL_STEP_DOWN, "スクロール・段階(↓)", ScrollDown) \
    X(13, EF_PAGE_SCROLL_SMOOTH_RIGHT, "ページ・スクロール・円滑(→)", PageScrollRight) \
    X(14, EF_PAGE_SCROLL_SMOOTH_DOWN, "ページ・スクロール・円滑(↓)", PageScrollDown) \
    X(15, EF_PAGE_SCROLL_STEP_RIGHT, "ページ・スクロール・段階(→)", PageScrollRight) \
    X(16, EF_PAGE_SCROLL_STEP_DOWN, "ページ・スクロール・段階(↓)", PageScrollDown) \
    X(17, EF_STRIPE_INOUT_H, "ストライプ・インアウト(→←)", StripeInOutH) \
    X(18, EF_STRIPE_INOUT_V, "ストライプ・インアウト(↓↑)", StripeInOutV) \
    X(19, EF_BLIND_INOUT_RIGHT, "ブラインド イン・アウト(→)", BlindInOutRight) \
    X(20, EF_BLIND_INOUT_DOWN, "ブラインド イン・アウト(↓)", BlindInOutDown) \
    X(21, EF_BLIND_IN_RIGHT, "ブラインド イン(→)", BlindInRight) \
    X(22, EF_BLIND_IN_DOWN, "ブラインド イン(↓)", BlindInDown) \
    X(23, EF_BLIND_DELAY_IN_RIGHT, "ブラインド・遅延 イン(→)", BlindDelayInRight) \
    X(24, EF_BLIND_DELAY_IN_DOWN, "ブラインド・遅延 イン(↓)", BlindDelayInDown) \
    X(25, EF_WIPE_INOUT_RIGHT, "ワイプ イン・アウト(→)", WipeInOutRight) \
    X(26, EF_WIPE_INOUT_DOWN, "ワイプ イン・アウト(↓)", WipeInOutDown) \
    X(27, EF_WIPE_IN_RIGHT, "ワイプ イン(→)", WipeInRight) \
    X(28, EF_WIPE_IN_LEFT, "ワイプ イン(←)", WipeInLeft) \
    X(29, EF_WIPE_IN_UP, "ワイプ イン(↑)", WipeInUp) \
    X(30, EF_WIPE_IN_DOWN, "ワイプ イン(↓)", WipeInDown) \
    X(31, EF_ROLL_IN_RIGHT, "ロール イン(→)", RollInRight) \
    X(32, EF_ROLL_IN_LEFT, "ロール イン(←)", RollInLeft) \
    X(33, EF_ROLL_IN_UP, "ロール イン(↑)", RollInUp) \
    X(34, EF_ROLL_IN_DOWN, "ロール イン(↓)", RollInDown) \
    X(35, EF_ZOOM_IN, "拡大", ZoomIn) \
    X(36, EF_ZOOM_OUT, "縮小", ZoomOut) \
    X(37, EF_STRETCH_H, "伸縮（→）", StretchH) \
    X(38, EF_STRETCH_V, "伸縮（↓）", StretchV) \
    X(39, EF_FADE, "フェード(High Color)", Fade) \
    X(40, EF_MOSAIC, "モザイク(High Color)", Mosaic) \
    X(41, EF_PETALS, "桜吹雪", Petals) \
    X(42, EF_ROTATE, "回転", Rotate) \
    X(43, EF_ROTATE_H, "回転 (横)", RotateH) \
    X(44, EF_ROTATE_V, "回転 (縦)", RotateV) \
    X(45, EF_COLOR_NOISE, "カラーノイズ(High Color)", ColorNoise) \
    X(46, EF_COLOR_NOISE_SCREEN, "カラーノイズ・スクリーン(High Color)", NoiseScreen) \
    X(47, EF_WHITE_NOISE_SCREEN, "ホワイトノイズ・スクリーン(High Color)", NoiseScreen) \
    X(48, EF_BLEND, "ブレンド", Blend) \
    X(49, EF_ALPHA_BLEND, "アルファブレンド(High Color)", AlphaBlend) \
    X(50, EF_GATE_OPEN_SMOOTH_H, "開門・円滑(←|→)", GateOpenH) \
    X(51, EF_GATE_OPEN_STEP_H, "開門・段階(←|→)", GateOpenH) \
    X(52, EF_GATE_OPEN_SMOOTH_V, "開門(垂直)・円滑(↑|↓)", GateOpenV) \
    X(53, EF_GATE_OPEN_STEP_V, "開門(垂直)・段階(↑|↓)", GateOpenV) \
    X(54, EF_GATE_CLOSE_SMOOTH_H, "閉門・円滑(→|←)", GateCloseH) \
    X(55, EF_GATE_CLOSE_STEP_H, "閉門・段階(→|←)", GateCloseH) \
    X(56, EF_GATE_CLOSE_SMOOTH_V, "閉門(垂直)・円滑(↓|↑)", GateCloseV) \
    X(57, EF_GATE_CLOSE_STEP_V, "閉門(垂直)・段階(↓|↑)", GateCloseV) \
    X(58, EF_BLINK, "ブリンク(↓|↑)", Blink) \
    X(59, EF_SPIRAL_CW, "螺旋(→↓←↑)", SpiralCW) \
    X(60, EF_SPIRAL_CCW, "螺旋(→↑←↓)", SpiralCCW) \
    X(61, EF_SNAKE_RIGHT_DOWN, "スネーク(→↓)", SnakeRightDown) \
    X(62, EF_SNAKE_DOWN_RIGHT, "スネーク(↓→)", SnakeDownRight) \
    X(63, EF_SNAKE_LEFT_DOWN, "スネーク(←↓)", SnakeLeftDown) \
    X(64, EF_SNAKE_DOWN_LEFT, "スネーク(↓←)", SnakeDownLeft) \
    X(65, EF_ZEBRA_H, "ゼブラ(→←)", ZebraH) \
    X(66, EF_ZEBRA_V, "ゼブラ(↓↑)", ZebraV) \
    X(67, EF_ZEBRA_SHUTTLE_H, "ゼブラ・往復(→←)", ZebraShuttleH) \
    X(68, EF_ZEBRA_SHUTTLE_V, "ゼブラ・往復(↓↑)", ZebraShuttleV) \
    X(69, EF_CURTAIN_RIGHT, "カーテン(→)", CurtainRight) \
    X(70, EF_CURTAIN_LEFT, "カーテン(←)", CurtainLeft) \
    X(71, EF_LINE_RIGHT, "ライン(→)", LineRight) \
    X(72, EF_LINE_DOWN, "ライン(↓)", LineDown) \
    X(73, EF_SPOT_IN, "スポット イン", SpotIn)

#define EFFECT_CATALOGUE_ENUM(nId, ident, szName, proc) ident = nId,
enum EFFECTID { EFFECT_CATALOGUE(EFFECT_CATALOGUE_ENUM) };
#undef EFFECT_CATALOGUE_ENUM

typedef struct tagEFFECTENTRY {
    int nId;
    const char* szIdentifier;  // "EF_SLIDE"
    const char* szName;        // display name (UTF-8)
    EFFECTPROC lpProc;
} EFFECTENTRY;

// The catalogue entry of id 0..73, or null.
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
int GetPictureBuffer(IPicture* lpPicture, PICTUREBUFFER* lpBuffer);

// 1 when the buffer's pixels are those of the path: 3-byte B,G,R for the
// 24-bit path, 5-5-5 words for the 16-bit path. Other pictures of 16 or more
// bits are shown unchanged rather than walked with the wrong pixel size.
inline int IsPathPixelFormat(const PICTUREBUFFER* lpBuffer, int nPath) {
    if (nPath == DEPTH_PATH_24) return lpBuffer->nBitsPixel == 24;
    if (nPath == DEPTH_PATH_16) return lpBuffer->nBitsPixel == 16 && lpBuffer->bRgb555 == 1;
    return 0;
}
