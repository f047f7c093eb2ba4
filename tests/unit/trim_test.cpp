/*
 * Checks that trim_spaces removes the blanks on both sides.
 */
#include <gtest/gtest.h>

#include "console/trim.h"

TEST(Trim, Placeholder) {
    char text[] = "  a ";
    EXPECT_STREQ(trim_spaces(text), "a");
}
