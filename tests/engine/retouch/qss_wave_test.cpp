// The soften's block matching with its rows of blocks as a wavefront on the
// engine's workers: every block reads what it reads in the walk on one
// thread, so the plane comes out as the bytes of one thread for every worker
// count, block size, sample type, search and flat pull (with and without a
// guide level), and again on each repeat (the runners take rows in whatever
// order the machine gives them).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "qthr.h"
#include "retouch/internal/qss_soften.h"

namespace {

constexpr int32_t kBorder = 8;

// A bordered plane of w x h inner samples: a slow ramp with noise of
// +- `noise` (the blocks find similar neighbours and weigh them apart).
struct Plane {
    std::vector<uint8_t> px;
    QIMG_BPLANE p{};
    Plane(int32_t w, int32_t h, uint32_t type, int32_t border, int32_t noise, std::mt19937& rng)
        : px((size_t)(w + 2 * border) * (h + 2 * border))
    {
        p.data = px.data();
        p.type = type;
        p.width = w + 2 * border;
        p.height = h + 2 * border;
        p.stride = p.width;
        p.margin = QRECT{border, border, border, border};
        p.limitX = w;
        p.limitY = h;
        std::uniform_int_distribution<int> d(-noise, noise);
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t x = 0; x < p.width; ++x) {
                const int32_t base = type == QIMG_S8 ? (x - y) / 8 : 90 + (x + 2 * y) / 12;
                px[(size_t)y * p.stride + x] = (uint8_t)(base + d(rng));
            }
    }
};

// A weight map over a w x h level, one map pixel per `step` samples, a
// quarter of it 0 (blocks left as they are).
struct Map {
    std::vector<uint8_t> px;
    QSS_WEIGHTMAP m{};
    Map(int32_t w, int32_t h, int32_t step, std::mt19937& rng)
    {
        m.width = w / step + 9;
        m.height = h / step + 9;
        m.stride = (m.width + 3) & ~3;
        m.margin = QRECT{4, 4, 4, 4};
        m.xStep = m.yStep = step;
        px.resize((size_t)m.stride * m.height);
        for (auto& v : px) v = (uint8_t)(rng() % 4 == 0 ? 0 : 1 + rng() % 255);
        m.data = px.data();
    }
};

TEST(SoftenWave, EveryWorkerCountGivesTheOneThreadBytes)
{
    struct Case {
        uint32_t type;
        int32_t block, ring, walk, flat;
        bool guide;
    };
    const Case cases[] = {
        {QIMG_U8, 8, 3, 0, 0, false},  // the luma's finest level
        {QIMG_U8, 4, 3, 0, 0, false}, {QIMG_S8, 8, 3, 0, 0, false},
        {QIMG_S8, 4, 3, 0, 0, false}, {QIMG_U8, 8, 1, 2, 0, false},  // the walk from the ring's best
        {QIMG_U8, 4, 1, 0, 0, false}, {QIMG_U8, 8, 3, 0, 16, true},  // flat blocks pulled to the guide
        {QIMG_U8, 4, 0, 3, 4, false}, {QIMG_S8, 8, 3, 0, 8, false},
    };
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {1u, 2u, 3u, 4u}) pools.push_back(QThr_Create(nullptr, n));
    std::mt19937 rng(71);
    for (const Case& c : cases) {
        const int32_t w = 203 + (int32_t)(rng() % 40), h = 157 + (int32_t)(rng() % 40);
        const Plane source(w, h, c.type, kBorder, c.type == QIMG_S8 ? 12 : 20, rng);
        const Map map(w, h, 1 << (rng() % 3), rng);
        Plane guide((w + 1) / 2, (h + 1) / 2, QIMG_U8, 4, 10, rng);
        const QSS_MATCHPARAM mp{(int32_t)(rng() % 200),      40, c.block, c.flat, c.ring, c.walk,
                                c.guide ? &guide.p : nullptr};
        const std::string name = std::to_string(c.block) + "x" + std::to_string(c.block) +
                                 (c.type == QIMG_S8 ? " signed" : "") + ", ring " + std::to_string(c.ring) + ", walk " +
                                 std::to_string(c.walk) + ", flat " + std::to_string(c.flat);
        Plane one = source;
        one.p.data = one.px.data();
        ASSERT_EQ(QSS_BlockMatchPlaneWith(nullptr, &one.p, &map.m, &mp, QSS_KERNELS_BEST), QFS_OK) << name;
        int64_t changed = 0;
        for (size_t i = 0; i < one.px.size(); ++i) changed += one.px[i] != source.px[i];
        EXPECT_GT(changed, (int64_t)w * h / 4) << name << ": the blocks should change";
        for (QTHR_POOL* pool : pools)
            for (int repeat = 0; repeat < 3; ++repeat) {
                Plane many = source;
                many.p.data = many.px.data();
                ASSERT_EQ(QSS_BlockMatchPlaneOn(nullptr, &many.p, &map.m, &mp, QSS_KERNELS_BEST, pool), QFS_OK);
                EXPECT_TRUE(many.px == one.px) << name << ", " << QThr_WorkerCount(pool) << " workers";
            }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

}  // namespace
