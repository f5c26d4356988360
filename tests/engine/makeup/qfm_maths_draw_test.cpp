// Maths, drawing primitives, placement and mask filters of the makeup module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_masks.h"
#include "makeup/internal/qfm_math.h"
#include "qfm_makeup.h"

namespace {

// The integer root is floor(sqrt(x)) for every 32-bit value: each side of
// every perfect square (where a rounded root would go wrong first) and the
// top of the range.
TEST(MakeupMaths, IntegerRootIsTheFloorOfTheRootEverywhere)
{
    for (uint64_t r = 1; r <= 65535; ++r) {
        const uint32_t sq = (uint32_t)(r * r);
        ASSERT_EQ(QFM_ISqrt(sq), r);
        ASSERT_EQ(QFM_ISqrt(sq - 1), r - 1);
        if (r < 65535) {
            ASSERT_EQ(QFM_ISqrt(sq + 2 * (uint32_t)r), r);  // (r + 1)^2 - 1
        }
    }
    EXPECT_EQ(QFM_ISqrt(0), 0u);
    EXPECT_EQ(QFM_ISqrt(0xFFFE0001u), 65535u);
    EXPECT_EQ(QFM_ISqrt(0xFFFFFFFFu), 65535u);
}

TEST(MakeupMaths, IntegerAndTableFunctions)
{
    EXPECT_EQ(QFM_ISqrt(0xFFFFFFFFu), 65535u);
    EXPECT_EQ(QFM_ISqrt(99), 9u);
    EXPECT_EQ(QFM_ISqrt(100), 10u);
    EXPECT_FLOAT_EQ(QFM_Sin(3.1415927f / 2), 1.0f);
    EXPECT_FLOAT_EQ(QFM_Sin(3 * 3.1415927f / 2), -1.0f);
    EXPECT_FLOAT_EQ(QFM_Sin(3.1415927f / 6), 511.0f / 1024.0f);
    EXPECT_FLOAT_EQ(QFM_ACos(1.0f), 0.0f);
    EXPECT_NEAR(QFM_ACos(0.0f), 89.75f * 3.1415927f / 180.0f, 1e-6);
    EXPECT_NEAR(QFM_ACos(-1.0f), 3.1415927f, 1e-6);
    EXPECT_FLOAT_EQ(QFM_ATan(-0.7f), -QFM_ATan(0.7f));
    EXPECT_NEAR(QFM_Log(4096), 12 * 0.693147, 1e-5);
    EXPECT_EQ(QFM_Log(1), 0.0f);
    EXPECT_NEAR(QFM_Log(3), 1.098612, 1e-5);
    // Every count up to 2^17 and each side of every power of two: the
    // table's 4,096 steps an octave keep it within 2.5e-4 of ln n.
    std::vector<int32_t> counts;
    for (int32_t n = 2; n <= 1 << 17; ++n) counts.push_back(n);
    for (int k = 17; k < 31; ++k)
        for (int32_t d : {-1, 0, 1}) counts.push_back((int32_t)((1u << k) + d));
    counts.push_back(INT32_MAX);
    for (int32_t n : counts) ASSERT_NEAR(QFM_Log(n), std::log((double)n), 2.5e-4) << n;
    EXPECT_NEAR(QFM_Sqrt(2.0f), 1.41421356f, 1e-6);
}

TEST(MakeupMaths, InvertMatrix)
{
    float sing[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    float copy[9];
    std::copy(sing, sing + 9, copy);
    EXPECT_EQ(QFM_InvertMatrix(sing, sing, 3), 0);
    EXPECT_TRUE(std::equal(sing, sing + 9, copy));
    for (int n : {2, 3, 4, 5}) {
        std::vector<float> a(n * n), inv(n * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[i * n + j] = (float)((i == j) * 4 + (i + 2 * j) % 3);
        ASSERT_EQ(QFM_InvertMatrix(a.data(), inv.data(), n), 1) << n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                float s = 0;
                for (int k = 0; k < n; ++k) s += a[i * n + k] * inv[k * n + j];
                EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-4) << n << " " << i << " " << j;
            }
    }
}

TEST(MakeupDraw, ColourConversions)
{
    EXPECT_EQ(QFM_PixelYCbCrToRGB(255u << 16 | 128u << 8 | 128u), 0xFFFFFFu);
    EXPECT_EQ(QFM_PixelRGBToYCbCr(0xFFFFFFu), 255u << 16 | 128u << 8 | 128u);
    EXPECT_EQ(QFM_GreenRedRatio(128, 128, 128), 255);
    // G half of R: build from RGB (200, 100, 0)
    uint32_t ycc = QFM_PixelRGBToYCbCr(200u << 16 | 100u << 8);
    uint32_t back = QFM_PixelYCbCrToRGB(ycc);
    int r = back >> 16 & 0xFF, g = back >> 8 & 0xFF;
    EXPECT_EQ(QFM_GreenRedRatio(ycc >> 16, ycc >> 8 & 0xFF, ycc & 0xFF), (g << 8) / r);
}

TEST(MakeupDraw, ImagesAndPixels)
{
    QSVL_OFFSCREEN img;
    ASSERT_EQ(QFM_AllocImage(nullptr, &img, 0x12345678, 4, 4), QFM_ERR_FORMAT);
    ASSERT_EQ(QFM_AllocImage(nullptr, &img, QFM_FMT_YVYU2, 8, 2), 0);
    QFM_FillImage(&img, 0);
    QFM_SetPixel(&img, 2, 0, 0x112233);
    EXPECT_EQ(img.ppu8Plane[0][4 + 2], 0x11);
    QFM_SetPixel(&img, 3, 0, 0x445566);
    EXPECT_EQ(img.ppu8Plane[0][4 + 0], 0x44);
    EXPECT_EQ(QFM_GetPixel(&img, 3, 0), 0x445566u);
    EXPECT_EQ(QFM_CopyImage(&img, &img), 0);
    QFM_FreeImage(nullptr, &img);

    // every layout round-trips a pixel through the writer and reader
    for (uint32_t code : {QFM_FMT_YUYV, QFM_FMT_UYVY, QFM_FMT_BLOCK8, QFM_FMT_P422, QFM_FMT_P420, QFM_FMT_SP422,
                          QFM_FMT_NV12, QFM_FMT_NV21, QFM_FMT_P444, QFM_FMT_YCC24}) {
        ASSERT_EQ(QFM_AllocImage(nullptr, &img, code, 16, 6), 0) << std::hex << code;
        QFM_FillImage(&img, 7);
        QFM_SetPixel(&img, 9, 3, 0x405060);
        uint32_t v = QFM_GetPixel(&img, 9, 3);
        EXPECT_EQ(v >> 16, 0x40u) << std::hex << code;
        EXPECT_EQ(v & 0xFFFF, 0x5060u) << std::hex << code;
        QFM_FreeImage(nullptr, &img);
    }
}

TEST(MakeupDraw, ResizeAndExtent)
{
    std::vector<uint8_t> src(12 * 12, 255), dst(16, 0);
    QFM_ResizePlane(src.data(), 12, 12, 12, dst.data(), 4, 4, 4, 3);
    for (uint8_t v : dst) EXPECT_EQ(v, 255);
    std::vector<uint8_t> pl(8 * 4, 0);
    pl[0] = 9;
    QFM_PLANE p = {pl.data(), 8, 8, 4};
    QRECT r;
    QFM_GetPlaneExtent(&r, &p, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1);
    EXPECT_EQ(r.bottom, 1);
    pl[0] = 0;
    QFM_GetPlaneExtent(&r, &p, 0);
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.right, 1);
}

