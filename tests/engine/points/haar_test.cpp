// Packed Haar cascades: loading, truncation, scan, second-chance windows, helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "points/internal/qfp_haar.h"
#include "scratch_pool.h"

namespace {

using Pool = enginetest::ScratchPool;

template <typename T> void put(std::vector<uint8_t>& v, T x)
{
    uint8_t b[sizeof(T)];
    memcpy(b, &x, sizeof(T));
    for (uint8_t c : b) v.push_back(c);
}

// Stages of one "dark above light" classifier on a 10 x 10 window; a stage
// threshold above the votes makes that stage reject everything.
std::vector<uint8_t> packedCascade(const std::vector<double>& stageThresholds)
{
    std::vector<uint8_t> v;
    put<uint32_t>(v, 4096);
    v.push_back((uint8_t)stageThresholds.size());
    v.push_back(10);
    v.push_back(10);
    const double q40 = 1099511627776.0;
    for (double t : stageThresholds) {
        put<int32_t>(v, 1);
        put<int64_t>(v, (int64_t)(t * q40));
        put<int64_t>(v, (int64_t)(1.0 * q40));   // left: value below the threshold (top darker)
        put<int64_t>(v, (int64_t)(-1.0 * q40));  // right
        v.push_back(0);
        v.push_back(0xFF);
        put<int32_t>(v, 0);  // feature threshold 0
        v.push_back(0);      // upright
        v.push_back(2);
        const uint8_t rects[2][5] = {{(uint8_t)-1, 0, 0, 10, 10}, {2, 0, 0, 10, 5}};
        for (auto& r : rects)
            for (uint8_t c : r) v.push_back(c);
    }
    return v;
}

std::vector<uint8_t> pattern(bool darkOnTop)
{
    std::vector<uint8_t> img(60 * 60, 128);
    for (int y = 20; y < 30; ++y)
        for (int x = 20; x < 30; ++x) img[y * 60 + x] = ((y < 25) == darkOnTop) ? 30 : 220;
    return img;
}

TEST(Haar, IntegerSquareRoots)
{
    EXPECT_EQ(QFP_ISqrt64(0, 1), 65536u);
    EXPECT_EQ(QFP_ISqrt64(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(QFP_ISqrt64(99, 0), 9u);
    EXPECT_EQ(QFP_ISqrt32(0xFFFFFFFFu), 65535);
    EXPECT_EQ(QFP_ISqrt32(0), 0);
    // the floor of the root around squares, where a rounded root would be one off
    for (uint64_t r : {1ull, 2ull, 3ull, 94906265ull, 94906266ull, 3037000499ull, 4294967295ull}) {
        for (int64_t d : {-1, 0, 1}) {
            const uint64_t v = r * r + (uint64_t)d;
            const uint64_t want = d < 0 ? r - 1 : r;
            EXPECT_EQ(QFP_ISqrt64((uint32_t)v, (uint32_t)(v >> 32)), want) << v;
        }
    }
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const uint64_t v = x >> (i % 64);
        const uint64_t r = QFP_ISqrt64((uint32_t)v, (uint32_t)(v >> 32));
        ASSERT_LE(r * r, v) << v;
        if (r < 0xFFFFFFFFu) {
            ASSERT_GT((r + 1) * (r + 1), v) << v;
        }
    }
}

TEST(Haar, LoadRejectsTruncatedAndMalformedCascades)
{
    Pool pool;
    std::vector<uint8_t> p = packedCascade({0.0, 0.0});
    QFP_HAARCASCADE* c = QFP_LoadHaarCascade(pool.h, p.data(), (int32_t)p.size());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(QFP_HaarStageCount(c), 2);
    QFP_ReleaseHaarCascade(&c, pool.h);
    EXPECT_EQ(c, nullptr);
    QFP_ReleaseHaarCascade(&c, pool.h);  // pointer to null: nothing
    QFP_ReleaseHaarCascade(nullptr, pool.h);
    for (size_t cut : {p.size() - 1, p.size() / 2, (size_t)10, (size_t)3})
        EXPECT_EQ(QFP_LoadHaarCascade(pool.h, p.data(), (int32_t)cut), nullptr) << cut;
    std::vector<uint8_t> bad = p;
    bad[7 + 12 + 23] = 4;  // rectangle count 4
    EXPECT_EQ(QFP_LoadHaarCascade(pool.h, bad.data(), (int32_t)bad.size()), nullptr);
    bad = p;
    bad[7 + 12 + 24 + 1] = 9;  // first rectangle runs past the window
    EXPECT_EQ(QFP_LoadHaarCascade(pool.h, bad.data(), (int32_t)bad.size()), nullptr);
}

// Votes and thresholds at the ends of their 64-bit range (a damaged or hostile
// table): the stage sum saturates instead of overflowing, and the stage rejects.
TEST(Haar, ExtremeVotesSaturate)
{
    std::vector<uint8_t> v;
    put<uint32_t>(v, 4096);
    v.push_back(1);
    v.push_back(10);
    v.push_back(10);
    put<int32_t>(v, 3);
    put<int64_t>(v, INT64_MAX);
    for (int k = 0; k < 3; ++k) {
        put<int64_t>(v, INT64_MAX);
        put<int64_t>(v, INT64_MAX);
        v.push_back(0);
        v.push_back(0xFF);
        put<int32_t>(v, 0);
        v.push_back(0);
        v.push_back(2);
        const uint8_t rects[2][5] = {{(uint8_t)-1, 0, 0, 10, 10}, {2, 0, 0, 10, 5}};
        for (auto& r : rects)
            for (uint8_t c : r) v.push_back(c);
    }
    Pool pool;
    QFP_HAARCASCADE* c = QFP_LoadHaarCascade(pool.h, v.data(), (int32_t)v.size());
    ASSERT_NE(c, nullptr);
    QCV_STORAGE* st = QCV_CreateStorage(pool.h, 0);
    std::vector<uint8_t> img = pattern(true);
    int32_t found = -1;
    QCV_SEQ* s = QFP_DetectObjects(pool.h, img.data(), 60, 60, 60, c, st, 1.3, 3, &found);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(s->total, 0);
    QCV_ReleaseStorage(&st);
    QFP_ReleaseHaarCascade(&c, pool.h);
}

TEST(Haar, ScanFindsThePatternAndIgnoresFlatWindows)
{
    Pool pool;
    std::vector<uint8_t> p = packedCascade({0.0, 0.0, 0.0});
    QFP_HAARCASCADE* c = QFP_LoadHaarCascade(pool.h, p.data(), (int32_t)p.size());
    ASSERT_NE(c, nullptr);
    QCV_STORAGE* st = QCV_CreateStorage(pool.h, 0);
    std::vector<uint8_t> img = pattern(true);
    int32_t found = -1;
    QCV_SEQ* s = QFP_DetectObjects(pool.h, img.data(), 60, 60, 60, c, st, 1.3, 3, &found);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(found, 1);
    ASSERT_GE(s->total, 1);
    const auto* h = static_cast<const QFP_HAARHIT*>(QCV_GetSeqElem(s, 0));
    EXPECT_NEAR(h->x + h->width / 2, 25, 4);
    EXPECT_NEAR(h->y + h->height / 2, 25, 4);
    // a uniform image: every window is flat, nothing is found
    std::vector<uint8_t> flat(60 * 60, 90);
    s = QFP_DetectObjects(pool.h, flat.data(), 60, 60, 60, c, st, 1.3, 3, &found);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->total, 0);
    EXPECT_EQ(found, 0);
    // too small an image
    EXPECT_EQ(QFP_DetectObjects(pool.h, img.data(), 12, 60, 60, c, st, 1.3, 3, &found), nullptr);
    QCV_ReleaseStorage(&st);
    QFP_ReleaseHaarCascade(&c, pool.h);
}

TEST(Haar, ModeTwoReturnsTheDeepestWindowsWhenNothingPasses)
{
    Pool pool;
    std::vector<uint8_t> p = packedCascade({0.0, 0.0, 5.0});  // stage 2 rejects everything
    QFP_HAARCASCADE* c = QFP_LoadHaarCascade(pool.h, p.data(), (int32_t)p.size());
    ASSERT_NE(c, nullptr);
    QCV_STORAGE* st = QCV_CreateStorage(pool.h, 0);
    std::vector<uint8_t> img = pattern(true);
    int32_t found = -1;
    QCV_SEQ* s = QFP_DetectObjects(pool.h, img.data(), 60, 60, 60, c, st, 1.3, 2, &found);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_GE(s->total, 1);
    s = QFP_DetectObjects(pool.h, img.data(), 60, 60, 60, c, st, 1.3, 3, &found);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->total, 0);
    QCV_ReleaseStorage(&st);
    QFP_ReleaseHaarCascade(&c, pool.h);
}

