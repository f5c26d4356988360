/*
 * Runs the mask calls on small pictures whose results can be counted by hand, then on random masks
 * compared with brute force or with each other. The Mask helper owns one QIMG_MASK, and tests pass
 * its m straight to the library. Pixels in the region tests hold even values, because bit 0 serves
 * as the mark that region walks leave behind. The box is shared state: some calls take it as their
 * working area and rewrite it as their result, so tests set it again before the next call.
 */
#include "qimg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Owns the mask's memory for one scope: the constructor allocates it and the destructor frees it,
// so a test that leaves early through an ASSERT still releases it.
struct Mask {
    QIMG_MASK m{};
    Mask(int w, int h, int fill = 0)
    {
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(QImg_CreateMask(nullptr, &m, w, h), QERR_NONE);
        QImg_FillMask(&m, fill);
    }
    /* rows of '.' (0) and digits d (value 2 * d, so never marked) */
    Mask(std::vector<std::string> rows) : Mask((int)rows[0].size(), (int)rows.size())
    {
        // The first row sets the width, so the list must not be empty and each row must be at
        // least that long. A '3' is stored as 6.
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) set(x, y, rows[y][x] == '.' ? 0 : 2 * (rows[y][x] - '0'));
        // A new mask starts with the empty box 0, 0, 0, 0, so calls that work inside the box need
        // it opened to the full mask first.
        m.box = QRECT{0, 0, m.width, m.height};
    }
    ~Mask() { QImg_FreeMask(nullptr, &m); }
    // Rows are stride bytes apart, not width: in a mask 5 wide, pixel (0, 1) is at byte 8.
    uint8_t& px(int x, int y) { return m.data[y * m.stride + x]; }
    void set(int x, int y, int v) { px(x, y) = (uint8_t)v; }
    // Counts nonzero pixels inside the width only, so the padding at the end of a row has no
    // effect.
    int count()
    {
        int n = 0;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) n += px(x, y) != 0;
        return n;
    }
};

void expectRect(const QRECT& r, int l, int t, int rr, int b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

TEST(ImgMask, CreateCopyAndSizes)
{
    QIMG_MASK m{};
    ASSERT_EQ(QImg_CreateMask(nullptr, &m, 5, 3), QERR_NONE);
    // Five columns are padded to a stride of 8.
    EXPECT_EQ(m.stride, 8);
    expectRect(m.box, 0, 0, 0, 0);
    QIMG_MASK other{};
    ASSERT_EQ(QImg_CreateMask(nullptr, &other, 5, 4), QERR_NONE);
    // The heights differ, 3 against 4, and a copy does not crop. Copying a mask onto itself is
    // accepted.
    EXPECT_EQ(QImg_CopyMask(&m, &other), QERR_SIZE);
    EXPECT_EQ(QImg_CopyMask(&m, &m), QERR_NONE);
    QImg_FreeMask(nullptr, &m);
    QImg_FreeMask(nullptr, &other);
    // Freeing clears the pointer, which lets the same record be passed to QImg_CreateMask again
    // below.
    EXPECT_EQ(m.data, nullptr);
    QImg_FreeMask(nullptr, nullptr);
    // Four 64-bit words give the pool 32 aligned bytes, far below the 10000 pixels asked for. The
    // vector owns that storage, so the pool is released while it is still alive.
    std::vector<uint64_t> tiny(4);
    QMEM_HANDLE pool = QMem_CreatePool(tiny.data(), 32);
    EXPECT_EQ(QImg_CreateMask(pool, &m, 100, 100), QERR_NO_MEMORY);
    QMem_ReleasePool(pool);
}

TEST(ImgMask, BoundingBoxIsExclusiveAndNeverEmptyForAPixel)
{
    // Right and bottom lie one past the last pixel: a lone pixel at (9, 9) gives 9, 9, 10, 10, a
    // box of size one.
    struct {
        int x, y;
        QRECT want;
    } cases[] = {{9, 9, {9, 9, 10, 10}}, {3, 4, {3, 4, 4, 5}}, {0, 0, {0, 0, 1, 1}}};
    for (auto& c : cases) {
        Mask k(10, 10);
        k.set(c.x, c.y, 8);
        QImg_UpdateMaskBBox(&k.m);
        expectRect(k.m.box, c.want.left, c.want.top, c.want.right, c.want.bottom);
    }
    Mask empty(10, 10);
    // A stale box shows that an empty mask resets it to zeros instead of leaving the old values.
    empty.m.box = QRECT{1, 2, 3, 4};
    QImg_UpdateMaskBBox(&empty.m);
    expectRect(empty.m.box, 0, 0, 0, 0);
}

TEST(ImgMask, Extent)
{
    Mask k(8, 9);
    // The box here places the 8 x 9 mask in a larger picture, and the extent is reported in that
    // picture's coordinates. Columns 1 to 4 become 1 + 2 = 3 up to 5 + 2 = 7, and rows 5 to 6
    // become 8 up to 10.
    k.m.box = QRECT{2, 3, 10, 12};
    for (int y = 5; y <= 6; ++y)
        for (int x = 1; x <= 4; ++x) k.set(x, y, 4);
    QRECT r;
    QImg_GetMaskExtent(&r, &k.m, 0);
    expectRect(r, 3, 8, 7, 10);
    Mask none(8, 9);
    none.m.box = QRECT{2, 3, 10, 12};
    QImg_GetMaskExtent(&r, &none.m, 0);
    // With no pixel set the edges come out crossed, left 10 and right 3, so a caller must check
    // left against right before using the size.
    expectRect(r, 10, 12, 3, 12);
}

TEST(ImgMask, DrawLine)
{
    Mask k(12, 5);
    QImg_DrawLine(k.m.data, k.m.stride, 10, 3, 0, 0, nullptr, 9);
    // The row for each column is 3 * x / 10 rounded down, even though the line is drawn from the
    // right end: x = 3 gives 0.9 and stays in row 0, x = 4 gives 1.2 and moves to row 1. Both end
    // points are painted.
    int rows[11] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3};
    for (int x = 0; x <= 10; ++x) EXPECT_EQ(k.px(x, rows[x]), 9) << x;
    EXPECT_EQ(k.count(), 11);
    Mask v(5, 5);
    // A steep line steps by rows instead, giving one pixel in each of its five rows.
    QImg_DrawLine(v.m.data, v.m.stride, 1, 0, 2, 4, nullptr, 1);
    EXPECT_EQ(v.count(), 5);
    Mask p(5, 5);
    // A line whose ends coincide paints nothing, so a caller that wants the single point must set
    // it itself.
    QImg_DrawLine(p.m.data, p.m.stride, 2, 2, 2, 2, nullptr, 1);
    EXPECT_EQ(p.count(), 0);
}

