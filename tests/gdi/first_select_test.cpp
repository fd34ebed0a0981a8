// The first selection of a process makes the device context's stock defaults;
// that must not wait on the lock it already holds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win32.h"

TEST(SelectObjectDeathTest, FirstSelectionInAFreshProcessReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no stock objects yet
    EXPECT_EXIT(
        {
            HDC hdc = CreateCompatibleDC(0);
            HBRUSH hbr = CreateSolidBrush(RGB(1, 2, 3));
            HGDIOBJ old = SelectObject(hdc, hbr);
            std::exit(old == GetStockObject(WHITE_BRUSH) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