TEST(Haar, SimilarityAndCloseness)
{
    QFP_HAARHIT a{0, 100, 100, 20, 20, 1}, b = a;
    b.x = 104;
    EXPECT_EQ(QFP_HaarRectsSimilar(&a, &b), 1);
    b.x = 105;
    EXPECT_EQ(QFP_HaarRectsSimilar(&a, &b), 0);
    b = a;
    b.width = 25;
    EXPECT_EQ(QFP_HaarRectsSimilar(&a, &b), 0);
    b = a;
    b.x = 107;  // 2/5 of the mean width is 8: 7 apart merges
    EXPECT_EQ(QFP_HaarCompsClose(&a, &b), 1);
    b.x = 108;
    EXPECT_EQ(QFP_HaarCompsClose(&a, &b), 0);
}

}  // namespace

// The built-in nose and mouth tables (compiled in when resources/models holds
// them): the engine's loader takes them whole, refuses them cut short, and
// they have the window and stage counts the locator's search is built for.
extern "C" const unsigned char* const qfp_nose_cascade;
extern "C" const unsigned int qfp_nose_cascade_size;
extern "C" const unsigned char* const qfp_mouth_cascade;
extern "C" const unsigned int qfp_mouth_cascade_size;

namespace {

TEST(Haar, BuiltInNoseAndMouthTablesLoad)
{
    const struct {
        const char* name;
        const unsigned char* data;
        unsigned int size;
        int stages;
    } tables[] = {{"nose", qfp_nose_cascade, qfp_nose_cascade_size, 8},
                  {"mouth", qfp_mouth_cascade, qfp_mouth_cascade_size, 7}};
    int present = 0;
    for (const auto& t : tables) {
        if (!t.data) continue;
        ++present;
        SCOPED_TRACE(t.name);
        ASSERT_GT(t.size, 7u);
        EXPECT_EQ(t.data[4], t.stages);
        EXPECT_EQ(t.data[5], 18);
        EXPECT_EQ(t.data[6], 13);
        Pool pool;
        QFP_HAARCASCADE* c = QFP_LoadHaarCascade(pool.h, t.data, (int32_t)t.size);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(QFP_HaarStageCount(c), t.stages);
        // a flat region never gives a hit
        std::vector<uint8_t> flat(54 * 40, 128);
        QCV_STORAGE* st = QCV_CreateStorage(pool.h, 0);
        int32_t found = -1;
        QCV_SEQ* hits = QFP_DetectObjects(pool.h, flat.data(), 54, 40, 54, c, st, 1.3, 3, &found);
        ASSERT_NE(hits, nullptr);
        EXPECT_EQ(hits->total, 0);
        EXPECT_EQ(found, 0);
        QCV_ReleaseStorage(&st);
        QFP_ReleaseHaarCascade(&c, pool.h);
        EXPECT_EQ(QFP_LoadHaarCascade(pool.h, t.data, (int32_t)t.size - 1), nullptr);
    }
    if (present == 0) GTEST_SKIP() << "no nose or mouth table in this build";
}

}  // namespace