TEST(ImgMask, ReplaceFillAndMarks)
{
    Mask k({"..1..", ".111.", "..1..", "....."});
    // Without callbacks, pixels equal to 2 are replaced by 6, and the result is the number of
    // pixels replaced.
    EXPECT_EQ(QImg_ReplaceMaskValues(&k.m, nullptr, 2, nullptr, 6), 5);
    EXPECT_EQ(k.px(2, 1), 6);
    auto add = [](uint8_t p, uint8_t a) -> uint8_t { return (uint8_t)(p + a); };
    // Despite its name this selects nonzero pixels and ignores the reference value. With add, each
    // 6 becomes 6 + 1 = 7, whose low bit is the mark cleared below.
    auto odd = [](uint8_t p, uint8_t) -> int32_t { return p != 0; };
    EXPECT_EQ(QImg_ReplaceMaskValues(&k.m, odd, 0, add, 1), 5);
    EXPECT_EQ(k.px(2, 2), 7);
    QImg_ClearMaskMarks(&k.m);
    EXPECT_EQ(k.px(2, 2), 6);
}

TEST(ImgMask, FloodFill)
{
    Mask k({"11.11", "11.11", ".....", "111.."});
    k.m.box = QRECT{0, 0, 5, 4};
    // fill equal to the value: nothing changes
    EXPECT_EQ(QImg_FloodFillMask(nullptr, &k.m, 0, 0, nullptr, 2, nullptr, 2), 0);
    // Each fill can rewrite the box, so it is opened again before the next one.
    k.m.box = QRECT{0, 0, 5, 4};
    // Only the right 2 x 2 block is reached, since the empty column 2 cuts it off from the left
    // one. The box shrinks to the filled block.
    EXPECT_EQ(QImg_FloodFillMask(nullptr, &k.m, 4, 1, nullptr, 2, nullptr, 10), 4);
    expectRect(k.m.box, 3, 0, 5, 2);
    EXPECT_EQ(k.px(3, 0), 10);
    EXPECT_EQ(k.px(0, 0), 2);
    // fill the background from a corner inside a box
    k.m.box = QRECT{0, 0, 5, 4};
    // The zeros joined to (2, 2) are two in column 2 above it, five in its own row and two at the
    // right of the last row: 9.
    EXPECT_EQ(QImg_FloodFillMask(nullptr, &k.m, 2, 2, nullptr, 0, nullptr, 4), 9);
    // no memory for the stack
    std::vector<uint64_t> tiny(4);
    QMEM_HANDLE pool = QMem_CreatePool(tiny.data(), 32);
    k.m.box = QRECT{1, 1, 5, 4};
    // The seed matches, but the stack cannot be allocated. The call reports 0 pixels and leaves
    // the box around the seed alone, so the box cannot serve as a sign of success.
    EXPECT_EQ(QImg_FloodFillMask(pool, &k.m, 1, 1, nullptr, 2, nullptr, 8), 0);
    expectRect(k.m.box, 1, 1, 2, 2);
    QMem_ReleasePool(pool);
}

