// Title screen for an empty picture list: the title bitmap glides across the
// window, one pixel per frame, poses in the middle, and leaves again; the
// passes cycle rightward, leftward, downward, upward.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>

#include "saver/core/viewinfo.h"
#include "saver/core/core.h"

namespace {

constexpr int kTitleBitmapId = 115;

// ShowTitleScreen keeps one of these in nDirection; any other number there lands in its default
// case.
enum { kLeftward = 0, kRightward = 1, kUpward = 2, kDownward = 3 };

// Assembles the value byte by byte, so host byte order and alignment do not matter: the bytes 36
// 00 00 00 (hex) give 54. Each byte is widened to unsigned first, since shifting a signed int by
// 24 could reach the sign bit.
uint32_t ReadLe32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t ReadLe16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// A bitmap resource is a 24-bit uncompressed BMP file embedded in the
// program. Returns 0 when it is missing or not of that form.
HBITMAP LoadBitmapResource(int nId) {
    QFile file(QStringLiteral(":/bitmaps/%1.bmp").arg(nId));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray data = file.readAll();
    const auto* p = (const unsigned char*)data.constData();
    const size_t size = (size_t)data.size();
    // 54 bytes are the 14-byte file header plus the 40-byte info header, so the fixed-offset reads
    // below stay inside the data.
    if (size < 54 || p[0] != 'B' || p[1] != 'M') return 0;
    const uint32_t offBits = ReadLe32(p + 10);

    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof(bmi));
    BITMAPINFOHEADER& h = bmi.bmiHeader;
    h.biSize = ReadLe32(p + 14);
    h.biWidth = (LONG)ReadLe32(p + 18);
    h.biHeight = (LONG)ReadLe32(p + 22);
    h.biPlanes = ReadLe16(p + 26);
    h.biBitCount = ReadLe16(p + 28);
    h.biCompression = ReadLe32(p + 30);
    // A negative height marks a top-down bitmap and is accepted. The limits keep the negation and
    // the size product below from overflowing.
    if (h.biSize < 40 || h.biBitCount != 24 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biWidth > 4096 || h.biHeight > 4096 || h.biHeight < -4096)
        return 0;
    // A longer header passes the test above, but only fields of the 40-byte form are filled in, so
    // the size is set to match.
    h.biSize = sizeof(BITMAPINFOHEADER);
    // Rows are padded to a multiple of 4 bytes: a width of 3 has 9 bytes of pixels and a stride of
    // 12.
    const size_t stride = ((size_t)h.biWidth * 3 + 3) & ~(size_t)3;
    const size_t rows = (size_t)(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    // offBits is compared first because the unsigned subtraction would wrap if it exceeded size.
    if (offBits > size || size - offBits < stride * rows) return 0;
    h.biSizeImage = (DWORD)(stride * rows);
    return CreateDIBitmap(0, &h, CBM_INIT, p + offBits, &bmi, DIB_RGB_COLORS);
}

}  // namespace

// Returns 1 on success. On failure hBitmapTitle is left 0, and ShowTitleScreen then runs its
// passes with a picture of size 0 by 0.
int LoadTitleBitmap(LPVIEWINFO lpVInfo, int nId) {
    if (lpVInfo->hBitmapTitle) {
        DeleteObject(lpVInfo->hBitmapTitle);
        lpVInfo->hBitmapTitle = 0;
    }
    lpVInfo->hBitmapTitle = LoadBitmapResource(nId);
    return lpVInfo->hBitmapTitle ? 1 : 0;
}

