// Storage layer, work memory and the cascade core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "detect/internal/qcv.h"
#include "detect/internal/qfd_cascade.h"
#include "detect/internal/qfd_internal.h"
#include "detect/internal/qfd_mem.h"
#include "qfd_models.h"
#include "test_util.h"

namespace {

// Integer division puts values of the same ten together: 31 and 35 both give 3. Non-zero means the
// same class.
int32_t sameTens(const void* a, const void* b, void*)
{
    return *static_cast<const int32_t*>(a) / 10 == *static_cast<const int32_t*>(b) / 10;
}

TEST(QcvStorage, SequencesGrowIndexClearAndAppend)
{
    TestPool pool(1 << 20);
    QCV_STORAGE* st = QCV_CreateStorage(pool.handle, 0);
    ASSERT_NE(st, nullptr);
    // Elements are 28 bytes, seven int32 values. A thousand of them need 28000 bytes, more than
    // one 8064-byte storage block, so the sequence has to grow over several blocks.
    QCV_SEQ* q = QCV_CreateSeq(28, st);
    ASSERT_NE(q, nullptr);
    for (int32_t i = 0; i < 1000; ++i) {
        int32_t rec[7] = {i, 0, 0, 0, 0, 0, -i};
        ASSERT_NE(QCV_SeqPush(q, rec), nullptr);
    }
    EXPECT_EQ(q->total, 1000);
    // Element 517 lies beyond the first block, which has room for at most 288. Reading its last
    // word also checks that the whole record was copied, not just its start.
    EXPECT_EQ(static_cast<int32_t*>(QCV_GetSeqElem(q, 517))[6], -517);
    // Negative indexes count from the end, so -1 is the last of the 1000 elements. The valid range
    // runs from -1000 to 999, and one step outside it on either side gives null.
    EXPECT_EQ(static_cast<int32_t*>(QCV_GetSeqElem(q, -1))[0], 999);
    EXPECT_EQ(QCV_GetSeqElem(q, 1000), nullptr);
    EXPECT_EQ(QCV_GetSeqElem(q, -1001), nullptr);
    QCV_SEQ* r = QCV_CreateSeq(28, st);
    EXPECT_EQ(QCV_SeqAppend(r, q), 0);
    QCV_ClearSeq(q);
    EXPECT_EQ(q->total, 0);
    // The appended sequence keeps its count after its source is cleared, although both live in the
    // same storage.
    EXPECT_EQ(r->total, 1000);
    // The source grows while it is being read here, so the append must work from the count it had
    // at the start.
    EXPECT_EQ(QCV_SeqAppend(r, r), 0);  // appending a sequence to itself doubles it
    EXPECT_EQ(r->total, 2000);
    QCV_ReleaseStorage(&st);
    // Releasing takes the address of the handle and sets it to null.
    EXPECT_EQ(st, nullptr);
    // Everything went back to the pool: one free block remains.
    EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
}

TEST(QcvStorage, PartitionNumbersClassesByFirstMember)
{
    TestPool pool(1 << 16);
    QCV_STORAGE* st = QCV_CreateStorage(pool.handle, 0);
    QCV_SEQ* q = QCV_CreateSeq(4, st);
    for (int32_t v : {31, 5, 35, 7, 90, 1}) QCV_SeqPush(q, &v);
    int32_t labels[6];
    // Classes are numbered in the order their first members appear: 31 opens class 0, 5 opens
    // class 1, 35 joins 0, 7 joins 1, 90 opens class 2 and 1 joins 1.
    EXPECT_EQ(QCV_SeqPartition(q, st, labels, sameTens, nullptr), 3);
    const int32_t want[6] = {0, 1, 0, 1, 2, 1};
    EXPECT_TRUE(std::equal(labels, labels + 6, want));
    QCV_ReleaseStorage(&st);
}

TEST(QcvStorage, ExhaustedPoolGivesNull)
{
    TestPool pool(4096);
    QCV_STORAGE* st = QCV_CreateStorage(pool.handle, 0);  // 8064-byte blocks do not fit
    // Creating the storage succeeds in the small pool because no block is taken yet. The first
    // sequence asks for one and gets null, and the storage still has to be released.
    ASSERT_NE(st, nullptr);
    QCV_SEQ* q = QCV_CreateSeq(28, st);
    EXPECT_EQ(q, nullptr);
    QCV_ReleaseStorage(&st);
}

struct SizeLog {
    std::vector<int32_t> sizes;
};
// Callback for QMem_WalkPool that collects the sizes of blocks in use and passes over the free
// ones.
void logUsed(void* ctx, void*, int32_t size, int32_t inUse)
{
    if (inUse) static_cast<SizeLog*>(ctx)->sizes.push_back(size);
}

TEST(QfdMemory, AlignedBlocksArenaAndImages)
{
    TestPool pool(1 << 20);
    EXPECT_EQ(QFD_AlignedAlloc(0x40000001, pool.handle), nullptr);
    // 4095 and 4096 lie on either side of a change in overhead: the sizes logged below show 40
    // extra bytes for the first and 72 for the second.
    void* a = QFD_AlignedAlloc(4095, pool.handle);
    void* b = QFD_AlignedAlloc(4096, pool.handle);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
    SizeLog log;
    QMem_WalkPool(pool.handle, logUsed, &log);
    ASSERT_EQ(log.sizes.size(), 2u);
    EXPECT_EQ(log.sizes[0], 4136);  // 4095 + 40, rounded to the pool's granularity
    EXPECT_EQ(log.sizes[1], 4168);  // 4096 + 72
    void* off = static_cast<uint8_t*>(b) + 16;
    QFD_AlignedFree(&off, pool.handle);  // not a block start: untouched
    EXPECT_NE(off, nullptr);
    QFD_AlignedFree(&a, pool.handle);
    QFD_AlignedFree(&b, pool.handle);
    EXPECT_EQ(a, nullptr);
    // A count of 1 means that the freed blocks were joined again into one free block, so nothing
    // leaked and nothing stayed split.
    EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);

