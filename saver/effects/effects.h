// The effect routines. Each draws one frame per call, following the frame
// protocol of saver/core/transition (BeginTransition, PresentFrame,
// CommitPicture, EndTransition).
#pragma once

#include "saver/core/viewinfo.h"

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
