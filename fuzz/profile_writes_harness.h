// What the profile-writes fuzz target does with one input, shared with the
// test that replays its corpus: the input is a settings file; it is read as
// lists, and written to two ways (one write at a time and one batch), which
// must leave the same file, in which every written key reads back as written.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "platform/win32.h"

namespace profilewrites {

[[noreturn]] inline void Broken(const char* what) {
    fprintf(stderr, "profile promise broken: %s\n", what);
    abort();
}

// A folder of this process's own for the files (in memory where there is
// one), removed at exit. Never destroyed itself, so the exit handler can use it.
inline const std::string& Folder() {
    static const std::string* dir = [] {
        std::string tmpl = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/profile-writes-fuzz.XXXXXX";
        if (!mkdtemp(tmpl.data())) Broken("no folder for the files");
        auto* d = new std::string(tmpl);
        atexit([] {
            const std::string& folder = Folder();
            for (const char* f : {"/a.ini", "/a.ini.lock", "/b.ini", "/b.ini.lock"}) unlink((folder + f).c_str());
            rmdir(folder.c_str());
        });
        return d;
    }();
    return *dir;
}

inline void Put(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), (long)size);
}

inline std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The names of a NUL-separated list (sections or keys).
inline std::vector<std::string> Names(const char* app, const std::string& file) {
    static char buf[1 << 18];  // more than any input holds
    DWORD n = GetPrivateProfileStringA(app, nullptr, "", buf, sizeof buf, file.c_str());
    if (n >= sizeof buf - 2) Broken("list longer than its input");
    std::vector<std::string> out;
    for (const char* p = buf; *p; p += strlen(p) + 1) out.emplace_back(p);
    return out;
}

// A name can be written back under the same spelling: it has no byte that
// ends a line or a C string.
inline bool Writable(const std::string& name) { return name.find_first_of("\r\n") == std::string::npos; }

// A name as the profile compares it: without blanks around it.
inline std::string Bare(const std::string& name) {
    size_t b = name.find_first_not_of(" \t"), e = name.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
}

inline void Run(const uint8_t* data, size_t size) {
    const std::string a = Folder() + "/a.ini", b = Folder() + "/b.ini";
    Put(a, data, size);

    // Reading: fixed buffers stay terminated within their size.
    char small[8];
    memset(small, 'X', sizeof small);
    std::vector<std::string> sections = Names(nullptr, a);
    for (size_t i = 0; i < sections.size() && i < 4; i++) {
        DWORD n = GetPrivateProfileStringA(sections[i].c_str(), nullptr, "", small, sizeof small, a.c_str());
        // Whole or cut, a list ends in two NULs within its buffer.
        bool ended = n < sizeof small && small[n] == '\0' &&
                     ((n > 0 && small[n - 1] == '\0') || (n + 1 < sizeof small && small[n + 1] == '\0'));
        if (!ended) Broken("list not ended by two NULs");
        for (const std::string& key : Names(sections[i].c_str(), a)) {
            DWORD n = GetPrivateProfileStringA(sections[i].c_str(), key.c_str(), "", small, sizeof small, a.c_str());
            if (n >= sizeof small || small[n] != '\0') Broken("value not terminated");
            GetPrivateProfileIntA(sections[i].c_str(), key.c_str(), 0, a.c_str());
        }
    }

    // Writing: a few keys named after what the file holds, and new ones.
    struct Write {
        std::string app, key, value;
    };
    std::vector<Write> writes;
    for (size_t i = 0; i < sections.size() && i < 3; i++) {
        if (!Writable(sections[i])) continue;
        std::vector<std::string> keys = Names(sections[i].c_str(), a);
        if (!keys.empty() && Writable(keys[0])) writes.push_back({sections[i], keys[0], "v" + std::to_string(i)});
        writes.push_back({sections[i], "NEW_KEY", "n" + std::to_string(i)});
    }
    writes.push_back({"NEW_SECTION", "K", "k"});
    if (!sections.empty() && Writable(sections[0])) writes.push_back({sections[0], "NEW_KEY", "again"});

    Put(b, data, size);
    for (const Write& w : writes)
        if (!WritePrivateProfileStringA(w.app.c_str(), w.key.c_str(), w.value.c_str(), a.c_str()))
            Broken("a write failed");
    {
        plat::ProfileBatch batch(b.c_str());
        for (const Write& w : writes)
            if (!WritePrivateProfileStringA(w.app.c_str(), w.key.c_str(), w.value.c_str(), b.c_str()))
                Broken("a batch write failed");
        if (!batch.commit()) Broken("the batch did not commit");
    }
    if (Get(a) != Get(b)) Broken("a batch and single writes left different files");

    // Every key reads back with the last value written to it.
    plat::ProfileReader reader(a.c_str());
    for (const Write& w : writes) {
        const Write* last = &w;
        for (const Write& later : writes)
            if (strcasecmp(Bare(later.app).c_str(), Bare(w.app).c_str()) == 0 &&
                strcasecmp(Bare(later.key).c_str(), Bare(w.key).c_str()) == 0)
                last = &later;
        char value[64];
        reader.getString(w.app.c_str(), w.key.c_str(), "<missing>", value, sizeof value);
        if (last->value != value) Broken("a written key does not read back");
    }
}

}  // namespace profilewrites
