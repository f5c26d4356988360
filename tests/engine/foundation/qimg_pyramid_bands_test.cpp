// Pyramids worked in bands of rows on the task pool: base levels moved in
// and out of images (every layout with its own row loop), decomposition,
// collapse and the expansion of one level give the bytes of one thread for
// every worker count, with and without details sharing their levels' memory,
// and in a memory pool with no room for the bands' scratch rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/internal/qimg_convert.h"
#include "pyramid_plane_bytes.h"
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
    const int32_t W = 1600, H = 1200;  // bands of 64 Ki samples: many on the base level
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
    const int32_t window[2] = {1400, 1000};
    const QRECT margin = {8, 8, 8, 8};
    EXPECT_EQ(QImg_PyrCreate(nullptr, &pyr, format, W, H, window, &margin, &margin, 3, chroma, 0), QERR_NONE);
    QImg_PyrSetWindow(&pyr, 100, 90, 1400, 1000, W, H);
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

// The grey picture both pyramid tests decompose: smooth curves that give
// every level detail.
constexpr int32_t kGreyW = 1533, kGreyH = 1290;

std::vector<uint8_t> GreyCurves()
{
    std::vector<uint8_t> grey((size_t)kGreyW * kGreyH);
    for (int32_t y = 0; y < kGreyH; ++y)
        for (int32_t x = 0; x < kGreyW; ++x) grey[(size_t)y * kGreyW + x] = (uint8_t)((x * x + 3 * y * y + x * y) >> 4);
    return grey;
}

QIMG_IMAGE GreyImage(std::vector<uint8_t>& grey)
{
    QIMG_IMAGE im{};
    im.format = QIMG_GRAY;
    im.width = kGreyW;
    im.height = kGreyH;
    im.data = grey.data();
    im.pitch[0] = kGreyW;
    return im;
}

struct Worked {
    int32_t rc = 0;
    std::vector<uint8_t> decomposed, collapsed, expanded;
};

// A grey picture's pyramid (window from `at`, and margins) decomposed, its
// details changed, collapsed; then the finest level rebuilt once more from
// its detail and the level above.
Worked DecomposeCollapse(QMEM_HANDLE mem, int32_t share, QTHR_POOL* pool, QPOINT at = {40, 30})
{
    const int32_t W = kGreyW, H = kGreyH;
    std::vector<uint8_t> grey = GreyCurves();
    QIMG_IMAGE im = GreyImage(grey);
    Worked w;
    QIMG_PYRAMID pyr{};
    const int32_t window[2] = {1450, 1230};
    const QRECT margin = {8, 8, 8, 8}, detail = {4, 4, 4, 4};
    w.rc = QImg_PyrCreate(mem, &pyr, QIMG_GRAY, W, H, window, &margin, &detail, 4, 0, share);
    if (w.rc == 0) {
        QImg_PyrSetWindow(&pyr, at.x, at.y, 1450, 1230, W, H);
        QImg_PyrStoreImage(&pyr, &im, 1);
        QIMG_PYRPLANE& pp = pyr.planes[0];
        w.rc = QImg_PyrDecomposePlaneBands(mem, &pp, nullptr, pool);
        w.decomposed = PlaneBytes(pp);
        for (int32_t l = 0; l + 1 < pp.levels; ++l) {
            QIMG_BPLANE& d = pp.detail[l];
            for (int32_t y = 0; y < d.height; ++y)
                for (int32_t x = 0; x < d.width; ++x) {
                    int8_t& v = ((int8_t*)d.data)[(intptr_t)y * d.stride + x];
                    v = (int8_t)(v / 2 + ((x + y) % 5) - 2);
                }
        }
        if (w.rc == 0) w.rc = QImg_PyrCollapsePlaneBands(mem, &pp, pool);
        w.collapsed = PlaneBytes(pp);
        if (w.rc == 0) w.rc = QImg_PyrExpandLevelIntoBands(mem, &pp.level[0], &pp.detail[0], &pp.level[1], pool);
        w.expanded = PlaneBytes(pp);
    }
    QImg_PyrRelease(mem, &pyr);
    return w;
}