TEST(MakeupFilters, BoxMean)
{
    std::vector<uint8_t> a(8 * 8, 255);
    ASSERT_EQ(QFM_BoxMean(nullptr, a.data(), 8, 16, a.data(), 8, 16, 8, 8, 2), 0);
    EXPECT_EQ(a[0], 63);
    EXPECT_EQ(a[3], 127);
    EXPECT_EQ(a[3 * 8], 127);
    EXPECT_EQ(a[3 * 8 + 3], 255);
    std::vector<uint8_t> b(8 * 8, 255);
    QFM_BoxMean(nullptr, b.data(), 8, 16, b.data(), 8, 16, 8, 8, 3);
    EXPECT_EQ(b[3 * 8 + 3], 254);
    // windows above 16 do not wrap
    std::vector<uint8_t> c(40 * 40, 255);
    QFM_BoxMean(nullptr, c.data(), 40, 16, c.data(), 40, 16, 40, 40, 20);
    EXPECT_GE(c[20 * 40 + 20], 254);  // truncated reciprocal: 254, not a wrapped sum
}

// The holes of `start` below 150 filled with `byte` by the row-word fill
// (`got`) and by the plain per-pixel comparison (`want`).
void FillWordsAndPlain(const std::vector<uint8_t>& start, int32_t pitch, int32_t w, int32_t hgt, uint8_t byte,
                       std::vector<uint8_t>* got, std::vector<uint8_t>* want)
{
    *want = start, *got = start;
    ASSERT_EQ(QFM_FillHoles(
                  nullptr, want->data(), pitch, w, hgt, [](uint8_t p, uint8_t r) -> int32_t { return p < r ? 1 : 0; },
                  150, byte),
              0);
    ASSERT_EQ(QFM_FillHoles(nullptr, got->data(), pitch, w, hgt, QFM_IsLess, 150, byte), 0);
}

