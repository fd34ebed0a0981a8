// The drawing layer's banded passes: every row of a pass exactly once, in
// whatever way the calls meet (one after another, from two threads at once,
// or a pass started inside a band of another).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gdi/bands.h"

namespace {

using plat::gdi::ForRowBands;
using plat::gdi::kBandMinBytes;

// Counts how often each row was visited.
std::vector<int> Visit(int rows, size_t bytes) {
    std::vector<std::atomic<int>> seen(rows > 0 ? rows : 0);
    ForRowBands(rows, bytes, [&](int y0, int y1) {
        EXPECT_LT(y0, y1);
        for (int y = y0; y < y1; ++y) seen[y]++;
    });
    std::vector<int> out;
    for (auto& s : seen) out.push_back(s.load());
    return out;
}

TEST(RowBands, EveryRowOnceForAnySizeOfPass) {
    for (int rows : {0, 1, 2, 3, 15, 16, 17, 1080, 2160})
        for (size_t bytes : {(size_t)0, kBandMinBytes - 1, kBandMinBytes, kBandMinBytes * 40})
            EXPECT_EQ(Visit(rows, bytes), std::vector<int>(rows, 1)) << rows << " rows, " << bytes << " bytes";
}

TEST(RowBands, PassesFromTwoThreadsAndFromInsideABandEachCoverTheirRows) {
    std::atomic<bool> ok{true};
    auto many = [&] {
        for (int i = 0; i < 200; ++i) {
            std::vector<std::atomic<int>> inner(64);
            std::vector<int> outer = Visit(97, kBandMinBytes);
            ForRowBands(8, kBandMinBytes, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y)
                    ForRowBands(8, kBandMinBytes, [&](int x0, int x1) {
                        for (int x = x0; x < x1; ++x) inner[y * 8 + x]++;
                    });
            });
            for (auto& v : inner) ok = ok && v.load() == 1;
            ok = ok && outer == std::vector<int>(97, 1);
        }
    };
    std::thread other(many);
    many();
    other.join();
    EXPECT_TRUE(ok);
}

}  // namespace
