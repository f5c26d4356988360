/*
 * Exercises an image pyramid: each plane holds a chain of levels of about half the size of the one
 * before, with signed detail planes between them. The usual path is create, optionally set a
 * window, load the base levels from an image, decompose into coarser levels and details, collapse
 * back, and store into the image. The window must be set before loading, since it decides which
 * samples and margins are read. Expected values are worked out by hand or by a plain scalar rule,
 * and the round trips compare against the original samples. Random inputs use fixed seeds, so a
 * failing iteration comes back on the next run.
 */
#include "qimg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Position (0, 0) is the first sample inside the margins, so negative coordinates reach into the
// left and top margins: with a left margin of 4, x = -1 reads raw column 3. No bounds check is
// made.
uint8_t& at(QIMG_BPLANE& p, int x, int y) /* window coordinates */
{
    return ((uint8_t*)p.data)[(p.margin.top + y) * p.stride + p.margin.left + x];
}

// Same addressing as at(), but reads the byte as signed, because detail samples can be negative.
int8_t det(QIMG_BPLANE& p, int x, int y)
{
    return ((int8_t*)p.data)[(p.margin.top + y) * p.stride + p.margin.left + x];
}

// Writes the window only and then mirrors it outwards, so that the margins hold the same constant
// and a later reduction near the border reads no stale samples.
void fillWindow(QIMG_BPLANE& p, int w, int h, uint8_t v)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) at(p, x, y) = v;
    QImg_MirrorPlaneBorders(&p, 0, 0);
}

// Releases the pyramid on scope exit, which also covers the early return of a failed ASSERT. The
// handle has to be the one given to QImg_PyrCreate. Don't copy it: both copies would release the
// same planes.
struct Pyr {
    QIMG_PYRAMID p{};
    QMEM_HANDLE h;
    explicit Pyr(QMEM_HANDLE handle = nullptr) : h(handle) {}
    ~Pyr() { QImg_PyrRelease(h, &p); }
};

TEST(ImgPyramid, ConstantPlaneDecomposesToZeroDetail)
{
    Pyr py;
    ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_GRAY, 6, 6, nullptr, nullptr, nullptr, 3, 0, 0), QERR_NONE);
    ASSERT_EQ(py.p.planeCount, 1);
    QIMG_PYRPLANE& pl = py.p.planes[0];
    fillWindow(pl.level[0], 6, 6, 100);
    ASSERT_EQ(QImg_PyrDecompose(nullptr, &py.p), QERR_NONE);
    // Sizes halve rounding up: 6 gives 3, and 3 gives 2.
    EXPECT_EQ(pl.level[1].limitX, 3);
    EXPECT_EQ(pl.level[2].limitX, 2);
    for (int l = 1; l < 3; ++l) {
        int n = l == 1 ? 3 : 2;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) EXPECT_EQ(at(pl.level[l], x, y), 100) << l;
    }
    // Three levels have two detail planes between them, hence the bound of 2 here against 3 above.
    for (int l = 0; l < 2; ++l)
        for (int y = 0; y < pl.level[l].limitY; ++y)
            for (int x = 0; x < pl.level[l].limitX; ++x) EXPECT_EQ(det(pl.detail[l], x, y), 0);
    // Wiping the finest level proves that the 100s read afterwards were rebuilt from the coarser
    // levels and the zero details, not left over from the fill.
    fillWindow(pl.level[0], 6, 6, 0);
    ASSERT_EQ(QImg_PyrCollapsePlane(nullptr, &pl), QERR_NONE);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(at(pl.level[0], x, y), 100);
}

// Puts a single bright sample into a black plane and reads the reduction weights off the coarser
// level. They are 1 2 1 in both directions, divided by 16 and rounded to nearest.
TEST(ImgPyramid, ReductionKernel)
{
    struct {
        int x, y;
        std::vector<std::pair<int, int>> hot;
        // Coarse (1, 1) is centred on fine (2, 2), where the weight is 4/16: (4 * 255 + 8) / 16 =
        // 64. Fine (3, 2) lies midway between two coarse columns and has weight 2/16 in both: (2 *
        // 255 + 8) / 16 = 32.
        int want;
    } cases[] = {{2, 2, {{1, 1}}, 64}, {3, 2, {{1, 1}, {2, 1}}, 32}};
    for (auto& c : cases) {
        Pyr py;
        ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_GRAY, 8, 8, nullptr, nullptr, nullptr, 2, 0, 0), QERR_NONE);
        QIMG_PYRPLANE& pl = py.p.planes[0];
        fillWindow(pl.level[0], 8, 8, 0);
        at(pl.level[0], c.x, c.y) = 255;
        ASSERT_EQ(QImg_PyrDecomposePlane(nullptr, &pl, nullptr), QERR_NONE);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // The samples outside the hot list must be exactly 0, which also shows that the
                // kernel reaches no further than one sample from its centre.
                bool hot = false;
                for (auto& h : c.hot) hot |= h.first == x && h.second == y;
                EXPECT_EQ(at(pl.level[1], x, y), hot ? c.want : 0) << c.x << "," << c.y << " at " << x << "," << y;
            }
    }
}

