// Frame-exact tests of the spirals and snakes (ids 59 to 64). The expected
// walks are written out here as plain lists of cells (rings of the grid for
// the spirals, lines with their turn cells for the snakes); every frame must
// show the old screen with exactly the cells walked so far taken from the
// Picture surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "saver/effects/effects.h"
#include "support/effect_harness.h"

using fxtest::EffectHarness;
using fxtest::Image;
using fxtest::SameImage;

namespace {

using Cell = std::pair<int, int>;  // (column, row) of the grid

// Inward and clockwise, ring by ring: the top row, the right column down, the
// bottom row back and the left column up to the row below the ring's top.
std::vector<Cell> SpiralCWCells() {
    std::vector<Cell> cells;
    for (int r = 0; r < 4; r++) {
        const int lo = r, hi = 7 - r;
        for (int x = lo; x <= hi; x++) cells.push_back({x, lo});
        for (int y = lo + 1; y <= hi; y++) cells.push_back({hi, y});
        for (int x = hi - 1; x >= lo; x--) cells.push_back({x, hi});
        for (int y = hi - 1; y > lo; y--) cells.push_back({lo, y});
    }
    return cells;
}

// A snake over lines first, first + step, ... last: line 0 runs over
// `forward`, then each turn copies the cell where the walk stood in the next
// line, which then runs over `back` or `forward` in turn; the last turn
// leads one line beyond the last.
std::vector<Cell> SnakeCells(int first, int step, int last, const std::vector<int>& forward,
                             const std::vector<int>& back, bool bColumns) {
    std::vector<Cell> cells;
    auto add = [&](int line, int cell) { cells.push_back(bColumns ? Cell{line, cell} : Cell{cell, line}); };
    int p = 0;
    for (int i = 0, line = first;; i++, line += step) {
        if (i > 0) add(line, p);
        if (line == last + step) break;
        for (int c : i % 2 == 0 ? forward : back) add(line, p = c);
    }
    return cells;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) v.push_back(i);
    return v;
}

std::vector<Cell> CellsOf(int id) {
    switch (id) {
    case EF_SPIRAL_CW: return SpiralCWCells();
    case EF_SPIRAL_CCW: {
        std::vector<Cell> v = SpiralCWCells();
        std::reverse(v.begin(), v.end());
        return v;
    }
    case EF_SNAKE_RIGHT_DOWN: return SnakeCells(0, 1, 8, Range(0, 9), Range(8, -1), false);
    case EF_SNAKE_DOWN_RIGHT: return SnakeCells(0, 1, 8, Range(0, 9), Range(8, -1), true);
    case EF_SNAKE_LEFT_DOWN: return SnakeCells(0, 1, 7, Range(7, -1), Range(0, 8), false);
    case EF_SNAKE_DOWN_LEFT: return SnakeCells(7, -1, 0, Range(0, 9), Range(8, -1), true);
    }
    return {};
}

bool IsSnake(int id) { return id >= EF_SNAKE_RIGHT_DOWN; }

const int ALL_IDS[] = {EF_SPIRAL_CW,        EF_SPIRAL_CCW,      EF_SNAKE_RIGHT_DOWN,
                       EF_SNAKE_DOWN_RIGHT, EF_SNAKE_LEFT_DOWN, EF_SNAKE_DOWN_LEFT};

// Checks the transition just run: one frame per call, 50 ms apart, frame k
// showing `screen` with cells 0..k of the walk taken from `fresh`; a snake
// shows one more frame, unchanged, in its end call.
void CheckWalk(const EffectHarness& h, int id, const Image& screen, const Image& fresh) {
    const std::vector<Cell> cells = CellsOf(id);
    const auto& f = h.Frames();
    ASSERT_EQ(f.size(), cells.size() + (IsSnake(id) ? 1 : 0));
    const int cw = std::max(1, h.Width() / 8), ch = std::max(1, h.Height() / 8);
    Image want = screen;
    for (size_t k = 0; k < f.size(); k++) {
        if (k < cells.size()) {
            const int x = cells[k].first * cw, y = cells[k].second * ch;
            want.Draw(fresh.Crop(x, y, cw, ch), x, y);
        }
        ASSERT_TRUE(SameImage(f[k].image, want)) << "frame " << k;
        if (k > 0) { ASSERT_EQ(f[k].tick - f[k - 1].tick, 50u) << "frame " << k; }
    }
    EXPECT_EQ(h.vi.bBegun, 0);
    EXPECT_EQ(h.vi.bPosing, 1);
}

}  // namespace

