// What the MCI command fuzz target does with one input, shared with the test
// that replays its corpus: the input is parsed as a command string, and as
// the parts the music player puts into its own commands (a file path, a CD
// drive, track numbers); every parse must keep the promises of
// mci_parse.h, give back what was put in, and parse again the same when the
// command is written out anew in its plain form.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/audio/mci_parse.h"

namespace fuzzharness {

[[noreturn]] inline void MciBroken(const char* what, const std::string& command) {
    fprintf(stderr, "MCI parse promise broken: %s\n  command: \"%s\"\n", what, command.c_str());
    abort();
}

inline bool MciBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool KnownMciError(MCIERROR e) {
    switch (e) {
        case 0:
        case MCIERR_UNRECOGNIZED_KEYWORD:
        case MCIERR_UNRECOGNIZED_COMMAND:
        case MCIERR_INVALID_DEVICE_NAME:
        case MCIERR_MISSING_PARAMETER:
        case MCIERR_OUTOFRANGE:
        case MCIERR_BAD_TIME_FORMAT:
        case MCIERR_INVALID_FILE:
            return true;
        default:
            return false;
    }
}

inline std::string MciLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// The command in its plain form: what the parse of c says, written out.
inline std::string PlainMciCommand(const plat::audio::MciCommand& c) {
    using plat::audio::MciVerb;
    switch (c.verb) {
        case MciVerb::Open:
            return "open \"" + c.element + "\"" + (c.typeName.empty() ? "" : " type " + c.typeName) + " alias " +
                   c.device;
        case MciVerb::Play: {
            std::string s = "play " + c.device;
            if (c.from >= 0) s += " from " + std::to_string(c.from);
            if (c.to >= 0) s += " to " + std::to_string(c.to);
            return s + (c.notify ? " notify" : "");
        }
        case MciVerb::Close: return c.all ? "close all" : "close " + c.device;
        case MciVerb::Stop: return "stop " + c.device;
        case MciVerb::Set: return "set " + c.device + " time format " + (c.tmsf ? "tmsf" : "ms");
        case MciVerb::Status:
            return "status " + c.device +
                   (c.item == plat::audio::MciStatusItem::CurrentTrack ? " current track" : " number of tracks");
        case MciVerb::Unknown: break;
    }
    return "";
}

inline void CheckMciParse(const std::string& command, const plat::audio::MciCommand& c) {
    using plat::audio::MciVerb;
    if (!KnownMciError(c.error) || !KnownMciError(c.laterError)) MciBroken("unknown error code", command);
    if (c.error && c.laterError) MciBroken("two errors", command);
    // The verb is the first word, whatever its case.
    size_t b = 0;
    while (b < command.size() && MciBlank(command[b])) b++;
    size_t e = b;
    while (e < command.size() && !MciBlank(command[e])) e++;
    const std::string first = MciLower(command.substr(b, e - b));
    static const char* const kVerbs[] = {"open", "play", "close", "stop", "set", "status"};
    MciVerb expected = MciVerb::Unknown;
    for (int i = 0; i < 6; i++)
        if (first == kVerbs[i]) expected = (MciVerb)i;
    if (c.verb != expected) MciBroken("verb is not the first word", command);
    if (c.verb == MciVerb::Unknown && c.error != MCIERR_UNRECOGNIZED_COMMAND) MciBroken("unknown verb accepted", command);
    if (c.error) return;

    // A device name is one word; an open's alias holds no quote.
    if (c.all != c.device.empty()) MciBroken("device name missing", command);
    for (char ch : c.device)
        if (MciBlank(ch)) MciBroken("blank in a device name", command);
    if (c.verb == MciVerb::Open) {
        if (c.element.empty()) MciBroken("open without an element", command);
        if (c.device.find('"') != std::string::npos) MciBroken("quote in an alias", command);
        if (MciLower(c.typeName) != c.typeName) MciBroken("type name not in lower case", command);
        const bool cd = c.typeName == "cdaudio";
        const bool file = c.typeName.empty() || c.typeName == "waveaudio" || c.typeName == "sequencer" ||
                          c.typeName == "mpegvideo";
        if ((c.type == plat::audio::MciOpenType::Cd) != cd || (c.type == plat::audio::MciOpenType::File) != file)
            MciBroken("device type and type name disagree", command);
    }
    if (c.from < -1 || c.to < -1 || c.from > 999999999 || c.to > 999999999) MciBroken("position out of range", command);
    if (c.laterError) return;

    // Written out plainly, the command parses the same.
    if (c.verb == MciVerb::Status && c.item == plat::audio::MciStatusItem::Other) return;
    const std::string plain = PlainMciCommand(c);
    const plat::audio::MciCommand p = plat::audio::ParseMciCommand(plain);
    if (p.error || p.laterError || p.verb != c.verb || p.device != c.device || p.all != c.all ||
        p.element != c.element || p.typeName != c.typeName || p.type != c.type || p.notify != c.notify ||
        p.from != c.from || p.to != c.to || p.tmsf != c.tmsf || p.item != c.item)
        MciBroken("the plain form parses differently", command + "\" / \"" + plain);
}

inline plat::audio::MciCommand ParseChecked(const std::string& command) {
    plat::audio::MciCommand c = plat::audio::ParseMciCommand(command);
    CheckMciParse(command, c);
    return c;
}

// One input. Returns true when it parsed as a command without error.
inline bool RunMci(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool ok = ParseChecked(text).error == 0;

    // The commands are C strings: what follows a NUL is never seen.
    const std::string s = text.substr(0, text.find('\0'));

    // The input as a file path in the player's open command: the path comes
    // back whole, whatever it holds.
    {
        const plat::audio::MciCommand c = ParseChecked("open \"" + s + "\" alias mciorrelun");
        if (s.empty() ? c.error != MCIERR_MISSING_PARAMETER
                      : c.error || c.element != s || c.device != "mciorrelun" || !c.typeName.empty())
            MciBroken("a quoted path does not come back whole", s);
    }
    // The input as the CD drive: the drive comes back without blanks around
    // it (and without the quotes around it, when it is quoted whole); a
    // drive that is empty, or holds any other quote, is refused.
    {
        const plat::audio::MciCommand c = ParseChecked("open " + s + " type cdaudio alias mciorrelun");
        size_t b = 0, e = s.size();
        while (b < e && MciBlank(s[b])) b++;
        while (e > b && MciBlank(s[e - 1])) e--;
        std::string drive = s.substr(b, e - b);
        MCIERROR expected = 0;
        if (drive.size() >= 2 && drive.front() == '"' && drive.back() == '"')
            drive = drive.substr(1, drive.size() - 2);
        else if (drive.find('"') != std::string::npos)
            expected = MCIERR_INVALID_FILE;
        if (!expected && drive.empty()) expected = MCIERR_MISSING_PARAMETER;
        if (c.error != expected || (!expected && (c.element != drive || c.type != plat::audio::MciOpenType::Cd)))
            MciBroken("a drive does not come back", s);
    }
    // Track numbers as the player writes them.
    if (size >= 8) {
        int t, u;
        memcpy(&t, data, 4);
        memcpy(&u, data + 4, 4);
        const plat::audio::MciCommand c =
            ParseChecked("play mciorrelun from " + std::to_string(t) + " to " + std::to_string(u) + " notify");
        const bool fits = t >= 0 && t <= 999999999 && u >= 0 && u <= 999999999;
        if (fits ? c.laterError || c.from != t || c.to != u || !c.notify : c.laterError != MCIERR_OUTOFRANGE)
            MciBroken("track numbers do not come back", s);
    }
    return ok;
}

}  // namespace fuzzharness
