// PNG, WebP, HEIC and AVIF pictures made by the encoders (tests/data/formats,
// see make.sh there): each is recognised by its content, loads through the
// picture service and shows the reference decoder's pixels, upright; broken
// files are refused cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "picture_support.h"
#include "platform/picture/image.h"

using namespace pictest;

namespace {

std::string Data(const std::string& name) { return std::string(SOURCE_DIR) + "/tests/data/formats/" + name; }

struct Good {
    const char* file;
    pic::Format format;
    int w, h;
    int tolerance;  // against expected/NAME.pam
};
const Good kGood[] = {
    {"png/rgb8.png", pic::Format::Png, 64, 48, 0},
    {"png/rgba8.png", pic::Format::Png, 64, 48, 0},
    {"png/rgb16.png", pic::Format::Png, 64, 48, 0},
    {"png/rgba16.png", pic::Format::Png, 64, 48, 0},
    {"png/palette-trns.png", pic::Format::Png, 64, 48, 0},
    {"png/grey4.png", pic::Format::Png, 64, 48, 0},
    {"png/adam7.png", pic::Format::Png, 64, 48, 0},
    {"webp/lossless.webp", pic::Format::Webp, 64, 48, 0},
    {"webp/lossless-alpha.webp", pic::Format::Webp, 64, 48, 0},
    {"webp/lossy.webp", pic::Format::Webp, 64, 48, 0},
    {"webp/lossy-alpha.webp", pic::Format::Webp, 64, 48, 0},
    {"webp/anim.webp", pic::Format::Webp, 64, 48, 0},
    {"heic/plain.heic", pic::Format::Heic, 64, 48, 0},
    {"heic/alpha.heic", pic::Format::Heic, 64, 48, 0},
    {"heic/rot90.heic", pic::Format::Heic, 48, 64, 0},
    {"heic/mirror.heic", pic::Format::Heic, 64, 48, 0},
    {"avif/plain.avif", pic::Format::Avif, 64, 48, 0},
    {"avif/alpha.avif", pic::Format::Avif, 64, 48, 0},
    {"avif/rot270-mirror.avif", pic::Format::Avif, 48, 64, 0},
};

std::string Base(const std::string& path) { return path.substr(path.find('/') + 1); }

// Mean channel difference between the surface and a reference of its size.
double MeanDifference(const Surface& s, const Rgb& ref) {
    double sum = 0;
    for (int y = 0; y < ref.h; ++y)
        for (int x = 0; x < ref.w; ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs((int)s.px(x, y)[2 - c] - (int)ref.px(x, y)[c]);
    return sum / (3.0 * ref.w * ref.h);
}

}  // namespace

TEST(PictureFormats, EachFileShowsTheReferencePixels) {
    for (const Good& g : kGood) {
        SCOPED_TRACE(g.file);
        std::vector<uint8_t> bytes = ReadFile(Data(g.file));
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(pic::SniffFormat(bytes.data(), bytes.size()), g.format);
        IPicture* p = Load(bytes);
        ASSERT_TRUE(p);
        Surface s = RenderWhole(p);
        p->Release();
        EXPECT_EQ(s.bm.width, g.w);
        EXPECT_EQ(s.bm.height, g.h);
        Rgb ref;
        ASSERT_TRUE(ReadPam(Data("expected/" + Base(g.file) + ".pam"), ref));
        EXPECT_LE(MaxDifference(s, ref), g.tolerance);
    }
}

TEST(PictureFormats, TurnedAndMirroredFilesShowUpright) {
    // The reference decoder's pixels above could share a fault of the
    // library: here the source picture turned as the file says.
    for (const char* f : {"heic/rot90.heic", "heic/mirror.heic", "avif/rot270-mirror.avif"}) {
        SCOPED_TRACE(f);
        IPicture* p = Load(ReadFile(Data(f)));
        ASSERT_TRUE(p);
        Surface s = RenderWhole(p);
        p->Release();
        Rgb ref;
        ASSERT_TRUE(ReadPam(Data("expected/" + Base(f) + ".turned.pam"), ref));
        ASSERT_EQ(s.bm.width, ref.w);
        ASSERT_EQ(s.bm.height, ref.h);
        EXPECT_LT(MeanDifference(s, ref), 3.0);
    }
}

TEST(PictureFormats, BrokenFilesAreRefused) {
    for (const char* f : {"broken/truncated.png", "broken/bad-crc.png", "broken/bad-idat.png", "broken/huge.png",
                          "broken/bad-depth.png", "broken/truncated.webp", "broken/bad-data.webp",
                          "broken/huge-canvas.webp", "broken/truncated.heic", "broken/huge-ispe.heic",
                          "broken/truncated.avif", "broken/huge-ispe.avif", "faults/av1-decoder-fault.avif"}) {
        SCOPED_TRACE(f);
        std::vector<uint8_t> bytes = ReadFile(Data(f));
        ASSERT_FALSE(bytes.empty());
        pic::Image img;
        std::string why;
        EXPECT_FALSE(pic::DecodePicture(bytes.data(), bytes.size(), pic::DecodeOptions(), img, &why));
        EXPECT_TRUE(img.pixels.empty());
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(Load(bytes), nullptr);
    }
}

TEST(PictureFormats, CodedSizeCountsAgainstTheLimitBeforeDecoding) {
    // These files state 8 x 8 and carry a coded 512 x 384 picture: the
    // decoders would make the coded size, whatever the file states.
    for (const char* f : {"broken/coded-larger.heic", "broken/coded-larger.avif"}) {
        SCOPED_TRACE(f);
        std::vector<uint8_t> bytes = ReadFile(Data(f));
        ASSERT_FALSE(bytes.empty());
        pic::DecodeOptions opt;
        pic::Image img;
        std::string why;
        opt.maxPixels = 1000;
        EXPECT_FALSE(pic::DecodePicture(bytes.data(), bytes.size(), opt, img, &why));
        EXPECT_EQ(why, "coded picture too large");
        opt.maxPixels = 512 * 384;
        EXPECT_TRUE(pic::DecodePicture(bytes.data(), bytes.size(), opt, img, &why)) << why;
        EXPECT_EQ(img.width, 512);
    }
    // Grids of one 64 x 48 tile stating 64 x 48, whose grid data asks for
    // far more (found by the fuzzer): 26742 x 25393 pixels (4 GB made, then
    // refused); 23296 x 29952, the data running past the end of its item
    // data box into the next box (2 GB made); a nested grid whose data lies
    // where the item location box puts it when its stated extent index is
    // not read (680 MB made).
    for (const char* name : {"grid-output-larger-than-stated.heic", "grid-output-stated-past-the-end-of-its-item-data-box.heic",
                             "nested-grid-found-where-an-unread-extent-index-would-be.heic"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> grid = ReadFile(std::string(SOURCE_DIR) + "/fuzz/crashes/heic/" + name);
        ASSERT_FALSE(grid.empty());
        pic::Image img;
        std::string why;
        EXPECT_FALSE(pic::DecodePicture(grid.data(), grid.size(), pic::DecodeOptions(), img, &why));
        EXPECT_EQ(why, "coded picture too large");
    }
}

TEST(PictureFormats, PixelLimitRefusesBeforeDecoding) {
    // One pixel short of each file's size: refused; at its size: decoded.
    for (const Good& g : kGood) {
        SCOPED_TRACE(g.file);
        std::vector<uint8_t> bytes = ReadFile(Data(g.file));
        pic::DecodeOptions opt;
        pic::Image img;
        opt.maxPixels = (uint64_t)g.w * g.h - 1;
        EXPECT_FALSE(pic::DecodePicture(bytes.data(), bytes.size(), opt, img));
        opt.maxPixels = (uint64_t)g.w * g.h;
        EXPECT_TRUE(pic::DecodePicture(bytes.data(), bytes.size(), opt, img));
    }
}

TEST(PictureFormats, SixteenBitScreenGetsTheSameColoursAs555) {
    for (const char* f : {"png/rgba8.png", "webp/lossy.webp", "heic/plain.heic", "avif/alpha.avif"}) {
        SCOPED_TRACE(f);
        std::vector<uint8_t> bytes = ReadFile(Data(f));
        pic::DecodeOptions opt;
        pic::Image full, low;
        ASSERT_TRUE(pic::DecodePicture(bytes.data(), bytes.size(), opt, full));
        opt.trueColor16 = true;
        ASSERT_TRUE(pic::DecodePicture(bytes.data(), bytes.size(), opt, low));
        ASSERT_EQ(low.bitsPixel, 16);
        pic::ConvertTo555(full);
        EXPECT_EQ(low.pixels, full.pixels);
    }
}