TEST(MakeupFilters, LinesFillsAndHoles)
{
    std::vector<uint8_t> a(16 * 16, 0);
    QFM_DrawLine(a.data(), 16, 3, 3, 3, 3, nullptr, 200);
    EXPECT_EQ(a[3 * 16 + 3], 0);
    QFM_DrawScaledLine(a.data(), 16, QPOINT{3 * 4, 3 * 4}, QPOINT{3 * 4, 3 * 4}, 4, 200);
    EXPECT_EQ(a[3 * 16 + 3], 200);
    QFM_DrawLineQ15(a.data(), 16, 16, 16, QPOINT{5, 5}, QPOINT{5, 5}, 9, 0);
    EXPECT_EQ(a[5 * 16 + 5], 0);
    QFM_DrawLine(a.data(), 16, 0, 8, 15, 8, nullptr, 1);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(a[8 * 16 + x], 1);

    // a one-pixel-high run fills only the seed
    std::vector<uint8_t> run(8 * 3, 0), out(8 * 3, 0);
    for (int x = 0; x < 8; ++x) run[8 + x] = 5;
    QFM_PLANE sp = {run.data(), 8, 8, 3}, dp = {out.data(), 8, 8, 3};
    EXPECT_EQ(QFM_FloodFill(nullptr, &sp, &dp, 3, 1, nullptr, 5, nullptr, 255), 0);
    EXPECT_EQ(out[8 + 3], 255);
    EXPECT_EQ(out[8 + 4], 0);

    // a filled square region is reached completely
    std::vector<uint8_t> sq(10 * 10, 0), o2(10 * 10, 0);
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x) sq[y * 10 + x] = 5;
    QFM_PLANE s2 = {sq.data(), 10, 10, 10}, d2 = {o2.data(), 10, 10, 10};
    EXPECT_EQ(QFM_FloodFill(nullptr, &s2, &d2, 4, 4, nullptr, 5, nullptr, 255), 35);
    int filled = 0;
    for (uint8_t v : o2) filled += v == 255;
    EXPECT_EQ(filled, 36);

    // a matching island that no zero border pixel reaches is filled; a ring's inside stays
    std::vector<uint8_t> h(10 * 10, 0);
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 7; ++x) h[y * 10 + x] = 100;
    for (int x = 2; x < 8; ++x) h[2 * 10 + x] = h[7 * 10 + x] = 200;
    for (int y = 2; y < 8; ++y) h[y * 10 + 2] = h[y * 10 + 7] = 200;
    ASSERT_EQ(QFM_FillHoles(nullptr, h.data(), 10, 10, 10, QFM_IsLess, 150, 255), 0);
    EXPECT_EQ(h[4 * 10 + 4], 255);  // enclosed pixels below 150 are filled
    EXPECT_EQ(h[0], 0);             // the outside stays

    // Planes of the common test (up to 64 columns a word a row, wider ones
    // sixteen pixels at a time, the rest one by one) fill as the same test
    // through a caller's function, which runs the scanline fill: noise with
    // walls that close some of it off, values either side of the reference.
    std::mt19937 rng(4);
    for (int32_t w : {15, 16, 37, 63, 64, 65}) {
        const int32_t hgt = 23, pitch = w + 5;
        std::vector<uint8_t> start((size_t)pitch * hgt);
        for (uint8_t& v : start) v = (uint8_t)(rng() % 4 == 0 ? 0 : (rng() % 2 ? 149 + rng() % 3 : rng() % 256));
        for (int32_t x = 2; x < w - 2; ++x) start[(size_t)4 * pitch + x] = start[(size_t)18 * pitch + x] = 250;
        for (int32_t y = 4; y <= 18; ++y) start[(size_t)y * pitch + 2] = start[(size_t)y * pitch + w - 3] = 250;
        std::vector<uint8_t> want, got;
        ASSERT_NO_FATAL_FAILURE(FillWordsAndPlain(start, pitch, w, hgt, 77, &got, &want));
        EXPECT_EQ(got, want) << "width " << w;
        EXPECT_NE(got, start) << "width " << w;
    }
    // A corridor that winds down and back up again from a zero on the border
    // (reached only after several passes over the rows) beside closed pockets.
    for (int32_t w : {1, 2, 9, 40, 64}) {
        const int32_t hgt = 31, pitch = w + 3;
        std::vector<uint8_t> start((size_t)pitch * hgt, 200);
        for (int32_t y = 0; y < hgt; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t band = y / 3, inBand = y % 3;
                // each band's middle row open; bands joined at alternating ends
                const bool open = inBand == 1 || (inBand == 2 && x == (band % 2 ? 0 : w - 1)) ||
                                  (inBand == 0 && band > 0 && x == ((band - 1) % 2 ? 0 : w - 1));
                if (open) start[(size_t)y * pitch + x] = (uint8_t)(x * 7 + y) % 100;
            }
        start[0] = 0;  // the corridor's door on the border, above its first row
        start[(size_t)pitch * (hgt - 1) + w / 2] = 120;
        std::vector<uint8_t> want, got;
        ASSERT_NO_FATAL_FAILURE(FillWordsAndPlain(start, pitch, w, hgt, 9, &got, &want));
        EXPECT_EQ(got, want) << "corridor, width " << w;
    }
}

