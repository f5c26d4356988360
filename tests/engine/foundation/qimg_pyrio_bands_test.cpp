// Pyramid base levels moved in and out of images in bands of rows on the
// task pool: the levels loaded and the image stored are the bytes of one
// thread for every worker count, in every layout with its own row loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qimg.h"
#include "qthr.h"

namespace {

struct Moved {
    std::vector<uint8_t> levels, image;
};

// An image of `format` with varied bytes, a windowed pyramid loaded from it,
// every base sample changed, and the pyramid stored back.
Moved LoadChangeStore(uint32_t format, int32_t chroma, QTHR_POOL* pool)
{
    const int32_t W = 360, H = 300;
    Moved m;
    QIMG_IMAGE im{};
    EXPECT_EQ(QImg_AllocImage(nullptr, &im, format, W, H), QERR_NONE);
    QImg_ResolvePlanes(&im);
    const int32_t planes = QIMG_FMT_PLANAR(format) ? 3 : 1;
    for (int32_t p = 0; p < planes; ++p) {
        uint8_t* d = planes == 1 ? im.data : im.plane[p];
        const int32_t rows = p == 0 || format != QIMG_P420 ? H : H / 2;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < im.pitch[p]; ++x) d[(intptr_t)y * im.pitch[p] + x] = (uint8_t)(x * 7 + y * 13 + p);
    }
    QIMG_PYRAMID pyr{};
    const int32_t window[2] = {200, 180};
    const QRECT margin = {8, 8, 8, 8};
    EXPECT_EQ(QImg_PyrCreate(nullptr, &pyr, format, W, H, window, &margin, &margin, 3, chroma, 0), QERR_NONE);
    QImg_PyrSetWindow(&pyr, 100, 90, 200, 180, W, H);
    QImg_PyrStoreImageBands(&pyr, &im, 1, pool);
    for (int32_t p = 0; p < pyr.planeCount; ++p) {
        QIMG_BPLANE& b = pyr.planes[p].level[0];
        for (int32_t y = 0; y < b.height; ++y) {
            uint8_t* row = (uint8_t*)b.data + (intptr_t)y * b.stride;
            m.levels.insert(m.levels.end(), row, row + b.width);
            for (int32_t x = 0; x < b.width; ++x) row[x] = (uint8_t)(row[x] + 29);
        }
    }
    QImg_PyrStoreImageBands(&pyr, &im, 0, pool);
    for (int32_t p = 0; p < planes; ++p) {
        const uint8_t* d = planes == 1 ? im.data : im.plane[p];
        const int32_t rows = p == 0 || format != QIMG_P420 ? H : H / 2;
        m.image.insert(m.image.end(), d, d + (size_t)rows * im.pitch[p]);
    }
    QImg_PyrRelease(nullptr, &pyr);
    QImg_FreeImage(nullptr, &im);
    return m;
}

TEST(PyramidBands, EveryWorkerCountMovesTheOneThreadBytes)
{
    struct Case {
        uint32_t format;
        int32_t chroma;
    } cases[] = {{QIMG_YUYV, 2}, {QIMG_YUYV, 0}, {QIMG_UYVY, 2}, {QIMG_P420, 2}, {QIMG_BGR24, 0}, {QIMG_YCBCR24, 2}};
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {1u, 3u}) pools.push_back(QThr_Create(nullptr, n));
    for (const Case& c : cases) {
        const Moved one = LoadChangeStore(c.format, c.chroma, nullptr);
        ASSERT_FALSE(one.levels.empty()) << c.format;
        for (QTHR_POOL* pool : pools) {
            const Moved many = LoadChangeStore(c.format, c.chroma, pool);
            EXPECT_TRUE(many.levels == one.levels) << std::hex << c.format << ", " << QThr_WorkerCount(pool);
            EXPECT_TRUE(many.image == one.image) << std::hex << c.format << ", " << QThr_WorkerCount(pool);
        }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

}  // namespace
