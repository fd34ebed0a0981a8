// Every third-party test picture: the good ones decode to their size and
// pixels, the broken ones fail cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "picture_support.h"

using namespace pictest;

namespace {

// One manifest line. A width or height given as "-" becomes 0, while pam and displaySize keep the
// "-" as text and the test checks for it.
struct Row {
    std::string path, format, expect, pam, displaySize;
    int width = 0, height = 0;
};

// Reads the tab-separated manifest into rows. A file that cannot be opened gives an empty list and
// no error here; the minimum row count in the test catches that.
std::vector<Row> Manifest() {
    std::vector<Row> rows;
    std::ifstream f(std::string(TESTDATA_DIR) + "/images/MANIFEST.tsv");
    std::string line;
    std::getline(f, line);  // column names
    while (std::getline(f, line)) {
        std::vector<std::string> c;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) c.push_back(cell);
        // Column 9 is read below, so shorter lines are skipped. That includes a line whose tenth
        // cell is empty, because getline yields no cell after a final tab.
        if (c.size() < 10) continue;
        Row r;
        r.path = c[0];
        r.format = c[1];
        r.expect = c[2];
        r.width = c[4] == "-" ? 0 : std::stoi(c[4]);
        r.height = c[5] == "-" ? 0 : std::stoi(c[5]);
        r.displaySize = c[8];
        r.pam = c[9];
        rows.push_back(r);
    }
    return rows;
}

std::string Dir() { return std::string(TESTDATA_DIR) + "/images/"; }

// Either-files we decode (the rest of them we refuse); kept explicit so a
// change of policy shows up here.
const char* const kEitherAccepted[] = {
    "bmp/bmpsuite/q/pal2.bmp", "bmp/bmpsuite/q/pal2color.bmp", "bmp/bmpsuite/q/pal8oversizepal.bmp",
    "bmp/bmpsuite/q/rgba32abf.bmp", "bmp/pillow/clipboard.dib", "jpeg/libjpeg-turbo/testimgari.jpg",
    "broken/bmp/bmpsuite-b/badbitssize.bmp", "broken/bmp/bmpsuite-b/baddens1.bmp",
    "broken/bmp/bmpsuite-b/badfilesize.bmp", "broken/bmp/bmpsuite-b/badplanes.bmp",
    "broken/bmp/bmpsuite-b/badrle.bmp", "broken/bmp/bmpsuite-b/badrleter.bmp", "broken/bmp/bmpsuite-b/badrle4.bmp",
    "broken/bmp/bmpsuite-b/badrle4ter.bmp", "broken/bmp/bmpsuite-b/rgb16-880.bmp",
    "broken/bmp/bmpsuite-b/rletopdown.bmp", "broken/gif/pygif/no-eoi.gif", "broken/gif/pygif/missing-pixels.gif",
    "broken/gif/pygif/image-outside-bg.gif",
};

// Good files we refuse.
const char* const kKnownRefused[] = {""};

// Taking the array by reference lets the compiler deduce its length. Paths must match exactly,
// including the folder.
template <size_t N>
bool Listed(const char* const (&list)[N], const std::string& p) {
    for (const char* a : list)
        if (p == a) return true;
    return false;
}

}  // namespace

TEST(TestPictures, DecodeAsTheManifestSays) {
    std::vector<Row> rows = Manifest();
    ASSERT_GT(rows.size(), 150u);
    int compared = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        IPicture* p = Load(ReadFile(Dir() + r.path));
        // An "accept" file must load unless it is listed as refused, an "either" file must load
        // only if it is listed as accepted, and a file with any other expectation must fail. A
        // policy change in either direction therefore fails the test.
        bool shouldLoad = (r.expect == "accept" && !Listed(kKnownRefused, r.path)) ||
                          (r.expect == "either" && Listed(kEitherAccepted, r.path));
        EXPECT_EQ(p != nullptr, shouldLoad) << r.path;
        if (!p) continue;
        Surface s = RenderWhole(p);
        // The surface has its own pixels, so the picture can go before they are compared.
        p->Release();
        int w = r.width, h = r.height;
        if (r.displaySize != "-" && r.displaySize.find('x') != std::string::npos) {
            // For "64x32", stoi stops at the x and gives 64, and the text after the x gives 32.
            // This size replaces the one from the width and height columns.
            w = std::stoi(r.displaySize);
            h = std::stoi(r.displaySize.substr(r.displaySize.find('x') + 1));
        }
        // The suite's own expectation (image-outside-bg.conf) is its 2x2 screen.
        if (r.path == "broken/gif/pygif/image-outside-bg.gif") w = h = 2;
        EXPECT_EQ(s.bm.width, w);
        EXPECT_EQ(s.bm.height, h);
        // JPEG decoders may round differently in the inverse transform and colour conversion, so
        // those files get a little more room.
        const int tolerance = r.format == "JPEG" ? 3 : 1;
        Rgb ref;
        // A stored reference is used when the manifest names one. Otherwise ImageMagick is asked,
        // but only for "accept" files; the rest are checked for size alone.
        bool haveRef = r.pam != "-" ? ReadPam(Dir() + r.pam, ref)
                                     : r.expect == "accept" && ReadWithImageMagick(Dir() + r.path, ref);
        // The reference of this one keeps the ICC profile's swapped channels.
        if (r.path == "bmp/bmpsuite/q/rgb24prof2.bmp") haveRef = false;
        if (haveRef) {
            EXPECT_LE(MaxDifference(s, ref), tolerance) << r.path;
            ++compared;
        }
    }
    // A reference that cannot be read skips its comparison without failing, so this minimum keeps
    // the test from passing with hardly any pixels compared.
    EXPECT_GT(compared, 120);
}
