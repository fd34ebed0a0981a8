// What a decode does besides decoding: JPEG warnings that lose no samples,
// cancels and the process-wide stop, and the picture memory it charges.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <thread>

#include "picture_support.h"
#include "platform/picture/image.h"

using namespace pictest;

namespace {

const std::string kImages = std::string(TESTDATA_DIR) + "/images/";
const std::string kOwnData = std::string(SOURCE_DIR) + "/tests/picture/data/";

bool Decode(const std::vector<uint8_t>& bytes, pic::Image& img, std::string* why = nullptr,
            pic::DecodeControl* control = nullptr) {
    pic::DecodeOptions opt;
    opt.control = control;
    return pic::DecodePicture(bytes.data(), bytes.size(), opt, img, why);
}

size_t Find(const std::vector<uint8_t>& b, uint8_t m) {
    for (size_t i = 2; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == m) return i;
    return std::string::npos;
}

// A big noisy JPEG, marked as to be turned 90 degrees clockwise.
std::vector<uint8_t> BigTurnedJpeg(int w, int h, bool progressive) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    uint32_t seed = 12345;
    for (uint8_t& v : rgb) v = (uint8_t)((seed = seed * 1103515245 + 12345) >> 24);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_420, 90,
                progressive ? TJFLAG_PROGRESSIVE : 0);
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    const uint8_t app1[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                            0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    jpeg.insert(jpeg.begin() + 2, app1, app1 + sizeof app1);
    return jpeg;
}

}  // namespace

// Two stray bytes before the scan's marker lose nothing: the picture is the
// file's own, pixel for pixel. Data that is cut short or broken inside the
// scan still fails.
TEST(JpegWarnings, StrayBytesBeforeAMarkerAreShownDataLostIsNot) {
    const std::vector<uint8_t> clean = ReadFile(kImages + "jpeg/libjpeg-turbo/testorig.jpg");
    const std::vector<uint8_t> stray = ReadFile(kOwnData + "extraneous-before-sos.jpg");
    ASSERT_EQ(stray.size(), clean.size() + 2);
    pic::Image want, got;
    ASSERT_TRUE(Decode(clean, want));
    std::string why;
    ASSERT_TRUE(Decode(stray, got, &why)) << why;
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_TRUE(got.pixels == want.pixels);

    const size_t sos = Find(clean, 0xDA);
    ASSERT_NE(sos, std::string::npos);
    const size_t mid = sos + (clean.size() - sos) / 2;
    std::vector<uint8_t> cut(stray.begin(), stray.begin() + (long)mid);
    std::vector<uint8_t> marker = clean;  // an end marker in the middle of the scan's data
    const uint8_t eoi[] = {0xFF, 0xD9};
    marker.insert(marker.begin() + (long)mid, eoi, eoi + 2);
    std::vector<uint8_t> cutStray = cut;
    cutStray.insert(cutStray.begin() + (long)(sos - 1), {0x00, 0x00});
    for (const auto* bad : {&cut, &marker, &cutStray}) {
        pic::Image img;
        EXPECT_FALSE(Decode(*bad, img, &why)) << bad - &cut;
        EXPECT_TRUE(img.pixels.empty());
    }
}

// While the stop is set no decoder produces anything, and once it is let go
// they decode again.
TEST(DecodeStop, EveryDecoderFailsWhileTheStopIsSet) {
    const std::string files[] = {
        SOURCE_DIR "/samples/01-sunset.jpg",     SOURCE_DIR "/samples/03-tiles.bmp",
        SOURCE_DIR "/samples/04-plasma.gif",     kImages + "jpeg/derived/testorig-progressive.jpg",
        kImages + "exif/recurser/Landscape_6.jpg", kImages + "jpeg/pillow/pil_sample_cmyk.jpg",
    };
    const size_t before = pic::MemoryCharged();
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> bytes = ReadFile(f);
        pic::Image img;
        std::string why;
        pic::SetDecodeStop(true);
        EXPECT_FALSE(Decode(bytes, img, &why));
        EXPECT_EQ(why, "cancelled");
        EXPECT_EQ(pic::MemoryCharged(), before);
        pic::SetDecodeStop(false);
        EXPECT_TRUE(Decode(bytes, img, &why)) << why;
        EXPECT_EQ(pic::MemoryCharged(), before + img.pixels.size());
    }
    EXPECT_EQ(pic::MemoryCharged(), before);
}

// A cancel during the decode of a big turned picture (sequential and
// progressive) ends it without a result, and its memory is given back.
TEST(DecodeCancel, ACancelDuringTheDecodeEndsIt) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "sequential");
        const std::vector<uint8_t> jpeg = BigTurnedJpeg(4096, 4096, progressive);
        const size_t before = pic::MemoryCharged();
        pic::DecodeControl control;
        bool ok = true;
        std::string why;
        pic::Image img;
        std::thread t([&] { ok = Decode(jpeg, img, &why, &control); });
        // Once the picture's memory is charged the decode is under way.
        while (pic::MemoryCharged() == before) std::this_thread::yield();
        control.cancel = true;
        t.join();
        EXPECT_FALSE(ok);
        EXPECT_EQ(why, "cancelled");
        EXPECT_TRUE(img.pixels.empty());
        EXPECT_EQ(pic::MemoryCharged(), before);
    }
}

// A decode in the background waits while the budget is full and goes on
// when memory is given back; a needed charge is granted at once.
TEST(PictureMemory, BackgroundDecodesWaitForRoomNeededOnesDoNot) {
    const std::vector<uint8_t> bytes = ReadFile(SOURCE_DIR "/samples/01-sunset.jpg");
    pic::Image probe;
    ASSERT_TRUE(Decode(bytes, probe));
    const size_t picture = probe.pixels.size();
    probe = pic::Image();
    pic::SetMemoryBudget(picture + picture / 2);

    pic::MemoryCharge shown;
    ASSERT_TRUE(pic::ChargeNeeded(picture, shown));
    pic::DecodeControl control;
    control.background = true;
    bool done = false, ok = false;
    pic::Image img;
    std::thread t([&] {
        ok = Decode(bytes, img, nullptr, &control);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pic::MemoryCharged(), picture);  // still waiting: nothing charged beyond the shown picture

    pic::MemoryCharge more;  // needed memory beyond the budget is granted
    ASSERT_TRUE(pic::ChargeNeeded(picture, more));
    EXPECT_EQ(pic::MemoryCharged(), 2 * picture);
    more.Release();
    shown.Release();  // room: the background decode goes on
    t.join();
    EXPECT_TRUE(done && ok);
    EXPECT_EQ(pic::MemoryCharged(), picture);
    img = pic::Image();
    EXPECT_EQ(pic::MemoryCharged(), 0u);

    // A cancel ends the wait as well.
    ASSERT_TRUE(pic::ChargeNeeded(picture, shown));
    std::thread t2([&] { ok = Decode(bytes, img, nullptr, &control); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    control.cancel = true;
    pic::WakeMemoryWaiters();
    t2.join();
    EXPECT_FALSE(ok);
    shown.Release();
    pic::SetMemoryBudget(0);
}