    // The 104 bytes are chosen to be filled exactly: 96 for the first request and 8 for the
    // second, which asks for 3.
    QFD_ARENA* arena = QFD_CreateArena(104, pool.handle);
    ASSERT_NE(arena, nullptr);
    void* p96 = QFD_ArenaAlloc(96, arena);
    EXPECT_EQ(p96, arena->base);
    void* p3 = QFD_ArenaAlloc(3, arena);  // rounded to 8: still fits
    EXPECT_EQ(p3, arena->base + 96);
    // Full: each further request is a 32-aligned pool block outside the arena's
    // own block, counted, and given back with the arena.
    const auto* block = reinterpret_cast<const uint8_t*>(arena);
    const auto* blockEnd = arena->base + 104;
    for (int i = 0; i < 3; ++i) {
        // The requests are 5, 105 and 205 bytes. Rounded up to 8 they are 8, 112 and 208, the
        // figures added up in overflowBytes below.
        auto* p = static_cast<uint8_t*>(QFD_ArenaAlloc(5 + 100 * i, arena));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        // The request must end before the arena's block or begin at or after its end; any overlap
        // would mean the full arena had been handed out twice.
        EXPECT_TRUE(p + 5 + 100 * i <= block || p >= blockEnd) << i;
        // Writes every requested byte, so a block that is too short would damage its neighbours or
        // the pool's own records.
        std::memset(p, 0xAB, size_t(5 + 100 * i));
    }
    // Overflow requests are counted apart and do not move the arena's own fill mark.
    EXPECT_EQ(arena->used, 104);
    EXPECT_EQ(arena->overflowBytes, 8 + 112 + 208);
    EXPECT_GT(QMem_WalkPool(pool.handle, nullptr, nullptr), 2);
    QFD_ReleaseArena(&arena);
    EXPECT_EQ(arena, nullptr);
    EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);

    QFD_ARENA* ar = QFD_CreateArena(1 << 16, pool.handle);
    QFD_IMAGE* i8 = QFD_CreateImage(50, 50, QFD_DEPTH_8U, 1, ar);
    ASSERT_NE(i8, nullptr);
    EXPECT_EQ(i8->rowBytes, 52);
    EXPECT_EQ(i8->headerSize, QFD_IMAGE_MARK);
    // Header and pixels come from the same arena: 50 rows of 52 bytes are 2600, on top of the
    // header's size.
    EXPECT_EQ(ar->used, int32_t(sizeof(QFD_IMAGE)) + 2600);
    QFD_IMAGE* i32 = QFD_CreateImage(51, 51, QFD_DEPTH_32S, 1, ar);
    // 51 values of four bytes make 204, already a multiple of four, so no padding is added.
    EXPECT_EQ(i32->rowBytes, 204);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(i32) % 8, 0u);
    EXPECT_EQ(QFD_CreateImage(0, 5, QFD_DEPTH_8U, 1, ar), nullptr);
    QFD_ReleaseArena(&ar);
}

TEST(QfdIntegral, SquareRootTableAndFactor)
{
    EXPECT_EQ(QFD_ISqrt(-1), -1);
    EXPECT_EQ(QFD_ISqrt(0), 0);
    EXPECT_EQ(QFD_ISqrt(255), 15);
    EXPECT_EQ(QFD_ISqrt(65535), 255);
    // Large inputs give an approximate root: the exact one is 46340, while the result here is
    // 46080, or 180 x 256. Small values such as 255 and 65535 give the exact whole root.
    EXPECT_EQ(QFD_ISqrt(0x7FFFFFFF), 46080);
    // Zero and negative input gives a factor of 0, so flat windows need no division by a zero
    // root.
    EXPECT_EQ(QFD_NormFactor(0), 0);
    EXPECT_EQ(QFD_NormFactor(-5), 0);
    EXPECT_EQ(QFD_NormFactor(int64_t(1) << 40), (1 << 28) / (1 << 20));  // exact root above 2^31
}

TEST(QfdIntegral, ThirtyTwoBitIntegralAndGetMat)
{
    uint8_t px = 255;
    QFD_IMAGE src = {QFD_IMAGE_MARK, 1, 1, QFD_DEPTH_8U, 1, 4, &px};
    // An integral image has one more row and column than its source, and both are zero. One pixel
    // of 255 therefore needs 2 x 2 entries, with 255 and its square, 65025, in the last.
    int32_t sum[4], sq[4];
    QFD_IMAGE s = {QFD_IMAGE_MARK, 2, 2, QFD_DEPTH_32S, 1, 8, reinterpret_cast<uint8_t*>(sum)};
    QFD_IMAGE q = {QFD_IMAGE_MARK, 2, 2, QFD_DEPTH_32S, 1, 8, reinterpret_cast<uint8_t*>(sq)};
    QFD_Integral(&src, &s, &q);
    EXPECT_EQ(std::vector<int32_t>(sum, sum + 4), (std::vector<int32_t>{0, 0, 0, 255}));
    EXPECT_EQ(std::vector<int32_t>(sq, sq + 4), (std::vector<int32_t>{0, 0, 0, 65025}));

    QFD_MAT tmp;
    EXPECT_EQ(QFD_GetMat(nullptr, &tmp, nullptr), nullptr);
    QFD_IMAGE bad = s;
    bad.depth = 16;  // unsigned 16-bit has no code
    EXPECT_EQ(QFD_GetMat(&bad, &tmp, nullptr), nullptr);
    bad = s;
    bad.rowBytes = 4;  // below the row size
    EXPECT_EQ(QFD_GetMat(&bad, &tmp, nullptr), nullptr);
    QFD_MAT* m = QFD_GetMat(&s, &tmp, nullptr);
    ASSERT_NE(m, nullptr);
    // The rows are 8 bytes for two 4-byte values, with no gap between them, which is why the
    // continuous flag is set.
    EXPECT_EQ(m->type, QFD_MAT_MARK | QFD_MAT_CONTINUOUS | QFD_32S);
    // Something that is already a matrix is handed back as it is, without a new header.
    EXPECT_EQ(QFD_GetMat(m, &tmp, nullptr), m);
    // Mismatched sizes: nothing written.
    sum[3] = 7;
    // The source needs a 2 x 2 sum and this image is 1 x 1. The 7 placed in the last entry would
    // be overwritten if the function went ahead all the same.
    QFD_IMAGE small = {QFD_IMAGE_MARK, 1, 1, QFD_DEPTH_32S, 1, 4, reinterpret_cast<uint8_t*>(sum)};
    QFD_Integral(&src, &small, nullptr);
    EXPECT_EQ(sum[3], 7);
}