TEST(MakeupFilters, DilateAndHull)
{
    std::vector<uint8_t> a(9 * 9, 0);
    a[4 * 9 + 4] = 100;
    QFM_DilatePlane(nullptr, a.data(), 9, 9, 9, 1);
    EXPECT_EQ(a[3 * 9 + 3], 100);
    EXPECT_EQ(a[2 * 9 + 2], 0);
    std::vector<uint8_t> line(8 * 4, 0);
    for (int x = 1; x < 7; ++x) line[8 + x] = 9;
    QFM_PLANE p = {line.data(), 8, 8, 4};
    std::vector<uint8_t> before = line;
    QFM_DrawRegionHull(&p, nullptr, 9, 50);
    EXPECT_EQ(line, before);  // one pixel high: nothing drawn
}

TEST(MakeupPlacement, MapAndWarp)
{
    const QPOINT from[3] = {{0, 0}, {10, 0}, {0, 10}};
    const QPOINT to[3] = {{5, 5}, {30, 5}, {5, 30}};
    QPOINT in = {2, 0}, out;
    QFM_MapPoint(&out, &in, from, to);
    EXPECT_EQ(out.x, 10);  // 5 + 2.5*2 = 10
    in = {1, 0};
    QFM_MapPoint(&out, &in, from, to);
    EXPECT_EQ(out.x, 8);  // 7.5 rounds up
    QRECT r = {0, 0, 10, 10}, b;
    QFM_MapRectBounds(&b, &r, from, to);
    EXPECT_EQ(b.left, 5);
    EXPECT_EQ(b.right, 30);
    // a degenerate triple maps to nothing instead of garbage
    const QPOINT flat[3] = {{0, 0}, {5, 5}, {10, 10}};
    QFM_MapRectBounds(&b, &r, flat, to);
    EXPECT_TRUE(b.right <= b.left);

    // placing an all-255 model: pixels mapped from the last row/column keep the fill byte
    std::vector<uint8_t> model(12 * 10, 255);
    QFM_MASK mm = {model.data(), 12, {0, 0, 10, 10}};
    const QPOINT same[3] = {{0, 0}, {10, 0}, {0, 10}};
    QFM_MASK placed;
    ASSERT_EQ(QFM_PlaceMask(nullptr, &mm, same, same, &placed, 0, 7), 0);
    EXPECT_EQ(placed.pu8Data[0], 255);
    EXPECT_EQ(placed.pu8Data[9], 7);  // column 9 is the model's last
    QFM_FreeMask(nullptr, &placed);
    // with Max a warp never darkens, with SubtractFloor a full source clears
    std::vector<uint8_t> dst(12 * 10, 100);
    QFM_MASK dm = {dst.data(), 12, {0, 0, 10, 10}};
    QFM_WarpMask(&mm, same, same, &dm, QFM_SubtractFloor);
    EXPECT_EQ(dst[0], 0);
}

}  // namespace