/* A window inside the picture whose coarser level's margins reach past the
 * finer level's: the coarse samples there take the finer level's edge
 * columns (the sums down three rows of its first two or last two columns). */
TEST(ImgPyramid, CoarseSamplesPastTheFinerLevelTakeItsEdgeColumns)
{
    const int W = 64, H = 16;
    std::mt19937 rng(7);
    std::vector<uint8_t> px(W * H);
    for (auto& v : px) v = (uint8_t)rng();
    QIMG_IMAGE img{};
    img.width = W;
    img.height = H;
    img.format = QIMG_GRAY;
    img.pitch[0] = W;
    img.data = px.data();
    // The first margins are 0 and the second 4, yet the assertions below find 4 columns on either
    // side of the levels: the levels are widened to the larger need.
    const QRECT m{0, 0, 0, 0}, dm{4, 4, 4, 4};
    const int32_t win[2] = {32, 8};
    Pyr py;
    ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_GRAY, W, H, win, &m, &dm, 2, 0, 0), QERR_NONE);
    // Fine columns start at 16 - 4 = 12 and end at 51. Coarse columns start at 8 - 4 = 4, which is
    // fine column 8, and end at 27, which is fine column 54. Coarse columns 4, 5, 26 and 27
    // therefore have their centres outside the finer level.
    QImg_PyrSetWindow(&py.p, 16, 4, 32, 8, W, H);
    QImg_PyrStoreImage(&py.p, &img, 1);
    QIMG_PYRPLANE& pl = py.p.planes[0];
    ASSERT_EQ(QImg_PyrDecomposePlane(nullptr, &pl, nullptr), QERR_NONE);
    const QIMG_BPLANE &F = pl.level[0], &C = pl.level[1];
    ASSERT_EQ(F.width, 40);  // 4 + 32 + 4 columns from image column 12
    ASSERT_EQ(C.width, 24);  // 4 + 16 + 4 from coarse column 4: two each side past the finer level
    // Vertical 1 2 1 sum around a raw row and column of the finer plane, margins included. It
    // reads the rows above and below, so fr must not be the first or last row.
    auto sum = [&](int fr, int fc) {
        const uint8_t* r = (const uint8_t*)F.data + fr * F.stride + fc;
        return r[-F.stride] + 2 * r[0] + r[F.stride];
    };
    // Raw coarse row cr is image row cr - 2 and raw fine row 0 is image row 0, which gives fr = 2
    // * cr - 4. Rows 3 to 8 map to 2 to 12, so the rows above and below stay within the 16 fine
    // rows.
    for (int cr = 3; cr < 9; ++cr) {
        const int fr = 2 * cr - 4;
        const uint8_t* row = (const uint8_t*)C.data + cr * C.stride;
        // Each column sum carries weight 4, so two of them are divided by 8, with 4 added to round
        // to nearest.
        const int left = (sum(fr, 0) + sum(fr, 1) + 4) / 8, right = (sum(fr, 39) + sum(fr, 38) + 4) / 8;
        for (int cc : {0, 1}) EXPECT_EQ(row[cc], left) << "row " << cr << " column " << cc;
        for (int cc : {22, 23}) EXPECT_EQ(row[cc], right) << "row " << cr << " column " << cc;
    }
}

// Collapses hand-written coarse samples with zero details, so the result is the bare expansion.
TEST(ImgPyramid, ExpansionRepeatsTheLastSample)
{
    Pyr py;
    ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_GRAY, 4, 1, nullptr, nullptr, nullptr, 2, 0, 0), QERR_NONE);
    QIMG_PYRPLANE& pl = py.p.planes[0];
    at(pl.level[1], 0, 0) = 10;
    at(pl.level[1], 1, 0) = 13;
    for (int x = 0; x < 4; ++x) ((int8_t*)pl.detail[0].data)[x] = 0;
    ASSERT_EQ(QImg_PyrCollapsePlane(nullptr, &pl), QERR_NONE);
    // Even columns copy 10 and 13, and column 1 is (10 + 13) >> 1 = 11, rounded down. Column 3 has
    // no right neighbour to average with, so 13 is repeated.
    uint8_t want[4] = {10, 11, 13, 13};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(pl.level[0], x, 0), want[x]);
}

