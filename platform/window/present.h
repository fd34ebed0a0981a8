// The present step's way to the window: a surface shown whole, straight from
// where it lies when the window can take it so (an X window whose images
// are in the server's own pixel format), otherwise through the window's
// device context.
#pragma once

#include "platform/win32.h"

namespace plat {

// Shows the W x H block at the top left of the surface selected into hdcSrc
// on the window at (0, 0), as BitBlt to the window's device context and
// ReleaseDC do. With hdcCopy, the block is first copied into the surface of
// hdcCopy, lpfnDrawOnCopy (when given) then draws on hdcCopy, and that
// surface is what is shown. When the frame goes straight to the window, the
// copy and the conversion for the window are one pass, and only the rows
// lpfnDrawOnCopy drew on (through hdcCopy's drawing calls) are converted
// again.
void PresentSurface(HWND hWnd, HDC hdcSrc, HDC hdcCopy, int W, int H, void (*lpfnDrawOnCopy)(void) = nullptr);

}  // namespace plat