namespace {

// Block means are each block's rounded mean, the last block of a row or
// column taking what is left: art sizes around the block sizes, a mask
// placed off the origin and a pitch past the width.
TEST(MakeupPlacement, BlockMeansAreTheBlocksRoundedMeans)
{
    uint32_t seed = 31;
    for (int fx : {1, 2, 3, 7})
        for (int fy : {1, 2, 5})
            for (int w : {1, 6, 7, 29})
                for (int h : {1, 4, 11}) {
                    QFM_MASK art{};
                    const QRECT r = {5, 3, 5 + w, 3 + h};
                    ASSERT_EQ(QFM_AllocMask(nullptr, &art, &r), 0);
                    for (int i = 0; i < art.i32Pitch * h; ++i)
                        art.pu8Data[i] = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24);
                    QFM_MASK small{};
                    ASSERT_EQ(qfm::BlockMeans(nullptr, &art, fx, fy, &small), 0);
                    const int nw = (w + fx - 1) / fx, nh = (h + fy - 1) / fy;
                    ASSERT_EQ(small.rcMask.right - small.rcMask.left, nw);
                    ASSERT_EQ(small.rcMask.bottom - small.rcMask.top, nh);
                    for (int i = 0; i < nh; ++i)
                        for (int j = 0; j < nw; ++j) {
                            uint32_t sum = 0, n = 0;
                            for (int y = i * fy; y < std::min(h, (i + 1) * fy); ++y)
                                for (int x = j * fx; x < std::min(w, (j + 1) * fx); ++x, ++n)
                                    sum += art.pu8Data[y * art.i32Pitch + x];
                            ASSERT_EQ(small.pu8Data[i * small.i32Pitch + j], (sum + n / 2) / n)
                                << fx << "x" << fy << " blocks of " << w << "x" << h << " at " << j << "," << i;
                        }
                    QFM_FreeMask(nullptr, &small);
                    QFM_FreeMask(nullptr, &art);
                }
}

