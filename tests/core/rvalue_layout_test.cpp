/*
 * Fails when a change to RValue moves its size from 16 bytes.
 */
#include <gtest/gtest.h>
#include "core/rvalue.h"
TEST(RValueLayout, IsSixteenBytes) { EXPECT_EQ(sizeof(RValue), 16u); }
