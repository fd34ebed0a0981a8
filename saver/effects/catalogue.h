// The effect catalogue: one row an effect, in id order,
//   X(id, identifier, display name, routine, traits)
// Everything else that knows an effect follows from this table: the EF_
// identifiers, EFFECT_COUNT, the routines' declarations (saver/effects/effects.h),
// the catalogue entries with names for the settings dialog and routines for the
// dispatch (saver/effects/block/catalogue.cpp), and the traits that the begin
// step, the placement and the slideshow thread ask of the running effect.
//
// Adding an effect: one file in saver/effects/block or saver/effects/pixel
// (the build takes every source file of saver/) that defines the routine,
// void Routine(LPVIEWINFO), drawing one frame per call and keeping its
// progress in a TransitionState (saver/effects/effects.h); and one row at the
// end of this table with the next id, an EF_ identifier, the display name,
// the routine and its traits. The settings keys, the dialog's list, the play
// list and the dispatch follow from the row.
#pragma once

// Traits: what the code outside an effect's own file asks of its id.
enum EFFECTTRAIT {
    ET_NONE = 0,
    // The picture's hold after the transition lasts POSE_SECOND rather than
    // CHANGE_TIME.
    ET_HOLD_POSE_SECOND = 1 << 0,
    // Placed at a random corner, the coordinate along the movement stays
    // centred (the movement starts and rests from the centred corner).
    ET_ALONG_CENTRED = 1 << 1,
    // The begin step blackens only the Picture surface: Back and Prev keep
    // the screen the new picture moves over.
    ET_PREP_PICTURE_ONLY = 1 << 2,
    // The begin step also blackens Prev: the transition starts from a black
    // screen.
    ET_FROM_BLACK = 1 << 3,
    // The begin step blackens nothing: the new picture is revealed over what
    // is on screen.
    ET_OVER_SCREEN = 1 << 4,
    // With AFTER_IMAGE = 1 the begin step leaves every surface as it is
    // (otherwise the screen shown is copied into Back and Picture).
    ET_KEEP_AFTER_IMAGE = 1 << 5,
    // The routine has a 16-bit and a 24-bit path (SelectDepthPath) and runs
    // the plain slide on other depths.
    ET_DEPTH_PATHS = 1 << 6,
    // The id is the stepped variant of a routine shared with a smooth id:
    // bigger steps, a wait after each.
    ET_STEPPED = 1 << 7,
};

// The smooth and stepped scrolls.
#define ET_SCROLL (ET_HOLD_POSE_SECOND | ET_ALONG_CENTRED | ET_PREP_PICTURE_ONLY | ET_KEEP_AFTER_IMAGE)

