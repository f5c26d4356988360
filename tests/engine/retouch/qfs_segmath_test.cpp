#include <gtest/gtest.h>
#include "qfs_segment.h"
namespace {
TEST(SegMath, Basics) { EXPECT_EQ(QFS_ISqrt(0xFFFFFFFFu), 65535u); }
}