// The chroma argument is the number of levels for the two chroma planes; 0 leaves the luma plane
// alone, whatever the layout.
TEST(ImgPyramid, PlaneCountsAndChromaSizes)
{
    struct {
        uint32_t f;
        int chroma, planes, cw, ch;
    } cases[] = {{QIMG_YUYV, 0, 1, 0, 0}, {QIMG_YUYV, 2, 3, 5, 6}, {QIMG_NV12, 2, 3, 5, 3}, {QIMG_P444, 1, 3, 10, 6}};
    for (auto& c : cases) {
        Pyr py;
        ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, c.f, 10, 6, nullptr, nullptr, nullptr, 3, c.chroma, 0), QERR_NONE);
        EXPECT_EQ(py.p.planeCount, c.planes);
        if (c.planes > 1) {
            EXPECT_EQ(py.p.planes[1].levels, c.chroma);
            EXPECT_EQ(py.p.planes[1].level[0].limitX, c.cw);
            EXPECT_EQ(py.p.planes[1].level[0].limitY, c.ch);
        }
        EXPECT_EQ(py.p.planes[0].level[0].type, QIMG_U8);
        EXPECT_EQ(py.p.planes[0].detail[0].type, QIMG_S8);
    }
}

// Counts the blocks in use by walking the pool. The lambda captures nothing, so the counter
// travels through the context pointer.
int usedBlocks(QMEM_HANDLE h)
{
    int n = 0;
    QMem_WalkPool(
        h, [](void* ctx, void*, int32_t, int32_t inUse) { *static_cast<int*>(ctx) += inUse ? 1 : 0; }, &n);
    return n;
}

TEST(ImgPyramid, SharedDetailsOwnNoBlocksAndReleaseFreesEverything)
{
    // An array of 64-bit words gives the pool storage that is aligned to the word; its size is
    // passed in bytes, hence the factor 8.
    std::vector<uint64_t> buf(1 << 14);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), (int32_t)(buf.size() * 8));
    QRECT m{4, 4, 4, 4}, dm{2, 2, 2, 2};
    int counts[2];
    for (int share = 0; share < 2; ++share) {
        QIMG_PYRAMID p{};
        ASSERT_EQ(QImg_PyrCreate(pool, &p, QIMG_GRAY, 40, 30, nullptr, &m, &dm, 3, 0, share), QERR_NONE);
        // Counted while the pyramid is alive. The second pass reuses the same pool, so its count
        // is only comparable because the first release brought the pool back to 0 blocks.
        counts[share] = usedBlocks(pool);
        QImg_PyrRelease(pool, &p);
        EXPECT_EQ(usedBlocks(pool), 0);
        EXPECT_EQ(p.planes, nullptr);
    }
    EXPECT_EQ(counts[0] - counts[1], 2);  // two detail blocks fewer
    QMem_ReleasePool(pool);
}

/* Decompose and collapse give back the window exactly when no detail needs
 * clamping, for odd sizes, margins, shared and separate details. */
TEST(ImgPyramid, CollapseInvertsDecompose)
{
    std::mt19937 rng(3);
    struct {
        int w, h, levels, share;
        QRECT m, dm;
    } cases[] = {{37, 23, 3, 0, {4, 4, 4, 4}, {2, 2, 2, 2}},
                 {37, 23, 3, 1, {4, 4, 4, 4}, {2, 2, 2, 2}},
                 {16, 16, 4, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
                 {9, 5, 2, 1, {3, 1, 2, 5}, {1, 1, 1, 1}}};
    for (auto& c : cases) {
        Pyr py;
        ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_GRAY, c.w, c.h, nullptr, &c.m, &c.dm, c.levels, 0, c.share), 0);
        QIMG_PYRPLANE& pl = py.p.planes[0];
        std::vector<uint8_t> orig(c.w * c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) at(pl.level[0], x, y) = orig[y * c.w + x] = (uint8_t)(40 + rng() % 128);
        // The samples were written straight into the level rather than loaded from an image, so
        // the margins have to be mirrored by hand before the reduction reads them.
        QImg_MirrorPlaneBorders(&pl.level[0], 0, 0);
        ASSERT_EQ(QImg_PyrDecompose(nullptr, &py.p), QERR_NONE);
        ASSERT_EQ(QImg_PyrCollapsePlane(nullptr, &pl), QERR_NONE);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(at(pl.level[0], x, y), orig[y * c.w + x]) << c.w << "x" << c.h << " at " << x << "," << y;
        // the margins are mirrored after the collapse
        if (c.m.left > 1) {
            // Mirroring doesn't repeat the edge sample: column -1 takes column 1, not column 0.
            EXPECT_EQ(at(pl.level[0], -1, 0), orig[1]);
        }
    }
}

