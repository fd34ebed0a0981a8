// What the settings-file fuzz target does with one input, shared with the test
// that replays its corpus: the input is the whole text of an INI file; every
// section and key named in it, and a few fixed ones, are read back through the
// private-profile calls with several buffer sizes (through one reading of the
// file, and some through the calls that read it anew, which must agree), and
// one key is written and read again (now and then). Reads must stay inside
// their buffers and end in a NUL; a plain value written must read back as
// written.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "platform/win32.h"

namespace profileharness {

[[noreturn]] inline void Broken(const char* what) {
    fprintf(stderr, "profile promise broken: %s\n", what);
    abort();
}

// Section and key names of the text: "[name]" lines and "name=" lines.
inline void NamesOf(const std::string& text, std::vector<std::string>& sections, std::vector<std::string>& keys) {
    size_t pos = 0;
    while (pos < text.size() && sections.size() + keys.size() < 16) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() > 200) continue;
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find(']');
            if (close != std::string::npos) sections.push_back(line.substr(1, close - 1));
        } else if (size_t eq = line.find('='); eq != std::string::npos) {
            keys.push_back(line.substr(0, eq));
        }
    }
}

// Reads szSection/szKey into buffers of several sizes and checks the bounds.
inline void ReadChecked(const plat::ProfileReader& reader, const char* szSection, const char* szKey) {
    static const DWORD kSizes[] = {1, 7, 4096};
    for (DWORD n : kSizes) {
        std::vector<char> buf(n + 16, '\x7f');
        DWORD got = reader.getString(szSection, szKey, "dflt", buf.data(), n);
        if (got >= n && !(n == 0 && got == 0)) Broken("result as long as the buffer");
        if (buf[got] != '\0') Broken("result not terminated");
        if (strlen(buf.data()) > got) Broken("text longer than its length");
        for (size_t i = n; i < buf.size(); ++i)
            if (buf[i] != '\x7f') Broken("write past the buffer");
    }
    (void)reader.getInt(szSection, szKey, -7);
}

// The calls that read the file anew for each key give what one reading gives.
inline void ReadThroughFileCalls(const plat::ProfileReader& reader, const char* szSection, const char* szKey,
                                 const char* szFile) {
    for (DWORD n : {7u, 4096u}) {
        std::vector<char> once(n), anew(n + 16, '\x7f');
        DWORD a = reader.getString(szSection, szKey, "dflt", once.data(), n);
        DWORD b = GetPrivateProfileStringA(szSection, szKey, "dflt", anew.data(), n, szFile);
        if (a != b || strcmp(once.data(), anew.data()) != 0) Broken("a file call and one reading differ");
        for (size_t i = n; i < anew.size(); ++i)
            if (anew[i] != '\x7f') Broken("write past the buffer");
    }
    if (reader.getInt(szSection, szKey, -7) != GetPrivateProfileIntA(szSection, szKey, -7, szFile))
        Broken("a file call and one reading give different numbers");
}

// One input; szFile is a scratch file the caller owns (rewritten here).
inline void Run(const uint8_t* data, size_t size, const char* szFile) {
    std::string text(reinterpret_cast<const char*>(data), size);
    FILE* f = fopen(szFile, "wb");
    if (!f) return;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);

    std::vector<std::string> sections = {"SYSTEM", "system", "", "EFFECT"};
    std::vector<std::string> keys = {"BITMAP_PATH", "POSE_SECOND", "", "EFFECT_0000"};
    NamesOf(text, sections, keys);
    // Every pair through one reading of the file; the pairs of the same
    // rank, and those with the last name of either list, through the calls
    // that read the file again each time as well.
    {
        const plat::ProfileReader reader(szFile);
        for (size_t i = 0; i < sections.size(); ++i)
            for (size_t j = 0; j < keys.size(); ++j) {
                ReadChecked(reader, sections[i].c_str(), keys[j].c_str());
                if (i == j || i + 1 == sections.size() || j + 1 == keys.size())
                    ReadThroughFileCalls(reader, sections[i].c_str(), keys[j].c_str(), szFile);
            }
    }

    // A plain value written into a section reads back as written
    // (for one input in 32: a write syncs the file, which is slow).
    if (size == 0 || (data[0] & 31) != 0) return;
    // The last section named, as the C string the calls see, when it is a
    // name a writer can put between brackets (no control characters, no
    // bracket, no blank at either end); else the fixed one.
    std::string section = sections.back().c_str();
    bool plain = !section.empty() && section.front() != ' ' && section.back() != ' ';
    for (unsigned char c : section) plain = plain && c >= 0x20 && c != '[' && c != ']' && c != 0x7f;
    if (!plain) section = "SYSTEM";
    if (!WritePrivateProfileStringA(section.c_str(), "FUZZ_KEY", "value_42", szFile)) return;
    char back[64] = "";
    GetPrivateProfileStringA(section.c_str(), "FUZZ_KEY", "", back, sizeof back, szFile);
    if (strcmp(back, "value_42") != 0) Broken("written value does not read back");
}

}  // namespace profileharness
