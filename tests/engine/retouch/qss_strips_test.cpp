// The soften's block matching with its rows of blocks cut into strips that
// run at once on the engine's workers: the strips depend on the plane's
// height alone, so the plane comes out as the bytes of one thread for every
// worker count, block size, sample type, search and flat pull (with and
// without a guide level), and again on each repeat (the runners take strips
// in whatever order the machine gives them); a strip reads the rows above
// it as they were, so what happens above it does not reach it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "qmem.h"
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

TEST(SoftenStrips, EveryWorkerCountGivesTheOneThreadBytes)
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
        // Two or three strips, or a dozen (more than the runners).
        const int32_t w = 203 + (int32_t)(rng() % 40), h = (&c - cases) % 2 ? 157 + (int32_t)(rng() % 40) : 700;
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

// The strips in turn where the memory holds one strip's kept rows but not
// every strip's (the workers' way keeps them all): the same bytes.
TEST(SoftenStrips, InTurnWithoutRoomForEveryStripGivesTheSameBytes)
{
    std::mt19937 rng(5);
    const int32_t w = 150, h = 600;
    const Plane source(w, h, QIMG_U8, kBorder, 20, rng);
    const Map map(w, h, 2, rng);
    const QSS_MATCHPARAM mp{40, 40, 8, 0, 1, 2, nullptr};
    int32_t tops[17];
    ASSERT_GE(QSS_BlockMatchStrips(h, 8, tops), 4);
    Plane one = source;
    one.p.data = one.px.data();
    ASSERT_EQ(QSS_BlockMatchPlaneOn(nullptr, &one.p, &map.m, &mp, QSS_KERNELS_BEST, nullptr), QFS_OK);
    // The table, the work area and one strip's rows (two strips' would not fit).
    const int32_t slot = 8 * source.p.stride;
    std::vector<uint8_t> arena((size_t)(64 + 4096 + slot + 1024));
    QMEM_HANDLE mem = QMem_CreatePool(arena.data(), (int32_t)arena.size());
    ASSERT_NE(mem, nullptr);
    QTHR_POOL* pool = QThr_Create(nullptr, 3);
    Plane many = source;
    many.p.data = many.px.data();
    ASSERT_EQ(QSS_BlockMatchPlaneOn(mem, &many.p, &map.m, &mp, QSS_KERNELS_BEST, pool), QFS_OK);
    EXPECT_TRUE(many.px == one.px);
    // Without room for one strip's rows: a clear failure.
    std::vector<uint8_t> small((size_t)(64 + 4096 + 1024));
    Plane none = source;
    none.p.data = none.px.data();
    EXPECT_EQ(QSS_BlockMatchPlaneOn(QMem_CreatePool(small.data(), (int32_t)small.size()), &none.p, &map.m, &mp,
                                    QSS_KERNELS_BEST, nullptr),
              QFS_ERR_NOMEM);
    QThr_Destroy(pool);
}

// A strip's blocks read the rows above its top as they were: samples
// changed above a strip, further up than its blocks read, leave every strip
// below as it was, and rows inside the strip change the strip (the walk
// within a strip carries them down).
TEST(SoftenStrips, AStripStartsFromTheRowsAboveAsTheyWere)
{
    std::mt19937 rng(9);
    const int32_t w = 120, h = 520;
    for (int32_t block : {8, 4}) {
        const Plane source(w, h, QIMG_U8, kBorder, 20, rng);
        Map map(w, h, 1, rng);
        std::fill(map.px.begin(), map.px.end(), (uint8_t)200);  // every block weighed
        const QSS_MATCHPARAM mp{0, 40, block, 0, block == 8 ? 1 : 3, block == 8 ? 2 : 0, nullptr};
        int32_t tops[17];
        const int32_t n = QSS_BlockMatchStrips(h, block, tops);
        ASSERT_GE(n, 4);
        Plane a = source, b = source;
        a.p.data = a.px.data();
        b.p.data = b.px.data();
        // Strip 1's samples from its top to eight rows above its bottom changed in b.
        for (int32_t y = tops[1]; y < tops[2] - 8; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t& v = b.px[(size_t)(y + kBorder) * b.p.stride + x + kBorder];
                v = (uint8_t)(255 - v);
            }
        ASSERT_EQ(QSS_BlockMatchPlaneWith(nullptr, &a.p, &map.m, &mp, QSS_KERNELS_BEST), QFS_OK);
        ASSERT_EQ(QSS_BlockMatchPlaneWith(nullptr, &b.p, &map.m, &mp, QSS_KERNELS_BEST), QFS_OK);
        auto rowsEqual = [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = -kBorder; x < w + kBorder; ++x) {
                    const size_t i = (size_t)(y + kBorder) * a.p.stride + x + kBorder;
                    if (a.px[i] != b.px[i]) return false;
                }
            return true;
        };
        const std::string name = std::to_string(block) + "x" + std::to_string(block);
        EXPECT_TRUE(rowsEqual(tops[0], tops[1] - 8)) << name << ": strip 0 above its last rows";
        EXPECT_TRUE(rowsEqual(tops[2], tops[n] < h ? tops[n] : h)) << name << ": the strips below strip 1";
        EXPECT_FALSE(rowsEqual(tops[2] - 16, tops[2] - 8)) << name << ": strip 1's rows below the change";
    }
}

}  // namespace
