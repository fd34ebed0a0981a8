// Background decodes of the pictures that will be shown next.
//
// PrefetchPictureFiles reads a few files and decodes them on worker threads,
// in the order given; OleLoadPicture then takes one of those decodes instead
// of decoding again when the stream it is given holds exactly the same bytes
// (and the screen depth, the pixel limit and the drawn size of pictures are
// still those of the prefetch; a picture drawn scaled is decoded straight
// into its rendition, see SetPictureRenditionSize). Nothing else changes:
// the loader still reads the file itself every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/picture/image.h"

namespace plat {

// The most pictures decoded ahead at a time.
constexpr int kMaxPrefetch = 4;

// Makes paths[0, count) the pictures wanted next, in that order (at most
// kMaxPrefetch; a path named twice counts once). A path already pending or
// decoded is kept as it is; every other entry is cancelled and its memory
// given back. The decodes run in order on up to kMaxPrefetch workers (fewer
// on fewer CPUs), each waiting for room in the picture memory budget.
// `whole`: the pictures themselves are decoded, not their renditions, for
// an effect that draws them at their own size from its first frame; such a
// decode is taken whatever the drawn size of pictures.
void PrefetchPictureFiles(const char* const* paths, int count, bool whole = false);

// The same for one path.
void PrefetchPictureFile(const char* path);

// Hands over a prefetched decode whose source bytes equal data[0, size) and
// that was decoded for `bitsPixel` with the current pixel limit and drawn
// size; waits for a decode still running on those bytes. The entry is
// consumed when taken; `bytes`, when given, receives the file's bytes it was
// decoded from.
bool TakePrefetchedPicture(const uint8_t* data, size_t size, int bitsPixel, pic::Image& out,
                           std::vector<uint8_t>* bytes = nullptr);

// Cancels every entry and joins the workers.
void CancelPrefetch();

// For tests: decodes run by the workers so far, and waiting until every
// wanted entry is decoded (or has failed).
int PrefetchDecodeCount();
void WaitForPrefetch();

}  // namespace plat
