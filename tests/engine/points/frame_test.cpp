#include <gtest/gtest.h>
#include "qfp_stage.h"
TEST(Frame, Builds) { EXPECT_NEAR(QFP_FastSqrt(4.0f), 2.0f, 0.01f); }
