/*
 * Checks the maths helpers, box filter and plane operations against worked values and slow
 * reference code. Reference functions such as refBox recompute the expected bytes directly,
 * including the rounding rule that differs between parts of the picture. Many calls run in place
 * or with a pitch wider than the picture, to show that source samples are not overwritten too
 * early and that padding survives. Random data comes from fixed seeds, so a failure can be
 * repeated.
 */
#include "foundation/internal/qimg_convert.h"
#include "qimg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kDeg = 3.14159265358979323846f / 180.0f;

TEST(ImgMaths, ArcCosineAndArcTangent)
{
    // Angles come from a table in quarter degrees that ends at 89.75, so an input of 0 gives 89.75
    // rather than 90. Negative inputs mirror around 180: -0.5 gives 180 - 60 = 120.
    struct {
        float x, deg;
    } acos[] = {{1.f, 0.f}, {0.5f, 60.f}, {-0.5f, 120.f}, {0.f, 89.75f}, {0.70710678f, 45.f}, {-1.f, 180.f}};
    for (auto& c : acos) EXPECT_NEAR(QImg_ACos(c.x), c.deg * kDeg, 1e-6) << c.x;
    struct {
        float x, deg;
    } atan[] = {{0.f, 0.f}, {1.f, 45.f}, {-1.f, -45.f}, {1000.f, 89.75f}};
    for (auto& c : atan) EXPECT_NEAR(QImg_ATan(c.x), c.deg * kDeg, 1e-6) << c.x;
    // every k in 0..1024 lands on a table entry nearest k
    for (int k = 0; k <= 1024; ++k) {
        float a = QImg_ACos(k / 1024.0f) / kDeg;
        // Four entries to a degree turn the angle back into its table index, so 60 degrees is
        // entry 240.
        int idx = (int)std::lround(a * 4);
        // The small addition keeps a product that should be whole, such as 1024 * cos 60 = 512,
        // from being floored to 511 by rounding error.
        int entry = (int)std::floor(1024.0 * std::cos(idx * 0.25 * 3.14159265358979323846 / 180.0) + 1e-9);
        for (int j = 0; j < 360; ++j) {
            int other = (int)std::floor(1024.0 * std::cos(j * 0.25 * 3.14159265358979323846 / 180.0) + 1e-9);
            // A tie between two entries is allowed; only a strictly nearer entry fails.
            ASSERT_LE(std::abs(entry - k), std::abs(other - k)) << "k=" << k << " idx=" << idx << " j=" << j;
        }
    }
    EXPECT_NEAR(QImg_Sqrt(2.0f), 1.41421356f, 1e-6);
    EXPECT_NEAR(QImg_Sqrt(1e6f), 1000.0f, 1e-3);
}

TEST(ImgMaths, MedianAndIndexOfMax)
{
    // For an even count the upper middle value is wanted: 1, 2, 3, 4 gives 3, the element at index
    // n / 2 after sorting.
    struct {
        std::vector<uint8_t> v;
        int32_t want;
    } cases[] = {{{5, 1, 4, 2, 3}, 3}, {{4, 1, 3, 2}, 3}, {{9}, 9}, {{7, 7, 7, 7}, 7}, {{2, 2, 1, 1, 3, 3}, 2}};
    for (auto& c : cases) {
        // The call takes a writable array and may reorder it, so it gets a copy.
        auto v = c.v;
        EXPECT_EQ(QImg_SelectMedian(v.data(), (int32_t)v.size(), 16), c.want);
    }
    std::mt19937 rng(1);
    for (int n = 1; n < 60; ++n) {
        std::vector<uint16_t> v(n);
        // Only 50 distinct values are drawn, so the longer arrays contain duplicates.
        for (auto& x : v) x = (uint16_t)(rng() % 50);
        auto s = v;
        std::sort(s.begin(), s.end());
        EXPECT_EQ(QImg_SelectMedian(v.data(), n, 32), s[n / 2]);
    }
    uint8_t keep[3] = {3, 1, 2};
    // The last argument names the sample type: 16 goes with byte arrays and 32 with 16-bit ones in
    // the median calls. An unsupported type returns -1 and leaves the data as it was.
    EXPECT_EQ(QImg_SelectMedian(keep, 3, 8), -1);
    EXPECT_EQ(keep[0], 3);
    uint16_t m[] = {3, 7, 7, 1};
    // Among equal maxima the first index wins, so the two sevens give 1.
    EXPECT_EQ(QImg_IndexOfMax(m, 4, 32), 1);
    EXPECT_EQ(QImg_IndexOfMax(m, 1, 32), 0);
    EXPECT_EQ(QImg_IndexOfMax(m, 4, 16), -1);
}

