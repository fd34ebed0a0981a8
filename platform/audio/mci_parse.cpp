// MCI command strings: words are separated by blanks (space, tab, CR, LF),
// verbs and keywords compare without regard to ASCII case, and an open's
// element may be put in double quotes (then it may hold blanks and the word
// "alias"): the alias is always the last word, after the keyword alias.
#include "platform/audio/mci_parse.h"

#include <cctype>
#include <vector>

namespace {

using plat::audio::MciCommand;
using plat::audio::MciOpenType;
using plat::audio::MciStatusItem;
using plat::audio::MciVerb;

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// above 127 can have.
std::string Lower(std::string s) {
    for (auto& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Double quotes mean nothing here, so a quoted name with blanks would come apart; that is why open
// is parsed from the raw text instead.
std::vector<std::string> SplitWords(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlank(s[i])) i++;
        size_t j = i;
        while (j < s.size() && !IsBlank(s[j])) j++;
        // After trailing blanks i and j both stand at the end, so this test keeps an empty word
        // out of the list.
        if (j > i) words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

std::string TrimRight(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) n--;
    return s.substr(0, n);
}

// Splits the last blank-separated word off s; false when there is none.
bool PopLastWord(std::string& s, std::string& word) {
    // Works on a copy, so s and word stay as they were when false is returned.
    std::string t = TrimRight(s);
    size_t j = t.size();
    size_t i = j;
    while (i > 0 && !IsBlank(t[i - 1])) i--;
    if (i == j) return false;
    word = t.substr(i, j - i);
    // The blanks before the popped word stay on s; the next call trims them, but other users of s
    // must do so themselves.
    s = t.substr(0, i);
    return true;
}

// A decimal number of at most 9 digits, no sign.
bool ParseNumber(const std::string& s, int* value) {
    // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below can't
    // overflow.
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// What follows "open": [element] [type <t>] alias <a>, taken from the end.
void ParseOpen(const std::string& rest, MciCommand& c) {
    std::string head = rest;
    std::string word;
    // The order of the tests counts: the alias is popped first, then the keyword before it. For
    // "open alias" the first pop takes "alias" as the device and the second fails, hence the
    // clear.
    if (!PopLastWord(head, c.device) || !PopLastWord(head, word) || Lower(word) != "alias") {
        c.device.clear();
        c.error = MCIERR_MISSING_PARAMETER;
        return;
    }
    // A quote here means the split fell inside a quoted element: open "x alias y" pops y" as the
    // alias.
    if (c.device.find('"') != std::string::npos) {
        c.error = MCIERR_INVALID_DEVICE_NAME;
        return;
    }
    head = TrimRight(head);
    // A closing quote at the end means no type follows, so the word "type" inside a quoted name
    // isn't taken for the keyword.
    if (!head.empty() && head.back() != '"') {
        // Pops from a copy, so head keeps its last words when they turn out not to be a type
        // clause.
        std::string t = head, typeName, typeWord;
        if (PopLastWord(t, typeName) && PopLastWord(t, typeWord) && Lower(typeWord) == "type") {
            c.typeName = Lower(typeName);
            head = TrimRight(t);
        }
    }
    size_t start = 0;
    while (start < head.size() && IsBlank(head[start])) start++;
    head = head.substr(start);
    // The size test stops a lone quote from counting as both opening and closing; it ends up as an
    // invalid file instead.
    if (head.size() >= 2 && head.front() == '"' && head.back() == '"') {
        c.element = head.substr(1, head.size() - 2);
    } else if (head.find('"') != std::string::npos) {
        c.error = MCIERR_INVALID_FILE;
        return;
    } else {
        // An unquoted element may still hold blanks: open my song.mid alias a gives "my song.mid".
        c.element = head;
    }
    // Reached for "" and also for open type waveaudio alias a, where the type clause uses up all
    // of head.
    if (c.element.empty()) {
        c.error = MCIERR_MISSING_PARAMETER;
        return;
    }
    const std::string& t = c.typeName;
    if (t == "cdaudio")
        c.type = MciOpenType::Cd;
    else if (t.empty() || t == "waveaudio" || t == "sequencer" || t == "mpegvideo")
        c.type = MciOpenType::File;
    else
        c.type = MciOpenType::Unknown;
}

// play <a> [from <n>] [to <m>] [notify], the keywords in any order.
void ParsePlay(const std::vector<std::string>& w, MciCommand& c) {
    if (w.size() < 2) {
        c.error = MCIERR_MISSING_PARAMETER;
        return;
    }
    c.device = w[1];
    for (size_t i = 2; i < w.size(); i++) {
        std::string k = Lower(w[i]);
        if (k == "notify") {
            c.notify = true;
        } else if ((k == "from" || k == "to") && i + 1 < w.size()) {
            int v;
            // The increment consumes the number, so the loop goes on with the word after it. A
            // sign fails too: from -5 is out of range.
            if (!ParseNumber(w[++i], &v)) {
                c.laterError = MCIERR_OUTOFRANGE;
                return;
            }
            (k == "from" ? c.from : c.to) = v;
        } else if (k == "from" || k == "to") {
            c.laterError = MCIERR_MISSING_PARAMETER;
            return;
        } else {
            c.laterError = MCIERR_UNRECOGNIZED_KEYWORD;
            return;
        }
    }
}

}  // namespace

namespace plat::audio {

MciCommand ParseMciCommand(const std::string& cmd) {
    MciCommand c;
    size_t start = 0;
    while (start < cmd.size() && IsBlank(cmd[start])) start++;
    size_t verbEnd = start;
    while (verbEnd < cmd.size() && !IsBlank(cmd[verbEnd])) verbEnd++;
    const std::string verb = Lower(cmd.substr(start, verbEnd - start));
    if (verb == "open") {
        c.verb = MciVerb::Open;
        // Passes the untouched remainder, since blanks inside a quoted element must survive.
        ParseOpen(cmd.substr(verbEnd), c);
        return c;
    }

    const std::vector<std::string> w = SplitWords(cmd);
    // An empty or all-blank command ends here, with the verb left Unknown.
    if (w.empty()) {
        c.error = MCIERR_UNRECOGNIZED_COMMAND;
        return c;
    }
    if (verb == "play") {
        c.verb = MciVerb::Play;
        ParsePlay(w, c);
    } else if (verb == "close" || verb == "stop") {
        c.verb = verb == "close" ? MciVerb::Close : MciVerb::Stop;
        // Only close treats "all" specially; stop all names a device called "all".
        if (w.size() != 2)
            c.error = MCIERR_MISSING_PARAMETER;
        else if (c.verb == MciVerb::Close && Lower(w[1]) == "all")
            c.all = true;
        else
            c.device = w[1];
    } else if (verb == "set") {
        c.verb = MciVerb::Set;
        if (w.size() != 5 || Lower(w[2]) != "time" || Lower(w[3]) != "format") {
            c.error = MCIERR_UNRECOGNIZED_KEYWORD;
            return c;
        }
        c.device = w[1];
        const std::string f = Lower(w[4]);
        if (f == "tmsf")
            c.tmsf = true;
        else if (f != "ms" && f != "milliseconds")
            c.laterError = MCIERR_BAD_TIME_FORMAT;
    } else if (verb == "status") {
        c.verb = MciVerb::Status;
        if (w.size() < 3) {
            c.error = MCIERR_MISSING_PARAMETER;
            return c;
        }
        c.device = w[1];
        std::string what;
        // Rejoining with single spaces in lower case lets "Current   TRACK" match "current track".
        // Other wordings become Other without an error.
        for (size_t i = 2; i < w.size(); i++) what += (i > 2 ? " " : "") + Lower(w[i]);
        c.item = what == "current track"      ? MciStatusItem::CurrentTrack
                 : what == "number of tracks" ? MciStatusItem::NumberOfTracks
                                              : MciStatusItem::Other;
    } else {
        c.error = MCIERR_UNRECOGNIZED_COMMAND;
    }
    return c;
}

}  // namespace plat::audio