// White pixels over 300 x 300 add up to 22950000, far beyond 16 bits. The differences between
// corners are still right modulo 65536, so a box sum is exact as long as the true sum stays below
// 65536.
TEST(QfdIntegral, SixteenBitWrapsButBoxSumsStayExact)
{
    const int W = 300, H = 300;
    std::vector<uint8_t> img(W * H, 255);
    // Rows have 304 entries: the 301 of the integral and three of padding. The strides are passed
    // in bytes, so 2 x 304 for the 16-bit sums and 4 x 304 for the squares.
    const int rb = 2 * 304;
    std::vector<int16_t> s16((H + 1 + 2) * rb / 2);
    std::vector<int32_t> sq((H + 1 + 2) * 304), sq64((H + 1 + 4) * 304);
    QFD_Integral16(img.data(), W, s16.data(), rb, sq.data(), 304 * 4, W, H);
    std::vector<int16_t> s16b(s16.size());
    QFD_Integral16Sq64(img.data(), W, s16b.data(), rb, sq64.data(), 304 * 4, W, H);
    // The sums are stored as signed values but stand for remainders modulo 65536, so they are read
    // as unsigned before comparing.
    auto I = [&](const std::vector<int16_t>& v, int x, int y) { return uint16_t(v[y * 304 + x]); };
    // The steps of 37 and 41 sample the image and include row 0 and column 0, where the sums must
    // be zero.
    for (int y = 0; y <= H; y += 37)
        for (int x = 0; x <= W; x += 41) {
            ASSERT_EQ(I(s16, x, y), uint16_t(255u * x * y));
            ASSERT_EQ(I(s16b, x, y), uint16_t(255u * x * y));
            // Squares wrap as well: 65025 x 300 x 300 is about 5.85 billion, more than 32 bits
            // hold, so both sides are compared modulo 2^32.
            ASSERT_EQ(uint32_t(sq[y * 304 + x]), uint32_t(65025ull * x * y));
            ASSERT_EQ(uint32_t(sq64[y * 304 + x]), uint32_t(65025ull * x * y));
        }
    // A 16 x 16 box (256 pixels) and a 257-pixel one.
    auto box = [&](int x, int y, int w, int h) {
        // The four-corner rule. The outer cast brings the result back into 16 bits after the
        // arithmetic was done in int.
        return uint16_t(I(s16, x, y) - I(s16, x + w, y) - I(s16, x, y + h) + I(s16, x + w, y + h));
    };
    EXPECT_EQ(box(100, 50, 16, 16), uint16_t(255 * 256));
    // 257 white pixels are the most that fit: 255 x 257 is 65535, and one more would wrap.
    EXPECT_EQ(box(3, 7, 257, 1), uint16_t(255 * 257 % 65536));
}

TEST(QfdIntegral, BlockMeansWriteMeansAndZeroTail)
{
    std::vector<uint8_t> img(64);
    for (int i = 0; i < 64; ++i) img[i] = uint8_t(i * 3);
    std::vector<int16_t> s16(9 * 12 + 24, 0);
    // The strides are in bytes, so 24 means rows of 12 entries for the 9 that are used. No squares
    // are asked for, hence the null pointer.
    QFD_Integral16(img.data(), 8, s16.data(), 24, nullptr, 0, 8, 8);
    std::vector<uint8_t> plane(64, 0xAA);
    QFD_IMAGE dst = {QFD_IMAGE_MARK, 8, 8, QFD_DEPTH_8U, 1, 8, plane.data()};
    QFD_IMAGE sum = {QFD_IMAGE_MARK, 9, 9, QFD_DEPTH_16S, 1, 24, reinterpret_cast<uint8_t*>(s16.data())};
    // Level 3 averages blocks of 8 x 8, and only one fits into this image. It writes a single
    // mean, clears the rest of that row and leaves the rows below alone, which the 0xAA fill
    // reveals.
    QFD_BlockMeans(&dst, &sum, 8, 8, 3);
    int total = 0;
    for (int i = 0; i < 64; ++i) total += img[i];
    // The pixels add up to 3 x 2016 = 6048, and 6048 / 64 = 94.5 is stored as 94.
    EXPECT_EQ(plane[0], total / 64);
    for (int x = 1; x < 8; ++x) EXPECT_EQ(plane[x], 0);
    for (int i = 8; i < 64; ++i) EXPECT_EQ(plane[i], 0xAA);
    QFD_BlockMeans(&dst, &sum, 8, 8, 1);
    // Level 1 averages 2 x 2 pixels starting at the entry's own position. At column 3, row 2 these
    // are 57, 60, 81 and 84, a sum of 282 and a mean of 70.
    EXPECT_EQ(plane[8 * 2 + 3], (img[2 * 8 + 3] + img[2 * 8 + 4] + img[3 * 8 + 3] + img[3 * 8 + 4]) / 4);
}

