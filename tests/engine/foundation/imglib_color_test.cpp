#include "qimg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct ColorImg {
    QIMG_IMAGE img{};
    ColorImg(uint32_t f, int w, int h)
    {
        EXPECT_EQ(QImg_AllocImage(nullptr, &img, f, w, h), QERR_NONE);
        EXPECT_EQ(QImg_ResolvePlanes(&img), QERR_NONE);
    }
    void fill(uint32_t v)
    {
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) QImg_SetPixel(&img, x, y, v);
    }
    ~ColorImg() { QImg_FreeImage(nullptr, &img); }
};

struct Samples {
    int16_t pos[2 * QIMG_SAMPLES_MAX];
    uint32_t col[QIMG_SAMPLES_MAX];
    QIMG_SAMPLES s{pos, col, 0};
};

uint32_t ycc(int y, int cb, int cr)
{
    return (uint32_t)y << 16 | (uint32_t)cb << 8 | (uint32_t)cr;
}

TEST(ImgSkinSamples, GridAndEllipseOfAFaceBox)
{
    ColorImg im(QIMG_YCBCR24, 200, 200);
    im.fill(ycc(100, 120, 150));
    Samples sm;
    QRECT r{0, 0, 160, 160};
    ASSERT_EQ(QImg_SampleSkinColors(&im.img, &r, 2, &sm.s), QERR_NONE);
    ASSERT_GT(sm.s.count, 0);
    bool centre = false;
    for (int i = 0; i < sm.s.count; ++i) {
        int x = sm.pos[2 * i], y = sm.pos[2 * i + 1];
        EXPECT_EQ(x % 10, 0);
        EXPECT_EQ(y % 10, 0);
        EXPECT_GE(x, 20);
        EXPECT_LE(x, 130);
        EXPECT_GE(y, 20);
        EXPECT_LE(y, 140);
        // inside the ellipse of centre (80, 80) and half axes 60
        EXPECT_LE((x - 80) * (x - 80) + (y - 80) * (y - 80), 3600);
        centre |= x == 80 && y == 80;
        EXPECT_EQ(sm.col[i], ycc(100, 120, 150));
    }
    EXPECT_TRUE(centre);
    EXPECT_TRUE(sm.pos[0] == 80 || sm.pos[1] == 20);  // the top of the ellipse comes first
    // the same through an RGB image of that colour
    ColorImg bgr(QIMG_BGR24, 200, 200);
    uint32_t rgb = QImg_YCbCrToRGBValue(ycc(100, 120, 150));
    bgr.fill((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16));  // B, G, R bytes
    Samples s2;
    ASSERT_EQ(QImg_SampleSkinColors(&bgr.img, &r, 2, &s2.s), QERR_NONE);
    EXPECT_EQ(s2.s.count, sm.s.count);
    EXPECT_EQ(s2.col[0], QImg_RGBToYCbCrValue(rgb));
    // the call order with the samples before the margin gives the same
    Samples s3;
    ASSERT_EQ(QImg_SampleSkinColors(&im.img, &r, &s3.s, 2), QERR_NONE);
    EXPECT_EQ(s3.s.count, sm.s.count);
}

TEST(ImgSkinSamples, ColourGate)
{
    struct {
        uint32_t c;
        bool kept;
    } cases[] = {{ycc(100, 140, 140), true},  {ycc(100, 141, 150), false}, {ycc(100, 130, 129), false},
                 {ycc(31, 120, 150), false},  {ycc(32, 120, 150), true},   {ycc(100, 74, 150), false},
                 {ycc(100, 120, 190), false}, {ycc(100, 100, 128), true}};
    for (auto& c : cases) {
        ColorImg im(QIMG_YCBCR24, 40, 40);
        im.fill(c.c);
        Samples sm;
        QRECT r{0, 0, 40, 40};
        int rc = QImg_SampleSkinColors(&im.img, &r, 1, &sm.s);
        EXPECT_EQ(rc, c.kept ? 0 : QERR_NOTHING) << std::hex << c.c;
        EXPECT_EQ(sm.s.count > 0, c.kept);
    }
    // a box with no room leaves no sample and succeeds
    ColorImg im(QIMG_YCBCR24, 40, 40);
    im.fill(ycc(100, 120, 150));
    Samples sm;
    QRECT r{0, 0, 16, 16};
    EXPECT_EQ(QImg_SampleSkinColors(&im.img, &r, 8, &sm.s), QERR_NONE);
    EXPECT_EQ(sm.s.count, 0);
}

