// Private-profile (INI) files: GetPrivateProfileIntA, GetPrivateProfileStringA
// and WritePrivateProfileStringA.
//
// Reading: section and key names compare without regard to ASCII case, blanks
// (space, tab) around names and values are ignored (around the names callers
// give too), one pair of matching quotes (" or ') around a whole value is
// removed, the first matching section and the first matching key in it win.
// Only regular files of at most kMaxProfileBytes are read: anything else
// reads as unreadable and is never written. Writing keeps every other line as
// it was, with its own line end; new lines take the file's first line
// end (LF for a new file). See profile.h for how writers are serialised and
// how a write replaces the file.
#include "platform/profile/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win32.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Names compared and hashed without ASCII case, without copies.
struct NoCaseHash {
    size_t operator()(std::string_view s) const {
        size_t h = 1469598103934665603ull;
        for (char c : s) {
            if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
            h = (h ^ (unsigned char)c) * 1099511628211ull;
        }
        return h;
    }
};
struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return EqualNoCase(a, b); }
};
using NameMap = std::unordered_map<std::string_view, std::string_view, NoCaseHash, NoCaseEqual>;

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return r;
}

// A value as readers see it: one pair of matching quotes around the whole
// value is taken off.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// A name or value written into the file must stay on its line.
std::string OneLine(const char* s) {
    std::string r(s);
    size_t cut = r.find_first_of("\r\n");
    if (cut != std::string::npos) r.resize(cut);
    return r;
}

struct Line {
    std::string text;  // without its line end
    std::string eol;   // "\r\n", "\n", or for the last line "\r" or ""

    // Section header: "[name]" (blanks allowed around and inside).
    bool section(std::string_view* name) const {
        std::string_view t = Trim(text);
        if (t.empty() || t[0] != '[') return false;
        t.remove_prefix(1);
        size_t close = t.find(']');
        if (close != std::string_view::npos) t = t.substr(0, close);
        if (name) *name = Trim(t);
        return true;
    }
    // Key line: "key = value". Comment lines (";") are not keys.
    bool key(std::string_view* name, std::string_view* value) const {
        std::string_view t = Trim(text);
        if (t.empty() || t[0] == ';' || t[0] == '[') return false;
        size_t eq = t.find('=');
        if (eq == std::string_view::npos) return false;
        if (name) *name = Trim(t.substr(0, eq));
        if (value) *value = Trim(t.substr(eq + 1));
        return true;
    }
};

struct Doc {
    std::vector<Line> lines;

    void parse(const std::string& bytes) {
        lines.clear();
        size_t pos = 0;
        while (pos < bytes.size()) {
            size_t nl = bytes.find('\n', pos);
            Line ln;
            if (nl == std::string::npos) {
                // The last line; a CR it ends in is its line end, as the
                // CR of a CRLF is, though no LF follows.
                ln.text = bytes.substr(pos);
                if (!ln.text.empty() && ln.text.back() == '\r') {
                    ln.text.pop_back();
                    ln.eol = "\r";
                }
                pos = bytes.size();
            } else {
                size_t end = nl;
                if (end > pos && bytes[end - 1] == '\r') {
                    --end;
                    ln.eol = "\r\n";
                } else {
                    ln.eol = "\n";
                }
                ln.text = bytes.substr(pos, end - pos);
                pos = nl + 1;
            }
            lines.push_back(std::move(ln));
        }
    }

    std::string serialize() const {
        std::string out;
        size_t size = 0;
        for (const Line& ln : lines) size += ln.text.size() + ln.eol.size();
        out.reserve(size);
        for (const Line& ln : lines) {
            out += ln.text;
            out += ln.eol;
        }
        return out;
    }

    std::string defaultEol() const {
        for (const Line& ln : lines)
            if (ln.eol == "\n" || ln.eol == "\r\n") return ln.eol;
        return "\n";
    }

