// Locator image operations: cleared blocks and images, copies, threshold, min/max.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "points/internal/qfp_image.h"
#include "scratch_pool.h"

namespace {

using Pool = enginetest::ScratchPool;

TEST(ImageOps, ClearedBlocksAndArenaImages)
{
    Pool pool{1 << 20};
    // Without the dirt, a block that was never cleared could still read as zeros and pass.
    std::memset(pool.buf.data() + 1024, 0xAB, 4096);  // dirty memory the pool may hand out
    auto* p = static_cast<uint8_t*>(QFP_AlignedAllocZeroed(1000, pool.h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0);
    QFD_ARENA* a = QFD_CreateArena(4096, pool.h);
    ASSERT_NE(a, nullptr);
    QFD_IMAGE* img = QFP_CreateImage(10, 5, QFD_DEPTH_8U, 1, a);
    ASSERT_NE(img, nullptr);
    // Ten one-byte pixels are padded to 12, so pixels are addressed through rowBytes and not the
    // width.
    EXPECT_EQ(img->rowBytes, 12);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) img->data[y * img->rowBytes + x] = (uint8_t)(x + 10 * y);
    // Kept to compare with the same image made after the reset: equal use shows that the arena
    // starts over from its beginning.
    const int32_t used = a->used;
    QFP_ResetArena(a);
    EXPECT_EQ(a->used, 0);
    QFD_IMAGE* again = QFP_CreateImage(10, 5, QFD_DEPTH_8U, 1, a);
    EXPECT_EQ(a->used, used);
    // The first image held 7 at this place, so a zero here shows that creation clears reused arena
    // memory.
    EXPECT_EQ(again->data[7], 0);  // images start cleared
    QFP_ResetArena(nullptr);
    QFD_ReleaseArena(&a);
    // capacity-0 behaviour: aligned blocks released one by one
    QFD_ARENA* none = QFD_CreateArena(1, pool.h);
    none->capacity = 0;
    QFD_IMAGE* own = QFP_CreateImage(8, 8, QFD_DEPTH_8U, 1, none);
    ASSERT_NE(own, nullptr);
    QFP_ReleaseImage(&own, pool.h);
    EXPECT_EQ(own, nullptr);
    QFD_ReleaseArena(&none);
}

TEST(ImageOps, CopiesThresholdAndMinMax)
{
    Pool pool{1 << 20};
    QFD_ARENA* a = QFD_CreateArena(1 << 16, pool.h);
    QFD_IMAGE* img = QFP_CreateImage(10, 6, QFD_DEPTH_8U, 1, a);
    // Values run to 9 * 20 + 5 = 185, so they fit a byte, and each value belongs to one position
    // only.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) img->data[y * img->rowBytes + x] = (uint8_t)(x * 20 + y);
    // Right and bottom are exclusive: columns 2 to 4 and rows 1 to 2 give a 3 x 2 copy starting
    // with pixel (2, 1), which is 41.
    QFD_IMAGE* part = QFP_CopyRect(img, QRECT{2, 1, 5, 3}, a);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->width, 3);
    EXPECT_EQ(part->height, 2);
    EXPECT_EQ(part->data[0], 2 * 20 + 1);
    // The rectangle starts at column 20 of a 10 wide image, so nothing overlaps and no image comes
    // back.
    EXPECT_EQ(QFP_CopyRect(img, QRECT{20, 1, 25, 3}, a), nullptr);
    QFD_IMAGE* win = QFP_CreateImage(4, 2, QFD_DEPTH_8U, 1, a);
    // Only columns 8 and 9 of row 5 exist in the source; window column 2 would be source column 10
    // and reads 0.
    QFP_CopyWindow(img, win, 8, 5);  // clipped at the source's edge
    EXPECT_EQ(win->data[0], 8 * 20 + 5);
    EXPECT_EQ(win->data[2], 0);
    QFD_IMAGE* t = QFP_CreateImage(10, 6, QFD_DEPTH_8U, 1, a);
    QFP_ThresholdAbove(img, t, 100, 255);
    EXPECT_EQ(t->data[5], 0);    // 100 is not above
    EXPECT_EQ(t->data[6], 255);  // 120
    QFD_IMAGE* f = QFP_CreateImage(4, 3, QFD_DEPTH_32F, 1, a);
    auto* fp = reinterpret_cast<float*>(f->data);
    fp[1] = 5.0f;
    // rowBytes counts bytes, so a quarter of it is the row step in floats; this is row 2, column
    // 3.
    fp[f->rowBytes / 4 * 2 + 3] = -2.0f;
    fp[f->rowBytes / 4 * 2 + 2] = 5.0f;  // equal maximum later: the first stays
    float mn = 0, mx = 0;
    QPOINT pmx{}, pmn{};
    QFP_MinMaxLoc(f, nullptr, &mn, &mx, &pmx, &pmn);
    EXPECT_EQ(mx, 5.0f);
    EXPECT_EQ(pmx.x, 1);
    EXPECT_EQ(pmx.y, 0);
    EXPECT_EQ(mn, -2.0f);
    EXPECT_EQ(pmn.x, 3);
    QRECT r{0, 1, 4, 3};
    // Leaving out row 0 drops the first maximum, so the one in row 2 is found. Its y is counted
    // from the image's top, not the rectangle's, and outputs that are not wanted may be null.
    QFP_MinMaxLoc(f, &r, nullptr, &mx, &pmx, nullptr);
    EXPECT_EQ(pmx.y, 2);
    QFP_SIZE s;
    QFP_MakeSize(&s, 3, 4);
    EXPECT_EQ(s.height, 4);
    QFD_ReleaseArena(&a);
}

}  // namespace