TEST(ImgSkinSamples, PruneKeepsTheNearestNinetyPercent)
{
    Samples sm;
    for (int i = 0; i < 10; ++i) {
        sm.pos[2 * i] = (int16_t)i;
        sm.pos[2 * i + 1] = 0;
        sm.col[i] = ycc(100, 120, 150 - i);  // distance 4 i^2
    }
    sm.col[3] = ycc(250, 100, 180);  // far away but very bright
    sm.col[9] = ycc(100, 60, 100);   // farthest: dropped with the last 10 percent
    sm.s.count = 10;
    ASSERT_EQ(QImg_PruneColorSamples(nullptr, ycc(100, 120, 150), &sm.s, 0), QERR_NONE);
    ASSERT_LE(sm.s.count, 9);
    // nearest first; those within 512 kept, then the bright far one
    std::vector<int> xs;
    for (int i = 0; i < sm.s.count; ++i) xs.push_back(sm.pos[2 * i]);
    EXPECT_EQ(xs, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 3}));
    // thinning keeps samples spread by distance
    Samples t;
    for (int i = 0; i < 10; ++i) {
        t.pos[2 * i] = (int16_t)i;
        t.col[i] = ycc(100, 120, 150 - i);
    }
    t.s.count = 10;
    ASSERT_EQ(QImg_PruneColorSamples(nullptr, ycc(100, 120, 150), &t.s, 40), QERR_NONE);
    // distances 0, 4, 16, 36, 64, ...: kept when d >= 40 * kept
    std::vector<int> kept;
    for (int i = 0; i < t.s.count; ++i) kept.push_back(t.pos[2 * i]);
    EXPECT_EQ(kept, (std::vector<int>{0, 4, 5, 6, 7, 8}));
    std::vector<uint64_t> tiny(4);
    QMEM_HANDLE pool = QMem_CreatePool(tiny.data(), 32);
    EXPECT_EQ(QImg_PruneColorSamples(pool, 0, &t.s, 0), QERR_NO_MEMORY);
    QMem_ReleasePool(pool);
}

TEST(ImgSkinSamples, ChannelStats)
{
    std::vector<uint32_t> c;
    for (int i = 0; i < 7; ++i) c.push_back(ycc(50 + i, 100, 140 + (i % 2) * 8));
    uint32_t v = QImg_SampleChannelStats(nullptr, c.data(), (int)c.size());
    EXPECT_EQ((v >> 16) & 0xFF, 53u);
    EXPECT_EQ((v >> 8) & 0xFF, 102u);
    EXPECT_EQ(v & 0xFF, 142u);  // bins 35 (four) and 37 (three)
    std::vector<uint32_t> many(300, ycc(90, 100, 140));
    EXPECT_EQ(QImg_SampleChannelStats(nullptr, many.data(), 300), ycc(90, 102, 142));
}

TEST(ImgHistograms, CumulativeOverTheCentralHalf)
{
    ColorImg im(QIMG_BGR24, 20, 20);
    im.fill(0x0A141E);  // bytes 10, 20, 30: B = 10, G = 20, R = 30
    std::vector<int32_t> h(768, 0);
    QRECT r{0, 0, 20, 20};
    ASSERT_EQ(QImg_RegionCumHistogram(nullptr, &im.img, &r, h.data()), QERR_NONE);
    EXPECT_EQ(h[29], 0);
    EXPECT_EQ(h[30], 100);  // 10 x 10 central pixels
    EXPECT_EQ(h[255], 100);
    EXPECT_EQ(h[256 + 20], 100);
    EXPECT_EQ(h[512 + 9], 0);
    EXPECT_EQ(h[512 + 10], 100);
}

TEST(ImgHistograms, SampledRegionSteps)
{
    // luma equal to the column (to 255), neutral chroma: R = G = B = Y
    ColorImg im(QIMG_YCBCR24, 300, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 300; ++x) QImg_SetPixel(&im.img, x, y, ycc(x < 255 ? x : 255, 128, 128));
    std::vector<int32_t> h(768, 0);
    QRECT r{0, 0, 300, 8};
    ASSERT_EQ(QImg_SampledRegionHistogram(nullptr, &im.img, &r, h.data()), QERR_NONE);
    // samples 32..95 of 128 across (step 600 / 256): columns 75 .. 222; 4 central rows
    EXPECT_EQ(h[74], 0);
    EXPECT_EQ(h[75], 4);
    EXPECT_EQ(h[221], 252);
    EXPECT_EQ(h[222], 256);
}