TEST(QfdSetup, ScaledStumpGroupsFollowTheRoundingRules)
{
    struct Case {
        int kind;
        int32_t rects[3];
        // S is the scale in 1024ths and n the window side at that scale: 20 x 1474 / 1024 = 28.8
        // gives 29, and 20 x 2123 / 1024 = 41.5 gives 41.
        int S, n;
        // Each group is x, y, width and height. Scaling keeps the widths in proportion: 2 to 1
        // becomes 4 to 2 for kind 1, and 3 to 1 stays so for kind 3. For kind 10 the outer
        // rectangle of 12 columns is returned without the inner 3, as the 9 columns beside them.
        int32_t want[2][4];
    } cases[] = {
        {1, {packRect(9, 5, 2, 6), packRect(9, 5, 1, 6), 0}, 1024, 20, {{9, 5, 2, 6}, {9, 5, 1, 6}}},
        {1, {packRect(9, 5, 2, 6), packRect(9, 5, 1, 6), 0}, 1474, 29, {{12, 7, 4, 9}, {12, 7, 2, 9}}},
        {1, {packRect(9, 5, 2, 6), packRect(9, 5, 1, 6), 0}, 2123, 41, {{19, 10, 4, 12}, {19, 10, 2, 12}}},
        {3, {packRect(10, 0, 3, 3), packRect(11, 0, 1, 3), 0}, 1474, 29, {{15, 0, 3, 4}, {16, 0, 1, 4}}},
        {10, {packRect(0, 0, 12, 18), packRect(0, 0, 3, 18), 0}, 1024, 20, {{3, 0, 9, 18}, {0, 0, 3, 18}}},
    };
    for (const Case& c : cases) {
        int32_t out[4][4];
        ASSERT_EQ(QFD_StumpGroups(c.kind, c.rects, c.S, c.n, out), 2);
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(out[g][k], c.want[g][k]) << "kind " << c.kind << " S " << c.S << " group " << g;
    }
    // Level table of a five-level cascade.
    const int wantS[5] = {2123, 1769, 1474, 1228, 1024};
    // Each level is 1.2 times the next and the last is 1.0. Times 1024 and cut off, not rounded:
    // 1.2 gives 1228, 1.44 gives 1474 and 2.0736 gives 2123.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(int(QFD_LevelScale(5, i) * 1024), wantS[i]);
}

// A 64 x 64 plane set (four planes back to back) with its integral images.
struct PlaneSet {
    static constexpr int W = 64;
    std::vector<uint8_t> pix = std::vector<uint8_t>(4 * W * W, 0);
    // Rows have 68 entries, 65 for the integral and three of padding. The buffers also have spare
    // rows below the 65 used: two for the sums and four for the squares.
    std::vector<int16_t> s16 = std::vector<int16_t>((W + 3) * 68, 0);
    std::vector<int32_t> sq = std::vector<int32_t>((W + 5) * 68, 0);
    QFD_IMAGE planes[4];
    QFD_IMAGE sumImg, sqImg;
    // These pointers and the image headers refer to members of the same object, so a copied
    // PlaneSet would still point into the one it was copied from.
    QFD_IMAGE* ptrs[4];
    explicit PlaneSet(const std::vector<uint8_t>& img)
    {
        // Only the first plane comes from the caller, and the image must not be larger than 64 x
        // 64 or it would run into the others.
        std::copy(img.begin(), img.end(), pix.begin());
        QFD_Integral16Sq64(pix.data(), W, s16.data(), 68 * 2, sq.data(), 68 * 4, W, W);
        sumImg = {QFD_IMAGE_MARK, W + 1, W + 1, QFD_DEPTH_16S, 1, 68 * 2, reinterpret_cast<uint8_t*>(s16.data())};
        sqImg = {QFD_IMAGE_MARK, W + 1, W + 1, QFD_DEPTH_32S, 1, 68 * 4, reinterpret_cast<uint8_t*>(sq.data())};
        for (int l = 0; l < 4; ++l) {
            planes[l] = {QFD_IMAGE_MARK, W, W, QFD_DEPTH_8U, 1, W, pix.data() + l * W * W};
            ptrs[l] = &planes[l];
            // Planes 1 to 3 hold the means of 2 x 2, 4 x 4 and 8 x 8 blocks starting at each
            // pixel. They are read from the integral image, so that has to be computed first.
            if (l) QFD_BlockMeans(&planes[l], &sumImg, W, W, l);
        }
    }
};

TEST(QfdLut, PointOffsetsFollowTheQuarterTurns)
{
    LutTableBuilder b;
    LutTableBuilder::Stage st;
    LutTableBuilder::Feature f;
    // pointCode takes column, row and plane. Plane 2 stands for blocks of 4 x 4, so in a window of
    // 20 the block's corner can be at most 16, and a turn maps a coordinate v to 16 - v.
    f.codes = {pointCode(14, 7, 2), pointCode(0, 0, 0)};
    st.features.push_back(f);
    b.stages.push_back(st);
    auto table = b.build(false);
    TestPool pool(1 << 20);
    QFD_LUTCASCADE* c = QFD_LoadLutCascade(pool.handle, nullptr, table.data(), int32_t(table.size() * 4), 5);
    ASSERT_NE(c, nullptr);
    // The area is that of the variance window, 18 x 18 at scale 1.0. The last level is the
    // smallest; level 0 is 2.07 times larger, and 18 x 2.07 is cut to 37.
    EXPECT_EQ(c->area[4], 324);
    EXPECT_EQ(c->area[0], 37 * 37);
    PlaneSet ps(std::vector<uint8_t>(64 * 64, 9));
    ASSERT_EQ(QFD_SetLutCascadeImages(c, &ps.sumImg, &ps.sqImg, &ps.sumImg, ps.ptrs), QFACE_OK);
    const int plane2 = 2 * 64 * 64;
    // The block at column 14, row 7 moves to column 7, row 16 - 14 = 2. The half turn below puts
    // it at column 16 - 14 = 2 and row 16 - 7 = 9.
    EXPECT_EQ(c->stages[0].offsetsA[1][0], plane2 + 2 * 64 + 7);  // turn 2: column 7, row 2
    EXPECT_EQ(c->stages[0].offsetsA[3][0], plane2 + 9 * 64 + 2);  // turn 4: column 2, row 9
    EXPECT_EQ(c->stages[0].offsetsA[0][0], plane2 + 7 * 64 + 14);
    QFD_ReleaseLutCascade(&c, pool.handle);
    EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
}

