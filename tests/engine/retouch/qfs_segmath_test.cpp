// Segmentation maths, conversions, histograms and face-crop geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "retouch/internal/qfs_segment.h"

namespace {

TEST(SegMath, TablesAndRoots)
{
    // The root rounds down: 65535 squared is 4294836225, the largest square that fits in 32 bits,
    // and 15 falls just short of 16, so it gives 3.
    EXPECT_EQ(QFS_ISqrt(0xFFFFFFFFu), 65535u);
    EXPECT_EQ(QFS_ISqrt(15), 3u);
    // The expected sine of 30 degrees is 511/1024, about 0.499, not 0.5; swapping in an exact sine
    // would break this.
    EXPECT_FLOAT_EQ(QFS_Sin(30.0f * 3.1415927f / 180.0f), 511.0f / 1024.0f);
    EXPECT_FLOAT_EQ(QFS_Sin(3.1415927f / 2), 1.0f);
    EXPECT_NEAR(QFS_ACos(0.866025f), 30.0f * 3.1415927f / 180.0f, 1e-6);
    EXPECT_NEAR(QFS_Ln(2), 0.693147, 1e-6);
    EXPECT_NEAR(QFS_Ln(3), 1.098612, 1e-6);
    EXPECT_EQ(QFS_Ln(1), 0.0f);
    EXPECT_NEAR(QFS_SqrtF(81.0f), 9.0f, 1e-5);
}

TEST(SegMath, GreyConvertsToNeutralChroma)
{
    for (int v : {0, 1, 77, 128, 200, 255}) {
        uint8_t bgr[3] = {(uint8_t)v, (uint8_t)v, (uint8_t)v}, ycc[3];
        QFS_BGRToYCbCr(bgr, 3, ycc, 3, 1, 1);
        EXPECT_EQ(ycc[0], v);
        EXPECT_EQ(ycc[1], 128);
        EXPECT_EQ(ycc[2], 128);
        uint8_t back[3];
        QFS_YCbCrToBGR(ycc, 3, back, 3, 1, 1);
        EXPECT_EQ(back[1], v);
    }
}

TEST(SegHistogram, SplatCases)
{
    std::vector<int32_t> bins(16 * 16 * 16, 0);
    // With 16 bins a channel each bin is 16 levels wide and the first is centred on level 8. Level
    // 0 sits half a bin below that centre, so each channel keeps half the weight and the rest
    // falls outside: 800 / 2 / 2 / 2 = 100.
    EXPECT_EQ(QFS_SplatHistogram(0, bins.data(), 800, 16, 16, 16), 100);  // 1/8 lands in bin 0
    EXPECT_EQ(bins[0], 100);
    std::fill(bins.begin(), bins.end(), 0);
    // Level 8 is the centre of bin 0 in each channel, so nothing is shared out and the full 800
    // lands there.
    EXPECT_EQ(QFS_SplatHistogram(8u << 16 | 8u << 8 | 8u, bins.data(), 800, 16, 16, 16), 800);
    EXPECT_EQ(bins[0], 800);
    std::vector<int32_t> three(27, 0);
    // With three bins a channel the call returns 0 and leaves the bins untouched.
    EXPECT_EQ(QFS_SplatHistogram(0x808080, three.data(), 800, 3, 3, 3), 0);
    for (int v : three) EXPECT_EQ(v, 0);
    // The cost runs from 15 << 16 for a count of zero down to 0 when the count equals the total.
    EXPECT_EQ(QFS_CountCost(0, 1000), 15 << 16);
    EXPECT_EQ(QFS_CountCost(1000, 1000), 0);
}

// The image-wide splats add the same bins and peaks as one QFS_SplatHistogram
// call per sample, for every bin layout (16, 8, 32 and 3 bins a channel, and
// the graph cut's packed 4 x 16 x 16).
TEST(SegHistogram, ImageSplatsMatchPerSampleSplats)
{
    std::mt19937 rng(5);
    const int w = 38, h = 23;
    std::vector<uint8_t> yuyv((size_t)w * 2 * h), bgr((size_t)w * 3 * h), mask((size_t)w * h);
    for (auto& v : yuyv) v = (uint8_t)rng();
    for (auto& v : bgr) v = (uint8_t)rng();
    // Label 1 feeds the foreground, 2 the background, and 0 belongs to neither, matching the 1 and
    // 2 passed to the splat calls.
    for (auto& v : mask) v = (uint8_t)(rng() % 3);
    std::vector<uint8_t*> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = mask.data() + (size_t)y * w;
    QFS_PLANE m{w, h, w, w * h, 1, 8, mask.data(), rows.data()};
    const int kLayouts[][3] = {{16, 16, 16}, {8, 8, 8}, {32, 32, 32}, {3, 3, 3}, {4, 16, 16}};
    for (const auto& nb : kLayouts)
        for (int code : {QFS_SEG_YUYV, QFS_SEG_BGR24}) {
            const bool packed = code == QFS_SEG_YUYV;
            const int n = nb[0];
            QFS_SEGIMAGE img{code, w, h, {packed ? yuyv.data() : bgr.data()}, {packed ? 2 * w : 3 * w}};
            std::vector<int32_t> fgBins((size_t)nb[0] * nb[1] * nb[2]), bgBins(fgBins.size());
            QFS_HISTOGRAM fg{{nb[0], nb[1], nb[2]}, 0, fgBins.data()}, bg{{nb[0], nb[1], nb[2]}, 0, bgBins.data()};
            const int32_t rc = packed ? QFS_SplatHistogramsYUYV(&img, &m, 1, 2, &fg, &bg)
                                      : QFS_SplatHistograms24(&img, &m, 1, 2, &fg, &bg);
            ASSERT_EQ(rc, 0);
            std::vector<int32_t> wantFg(fgBins.size(), 0), wantBg(fgBins.size(), 0);
            int32_t peakFg = 0, peakBg = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Two packed pixels share four bytes, Y0 Cb Y1 Cr. For x = 5 the pair starts
                    // at byte 8 of the row, and (5 & 1) * 2 = 2 picks its second luma.
                    const uint8_t* p =
                        packed ? &yuyv[(size_t)y * 2 * w + 4 * (x / 2)] : &bgr[(size_t)y * 3 * w + 3 * x];
                    const uint32_t c = packed ? (uint32_t)p[(x & 1) * 2] << 16 | (uint32_t)p[1] << 8 | p[3]
                                              : (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
                    const int k = mask[(size_t)y * w + x];
                    if (k == 0) continue;
                    std::vector<int32_t>& bins = k == 1 ? wantFg : wantBg;
                    int32_t& peak = k == 1 ? peakFg : peakBg;
                    // The weights 255 and 800 have to equal the ones the image-wide calls use, or
                    // the bins would not match. The return value is taken as the fullest bin
                    // touched; bins only grow, so the maximum over the calls is the final peak.
                    peak = std::max(peak, QFS_SplatHistogram(c, bins.data(), packed ? 255 : 800, nb[0], nb[1], nb[2]));
                }
            EXPECT_EQ(fgBins, wantFg) << n;
            EXPECT_EQ(bgBins, wantBg) << n;
            EXPECT_EQ(fg.peak, peakFg) << n;
            EXPECT_EQ(bg.peak, peakBg) << n;
        }
}

TEST(SegCrop, RectanglesAndScale)
{
    QRECT f = {200, 200, 300, 320}, e;
    // The face is 100 wide and 120 tall. Upright, the crop is 1.5 widths wide and reaches 0.6
    // heights (72) above the box and one height (120) below it.
    ASSERT_EQ(QFS_FaceCropRect(&f, 0, 2000, 2000, 15, &e), QFS_SEG_OK);
    EXPECT_EQ(e.right - e.left, 150);
    EXPECT_EQ(e.top, 200 - 72);
    EXPECT_EQ(e.bottom, 320 + 120);
    // 80 degrees: sideways axis rule; 50 degrees: the turned rule
    ASSERT_EQ(QFS_FaceCropRect(&f, 80, 2000, 2000, 15, &e), QFS_SEG_OK);
    // Turned sideways, the margins change axes: a quarter of the height (30) above and 0.6 of the
    // width (60) to the left.
    EXPECT_EQ(e.top, 200 - 30);
    EXPECT_EQ(e.left, 200 - 60);
    ASSERT_EQ(QFS_FaceCropRect(&f, 50, 2000, 2000, 15, &e), QFS_SEG_OK);
    EXPECT_NE(e.left, 200 - 60);
    EXPECT_EQ(QFS_FaceCropRect(nullptr, 0, 10, 10, 15, &e), QFS_SEG_BADVALUE);
    QRECT crop = {0, 0, 300, 400};
    float s;
    ASSERT_EQ(QFS_FaceCropScale(&crop, 90, 0, 1.0f, &s), QFS_SEG_OK);
    EXPECT_FLOAT_EQ(s, 2.0f);
    QRECT src = {10, 20, 110, 220}, out;
    ASSERT_EQ(QFS_MapRect(&src, &out, 50, 50, 0, 0, 2.0f), QFS_SEG_OK);
    // The left edge maps to 10 / 2 = 5; the bottom maps to 220 / 2 = 110, which lies past the
    // 50-pixel output and is cut to 50.
    EXPECT_EQ(out.left, 5);
    EXPECT_EQ(out.bottom, 50);
    EXPECT_EQ(QFS_MapRect(&src, &out, 50, 50, 0, 0, 0.0f), QFS_SEG_NULL);
}

TEST(SegCrop, PrepareFacesTakesTheRollFromTheEyes)
{
    QRECT r = {10, 10, 60, 60};
    QPOINT p4[4] = {{20, 30}, {40, 30}, {22, 50}, {38, 50}};
    QFS_POINTSET ps = {p4, 4};
    QFS_SEGFACES src = {&r, nullptr, &ps, 1}, c;
    // The source carries no angles; QFS_PrepareFaces fills them in the copy from the first two
    // points, the eyes, which are level here at y = 30.
    ASSERT_EQ(QFS_CopyFaces(nullptr, &src, &c), 0);
    ASSERT_EQ(QFS_PrepareFaces(&c, 100, 100), QFS_SEG_OK);
    EXPECT_EQ(c.pi32Angle[0], 0);
    c.pPoints[0].pPoints[1] = QPOINT{20, 10};  // second eye straight above: 90 degrees
    QFS_PrepareFaces(&c, 100, 100);
    EXPECT_EQ(c.pi32Angle[0], 90);
    QFS_FreeFaces(nullptr, &c);
    QFS_SEGFACES none = {&r, nullptr, nullptr, 0};
    EXPECT_EQ(QFS_CopyFaces(nullptr, &none, &c), QFS_SEG_NOFACES);
}

}  // namespace

