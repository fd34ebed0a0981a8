// The picture object: sizes in HIMETRIC, loading failures, the pixel buffer
// behind get_Handle.
#include <gtest/gtest.h>

#include <cstring>

#include "picture_support.h"
#include "platform/picture/image.h"
#include "platform/picture/picture.h"

using namespace pictest;

namespace {

// The handle is the integer form of a GdiObject pointer, so it goes back to that base type first
// and only then down to Bitmap. EXPECT_EQ does not stop the test: if get_Handle fails and leaves h
// at 0, the result is a null pointer. Callers borrow the bitmap and read it before they release
// the picture.
plat::Bitmap* BitmapOf(IPicture* p) {
    OLE_HANDLE h = 0;
    EXPECT_EQ(p->get_Handle(&h), S_OK);
    return static_cast<plat::Bitmap*>(reinterpret_cast<plat::GdiObject*>(h));
}

// What the loader does with the reported size: himetric * dpi / 2540, rounded.
LONG LoaderPixels(LONG himetric, int dpi) {
    // The product is taken in 64 bits, and adding half the divisor before dividing rounds to
    // nearest. For 2540 at 96 dpi, n is 243840 and (487680 + 2540) / 5080 gives 96. This form
    // holds for sizes that are not negative.
    int64_t n = (int64_t)himetric * dpi;
    return (LONG)((2 * n + 2540) / (2 * 2540));
}

// A row is rounded up to a multiple of 4 bytes, as BMP requires: 3 pixels take 9 bytes and are
// stored in 12. The padding is filled with v as well, which changes no pixel.
std::vector<uint8_t> Gray24(int w, int h, uint8_t v) {
    return MakeBmp(w, h, 24, std::vector<uint8_t>((size_t)((w * 3 + 3) & ~3) * h, v));
}

}  // namespace