TEST(ImgPyramid, DetailIsTheFineRowLessTheExpandedCoarseRow)
{
    // Rows wide enough for the vector steps of the expansion: every detail
    // sample away from the last column and row against the plain rule (even
    // columns take the coarse sample, odd ones the mean of it and its right
    // neighbour, odd rows the mean of two coarse rows, all rounded down).
    std::mt19937 rng(9);
    for (int w : {150, 77}) {
        const int h = 12;
        QRECT m{0, 0, 0, 0};
        Pyr py;
        ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_GRAY, w, h, nullptr, &m, &m, 2, 0, 0), 0);
        QIMG_PYRPLANE& pl = py.p.planes[0];
        std::vector<uint8_t> orig(w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(pl.level[0], x, y) = orig[y * w + x] = (uint8_t)(rng() % 256);
        ASSERT_EQ(QImg_PyrDecompose(nullptr, &py.p), QERR_NONE);
        // The rule is checked against the coarse samples actually produced, so this test doesn't
        // depend on how the reduction treats the borders.
        auto coarse = [&](int i, int j) { return (int)at(pl.level[1], i, j); };
        int bad = 0;
        // Stopping two short keeps i + 1 and j + 1 inside the coarser level: for width 77 the last
        // x is 74, which needs coarse columns 37 and 38 out of 39.
        for (int y = 0; y + 2 < h; ++y)
            for (int x = 0; x + 2 < w; ++x) {
                const int j = y >> 1, i = x >> 1;
                // Rows are averaged first and columns second, each step rounding down. The order
                // of rounding matters: coarse columns (0, 1) and (1, 2) give 0 and 1, then 0,
                // while the mean of all four samples would be 1.
                auto col = [&](int ii) { return (y & 1) ? (coarse(ii, j) + coarse(ii, j + 1)) >> 1 : coarse(ii, j); };
                const int e = (x & 1) ? (col(i) + col(i + 1)) >> 1 : col(i);
                // A fine sample of 200 over an expanded value of 11 differs by 189 and is held at
                // 127.
                const int d = std::min(127, std::max(-128, orig[y * w + x] - e));
                // Mismatches are counted instead of asserted one by one, so a broken vector step
                // gives one failure per width and not hundreds.
                bad += (int8_t)at(pl.detail[0], x, y) != d;
            }
        EXPECT_EQ(bad, 0) << w;
    }
}

// Rebuilds the finest level in a plane outside the pyramid, from its details and the next coarser
// level.
TEST(ImgPyramid, ExpandLevelIntoAnotherPlane)
{
    Pyr py;
    QRECT m{2, 2, 2, 2};
    ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_GRAY, 8, 8, nullptr, &m, nullptr, 2, 0, 0), QERR_NONE);
    QIMG_PYRPLANE& pl = py.p.planes[0];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) at(pl.level[0], x, y) = (uint8_t)(8 * y + x + 50);
    QImg_MirrorPlaneBorders(&pl.level[0], 0, 0);
    ASSERT_EQ(QImg_PyrDecompose(nullptr, &py.p), QERR_NONE);
    QIMG_BPLANE target{};
    int32_t size[2] = {8, 8};
    // The target's margins are 1 wide where the pyramid was asked for 2, so rows and columns have
    // to be matched by window position and not by raw offset.
    QRECT tm{1, 1, 1, 1};
    ASSERT_EQ(QImg_AllocBorderedPlane(nullptr, &target, QIMG_U8, &tm, size, 8, 8), QERR_NONE);
    ASSERT_EQ(QImg_PyrExpandLevelInto(nullptr, &target, &pl.detail[0], &pl.level[1]), QERR_NONE);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(at(target, x, y), 8 * y + x + 50);
    // The target isn't part of the pyramid, so Pyr doesn't release it.
    QImg_FreeBorderedPlane(nullptr, &target);
}

