/*
 * Checks that a WString compiles, links and compares equal to its literal.
 */
#include <gtest/gtest.h>

#include "foundation/WString.h"

TEST(Smoke, Builds) { EXPECT_EQ(WString("a"), "a"); }