TEST(PictureService, HimetricSizeComesBackAsThePixelSize) {
    for (int dpi : {96, 120}) {
        // A pixel is at least 21 HIMETRIC units at these resolutions, so rounding to whole units
        // must not lose a pixel on the way back. ASSERT_EQ ends the test at the first width that
        // does, instead of reporting thousands.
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
    // The display settings are shared by all tests, so they are put back right after the load,
    // before an ASSERT can leave the test. The sizes are read after that and must still be those
    // for 120 dpi: 120 pixels give 2540, where 96 dpi would give 3175.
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
    // Release returns the references left, so 0 shows that Load handed over exactly one.
    EXPECT_EQ(p->Release(), 0u);
}

TEST(PictureService, RefusesWhatItCannotDecode) {
    std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
    std::vector<uint8_t> bmp = Gray24(4, 4, 1);
    // The 4 x 4 picture has 48 bytes of pixels, four rows of 12. Cutting 20 off the end leaves the
    // headers whole and the pixel data short.
    std::vector<uint8_t> cut(bmp.begin(), bmp.end() - 20);
    for (const auto& bytes : {std::vector<uint8_t>{}, text, cut}) EXPECT_EQ(Load(bytes), nullptr);
    // Wrong interface and missing arguments.
    IStream* s = plat::CreateStreamOnMemory(bmp.data(), bmp.size());
    // Starts as a non-null value, so that finding nullptr after the refused interface proves the
    // call cleared it.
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
    // The picture has 100 * 100 = 10000 pixels. A limit of 9999 refuses it and one of 10000 lets
    // it through, so the limit itself is still allowed.
    pic::SetMaxPixels(9999);
    EXPECT_EQ(Load(bmp), nullptr);
    pic::SetMaxPixels(10000);
    IPicture* p = Load(bmp);
    // Setting 0 brings the default limit back, which the last check of this test confirms. It
    // comes before the ASSERT because the limit outlives the test and would otherwise apply to
    // later loads.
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
    // Three pixels of 3 bytes make 9, rounded up to 12.
    EXPECT_EQ(bm->stride, 12);
    p->Release();

    // The depth counts while the picture is loaded, so it is changed around Load alone and
    // restored before anything can end the test.
    plat::Display().bitsPixel = 16;
    p = Load(bmp);
    plat::Display().bitsPixel = 32;
    ASSERT_TRUE(p);
    bm = BitmapOf(p);
    EXPECT_EQ(bm->bitsPixel, 16);
    // Three 2-byte pixels make 6, rounded up to 8.
    EXPECT_EQ(bm->stride, 8);
    // The low byte comes first. White sets all three 5-bit fields, 15 bits in total, and leaves
    // the top bit clear: 0x7FFF.
    EXPECT_EQ(bm->pixels[0] | (bm->pixels[1] << 8), 0x7FFF);
    Surface s = RenderWhole(p);
    // The highest 5-bit value, 31, has to widen to 255 when drawn; a plain shift by three bits
    // would give 248.
    EXPECT_EQ(s.px(2, 1)[0], 255);
    p->Release();

    // A JPEG on a 16-bit screen: 5-5-5 words, still the right picture.
    const std::string dir = std::string(TESTDATA_DIR) + "/images/";
    plat::Display().bitsPixel = 16;
    p = Load(ReadFile(dir + "jpeg/libjpeg-turbo/testorig.jpg"));
    plat::Display().bitsPixel = 32;
    ASSERT_TRUE(p);
    EXPECT_EQ(BitmapOf(p)->bitsPixel, 16);
    EXPECT_EQ(BitmapOf(p)->stride, 456);
    Rgb ref;
    ASSERT_TRUE(ReadPam(dir + "expected/jpeg/libjpeg-turbo/testorig.jpg.pam", ref));
    // Five bits per channel leave steps of 8 levels, and the 3 on top is the tolerance that
    // full-depth JPEGs get in the manifest test.
    EXPECT_LE(MaxDifference(RenderWhole(p), ref), 8 + 3);
    p->Release();
}

TEST(PictureService, ChangedPixelsShowInTheNextRender) {
    IPicture* p = Load(Gray24(2, 2, 10));
    ASSERT_TRUE(p);
    // Rendering once before the change matters: a picture that kept anything from this drawing and
    // reused it would show the old pixels below.
    Surface before = RenderWhole(p);
    EXPECT_EQ(before.px(0, 0)[0], 10);
    plat::Bitmap* bm = BitmapOf(p);
    bm->row(0)[0] = 200;  // blue of the bottom-left pixel
    Surface after = RenderWhole(p);
    // Row 0 of the buffer is the bottom one, so on a surface two pixels high the change appears at
    // y = 1 and the top row keeps its 10.
    EXPECT_EQ(after.px(0, 1)[0], 200);
    EXPECT_EQ(after.px(0, 0)[0], 10);
    p->Release();
}

TEST(PictureService, LoadsFromAGlobalBlockThroughTheStream) {
    std::vector<uint8_t> bmp = Gray24(5, 3, 77);
    for (BOOL deleteOnRelease : {TRUE, FALSE}) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bmp.size());
        ASSERT_TRUE(h);
        memcpy(GlobalLock(h), bmp.data(), bmp.size());
        GlobalUnlock(h);
        IStream* s = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(h, deleteOnRelease, &s), S_OK);
        void* obj = nullptr;
        ASSERT_EQ(OleLoadPicture(s, 0, FALSE, IID_IPicture, &obj), S_OK);
        // This drops the test's reference to the stream. With TRUE the block goes away with it,
        // and GlobalSize below no longer reports the size of the file.
        s->Release();
        // The stream owned the block only when asked to.
        EXPECT_EQ(GlobalSize(h) == bmp.size(), deleteOnRelease == FALSE);
        // GlobalFree returns null on success. It is called only for FALSE, since with TRUE the
        // stream has freed the block already and this would free it twice.
        if (!deleteOnRelease) { EXPECT_EQ(GlobalFree(h), nullptr); }
        IPicture* p = static_cast<IPicture*>(obj);
        EXPECT_EQ(RenderWhole(p).px(4, 2)[1], 77);  // the picture keeps its own pixels
        p->Release();
    }
    // A movable block of 0 bytes: nothing to decode.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    IStream* s = nullptr;
    // Refusing the empty block and making a stream that holds nothing are both accepted. Ownership
    // follows the outcome: a stream made with TRUE frees the block on Release, otherwise the test
    // has to.
    if (SUCCEEDED(CreateStreamOnHGlobal(empty, TRUE, &s))) {
        void* obj = nullptr;
        EXPECT_TRUE(FAILED(OleLoadPicture(s, 0, FALSE, IID_IPicture, &obj)));
        s->Release();
    } else {
        GlobalFree(empty);
    }
}