TEST(MakeupFilters, StackFillFeatherAndCut)
{
    // pixel-stack fill stays inside the gate
    std::vector<uint8_t> src(8 * 8, 5), dst(8 * 8, 0), gate(8 * 8, 1);
    for (int y = 0; y < 8; ++y) gate[y * 8 + 4] = 0;
    QFM_PLANE s = {src.data(), 8, 8, 8}, d = {dst.data(), 8, 8, 8}, g = {gate.data(), 8, 8, 8};
    EXPECT_EQ(QFM_FloodFillStack(nullptr, &s, &d, &g, 1, 1, nullptr, 5, nullptr, 200), 32);
    EXPECT_EQ(dst[0], 200);
    EXPECT_EQ(dst[5], 0);

    // feathering ramps the inside of a 0/255 square
    std::vector<uint8_t> f(20 * 20, 0);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x) f[y * 20 + x] = 255;
    ASSERT_EQ(QFM_FeatherMask(nullptr, f.data(), 20, 20, 20, 85, 2), 0);
    EXPECT_EQ(f[10 * 20 + 5], 255 - 2 * 85);
    EXPECT_EQ(f[10 * 20 + 6], 255 - 85);
    EXPECT_EQ(f[10 * 20 + 10], 255);
    EXPECT_EQ(f[10 * 20 + 14], 255 - 2 * 85);

    // cutting along a left-to-right chord clears the part above it
    std::vector<uint8_t> m(10 * 10, 9);
    QFM_MASK mk = {m.data(), 10, {0, 0, 10, 10}};
    ASSERT_EQ(QFM_CutMaskByLine(&mk, QPOINT{0, 5}, QPOINT{9, 5}, nullptr, 0), 0);
    EXPECT_EQ(m[4 * 10 + 3], 0);
    EXPECT_EQ(m[5 * 10 + 3], 9);
    std::vector<uint8_t> m2(10 * 10, 9);
    QFM_MASK mk2 = {m2.data(), 10, {0, 0, 10, 10}};
    QFM_CutMaskByLine(&mk2, QPOINT{9, 5}, QPOINT{0, 5}, nullptr, 0);
    EXPECT_EQ(m2[4 * 10 + 3], 9);
    EXPECT_EQ(m2[6 * 10 + 3], 0);
}

TEST(MakeupCurves, CurveMaskMarginAndRing)
{
    struct Case {
        int size, margin;
    };
    for (const Case& c : {Case{60, 2}, Case{100, 2}, Case{300, 6}, Case{600, 8}}) {
        const QPOINT sq[4] = {{10, 10}, {10 + c.size, 10}, {10 + c.size, 10 + c.size}, {10, 10 + c.size}};
        QFM_POINTLIST outer = {const_cast<QPOINT*>(sq), 4};
        QFM_MASK m = {};
        ASSERT_EQ(QFM_BuildCurveMask(nullptr, &outer, nullptr, 1, &m), 0);
        const int d = (int)QFM_ISqrt((uint32_t)(2 * (c.size + 1) * (c.size + 1)));
        const int expect = d > 127 ? std::min(8, d / 64) : 2;
        EXPECT_EQ(m.rcMask.left, 10 - expect) << c.size;
        EXPECT_EQ(m.pu8Data[(m.rcMask.bottom - m.rcMask.top) / 2 * m.i32Pitch + (m.rcMask.right - m.rcMask.left) / 2],
                  255);
        EXPECT_EQ(m.pu8Data[0], 0);
        QFM_FreeMask(nullptr, &m);
    }
    // with an inner curve the middle is open
    const QPOINT o[4] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}}, in[4] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
    QFM_POINTLIST ol = {const_cast<QPOINT*>(o), 4}, il = {const_cast<QPOINT*>(in), 4};
    QFM_MASK m = {};
    ASSERT_EQ(QFM_BuildCurveMask(nullptr, &ol, &il, 1, &m), 0);
    auto at = [&](int x, int y) { return m.pu8Data[(y - m.rcMask.top) * m.i32Pitch + (x - m.rcMask.left)]; };
    EXPECT_EQ(at(20, 20), 0);
    EXPECT_EQ(at(5, 20), 255);
    EXPECT_EQ(at(0, 20), 255);  // the outer line is part of the ring
    EXPECT_EQ(at(10, 20), 0);   // the inner line is not
    QFM_FreeMask(nullptr, &m);
    QFM_POINTLIST none = {nullptr, 0};
    EXPECT_EQ(QFM_BuildCurveMask(nullptr, &none, nullptr, 1, &m), QFM_ERR_LIPMODE);
}