TEST(ImgMask, LabelRegions)
{
    Mask k({"11..1", "1..11", "..1..", "....."});
    // Labels are packed five to a row, without the mask's stride of 8.
    std::vector<int16_t> labels(5 * 4);
    QIMG_REGIONITEM items[16];
    int n = QImg_LabelRegions(k.m.data, 5, 4, k.m.stride, nullptr, 2, labels.data(), items, 16);
    ASSERT_EQ(n, 4);  // the U-shape at the right first gets two items
    // Labels start at 1 because 0 means no region, hence the - 1. The parent field also carries
    // flag bits, so it is masked before being compared as an index.
    auto rootOf = [&](int x, int y) { return items[labels[y * 5 + x] - 1].parent & QIMG_REGION_MAXITEMS; };
    auto areaOf = [&](int x, int y) { return items[labels[y * 5 + x] - 1].area; };
    EXPECT_EQ(areaOf(0, 0), 3);
    EXPECT_EQ(areaOf(4, 0), 3);
    // Pixels (4, 0) and (3, 1) start separate items that meet at (4, 1). Both items then report
    // the joined area of 3.
    EXPECT_EQ(areaOf(3, 1), 3);
    EXPECT_EQ(rootOf(3, 1), rootOf(4, 0));
    // Pixel (2, 2) touches (3, 1) only at a corner, and corners do not connect.
    EXPECT_EQ(areaOf(2, 2), 1);
    EXPECT_TRUE(items[labels[0] - 1].parent & QIMG_REGION_BORDER);
    EXPECT_FALSE(items[labels[2 * 5 + 2] - 1].parent & QIMG_REGION_BORDER);
    EXPECT_EQ(labels[2], 0);
    // capacity reached: later pixels keep label 0
    n = QImg_LabelRegions(k.m.data, 5, 4, k.m.stride, nullptr, 2, labels.data(), items, 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(labels[4], 0);
}

TEST(ImgMask, NextRegionWalksEachRegionOnce)
{
    Mask src({"11..2", "1..22", "..3..", "....."});
    Mask dst(5, 4);
    int row = 0, sum = 0, found = 0, total = 0;
    // The row variable carries the scan position from call to call and must start at 0. A result
    // of 0 ends the walk.
    while (int n = QImg_NextMaskRegion(nullptr, &src.m, &dst.m, &row, &sum)) {
        ++found;
        total += n;
        // Regions arrive in dst without the mark bit, while src keeps its marks until they are
        // cleared after the loop.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.px(x, y) & 1, 0);
        if (found == 1) {
            EXPECT_EQ(n, 3);
            EXPECT_EQ(sum, 6);
            expectRect(dst.m.box, 0, 0, 2, 2);
        }
    }
    EXPECT_EQ(found, 3);
    EXPECT_EQ(total, 7);
    QImg_ClearMaskMarks(&src.m);
    EXPECT_EQ(src.px(4, 0), 4);
}

TEST(ImgMask, RegionsInEllipse)
{
    Mask src(40, 80), dst(40, 80);
    // a region through the centre and one outside the ellipse (radii 10, 20)
    for (int y = 38; y < 43; ++y)
        for (int x = 18; x < 35; ++x) src.set(x, y, 2);
    for (int y = 0; y < 3; ++y) src.set(1, y, 2);
    QRECT r{0, 0, 40, 80};
    ASSERT_EQ(QImg_TakeRegionsInEllipse(nullptr, &src.m, &dst.m, &r), QERR_NONE);
    expectRect(dst.m.box, 18, 38, 35, 43);
    // The region reaches column 34, past the ellipse's right end at 20 + 10 = 30, yet it is moved
    // whole: all 85 pixels leave src.
    EXPECT_EQ(dst.count(), 5 * 17);
    EXPECT_EQ(src.count(), 3);
    // nothing inside: -1003
    ASSERT_EQ(QImg_TakeRegionsInEllipse(nullptr, &src.m, &dst.m, &r), QERR_EMPTY_RECT);
    // rectangles too small for a radius of one pixel, or with no rows
    QRECT tiny[] = {{0, 0, 3, 40}, {0, 0, 40, 3}, {5, 5, 5, 9}, {0, 10, 40, 10}};
    for (auto& t : tiny) EXPECT_EQ(QImg_TakeRegionsInEllipse(nullptr, &src.m, &dst.m, &t), QERR_EMPTY_RECT);
    EXPECT_EQ(src.count(), 3);
}

TEST(ImgMask, ErodeDilateMatchBruteForce)
{
    std::mt19937 rng(5);
    const int w = 13, h = 11;
    for (int win : {3, 5}) {
        for (bool inPlace : {false, true}) {
            // The fill of 77 exposes output pixels that the filter fails to write.
            Mask src(w, h), out(w, h, 77);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) src.set(x, y, rng() % 4 ? 200 : 0);
            Mask copy(w, h);
            QImg_CopyMask(&src.m, &copy.m);
            for (int erode = 0; erode < 2; ++erode) {
                Mask s2(w, h);
                // An in-place pass overwrites its source, so each pass starts from a fresh copy.
                QImg_CopyMask(&copy.m, &s2.m);
                QIMG_MASK* d = inPlace ? &s2.m : &out.m;
                ASSERT_EQ(erode ? QImg_ErodeMask(nullptr, &s2.m, d, win) : QImg_DilateMask(nullptr, &s2.m, d, win), 0);
                int r = win / 2;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Pixels closer to an edge than the window's radius keep their source
                        // value. For a window of 5 that leaves columns 2 to 10 and rows 2 to 8 to
                        // be filtered.
                        int want = copy.px(x, y);
                        if (y >= r && y < h - r && x >= r && x < w - r) {
                            want = erode ? 255 : 0;
                            for (int dy = -r; dy <= r; ++dy)
                                for (int dx = -r; dx <= r; ++dx) {
                                    int v = copy.px(x + dx, y + dy);
                                    want = erode ? std::min(want, v) : std::max(want, v);
                                }
                        }
                        ASSERT_EQ(d->data[y * d->stride + x], want) << win << " " << inPlace << " " << erode;
                    }
            }
        }
    }
}

