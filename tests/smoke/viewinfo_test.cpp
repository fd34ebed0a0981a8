/*
 * Checks that GetViewInfo() returns the same non-null record on repeated calls.
 */
#include <gtest/gtest.h>

#include "saver/core/viewinfo.h"

TEST(ViewInfo, OneRecordNeverNull) {
    LPVIEWINFO a = GetViewInfo();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, GetViewInfo());
}