// The ring and the outer curve's own mask from one fill give the masks built
// one at a time: with an inner curve inside the outer's box, one that widens
// the frame (a point past the outer curve), and none.
TEST(MakeupCurves, RingAndWholeMaskTogetherGiveTheMasksBuiltApart)
{
    auto same = [](const QFM_MASK& a, const QFM_MASK& b) {
        ASSERT_EQ(a.rcMask.left, b.rcMask.left);
        ASSERT_EQ(a.rcMask.top, b.rcMask.top);
        ASSERT_EQ(a.rcMask.right, b.rcMask.right);
        ASSERT_EQ(a.rcMask.bottom, b.rcMask.bottom);
        for (int32_t y = 0; y < a.rcMask.bottom - a.rcMask.top; ++y)
            for (int32_t x = 0; x < a.rcMask.right - a.rcMask.left; ++x)
                ASSERT_EQ(a.pu8Data[y * a.i32Pitch + x], b.pu8Data[y * b.i32Pitch + x]) << x << "," << y;
    };
    const QPOINT o[6] = {{0, 8}, {70, 0}, {140, 10}, {150, 60}, {70, 90}, {5, 55}};
    const QPOINT inside[4] = {{30, 40}, {110, 35}, {100, 50}, {40, 55}};
    const QPOINT past[4] = {{30, 40}, {110, 35}, {170, 50}, {40, 55}};
    QFM_POINTLIST ol = {const_cast<QPOINT*>(o), 6};
    QFM_POINTLIST in = {const_cast<QPOINT*>(inside), 4}, out = {const_cast<QPOINT*>(past), 4};
    for (const QFM_POINTLIST* il :
         {(const QFM_POINTLIST*)&in, (const QFM_POINTLIST*)&out, (const QFM_POINTLIST*)nullptr}) {
        SCOPED_TRACE(il == &in ? "inside" : (il == &out ? "past the outer curve" : "no inner curve"));
        QFM_MASK ring = {}, whole = {}, ringApart = {}, wholeApart = {};
        ASSERT_EQ(qfm::BuildCurveMasks(nullptr, &ol, il, 1, &ring, &whole), 0);
        ASSERT_EQ(QFM_BuildCurveMask(nullptr, &ol, il, 1, &ringApart), 0);
        ASSERT_EQ(QFM_BuildCurveMask(nullptr, &ol, nullptr, 1, &wholeApart), 0);
        same(ring, ringApart);
        same(whole, wholeApart);
        for (QFM_MASK* m : {&ring, &whole, &ringApart, &wholeApart}) QFM_FreeMask(nullptr, m);
    }
}

}  // namespace

// Points near the 32-bit limit: the area test must not wrap into a false answer.
TEST(Placement, ProperTriangleAtTheIntegerLimits)
{
    const QPOINT flat[3] = {{-2147483647, 0}, {2147483647, 0}, {0, 0}};
    const QPOINT wide[3] = {{-2147483647, -2147483647}, {2147483647, -2147483647}, {0, 2147483647}};
    EXPECT_EQ(QFM_IsProperTriangle(flat), 0);
    EXPECT_EQ(QFM_IsProperTriangle(wide), 1);
}
