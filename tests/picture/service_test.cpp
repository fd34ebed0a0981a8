// The picture object: sizes in HIMETRIC, loading failures, the pixel buffer
// behind get_Handle.
#include <gtest/gtest.h>

#include "picture_support.h"
#include "platform/picture/image.h"
#include "platform/picture/picture.h"

using namespace pictest;

namespace {

plat::Bitmap* BitmapOf(IPicture* p) {
    OLE_HANDLE h = 0;
    EXPECT_EQ(p->get_Handle(&h), S_OK);
    return static_cast<plat::Bitmap*>(reinterpret_cast<plat::GdiObject*>(h));
}

// What the loader does with the reported size: himetric * dpi / 2540, rounded.
LONG LoaderPixels(LONG himetric, int dpi) {
    int64_t n = (int64_t)himetric * dpi;
    return (LONG)((2 * n + 2540) / (2 * 2540));
}

std::vector<uint8_t> Gray24(int w, int h, uint8_t v) {
    return MakeBmp(w, h, 24, std::vector<uint8_t>((size_t)((w * 3 + 3) & ~3) * h, v));
}

}  // namespace

TEST(PictureService, HimetricSizeComesBackAsThePixelSize) {
    for (int dpi : {96, 120}) {
        for (int px = 1; px <= 10000; ++px) {
            LONG hm = plat::PixelsToHimetric(px, dpi);
            ASSERT_EQ(LoaderPixels(hm, dpi), px) << px << " at " << dpi;
        }
    }
    EXPECT_EQ(plat::PixelsToHimetric(96, 96), 2540);
    EXPECT_EQ(plat::PixelsToHimetric(120, 120), 2540);
}

TEST(PictureService, ReportsSizeAtTheScreenDpi) {
    int saved = plat::Display().dpiX;
    plat::Display().dpiX = plat::Display().dpiY = 120;
    IPicture* p = Load(Gray24(120, 60, 7));
    plat::Display().dpiX = plat::Display().dpiY = saved;
    ASSERT_TRUE(p);
    LONG w = 0, h = 0;
    p->get_Width(&w);
    p->get_Height(&h);
    EXPECT_EQ(w, 2540);
    EXPECT_EQ(h, 1270);
    short type = 0;
    p->get_Type(&type);
    EXPECT_EQ(type, PICTYPE_BITMAP);
    EXPECT_EQ(p->Release(), 0u);
}

TEST(PictureService, RefusesWhatItCannotDecode) {
    std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
    std::vector<uint8_t> bmp = Gray24(4, 4, 1);
    std::vector<uint8_t> cut(bmp.begin(), bmp.end() - 20);
    for (const auto& bytes : {std::vector<uint8_t>{}, text, cut}) EXPECT_EQ(Load(bytes), nullptr);
    // Wrong interface and missing arguments.
    IStream* s = plat::CreateStreamOnMemory(bmp.data(), bmp.size());
    void* obj = (void*)1;
    IID other{1};
    EXPECT_EQ(OleLoadPicture(s, 0, FALSE, other, &obj), E_NOINTERFACE);
    EXPECT_EQ(obj, nullptr);
    EXPECT_TRUE(FAILED(OleLoadPicture(nullptr, 0, FALSE, IID_IPicture, &obj)));
    EXPECT_TRUE(FAILED(OleLoadPicture(s, 0, FALSE, IID_IPicture, nullptr)));
    s->Release();
}

TEST(PictureService, PixelLimitIsCheckedBeforeDecoding) {
    std::vector<uint8_t> bmp = Gray24(100, 100, 1);
    pic::SetMaxPixels(9999);
    EXPECT_EQ(Load(bmp), nullptr);
    pic::SetMaxPixels(10000);
    IPicture* p = Load(bmp);
    pic::SetMaxPixels(0);
    ASSERT_TRUE(p);
    p->Release();
    EXPECT_EQ(pic::MaxPixels(), 256ull * 1024 * 1024);
}

TEST(PictureService, TrueColourFollowsTheScreenDepth) {
    std::vector<uint8_t> bmp = Gray24(3, 2, 0xFF);
    IPicture* p = Load(bmp);
    ASSERT_TRUE(p);
    plat::Bitmap* bm = BitmapOf(p);
    EXPECT_TRUE(bm->isDibSection);
    EXPECT_TRUE(bm->bottomUp);
    EXPECT_EQ(bm->bitsPixel, 24);
    EXPECT_EQ(bm->stride, 12);
    p->Release();

    plat::Display().bitsPixel = 16;
    p = Load(bmp);
    plat::Display().bitsPixel = 32;
    ASSERT_TRUE(p);
    bm = BitmapOf(p);
    EXPECT_EQ(bm->bitsPixel, 16);
    EXPECT_EQ(bm->stride, 8);
    EXPECT_EQ(bm->pixels[0] | (bm->pixels[1] << 8), 0x7FFF);
    Surface s = RenderWhole(p);
    EXPECT_EQ(s.px(2, 1)[0], 255);
    p->Release();
}

TEST(PictureService, ChangedPixelsShowInTheNextRender) {
    IPicture* p = Load(Gray24(2, 2, 10));
    ASSERT_TRUE(p);
    Surface before = RenderWhole(p);
    EXPECT_EQ(before.px(0, 0)[0], 10);
    plat::Bitmap* bm = BitmapOf(p);
    bm->row(0)[0] = 200;  // blue of the bottom-left pixel
    Surface after = RenderWhole(p);
    EXPECT_EQ(after.px(0, 1)[0], 200);
    EXPECT_EQ(after.px(0, 0)[0], 10);
    p->Release();
}