/* A Y, Cb, Cr pixel whose inverse transform gives the wanted G and R. */
bool findPixel(int G, int R, uint8_t out[3])
{
    for (int y = 0; y < 256; ++y)
        for (int cb = 0; cb < 256; cb += 1)
            for (int cr = 0; cr < 256; cr += 1) {
                // Fixed point with 15 fraction bits; the added 16384 is one half, so the shifts
                // below round to nearest.
                int yq = y * 32768 + 16384;
                int g = std::clamp((yq - 11277 * (cb - 128) - 23401 * (cr - 128)) >> 15, 0, 255);
                int r = std::clamp((yq + 45941 * (cr - 128)) >> 15, 0, 255);
                if (g == G && r == R) {
                    out[0] = (uint8_t)y;
                    out[1] = (uint8_t)cb;
                    out[2] = (uint8_t)cr;
                    return true;
                }
                // Red only grows with cr, so once it passes the wanted value no later cr can match
                // for this pair of y and cb.
                if (r > R) break;
            }
    return false;
}

TEST(ImgMaths, GreenRedRatio)
{
    struct {
        // Half as much green as red gives 128. Equal values give 255, and so does a red of 0,
        // where no division is possible.
        int G, R, want;
    } cases[] = {{100, 200, 128}, {199, 200, 254}, {150, 150, 255}, {0, 0, 255}, {255, 0, 255}};
    for (auto& c : cases) {
        uint8_t px[3], out = 0;
        // The pixel is filled only when the search succeeds, so a miss must stop the test here.
        ASSERT_TRUE(findPixel(c.G, c.R, px)) << c.G << "/" << c.R;
        QImg_GreenRedRatio(px, 3, &out, 1, 1, 1);
        EXPECT_EQ(out, c.want) << c.G << "/" << c.R;
    }
}

// Averages by summing each window from scratch. Windows are cut at the picture's edges and divided
// by the area that remains, not by win * win.
std::vector<uint8_t> refBox(const std::vector<uint8_t>& s, int w, int h, int win)
{
    std::vector<uint8_t> d(s.size());
    int hw = win / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // An even window reaches further left than right: for win = 4 it covers x - 2 to x +
            // 1.
            int x0 = std::max(0, x - hw), x1 = std::min(w, x - hw + win);
            int y0 = std::max(0, y - hw), y1 = std::min(h, y - hw + win);
            uint32_t S = 0;
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) S += s[yy * w + xx];
            uint32_t A = (x1 - x0) * (y1 - y0);
            // The last position with a whole window does not count as interior. With w = 23 and
            // win = 4, whole windows exist for x from 2 to 21, but x = 21 already follows the
            // border rule.
            bool interior = x >= hw && x < hw + w - win && y >= hw && y < hw + h - win;
            // Interior averages round down when the window is a power of two, and round to nearest
            // in the other cases. A sum of 31 over 16 pixels gives 1 here, but 2 with rounding.
            if (interior && (win & (win - 1)) == 0)
                d[y * w + x] = (uint8_t)(S / A);
            else
                d[y * w + x] = (uint8_t)((S + A / 2) / A);
        }
    return d;
}

