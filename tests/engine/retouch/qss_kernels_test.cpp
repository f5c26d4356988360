// Block-matching smoothing kernels: the weight table, the match parameters
// per plane, level and flags, the early returns and codes, untouched blocks
// under a zero map, the flat-block pull, the similarity tolerance of the map
// weight (no 32-bit overflow of k x SAD), and pool use.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "retouch/internal/qss_soften.h"
#include "retouch_scene.h"

namespace {

// A bordered level plane of W x H inner samples with 8-sample borders.
struct Level {
    int W, H, border;
    std::vector<uint8_t> buf;
    QIMG_BPLANE p{};
    Level(int w, int h, uint32_t type = QIMG_U8, int b = 8)
        : W(w), H(h), border(b), buf((size_t)(w + 2 * b) * (h + 2 * b))
    {
        p.data = buf.data();
        p.type = type;
        p.width = w + 2 * b;
        p.height = h + 2 * b;
        p.stride = w + 2 * b;
        p.margin = QRECT{b, b, b, b};
        p.limitX = w;
        p.limitY = h;
    }
    uint8_t& at(int x, int y) { return buf[(size_t)(y + border) * p.stride + x + border]; }
    void Fill(uint32_t seed, int lo, int hi)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(lo, hi);
        for (auto& v : buf) v = (uint8_t)d(rng);
    }
};

// A weight map over the level with one map pixel per `step` samples.
struct Map {
    std::vector<uint8_t> buf;
    QSS_WEIGHTMAP m{};
    Map(int levelW, int levelH, int step, uint8_t value)
    {
        const int w = levelW / step + 8, h = levelH / step + 8;
        m.stride = (w + 3) & ~3;
        buf.assign((size_t)m.stride * h, value);
        m.data = buf.data();
        m.width = w;
        m.height = h;
        m.margin = QRECT{4, 4, 4, 4};
        m.xStep = m.yStep = step;
    }
    uint8_t& at(int x, int y) { return buf[(size_t)(y + 4) * m.stride + x + 4]; }
};

TEST(SmoothKernels, ExpWeightTable)
{
    const uint8_t kExpected[56] = {16, 15, 14, 13, 12, 12, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 6, 5,
                                   5,  5,  4,  4,  4,  4,  3,  3,  3,  3, 3, 2, 2, 2, 2, 2, 2, 2, 2,
                                   1,  1,  1,  1,  1,  1,  1,  1,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t* t = QSS_MakeExpWeights(nullptr);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 56; ++i) EXPECT_EQ(t[i], kExpected[i]) << i;
    for (int i = 56; i < 64; ++i) EXPECT_EQ(t[i], 0) << i;
    QSS_FreeExpWeights(nullptr, t);
}

TEST(SmoothKernels, MatchParametersByPlaneLevelAndFlags)
{
    struct Case {
        int plane, level, flags;
        int h, block, flat, ring, walk;
    };
    const Case cases[] = {
        {0, 0, 0x10, 40, 8, 0, 3, 0}, {0, 2, 0x10, 40, 4, 0, 3, 0}, {0, 5, 0x10, 120, 4, 0, 3, 0},
        {1, 0, 0x10, 20, 8, 0, 3, 0}, {1, 1, 0x10, 40, 8, 0, 3, 0}, {1, 2, 0x10, 40, 4, 0, 3, 0},
        {0, 0, 0x14, 20, 8, 0, 1, 2}, {0, 3, 0x14, 40, 4, 0, 1, 2}, {0, 1, 0x12, 2, 8, 0, 1, 0},
        {0, 2, 0x16, 2, 4, 0, 1, 0},  {0, 1, 0x19, 40, 8, 8, 0, 0}, {1, 0, 0x11, 20, 8, 4, 3, 0},
        {1, 3, 0x11, 40, 4, 0, 3, 0}, {0, 2, 0x19, 40, 4, 1, 0, 0},
    };
    for (const Case& c : cases) {
        QSS_LEVELPARAM lp = {100, c.plane, c.level, c.flags, nullptr, 0, nullptr};
        QSS_MATCHPARAM mp;
        QSS_MatchParamFor(&lp, &mp);
        EXPECT_EQ(mp.h, c.h) << c.plane << "/" << c.level << "/" << c.flags;
        EXPECT_EQ(mp.block, c.block) << c.plane << "/" << c.level << "/" << c.flags;
        EXPECT_EQ(mp.flat, c.flat) << c.plane << "/" << c.level << "/" << c.flags;
        EXPECT_EQ(mp.ring, c.ring) << c.plane << "/" << c.level << "/" << c.flags;
        EXPECT_EQ(mp.walk, c.walk) << c.plane << "/" << c.level << "/" << c.flags;
    }
}

TEST(SmoothKernels, EarlyReturnsAndCodes)
{
    Level lv(32, 32);
    lv.Fill(1, 0, 255);
    const std::vector<uint8_t> before = lv.buf;
    Map map(32, 32, 1, 200);
    struct Case {
        int blend, flags;
        const void* ref;
        int32_t code;
    };
    static const int kTable = 0;
    for (const Case& c : {Case{256, 0x10, nullptr, 0}, Case{0, 0, nullptr, 0}, Case{0, 0x20, nullptr, -1401},
                          Case{0, 0x20, &kTable, 0}, Case{0, 0x01, nullptr, -800}, Case{0, 0x04, nullptr, -800}}) {
        QSS_LEVELPARAM lp = {c.blend, 0, 0, c.flags, nullptr, 0, c.ref};
        EXPECT_EQ(QSS_SmoothLevel(nullptr, &lv.p, &map.m, &lp, &lv.p), c.code) << c.flags;
        EXPECT_EQ(lv.buf, before);
    }
    Level thin(32, 32, QIMG_U8, 4);  // borders under 8 samples cannot hold the search
    QSS_LEVELPARAM lp = {0, 0, 0, 0x10, nullptr, 0, nullptr};
    EXPECT_EQ(QSS_SmoothLevel(nullptr, &thin.p, &map.m, &lp, &thin.p), QFS_ERR_FORMAT);
}

