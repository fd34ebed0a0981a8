#include "platform/window/render_png.h"

#include <endian.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace plat {
namespace {

constexpr int kLitLenSymbols = 286;  // literals, end of block, 29 length codes
constexpr int kEndOfBlock = 256;
constexpr int kMaxBits = 15;         // longest literal/length code
constexpr int kMaxLengthBits = 7;    // longest code of the code-length alphabet
constexpr size_t kBlockBytes = (size_t)128 << 10;
constexpr size_t kStoredMax = 65535;
constexpr int kMaxRun = 258;

struct LengthCode {
    uint16_t symbol;
    uint8_t extraBits;
    uint16_t extra;
};

// Deflate's length symbols for the run lengths 3 to 258.
struct LengthTable {
    LengthCode code[kMaxRun + 1] = {};
    uint8_t extraBitsOf[29] = {};
    constexpr LengthTable() {
        constexpr uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        constexpr uint8_t bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (int c = 0; c < 29; ++c) {
            extraBitsOf[c] = bits[c];
            // 258 has a code of its own (285), not the last one of 284's range.
            const int last = c == 27 ? 257 : base[c] + (1 << bits[c]) - 1;
            for (int len = base[c]; len <= last; ++len)
                code[len] = {(uint16_t)(257 + c), bits[c], (uint16_t)(len - base[c])};
        }
    }
};
constexpr LengthTable kLengths;

// Optimal prefix-code lengths of at most maxBits bits for symbols [0, n)
// with the given counts (0 for a symbol without a count). Ties are broken
// by symbol, so the same counts always give the same code. At least two
// symbols get a code, as a one-symbol tree cannot be written.
void MakeLengths(const uint32_t* freq, int n, int maxBits, uint8_t* lens) {
    struct Leaf {
        uint32_t freq;
        uint16_t symbol;
    };
    Leaf leaves[kLitLenSymbols];
    int m = 0;
    for (int s = 0; s < n; ++s)
        if (freq[s]) leaves[m++] = {freq[s], (uint16_t)s};
    std::fill(lens, lens + n, 0);
    if (m < 2) {
        const int s = m ? leaves[0].symbol : 0;
        lens[s] = 1;
        lens[s == 0 ? 1 : 0] = 1;
        return;
    }
    std::sort(leaves, leaves + m,
              [](const Leaf& a, const Leaf& b) { return a.freq != b.freq ? a.freq < b.freq : a.symbol < b.symbol; });
    // Two queues: the sorted leaves and the inner nodes in the order they are
    // made (their weights never decrease). Node i < m is leaf i.
    uint64_t weight[2 * kLitLenSymbols];
    int parent[2 * kLitLenSymbols];
    for (int i = 0; i < m; ++i) weight[i] = leaves[i].freq;
    int leaf = 0, inner = m;
    auto take = [&](int made) {
        if (leaf < m && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    for (int made = m; made < 2 * m - 1; ++made) {
        const int a = take(made);
        const int b = take(made);
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
    }
    int depth[2 * kLitLenSymbols];
    depth[2 * m - 2] = 0;
    int count[kMaxBits + 1] = {};
    for (int i = 2 * m - 3; i >= 0; --i) {
        depth[i] = depth[parent[i]] + 1;
        if (i < m) ++count[std::min(depth[i], maxBits)];
    }
    // Codes pushed up to maxBits overfill the tree; each step takes one
    // longest code away and splits a shorter leaf in two, which keeps the
    // number of codes and lowers the fill by one longest code's share.
    uint32_t fill = 0;
    for (int b = 1; b <= maxBits; ++b) fill += (uint32_t)count[b] << (maxBits - b);
    while (fill > (1u << maxBits)) {
        --count[maxBits];
        for (int b = maxBits - 1; b > 0; --b)
            if (count[b]) {
                --count[b];
                count[b + 1] += 2;
                break;
            }
        --fill;
    }
    // The rarest symbols get the longest codes.
    int next = 0;
    for (int b = maxBits; b >= 1; --b)
        for (int k = 0; k < count[b]; ++k) lens[leaves[next++].symbol] = (uint8_t)b;
}

// Canonical codes for the lengths, bit-reversed as deflate sends them.
void MakeCodes(const uint8_t* lens, int n, uint16_t* codes) {
    int count[kMaxBits + 1] = {};
    for (int s = 0; s < n; ++s) ++count[lens[s]];
    count[0] = 0;
    uint32_t next[kMaxBits + 2] = {};
    uint32_t code = 0;
    for (int b = 1; b <= kMaxBits; ++b) {
        code = (code + (uint32_t)count[b - 1]) << 1;
        next[b] = code;
    }
    for (int s = 0; s < n; ++s) {
        const int len = lens[s];
        if (!len) {
            codes[s] = 0;
            continue;
        }
        uint32_t c = next[len]++, r = 0;
        for (int b = 0; b < len; ++b, c >>= 1) r = (r << 1) | (c & 1);
        codes[s] = (uint16_t)r;
    }
}

// Least significant bit first, as deflate packs its bits. Every put writes
// the whole pending word, so the buffer needs 8 bytes of room beyond the
// last byte (the caller sizes it).
struct BitWriter {
    uint8_t* p;
    uint64_t acc = 0;
    int n = 0;
    explicit BitWriter(uint8_t* out) : p(out) {}
    // At most 56 bits at a time.
    void put(uint64_t bits, int count) {
        acc |= bits << n;
        n += count;
        const uint64_t word = htole64(acc);
        std::memcpy(p, &word, 8);
        const int whole = n >> 3;
        p += whole;
        acc >>= 8 * whole;  // n was below 64, so fewer than 8 bytes went out
        n &= 7;
    }
    // Pads to a whole byte.
    void align() {
        if (n) {
            *p++ = (uint8_t)acc;
            acc = 0;
            n = 0;
        }
    }
};

// Walks the block's data as literals and runs: eight bytes at a time, a
// run starts where all eight repeat the pixel before them and goes on as
// long as the bytes do. Both passes over a block (counting, then writing)
// take the same steps, so nothing needs to be kept between them.
template <typename Visit>
void Scan(const uint8_t* data, size_t begin, size_t end, Visit& v) {
    size_t i = begin;
    // The first pixel of the stream has nothing to repeat.
    if (i < 3) {
        const size_t n = std::min<size_t>(3, end) - i;
        v.literals(data + i, n);
        i += n;
    }
    while (i + 8 <= end) {
        uint64_t a, b;
        std::memcpy(&a, data + i, 8);
        std::memcpy(&b, data + i - 3, 8);
        if (a != b) {
            v.literals(data + i, 8);
            i += 8;
            continue;
        }
        const size_t limit = std::min<size_t>(kMaxRun, end - i);
        size_t len = 8;
        while (len + 8 <= limit) {
            std::memcpy(&a, data + i + len, 8);
            std::memcpy(&b, data + i + len - 3, 8);
            if (const uint64_t x = a ^ b) {
                len += (size_t)(__builtin_ctzll(x) >> 3);
                goto measured;
            }
            len += 8;
        }
        while (len < limit && data[i + len] == data[i + len - 3]) ++len;
    measured:
        v.run(len);
        i += len;
    }
    if (i < end) v.literals(data + i, end - i);
}

// The first pass: how often each symbol comes.
struct Counter {
    // Four counts a literal, so that runs of one value do not wait on the
    // same counter.
    uint32_t lit[4][256] = {};
    uint32_t* freq;
    explicit Counter(uint32_t* f) : freq(f) {}
    void literals(const uint8_t* p, size_t n) {
        size_t j = 0;
        for (; j + 4 <= n; j += 4) {
            ++lit[0][p[j]];
            ++lit[1][p[j + 1]];
            ++lit[2][p[j + 2]];
            ++lit[3][p[j + 3]];
        }
        for (; j < n; ++j) ++lit[0][p[j]];
    }
    void run(size_t len) { ++freq[kLengths.code[len].symbol]; }
    void finish() {
        for (int v = 0; v < 256; ++v) freq[v] += lit[0][v] + lit[1][v] + lit[2][v] + lit[3][v];
    }
};

// The second pass: the symbols' codes.
struct Emitter {
    BitWriter w;
    const uint16_t* codes;
    const uint8_t* lens;
    void literals(const uint8_t* p, size_t n) {
        size_t j = 0;
        for (; j + 2 <= n; j += 2) {
            const uint8_t x = p[j], y = p[j + 1];
            w.put(codes[x] | ((uint64_t)codes[y] << lens[x]), lens[x] + lens[y]);
        }
        if (j < n) w.put(codes[p[j]], lens[p[j]]);
    }
    void run(size_t len) {
        // The distance 3 is the second of two one-bit codes: a 1.
        const LengthCode& lc = kLengths.code[len];
        const int codeBits = lens[lc.symbol];
        w.put(codes[lc.symbol] | ((uint64_t)lc.extra << codeBits) | ((uint64_t)1 << (codeBits + lc.extraBits)),
              codeBits + lc.extraBits + 1);
    }
};

// Bytes [begin, end) as stored blocks.
void PutStored(BitWriter& w, const uint8_t* data, size_t begin, size_t end, bool last) {
    while (begin < end) {
        const size_t n = std::min(kStoredMax, end - begin);
        const bool final = last && begin + n == end;
        w.put(final ? 1 : 0, 3);  // BFINAL, BTYPE 00
        w.align();
        w.p[0] = (uint8_t)n;
        w.p[1] = (uint8_t)(n >> 8);
        w.p[2] = (uint8_t)~n;
        w.p[3] = (uint8_t)(~n >> 8);
        std::memcpy(w.p + 4, data + begin, n);
        w.p += 4 + n;
        begin += n;
    }
}

constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One block: with codes made for it, or stored when that is not longer.
void PutBlock(BitWriter& out, const uint8_t* data, size_t begin, size_t end, bool last) {
    uint32_t freq[kLitLenSymbols] = {};
    {
        Counter counter(freq);
        Scan(data, begin, end, counter);
        counter.finish();
    }
    freq[kEndOfBlock] = 1;
    uint8_t lens[kLitLenSymbols];
    MakeLengths(freq, kLitLenSymbols, kMaxBits, lens);
    int nLit = kLitLenSymbols;
    while (nLit > 257 && !lens[nLit - 1]) --nLit;
    // Distances: only 3 (code 2) is used; codes 0 and 2 of one bit make a
    // complete tree.
    const uint8_t distLens[3] = {1, 0, 1};
    const int nDist = 3;

    // The code lengths, run-length coded with the symbols 16 to 18.
    uint8_t all[kLitLenSymbols + 3];
    std::memcpy(all, lens, (size_t)nLit);
    std::memcpy(all + nLit, distLens, (size_t)nDist);
    const int nAll = nLit + nDist;
    struct LenSym {
        uint8_t symbol, extra;
    };
    LenSym seq[kLitLenSymbols + 3];
    int nSeq = 0;
    uint32_t lenFreq[19] = {};
    for (int i = 0; i < nAll;) {
        const uint8_t v = all[i];
        int run = 1;
        while (i + run < nAll && all[i + run] == v) ++run;
        int left = run;
        if (v == 0) {
            while (left >= 11) {
                const int k = std::min(left, 138);
                seq[nSeq++] = {18, (uint8_t)(k - 11)};
                left -= k;
            }
            if (left >= 3) {
                seq[nSeq++] = {17, (uint8_t)(left - 3)};
                left = 0;
            }
        } else {
            seq[nSeq++] = {v, 0};
            --left;
            while (left >= 3) {
                const int k = std::min(left, 6);
                seq[nSeq++] = {16, (uint8_t)(k - 3)};
                left -= k;
            }
        }
        for (; left > 0; --left) seq[nSeq++] = {v, 0};
        i += run;
    }
    for (int i = 0; i < nSeq; ++i) ++lenFreq[seq[i].symbol];
    uint8_t lenLens[19];
    MakeLengths(lenFreq, 19, kMaxLengthBits, lenLens);
    int nLenCodes = 19;
    while (nLenCodes > 4 && !lenLens[kLengthOrder[nLenCodes - 1]]) --nLenCodes;

    // The block's size in bits both ways.
    static constexpr uint8_t kLenExtraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * (uint64_t)nLenCodes;
    for (int i = 0; i < 19; ++i) bits += (uint64_t)lenFreq[i] * (lenLens[i] + kLenExtraBits[i]);
    for (int sym = 0; sym < kLitLenSymbols; ++sym) {
        uint64_t cost = lens[sym];
        if (sym > kEndOfBlock) cost += kLengths.extraBitsOf[sym - 257] + 1;
        bits += (uint64_t)freq[sym] * cost;
    }
    const size_t n = end - begin;
    const uint64_t storedBits = (uint64_t)(n + kStoredMax - 1) / kStoredMax * (3 + 7 + 32) + 8 * (uint64_t)n;
    if (bits >= storedBits) {
        PutStored(out, data, begin, end, last);
        return;
    }
    BitWriter w = out;  // in registers for the loop below

    uint16_t codes[kLitLenSymbols], lenCodes[19];
    MakeCodes(lens, kLitLenSymbols, codes);
    MakeCodes(lenLens, 19, lenCodes);
    w.put(last ? 1 : 0, 1);
    w.put(2, 2);  // dynamic codes
    w.put((uint32_t)(nLit - 257), 5);
    w.put((uint32_t)(nDist - 1), 5);
    w.put((uint32_t)(nLenCodes - 4), 4);
    for (int i = 0; i < nLenCodes; ++i) w.put(lenLens[kLengthOrder[i]], 3);
    for (int i = 0; i < nSeq; ++i) {
        const LenSym& e = seq[i];
        w.put(lenCodes[e.symbol], lenLens[e.symbol]);
        if (kLenExtraBits[e.symbol]) w.put(e.extra, kLenExtraBits[e.symbol]);
    }
    Emitter emit{w, codes, lens};
    Scan(data, begin, end, emit);
    w = emit.w;
    w.put(codes[kEndOfBlock], lens[kEndOfBlock]);
    out = w;
}

void PutBE32(uint8_t* p, uint32_t x) {
    p[0] = (uint8_t)(x >> 24);
    p[1] = (uint8_t)(x >> 16);
    p[2] = (uint8_t)(x >> 8);
    p[3] = (uint8_t)x;
}

// Fills in the length, the type and the CRC of a chunk whose data starts
// 8 bytes after `at`; returns the offset after the chunk.
size_t CloseChunk(std::vector<uint8_t>& file, size_t at, const char type[4], size_t size) {
    uint8_t* p = file.data() + at;
    PutBE32(p, (uint32_t)size);
    std::memcpy(p + 4, type, 4);
    PutBE32(p + 8 + size, (uint32_t)libdeflate_crc32(0, p + 4, size + 4));
    return at + 12 + size;
}

}  // namespace

void EncodePng(const uint8_t* bgr, int width, int height, size_t rowBytes, PngScratch& s, std::vector<uint8_t>& file) {
    // Rows as PNG stores them: the filter type, then R, G, B less the pixel
    // to the left.
    const size_t outRow = (size_t)width * 3 + 1;
    const size_t total = outRow * (size_t)height;
    s.filtered.resize(total);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = bgr + rowBytes * (size_t)y;
        uint8_t* d = s.filtered.data() + outRow * (size_t)y;
        *d++ = 1;  // Sub
        uint8_t pr = 0, pg = 0, pb = 0;
        for (int x = 0; x < width; ++x, src += 3, d += 3) {
            d[0] = (uint8_t)(src[2] - pr);
            d[1] = (uint8_t)(src[1] - pg);
            d[2] = (uint8_t)(src[0] - pb);
            pr = src[2];
            pg = src[1];
            pb = src[0];
        }
    }

    // Every block is at most its stored size; a little more for the headers
    // and the bit writer's last word.
    const size_t blocks = (total + kBlockBytes - 1) / kBlockBytes;
    const size_t streamBound = 2 + total + (total / kStoredMax + 1 + blocks) * 6 + 4 + 16;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file.resize(8 + 25 + 12 + streamBound + 12);
    std::memcpy(file.data(), kSignature, 8);
    uint8_t* ihdr = file.data() + 16;
    PutBE32(ihdr, (uint32_t)width);
    PutBE32(ihdr + 4, (uint32_t)height);
    const uint8_t kFormat[5] = {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, adaptive filters, no interlace
    std::memcpy(ihdr + 8, kFormat, 5);
    const size_t idat = CloseChunk(file, 8, "IHDR", 13);

    uint8_t* z = file.data() + idat + 8;
    z[0] = 0x78;  // deflate, 32 KiB window
    z[1] = 0x01;  // fastest, no dictionary
    BitWriter w(z + 2);
    const uint8_t* data = s.filtered.data();
    for (size_t b = 0; b < total; b += kBlockBytes)
        PutBlock(w, data, b, std::min(total, b + kBlockBytes), b + kBlockBytes >= total);
    w.align();
    PutBE32(w.p, libdeflate_adler32(1, data, total));
    const size_t packed = (size_t)(w.p + 4 - z);
    const size_t iend = CloseChunk(file, idat, "IDAT", packed);
    file.resize(iend + 12);
    CloseChunk(file, iend, "IEND", 0);
}

}  // namespace plat