// A lookup-table cascade of stageCount stages, one flat-vote feature each, whose
// stage sums exceed the thresholds by margin (stage `failAt` rejects).
std::vector<int32_t> marginTable(int stageCount, int32_t margin, int failAt)
{
    LutTableBuilder b;
    for (int s = 0; s < stageCount; ++s) {
        LutTableBuilder::Stage st;
        LutTableBuilder::Feature f;
        f.codes = {pointCode(0, 0, 0), pointCode(1, 1, 0)};
        // All 48 votes are 0, so every stage sum is 0 whatever the picture holds, and the
        // thresholds alone decide.
        f.votes.assign(48, 0);
        st.features.push_back(f);
        // A threshold of -5000 leaves a margin of 5000. The failing stage gets 0, equal to its
        // sum, and equality rejects.
        st.threshold = s == failAt ? 0 : -margin;
        b.stages.push_back(st);
    }
    return b.build(false);
}

TEST(QfdLut, ScoresAreMeanMarginsOverTheStagesRun)
{
    std::mt19937 rng(5);
    PlaneSet ps(randomImage(rng, 64, 64));
    TestPool pool(1 << 20);
    struct Case {
        int stages, failAt, first;
        // The result is 1 for a pass and minus the stage number for a rejection, so a rejection at
        // stage 0 reads as 0. After an early rejection the score is still divided by all the
        // stages that were due: three margins of 4 over 12 stages give 1.
        int32_t wantResult, wantScore;
    } cases[] = {
        {12, -1, 0, 1, 4},  // (12 x (5000 >> 10)) / 12
        {12, 3, 0, -3, 1},  // stages 0..2 pass: 12 / 12
        {10, -1, 3, 1, 4},  // first = 3: 7 stages, divided by 7
        {10, 0, 0, 0, 0},   // rejected at stage 0
    };
    for (const Case& k : cases) {
        auto t = marginTable(k.stages, 5000, k.failAt);
        QFD_LUTCASCADE* c = QFD_LoadLutCascade(pool.handle, nullptr, t.data(), int32_t(t.size() * 4), 1);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(QFD_SetLutCascadeImages(c, &ps.sumImg, &ps.sqImg, &ps.sumImg, ps.ptrs), QFACE_OK);
        QFD_CAND cand = {5 * 512 + 3, 1000};
        // Starts from a value no case expects, so that a score which was not written is noticed,
        // even for the rejection at stage 0.
        int32_t score = -99;
        EXPECT_EQ(QFD_RunLutCascadeAt(c, &cand, 1, &score, k.first), k.wantResult);
        EXPECT_EQ(score, k.wantScore);
        QFD_ReleaseLutCascade(&c, pool.handle);
    }
    // A stage sum equal to its threshold rejects; one vote more passes with margin 0.
    auto t = marginTable(2, 0, -1);
    // The margin of 0 makes every threshold 0, equal to the stage sums. The thresholds are then
    // lowered in the loaded cascade itself, and 1 >> 10 leaves a score of 0 on a pass.
    QFD_LUTCASCADE* c = QFD_LoadLutCascade(pool.handle, nullptr, t.data(), int32_t(t.size() * 4), 1);
    QFD_SetLutCascadeImages(c, &ps.sumImg, &ps.sqImg, &ps.sumImg, ps.ptrs);
    QFD_CAND cand = {0, 0};
    int32_t score;
    EXPECT_EQ(QFD_RunLutCascadeAt(c, &cand, 1, &score, 0), 0);
    c->stages[0].threshold = -1;
    c->stages[1].threshold = -1;
    EXPECT_EQ(QFD_RunLutCascadeAt(c, &cand, 1, &score, 0), 1);
    EXPECT_EQ(score, 0);
    // Windows outside the planes are refused.
    QFD_CAND outside = {50 * 512 + 50, 1000};
    // The window is 20 wide and starts at 50, so it would end at 70 in planes of 64.
    EXPECT_EQ(QFD_RunLutCascadeAt(c, &outside, 1, &score, 0), 0);
    QFD_ReleaseLutCascade(&c, pool.handle);
}

TEST(QfdLut, BinsAreClampedToTheVoteTable)
{
    // The table has 48 votes, so far too low a value goes to bin 0 and far too high a one to bin
    // 47. With no difference at all the offset decides: 10 << 14 gives bin 10.
    EXPECT_EQ(QFD_FeatureBin(-1000, 1 << 20, 0, 1 << 14), 0);
    EXPECT_EQ(QFD_FeatureBin(1000, 1 << 20, 0, 1 << 14), 47);
    EXPECT_EQ(QFD_FeatureBin(0, 0, 10 << 14, 1 << 21), 10);
}

TEST(QfdLut, ChainedMirrorGivesTheParentsStageSumsOnTheMirroredWindow)
{
    std::mt19937 rng(11);
    auto parentB = LutTableBuilder::random(rng, 6, 9);
    auto parentT = parentB.build(false);
    auto childT = parentB.mirrored().build(true);
    TestPool pool(1 << 22);
    QFD_LUTCASCADE* parent = QFD_LoadLutCascade(pool.handle, nullptr, parentT.data(), int32_t(parentT.size() * 4), 3);
    // The child table is loaded against its parent and, as checked below, points to the parent's
    // votes instead of having its own. The parent must therefore outlive it, which is why the
    // child is released first at the end.
    QFD_LUTCASCADE* child = QFD_LoadLutCascade(pool.handle, parent, childT.data(), int32_t(childT.size() * 4), 3);
    ASSERT_TRUE(parent && child);
    EXPECT_EQ(child->stages[2].votes, parent->stages[2].votes);
    auto img = randomImage(rng, 64, 64);
    std::vector<uint8_t> mir(img.size());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) mir[y * 64 + x] = img[y * 64 + 63 - x];
    PlaneSet a(img), m(mir);
    // The child runs on the picture and the parent on its mirror image. Equal stage sums then show
    // that the mirrored point positions and the shared votes belong together.
    ASSERT_EQ(QFD_SetLutCascadeImagesPacked(child, &a.sumImg, &a.sqImg, &a.sumImg, a.ptrs, a.ptrs), QFACE_OK);
    ASSERT_EQ(QFD_SetLutCascadeImagesPacked(parent, &m.sumImg, &m.sqImg, &m.sumImg, m.ptrs, m.ptrs), QFACE_OK);
    for (int turn = 1; turn <= 4; ++turn)
        for (int trial = 0; trial < 20; ++trial) {
            // Corners go up to 36, so a window of 20 ends at 56 at most and stays inside both
            // pictures.
            const int x = int(rng() % 37), y = int(rng() % 37);
            // Both sides get the same random factor, so it cannot cause a difference between them.
            const int32_t factor = int32_t(rng() % 500000);
            for (int s = 0; s < 6; ++s) {
                // Upright and half turn mirror onto themselves; the quarter turns swap.
                const int pturn = turn == 2 ? 3 : turn == 3 ? 2 : turn;
                const int32_t got = QFD_LutStageSum(&child->stages[s], child->stages[s].offsetsA[turn - 1], factor,
                                                    a.pix.data() + y * 64 + x);
                const int32_t want = QFD_LutStageSum(&parent->stages[s], parent->stages[s].offsetsA[pturn - 1], factor,
                                                     m.pix.data() + y * 64 + (64 - 20 - x));
                if (turn == 1 || turn == 4)
                    ASSERT_EQ(got, want) << "turn " << turn << " stage " << s;
                else
                    ASSERT_EQ(got, want) << "turn " << turn << " stage " << s;
            }
        }
    QFD_ReleaseLutCascade(&child, pool.handle);
    QFD_ReleaseLutCascade(&parent, pool.handle);
    EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
}