TEST(ImgPyramid, WindowsShrinkAtTheImageEdge)
{
    Pyr py;
    int32_t win[2] = {8, 8};
    QRECT m{2, 2, 2, 2};
    ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_NV12, 20, 12, win, &m, nullptr, 2, 2, 0), QERR_NONE);
    // The 8 x 8 window at (16, 8) runs past a 20 x 12 image by 4 columns and 4 rows. Only the
    // window is cut; the margins keep their 2 samples, filled by mirroring.
    QImg_PyrSetWindow(&py.p, 16, 8, 8, 8, 20, 12);
    QIMG_BPLANE& l0 = py.p.planes[0].level[0];
    EXPECT_EQ(l0.originX, 16);
    EXPECT_EQ(l0.originY, 8);
    EXPECT_EQ(l0.width, 2 + 4 + 2);   // 8 - (8 + 16 - 20)
    EXPECT_EQ(l0.height, 2 + 4 + 2);  // 8 - (8 + 8 - 12)
    // NV12 chroma is half size in both directions, so its origin is half the luma origin.
    QIMG_BPLANE& c0 = py.p.planes[1].level[0];
    EXPECT_EQ(c0.originX, 8);
    EXPECT_EQ(c0.originY, 4);
    QIMG_BPLANE& l1 = py.p.planes[0].level[1];
    EXPECT_EQ(l1.originX, 8);
    // Half the window is 4 columns, but the coarser image has only 10 and the window starts at 8,
    // so 8 + 4 - 10 = 2 columns are dropped.
    EXPECT_EQ(l1.width, l1.margin.left + 4 + l1.margin.right - 2);
}

/* ---- base-level transfer ------------------------------------------------ */

TEST(ImgPyrStore, Yuyv8x2SplitsAndRestores)
{
    QIMG_IMAGE img{};
    ASSERT_EQ(QImg_AllocImage(nullptr, &img, QIMG_YUYV, 8, 2), QERR_NONE);
    // Since 13 is odd, any 256 bytes in a row are all different, so a sample taken from the wrong
    // place can't match by chance.
    for (int i = 0; i < 2 * img.pitch[0]; ++i) img.data[i] = (uint8_t)(i * 13 + 1);
    std::vector<uint8_t> orig(img.data, img.data + 2 * img.pitch[0]);
    Pyr py;
    QRECT m{2, 2, 2, 2};
    ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_YUYV, 8, 2, nullptr, &m, nullptr, 1, 1, 0), QERR_NONE);
    // The last argument gives the direction: nonzero loads the base levels from the image, 0
    // writes them back.
    ASSERT_EQ(QImg_PyrStoreImage(&py.p, &img, 1), 0);
    QIMG_BPLANE& y = py.p.planes[0].level[0];
    QIMG_BPLANE& cb = py.p.planes[1].level[0];
    EXPECT_EQ(y.width - y.margin.left - y.margin.right, 8);
    EXPECT_EQ(cb.width - cb.margin.left - cb.margin.right, 4);
    EXPECT_EQ(cb.height - cb.margin.top - cb.margin.bottom, 2);
    // YUYV packs two pixels into four bytes, Y0 U Y1 V. Luma 1 is byte 2, the first chroma plane's
    // sample 1 is byte 4 + 1 = 5 of its row, and the second chroma plane's sample 3 is byte 12 + 3
    // = 15.
    EXPECT_EQ(at(y, 1, 0), orig[2]);
    EXPECT_EQ(at(cb, 1, 1), orig[img.pitch[0] + 5]);
    EXPECT_EQ(at(py.p.planes[2].level[0], 3, 0), orig[15]);
    EXPECT_EQ(at(y, -1, 0), at(y, 1, 0));  // mirrored margin
    EXPECT_EQ(at(y, 0, -1), at(y, 0, 1));
    memset(img.data, 0, orig.size());
    ASSERT_EQ(QImg_PyrStoreImage(&py.p, &img, 0), 0);
    EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + orig.size()), orig);
    QImg_FreeImage(nullptr, &img);
}

/* Packed 4:2:2 windows are stored in one pass over the image: the bytes of
 * a store level by level, for windows on even and odd columns, at the image
 * edges and of every width around the sixteen pairs moved at a time. */