// Draws one frame at the stored position and then moves that position for the next call, so
// nDrawX, nDrawY and nDirection carry the animation between calls.
void ShowTitleScreen(HWND hWnd, LPVIEWINFO lpVInfo) {
    LPVIEWINFO v = lpVInfo;
    int w = 0, h = 0;
    BITMAP bm;
    std::memset(&bm, 0, sizeof(bm));
    if (v->hBitmapTitle && GetObject(v->hBitmapTitle, sizeof(bm), &bm)) {
        w = bm.bmWidth;
        h = bm.bmHeight;
    }
    const int W = v->nClientWidth, H = v->nClientHeight;
    const int cx = (W - w) / 2, cy = (H - h) / 2;
    v->nCenterX = cx;
    v->nCenterY = cy;
    // The axis across the travel is centred on every call, which is why a new pass below sets only
    // the axis it moves along.
    if (v->nDirection == kLeftward || v->nDirection == kRightward)
        v->nDrawY = cy;
    else
        v->nDrawX = cx;

    HDC hdc = GetDC(hWnd);
    HDC hdcMem = CreateCompatibleDC(hdc);
    HGDIOBJ hOldBitmap = v->hBitmapTitle ? SelectObject(hdcMem, v->hBitmapTitle) : 0;
    if (v->hBitmapTitle) BitBlt(hdc, v->nDrawX, v->nDrawY, w, h, hdcMem, 0, 0, SRCCOPY);

    HBRUSH hBrush = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ hOldBrush = SelectObject(hdc, hBrush);

    const int x = v->nDrawX, y = v->nDrawY;
    // Blackens a line one pixel thick at the trailing edge, so that the moving bitmap leaves no
    // streak; with bAfterImage at 1 the streak stays.
    if (v->bAfterImage != 1) {
        switch (v->nDirection) {
            case kRightward: Rectangle(hdc, x, y, x + 1, y + h); break;
            case kLeftward: Rectangle(hdc, x + w, y, x + w - 1, y + h); break;
            case kDownward: Rectangle(hdc, x, y - 1, x + w, y); break;
            case kUpward: Rectangle(hdc, x, y + h, x + w, y + h + 1); break;
        }
    }

    bool bPose = false, bPassEnd = false;
    int nNext = v->nDirection;
    switch (v->nDirection) {
        case kRightward:
            v->nDrawX += 1;
            bPose = v->nDrawX >= v->nCenterX;
            // With W = 800 the pass ends at nDrawX = 802, when the bitmap is wholly outside the
            // window.
            if (v->nDrawX > W + 1) {
                bPassEnd = true;
                nNext = kLeftward;
            }
            break;
        case kLeftward:
            v->nDrawX -= 1;
            bPose = v->nDrawX <= v->nCenterX;
            if (v->nDrawX + w + 1 < 0) {
                bPassEnd = true;
                nNext = kDownward;
            }
            break;
        case kDownward:
            v->nDrawY += 1;
            bPose = v->nDrawY >= v->nCenterY;
            if (v->nDrawY > H + 1) {
                bPassEnd = true;
                nNext = kUpward;
            }
            break;
        case kUpward:
            v->nDrawY -= 1;
            bPose = v->nDrawY <= v->nCenterY;
            if (v->nDrawY + h + 1 < 0) {
                bPassEnd = true;
                nNext = kRightward;
            }
            break;
        default:
            // Not a pass: start over with the first one.
            bPassEnd = true;
            nNext = kRightward;
            break;
    }
    // bPose stays true from the middle to the end of the pass, so bMidPosed limits the pose to one
    // per pass. With W = 800 and w = 200 it starts when nDrawX reaches 300.
    if (bPose && v->bMidPosed != 1) {
        v->dwPoseStart = GetTickCount();
        v->bPosing = 1;
        v->bMidPosed = 1;
    }
    if (bPassEnd) {
        LoadTitleBitmap(v, kTitleBitmapId);
        v->nDirection = nNext;
        v->bMidPosed = 0;
        switch (nNext) {
            case kLeftward: v->nDrawX = W; break;
            case kDownward: v->nDrawY = -h; break;
            case kUpward: break;  // comes back from just below the bottom edge
            case kRightward: v->nDrawX = -w; break;
        }
    }

    if (hOldBitmap) SelectObject(hdcMem, hOldBitmap);
    DeleteDC(hdcMem);
    // The old brush goes back first, because a brush must not be deleted while it is selected into
    // a DC.
    SelectObject(hdc, hOldBrush);
    DeleteObject(hBrush);
    ReleaseDC(hWnd, hdc);
}
