// Background decodes of the pictures that will be shown next.
//
// PrefetchPictureFiles reads a few files and decodes them on worker threads,
// in the order given; OleLoadPicture then takes one of those decodes instead
// of decoding again when the stream it is given holds exactly the same bytes
// (and the screen depth, the pixel limit and the drawn size of pictures are
// still those of the prefetch; a picture drawn scaled is decoded straight
// into its rendition, see SetPictureRenditionSize). Nothing else changes:
// the loader still reads the file itself every time. A loader that reads
// the file with ReadPictureFile compares it with the prefetched bytes as it
// reads, in pieces, and keeps no copy of bytes equal to them; it reads
// nothing when the file is the very one the prefetch read, unchanged since
// (same file, size and change times, those older than the prefetch's read
// by a settled age, see SetSettledFileAge).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A file's bytes, shared by whoever holds them (never changed once made).
using FileBytes = std::shared_ptr<const std::vector<uint8_t>>;

// FileBytes holding `bytes` (null when memory is short). A big block's
// memory is given back by a thread of its own once the last holder lets go,
// so that dropping a picture's file does not wait for its pages to be
// unmapped.
FileBytes MakeFileBytes(std::vector<uint8_t>&& bytes);

// Reads the plain file at `path` whole, as a load does: false when it
// cannot be opened, is not a plain file, is empty or larger than 4 GB, ends
// before its size, or a stop (pic::DecodeStopped) comes first. The file is
// read in small pieces, each compared with the bytes of the entries that
// may hold the same file (of its size, decoded for the screen as it is now;
// an entry of the same path still reading its file is waited for). When
// every piece equals an entry's bytes (one of the same path first), `out`
// shares that entry's very bytes and *ticket names the entry for
// TakePrefetchedPicture; otherwise `out` holds the bytes read and *ticket
// is 0. Either way `out` is what the file holds now. A file that is the
// very one an entry of its path read, with its size and change times as
// they were then and older than that read by the settled age, is not read
// again: `out` shares that entry's bytes.
bool ReadPictureFile(const char* path, FileBytes& out, uint64_t* ticket);

// Hands over the decode of the entry `ticket` names, when it is still
// wanted and was decoded for `bitsPixel` with the current pixel limit and
// drawn size; waits for its decode while it runs. The entry is consumed
// when taken.
bool TakePrefetchedPicture(uint64_t ticket, int bitsPixel, pic::Image& out);

// The same for a prefetched decode whose source bytes equal data[0, size).
// `bytes`, when given, receives the file's bytes it was decoded from.
bool TakePrefetchedPicture(const uint8_t* data, size_t size, int bitsPixel, pic::Image& out,
                           FileBytes* bytes = nullptr);

// Cancels every entry and joins the workers.
void CancelPrefetch();

// How old (in ms before a prefetch's read of a file) the file's change
// times must be for the load to trust them instead of the bytes: 3000 by
// default; gives the one before. For tests.
int64_t SetSettledFileAge(int64_t ms);

// For tests: decodes run by the workers so far, and waiting until every
// wanted entry is decoded (or has failed).
int PrefetchDecodeCount();
void WaitForPrefetch();

}  // namespace plat