TEST(QfdLut, MalformedTablesAreRefused)
{
    std::mt19937 rng(3);
    auto b = LutTableBuilder::random(rng, 3, 4);
    auto t = b.build(false);
    TestPool pool(1 << 20);
    const int32_t bytes = int32_t(t.size() * 4);
    // Lengths are in bytes, so this tries every cut that ends on a whole word, from nothing to one
    // word short of the full table.
    for (int32_t cut = 0; cut < bytes; cut += 4)
        ASSERT_EQ(QFD_LoadLutCascade(pool.handle, nullptr, t.data(), cut, 1), nullptr) << cut;
    auto bad = t;
    bad[2] = 24;  // window width
    EXPECT_EQ(QFD_LoadLutCascade(pool.handle, nullptr, bad.data(), bytes, 1), nullptr);
    bad = t;
    bad[4 + 2] += 1;  // pair counts no longer add up
    EXPECT_EQ(QFD_LoadLutCascade(pool.handle, nullptr, bad.data(), bytes, 1), nullptr);
    LutTableBuilder outside;
    LutTableBuilder::Stage st;
    LutTableBuilder::Feature f;
    f.codes = {pointCode(17, 0, 2), pointCode(0, 0, 0)};  // 17 + 4 > 20
    st.features.push_back(f);
    outside.stages.push_back(st);
    auto o = outside.build(false);
    EXPECT_EQ(QFD_LoadLutCascade(pool.handle, nullptr, o.data(), int32_t(o.size() * 4), 1), nullptr);
    EXPECT_EQ(QFD_LoadLutCascade(pool.handle, nullptr, nullptr, 100, 1), nullptr);
    EXPECT_EQ(QFD_LoadLutCascade(pool.handle, nullptr, t.data(), bytes, 0), nullptr);
    // The unchanged table loads with the same arguments, so the refusals above come from the
    // changes and not from the table. It then serves as the parent for the chained case.
    QFD_LUTCASCADE* ok = QFD_LoadLutCascade(pool.handle, nullptr, t.data(), bytes, 1);
    ASSERT_NE(ok, nullptr);
    // A chained table whose structure differs from its parent's.
    auto other = LutTableBuilder::random(rng, 3, 5).build(true);
    // The votes are shared with the parent, so a child with another layout cannot be accepted even
    // when its own table is well formed.
    EXPECT_EQ(QFD_LoadLutCascade(pool.handle, ok, other.data(), int32_t(other.size() * 4), 1), nullptr);
    QFD_ReleaseLutCascade(&ok, pool.handle);
}

}  // namespace

