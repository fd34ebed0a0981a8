// Private-profile (INI) files beyond the three calls of win32.h.
//
// Every write is a read-modify-write of the whole file under an exclusive
// lock on "<file>.lock" (flock, so it serialises threads and processes), and
// the new text replaces the old file by an atomic rename of a synced
// temporary file in the same folder: readers and a crash see either the old
// or the new file, never a mixture, and no writer loses another's keys.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/win32.h"

namespace plat {

// The largest profile file read or written (bytes). A larger file, or one
// that is not a regular file, reads as unreadable and is never replaced.
constexpr size_t kMaxProfileBytes = 16u << 20;

// One reading of a profile file: the file is read and parsed once, and every
// lookup follows the rules of GetPrivateProfileStringA / GetPrivateProfileIntA.
// Inside a ProfileBatch of this thread on the same file it sees the batch.
class ProfileReader {
public:
    explicit ProfileReader(const char* fileName);
    ~ProfileReader();
    ProfileReader(const ProfileReader&) = delete;
    ProfileReader& operator=(const ProfileReader&) = delete;

    DWORD getString(const char* app, const char* key, const char* def, char* out, DWORD size) const;
    UINT getInt(const char* app, const char* key, int def) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// While a ProfileBatch is alive, every WritePrivateProfileStringA of this
// thread on the same file goes into one in-memory copy taken under the lock,
// and reads of this thread on that file see it; the destructor writes the
// result once and releases the lock. Used where many keys are saved at once.
// Other processes still see the file change atomically, as one write.
class ProfileBatch {
public:
    explicit ProfileBatch(const char* fileName);
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;

    // False when the file's folder is not writable (the writes then fail).
    bool ok() const;
    // Writes the pending changes now (the lock stays held). True on success.
    bool commit();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace plat

namespace plat {
// True when a profile file can be named by path as it is: the whole path and
// each of its names leave room for the lock and temporary files beside it.
bool ProfilePathFits(const char* path);

// Gives "to" the text of "from" when "to" does not exist yet and "from" does
// (a copy made whole, never over a file that appeared meanwhile). True when
// "to" exists afterwards or there was nothing to copy.
bool SeedProfileFile(const char* to, const char* from);

// Deletes an INI file under its writers' lock, so that no write in progress
// brings the old keys back. A missing file is no error.
bool DeleteProfileFile(const char* fileName);
}  // namespace plat
