#include <gtest/gtest.h>
#include "qfs_segment.h"
namespace {
TEST(Graph, Placeholder) { SUCCEED(); }
}
