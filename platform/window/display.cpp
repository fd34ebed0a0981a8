// Display settings. This platform does not switch a monitor's mode; a
// "switched" mode is emulated: the saver draws at the mode's size and its
// windows show that part of their surface scaled to the whole screen, as a
// real mode change would look.
#include <atomic>
#include <vector>

#include "platform/window/window_internal.h"

namespace plat {
namespace {
std::atomic<int> g_modeW{0}, g_modeH{0};

std::vector<DEVMODEA> OfferedModes() {
    const DisplayInfo& d = Display();
    static const int kSizes[][2] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}};
    std::vector<DEVMODEA> modes;
    bool own = false;
    for (auto& s : kSizes) {
        if (s[0] > d.width || s[1] > d.height) continue;
        if (s[0] == d.width && s[1] == d.height) own = true;
        modes.push_back(DEVMODEA{DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT, (DWORD)d.bitsPixel, (DWORD)s[0],
                                 (DWORD)s[1], 60});
    }
    if (!own)
        modes.push_back(DEVMODEA{DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT, (DWORD)d.bitsPixel, (DWORD)d.width,
                                 (DWORD)d.height, 60});
    return modes;
}
}  // namespace

void GetEmulatedMode(int* width, int* height) {
    *width = g_modeW.load();
    *height = g_modeH.load();
}

}  // namespace plat

using namespace plat;

BOOL EnumDisplaySettingsA(LPCSTR /*lpszDeviceName*/, DWORD iModeNum, DEVMODEA* lpDevMode) {
    if (!lpDevMode) return FALSE;
    if (iModeNum == ENUM_CURRENT_SETTINGS) {
        const DisplayInfo& d = Display();
        int w = g_modeW.load(), h = g_modeH.load();
        *lpDevMode = DEVMODEA{DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT, (DWORD)d.bitsPixel,
                              (DWORD)(w > 0 ? w : d.width), (DWORD)(h > 0 ? h : d.height), 60};
        return TRUE;
    }
    std::vector<DEVMODEA> modes = OfferedModes();
    if (iModeNum >= modes.size()) return FALSE;
    *lpDevMode = modes[iModeNum];
    return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* lpDevMode, DWORD /*dwFlags*/) {
    if (!lpDevMode) {
        // Back to the stored mode: presentation 1:1.
        g_modeW = 0;
        g_modeH = 0;
        return DISP_CHANGE_SUCCESSFUL;
    }
    const DisplayInfo& d = Display();
    for (const DEVMODEA& m : OfferedModes()) {
        if ((lpDevMode->dmFields & DM_PELSWIDTH) && lpDevMode->dmPelsWidth != m.dmPelsWidth) continue;
        if ((lpDevMode->dmFields & DM_PELSHEIGHT) && lpDevMode->dmPelsHeight != m.dmPelsHeight) continue;
        if ((lpDevMode->dmFields & DM_BITSPERPEL) && lpDevMode->dmBitsPerPel != m.dmBitsPerPel) continue;
        bool own = (int)m.dmPelsWidth == d.width && (int)m.dmPelsHeight == d.height;
        g_modeW = own ? 0 : (int)m.dmPelsWidth;
        g_modeH = own ? 0 : (int)m.dmPelsHeight;
        return DISP_CHANGE_SUCCESSFUL;
    }
    return DISP_CHANGE_BADMODE;
}
