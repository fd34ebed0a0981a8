// Version strings of a program file. Our programs carry their version
// resource as an ELF note (owner "VKS", type 1) whose contents are pairs of
// NUL-terminated strings, a value path such as
// "\StringFileInfo\041104b0\FileVersion" followed by its value, ended by an
// empty path. The file is read, never run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <elf.h>

#include "installer/vksinst.h"

namespace vks {
namespace {

// Finds a named string in an ELF file by walking its section header table to the note sections and
// then the records inside each. GetVersionString has ReadVersionNote copy the matching note into a
// string, then asks Lookup for a full value path, once per language block. Every read is
// positioned, so the helpers share no file offset, just the descriptor that ReadVersionNote opens
// and closes. The limit below caps how much of a note is kept, whatever length the file claims.
constexpr size_t kMaxResource = 1024;

// Fills the whole buffer or fails. pread may return fewer bytes than asked, so the loop continues
// from what it has; the end of the file gives 0 and counts as failure.
bool ReadAt(int fd, uint64_t offset, void* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, (char*)buf + done, size - done, (off_t)(offset + done));
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

// The note's contents, at most kMaxResource bytes of them.
bool ReadVersionNote(const std::string& file, std::string* out) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    unsigned char ident[EI_NIDENT];
    // The header fields are used without byte swapping, so big-endian files are turned away here.
    if (ReadAt(fd, 0, ident, sizeof ident) && std::memcmp(ident, ELFMAG, SELFMAG) == 0 &&
        ident[EI_DATA] == ELFDATA2LSB && (ident[EI_CLASS] == ELFCLASS64 || ident[EI_CLASS] == ELFCLASS32)) {
        const bool is64 = ident[EI_CLASS] == ELFCLASS64;
        uint64_t shoff = 0;
        unsigned shentsize = 0, shnum = 0;
        if (is64) {
            Elf64_Ehdr eh;
            if (ReadAt(fd, 0, &eh, sizeof eh)) shoff = eh.e_shoff, shentsize = eh.e_shentsize, shnum = eh.e_shnum;
        } else {
            Elf32_Ehdr eh;
            if (ReadAt(fd, 0, &eh, sizeof eh)) shoff = eh.e_shoff, shentsize = eh.e_shentsize, shnum = eh.e_shnum;
        }
        // Entries smaller than the struct cannot be parsed. A header that could not be read leaves
        // shentsize 0 and ends here too, with no sections to visit.
        if (shentsize < (is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr))) shnum = 0;
        for (unsigned i = 0; i < shnum && !found && i < 4096; ++i) {
            uint64_t type = 0, offset = 0, size = 0;
            if (is64) {
                Elf64_Shdr sh;
                if (!ReadAt(fd, shoff + (uint64_t)i * shentsize, &sh, sizeof sh)) break;
                type = sh.sh_type, offset = sh.sh_offset, size = sh.sh_size;
            } else {
                Elf32_Shdr sh;
                if (!ReadAt(fd, shoff + (uint64_t)i * shentsize, &sh, sizeof sh)) break;
                type = sh.sh_type, offset = sh.sh_offset, size = sh.sh_size;
            }
            if (type != SHT_NOTE) continue;
            // Notes: namesz, descsz, type, name (padded to 4), desc (padded to 4).
            for (uint64_t pos = 0; pos + 12 <= size && !found;) {
                uint32_t head[3];
                if (!ReadAt(fd, offset + pos, head, sizeof head)) break;
                // Rounds up to a multiple of 4: 5 becomes 8, 4 stays 4. The 64-bit arithmetic
                // keeps a length near 2^32 from wrapping to 0.
                const uint64_t nameLen = ((uint64_t)head[0] + 3) & ~3ull, descLen = ((uint64_t)head[1] + 3) & ~3ull;
                // A record claiming more than the section has left ends the walk of this section.
                if (12 + nameLen + descLen > size - pos) break;
                char name[4] = {};
                // The name length of 4 counts the terminating NUL, which the comparison also
                // covers.
                if (head[0] == 4 && head[2] == 1 && ReadAt(fd, offset + pos + 12, name, 4) &&
                    std::memcmp(name, "VKS", 4) == 0) {
                    out->resize(head[1] < kMaxResource ? head[1] : kMaxResource);
                    // When this read fails the search goes on, so *out means something only if the
                    // function returns true.
                    found = ReadAt(fd, offset + pos + 12 + nameLen, out->data(), out->size());
                }
                pos += 12 + nameLen + descLen;
            }
        }
    }
    close(fd);
    return found;
}

// Steps from pair to pair: in "A\0x\0B\0y\0\0" the first key ends at 1 and its value at 3, so the
// next pair starts at 4. A pair cut off by the size limit lacks its closing NUL and gives false.
bool Lookup(const std::string& resource, const std::string& key, std::string* value) {
    size_t pos = 0;
    while (pos < resource.size()) {
        size_t keyEnd = resource.find('\0', pos);
        if (keyEnd == std::string::npos || keyEnd == pos) return false;
        size_t valueEnd = resource.find('\0', keyEnd + 1);
        if (valueEnd == std::string::npos) return false;
        if (resource.compare(pos, keyEnd - pos, key) == 0) {
            *value = resource.substr(keyEnd + 1, valueEnd - keyEnd - 1);
            return true;
        }
        pos = valueEnd + 1;
    }
    return false;
}

}  // namespace

// Returns 1 for the first block that has the value. On 0, *szOut is untouched, so a caller can
// preset a default, as InstallProduct does.
int GetVersionString(const std::string& szFile, const char* szValueName, std::string* szOut) {
    std::string resource;
    if (!ReadVersionNote(szFile, &resource)) return 0;
    for (const char* block : {"041104b0", "040904b0"}) {
        std::string key = std::string("\\StringFileInfo\\") + block + "\\" + szValueName;
        if (Lookup(resource, key, szOut)) return 1;
    }
    return 0;
}

}  // namespace vks