TEST(ImgMask, SmoothWidensTheBox)
{
    Mask src(12, 12), dst(12, 12);
    src.set(6, 6, 90);
    // The result's box grows by 3 / 2 = 1 on each side, because the average spreads the pixel that
    // far. Each of the nine outputs is 90 / 9 = 10.
    src.m.box = QRECT{5, 5, 8, 8};
    ASSERT_EQ(QImg_SmoothMask(nullptr, &src.m, &dst.m, 3), QERR_NONE);
    expectRect(dst.m.box, 4, 4, 9, 9);
    EXPECT_EQ(dst.px(6, 6), 10);
    EXPECT_EQ(dst.px(5, 5), 10);
    EXPECT_EQ(src.px(6, 6), 90);
}

TEST(ImgMask, RegionHullJoinsTheExtremes)
{
    Mask k({".......", "...1...", "..1.1..", ".1...1.", "..1.1..", "...1...", "......."});
    k.m.box = QRECT{0, 0, 7, 7};
    QImg_DrawRegionHull(&k.m, nullptr, 2, nullptr, 2);
    // the diamond's outline is already closed: nothing new is painted
    EXPECT_EQ(k.count(), 8);
    Mask g({"1....1", "......", "......", "1....1"});
    g.m.box = QRECT{0, 0, 6, 4};
    // The four corners are shared, so the outline is 6 + 6 + 2 + 2 = 16 pixels and the inside
    // stays empty.
    QImg_DrawRegionHull(&g.m, nullptr, 2, nullptr, 2);
    // top and bottom rows painted end to end, left and right columns too
    EXPECT_EQ(g.count(), 6 + 6 + 2 + 2);
}