TEST(ImgBoxFilter, SpecifiedCases)
{
    std::vector<uint8_t> p(100);
    for (int i = 0; i < 100; ++i) p[i] = (uint8_t)(i * 7);
    auto before = p;
    // A window as large as the picture, or larger, succeeds and leaves the samples unchanged.
    for (int win : {10, 11}) {
        EXPECT_EQ(QImg_BoxFilter(nullptr, p.data(), 10, QIMG_U8, p.data(), 10, QIMG_U8, 10, 10, win), QERR_NONE);
        EXPECT_EQ(p, before);
    }
    for (int win : {4, 12}) {
        std::vector<uint8_t> f(20 * 20, 255), o(20 * 20, 0);
        ASSERT_EQ(QImg_BoxFilter(nullptr, f.data(), 20, QIMG_U8, o.data(), 20, QIMG_U8, 20, 20, win), QERR_NONE);
        EXPECT_EQ(o, f) << win;
    }
    std::vector<uint8_t> s(16, 0);
    s[0] = 9;
    ASSERT_EQ(QImg_BoxFilter(nullptr, s.data(), 4, QIMG_U8, s.data(), 4, QIMG_U8, 4, 4, 3), QERR_NONE);
    // The corner window is cut to 2 x 2, so (9 + 2) / 4 = 2. Sample 5 has all nine pixels: (9 + 4)
    // / 9 = 1, which needs the original 9 although the filter writes into the same buffer.
    EXPECT_EQ(s[0], 2);
    EXPECT_EQ(s[5], 1);
    EXPECT_EQ(QImg_BoxFilter(nullptr, s.data(), 4, QIMG_S8, s.data(), 4, QIMG_U8, 4, 4, 3), QERR_SAMPLE_TYPE);
}

TEST(ImgBoxFilter, MatchesBruteForceInPlaceAndFromPool)
{
    std::vector<uint64_t> buf(4096);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), (int32_t)(buf.size() * 8));
    std::mt19937 rng(7);
    const int w = 23, h = 17;
    std::vector<uint8_t> s(w * h);
    for (auto& v : s) v = (uint8_t)rng();
    for (int win : {2, 3, 4, 5, 8, 9}) {
        auto d = s;
        ASSERT_EQ(QImg_BoxFilter(pool, d.data(), w, QIMG_U8, d.data(), w, QIMG_U8, w, h, win), QERR_NONE);
        EXPECT_EQ(d, refBox(s, w, h, win)) << win;
    }
    // no memory for the integral block
    std::vector<uint64_t> tiny(16);
    QMEM_HANDLE small = QMem_CreatePool(tiny.data(), 128);
    auto d = s;
    EXPECT_EQ(QImg_BoxFilter(small, d.data(), w, QIMG_U8, d.data(), w, QIMG_U8, w, h, 3), QERR_NO_MEMORY);
    // A failed call must not touch the picture even in place, so the allocation has to come before
    // the first write.
    EXPECT_EQ(d, s);
    QMem_ReleasePool(small);
    QMem_ReleasePool(pool);
}

/* Every window size the column-sum paths distinguish (short and long
 * windows, powers of two, 16- and 32-bit sums, sums divided in floating
 * point and by integers), into another plane with a wider pitch and in
 * place, on random and saturated data, with each kernel set (those this CPU
 * lacks run its best). */
TEST(ImgBoxFilter, EveryWindowShapeMatchesBruteForce)
{
    for (int kernels : {QIMG_BOX_KERNELS_PLAIN, QIMG_BOX_KERNELS_AVX2, QIMG_BOX_KERNELS_AVX512}) {
        SCOPED_TRACE(kernels);
        std::mt19937 rng(11);
        // Both sides exceed the largest window, 92, so each window really filters. The wider pitch
        // leaves four padding bytes after each output row.
        const int w = 97, h = 93, dstPitch = 101;
        std::vector<uint8_t> rnd(w * h), full(w * h, 255);
        for (auto& v : rnd) v = (uint8_t)rng();
        std::vector<int> windows;
        for (int win = 1; win <= 20; ++win) windows.push_back(win);
        for (int win : {24, 31, 32, 33, 47, 64, 90, 91, 92}) windows.push_back(win);
        for (int win : windows) {
            // The saturated picture gives the largest sums: a 16 x 16 window reaches 65280 and
            // still fits 16 bits, while 17 x 17 reaches 73695 and does not.
            for (const auto* s : {&rnd, &full}) {
                auto want = refBox(*s, w, h, win);
                std::vector<uint8_t> d(dstPitch * h, 0xA5);
                ASSERT_EQ(
                    QImg_BoxFilterWith(nullptr, s->data(), w, QIMG_U8, d.data(), dstPitch, QIMG_U8, w, h, win, kernels),
                    QERR_NONE);
                for (int y = 0; y < h; ++y) {
                    ASSERT_EQ(std::vector<uint8_t>(d.begin() + y * dstPitch, d.begin() + y * dstPitch + w),
                              std::vector<uint8_t>(want.begin() + y * w, want.begin() + (y + 1) * w))
                        << "window " << win << " row " << y;
                    ASSERT_EQ(d[y * dstPitch + w], 0xA5);  // the pitch padding stays
                }
                auto in = *s;
                ASSERT_EQ(QImg_BoxFilterWith(nullptr, in.data(), w, QIMG_U8, in.data(), w, QIMG_U8, w, h, win, kernels),
                          QERR_NONE);
                ASSERT_EQ(in, want) << "in place, window " << win;
            }
        }
    }
}