TEST(SmoothKernels, ZeroWeightBlocksStayWhileOthersChange)
{
    for (uint32_t type : {QIMG_U8, QIMG_S8}) {
        Level lv(64, 32, type);
        lv.Fill(5, 100, 140);
        const Level orig = lv;
        Map map(64, 32, 8, 0);
        for (int y = -4; y < 8; ++y)
            for (int x = -4; x < 4; ++x) map.at(x, y) = 255;  // the left half only
        QSS_LEVELPARAM lp = {0, 0, 0, 0x10, nullptr, 0, nullptr};
        ASSERT_EQ(QSS_SmoothLevel(nullptr, &lv.p, &map.m, &lp, &lv.p), QFS_OK);
        int changedLeft = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                // W = 64, B = 8: blocks start half a block into the border (-4, 4, ...);
                // map cell of block column bx is (bx + 4) >> 3.
                const uint8_t was = orig.buf[(size_t)(y + 8) * lv.p.stride + x + 8];
                if (x >= 28) {
                    ASSERT_EQ(lv.at(x, y), was) << x << "," << y;
                }
                if (x < 28) changedLeft += lv.at(x, y) != was;
            }
        EXPECT_GT(changedLeft, 200) << type;
    }
}

TEST(SmoothKernels, FlatBlocksArePulledTexturedBlocksKept)
{
    // W = 20, H = 12: the grid starts at 0 (20 mod 8 >= 4), blocks at 0, 8, 16.
    Level lv(20, 12);
    for (int y = -8; y < 20; ++y)
        for (int x = -8; x < 28; ++x)  // left block: two levels (flat); others: checkerboard
            lv.at(x, y) = x < 8 ? (uint8_t)(100 + ((x + y) & 1)) : (uint8_t)(((x + y) & 1) ? 40 : 200);
    const Level orig = lv;
    Map map(20, 12, 8, 255);
    QSS_LEVELPARAM lp = {0, 0, 0, 0x19, nullptr, 0, nullptr};  // flat pull only, no search
    ASSERT_EQ(QSS_SmoothLevel(nullptr, &lv.p, &map.m, &lp, &lv.p), QFS_OK);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            if (x < 8)
                EXPECT_EQ(lv.at(x, y), 101) << x;  // (sum + 32) >> 6 of 32 x 100 and 32 x 101
            else
                EXPECT_EQ(lv.at(x, y), orig.buf[(size_t)(y + 8) * lv.p.stride + x + 8]);
        }
}

TEST(SmoothKernels, MapWeightOneAdmitsOnlyNearIdenticalPatches)
{
    // Strong noise: every displaced patch differs by far more than the limit
    // of weight 1 (sum of differences 75), and k x SAD passes 2^31: only the
    // block itself may count, so nothing changes even with blend 0.
    Level lv(32, 32);
    lv.Fill(11, 0, 255);
    const std::vector<uint8_t> before = lv.buf;
    Map map(32, 32, 8, 1);
    for (int flags : {0x10, 0x14}) {
        QSS_LEVELPARAM lp = {0, 0, 0, flags, nullptr, 0, nullptr};
        ASSERT_EQ(QSS_SmoothLevel(nullptr, &lv.p, &map.m, &lp, &lv.p), QFS_OK);
        EXPECT_EQ(lv.buf, before) << flags;
    }
    // Weight 255 on the same noise at a smaller amplitude averages it.
    Level soft(32, 32);
    soft.Fill(11, 120, 136);
    Map full(32, 32, 8, 255);
    double before2 = 0, after2 = 0;
    for (int y = 1; y < 31; ++y)
        for (int x = 1; x < 31; ++x) before2 += std::abs(soft.at(x, y) - soft.at(x - 1, y));
    QSS_LEVELPARAM lp = {0, 0, 0, 0x10, nullptr, 0, nullptr};
    ASSERT_EQ(QSS_SmoothLevel(nullptr, &soft.p, &full.m, &lp, &soft.p), QFS_OK);
    for (int y = 1; y < 31; ++y)
        for (int x = 1; x < 31; ++x) after2 += std::abs(soft.at(x, y) - soft.at(x - 1, y));
    EXPECT_LT(after2, 0.7 * before2);
}

TEST(SmoothKernels, ConstantPlanesStayConstantAndPoolIsReturned)
{
    scene::Pool pool(1 << 20);
    const int64_t start = pool.InUse();
    for (uint32_t type : {QIMG_U8, QIMG_S8})
        for (int flags : {0x10, 0x14, 0x12, 0x19})
            for (int level : {0, 2}) {
                Level lv(40, 24, type);
                lv.Fill(0, 77, 77);
                Map map(40, 24, 2, 255);
                QSS_LEVELPARAM lp = {64, 1, level, flags, nullptr, 0, nullptr};
                ASSERT_EQ(QSS_SmoothLevel(pool.h, &lv.p, &map.m, &lp, &lv.p), QFS_OK);
                for (int y = 0; y < 24; ++y)
                    for (int x = 0; x < 40; ++x) ASSERT_EQ(lv.at(x, y), 77);
                EXPECT_EQ(pool.InUse(), start);
            }
}

}  // namespace