TEST(ImgRects, UnionAndClip)
{
    QRECT a{1, 2, 5, 6}, b{0, 3, 4, 9}, u;
    QImg_UnionRect(&u, &a, &b);
    expectRect(u, 0, 2, 5, 9);
    // The limits are left, top, right and bottom. Top stays at 2 because the limit of 0 lies
    // outside it.
    QImg_ClipRect(&u, 1, 0, 3, 8);
    expectRect(u, 1, 2, 3, 8);
}

}  // namespace

namespace {

/* Random small masks and boxes through every region walk: the results stay
 * inside the mask and the walks agree with each other (run under the
 * sanitizers this also guards every access). */
TEST(ImgMask, RandomMasksStayInBounds)
{
    std::mt19937 rng(99);
    for (int iter = 0; iter < 300; ++iter) {
        int w = 1 + (int)(rng() % 20), h = 1 + (int)(rng() % 20);
        Mask src(w, h), dst(w, h);
        // About one pixel in three is set, to an even value from 2 to 200, so none starts out
        // marked.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) src.set(x, y, rng() % 3 ? 0 : 2 * (1 + (int)(rng() % 100)));
        int l = (int)(rng() % w), t = (int)(rng() % h);
        // The box holds at least one pixel and ends within the mask, which keeps the remainders
        // taken from its size below from dividing by zero.
        src.m.box = QRECT{l, t, l + 1 + (int)(rng() % (w - l)), t + 1 + (int)(rng() % (h - t))};
        Mask keep(w, h);
        // The copy is the reference for pixel counts and also carries the random box, which is
        // taken back from it further down.
        QImg_CopyMask(&src.m, &keep.m);

        // walking every region of the whole mask covers every nonzero pixel once
        src.m.box = QRECT{0, 0, w, h};
        int row = 0, total = 0;
        while (int n = QImg_NextMaskRegion(nullptr, &src.m, &dst.m, &row, nullptr)) {
            total += n;
            ASSERT_GE(dst.m.box.left, 0);
            ASSERT_LE(dst.m.box.right, w);
            ASSERT_LE(dst.m.box.bottom, h);
        }
        ASSERT_EQ(total, keep.count());
        QImg_ClearMaskMarks(&src.m);

        // labelling agrees on the pixel count
        std::vector<int16_t> labels(w * h);
        // One item for each pixel is enough, as a pixel starts at most one item.
        std::vector<QIMG_REGIONITEM> items(w * h);
        auto nz = [](uint8_t p, uint8_t) -> int32_t { return p != 0; };
        int n = QImg_LabelRegions(src.m.data, w, h, src.m.stride, nz, 0, labels.data(), items.data(), w * h);
        int area = 0;
        // Only root items are added up: joined items each report the whole area and would be
        // counted twice.
        for (int i = 0; i < n; ++i)
            if ((items[i].parent & QIMG_REGION_MAXITEMS) == i) area += items[i].area;
        ASSERT_EQ(area, keep.count());

        // flood fill and region moves inside random boxes
        src.m.box = keep.m.box;
        int sx = src.m.box.left + (int)(rng() % (src.m.box.right - src.m.box.left));
        int sy = src.m.box.top + (int)(rng() % (src.m.box.bottom - src.m.box.top));
        QImg_FloodFillMask(nullptr, &src.m, sx, sy, nz, 0, nullptr, 255);
        ASSERT_LE(src.m.box.right, w);
        // This rectangle may stick out of the mask or have its sides crossed. The status is
        // ignored, since either outcome is fine as long as memory accesses stay in range.
        QRECT r{(int)(rng() % w) - 3, (int)(rng() % h) - 3, (int)(rng() % (w + 4)), (int)(rng() % (h + 4))};
        QImg_TakeRegionsInEllipse(nullptr, &src.m, &dst.m, &r);
        src.m.box = keep.m.box;
        QImg_DrawRegionHull(&src.m, nz, 0, nullptr, 7);
        QRECT e;
        QImg_GetMaskExtent(&e, &src.m, 0);
        QImg_UpdateMaskBBox(&src.m);
        ASSERT_LE(src.m.box.right, w);
        ASSERT_EQ(QImg_SmoothMask(nullptr, &src.m, &dst.m, 1 + (int)(rng() % 5)), QERR_NONE);
        ASSERT_EQ(QImg_DilateMask(nullptr, &src.m, &src.m, 3), 0);
    }
}

}  // namespace