TEST(ImgPyrStore, PackedStoreWritesTheBytesOfEachLevelAlone)
{
    std::mt19937 rng(422);
    for (uint32_t f : {QIMG_YUYV, QIMG_UYVY})
        for (int iter = 0; iter < 120; ++iter) {
            const int W = 2 * (1 + (int)(rng() % 80)), H = 1 + (int)(rng() % 12);
            // The mask is either ~0, which keeps x, or ~1, which clears its lowest bit, so even
            // start columns come up more often than odd ones. The sizes drawn next keep the window
            // inside the image.
            const int x = (int)(rng() % W) & ~(int)(rng() % 2), y = (int)(rng() % H);
            const int ww = 1 + (int)(rng() % (W - x)), wh = 1 + (int)(rng() % (H - y));
            SCOPED_TRACE(::testing::Message() << std::hex << f << std::dec << " " << W << "x" << H << " window " << x
                                              << "," << y << " " << ww << "x" << wh);
            Pyr py;
            // Created one column wider than the window set below. A window on an odd column can
            // touch one chroma pair more than half its width: 4 columns from column 3 touch pairs
            // 1, 2 and 3.
            const int32_t win[2] = {ww + 1, wh};
            QRECT m{4, 2, 4, 2};
            ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, f, W, H, win, &m, nullptr, 1, 1, 0), QERR_NONE);
            QImg_PyrSetWindow(&py.p, x, y, ww, wh, W, H);
            for (int pl = 0; pl < 3; ++pl) {
                QIMG_BPLANE& l = py.p.planes[pl].level[0];
                // Random bytes go into the margins as well, so a store that reads from outside the
                // window shows up as a difference.
                for (int i = 0; i < l.stride * l.height; ++i) ((uint8_t*)l.data)[i] = (uint8_t)rng();
            }
            // The 6 spare bytes per row are random too and are compared with the rest, so a write
            // past the end of a row is caught.
            const int pitch = 2 * W + 6;
            std::vector<uint8_t> before((size_t)pitch * H);
            for (auto& v : before) v = (uint8_t)rng();
            std::vector<uint8_t> fused = before, apart = before;
            QIMG_IMAGE img{};
            img.width = W;
            img.height = H;
            img.format = f;
            img.pitch[0] = pitch;
            img.data = fused.data();
            ASSERT_EQ(QImg_PyrStoreImage(&py.p, &img, 0), 0);
            // Byte offsets of the first luma and the two chroma samples in a pair: 0, 1, 3 for
            // YUYV and 1, 0, 2 for UYVY. Luma then repeats every 2 bytes and chroma every 4.
            const int yo = f == QIMG_YUYV ? 0 : 1, uo = f == QIMG_YUYV ? 1 : 0, vo = f == QIMG_YUYV ? 3 : 2;
            QImg_TransferLevel(&py.p.planes[0].level[0], nullptr, apart.data() + yo, pitch, QIMG_U8, 2, 0, 0);
            QImg_TransferLevel(&py.p.planes[1].level[0], nullptr, apart.data() + uo, pitch, QIMG_U8, 4, 0, 0);
            QImg_TransferLevel(&py.p.planes[2].level[0], nullptr, apart.data() + vo, pitch, QIMG_U8, 4, 0, 0);
            ASSERT_EQ(fused, apart);
            // Without this check the test would also pass if both ways of storing wrote nothing.
            ASSERT_NE(fused, before);
        }
}

TEST(ImgPyrStore, EveryLayoutRoundTrips)
{
    uint32_t formats[] = {QIMG_P444,    QIMG_P422,  QIMG_P420,  QIMG_SP422, QIMG_NV12,  QIMG_NV21,
                          QIMG_YCBCR24, QIMG_BGR24, QIMG_RGB24, QIMG_UYVY,  QIMG_YVYU2, QIMG_Y8C4C4};
    for (uint32_t f : formats) {
        for (int chroma : {1, 0}) {
            SCOPED_TRACE(::testing::Message() << std::hex << f << " chroma " << chroma);
            QIMG_IMAGE img{};
            ASSERT_EQ(QImg_AllocImage(nullptr, &img, f, 16, 4), QERR_NONE);
            ASSERT_EQ(QImg_ResolvePlanes(&img), QERR_NONE);
            // Seeding with the format gives both chroma passes of a layout the same pixels.
            std::mt19937 rng(f);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 16; ++x) QImg_SetPixel(&img, x, y, rng() & 0xFFFFFF);
            std::vector<uint32_t> before;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 16; ++x) before.push_back(QImg_GetPixel(&img, x, y));
            Pyr py;
            ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, f, 16, 4, nullptr, nullptr, nullptr, 1, chroma, 0), QERR_NONE);
            ASSERT_EQ(QImg_PyrStoreImage(&py.p, &img, 1), 0);
            // spoil the image, then store the base levels back
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 16; ++x)
                    if (chroma) QImg_SetPixel(&img, x, y, 0);
            ASSERT_EQ(QImg_PyrStoreImage(&py.p, &img, 0), 0);
            std::vector<uint32_t> after;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 16; ++x) after.push_back(QImg_GetPixel(&img, x, y));
            EXPECT_EQ(after, before);
            QImg_FreeImage(nullptr, &img);
        }
    }
}

