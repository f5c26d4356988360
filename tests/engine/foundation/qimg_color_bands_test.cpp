// The sampled YCbCr copy of a packed Y0 Cb Y1 Cr image with its output rows
// in bands on the task pool: the bytes of one thread for every worker count
// and block size (each band reads only its own blocks' source rows), and the
// output rows past the source's last whole block left as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "qimg.h"
#include "qthr.h"

namespace {

std::vector<uint8_t> Sampled(const QIMG_IMAGE& src, int32_t sx, int32_t sy, QTHR_POOL* pool)
{
    QIMG_IMAGE out{};
    EXPECT_EQ(QImg_AllocImage(nullptr, &out, QIMG_YCBCR24, src.width, src.height), QERR_NONE);
    std::memset(out.data, 0x5A, (size_t)out.pitch[0] * out.height);
    QImg_ToYCbCr24SampledBands(&src, &out, sx, sy, pool);
    std::vector<uint8_t> bytes(out.data, out.data + (size_t)out.pitch[0] * out.height);
    QImg_FreeImage(nullptr, &out);
    return bytes;
}

TEST(ColourBands, SampledYCbCrGivesTheOneThreadBytes)
{
    const int32_t W = 1204, H = 1000;  // enough rows for many bands of at least 64 Ki source pixels
    QIMG_IMAGE src{};
    ASSERT_EQ(QImg_AllocImage(nullptr, &src, QIMG_YUYV, W, H), QERR_NONE);
    uint32_t seed = 5;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < 2 * W; ++x)
            src.data[(intptr_t)y * src.pitch[0] + x] = (uint8_t)((seed = seed * 69069u + 1u) >> 24);
    QTHR_POOL* pools[] = {QThr_Create(nullptr, 1), QThr_Create(nullptr, 2), QThr_Create(nullptr, 5)};
    for (auto [sx, sy] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 7}, std::pair{8, 8}, std::pair{16, 3}}) {
        SCOPED_TRACE(testing::Message() << "blocks " << sx << " x " << sy);
        const std::vector<uint8_t> one = Sampled(src, sx, sy, nullptr);
        const int32_t oh = H / sy, pitch = (int32_t)(one.size() / H);
        // the rows past the last whole block keep their bytes
        for (size_t i = (size_t)oh * pitch; i < one.size(); ++i) ASSERT_EQ(one[i], 0x5A) << "byte " << i;
        for (QTHR_POOL* pool : pools) {
            ASSERT_NE(pool, nullptr);
            const std::vector<uint8_t> many = Sampled(src, sx, sy, pool);
            size_t first = 0;
            while (first < one.size() && many[first] == one[first]) ++first;
            EXPECT_EQ(first, one.size()) << QThr_WorkerCount(pool) << " workers: first differing output row "
                                         << first / pitch;
        }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
    QImg_FreeImage(nullptr, &src);
}

}  // namespace
