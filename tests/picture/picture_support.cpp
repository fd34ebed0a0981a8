/*
 * Turns picture bytes into pixels that tests can compare. Load sends the bytes through
 * OleLoadPicture, RenderWhole draws the resulting picture into a 24-bit Surface, and MaxDifference
 * holds that surface against an Rgb read by ReadPam or ReadWithImageMagick. MakeBmp supplies input
 * without a file on disk. Surface pixels are blue first with padded rows, while Rgb data is red
 * first and unpadded, so comparisons must swap channels.
 */
#include "picture_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/picture/picture.h"

namespace pictest {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file; callers that
    // care check for that.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

IPicture* Load(const std::vector<uint8_t>& bytes) {
    IStream* s = plat::CreateStreamOnMemory(bytes.data(), bytes.size());
    if (!s) return nullptr;
    void* obj = nullptr;
    HRESULT hr = OleLoadPicture(s, 0, FALSE, IID_IPicture, &obj);
    // Our stream reference is dropped before the result is looked at, so success and failure both
    // release it.
    s->Release();
    if (FAILED(hr)) {
        if (obj) ADD_FAILURE() << "failed load left an object";
        return nullptr;
    }
    return static_cast<IPicture*>(obj);
}

Surface::Surface(int w, int h, uint8_t fill) {
    bm.width = w;
    bm.height = h;
    bm.bitsPixel = 24;
    // Rows are padded to a multiple of 4 bytes: w = 33 needs 99 bytes and gets a stride of 100.
    bm.stride = (w * 3 + 3) & ~3;
    bm.pixels.assign((size_t)bm.stride * h, fill);
    dc.bitmap = &bm;
}

Surface RenderWhole(IPicture* p) {
    OLE_HANDLE h = 0;
    p->get_Handle(&h);
    // The handle is a GdiObject pointer in integer form, so it goes back to that type first and
    // only then down to Bitmap.
    auto* bm = static_cast<plat::Bitmap*>(reinterpret_cast<plat::GdiObject*>(h));
    LONG hw = 0, hh = 0;
    p->get_Width(&hw);
    p->get_Height(&hh);
    Surface s(bm->width, bm->height, 0x5A);
    // Source heights run upwards, so starting at hh and going -hh puts the top row first; 0 and
    // +hh would draw it upside down.
    EXPECT_EQ(p->Render(&s.dc, 0, 0, bm->width, bm->height, 0, hh, hw, -hh, nullptr), S_OK);
    return s;
}

// The sizes in out are filled in before the checks, so after false only its data is unchanged.
bool ReadPam(const std::string& path, Rgb& out) {
    std::vector<uint8_t> b = ReadFile(path);
    std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 200));
    size_t end = head.find("ENDHDR\n");
    if (head.rfind("P7\n", 0) != 0 || end == std::string::npos) return false;
    std::istringstream in(head.substr(3, end - 3));
    std::string key;
    int maxval = 0;
    while (in >> key) {
        if (key == "WIDTH") in >> out.w;
        else if (key == "HEIGHT") in >> out.h;
        else if (key == "DEPTH") in >> out.depth;
        else if (key == "MAXVAL") in >> maxval;
        else if (key == "TUPLTYPE") in >> key;
    }
    size_t off = end + 7, n = (size_t)out.w * out.h * out.depth;
    if (maxval != 255 || b.size() < off + n) return false;
    out.data.assign(b.begin() + off, b.begin() + off + n);
    return true;
}

bool ReadWithImageMagick(const std::string& path, Rgb& out) {
    std::string cmd = "convert '" + path + "' -auto-orient -depth 8 ppm:- 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return false;
    std::vector<uint8_t> b;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    // The exit status counts too: output from a failed convert is rejected even if it starts like
    // a P6 file.
    if (pclose(f) != 0 || b.size() < 2 || b[0] != 'P' || b[1] != '6') return false;
    // P6 <w> <h> <max> and one whitespace byte.
    size_t p = 2;
    int vals[3], k = 0;
    while (k < 3 && p < b.size()) {
        while (p < b.size() && isspace(b[p])) ++p;
        int v = 0;
        while (p < b.size() && isdigit(b[p])) v = v * 10 + (b[p++] - '0');
        vals[k++] = v;
    }
    ++p;
    out.w = vals[0];
    out.h = vals[1];
    out.depth = 3;
    size_t len = (size_t)out.w * out.h * 3;
    if (vals[2] != 255 || b.size() < p + len) return false;
    out.data.assign(b.begin() + p, b.begin() + p + len);
    return true;
}

int MaxDifference(const Surface& s, const Rgb& ref) {
    if (s.bm.width != ref.w || s.bm.height != ref.h) return -1;
    int worst = 0;
    for (int y = 0; y < ref.h; ++y)
        for (int x = 0; x < ref.w; ++x) {
            const uint8_t* r = ref.px(x, y);
            // Colour under zero alpha is ignored; partly transparent pixels are still compared.
            if (ref.depth == 4 && r[3] == 0) continue;
            const uint8_t* p = s.px(x, y);  // B, G, R
            worst = std::max({worst, std::abs(p[2] - r[0]), std::abs(p[1] - r[1]), std::abs(p[0] - r[2])});
        }
    return worst;
}

// Low byte first, as BMP stores numbers: 0x1234 becomes 34 12.
static void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}
static void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

std::vector<uint8_t> MakeBmp(int w, int h, int bits, const std::vector<uint8_t>& rows,
                             const std::vector<uint32_t>& palette, uint32_t compression,
                             const std::vector<uint32_t>& masks) {
    std::vector<uint8_t> v;
    // Pixel data starts after the 14-byte file header, the 40-byte info header and 4 bytes per
    // mask or colour; two colours and no masks give 62.
    uint32_t off = 14 + 40 + 4 * (uint32_t)(masks.size() + palette.size());
    v.push_back('B');
    v.push_back('M');
    Put32(v, off + (uint32_t)rows.size());
    Put32(v, 0);
    Put32(v, off);
    Put32(v, 40);
    Put32(v, (uint32_t)w);
    // A positive height marks the rows as bottom-up, which is the order rows must have.
    Put32(v, (uint32_t)h);
    Put16(v, 1);
    Put16(v, (uint32_t)bits);
    Put32(v, compression);
    Put32(v, (uint32_t)rows.size());
    Put32(v, 2835);
    Put32(v, 2835);
    Put32(v, (uint32_t)palette.size());
    Put32(v, 0);
    for (uint32_t m : masks) Put32(v, m);
    for (uint32_t c : palette) Put32(v, c);
    v.insert(v.end(), rows.begin(), rows.end());
    return v;
}

}  // namespace pictest
