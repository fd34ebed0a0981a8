// The headless render mode: the saver runs on an offscreen window under a
// virtual clock and writes every presented frame to a folder.
#pragma once

namespace plat {
// True while the program runs in the render mode (set before the saver
// window is created). Parts that talk to devices use it to stay silent and
// deterministic.
bool IsRenderMode();
void SetRenderMode(bool on);
}  // namespace plat
