// Helpers of the picture service tests: loading through OleLoadPicture,
// rendering into a surface, reading reference pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/ole.h"

namespace pictest {

std::vector<uint8_t> ReadFile(const std::string& path);

// Loads `bytes` through OleLoadPicture; null when the service refuses them.
IPicture* Load(const std::vector<uint8_t>& bytes);

// A 24-bit top-down surface and a device context drawing into it.
struct Surface {
    plat::Bitmap bm;
    plat::DeviceContext dc;
    Surface(int w, int h, uint8_t fill = 0);
    const uint8_t* px(int x, int y) const { return bm.pixels.data() + (size_t)y * bm.stride + 3 * x; }
};

// Draws the whole picture upright at natural size into a new surface.
Surface RenderWhole(IPicture* p);

// An RGB or RGBA picture, top-down.
struct Rgb {
    int w = 0, h = 0, depth = 3;
    std::vector<uint8_t> data;
    const uint8_t* px(int x, int y) const { return data.data() + ((size_t)y * w + x) * depth; }
};
bool ReadPam(const std::string& path, Rgb& out);
// Decodes a file with ImageMagick (orientation applied); false when that is not possible.
bool ReadWithImageMagick(const std::string& path, Rgb& out);

// Largest channel difference between the surface and the reference over the
// pixels the reference marks opaque; -1 when the sizes differ.
int MaxDifference(const Surface& s, const Rgb& ref);

// A BMP file built in memory.
std::vector<uint8_t> MakeBmp(int w, int h, int bits, const std::vector<uint8_t>& rowsBottomUp,
                             const std::vector<uint32_t>& palette = {}, uint32_t compression = 0,
                             const std::vector<uint32_t>& masks = {});

}  // namespace pictest
