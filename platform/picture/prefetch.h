// One-entry background decode of the picture that will be shown next.
//
// PrefetchPictureFile reads a file and decodes it on a worker thread;
// OleLoadPicture then takes that decode instead of decoding again when the
// stream it is given holds exactly the same bytes (and the screen depth, the
// pixel limit and the drawn size of pictures are still those of the prefetch;
// a picture drawn scaled is decoded straight into its rendition, see
// SetPictureRenditionSize). Nothing else changes: the
// loader still reads the file itself every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/picture/image.h"

namespace plat {

// Starts reading and decoding `path` in the background, replacing (and
// cancelling) any earlier prefetch of another path. A request for the path
// that is already pending or decoded does nothing.
void PrefetchPictureFile(const char* path);

// Hands over the prefetched decode when its source bytes equal data[0, size)
// and it was decoded for `bitsPixel` with the current pixel limit; waits for
// a decode still running on those bytes. The entry is consumed when taken;
// `bytes`, when given, receives the file's bytes it was decoded from.
bool TakePrefetchedPicture(const uint8_t* data, size_t size, int bitsPixel, pic::Image& out,
                           std::vector<uint8_t>* bytes = nullptr);

// Cancels and joins the worker and drops the entry.
void CancelPrefetch();

// For tests: decodes run by the worker so far, and waiting until it is idle.
int PrefetchDecodeCount();
void WaitForPrefetch();

}  // namespace plat