// Packed 4:2:2 block means for uneven steps and for blocks a multiple of 8
// wide (summed sixteen bytes at a time): each output the mean of the pixel
// values (luma and pair chroma) of its block, truncated.
TEST(ImgSampled, YuyvBlockMeansForEveryStep)
{
    constexpr int kW = 1040, kH = 37;  // a row of 130 blocks of 8 x 8, more than one run of them
    ColorImg yuyv(QIMG_YUYV, kW, kH);
    uint32_t seed = 9;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 2 * kW; ++x)
            yuyv.img.data[y * yuyv.img.pitch[0] + x] = (uint8_t)((seed = seed * 69069u + 1u) >> 24);
    for (auto [sx, sy] : {std::pair{3, 2}, std::pair{4, 4}, std::pair{1, 3}, std::pair{2, 1}, std::pair{5, 3},
                          std::pair{8, 8}, std::pair{16, 16}, std::pair{16, 5}, std::pair{24, 3}, std::pair{8, 1}}) {
        const int ow = (kW / sx) & ~1, oh = kH / sy;
        ColorImg out(QIMG_YCBCR24, kW, kH);
        out.fill(ycc(1, 2, 3));
        QImg_ToYCbCr24Sampled(&yuyv.img, &out.img, sx, sy);
        for (int j = 0; j < oh; ++j)
            for (int i = 0; i < ow; ++i) {
                uint32_t s3[3] = {0, 0, 0};
                for (int r = 0; r < sy; ++r)
                    for (int k = 0; k < sx; ++k) {
                        const uint32_t v = QImg_GetPixel(&yuyv.img, i * sx + k, j * sy + r);
                        for (int c = 0; c < 3; ++c) s3[c] += (v >> (16 - 8 * c)) & 0xFF;
                    }
                const uint32_t a = (uint32_t)(sx * sy);
                ASSERT_EQ(QImg_GetPixel(&out.img, i, j), ycc(s3[0] / a, s3[1] / a, s3[2] / a))
                    << sx << "x" << sy << " at " << i << "," << j;
            }
    }
}

TEST(ImgSampled, PointSamplesRgbAndAveragesYuyv)
{
    ColorImg bgr(QIMG_BGR24, 8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            QImg_SetPixel(&bgr.img, x, y, (uint32_t)(x * 30) << 16 | 0x4000 | (uint32_t)(y * 50));
    ColorImg out(QIMG_YCBCR24, 4, 2);
    QImg_ToYCbCr24Sampled(&bgr.img, &out.img, 2, 2);
    uint32_t v = QImg_GetPixel(&bgr.img, 2, 2);
    uint32_t rgb = (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16);
    EXPECT_EQ(QImg_GetPixel(&out.img, 1, 1), QImg_RGBToYCbCrValue(rgb));

    ColorImg yuyv(QIMG_YUYV, 8, 2);
    for (int x = 0; x < 8; ++x) {
        yuyv.img.data[2 * x] = (uint8_t)(10 * x);
        yuyv.img.data[yuyv.img.pitch[0] + 2 * x] = (uint8_t)(10 * x + 4);
    }
    for (int p = 0; p < 4; ++p) {
        yuyv.img.data[4 * p + 1] = (uint8_t)(100 + p);
        yuyv.img.data[4 * p + 3] = 150;
        yuyv.img.data[yuyv.img.pitch[0] + 4 * p + 1] = (uint8_t)(110 + p);
        yuyv.img.data[yuyv.img.pitch[0] + 4 * p + 3] = 160;
    }
    ColorImg o2(QIMG_YCBCR24, 4, 1);
    QImg_ToYCbCr24Sampled(&yuyv.img, &o2.img, 2, 2);
    // pixel 1 covers columns 2, 3 (pair 1): Y (20 + 30 + 24 + 34) / 4 = 27
    EXPECT_EQ(QImg_GetPixel(&o2.img, 1, 0), ycc(27, (101 * 2 + 111 * 2) / 4, 155));
    // steps of one: every pixel's own luma and its pair's chroma
    ColorImg o1(QIMG_YCBCR24, 8, 2);
    QImg_ToYCbCr24Sampled(&yuyv.img, &o1.img, 1, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(QImg_GetPixel(&o1.img, x, y), ycc(10 * x + 4 * y, 100 + 10 * y + x / 2, 150 + 10 * y))
                << x << "," << y;
    // steps below 2 along a subsampled axis give 0 for planar 4:2:0
    ColorImg nv(QIMG_NV12, 4, 4);
    nv.fill(ycc(90, 100, 110));
    ColorImg o3(QIMG_YCBCR24, 2, 2);
    o3.fill(ycc(1, 1, 1));
    QImg_ToYCbCr24Sampled(&nv.img, &o3.img, 2, 1);
    EXPECT_EQ(QImg_GetPixel(&o3.img, 0, 0), 0u);
    QImg_ToYCbCr24Sampled(&nv.img, &o3.img, 2, 2);
    EXPECT_EQ(QImg_GetPixel(&o3.img, 1, 1), ycc(90, 100, 110));
    // the YUYV-to-YUYV downscale
    ColorImg half(QIMG_YUYV, 4, 1);
    QImg_ToYCbCr24Sampled(&yuyv.img, &half.img, 2, 2);
    EXPECT_EQ(half.img.data[0], (0 + 10 + 4 + 14) / 4);
    EXPECT_EQ(half.img.data[2], (20 + 30 + 24 + 34) / 4);
    EXPECT_EQ(half.img.data[1], (100 + 101 + 110 + 111) / 4);
}

}  // namespace
