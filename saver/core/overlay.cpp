// The loading line drawn while the pictures are searched, and the status
// text (picture file, music, counter) drawn over every presented frame.
#include "saver/core/overlay.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "saver/core/viewinfo.h"
#include "saver/core/core.h"

namespace {

const char* const kSpinner[4] = {"―", "＼", "｜", "／"};
const char kTitle[] = "Orrelune Ver 1.22";

unsigned int g_nSpinner = 0;
std::atomic<overlay_detail::TextObserver> g_observer{nullptr};

void DrawText(HDC hdc, int x, int y, const char* text, COLORREF color) {
    SetTextColor(hdc, color);
    TextOutA(hdc, x, y, text, (int)std::strlen(text));
    if (overlay_detail::TextObserver observer = g_observer.load()) observer(hdc, x, y, text, color);
}

// The last component of a path: base name and extension.
const char* FileNameOf(const char* path) {
    if (!path) return "";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

COLORREF Complement(COLORREF c) {
    return RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c));
}

// The list entry at index, or null when there is none.
const char* Entry(char** list, int count, int index) {
    if (!list || index < 0 || index >= count) return nullptr;
    return list[index];
}

}  // namespace

namespace overlay_detail {
void SetTextObserver(TextObserver observer) { g_observer.store(observer); }
void ResetSpinner() { g_nSpinner = 0; }
}  // namespace overlay_detail

void DrawLoadingText(HWND hWnd) {
    const char* spin = kSpinner[g_nSpinner % 4];
    g_nSpinner++;

    HDC hdc = GetDC(hWnd);
    SetBkColor(hdc, RGB(0, 0, 0));
    SetBkMode(hdc, OPAQUE);
    char szLine[128];
    std::snprintf(szLine, sizeof(szLine), "%s Now Loading･･･ %s", spin, kTitle);
    DrawText(hdc, 10, 10, szLine, RGB(255, 255, 255));
    ReleaseDC(hWnd, hdc);
}

void DrawStatusText(void) {
    LPVIEWINFO v = GetViewInfo();
    HDC hdc = v->hdcBack;
    SetBkMode(hdc, TRANSPARENT);

    const char* pic = FileNameOf(Entry(v->lpPictureList, v->nPictureCount, v->nPictureIndex));
    if (pic[0] == '\0') return;

    // The music fields may change meanwhile on the main thread (the next
    // piece): read each once and check it before use.
    char szBgm[2 * MAX_PATH + 16] = "";
    const int nSoundCount = v->nSoundCount;
    const int nSoundIndex = v->nSoundIndex;
    if (nSoundCount > 0) {
        switch (v->nSoundMedia) {
            case 0:
                break;
            case 2: {
                const char* list = Entry(v->lpSoundList, nSoundCount, nSoundIndex);
                char szPiece[PATH_BUF];
                // A bounded copy: the other thread may be rewriting the field.
                std::memcpy(szPiece, v->szM3uSoundFileName, sizeof(szPiece));
                szPiece[sizeof(szPiece) - 1] = '\0';
                if (list) std::snprintf(szBgm, sizeof(szBgm), "%s (♪) %s", FileNameOf(list), FileNameOf(szPiece));
                break;
            }
            case 3: {
                const int* tracks = v->lpTrackList;
                if (tracks && nSoundIndex >= 0 && nSoundIndex < TRACK_LIST_MAX)
                    std::snprintf(szBgm, sizeof(szBgm), "CD [%02d]", tracks[nSoundIndex]);
                break;
            }
            default: {
                const char* file = Entry(v->lpSoundList, nSoundCount, nSoundIndex);
                if (file) std::snprintf(szBgm, sizeof(szBgm), "%s", FileNameOf(file));
                break;
            }
        }
    }

    char szLine[4 * MAX_PATH];
    if (szBgm[0] != '\0')
        std::snprintf(szLine, sizeof(szLine), "FILE : %s / BGM : %s ", pic, szBgm);
    else
        std::snprintf(szLine, sizeof(szLine), "FILE : %s", pic);

    const COLORREF text = v->cfFont.rgbColors;
    const COLORREF shadow = Complement(text);
    DrawText(hdc, 11, 11, szLine, shadow);
    DrawText(hdc, 10, 10, szLine, text);

    if (v->bPreview == 1) return;

    char szCounter[64];
    std::snprintf(szCounter, sizeof(szCounter), "[ %d / %d ]", v->nPictureIndex + 1, v->nPictureCount);
    SIZE size = {0, 0};
    GetTextExtentPoint32A(hdc, szCounter, (int)std::strlen(szCounter), &size);
    const int W = v->nClientWidth, H = v->nClientHeight;
    DrawText(hdc, W - size.cx - 9, H - size.cy - 9, szCounter, shadow);
    DrawText(hdc, W - size.cx - 10, H - size.cy - 10, szCounter, text);
}
