// The picture service behind OleLoadPicture, for the platform layer itself
// and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ole.h"
#include "platform/picture/image.h"

namespace plat {

// A read stream over a copy of `size` bytes (null when memory is short).
IStream* CreateStreamOnMemory(const void* data, size_t size);

// A read stream over the whole plain file at `path` as it is now, read by
// ReadPictureFile (see prefetch.h); null when it cannot be read whole (or
// a stop came first). When the file's bytes are those of a prefetched
// decode, OleLoadPicture takes that decode without comparing them again.
IStream* CreateStreamOnPictureFile(const char* path);

// HIMETRIC (0.01 mm) length of `pixels` at `dpi` dots per inch, rounded to the
// nearest unit (halves away from zero); converting it back with the same dpi
// and the same rounding gives `pixels` again.
LONG PixelsToHimetric(int pixels, int dpi);

// The size pictures are drawn at (null: not known, the default). When it
// says a picture is drawn scaled, a picture loaded from then on (and one
// prefetched) keeps only its rendition at that size and its file's bytes,
// until something asks for more (see picture.cpp).
void SetPictureRenditionSize(pic::RenditionSize size);
pic::RenditionSize PictureRenditionSize();

// The size and pixel format of a picture's own pixels, what get_Handle's
// bitmap has (see image.h), known without decoding the picture.
struct PictureFormat {
    int width = 0, height = 0;    // pixels
    int bitsPixel = 0;            // 1, 4, 8, 16, 24 or 32
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue; all 0 when the bitmap has none
    bool palette = false;
};
// True and *out for a picture made by OleLoadPicture; false for any other object.
bool GetPictureFormat(IPicture* picture, PictureFormat* out);

// For a picture made by OleLoadPicture that holds only its rendition: starts
// decoding the picture itself in the background (its memory waits for room
// in the budget), so that the first drawing that needs it finds it decoded
// or nearly so. What is drawn is the same either way: the decode is taken
// only when the picture itself is first needed. Anything else: nothing.
void StartFullPictureDecode(IPicture* picture);

// How many times a picture holding only its rendition decoded the picture
// itself (for tests and benches).
uint64_t PictureFullDecodes();

// Whether a picture holding only its rendition draws the whole picture at a
// size within the rendition's from the rendition (on, the default), rather
// than decoding the picture itself for it. For comparing the two in tests and
// benches. Returns the previous setting.
bool SetDrawsFromRendition(bool on);

}  // namespace plat
