// The render mode's PNG files: every kind of frame comes back pixel for
// pixel through a PNG reader, and the zlib stream inflates (its checksum
// included) to exactly the filtered rows.
#include <gtest/gtest.h>

#include <libdeflate.h>

#include <QImage>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/render_png.h"

namespace {

struct Frame {
    const char* name;
    int width, height;
    // B, G, R of pixel (x, y).
    std::function<void(int x, int y, uint8_t* bgr)> pixel;
};

uint32_t Hash(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352d;
    v ^= v >> 15;
    v *= 0x846ca68b;
    return v ^ (v >> 16);
}

void Noise(int x, int y, uint8_t* p) {
    const uint32_t h = Hash((uint32_t)(y * 100003 + x));
    p[0] = (uint8_t)h;
    p[1] = (uint8_t)(h >> 8);
    p[2] = (uint8_t)(h >> 16);
}

const Frame kFrames[] = {
    {"one pixel", 1, 1, [](int, int, uint8_t* p) { p[0] = 10, p[1] = 20, p[2] = 30; }},
    {"two pixels, nothing to repeat", 2, 1, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = (uint8_t)(x * 99); }},
    // Only runs: of every length up to the longest and beyond, across rows.
    {"black", 640, 480, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 0; }},
    // Runs that are not zero: the same step from pixel to pixel.
    {"ramp", 333, 97, [](int x, int y, uint8_t* p) { p[0] = (uint8_t)(x * 3), p[1] = (uint8_t)(x + y), p[2] = 200; }},
    // Nothing to compress: stored blocks.
    {"noise", 401, 257, Noise},
    // Literals and runs of all lengths mixed, in blocks of both kinds.
    {"patches", 1023, 301,
     [](int x, int y, uint8_t* p) {
         if ((Hash((uint32_t)(y / 7 * 1000 + x / 37)) & 3) == 0) return Noise(x, y, p);
         const uint32_t h = Hash((uint32_t)(x / (1 + (y % 300)) + 7 * y));
         p[0] = (uint8_t)(h & 0xC0), p[1] = (uint8_t)(y & 0xF0), p[2] = (uint8_t)(x / 64);
     }},
    // A photo-like picture: smooth, with a little noise.
    {"photo", 1024, 768,
     [](int x, int y, uint8_t* p) {
         const int n = (int)(Hash((uint32_t)(y * 1024 + x)) & 7);
         p[0] = (uint8_t)(x / 4 + n), p[1] = (uint8_t)(y / 3 + n), p[2] = (uint8_t)((x + y) / 8 + n);
     }},
};

TEST(RenderPng, FramesComeBackPixelForPixel) {
    plat::PngScratch scratch;  // one for all frames, as a writer keeps it
    std::vector<uint8_t> file;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    for (const Frame& f : kFrames) {
        SCOPED_TRACE(f.name);
        // Rows with padding after them, as a caller's buffer may have.
        const size_t rowBytes = (size_t)f.width * 3 + 5;
        std::vector<uint8_t> bgr(rowBytes * (size_t)f.height, 0xEE);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) f.pixel(x, y, &bgr[rowBytes * (size_t)y + (size_t)x * 3]);
        plat::EncodePng(bgr.data(), f.width, f.height, rowBytes, scratch, file);

        QImage image = QImage::fromData(file.data(), (int)file.size(), "PNG");
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.width(), f.width);
        ASSERT_EQ(image.height(), f.height);
        image = image.convertToFormat(QImage::Format_BGR888);
        for (int y = 0; y < f.height; ++y)
            ASSERT_EQ(0, std::memcmp(image.constScanLine(y), &bgr[rowBytes * (size_t)y], (size_t)f.width * 3))
                << "row " << y;

        // The IDAT chunk follows the signature and the 25 bytes of IHDR.
        ASSERT_EQ(0, std::memcmp(file.data() + 37, "IDAT", 4));
        const size_t idat = ((size_t)file[33] << 24) | ((size_t)file[34] << 16) | ((size_t)file[35] << 8) | file[36];
        const size_t rows = ((size_t)f.width * 3 + 1) * (size_t)f.height;
        std::vector<uint8_t> inflated(rows);
        size_t got = 0;
        ASSERT_EQ(LIBDEFLATE_SUCCESS, libdeflate_zlib_decompress(inflater, file.data() + 41, idat, inflated.data(),
                                                                 inflated.size(), &got));
        EXPECT_EQ(rows, got);
        EXPECT_EQ(0, std::memcmp(inflated.data(), scratch.filtered.data(), rows));
        // Every byte of a flat frame is a run or its first pixel: the file is small.
        if (std::string(f.name) == "black") {
            EXPECT_LT(file.size(), 12000u);
        }
    }
    libdeflate_free_decompressor(inflater);
}

}  // namespace