namespace {

TEST(QfdWindows, CornersFactorsAndFlatWindows)
{
    // Scale 1.0: variance window from (1, 1) to (19, 19), N = 324.
    std::vector<uint8_t> flat(64 * 64, 77);
    PlaneSet ps(flat);
    LutTableBuilder b;
    LutTableBuilder::Stage st;
    LutTableBuilder::Feature f;
    f.codes = {pointCode(0, 0, 0), pointCode(4, 4, 1)};
    st.features.push_back(f);
    b.stages.push_back(st);
    auto t = b.build(false);
    TestPool pool(1 << 20);
    QFD_LUTCASCADE* c = QFD_LoadLutCascade(pool.handle, nullptr, t.data(), int32_t(t.size() * 4), 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->area[0], 324);  // one level: scale 1.0
    ASSERT_EQ(QFD_SetLutCascadeImagesPacked(c, &ps.sumImg, &ps.sqImg, &ps.sumImg, ps.ptrs, ps.ptrs), QFACE_OK);
    QFD_SetLutWindow(c, 1.0);
    const int32_t row = ps.sumImg.rowBytes;
    // The sums have two bytes an entry, so column 1 of row 1 is one row plus 2 bytes. The last
    // corner is row 19, column 19, which encloses the 18 x 18 pixels.
    EXPECT_EQ(c->mat3Corner[0], ps.sumImg.data + row + 2);
    EXPECT_EQ(c->mat3Corner[3], ps.sumImg.data + 19 * row + 19 * 2);
    // The position is packed as row times 256 plus column, so the first window is at column 4, row
    // 3. The factor starts at -1 to show that it was written.
    QFD_CAND cands[2] = {{(3 << 8) | 4, -1}, {(10 << 8) | 10, -1}};
    QFD_WindowFactorsPacked(c, 0, cands, 2);
    EXPECT_EQ(cands[0].factor, 0);  // constant grey
    int32_t score = 5;
    // A window of constant grey is rejected, and the score is set to 0 instead of keeping the 5.
    EXPECT_EQ(QFD_RunLutCascadeWindow(c, 4, 3, 1, &score), 0);
    EXPECT_EQ(score, 0);
    // A textured window: the batch factor equals the single-window one.
    std::mt19937 rng(2);
    PlaneSet tx(randomImage(rng, 64, 64));
    // The tracker's 16-bit integral has rows of 256 entries.
    std::vector<int16_t> wide(67 * 256);
    QFD_Integral16(tx.pix.data(), 64, wide.data(), 512, nullptr, 0, 64, 64);
    // With 256 entries a row the packed position is directly an index into this image: (3 << 8) |
    // 4 is 772, row 3, entry 4.
    QFD_IMAGE wideImg = {QFD_IMAGE_MARK, 256, 65, QFD_DEPTH_16S, 1, 512, reinterpret_cast<uint8_t*>(wide.data())};
    QFD_SetLutCascadeImagesPacked(c, &tx.sumImg, &tx.sqImg, &wideImg, tx.ptrs, tx.ptrs);
    // Has to be called again after the images were changed, because the corner pointers it sets
    // lead into the images set before.
    QFD_SetLutWindow(c, 1.0);
    QFD_WindowFactorsPacked(c, 0, cands, 2);
    EXPECT_GT(cands[0].factor, 0);
    int64_t S = 0, SS = 0;
    // The window at column 4, row 3 has its variance area one pixel further in: columns 5 to 22
    // and rows 4 to 21, 18 each way.
    for (int y = 4; y < 22; ++y)
        for (int x = 5; x < 23; ++x) {
            S += tx.pix[y * 64 + x];
            SS += tx.pix[y * 64 + x] * tx.pix[y * 64 + x];
        }
    // N times the sum of squares less the square of the sum is the variance times N squared. This
    // keeps the reference in whole numbers until the factor is taken.
    EXPECT_EQ(cands[0].factor, QFD_NormFactor(324 * SS - S * S));
    QFD_ReleaseLutCascade(&c, pool.handle);
}

TEST(QfdStumpRun, RejectionStageAndScore)
{
    // Stage sums are the constant vote 100; thresholds decide.
    TestPool pool(1 << 22);
    std::mt19937 rng(8);
    auto img = randomImage(rng, 30, 30);
    std::vector<int32_t> sum(31 * 31), sq(31 * 31);
    QFD_IMAGE src = {QFD_IMAGE_MARK, 30, 30, QFD_DEPTH_8U, 1, 30, img.data()};
    QFD_IMAGE s = {QFD_IMAGE_MARK, 31, 31, QFD_DEPTH_32S, 1, 124, reinterpret_cast<uint8_t*>(sum.data())};
    QFD_IMAGE q = {QFD_IMAGE_MARK, 31, 31, QFD_DEPTH_32S, 1, 124, reinterpret_cast<uint8_t*>(sq.data())};
    // The sum and square images are 31 x 31 for 30 x 30 pixels. Their rows of 124 bytes have no
    // padding.
    QFD_Integral(&src, &s, &q);
    struct Case {
        // One threshold for each stage. Every stage sums to 100, so -4900 leaves a margin of 5000,
        // worth 4 after the shift by 10, while 99 leaves 1, worth 0.
        std::vector<int32_t> thr;
        int32_t result, score;
    } cases[] = {
        {{-4900, -4900, -4900, 100, -4900}, -3, 77},  // stage 3: sum equals threshold
        {{99, 99}, 1, 0},                             // margins of 1 >> 10
        {std::vector<int32_t>(12, -4900), 1, 4},      // (12 x (5000 >> 10)) / 12
        {{100}, 0, 77},                               // stage 0
    };
    for (const Case& c : cases) {
        auto t = flatStumpTable(c.thr, 100);
        QFD_STUMPCASCADE* sc = QFD_LoadStumpCascade(pool.handle, nullptr, t.data(), int32_t(t.size() * 4), 5);
        ASSERT_NE(sc, nullptr);
        ASSERT_EQ(QFD_SetStumpCascadeImages(sc, &s, &q, &s), QFACE_OK);
        QFD_SetStumpWindow(sc, 1.0);
        // A rejected window leaves the score alone, so 77 is expected back in those cases. The
        // lookup-table cascade differs: it writes a score on rejection too.
        int32_t score = 77;
        EXPECT_EQ(QFD_RunStumpCascade(sc, 3, 4, 1, 4, &score), c.result);
        EXPECT_EQ(score, c.score);
        QFD_ReleaseStumpCascade(&sc, pool.handle);
    }
    EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
}

// A face of the small-face pass replaces a box of the first scan only when
// that box is its loose box: 1.1 to 2 times the face, the face's centre
// inside it and at least 0.12 of its side below its centre, towards the
// chin of the face's quarter turn.
TEST(QfdSmallFaces, LooseBoxIsTheLargerBoxWithTheFaceLowInIt)
{
    // The second box is the one the cases aim at: 300 wide with its centre at (250, 250). A face
    // centred at (250, 310) is 60 below that, 0.2 of the side, and one at (250, 280) only 0.1,
    // short of the 0.12 needed.
    QRECT found[3] = {{0, 0, 90, 90}, {100, 100, 400, 400}, {1000, 1000, 1100, 1100}};  // left, top, right, bottom
    int32_t codes[3] = {1, 1, 1};
    QFD_FACERES res{found, 3, codes};
    auto box = [](int32_t cx, int32_t cy, int32_t side) {
        return QRECT{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
    };
    struct Case {
        const char* what;
        QRECT face;
        int32_t code;
        // Only the first count boxes are searched. With 1 the matching box at index 1 is not
        // reached and the answer is -1, the value for no loose box.
        int32_t count;
        int32_t want;
    } cases[] = {
        {"face 0.2 below the middle, upright", box(250, 310, 200), 1, 3, 1},
        {"the same, but only the first face searched", box(250, 310, 200), 1, 1, -1},
        {"face in the middle (boxed at another scale)", box(250, 250, 200), 1, 3, -1},
        {"face 0.1 below the middle", box(250, 280, 200), 1, 3, -1},
        {"face above the middle", box(250, 190, 200), 1, 3, -1},
        {"box 1.15 times the tile's box of the face, a ladder step apart", box(250, 310, 260), 1, 3, 1},
        {"box only 1.05 times the face", box(250, 310, 286), 1, 3, -1},
        {"box 2.1 times the face", box(250, 310, 142), 1, 3, -1},
        {"face's centre outside the box", box(250, 420, 200), 1, 3, -1},
        {"turned 90 degrees: chin towards the right", box(310, 250, 200), 2, 3, 1},
        {"turned 90 degrees, face low in the picture", box(250, 310, 200), 2, 3, -1},
        {"turned 270 degrees: chin towards the left", box(190, 250, 200), 3, 3, 1},
        {"turned 180 degrees: chin up", box(250, 190, 200), 4, 3, 1},
        {"turned 180 degrees, face low in the picture", box(250, 310, 200), 4, 3, -1},
        {"tilted view", box(250, 310, 200), 5, 3, -1},
    };
    // The result is an index into the boxes. The size limits show in the sides: 300 / 260 = 1.15
    // and 300 / 200 = 1.5 are taken, 300 / 286 = 1.05 and 300 / 142 = 2.11 are not.
    for (const Case& c : cases) EXPECT_EQ(QFD_LooseBoxOf(&c.face, c.code, &res, c.count), c.want) << c.what;
}

// A tile of the small-face pass looks about a few of its near misses: those
// of the quarter turn fixed, at least the pass's smallest face, away from the
// faces found (by the tile or before it, in the photo) and from each other,
// the best first.
TEST(QfdSmallFaces, TileNearMissesLookedAtAreFewAndAwayFromFaces)
{
    constexpr int32_t x0 = 300, y0 = 600;  // the tile's place in the photo
    constexpr double t = 3;                // photo pixels a tile pixel
    QRECT tileRects[1] = {{100, 100, 130, 130}};
    // Photo coordinates are the tile's place plus three times the tile pixel: (900 - 300) / 3 =
    // 200 across and (1200 - 600) / 3 = 200 down. The same face would be missed if the two lists
    // were compared without this conversion.
    QRECT photoRects[1] = {{x0 + 600, y0 + 600, x0 + 690, y0 + 690}};  // tile pixels 200-230
    int32_t codes[1] = {1};
    const QFD_FACERES tileFaces{tileRects, 1, codes}, photoFaces{photoRects, 1, codes};
    // a near miss of side w centred at (cx, cy), tile pixels
    auto miss = [](int32_t cx, int32_t cy, int32_t w, int32_t view, int32_t score) {
        // Turns the centre into the corner that a hit stores. The views used below belong to
        // different turns: 15 and 19 to turn 1, 31 to turn 2.
        return QFD_HIT{score, view, cx - w / 2, cy - w / 2, w, w, 1};
    };
    struct Case {
        const char* what;
        QFD_HIT hit;
        int32_t turn;
        bool picked;
    } cases[] = {
        {"far from every face", miss(40, 40, 24, 15, 1), 1, true},
        {"upright view of quarter turn 2, turn 1 fixed", miss(40, 40, 24, 31, 1), 1, false},
        {"the same with turn 2 fixed", miss(40, 40, 24, 31, 1), 2, true},
        {"a tilted view of the turn fixed", miss(40, 40, 24, 19, 1), 1, true},
        {"on the tile's face", miss(115, 115, 24, 15, 1), 1, false},
        {"beside the tile's face: a sixth of its side off its edge", miss(135, 115, 24, 15, 1), 1, false},
        {"a face's side away from the tile's face", miss(160, 115, 24, 15, 1), 1, true},
        {"on a face found before the tile", miss(215, 215, 24, 15, 1), 1, false},
        {"below the pass's smallest face (59 photo pixels at 1.1 times)", miss(40, 40, 18, 15, 1), 1, false},
        {"at the pass's smallest face", miss(40, 40, 20, 15, 1), 1, true},
    };
    // The size limit applies in photo pixels with a factor of 1.1: a side of 18 gives 18 x 3 x 1.1
    // = 59.4 and is refused, a side of 20 gives 66 and is taken.
    for (const Case& c : cases) {
        QFD_HIT hits[1] = {c.hit};
        // At most three indexes are written, so the array needs room for three however many hits
        // are passed in.
        int32_t picked[3] = {-1, -1, -1};
        EXPECT_EQ(QFD_TileNearMissesToLook(hits, 1, c.turn, &tileFaces, &photoFaces, x0, y0, t, picked),
                  c.picked ? 1 : 0)
            << c.what;
    }
    // five apart: the three best
    QFD_HIT apart[5] = {miss(30, 300, 24, 15, 4096 * 9 + 1), miss(80, 300, 24, 15, 4096 * 10 + 5),
                        miss(130, 300, 24, 15, 4096 * 9 + 7), miss(180, 300, 24, 15, 4096 * 10 + 2),
                        miss(230, 300, 24, 15, 4096 * 9 + 3)};
    int32_t picked[3] = {-1, -1, -1};
    ASSERT_EQ(QFD_TileNearMissesToLook(apart, 5, 1, &tileFaces, &photoFaces, x0, y0, t, picked), 3);
    // Adding half the side of 24 gives back the centre. The picks come in order of score: 4096 x
    // 10 + 5 at 80, 4096 x 10 + 2 at 180, then 4096 x 9 + 7 at 130.
    EXPECT_EQ(apart[picked[0]].x + 12, 80);
    EXPECT_EQ(apart[picked[1]].x + 12, 180);
    EXPECT_EQ(apart[picked[2]].x + 12, 130);
    // two at one place (a sixth of the window apart) and one elsewhere: one of the two
    QFD_HIT place[3] = {miss(40, 300, 24, 15, 3), miss(44, 300, 24, 15, 2), miss(120, 300, 24, 15, 1)};
    // The first two centres are 4 pixels apart, a sixth of 24, and count as one place. The better
    // of them, with score 3, is kept, and the weakest hit still gets a pick because it stands
    // elsewhere.
    ASSERT_EQ(QFD_TileNearMissesToLook(place, 3, 1, &tileFaces, &photoFaces, x0, y0, t, picked), 2);
    EXPECT_EQ(place[picked[0]].x + 12, 40);
    EXPECT_EQ(place[picked[1]].x + 12, 120);
}

}  // namespace
