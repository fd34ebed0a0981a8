// The coded sizes a HEIF file's codec configurations announce, read before
// anything is decoded: libheif sizes the decoded picture from the coded
// stream, not from the size the file states ('ispe'), so a file stating a
// small size may still carry a huge coded picture.
//   - HEVC ('hvcC'): pic_width/height_in_luma_samples of each SPS;
//   - AV1 ('av1C', or the leading OBUs of each item's data): max_frame_width
//     and max_frame_height of the sequence header;
//   - grids and overlays: the output size their data states.
#include "platform/picture/heif_coded_size.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace pic::detail {

namespace {

inline uint32_t Be32(const uint8_t* p) { return ((uint32_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Reads bits most significant first; reading past the end gives zeros and
// marks the reader as failed.
class Bits {
public:
    Bits(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    uint32_t Read(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ >= n_ * 8) {
                bad_ = true;
                return 0;
            }
            v = (v << 1) | ((d_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
            ++pos_;
        }
        return v;
    }
    void Skip(size_t count) {
        pos_ += count;
        if (pos_ > n_ * 8) bad_ = true;
    }
    // Exp-Golomb ue(v), up to 32 bits.
    uint64_t Ue() {
        int zeros = 0;
        while (Read(1) == 0) {
            if (bad_ || ++zeros > 31) {
                bad_ = true;
                return 0;
            }
        }
        return ((uint64_t)1 << zeros) - 1 + Read(zeros);
    }
    bool Bad() const { return bad_; }

private:
    const uint8_t* d_;
    size_t n_;
    size_t pos_ = 0;
    bool bad_ = false;
};

// An HEVC SPS NAL unit (with its two-byte header) to its luma size.
bool HevcSpsSize(const uint8_t* nal, size_t n, uint64_t* w, uint64_t* h) {
    if (n < 3) return false;
    std::vector<uint8_t> rbsp;  // without the emulation prevention bytes
    rbsp.reserve(n);
    int zeros = 0;
    for (size_t i = 2; i < n; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    Bits b(rbsp.data(), rbsp.size());
    b.Read(4);  // sps_video_parameter_set_id
    const int subLayers = (int)b.Read(3);
    b.Read(1);
    b.Skip(88 + 8);  // general profile and level
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profilePresent[i] = b.Read(1);
        levelPresent[i] = b.Read(1);
    }
    if (subLayers > 0)
        for (int i = subLayers; i < 8; ++i) b.Read(2);
    for (int i = 0; i < subLayers; ++i) {
        if (profilePresent[i]) b.Skip(88);
        if (levelPresent[i]) b.Skip(8);
    }
    b.Ue();  // sps_seq_parameter_set_id
    if (b.Ue() == 3) b.Read(1);  // chroma_format_idc, separate_colour_plane_flag
    *w = b.Ue();
    *h = b.Ue();
    return !b.Bad();
}

bool HvccSize(const uint8_t* p, size_t n, uint64_t* w, uint64_t* h, bool* found) {
    if (n < 23) return false;
    size_t q = 23;
    const int arrays = p[22];
    for (int a = 0; a < arrays; ++a) {
        if (q + 3 > n) return false;
        const int type = p[q] & 0x3F;
        const int count = (p[q + 1] << 8) | p[q + 2];
        q += 3;
        for (int k = 0; k < count; ++k) {
            if (q + 2 > n) return false;
            const size_t len = (p[q] << 8) | p[q + 1];
            q += 2;
            if (q + len > n) return false;
            if (type == 33) {
                uint64_t sw = 0, sh = 0;
                if (!HevcSpsSize(p + q, len, &sw, &sh)) return false;
                if (sw * sh > *w * *h) *w = sw, *h = sh;
                *found = true;
            }
            q += len;
        }
    }
    return true;
}

bool Leb128(const uint8_t* p, size_t n, size_t* q, uint64_t* v) {
    *v = 0;
    for (int i = 0; i < 8; ++i) {
        if (*q >= n) return false;
        const uint8_t b = p[(*q)++];
        *v |= (uint64_t)(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return true;
    }
    return false;
}

bool Av1SequenceSize(const uint8_t* p, size_t n, uint64_t* w, uint64_t* h) {
    Bits b(p, n);
    b.Read(3);  // seq_profile
    b.Read(1);  // still_picture
    if (b.Read(1)) {  // reduced_still_picture_header
        b.Read(5);
    } else {
        bool decoderModel = false;
        int delayLength = 0;
        if (b.Read(1)) {  // timing_info_present_flag
            b.Skip(64);
            if (b.Read(1)) {  // equal_picture_interval: uvlc
                int zeros = 0;
                while (b.Read(1) == 0) {
                    if (b.Bad() || ++zeros > 31) return false;
                }
                b.Skip((size_t)zeros);
            }
            decoderModel = b.Read(1);
            if (decoderModel) {
                delayLength = (int)b.Read(5) + 1;
                b.Skip(32 + 5 + 5);
            }
        }
        const bool displayDelay = b.Read(1);
        const int points = (int)b.Read(5) + 1;
        for (int i = 0; i < points; ++i) {
            b.Read(12);
            if (b.Read(5) > 7) b.Read(1);
            if (decoderModel && b.Read(1)) b.Skip((size_t)delayLength * 2 + 1);
            if (displayDelay && b.Read(1)) b.Read(4);
        }
    }
    const int wBits = (int)b.Read(4) + 1, hBits = (int)b.Read(4) + 1;
    *w = (uint64_t)b.Read(wBits) + 1;
    *h = (uint64_t)b.Read(hBits) + 1;
    return !b.Bad();
}

bool Av1cSize(const uint8_t* p, size_t n, uint64_t* w, uint64_t* h, bool* found) {
    size_t q = 4;  // marker, version, profile, level, tier, depth, ...
    while (q < n) {
        const uint8_t head = p[q++];
        const int type = (head >> 3) & 15;
        if (head & 4) ++q;  // extension header
        uint64_t size = n - q;
        if (head & 2) {
            if (!Leb128(p, n, &q, &size)) return false;
        }
        if (q > n || size > n - q) return false;
        if (type == 1) {
            uint64_t sw = 0, sh = 0;
            if (!Av1SequenceSize(p + q, (size_t)size, &sw, &sh)) return false;
            if (sw * sh > *w * *h) *w = sw, *h = sh;
            *found = true;
        }
        q += (size_t)size;
    }
    return true;
}

// The first OBUs of an item's data (AV1 has no start codes to find): a
// sequence header first, or after a temporal delimiter. Anything else is
// not AV1 data and is left alone.
void Av1ItemSize(const uint8_t* p, size_t n, uint64_t* w, uint64_t* h, bool* found) {
    size_t q = 0;
    for (int i = 0; i < 2 && q < n; ++i) {
        const uint8_t head = p[q++];
        const int type = (head >> 3) & 15;
        if ((head & 0x80) || !(head & 2)) return;  // forbidden bit, or no size to go by
        if (head & 4) ++q;
        uint64_t size = 0;
        if (!Leb128(p, n, &q, &size) || q > n || size > n - q) return;
        if (type == 1) {
            uint64_t sw = 0, sh = 0;
            if (!Av1SequenceSize(p + q, (size_t)size, &sw, &sh)) return;
            if (sw * sh > *w * *h) *w = sw, *h = sh;
            *found = true;
            return;
        }
        if (type != 2) return;
        q += (size_t)size;
    }
}

inline uint64_t BeN(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Calls f(id, method, offset, length) for the first extent of every item of
// the 'iloc' box (method 0: in the file; 1: in the 'idat' box). With
// `withIndex` false, an extent index the box states is taken to be absent
// (not every reader of the box reads an index of every stated size).
template <typename F>
bool ItemExtents(const uint8_t* p, size_t n, F f, bool withIndex = true) {
    if (n < 6) return false;
    const int version = p[0];
    const int offsetSize = p[4] >> 4, lengthSize = p[4] & 15, baseSize = p[5] >> 4;
    const int indexSize = withIndex && (version == 1 || version == 2) ? p[5] & 15 : 0;
    size_t q = 6;
    const int idSize = version < 2 ? 2 : 4;
    if (q + idSize > n) return false;
    const uint64_t items = BeN(p + q, idSize);
    q += idSize;
    for (uint64_t i = 0; i < items; ++i) {
        if (q + idSize > n) return false;
        const uint64_t id = BeN(p + q, idSize);
        q += idSize;
        int method = 0;
        if (version == 1 || version == 2) {
            if (q + 2 > n) return false;
            method = p[q + 1] & 15;
            q += 2;
        }
        q += 2;  // data_reference_index
        if (q + baseSize + 2 > n) return false;
        const uint64_t base = BeN(p + q, baseSize);
        q += baseSize;
        const int extents = (int)BeN(p + q, 2);
        q += 2;
        for (int e = 0; e < extents; ++e) {
            q += indexSize;
            if (q + offsetSize + lengthSize > n) return false;
            const uint64_t off = BeN(p + q, offsetSize), len = BeN(p + q + offsetSize, lengthSize);
            q += offsetSize + lengthSize;
            if (e == 0) f(id, method, base + off, len, extents);
        }
    }
    return true;
}

// Walks boxes of [p, p + n); calls f(type, body, bodySize) for each.
template <typename F>
bool Boxes(const uint8_t* p, size_t n, F f) {
    size_t q = 0;
    while (q + 8 <= n) {
        uint64_t size = Be32(p + q);
        size_t head = 8;
        if (size == 1) {
            if (q + 16 > n) return false;
            size = ((uint64_t)Be32(p + q + 8) << 32) | Be32(p + q + 12);
            head = 16;
        } else if (size == 0) {
            size = n - q;
        }
        if (size < head || size > n - q) return false;
        if (!f(p + q + 4, p + q + head, (size_t)size - head)) return false;
        q += (size_t)size;
    }
    return true;
}

// Calls f(id, type) for every item entry (version 2 or 3) of an 'iinf'
// box's body.
template <typename F>
void Items(const uint8_t* p, size_t n, F f) {
    if (n < 6) return;
    const size_t skip = p[0] == 0 ? 6 : 8;  // version, flags, entry count
    if (n < skip) return;
    Boxes(p + skip, n - skip, [&](const uint8_t* type, const uint8_t* body, size_t size) {
        if (memcmp(type, "infe", 4) != 0 || size < 4 || body[0] < 2) return true;
        const size_t idSize = body[0] == 2 ? 2 : 4;
        if (size < 4 + idSize + 2 + 4) return true;
        f(BeN(body + 4, (int)idSize), body + 4 + idSize + 2);
        return true;
    });
}

}  // namespace

bool HeifCodedSize(const uint8_t* data, size_t size, uint64_t* width, uint64_t* height, bool* found) {
    *width = *height = 0;
    *found = false;
    bool ok = true, av1 = false;
    const uint8_t *iloc = nullptr, *idat = nullptr;
    size_t ilocSize = 0;
    std::vector<std::pair<uint64_t, bool>> derived;  // grid (false) and overlay (true) items
    Boxes(data, size, [&](const uint8_t* type, const uint8_t* body, size_t n) {
        if (memcmp(type, "meta", 4) != 0 || n < 4) return true;
        Boxes(body + 4, n - 4, [&](const uint8_t* t1, const uint8_t* b1, size_t n1) {
            if (memcmp(t1, "iloc", 4) == 0) {
                iloc = b1;
                ilocSize = n1;
            } else if (memcmp(t1, "idat", 4) == 0) {
                idat = b1;
            } else if (memcmp(t1, "iinf", 4) == 0) {
                Items(b1, n1, [&](uint64_t id, const uint8_t* type) {
                    if (memcmp(type, "grid", 4) == 0 || memcmp(type, "iovl", 4) == 0)
                        derived.emplace_back(id, memcmp(type, "iovl", 4) == 0);
                });
            }
            if (memcmp(t1, "iprp", 4) != 0) return true;
            Boxes(b1, n1, [&](const uint8_t* t2, const uint8_t* b2, size_t n2) {
                if (memcmp(t2, "ipco", 4) != 0) return true;
                return Boxes(b2, n2, [&](const uint8_t* t3, const uint8_t* b3, size_t n3) {
                    if (memcmp(t3, "hvcC", 4) == 0) ok = HvccSize(b3, n3, width, height, found) && ok;
                    else if (memcmp(t3, "av1C", 4) == 0) {
                        av1 = true;
                        ok = Av1cSize(b3, n3, width, height, found) && ok;
                    }
                    return true;
                });
            });
            return true;
        });
        return false;  // one meta box
    });
    if (!iloc) return ok;
    const auto extent = [&](uint64_t id, int method, uint64_t off, uint64_t len, int) {
        const uint8_t* base = method == 0 ? data : method == 1 ? idat : nullptr;
        // The library reads an item's data in the item data box on to the end
        // of the file, past the box's own end: so is it read here.
        const size_t n = method == 0 ? size : idat ? size - (size_t)(idat - data) : 0;
        if (!base || off >= n) return;
        const uint64_t left = n - off;
        const uint8_t* p = base + off;
        const size_t m = (size_t)(len && len < left ? len : left);
        // A grid or an overlay is made at the output size its data states.
        for (const auto& [did, overlay] : derived) {
            if (did != id) continue;
            const size_t at = overlay ? 2 + 8 : 4;  // version, flags (fill colour | rows, columns)
            if (m < 2) return;
            const int field = (p[1] & 1) ? 4 : 2;
            if (m < at + 2 * field) return;
            const uint64_t gw = BeN(p + at, field), gh = BeN(p + at + field, field);
            if ((long double)gw * gh > (long double)*width * *height) *width = gw, *height = gh;
            *found = true;
            return;
        }
        // The sequence header of AV1 items need not be in their
        // configuration: then it leads their data.
        if (av1 && method == 0) Av1ItemSize(p, m, width, height, found);
    };
    ok = ItemExtents(iloc, ilocSize, extent) && ok;
    // The item data is also looked for where it lies when a stated extent
    // index is not read (the library finds a grid's data there): every
    // reading counts.
    if (ilocSize >= 6 && (iloc[0] == 1 || iloc[0] == 2) && (iloc[5] & 15) != 0)
        (void)ItemExtents(iloc, ilocSize, extent, false);
    return ok;
}

bool HeifDerivedImagesResolve(const uint8_t* data, size_t size) {
    std::vector<uint64_t> images, targets;
    Boxes(data, size, [&](const uint8_t* type, const uint8_t* body, size_t n) {
        if (memcmp(type, "meta", 4) != 0 || n < 4) return true;
        Boxes(body + 4, n - 4, [&](const uint8_t* t1, const uint8_t* b1, size_t n1) {
            if (memcmp(t1, "iinf", 4) == 0) {
                Items(b1, n1, [&](uint64_t id, const uint8_t* type) {
                    for (const char* image : {"hvc1", "av01", "grid", "iden", "iovl"})
                        if (memcmp(type, image, 4) == 0) images.push_back(id);
                });
            } else if (memcmp(t1, "iref", 4) == 0 && n1 >= 4) {
                const int idSize = b1[0] == 0 ? 2 : 4;
                Boxes(b1 + 4, n1 - 4, [&](const uint8_t* t2, const uint8_t* b2, size_t n2) {
                    if (memcmp(t2, "dimg", 4) != 0 || n2 < (size_t)idSize + 2) return true;
                    const uint64_t count = BeN(b2 + idSize, 2);
                    for (uint64_t i = 0; i < count && idSize + 2 + (i + 1) * idSize <= n2; ++i)
                        targets.push_back(BeN(b2 + idSize + 2 + i * idSize, idSize));
                    return true;
                });
                // The library reads the references one after the other,
                // whatever size each one's header states: read them that
                // way too, so that no reference it sees is missed here.
                const uint8_t* r = b1 + 4;
                const uint8_t* const end = b1 + n1;
                while (end - r >= 8) {
                    const bool dimg = memcmp(r + 4, "dimg", 4) == 0;
                    const bool uuid = memcmp(r + 4, "uuid", 4) == 0;
                    size_t head = 8 + (Be32(r) == 1 ? 8 : 0) + (uuid ? 16 : 0);
                    if ((size_t)(end - r) < head + idSize + 2) break;
                    r += head + idSize;
                    const uint64_t count = BeN(r, 2);
                    r += 2;
                    for (uint64_t i = 0; i < count && (size_t)(end - r) >= (size_t)idSize; ++i, r += idSize)
                        if (dimg) targets.push_back(BeN(r, idSize));
                }
            }
            return true;
        });
        return false;  // one meta box
    });
    for (uint64_t t : targets)
        if (std::find(images.begin(), images.end(), t) == images.end()) return false;
    return true;
}

bool HeifNalUnitsFit(const uint8_t* data, size_t size) {
    std::vector<uint64_t> hevc;
    const uint8_t *iloc = nullptr, *idat = nullptr;
    size_t ilocSize = 0;
    int lengthSize = 4;
    bool configured = false;
    Boxes(data, size, [&](const uint8_t* type, const uint8_t* body, size_t n) {
        if (memcmp(type, "meta", 4) != 0 || n < 4) return true;
        Boxes(body + 4, n - 4, [&](const uint8_t* t1, const uint8_t* b1, size_t n1) {
            if (memcmp(t1, "iloc", 4) == 0) {
                iloc = b1;
                ilocSize = n1;
            } else if (memcmp(t1, "idat", 4) == 0) {
                idat = b1;
            } else if (memcmp(t1, "iinf", 4) == 0) {
                Items(b1, n1, [&](uint64_t id, const uint8_t* type) {
                    if (memcmp(type, "hvc1", 4) == 0) hevc.push_back(id);
                });
            } else if (memcmp(t1, "iprp", 4) == 0) {
                Boxes(b1, n1, [&](const uint8_t* t2, const uint8_t* b2, size_t n2) {
                    if (memcmp(t2, "ipco", 4) != 0) return true;
                    return Boxes(b2, n2, [&](const uint8_t* t3, const uint8_t* b3, size_t n3) {
                        // lengthSizeMinusOne, in the low bits of byte 21.
                        if (memcmp(t3, "hvcC", 4) == 0 && n3 > 21 && !configured) {
                            lengthSize = (b3[21] & 3) + 1;
                            configured = true;
                        }
                        return true;
                    });
                });
            }
            return true;
        });
        return false;  // one meta box
    });
    if (!iloc || hevc.empty()) return true;
    bool fit = true;
    const auto check = [&](uint64_t id, int method, uint64_t off, uint64_t len, int extents) {
        if (extents != 1 || std::find(hevc.begin(), hevc.end(), id) == hevc.end()) return;
        const uint8_t* base = method == 0 ? data : method == 1 ? idat : nullptr;
        const size_t n = method == 0 ? size : idat ? size - (size_t)(idat - data) : 0;
        if (!base || off >= n) return;
        const uint64_t left = n - off;
        const uint64_t m = len && len < left ? len : left;
        // Each NAL unit: its length, then that many bytes, all within the item's data.
        for (uint64_t q = 0; q < m;) {
            if (m - q < (uint64_t)lengthSize) break;
            const uint64_t unit = BeN(base + off + q, lengthSize);
            q += (uint64_t)lengthSize;
            if (unit > m - q) {
                fit = false;
                return;
            }
            q += unit;
        }
    };
    (void)ItemExtents(iloc, ilocSize, check);
    return fit;
}

}  // namespace pic::detail