    // Index of the header of the first section called name, or -1.
    long findSection(std::string_view name) const {
        std::string_view n;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].section(&n) && EqualNoCase(n, name)) return (long)i;
        return -1;
    }
    // Index of the line after the section whose header is at sec.
    size_t sectionEnd(long sec) const {
        size_t i = (size_t)sec + 1;
        while (i < lines.size() && !lines[i].section(nullptr)) ++i;
        return i;
    }
    long findKey(long sec, std::string_view key) const {
        if (sec < 0) return -1;
        size_t end = sectionEnd(sec);
        std::string_view k;
        for (size_t i = (size_t)sec + 1; i < end; ++i)
            if (lines[i].key(&k, nullptr) && EqualNoCase(k, key)) return (long)i;
        return -1;
    }

    // Gives the last line a line end before something is appended after it
    // (a CR the file ended in becomes CRLF).
    void endLastLine() {
        if (lines.empty()) return;
        Line& last = lines.back();
        if (last.eol == "\r") last.eol = "\r\n";
        else if (last.eol.empty()) last.eol = defaultEol();
    }

    // The last line is ended before the new line end is chosen, so that the
    // lines a write adds end as the file's first line does after the write.
    void setValue(const std::string& app, const std::string& key, const std::string& value) {
        long sec = findSection(app);
        if (sec < 0) {
            endLastLine();
            std::string eol = defaultEol();
            lines.push_back({"[" + app + "]", eol});
            lines.push_back({key + "=" + value, eol});
            return;
        }
        long k = findKey(sec, key);
        if (k >= 0) {
            std::string_view oldName;
            lines[(size_t)k].key(&oldName, nullptr);
            std::string name(oldName);  // keep the spelling already in the file
            lines[(size_t)k].text = name + "=" + value;
            return;
        }
        // After the last non-blank line of the section.
        size_t at = sectionEnd(sec);
        while (at > (size_t)sec + 1 && Trim(lines[at - 1].text).empty()) --at;
        if (at == lines.size()) endLastLine();
        lines.insert(lines.begin() + (long)at, Line{key + "=" + value, defaultEol()});
    }

    struct Set {
        std::string app, key, value;
    };

    // The same result as setValue for each of sets in turn, in one pass over
    // the lines: a key already in the file is replaced where it stands (the
    // last value given wins), a new key goes after the last non-blank line
    // of its section, in the order given, and keys of sections not in the
    // file go into new sections at the end, in the order first named.
    void setValues(const std::vector<Set>& sets) {
        if (sets.empty()) return;
        struct Target {
            const Set* set;             // the first naming the key: its spelling
            const std::string* value;   // the last value given
            long line = -1;
        };
        std::vector<Target> targets;
        // Section -> key -> index in targets, names without case.
        std::unordered_map<std::string_view, std::unordered_map<std::string_view, size_t, NoCaseHash, NoCaseEqual>,
                           NoCaseHash, NoCaseEqual>
            byName;
        for (const Set& s : sets) {
            auto& keys = byName[s.app];
            auto [it, added] = keys.emplace(s.key, targets.size());
            if (added) targets.push_back({&s, &s.value});
            else targets[it->second].value = &s.value;
        }

        // Sections by name (the first of each name) and where new keys go.
        struct Section {
            size_t insertAt;
        };
        std::unordered_map<std::string_view, Section, NoCaseHash, NoCaseEqual> sections;
        Section* current = nullptr;
        const std::unordered_map<std::string_view, size_t, NoCaseHash, NoCaseEqual>* wanted = nullptr;
        std::string_view n, k;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& ln = lines[i];
            if (ln.section(&n)) {
                auto [it, added] = sections.emplace(n, Section{i + 1});
                current = added ? &it->second : nullptr;
                auto w = byName.find(n);
                wanted = current && w != byName.end() ? &w->second : nullptr;
                continue;
            }
            if (!current) continue;
            if (!Trim(ln.text).empty()) current->insertAt = i + 1;
            if (wanted && ln.key(&k, nullptr)) {
                auto t = wanted->find(k);
                if (t != wanted->end() && targets[t->second].line < 0) targets[t->second].line = (long)i;
            }
        }

        std::unordered_map<size_t, std::vector<Line>> inserts;  // before the line at the index
        std::vector<std::string> newOrder;
        std::unordered_map<std::string, std::vector<Line>> newSections;
        for (const Target& t : targets) {
            const Set& s = *t.set;
            if (t.line >= 0) {
                std::string_view oldName;
                lines[(size_t)t.line].key(&oldName, nullptr);
                lines[(size_t)t.line].text = std::string(oldName) + "=" + *t.value;
                continue;
            }
            Line added{s.key + "=" + *t.value, ""};  // line end chosen below
            auto sec = sections.find(s.app);
            if (sec != sections.end()) {
                inserts[sec->second.insertAt].push_back(std::move(added));
            } else {
                std::string app = Lower(s.app);
                auto [it, first] = newSections.emplace(app, std::vector<Line>{});
                if (first) {
                    newOrder.push_back(app);
                    it->second.push_back({"[" + s.app + "]", ""});
                }
                it->second.push_back(std::move(added));
            }
        }
        if (inserts.empty() && newOrder.empty()) return;
        if (!newOrder.empty() || inserts.count(lines.size())) endLastLine();
        std::string eol = defaultEol();
        for (auto& [at, more] : inserts)
            for (Line& ln : more) ln.eol = eol;
        for (auto& [app, more] : newSections)
            for (Line& ln : more) ln.eol = eol;

        std::vector<Line> out;
        out.reserve(lines.size() + targets.size() + 2 * newOrder.size());
        auto emit = [&](std::vector<Line>& more) {
            for (Line& ln : more) out.push_back(std::move(ln));
        };
        for (size_t i = 0; i <= lines.size(); ++i) {
            auto ins = inserts.find(i);
            if (ins != inserts.end()) emit(ins->second);
            if (i < lines.size()) out.push_back(std::move(lines[i]));
        }
        for (const std::string& app : newOrder) emit(newSections[app]);
        lines = std::move(out);
    }

    void deleteKey(const std::string& app, const std::string& key) {
        long k = findKey(findSection(app), key);
        if (k >= 0) lines.erase(lines.begin() + k);
    }

    void deleteSection(const std::string& app) {
        long sec = findSection(app);
        if (sec < 0) return;
        size_t end = sectionEnd(sec);
        lines.erase(lines.begin() + sec, lines.begin() + (long)end);
    }
};

