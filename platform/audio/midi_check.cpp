// The check every MIDI file passes before a parser sees it: the header, and
// every chunk and every event of every track, walked within the file's
// bounds. Needs nothing but the bytes (the fuzz target links it alone).
#include <cstring>

#include "platform/audio/midi_check.h"

namespace plat::audio {

namespace {

uint32_t Be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// A variable-length quantity of at most four bytes; false past `end`.
bool ReadVarLen(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        if (p >= end) return false;
        uint8_t b = *p++;
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

bool TrackIsWhole(const uint8_t* p, const uint8_t* end) {
    uint8_t running = 0;
    while (p < end) {
        uint32_t delta;
        if (!ReadVarLen(p, end, &delta) || p >= end) return false;
        uint8_t status = *p;
        if (status & 0x80) {
            p++;
        } else if (running == 0) {
            return false;  // data without a status
        } else {
            status = running;
        }
        if (status == 0xFF) {
            if (p >= end) return false;
            uint8_t type = *p++;
            uint32_t length;
            if (!ReadVarLen(p, end, &length) || length > (uint32_t)(end - p)) return false;
            p += length;
            if (type == 0x2F) return true;  // end of track
            running = 0;
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t length;
            if (!ReadVarLen(p, end, &length) || length > (uint32_t)(end - p)) return false;
            p += length;
            running = 0;
        } else if (status >= 0xF1) {
            return false;  // system common and real-time messages have no place in a file
        } else {
            int data = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if ((uint32_t)(end - p) < (uint32_t)data) return false;
            for (int i = 0; i < data; i++)
                if (p[i] & 0x80) return false;
            p += data;
            running = status;
        }
    }
    return true;  // a track without its end-of-track event ends with its chunk
}

}  // namespace

bool MidiFileIsWhole(const uint8_t* data, size_t size) {
    if (size < 14 || memcmp(data, "MThd", 4) != 0) return false;
    uint32_t headerLength = Be32(data + 4);
    if (headerLength < 6 || headerLength > size - 8) return false;
    unsigned format = (unsigned)data[8] << 8 | data[9];
    unsigned tracks = (unsigned)data[10] << 8 | data[11];
    unsigned division = (unsigned)data[12] << 8 | data[13];
    if (format > 2 || tracks == 0 || division == 0) return false;
    const uint8_t* p = data + 8 + headerLength;
    const uint8_t* end = data + size;
    unsigned found = 0;
    while ((size_t)(end - p) >= 8) {
        uint32_t length = Be32(p + 4);
        if (length > (size_t)(end - p) - 8) return false;
        if (memcmp(p, "MTrk", 4) == 0) {
            if (!TrackIsWhole(p + 8, p + 8 + length)) return false;
            found++;
        }
        p += 8 + length;
    }
    return found > 0 && found >= tracks;
}

}  // namespace plat::audio
