// Private-profile (INI) files beyond the three calls of win32.h.
//
// Every write is a read-modify-write of the whole file under an exclusive
// lock on "<file>.lock" (flock, so it serialises threads and processes), and
// the new text replaces the old file by an atomic rename of a synced
// temporary file in the same folder: readers and a crash see either the old
// or the new file, never a mixture, and no writer loses another's keys.
#pragma once

#include <memory>
#include <string>

namespace plat {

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
// Deletes an INI file under its writers' lock, so that no write in progress
// brings the old keys back. A missing file is no error.
bool DeleteProfileFile(const char* fileName);
}  // namespace plat