// Reads the whole file. False when it exists but cannot be read, is not a
// regular file (a FIFO would block, a device never end) or is larger than
// kMaxProfileBytes; a missing file reads as empty and sets *exists = false.
bool ReadAll(const std::string& path, std::string* out, bool* exists) {
    out->clear();
    *exists = false;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
    *exists = true;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (off_t)plat::kMaxProfileBytes) {
        int e = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        close(fd);
        errno = e;
        return false;
    }
    out->reserve((size_t)st.st_size);
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        if (out->size() + (size_t)n > plat::kMaxProfileBytes) {  // grew while being read
            close(fd);
            errno = EFBIG;
            return false;
        }
        out->append(buf, (size_t)n);
    }
    close(fd);
    return true;
}

// True when path may be replaced by a write: missing, or a regular file.
bool Replaceable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISREG(st.st_mode)) return true;
    errno = EINVAL;
    return false;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

// The file a write replaces: the target of a symbolic link, so that the link
// itself stays.
std::string WriteTarget(const char* fileName) {
    struct stat st;
    if (lstat(fileName, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(fileName, nullptr);
        if (real) {
            std::string r(real);
            free(real);
            return r;
        }
    }
    return fileName;
}

// Replaces path by data: temporary file beside it, synced, renamed over it.
// The caller holds the lock, so the one temporary name cannot clash.
bool ReplaceFile(const std::string& path, const std::string& data) {
    std::string tmp = path + ".tmp";
    struct stat st;
    bool existed = stat(path.c_str(), &st) == 0;
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data);
    if (ok && existed) fchmod(fd, st.st_mode & 07777);
    if (ok) ok = fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable.
    std::string dir = ".";
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// Exclusive lock on "<path>.lock" for one read-modify-write.
int LockFile(const std::string& path) {
    std::string lock = path + ".lock";
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

void UnlockFile(int fd) {
    if (fd >= 0) {
        flock(fd, LOCK_UN);
        close(fd);
    }
}

}  // namespace

namespace plat {

struct ProfileBatch::State {
    std::string fileName;  // as the callers spell it
    std::string target;
    int lockFd = -1;
    bool readable = false;
    Doc doc;
    std::vector<Doc::Set> pending;  // writes not yet applied to doc
    bool changed = false;           // doc may differ from original
    std::string original;
    State* prev = nullptr;

    Doc& current() {
        if (!pending.empty()) changed = true;
        doc.setValues(pending);
        pending.clear();
        return doc;
    }

    bool commit() {
        if (lockFd < 0 || !readable) return false;
        if (pending.empty() && !changed) return true;
        std::string data = current().serialize();
        changed = false;
        if (data == original) return true;
        if (!ReplaceFile(target, data)) {
            changed = true;  // tried again when the batch ends
            return false;
        }
        original = std::move(data);
        return true;
    }
};

namespace {
thread_local ProfileBatch::State* t_batch = nullptr;

ProfileBatch::State* ActiveBatch(const char* fileName) {
    for (ProfileBatch::State* s = t_batch; s; s = s->prev)
        if (s->fileName == fileName) return s;
    return nullptr;
}
}  // namespace

ProfileBatch::ProfileBatch(const char* fileName) : state_(new State) {
    state_->fileName = fileName ? fileName : "";
    state_->target = WriteTarget(state_->fileName.c_str());
    if (Replaceable(state_->target)) state_->lockFd = LockFile(state_->target);
    if (state_->lockFd >= 0) {
        bool exists;
        state_->readable = ReadAll(state_->target, &state_->original, &exists);
        if (state_->readable) state_->doc.parse(state_->original);
    }
    state_->prev = t_batch;
    t_batch = state_.get();
}

ProfileBatch::~ProfileBatch() {
    state_->commit();
    UnlockFile(state_->lockFd);
    // Batches end in the reverse order of their start on one thread.
    if (t_batch == state_.get()) t_batch = state_->prev;
}

bool ProfileBatch::ok() const { return state_->lockFd >= 0 && state_->readable; }

bool ProfileBatch::commit() { return state_->commit(); }

}  // namespace plat

namespace {

// The text a reader sees: the open batch's copy on this thread, else the
// file (read into *own). Returns the document to read.
const Doc& LoadForReading(const char* fileName, Doc* own) {
    if (plat::ProfileBatch::State* b = plat::ActiveBatch(fileName)) return b->current();
    std::string bytes;
    bool exists;
    if (ReadAll(fileName, &bytes, &exists)) own->parse(bytes);
    return *own;
}

template <class Fn>
BOOL Modify(const char* fileName, Fn fn) {
    if (plat::ProfileBatch::State* b = plat::ActiveBatch(fileName)) {
        if (b->lockFd < 0 || !b->readable) return FALSE;
        fn(b->current());
        b->changed = true;
        return TRUE;
    }
    std::string target = WriteTarget(fileName);
    if (!Replaceable(target)) return FALSE;
    int lock = LockFile(target);
    if (lock < 0) return FALSE;
    std::string bytes;
    bool exists;
    BOOL ok = FALSE;
    // A file that exists but cannot be read is never replaced: that would
    // lose its keys.
    if (ReadAll(target, &bytes, &exists)) {
        Doc doc;
        doc.parse(bytes);
        fn(doc);
        std::string data = doc.serialize();
        ok = (data == bytes || ReplaceFile(target, data)) ? TRUE : FALSE;
    }
    UnlockFile(lock);
    return ok;
}

// Copies a NUL-separated list ending in an extra NUL, truncated as the
// platform does: at most nSize - 2 characters and two NULs.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD nSize) {
    std::string all;
    for (const std::string& n : names) {
        all += n;
        all += '\0';
    }
    if (all.size() + 1 <= nSize) {
        memcpy(out, all.data(), all.size());
        out[all.size()] = '\0';
        if (all.empty() && nSize > 1) out[1] = '\0';
        return (DWORD)all.size();
    }
    if (nSize < 2) {
        out[0] = '\0';
        return 0;
    }
    memcpy(out, all.data(), nSize - 2);
    out[nSize - 2] = '\0';
    out[nSize - 1] = '\0';
    return nSize - 2;
}

DWORD CopyString(std::string_view s, LPSTR out, DWORD nSize) {
    size_t n = s.size() < nSize - 1 ? s.size() : nSize - 1;
    memcpy(out, s.data(), n);
    out[n] = '\0';
    return (DWORD)n;
}

}  // namespace

