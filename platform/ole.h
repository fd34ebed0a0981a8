// Picture loading: a memory stream over a global memory block and the picture
// service that decodes BMP/DIB, JPEG and GIF from it (platform/picture).
#pragma once

#include "win32.h"

#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

typedef LONG OLE_XPOS_HIMETRIC;
typedef LONG OLE_YPOS_HIMETRIC;
typedef LONG OLE_XSIZE_HIMETRIC;
typedef LONG OLE_YSIZE_HIMETRIC;
typedef uintptr_t OLE_HANDLE;

struct IID { int id; };
typedef const IID& REFIID;
extern const IID IID_IPicture;

struct IUnknown {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
protected:
    virtual ~IUnknown() = default;
};

// A read stream over a memory block.
struct IStream : IUnknown {
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual const uint8_t* Data() const = 0;  // the whole block
    virtual size_t Size() const = 0;
};

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);

#define PICTYPE_BITMAP 1

// The decoded picture. get_Handle gives the HBITMAP of a DIB section in the
// picture pixel layout (bottom-up rows padded to 4 bytes; 24-bit B,G,R or
// 16-bit 5-5-5 for true colour, 1/4/8-bit with a palette for palette
// pictures); changes to those pixels show in later Render calls.
struct IPicture : IUnknown {
    virtual HRESULT get_Handle(OLE_HANDLE* pHandle) = 0;
    virtual HRESULT get_Type(short* pType) = 0;
    virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* pWidth) = 0;
    virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* pHeight) = 0;
    // Draws the source rectangle (HIMETRIC, y measured from the bottom as the
    // platform does: ySrc = height and cySrc = -height draws upright) scaled
    // into (x, y, cx, cy) of hdc, clipped at the surface.
    virtual HRESULT Render(HDC hdc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                           OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                           const RECT* pRcWBounds) = 0;
};

// Decodes the stream's content (format recognised by content).
HRESULT OleLoadPicture(IStream* lpstream, LONG lSize, BOOL fRunmode, REFIID riid, LPVOID* lplpvObj);