// With no chroma planes, storing into a BGR image moves the three channels by the change in luma,
// each held at 255.
TEST(ImgPyrStore, LumaOnlyStoreShiftsAllChannels)
{
    struct {
        uint8_t bgr[3];
        int add;
        uint8_t want[3];
    } cases[] = {
        {{10, 20, 30}, 5, {15, 25, 35}}, {{250, 250, 250}, 5, {255, 255, 255}}, {{240, 250, 255}, 5, {245, 255, 255}}};
    for (auto& c : cases) {
        QIMG_IMAGE img{};
        ASSERT_EQ(QImg_AllocImage(nullptr, &img, QIMG_BGR24, 1, 1), QERR_NONE);
        memcpy(img.data, c.bgr, 3);
        Pyr py;
        ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_BGR24, 1, 1, nullptr, nullptr, nullptr, 1, 0, 0), QERR_NONE);
        ASSERT_EQ(QImg_PyrStoreImage(&py.p, &img, 1), 0);
        uint8_t& v = at(py.p.planes[0].level[0], 0, 0);
        if (c.bgr[0] == 10) {
            // Weighted luma of the first pixel: 0.114 * 10 + 0.587 * 20 + 0.299 * 30 = 21.85,
            // rounded to 22. Raising it by 5 turns 10, 20, 30 into 15, 25, 35.
            EXPECT_EQ(v, 22);
        }
        // The cases are chosen so that this sum doesn't wrap: the brightest luma is 250, and 250 +
        // 5 just fits a byte.
        v = (uint8_t)(v + c.add);
        ASSERT_EQ(QImg_PyrStoreImage(&py.p, &img, 0), 0);
        EXPECT_EQ(memcmp(img.data, c.want, 3), 0)
            << (int)img.data[0] << " " << (int)img.data[1] << " " << (int)img.data[2];
        QImg_FreeImage(nullptr, &img);
    }
}

// A layout the transfer doesn't handle still returns 0, so callers can't tell from the result that
// nothing was copied. The marks 5 and 77 show that neither side was written.
TEST(ImgPyrStore, UntransferableLayoutIsLeftAlone)
{
    QIMG_IMAGE img{};
    ASSERT_EQ(QImg_AllocImage(nullptr, &img, QIMG_YYUV, 4, 2), QERR_NONE);
    memset(img.data, 77, 2 * img.pitch[0]);
    Pyr py;
    ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_YYUV, 4, 2, nullptr, nullptr, nullptr, 1, 1, 0), QERR_NONE);
    for (int q = 0; q < 3; ++q)
        memset(py.p.planes[q].level[0].data, 5, py.p.planes[q].level[0].stride * py.p.planes[q].level[0].height);
    EXPECT_EQ(QImg_PyrStoreImage(&py.p, &img, 1), 0);
    EXPECT_EQ(((uint8_t*)py.p.planes[0].level[0].data)[0], 5);
    EXPECT_EQ(QImg_PyrStoreImage(&py.p, &img, 0), 0);
    EXPECT_EQ(img.data[0], 77);
    QImg_FreeImage(nullptr, &img);
}

}  // namespace