namespace {

// The integer reader's rules on a value as found.
UINT ParseInt(std::string_view v, int nDefault) {
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    if (i >= v.size() || v[i] < '0' || v[i] > '9') return (UINT)nDefault;
    UINT n = 0;  // wraps modulo 2^32 like the platform's reader
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10u + (UINT)(v[i] - '0');
    return negative ? 0u - n : n;
}

}  // namespace

namespace plat {

struct ProfileReader::Impl {
    Doc doc;
    // The header line of the first section of each name.
    std::unordered_map<std::string_view, size_t, NoCaseHash, NoCaseEqual> sections;
    // Per section looked up: key -> value of its first such key, quotes off.
    // Made on the first lookup in that section, so that sections nobody
    // asks for cost one look at each line.
    mutable std::unordered_map<size_t, NameMap> keys;

    void index() {
        std::string_view n;
        for (size_t i = 0; i < doc.lines.size(); ++i)
            if (doc.lines[i].section(&n)) sections.emplace(n, i);
    }

    const std::string_view* find(const char* app, const char* key) const {
        auto sec = sections.find(Trim(app));
        if (sec == sections.end()) return nullptr;
        auto [it, added] = keys.try_emplace(sec->second);
        NameMap& map = it->second;
        if (added) {
            size_t end = doc.sectionEnd((long)sec->second);
            std::string_view k, v;
            for (size_t i = sec->second + 1; i < end; ++i)
                if (doc.lines[i].key(&k, &v)) map.emplace(k, Unquote(v));
        }
        auto found = map.find(Trim(key));
        return found == map.end() ? nullptr : &found->second;
    }
};

ProfileReader::ProfileReader(const char* fileName) : impl_(new Impl) {
    if (fileName) {
        const Doc& doc = LoadForReading(fileName, &impl_->doc);
        if (&doc != &impl_->doc) impl_->doc = doc;  // a copy of the batch's text
    }
    impl_->index();
}

ProfileReader::~ProfileReader() = default;

DWORD ProfileReader::getString(const char* app, const char* key, const char* def, char* out, DWORD size) const {
    if (!out || size == 0) return 0;
    const std::string_view* v = app && key ? impl_->find(app, key) : nullptr;
    return CopyString(v ? *v : std::string_view(def ? def : ""), out, size);
}

UINT ProfileReader::getInt(const char* app, const char* key, int def) const {
    const std::string_view* v = app && key ? impl_->find(app, key) : nullptr;
    return v ? ParseInt(*v, def) : (UINT)def;
}

}  // namespace plat

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName) {
    if (!lpReturnedString || nSize == 0) return 0;
    lpReturnedString[0] = '\0';
    if (!lpFileName) return 0;
    if (lpAppName && lpKeyName)
        return plat::ProfileReader(lpFileName).getString(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize);

    Doc own;
    const Doc& doc = LoadForReading(lpFileName, &own);
    if (!lpAppName) {
        std::vector<std::string> names;
        std::string_view n;
        for (const Line& ln : doc.lines)
            if (ln.section(&n)) names.emplace_back(n);
        return CopyList(names, lpReturnedString, nSize);
    }
    long sec = doc.findSection(Trim(lpAppName));
    std::vector<std::string> names;
    if (sec >= 0) {
        size_t end = doc.sectionEnd(sec);
        std::string_view k;
        for (size_t i = (size_t)sec + 1; i < end; ++i)
            if (doc.lines[i].key(&k, nullptr)) names.emplace_back(k);
    }
    return CopyList(names, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, int nDefault, LPCSTR lpFileName) {
    if (!lpAppName || !lpKeyName || !lpFileName) return (UINT)nDefault;
    return plat::ProfileReader(lpFileName).getInt(lpAppName, lpKeyName, nDefault);
}

BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
    if (!lpFileName) return FALSE;
    if (!lpAppName) return (!lpKeyName && !lpString) ? TRUE : FALSE;  // "flush": nothing is cached
    // Names as readers see them: one line, without blanks around them.
    std::string app(Trim(OneLine(lpAppName)));
    if (!lpKeyName) return Modify(lpFileName, [&](Doc& d) { d.deleteSection(app); });
    std::string key(Trim(OneLine(lpKeyName)));
    if (!lpString) return Modify(lpFileName, [&](Doc& d) { d.deleteKey(app, key); });
    std::string value = OneLine(lpString);
    // In a batch the write waits for the next read or the end, so that a
    // whole save is one pass over the file.
    if (plat::ProfileBatch::State* b = plat::ActiveBatch(lpFileName)) {
        if (b->lockFd < 0 || !b->readable) return FALSE;
        b->pending.push_back({std::move(app), std::move(key), std::move(value)});
        return TRUE;
    }
    return Modify(lpFileName, [&](Doc& d) { d.setValue(app, key, value); });
}