TEST(PyramidBands, DecompositionAndCollapseGiveTheOneThreadBytes)
{
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {1u, 2u, 5u}) pools.push_back(QThr_Create(nullptr, n));
    for (int32_t share : {0, 1}) {
        // Windows inside the picture and against its edges (the levels'
        // margins mirrored at the top and left, at the bottom and right).
        for (QPOINT at : {QPOINT{0, 0}, QPOINT{83, 60}}) {
            const Worked one = DecomposeCollapse(nullptr, share, nullptr, at);
            ASSERT_EQ(one.rc, QERR_NONE);
            for (QTHR_POOL* pool : pools) {
                const Worked many = DecomposeCollapse(nullptr, share, pool, at);
                EXPECT_TRUE(many.decomposed == one.decomposed) << QThr_WorkerCount(pool) << " workers, at " << at.x;
                EXPECT_TRUE(many.collapsed == one.collapsed) << QThr_WorkerCount(pool) << " workers, at " << at.x;
            }
        }
        const Worked one = DecomposeCollapse(nullptr, share, nullptr);
        ASSERT_EQ(one.rc, QERR_NONE);
        EXPECT_FALSE(one.decomposed == one.collapsed) << "the changed details should show";
        for (QTHR_POOL* pool : pools) {
            const Worked many = DecomposeCollapse(nullptr, share, pool);
            EXPECT_EQ(many.rc, QERR_NONE);
            EXPECT_TRUE(many.decomposed == one.decomposed) << QThr_WorkerCount(pool) << " workers, share " << share;
            EXPECT_TRUE(many.collapsed == one.collapsed) << QThr_WorkerCount(pool) << " workers, share " << share;
            EXPECT_TRUE(many.expanded == one.expanded) << QThr_WorkerCount(pool) << " workers, share " << share;
        }
        // A pool that holds the pyramid and one band's scratch, not more:
        // the bands fall back to one on this thread.
        std::vector<uint64_t> room(1 << 20);
        int succeeded = 0;
        for (int32_t spare : {0, 2048, 4096, 8192, 16384}) {
            QMEM_HANDLE probe = QMem_CreatePool(room.data(), (int32_t)(room.size() * 8));
            QIMG_PYRAMID pyr{};
            const int32_t window[2] = {1450, 1230};
            const QRECT margin = {8, 8, 8, 8}, detail = {4, 4, 4, 4};
            ASSERT_EQ(QImg_PyrCreate(probe, &pyr, QIMG_GRAY, 1533, 1290, window, &margin, &detail, 4, 0, share), 0);
            int32_t used = 0;
            QMem_WalkPool(
                probe,
                [](void* ctx, void*, int32_t size, int32_t inUse) {
                    if (inUse) *(int32_t*)ctx += size + 64;
                },
                &used);
            QImg_PyrRelease(probe, &pyr);
            QMem_ReleasePool(probe);
            QMEM_HANDLE tight = QMem_CreatePool(room.data(), used + spare + 4096);
            const Worked few = DecomposeCollapse(tight, share, pools[2]);
            QMem_ReleasePool(tight);
            if (few.rc != QERR_NONE) continue;  // not even one band's rows
            ++succeeded;
            EXPECT_TRUE(few.decomposed == one.decomposed) << spare << " bytes spare, share " << share;
            EXPECT_TRUE(few.collapsed == one.collapsed) << spare << " bytes spare, share " << share;
            EXPECT_TRUE(few.expanded == one.expanded) << spare << " bytes spare, share " << share;
        }
        EXPECT_GT(succeeded, 0) << "share " << share;
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

// A grey picture's pyramid (window from `at`) decomposed whole, or with
// its first step cut into `parts` parts by coarse rows, run on threads of
// their own (`skip`: a part left out), joined, and the rest decomposed.
std::vector<uint8_t> DecomposeInParts(QPOINT at, int32_t parts, int32_t skip = -1)
{
    const int32_t W = kGreyW, H = kGreyH;
    std::vector<uint8_t> grey = GreyCurves();
    QIMG_IMAGE im = GreyImage(grey);
    QIMG_PYRAMID pyr{};
    const int32_t window[2] = {1450, 1230};
    const QRECT margin = {16, 16, 16, 16}, detail = {8, 8, 8, 8};
    std::vector<uint8_t> out;
    if (QImg_PyrCreate(nullptr, &pyr, QIMG_GRAY, W, H, window, &margin, &detail, 4, 0, 0) != QERR_NONE) return out;
    QImg_PyrSetWindow(&pyr, at.x, at.y, 1450, 1230, W, H);
    QImg_PyrStoreImage(&pyr, &im, 1);
    QIMG_PYRPLANE& pp = pyr.planes[0];
    for (int32_t l = 0; l + 1 < pp.levels; ++l) {  // what the steps write, filled first
        for (QIMG_BPLANE* b : {&pp.level[l + 1], &pp.detail[l]})
            std::memset(b->data, 0x5A, (size_t)b->stride * b->height);
    }
    if (parts == 0) {
        EXPECT_EQ(QImg_PyrDecomposePlane(nullptr, &pp, nullptr), QERR_NONE);
    } else {
        const int32_t bytes = QImg_PyrDecomposePartBytes(&pp, 0);
        EXPECT_GT(bytes, 0);
        std::vector<std::vector<uint8_t>> scratch((size_t)parts, std::vector<uint8_t>((size_t)bytes));
        std::vector<std::thread> runners;
        for (int32_t k = parts - 1; k >= 0; --k)
            if (k != skip)
                runners.emplace_back([&, k] { QImg_PyrDecomposeLevelPart(&pp, 0, k, parts, scratch[k].data()); });
        for (std::thread& t : runners) t.join();
        QImg_PyrDecomposeLevelJoin(&pp, 0, parts, scratch[0].data());
        EXPECT_EQ(QImg_PyrDecomposePlaneFrom(nullptr, &pp, nullptr, 1, nullptr, -1), QERR_NONE);
    }
    out = PlaneBytes(pp);
    QImg_PyrRelease(nullptr, &pyr);
    return out;
}

// The first step in parts at once (the soften's luma on its runners): the
// bytes of the whole decomposition for every part count, the window inside
// the picture and against its edges; a part left out shows.
TEST(PyramidBands, DecompositionInPartsGivesTheWholeBytes)
{
    for (QPOINT at : {QPOINT{0, 0}, QPOINT{83, 60}, QPOINT{41, 31}}) {
        const std::vector<uint8_t> whole = DecomposeInParts(at, 0);
        ASSERT_FALSE(whole.empty());
        for (int32_t parts : {1, 2, 3, 8, 16, 40}) {
            EXPECT_TRUE(DecomposeInParts(at, parts) == whole) << parts << " parts, at " << at.x << ", " << at.y;
        }
        EXPECT_FALSE(DecomposeInParts(at, 8, 3) == whole) << "a part left out, at " << at.x;
    }
}

}  // namespace