TEST(PictureService, HandleDescribesTheBufferToTheDrawingLayer) {
    // 16-bit 5-6-5: converted to the true-colour layout; 32-bit: kept with its masks.
    std::vector<uint8_t> rows565(8, 0);
    rows565[0] = 0x1F;  // blue
    IPicture* p565 = Load(MakeBmp(2, 2, 16, rows565, {}, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}));
    std::vector<uint8_t> rows32(16, 0);
    IPicture* p32 = Load(MakeBmp(2, 2, 32, rows32));
    ASSERT_TRUE(p565 && p32);
    OLE_HANDLE h = 0;
    p565->get_Handle(&h);
    DIBSECTION ds{};
    ASSERT_EQ(GetObject((HGDIOBJ)h, sizeof ds, &ds), (int)sizeof ds);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(ds.dsBmih.biHeight, 2);  // bottom-up
    EXPECT_EQ(ds.dsBm.bmBits, BitmapOf(p565)->pixels.data());
    // The first word of the file, 0x001F, has all five blue bits set, which become a full 255 in
    // the 24-bit buffer.
    EXPECT_EQ(((uint8_t*)ds.dsBm.bmBits)[0], 255);
    p32->get_Handle(&h);
    ASSERT_EQ(GetObject((HGDIOBJ)h, sizeof ds, &ds), (int)sizeof ds);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    // No masks are passed to MakeBmp for this picture, and red is reported in the third byte,
    // where plain 32-bit BMP pixels have it.
    EXPECT_EQ(ds.dsBitfields[0], 0xFF0000u);
    // The picture owns its bitmap: deleting the handle leaves it usable.
    DeleteObject((HGDIOBJ)h);
    EXPECT_EQ(RenderWhole(p32).px(0, 0)[0], 0);
    p565->Release();
    p32->Release();
}

TEST(PictureService, GifImageLiesOnTheBackgroundColour) {
    // 4x3 screen, colours red, blue, green, white, background index 2 (green);
    // transparent index 1; a 2x1 image at (1, 1) holding indices 0 and 1.
    const std::vector<uint8_t> gif = {
        'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0, 0x81, 2, 0,       // screen, 4-entry table
        255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255,              // colours
        0x21, 0xF9, 4, 0x01, 0, 0, 1, 0,                              // transparent index 1
        0x2C, 1, 0, 1, 0, 2, 0, 1, 0, 0,                              // image at (1,1), 2x1
        2, 2, 0x44, 0x0A, 0,                                          // LZW: clear 0 1 end
        0x3B};
    IPicture* p = Load(gif);
    ASSERT_TRUE(p);
    OLE_HANDLE h = 0;
    p->get_Handle(&h);
    // The bitmap stays at 8 bits per pixel even though the screen is deeper: a GIF keeps its
    // palette indices.
    EXPECT_EQ(static_cast<plat::Bitmap*>(reinterpret_cast<plat::GdiObject*>(h))->bitsPixel, 8);
    Surface s = RenderWhole(p);
    ASSERT_EQ(s.bm.width, 4);
    ASSERT_EQ(s.bm.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* px = s.px(x, y);
            // The image covers (1, 1) and (2, 1), but its second pixel has the transparent index,
            // so (2, 1) shows green like the area outside the image. Only (1, 1) is red. Surface
            // pixels are stored blue, green, red, which is why px[2] is the red one.
            bool red = x == 1 && y == 1;
            EXPECT_EQ(px[2], red ? 255 : 0) << x << "," << y;
            EXPECT_EQ(px[1], red ? 0 : 255) << x << "," << y;
            EXPECT_EQ(px[0], 0) << x << "," << y;
        }
    p->Release();
}