namespace plat {
bool ProfilePathFits(const char* path) {
    if (!path || !*path) return false;
    const size_t kSuffix = sizeof ".lock" - 1;  // the longest name added beside it
    size_t len = strlen(path);
    if (len + kSuffix >= PATH_MAX) return false;
    size_t name = 0;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (name + kSuffix > NAME_MAX) return false;
            if (*p == '\0') return true;
            name = 0;
        } else {
            ++name;
        }
    }
}

bool SeedProfileFile(const char* to, const char* from) {
    struct stat st;
    if (!to || lstat(to, &st) == 0) return true;
    std::string bytes;
    bool exists;
    if (!from || !ReadAll(from, &bytes, &exists) || !exists) return true;
    std::string tmpl = std::string(to) + ".XXXXXX";
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    // link() never replaces: a file another writer made meanwhile stays.
    if (ok) ok = link(tmpl.c_str(), to) == 0 || errno == EEXIST;
    unlink(tmpl.c_str());
    return ok;
}

bool DeleteProfileFile(const char* fileName) {
    if (!fileName) return false;
    std::string target = WriteTarget(fileName);
    int lock = LockFile(target);
    bool ok = unlink(fileName) == 0 || errno == ENOENT;
    UnlockFile(lock);
    return ok;
}
}  // namespace plat