namespace {

TEST(SegCrop, CropsOfEveryCodeStayInsideTheImage)
{
    // 24-bit, packed and semi-planar images, crops reaching past every edge
    const int W = 64, H = 48;
    std::vector<uint8_t> bgr((size_t)((3 * W + 3) / 4 * 4) * H, 90), yuyv((size_t)W * 2 * H, 120), y(W * H, 100),
        c((size_t)W * H / 2, 128);
    QFS_SEGIMAGE imgs[3] = {};
    imgs[0] = QFS_SEGIMAGE{QFS_SEG_BGR24, W, H, {bgr.data()}, {(3 * W + 3) / 4 * 4}};
    imgs[1] = QFS_SEGIMAGE{QFS_SEG_YUYV, W, H, {yuyv.data()}, {2 * W}};
    imgs[2] = QFS_SEGIMAGE{QFS_SEG_NV21, W, H, {y.data(), c.data()}, {W, W}};
    // The rectangles reach past the top left corner, reach past the bottom right, cover the image
    // exactly, and lie wholly outside its 64 x 48 pixels.
    const QRECT rects[] = {{-20, -20, 30, 30}, {40, 30, 100, 90}, {0, 0, W, H}, {70, 60, 90, 80}};
    for (auto& im : imgs)
        for (const QRECT& r : rects)
            for (float s : {1.0f, 1.5f, 3.0f}) {
                QFS_SEGIMAGE out;
                const int32_t rc = QFS_CropFaceImage(nullptr, &im, &r, &out, s);
                EXPECT_TRUE(rc == 0 || rc == QFS_SEG_BADVALUE) << im.i32Code;
                // `out` starts uninitialised and is freed even after QFS_SEG_BADVALUE, so a failed
                // crop must still leave it in a state that can be freed.
                QFS_FreeSegImage(nullptr, &out);
            }
    QFS_SEGIMAGE out;
    EXPECT_EQ(QFS_CropFaceImage(nullptr, &imgs[0], &rects[0], &out, 0.0f), QFS_SEG_BADVALUE);
    EXPECT_EQ(QFS_CropFaceImage(nullptr, nullptr, &rects[0], &out, 1.0f), QFS_SEG_NULL);
}

}  // namespace