TEST(ImgPlanes, MirrorBorders)
{
    uint8_t row[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // The valid samples are "cdef". Reflection does not repeat the edge sample: the one left of
    // 'c' is 'd', then 'e'.
    QRECT v{2, 0, 6, 1};
    QImg_MirrorBorders(row, 8, 1, 8, QIMG_U8, &v);
    EXPECT_EQ(std::string((char*)row, 8), "edcdefed");

    // borders wider than the valid area are clamped to it, never read past it
    uint8_t wide[12] = {0, 0, 0, 0, 0, 'x', 'y', 0, 0, 0, 0, 0};
    // Only one reflected sample exists on each side, so the left border repeats 'y' and the right
    // border repeats 'x'. With a single valid sample the border is that sample itself.
    QRECT w2{5, 0, 7, 1};
    QImg_MirrorBorders(wide, 12, 1, 12, QIMG_U8, &w2);
    EXPECT_EQ(std::string((char*)wide, 12), "yyyyyxyxxxxx");
    uint8_t one[9] = {0, 0, 0, 0, 'q', 0, 0, 0, 0};
    QRECT w1{4, 0, 5, 1};
    QImg_MirrorBorders(one, 9, 1, 9, QIMG_U8, &w1);
    EXPECT_EQ(std::string((char*)one, 9), "qqqqqqqqq");

    // rows: top and bottom reflect, corners from mirrored rows
    std::vector<uint8_t> p(5 * 5, 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x) p[y * 5 + x] = (uint8_t)(10 * y + x);
    QRECT in{1, 1, 4, 4};
    QImg_MirrorBorders(p.data(), 5, 5, 5, QIMG_U8, &in);
    EXPECT_EQ(p[0], 22);  // (0,0) <- (2,2)
    EXPECT_EQ(p[4 * 5 + 4], 22);
    // Each of the four checks lands on the centre pixel, 10 * 2 + 2 = 22, through a row mirror, a
    // column mirror or both.
    EXPECT_EQ(p[0 * 5 + 2], 22);
    EXPECT_EQ(p[2 * 5 + 0], 22);
}

TEST(ImgPlanes, BorderedPlaneRecords)
{
    QIMG_BPLANE b{};
    // Margins are added to the 5 x 6 size: 2 + 5 + 3 = 10 wide and 1 + 6 + 4 = 11 high, with the
    // stride rounded up to 12.
    QRECT m{2, 1, 3, 4};
    int32_t size[2] = {5, 6};
    ASSERT_EQ(QImg_AllocBorderedPlane(nullptr, &b, QIMG_U8, &m, size, 5, 6), QERR_NONE);
    EXPECT_EQ(b.width, 10);
    EXPECT_EQ(b.height, 11);
    EXPECT_EQ(b.stride, 12);
    QIMG_PLANE in;
    QImg_GetInnerPlane(&in, &b);
    // The inner plane points into the same memory, one row and two columns in, so it is valid only
    // until the bordered plane is freed.
    EXPECT_EQ((uint8_t*)in.data - (uint8_t*)b.data, 12 + 2);
    EXPECT_EQ(in.width, 5);
    EXPECT_EQ(in.height, 6);
    QImg_SetPlaneOrigin(&b, 3, 1);
    // Moving the origin by (3, 1) adds to the margins: 2 + 3 = 5 and 1 + 1 = 2.
    EXPECT_EQ(b.margin.left, 5);
    EXPECT_EQ(b.margin.top, 2);
    QImg_FreeBorderedPlane(nullptr, &b);
    EXPECT_EQ(b.data, nullptr);
    QIMG_PLANE p{};
    ASSERT_EQ(QImg_AllocPlane(nullptr, &p, QIMG_U16, 5, 3), QERR_NONE);
    // The stride counts samples, not bytes: five 16-bit samples already take 10 bytes.
    EXPECT_EQ(p.stride, 8);
    QImg_FreePlane(nullptr, &p);
}

TEST(ImgPlanes, ChannelCopyAndTransfer)
{
    uint8_t img[2 * 12];
    for (int i = 0; i < 24; ++i) img[i] = (uint8_t)i;
    uint8_t pl[2 * 4] = {};
    // The last argument sets the direction: 1 reads channel 1 of each 3-byte pixel into the plane,
    // 0 writes it back. Writing back leaves the neighbouring channels alone, as img[3] shows.
    ASSERT_EQ(QImg_CopyChannel(img, 12, pl, 4, 4, 2, 3, 1, QIMG_U8, 1), QERR_NONE);
    uint8_t want[8] = {1, 4, 7, 10, 13, 16, 19, 22};
    EXPECT_EQ(memcmp(pl, want, 8), 0);
    for (auto& v : pl) v = 200;
    ASSERT_EQ(QImg_CopyChannel(img, 12, pl, 4, 4, 2, 3, 1, QIMG_U8, 0), QERR_NONE);
    EXPECT_EQ(img[4], 200);
    EXPECT_EQ(img[3], 3);
    EXPECT_EQ(QImg_CopyChannel(img, 12, pl, 4, 4, 2, 3, 1, 0x30, 0), QERR_SAMPLE_TYPE);
    uint16_t im16[6] = {1, 2, 3, 4, 5, 6}, p16[3] = {};
    ASSERT_EQ(QImg_CopyChannel(im16, 6, p16, 3, 3, 1, 2, 1, QIMG_U16, 1), QERR_NONE);
    EXPECT_EQ(p16[2], 6);

    // transfer of a plane into a region at (1, 1) of a 3-channel image
    uint8_t big[4 * 12] = {};
    uint8_t src[2 * 2] = {9, 8, 7, 6};
    QIMG_PLANE p{src, QIMG_U8, 2, 2, 2};
    QImg_TransferPlane(&p, big, 12, QIMG_U8, 3, 2, 1, 1, 0);
    // The index is one row of 12, one pixel of 3, then channel 2. The plane's last sample lands
    // one row and one pixel further on.
    EXPECT_EQ(big[12 + 3 + 2], 9);
    EXPECT_EQ(big[24 + 6 + 2], 6);
}

TEST(ImgPlanes, ArithmeticAndThreshold)
{
    uint8_t a[2] = {10, 250}, b[2] = {200, 0}, out[2];
    int8_t d[2];
    ASSERT_EQ(QImg_SubtractPlanes(a, 2, QIMG_U8, b, 2, QIMG_U8, d, 2, QIMG_S8, 2, 1), QERR_NONE);
    // Results saturate instead of wrapping: 10 - 200 = -190 becomes -128, and 250 becomes 127.
    EXPECT_EQ(d[0], -128);
    EXPECT_EQ(d[1], 127);
    int8_t det[2] = {-20, 10};
    ASSERT_EQ(QImg_AddDetail(a, 2, QIMG_U8, det, 2, QIMG_S8, out, 2, QIMG_U8, 2, 1), QERR_NONE);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    // The detail must be signed, so an unsigned one is refused.
    EXPECT_EQ(QImg_AddDetail(a, 2, QIMG_U8, det, 2, QIMG_U8, out, 2, QIMG_U8, 2, 1), QERR_SAMPLE_TYPE);

    uint8_t u = 200, uo = 0;
    // The gain is in 256ths, so 384 means 1.5: 200 becomes 300 and is held at 255, and -100
    // becomes -150 and is held at -128.
    ASSERT_EQ(QImg_ScalePlane(&u, 1, QIMG_U8, &uo, 1, QIMG_U8, 1, 1, 384), QERR_NONE);
    EXPECT_EQ(uo, 255);
    int8_t s = -100, so = 0;
    ASSERT_EQ(QImg_ScalePlane(&s, 1, QIMG_S8, &so, 1, QIMG_S8, 1, 1, 384), QERR_NONE);
    EXPECT_EQ(so, -128);
    uo = 7;
    ASSERT_EQ(QImg_ScalePlane(&u, 1, QIMG_U8, &uo, 1, QIMG_U8, 1, 1, 256), QERR_NONE);
    // A gain of 256 means no change, and the call returns without writing. A caller with a
    // separate target must copy the samples itself.
    EXPECT_EQ(uo, 7);
    EXPECT_EQ(QImg_ScalePlane(&u, 1, QIMG_U8, &uo, 1, QIMG_S8, 1, 1, 300), QERR_SAMPLE_TYPE);

    uint8_t in[3] = {50, 100, 101};
    // A sample equal to the threshold is treated like those below it: 100 follows 50 in each mode,
    // and only 101 counts as above.
    struct {
        int mode;
        uint8_t want[3];
    } modes[] = {{1, {255, 255, 0}},  {2, {0, 0, 101}},     {3, {50, 100, 0}},
                 {4, {50, 100, 255}}, {5, {255, 255, 101}}, {9, {0, 0, 255}}};
    for (auto& m : modes) {
        uint8_t o[3];
        QImg_ThresholdPlane(in, 3, o, 3, 3, 1, 100, m.mode);
        EXPECT_EQ(memcmp(o, m.want, 3), 0) << m.mode;
    }
}

TEST(ImgPlanes, IntegralImages)
{
    uint8_t s[2 * 3] = {1, 2, 3, 4, 5, 6};
    int32_t sum[3 * 4], sq[3 * 4];
    QImg_Integral32(s, 3, QIMG_U8, sum, sq, 4, 3, 2);
    // The table has an extra first row and column of zeros. Each other entry sums all samples
    // above and to the left of it, so the last one is the total, 21.
    int32_t want[12] = {0, 0, 0, 0, 0, 1, 3, 6, 0, 5, 12, 21};
    EXPECT_EQ(memcmp(sum, want, sizeof want), 0);
    EXPECT_EQ(sq[11], 1 + 4 + 9 + 16 + 25 + 36);
    int8_t sg[2] = {-1, -2};
    int32_t ss[2 * 3];
    QImg_Integral32(sg, 2, QIMG_S8, ss, nullptr, 3, 2, 1);
    EXPECT_EQ(ss[5], -3);
    std::vector<uint8_t> big(300, 255);
    std::vector<uint16_t> s16(301 * 2);
    QImg_Integral16(big.data(), 300, QIMG_U8, s16.data(), nullptr, 301, 300, 1);
    // The sum 76500 wraps to 10964. Differences taken in 16 bits are still exact for an area whose
    // own sum is below 65536.
    EXPECT_EQ(s16[301 + 300], (uint16_t)(300 * 255));
}

// The 16-bit integral (eight columns at a time where it can) wraps to the
// low bits of the 32-bit one, and its squares match, at widths around the
// eight-column step and over sums past 16 bits.
TEST(ImgPlanes, Integral16MatchesIntegral32)
{
    struct Case {
        int32_t w, h;
    };
    const Case cases[] = {{1, 3}, {7, 2}, {8, 5}, {9, 4}, {31, 7}, {300, 9}};
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        // The picture has three padding bytes a row, and the tables need one column more than the
        // picture.
        const int32_t pitch = c.w + 3, stride = c.w + 1;
        std::vector<uint8_t> img((size_t)pitch * c.h);
        for (uint8_t& v : img) {
            seed = seed * 1103515245u + 12345u;
            // About one sample in eight is forced to 255, which adds extreme values to the noise.
            v = (uint8_t)(seed >> 16 & 7 ? seed >> 24 : 255);
        }
        std::vector<int32_t> s32((size_t)stride * (c.h + 1)), q32(s32.size()), q16(s32.size());
        std::vector<uint16_t> s16(s32.size());
        QImg_Integral32(img.data(), pitch, QIMG_U8, s32.data(), q32.data(), stride, c.w, c.h);
        QImg_Integral16(img.data(), pitch, QIMG_U8, s16.data(), q16.data(), stride, c.w, c.h);
        for (size_t i = 0; i < s32.size(); ++i) {
            ASSERT_EQ(s16[i], (uint16_t)s32[i]) << i;
            // The squares are 32-bit in both versions, so they must agree in full and not just in
            // their low bits.
            ASSERT_EQ(q16[i], q32[i]) << i;
        }
    }
}

}  // namespace