// The walks themselves, as the routines are meant to run them: 64 distinct
// cells for the spirals ending with (3, 4) and (0, 0); the snakes' 99, 99,
// 80 and 88 cells ending with (9, 9), (9, 9), (8, 8) and (-1, -1).
TEST(SpiralsTest, ReferenceWalks) {
    const std::vector<Cell> cw = CellsOf(EF_SPIRAL_CW);
    std::vector<Cell> sorted = cw;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    ASSERT_EQ(cw.size(), 64u);
    EXPECT_EQ(cw[60], Cell(3, 3));
    EXPECT_EQ(cw[63], Cell(3, 4));
    const std::vector<Cell> ccw = CellsOf(EF_SPIRAL_CCW);
    const std::vector<Cell> ccwStart = {{3, 4}, {4, 4}, {4, 3}, {3, 3}, {2, 3}, {2, 4}, {2, 5}};
    EXPECT_TRUE(std::equal(ccwStart.begin(), ccwStart.end(), ccw.begin()));
    const std::pair<int, Cell> snakes[] = {{EF_SNAKE_RIGHT_DOWN, {9, 9}},
                                           {EF_SNAKE_DOWN_RIGHT, {9, 9}},
                                           {EF_SNAKE_LEFT_DOWN, {8, 8}},
                                           {EF_SNAKE_DOWN_LEFT, {-1, -1}}};
    const size_t sizes[] = {99, 99, 80, 88};
    for (int i = 0; i < 4; i++) {
        const std::vector<Cell> v = CellsOf(snakes[i].first);
        EXPECT_EQ(v.size(), sizes[i]);
        EXPECT_EQ(v.back(), snakes[i].second);
    }
    EXPECT_EQ(CellsOf(EF_SNAKE_RIGHT_DOWN)[10], Cell(9, 1));
    EXPECT_EQ(CellsOf(EF_SNAKE_RIGHT_DOWN)[20], Cell(-1, 1));
    EXPECT_EQ(CellsOf(EF_SNAKE_RIGHT_DOWN)[21], Cell(-1, 2));
}

// Every frame of every routine, with a picture that cannot be loaded first
// (that turn shows nothing and the walk is untouched), the hold after the
// end, and a second transition of the same id that walks again from its
// start. Sizes: multiples of 8 (the preview); 44 x 35 (cells 5 x 4, four
// columns and three rows left over: the grid's cells 8 and 9 cover them);
// clients below 8 pixels, whose cells are single pixels.
TEST(SpiralsTest, EveryFrameShowsTheCellsWalkedSoFar) {
    const int sizes[][2] = {{152, 112}, {44, 35}, {5, 3}, {1, 1}};
    for (const auto& s : sizes) {
        const int W = s[0], H = s[1];
        for (int id : ALL_IDS) {
            SCOPED_TRACE(testing::Message() << GetEffectName(id) << " " << W << "x" << H);
            EffectHarness h(W, H);
            const Image old = Image::Pattern(W, H, 7), pic = Image::Pattern(W, H, 3);
            h.UseEffects({id});
            h.ShowOldScreen(old);
            h.AddFile("broken.bmp", {'B', 'M', 1, 2, 3});
            h.AddBmp("new.bmp", pic);

            ASSERT_TRUE(h.RunTransition());
            ASSERT_FALSE(h.Turns().empty());
            EXPECT_EQ(h.Turns()[0].frames, 0);
            EXPECT_TRUE(SameImage(h.Picture(), pic));
            CheckWalk(h, id, old, pic);
            const Image shown = h.Window();
            h.RunPose();
            EXPECT_GE(h.clock.now - h.vi.dwPoseStart, 5000u);

            h.ClearRecords();
            ASSERT_TRUE(h.RunTransition());
            CheckWalk(h, id, shown, old);
        }
    }
}

// What is left of the old picture when W and H are not multiples of 8
// (44 x 35: the grid ends at column 40 and row 32, cells 8 reach column 44,
// row 35): the spirals leave the right columns and the bottom rows, the
// left-down snake the right columns beside row 0 and the bottom rows but
// under cell (8, 8), the down-left snake the right columns.
TEST(SpiralsTest, EdgesLeftOverByTheGrid) {
    const int W = 44, H = 35;
    using Old = std::function<bool(int, int)>;
    const std::pair<int, Old> cases[] = {
        {EF_SPIRAL_CW, [](int x, int y) { return x >= 40 || y >= 32; }},
        {EF_SPIRAL_CCW, [](int x, int y) { return x >= 40 || y >= 32; }},
        {EF_SNAKE_RIGHT_DOWN, [](int, int) { return false; }},
        {EF_SNAKE_DOWN_RIGHT, [](int, int) { return false; }},
        {EF_SNAKE_LEFT_DOWN, [](int x, int y) { return (x >= 40 && y < 4) || (x < 40 && y >= 32); }},
        {EF_SNAKE_DOWN_LEFT, [](int x, int) { return x >= 40; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetEffectName(c.first));
        EffectHarness h(W, H);
        const Image old = Image::Pattern(W, H, 7), pic = Image::Pattern(W, H, 3);
        h.UseEffects({c.first});
        h.ShowOldScreen(old);
        h.AddBmp("new.bmp", pic);
        ASSERT_TRUE(h.RunTransition());
        const Image last = h.Window();
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                ASSERT_EQ(last.At(x, y), (c.second(x, y) ? old : pic).At(x, y)) << x << "," << y;
    }
}
