// Helpers shared by the picture loader and the placement.
#pragma once

#include "saver/core/viewinfo.h"

// HIMETRIC (0.01 mm) to pixels at nDpi, rounded, halves away from zero.
int HimetricToPixels(int nHimetric, int nDpi);
// Sets nHimetricWidth/Height from lpPicture and dx/dy at the screen's dpi.
void MeasurePicture(LPVIEWINFO lpVInfo);
// The size the placement draws a picture of nWidth x nHeight pixels at
// (1), or 0 when it draws it at its own size or not at all.
int DrawnPictureSize(int nWidth, int nHeight, int* lpnCx, int* lpnCy);

int LoadPictureFile(IPicture** lplpPicture, const char* szPath);