namespace {

/* A window inside the image loads its margins from the image around it;
 * a window at the image edge is cut there and mirrored past it. Decompose,
 * collapse and store give back exactly the window and touch nothing else. */
TEST(ImgPyrStore, WindowedRoundTrip)
{
    const int W = 40, H = 30;
    std::vector<uint8_t> px(W * H);
    std::mt19937 rng(11);
    for (auto& v : px) v = (uint8_t)(40 + rng() % 128);
    struct {
        // The first window lies wholly inside. The second overruns the 40 x 30 image and is cut to
        // 12 x 10. The third touches the top left corner, so its left margin has to be mirrored.
        int x, y, w, h;
    } wins[] = {{12, 8, 16, 16}, {28, 20, 16, 16}, {0, 0, 16, 16}};
    for (auto& wn : wins) {
        SCOPED_TRACE(::testing::Message() << wn.x << "," << wn.y);
        QIMG_IMAGE img{};
        img.width = W;
        img.height = H;
        img.format = QIMG_GRAY;
        img.pitch[0] = W;
        img.data = px.data();
        Pyr py;
        int32_t win[2] = {16, 16};
        QRECT m{4, 4, 4, 4}, dm{2, 2, 2, 2};
        ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_GRAY, W, H, win, &m, &dm, 3, 0, 0), QERR_NONE);
        QImg_PyrSetWindow(&py.p, wn.x, wn.y, wn.w, wn.h, W, H);
        ASSERT_EQ(QImg_PyrStoreImage(&py.p, &img, 1), 0);
        QIMG_BPLANE& l0 = py.p.planes[0].level[0];
        if (wn.x > 0)
            EXPECT_EQ(at(l0, -1, 0), px[wn.y * W + wn.x - 1]);  // from the image, not mirrored
        else
            EXPECT_EQ(at(l0, -1, 0), px[wn.y * W + 1]);  // mirrored past the edge
        ASSERT_EQ(QImg_PyrDecompose(nullptr, &py.p), QERR_NONE);
        ASSERT_EQ(QImg_PyrCollapsePlane(nullptr, &py.p.planes[0]), QERR_NONE);
        std::vector<uint8_t> out(W * H, 0);
        // Storing into a second, zeroed image separates what was written from what was there
        // before. Source samples are at least 40, so a 0 can only mean an untouched pixel.
        img.data = out.data();
        ASSERT_EQ(QImg_PyrStoreImage(&py.p, &img, 0), 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                bool inside = x >= wn.x && x < wn.x + wn.w && y >= wn.y && y < wn.y + wn.h;
                ASSERT_EQ(out[y * W + x], inside ? px[y * W + x] : 0) << x << "," << y;
            }
    }
}

}  // namespace

namespace {

/* Random shapes, margins, windows and level counts: decompose and collapse
 * give back every window exactly (details stay within -128..127 here). */
TEST(ImgPyramid, RandomShapesRoundTrip)
{
    std::mt19937 rng(21);
    for (int iter = 0; iter < 300; ++iter) {
        int W = 1 + (int)(rng() % 40), H = 1 + (int)(rng() % 30);
        int levels = 1 + (int)(rng() % 4);
        QRECT m{(int)(rng() % 5), (int)(rng() % 5), (int)(rng() % 5), (int)(rng() % 5)};
        QRECT dm{(int)(rng() % 3), (int)(rng() % 3), (int)(rng() % 3), (int)(rng() % 3)};
        int ww = 1 + (int)(rng() % W), wh = 1 + (int)(rng() % H);
        // The position is drawn independently of the size, so many windows overhang the image; the
        // inside test below needs no clipping because xx and yy stop at the image edge.
        int x = (int)(rng() % W), y = (int)(rng() % H);
        int32_t win[2] = {ww, wh};
        std::vector<uint8_t> px(W * H), out(W * H, 0);
        // Samples span 60..179, so no detail can exceed 119 in size and none is clamped.
        for (auto& v : px) v = (uint8_t)(60 + rng() % 120);
        QIMG_IMAGE img{};
        img.width = W;
        img.height = H;
        img.format = QIMG_GRAY;
        img.pitch[0] = W;
        img.data = px.data();
        Pyr py;
        ASSERT_EQ(QImg_PyrCreate(nullptr, &py.p, QIMG_GRAY, W, H, win, &m, &dm, levels, 0, (int)(rng() % 2)),
                  QERR_NONE);
        QImg_PyrSetWindow(&py.p, x, y, ww, wh, W, H);
        QImg_PyrStoreImage(&py.p, &img, 1);
        ASSERT_EQ(QImg_PyrDecompose(nullptr, &py.p), QERR_NONE);
        ASSERT_EQ(QImg_PyrCollapsePlane(nullptr, &py.p.planes[0]), QERR_NONE);
        img.data = out.data();
        QImg_PyrStoreImage(&py.p, &img, 0);
        for (int yy = 0; yy < H; ++yy)
            for (int xx = 0; xx < W; ++xx) {
                bool inside = xx >= x && xx < x + ww && yy >= y && yy < y + wh;
                ASSERT_EQ(out[yy * W + xx], inside ? px[yy * W + xx] : 0)
                    << "iter " << iter << " " << W << "x" << H << " at " << xx << "," << yy << " lv " << levels
                    << " win " << x << "," << y << " " << ww << "x" << wh << " m " << m.left << m.top << m.right
                    << m.bottom << " dm " << dm.left << dm.top << dm.right << dm.bottom;
            }
    }
}

}  // namespace