#define EFFECT_CATALOGUE(X) \
    X(0, EF_SLIDE, "スライド", Slide, ET_NONE) \
    X(1, EF_SLIDE_GRAYSCALE, "スライド・グレイスケール(High Color)", SlideGrayscale, ET_DEPTH_PATHS) \
    X(2, EF_SLIDE_SEPIA, "スライド・セピア(High Color)", SlideSepia, ET_DEPTH_PATHS) \
    X(3, EF_SLIDE_4PANEL, "スライド・４面割付", Slide4Panel, ET_NONE) \
    X(4, EF_COLLAGE_4PANEL, "コラージュ・４面割付", Collage4Panel, ET_NONE) \
    X(5, EF_SCROLL_SMOOTH_RIGHT, "スクロール・円滑(→)", ScrollRight, ET_SCROLL) \
    X(6, EF_SCROLL_SMOOTH_LEFT, "スクロール・円滑(←)", ScrollLeft, ET_SCROLL) \
    X(7, EF_SCROLL_SMOOTH_UP, "スクロール・円滑(↑)", ScrollUp, ET_SCROLL) \
    X(8, EF_SCROLL_SMOOTH_DOWN, "スクロール・円滑(↓)", ScrollDown, ET_SCROLL) \
    X(9, EF_SCROLL_STEP_RIGHT, "スクロール・段階(→)", ScrollRight, ET_SCROLL | ET_STEPPED) \
    X(10, EF_SCROLL_STEP_LEFT, "スクロール・段階(←)", ScrollLeft, ET_SCROLL | ET_STEPPED) \
    X(11, EF_SCROLL_STEP_UP, "スクロール・段階(↑)", ScrollUp, ET_SCROLL | ET_STEPPED) \
    X(12, EF_SCROLL_STEP_DOWN, "スクロール・段階(↓)", ScrollDown, ET_SCROLL | ET_STEPPED) \
    X(13, EF_PAGE_SCROLL_SMOOTH_RIGHT, "ページ・スクロール・円滑(→)", PageScrollRight, ET_NONE) \
    X(14, EF_PAGE_SCROLL_SMOOTH_DOWN, "ページ・スクロール・円滑(↓)", PageScrollDown, ET_NONE) \
    X(15, EF_PAGE_SCROLL_STEP_RIGHT, "ページ・スクロール・段階(→)", PageScrollRight, ET_STEPPED) \
    X(16, EF_PAGE_SCROLL_STEP_DOWN, "ページ・スクロール・段階(↓)", PageScrollDown, ET_STEPPED) \
    X(17, EF_STRIPE_INOUT_H, "ストライプ・インアウト(→←)", StripeInOutH, ET_NONE) \
    X(18, EF_STRIPE_INOUT_V, "ストライプ・インアウト(↓↑)", StripeInOutV, ET_NONE) \
    X(19, EF_BLIND_INOUT_RIGHT, "ブラインド イン・アウト(→)", BlindInOutRight, ET_NONE) \
    X(20, EF_BLIND_INOUT_DOWN, "ブラインド イン・アウト(↓)", BlindInOutDown, ET_NONE) \
    X(21, EF_BLIND_IN_RIGHT, "ブラインド イン(→)", BlindInRight, ET_NONE) \
    X(22, EF_BLIND_IN_DOWN, "ブラインド イン(↓)", BlindInDown, ET_NONE) \
    X(23, EF_BLIND_DELAY_IN_RIGHT, "ブラインド・遅延 イン(→)", BlindDelayInRight, ET_NONE) \
    X(24, EF_BLIND_DELAY_IN_DOWN, "ブラインド・遅延 イン(↓)", BlindDelayInDown, ET_NONE) \
    X(25, EF_WIPE_INOUT_RIGHT, "ワイプ イン・アウト(→)", WipeInOutRight, ET_FROM_BLACK) \
    X(26, EF_WIPE_INOUT_DOWN, "ワイプ イン・アウト(↓)", WipeInOutDown, ET_FROM_BLACK) \
    X(27, EF_WIPE_IN_RIGHT, "ワイプ イン(→)", WipeInRight, ET_OVER_SCREEN) \
    X(28, EF_WIPE_IN_LEFT, "ワイプ イン(←)", WipeInLeft, ET_NONE) \
    X(29, EF_WIPE_IN_UP, "ワイプ イン(↑)", WipeInUp, ET_NONE) \
    X(30, EF_WIPE_IN_DOWN, "ワイプ イン(↓)", WipeInDown, ET_OVER_SCREEN) \
    X(31, EF_ROLL_IN_RIGHT, "ロール イン(→)", RollInRight, ET_NONE) \
    X(32, EF_ROLL_IN_LEFT, "ロール イン(←)", RollInLeft, ET_NONE) \
    X(33, EF_ROLL_IN_UP, "ロール イン(↑)", RollInUp, ET_NONE) \
    X(34, EF_ROLL_IN_DOWN, "ロール イン(↓)", RollInDown, ET_NONE) \
    X(35, EF_ZOOM_IN, "拡大", ZoomIn, ET_NONE) \
    X(36, EF_ZOOM_OUT, "縮小", ZoomOut, ET_NONE) \
    X(37, EF_STRETCH_H, "伸縮（→）", StretchH, ET_NONE) \
    X(38, EF_STRETCH_V, "伸縮（↓）", StretchV, ET_NONE) \
    X(39, EF_FADE, "フェード(High Color)", Fade, ET_DEPTH_PATHS) \
    X(40, EF_MOSAIC, "モザイク(High Color)", Mosaic, ET_DEPTH_PATHS) \
    X(41, EF_PETALS, "桜吹雪", Petals, ET_NONE) \
    X(42, EF_ROTATE, "回転", Rotate, ET_NONE) \
    X(43, EF_ROTATE_H, "回転 (横)", RotateH, ET_NONE) \
    X(44, EF_ROTATE_V, "回転 (縦)", RotateV, ET_NONE) \
    X(45, EF_COLOR_NOISE, "カラーノイズ(High Color)", ColorNoise, ET_DEPTH_PATHS) \
    X(46, EF_COLOR_NOISE_SCREEN, "カラーノイズ・スクリーン(High Color)", NoiseScreen, ET_NONE) \
    X(47, EF_WHITE_NOISE_SCREEN, "ホワイトノイズ・スクリーン(High Color)", NoiseScreen, ET_NONE) \
    X(48, EF_BLEND, "ブレンド", Blend, ET_OVER_SCREEN | ET_KEEP_AFTER_IMAGE) \
    X(49, EF_ALPHA_BLEND, "アルファブレンド(High Color)", AlphaBlend, ET_NONE) \
    X(50, EF_GATE_OPEN_SMOOTH_H, "開門・円滑(←|→)", GateOpenH, ET_NONE) \
    X(51, EF_GATE_OPEN_STEP_H, "開門・段階(←|→)", GateOpenH, ET_STEPPED) \
    X(52, EF_GATE_OPEN_SMOOTH_V, "開門(垂直)・円滑(↑|↓)", GateOpenV, ET_NONE) \
    X(53, EF_GATE_OPEN_STEP_V, "開門(垂直)・段階(↑|↓)", GateOpenV, ET_STEPPED) \
    X(54, EF_GATE_CLOSE_SMOOTH_H, "閉門・円滑(→|←)", GateCloseH, ET_NONE) \
    X(55, EF_GATE_CLOSE_STEP_H, "閉門・段階(→|←)", GateCloseH, ET_STEPPED) \
    X(56, EF_GATE_CLOSE_SMOOTH_V, "閉門(垂直)・円滑(↓|↑)", GateCloseV, ET_NONE) \
    X(57, EF_GATE_CLOSE_STEP_V, "閉門(垂直)・段階(↓|↑)", GateCloseV, ET_STEPPED) \
    X(58, EF_BLINK, "ブリンク(↓|↑)", Blink, ET_NONE) \
    X(59, EF_SPIRAL_CW, "螺旋(→↓←↑)", SpiralCW, ET_NONE) \
    X(60, EF_SPIRAL_CCW, "螺旋(→↑←↓)", SpiralCCW, ET_NONE) \
    X(61, EF_SNAKE_RIGHT_DOWN, "スネーク(→↓)", SnakeRightDown, ET_NONE) \
    X(62, EF_SNAKE_DOWN_RIGHT, "スネーク(↓→)", SnakeDownRight, ET_NONE) \
    X(63, EF_SNAKE_LEFT_DOWN, "スネーク(←↓)", SnakeLeftDown, ET_NONE) \
    X(64, EF_SNAKE_DOWN_LEFT, "スネーク(↓←)", SnakeDownLeft, ET_NONE) \
    X(65, EF_ZEBRA_H, "ゼブラ(→←)", ZebraH, ET_NONE) \
    X(66, EF_ZEBRA_V, "ゼブラ(↓↑)", ZebraV, ET_NONE) \
    X(67, EF_ZEBRA_SHUTTLE_H, "ゼブラ・往復(→←)", ZebraShuttleH, ET_NONE) \
    X(68, EF_ZEBRA_SHUTTLE_V, "ゼブラ・往復(↓↑)", ZebraShuttleV, ET_NONE) \
    X(69, EF_CURTAIN_RIGHT, "カーテン(→)", CurtainRight, ET_NONE) \
    X(70, EF_CURTAIN_LEFT, "カーテン(←)", CurtainLeft, ET_NONE) \
    X(71, EF_LINE_RIGHT, "ライン(→)", LineRight, ET_NONE) \
    X(72, EF_LINE_DOWN, "ライン(↓)", LineDown, ET_NONE) \
    X(73, EF_SPOT_IN, "スポット イン", SpotIn, ET_NONE)

#define EFFECT_CATALOGUE_COUNT_ONE(nId, ident, szName, proc, nTraits) +1
enum { EFFECT_COUNT = 0 EFFECT_CATALOGUE(EFFECT_CATALOGUE_COUNT_ONE) };
#undef EFFECT_CATALOGUE_COUNT_ONE

#define EFFECT_CATALOGUE_ENUM(nId, ident, szName, proc, nTraits) ident = nId,
enum EFFECTID { EFFECT_CATALOGUE(EFFECT_CATALOGUE_ENUM) };
#undef EFFECT_CATALOGUE_ENUM

// 1 when effect nId has every trait of nTraits (ET_ flags); 0 for an id
// outside the catalogue (saver/effects/block/catalogue.cpp).
int HasEffectTrait(int nId, int nTraits);
