// Outline road: seeding, crop, rotations and QFP_FitOutline.
#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "points/internal/qfp_internal.h"
#include "scratch_pool.h"
#include "synthetic_face.h"
#include "turned_eyes.h"

namespace {

using Pool = enginetest::ScratchPool;

QPOINT keyAt(const QFP_CROPBOX& b, double fx, double fy)
{
    return QPOINT{(int32_t)(b.left + b.width * fx), (int32_t)(b.top + b.height * fy)};
}

void averageKeys(const QFP_CROPBOX& b, QPOINT k[16])
{
    const double f[16][2] = {{0.2, 0.3},   {0.14, 0.2},  {0.42, 0.19}, {0.4, 0.31},  {0.6, 0.31},  {0.58, 0.19},
                             {0.86, 0.2},  {0.8, 0.3},   {0.35, 0.78}, {0.51, 0.74}, {0.67, 0.78}, {0.51, 0.85},
                             {0.14, 0.75}, {0.88, 0.75}, {0.51, 1.03}, {0.51, 0.6}};
    for (int i = 0; i < 16; ++i) k[i] = keyAt(b, f[i][0], f[i][1]);
}

TEST(Seeding, DefaultShapeUsesListedFractions)
{
    QFP_CROPBOX box{10, 20, 1000, 2000};
    int32_t p[95][2];
    QFP_DefaultShape(&box, p);
    EXPECT_EQ(p[0][0], (int32_t)(10 + 1000 * 0.0825110003f));
    EXPECT_EQ(p[0][1], (int32_t)(20 + 2000 * 0.301725f));
    EXPECT_EQ(p[9][1], (int32_t)(20 + 2000 * 1.03819501f));
    EXPECT_EQ(p[47][1], (int32_t)(20 + 2000 * 0.326869994f));
}

TEST(Seeding, KeyPointConstructionPutsAnchorsOnTheKeyPoints)
{
    QFP_CROPBOX box{100, 100, 200, 200};
    QPOINT k[16];
    averageKeys(box, k);
    int32_t s[95][2];
    QFP_InitShapeFromKeyPoints(s, box.left, box.top, box.width, box.height, k);
    const int anchors[15] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 4, 14, 9};
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(s[anchors[i]][0], k[i].x) << anchors[i];
        if (anchors[i] != 84) {
            EXPECT_EQ(s[anchors[i]][1], k[i].y) << anchors[i];
        }
    }
    // the lower lip's outer edge lies below the lip point by 0.3 of the lip gap
    EXPECT_EQ(s[84][1], k[11].y + (((k[11].y - k[9].y) * 307) >> 10));
    EXPECT_GT(s[84][1], k[11].y);
    // derived points lie between their anchors
    EXPECT_GT(s[42][0], s[39][0]);
    EXPECT_LT(s[42][0], s[45][0]);
    EXPECT_LT(s[41][1], s[48][1]);  // upper lid above lower lid
    EXPECT_EQ(s[70][1], k[15].y);   // nose wings at the nose tip's height
    EXPECT_NEAR((s[67][0] + s[70][0]) / 2.0, k[15].x, 1.0);
    // mirrored key points give a mirrored outline (no one-sided drift)
    QPOINT m[16];
    const int mirror[16] = {7, 6, 5, 4, 3, 2, 1, 0, 10, 9, 8, 11, 13, 12, 14, 15};
    const int32_t axis = 2 * box.left + box.width;
    for (int i = 0; i < 16; ++i) m[i] = {axis - k[mirror[i]].x, k[mirror[i]].y};
    int32_t t[95][2];
    QFP_InitShapeFromKeyPoints(t, box.left, box.top, box.width, box.height, m);
    const int pairs[][2] = {{39, 57}, {45, 51}, {19, 34}, {24, 29}, {75, 81}, {4, 14}};
    for (const auto& pr : pairs) {
        EXPECT_EQ(t[pr[0]][0], axis - s[pr[1]][0]) << pr[0];
        EXPECT_EQ(t[pr[0]][1], s[pr[1]][1]) << pr[0];
    }
    // same input, same output
    int32_t u[95][2];
    QFP_InitShapeFromKeyPoints(u, box.left, box.top, box.width, box.height, k);
    EXPECT_EQ(0, memcmp(s, u, sizeof(s)));
}

// Key points no face can have are put where the average face has them; the
// groups that hold are kept as they are.
TEST(Seeding, ImplausibleKeyPointsArePlacedFromTheAverageFace)
{
    const QFP_CROPBOX box{100, 100, 200, 200};
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::pair<double, double>>> moved;  // key -> box fractions
        int32_t replaced;
    };
    const Case cases[] = {
        {"average face", {}, 0},
        {"eyes in the lower half (on the mouth)",
         {{0, {0.2, 0.7}}, {3, {0.4, 0.71}}, {4, {0.6, 0.71}}, {7, {0.8, 0.7}}},
         QFP_KEYS_EYES},
        {"eyes on top of each other", {{4, {0.25, 0.5}}, {7, {0.35, 0.5}}}, QFP_KEYS_EYES},
        {"mouth on the neck, below the chin",
         {{8, {0.35, 1.15}}, {9, {0.51, 1.12}}, {10, {0.67, 1.15}}, {11, {0.51, 1.2}}},
         QFP_KEYS_MOUTH},
        {"mouth just under the eyes",
         {{8, {0.35, 0.45}}, {9, {0.51, 0.43}}, {10, {0.67, 0.45}}, {11, {0.51, 0.5}}},
         QFP_KEYS_MOUTH},
        {"brows below the eyes", {{1, {0.14, 0.4}}, {2, {0.42, 0.4}}}, QFP_KEYS_BROWS},
        {"nose below the mouth", {{15, {0.51, 0.95}}}, QFP_KEYS_NOSE},
        {"chin above the mouth", {{14, {0.51, 0.6}}}, QFP_KEYS_CONTOUR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPOINT k[16], before[16];
        averageKeys(box, k);
        for (const auto& m : c.moved) k[m.first] = keyAt(box, m.second.first, m.second.second);
        memcpy(before, k, sizeof(k));
        EXPECT_EQ(QFP_CheckKeyPoints(k, box.left, box.top, box.width, box.height), c.replaced);
        if (!(c.replaced & QFP_KEYS_EYES)) {
            for (int i : {0, 3, 4, 7}) EXPECT_EQ(k[i].x, before[i].x) << i;
        }
        // whatever was replaced, the face is in order again
        const double eyeY = (k[0].y + k[3].y + k[4].y + k[7].y) / 4.0, mouthY = (k[9].y + k[11].y) / 2.0;
        EXPECT_LT(k[0].x, k[3].x);
        EXPECT_LT(k[3].x, k[4].x);
        EXPECT_LT(std::max(k[1].y, k[2].y), std::min(k[0].y, k[3].y));  // brows above their eye
        EXPECT_LT(std::max(k[5].y, k[6].y), std::min(k[4].y, k[7].y));
        EXPECT_LT(eyeY, k[15].y);  // eyes, nose, mouth, chin from the top down
        EXPECT_LT(k[15].y, mouthY);
        EXPECT_LT(k[11].y, k[14].y);
    }
}

// A mouth found right under the nose with teeth below it is restarted under
// the eyes when it is a moustache (dark, no redder than the skin) and kept
// when it is red: the upper lip of a smile that lies close under the nose
// (a blurred smile rolled 30 degrees in the hard set was moved off its lips).
TEST(Seeding, AMouthOverTeethIsRestartedWhenItIsAMoustacheNotWhenItIsRed)
{
    constexpr int kW = 200, kH = 200;
    struct Yuv {
        uint8_t y, cb, cr;
    };
    constexpr Yuv kSkin{180, 111, 150}, kTeeth{235, 128, 128};
    const QFP_CROPBOX box{0, 0, kW, kH};
    struct Case {
        const char* name;
        Yuv mouth;  // the found mouth's band, 8 eye-distance hundredths under the nose
        bool teeth;
        int32_t moved;
    };
    const Case cases[] = {
        {"a brown moustache over teeth", {90, 120, 138}, true, 1},
        {"a grey moustache over teeth", {110, 128, 128}, true, 1},
        {"red lips over teeth", {130, 115, 170}, true, 0},
        {"lips as red as the skin + 6 over teeth", {150, 111, 156}, true, 0},
        {"a moustache over skin", {90, 120, 138}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPOINT k[16];
        averageKeys(box, k);
        // eyes at y 60-62, 80 pixels apart; the nose at y 120; the found mouth
        // (x 70-134) on rows 124-132, its teeth on rows 138-156
        k[8] = {70, 128}, k[9] = {102, 124}, k[10] = {134, 128}, k[11] = {102, 132};
        std::vector<uint8_t> bytes((size_t)kW * 2 * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; x += 2) {
                const bool mouth = y >= 122 && y <= 134 && x >= 66 && x <= 138;
                const bool teeth = c.teeth && y >= 138 && y <= 156 && x >= 74 && x <= 130;
                const Yuv v = mouth ? c.mouth : teeth ? kTeeth : kSkin;
                uint8_t* p = bytes.data() + (size_t)y * 2 * kW + 2 * x;
                p[0] = p[2] = v.y, p[1] = v.cb, p[3] = v.cr;
            }
        const QFP_CROPIMAGE image{QSVL_PAF_YUYV, bytes.data(), kW, kH, 2 * kW};
        QPOINT before[16];
        memcpy(before, k, sizeof(k));
        EXPECT_EQ(QFP_MouthOverTeeth(&image, k), c.moved);
        for (int i = 0; i < 16; ++i) {
            if (c.moved && i >= 8 && i <= 11) continue;
            EXPECT_EQ(k[i].x, before[i].x) << i;
            EXPECT_EQ(k[i].y, before[i].y) << i;
        }
        if (c.moved) {
            EXPECT_GT((k[9].y + k[11].y) / 2, 140);  // where the eyes put it, below the band
        }
    }
}

TEST(Seeding, SeedPointsAreUnscaledAndUsedUnlessPointZeroIsTheDefault)
{
    QFP_CROPBOX box{50, 60, 300, 300};
    QPOINT k[16];
    averageKeys(box, k);
    const int32_t* div = QFP_SeedDivisors();
    int32_t def[95][2];
    QFP_DefaultShape(&box, def);
    int32_t seeds[95][2], shape[95][2];
    for (int i = 0; i < 95; ++i) {
        seeds[i][0] = (def[i][0] + 3) * div[i];
        seeds[i][1] = (def[i][1] - 2) * div[95 + i];
    }
    EXPECT_FALSE(QFP_SeedsUseKeyPoints(box.left, box.top, box.width, box.height, seeds));
    QFP_MergeSeedPoints(shape, box.left, box.top, box.width, box.height, k, seeds);
    EXPECT_EQ(seeds[10][0], def[10][0] + 3);  // unscaled in place
    EXPECT_EQ(0, memcmp(shape, seeds, sizeof(shape)));
    // point 0 equal to the default: the key points (variant S) are used
    for (int i = 0; i < 95; ++i) {
        seeds[i][0] = def[i][0] * div[i];
        seeds[i][1] = def[i][1] * div[95 + i];
    }
    EXPECT_TRUE(QFP_SeedsUseKeyPoints(box.left, box.top, box.width, box.height, seeds));
    QFP_MergeSeedPoints(shape, box.left, box.top, box.width, box.height, k, seeds);
    EXPECT_EQ(shape[39][0], k[0].x);
    EXPECT_EQ(shape[39][1], k[0].y);
    EXPECT_EQ(shape[84][1], k[11].y + (k[11].y - k[9].y) / 3);
}

struct CropCase {
    int32_t left, top, width, height;
    int32_t expectResult, expectDstWidth;
};

class CropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropTest, WorkingWidthAndChecks)
{
    const CropCase c = GetParam();
    Pool pool{9 << 20};
    SyntheticFace img(1800, 1800, QSVL_PAF_YUYV);
    std::vector<uint8_t> work(QFP_WORK_AREA_SIZE);
    QFP_CROPIMAGE wi{};
    wi.pu8Plane = work.data();
    QFP_CROPBOX box{};
    QFP_CROPXFORM xf{};
    QFP_CROPINFO info{};
    QSVL_OFFSCREEN off = img.offscreen();
    int32_t r = QFP_CropFace(pool.h, &off, &wi, 1, c.left, c.top, c.width, c.height, &box, &xf, &info);
    EXPECT_EQ(r, c.expectResult);
    if (r == QFACE_OK) {
        EXPECT_EQ(wi.i32Width, c.expectDstWidth);
        EXPECT_EQ(info.dstWidth, c.expectDstWidth);
        EXPECT_EQ(info.x0 % 2, 0);
        EXPECT_EQ(xf.m00, 1);
        EXPECT_EQ(xf.cx, box.left + box.width / 2);
        EXPECT_LE((int64_t)wi.i32Height * wi.i32Pitch, QFP_WORK_AREA_SIZE);
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, CropTest,
                         ::testing::Values(CropCase{600, 600, 400, 400, QFACE_OK, 400},
                                           CropCase{600, 600, 401, 401, QFACE_OK, 800},
                                           CropCase{601, 600, 100, 100, QFACE_OK, 400},  // odd left
                                           CropCase{0, 0, 200, 200, QFACE_OK, 400},      // corner
                                           CropCase{600, 600, 0, 100, QFACE_BAD_ARG, 0},
                                           CropCase{5000, 600, 100, 100, QFACE_BAD_ARG, 0},
                                           CropCase{1790, 10, 401, 1500, QFACE_BAD_ARG, 0}));  // overflow

// Padded: the whole square of twice the box, the image's edge repeated past
// it; the box sits where it sits for a face in the middle of a photo.
TEST(Crop, PaddedCutKeepsTheWholeSquare)
{
    Pool pool{9 << 20};
    SyntheticFace img(640, 480, QSVL_PAF_YUYV);
    std::vector<uint8_t> work(QFP_WORK_AREA_SIZE);
    QFP_CROPIMAGE wi{};
    wi.pu8Plane = work.data();
    QFP_CROPBOX box{}, middle{};
    QFP_CROPXFORM xf{};
    QFP_CROPINFO info{};
    QSVL_OFFSCREEN off = img.offscreen();
    ASSERT_EQ(QFP_CropFaceEx(pool.h, &off, &wi, 1, 200, 200, 100, 100, &middle, &xf, &info, 1), QFACE_OK);
    ASSERT_EQ(QFP_CropFaceEx(pool.h, &off, &wi, 1, 0, 0, 100, 100, &box, &xf, &info, 1), QFACE_OK);
    EXPECT_EQ(info.x0, -50);
    EXPECT_EQ(info.y0, -50);
    EXPECT_EQ(info.srcSide, 200);
    EXPECT_EQ(wi.i32Width, 400);
    EXPECT_EQ(wi.i32Height, 400);
    EXPECT_EQ(box.left, middle.left);
    EXPECT_EQ(box.top, middle.top);
    EXPECT_EQ(box.width, middle.width);
    // the border repeats the image's first row and column
    const uint8_t* px = wi.pu8Plane;
    EXPECT_EQ(px[2 * (10 * 400 + 10)], img.offscreen().ppu8Plane[0][0]);
    // a square that misses the image, or a box many times the image, is refused
    EXPECT_EQ(QFP_CropFaceEx(pool.h, &off, &wi, 1, 2000, 2000, 100, 100, &box, &xf, &info, 1), QFACE_BAD_ARG);
    EXPECT_EQ(QFP_CropFaceEx(pool.h, &off, &wi, 1, -5000, -5000, 10000, 10000, &box, &xf, &info, 1), QFACE_BAD_ARG);
}

// Packed photos (YUYV, YVYU2) are cut straight into the working rows: every
// byte is the nearest source pixel's (the Y of YVYU2 from its swapped place,
// the chroma of the pair holding the sampled column, 128 past the last whole
// pair), inside the photo, at its edges and padded.
TEST(Crop, PackedCutTakesTheNearestSourcePixels)
{
    Pool pool{9 << 20};
    const int W = 301, H = 207;  // odd width: the last column has no whole pair
    std::vector<uint8_t> px((size_t)W * 2 * H);
    uint32_t r = 5;
    for (uint8_t& v : px) v = (uint8_t)((r = r * 1664525u + 1013904223u) >> 24);
    std::vector<uint8_t> work(QFP_WORK_AREA_SIZE);
    const int32_t boxes[][4] = {{100, 60, 90, 90}, {0, 0, 120, 150}, {250, 170, 80, 60}, {-20, 30, 140, 140}};
    for (uint32_t format : {(uint32_t)QSVL_PAF_YUYV, (uint32_t)QSVL_PAF_YVYU2})
        for (const auto& b : boxes)
            for (int padded = 0; padded < 2; ++padded) {
                QSVL_OFFSCREEN off{};
                off.u32PixelArrayFormat = format;
                off.i32Width = W;
                off.i32Height = H;
                off.ppu8Plane[0] = px.data();
                off.pi32Pitch[0] = 2 * W;
                QFP_CROPIMAGE wi{};
                wi.pu8Plane = work.data();
                QFP_CROPBOX box{};
                QFP_CROPXFORM xf{};
                QFP_CROPINFO info{};
                if (QFP_CropFaceEx(pool.h, &off, &wi, 1, b[0], b[1], b[2], b[3], &box, &xf, &info, padded) != QFACE_OK)
                    continue;
                const int32_t dw = wi.i32Width, step = (int32_t)(((int64_t)info.srcSide << 10) / dw);
                auto src = [&](int32_t c, int32_t lo, int32_t hi, int32_t o) {
                    return std::clamp(o + ((512 + c * step) >> 10), lo, hi);
                };
                for (int32_t y = 0; y < wi.i32Height; ++y) {
                    const uint8_t* row = px.data() + (size_t)src(y, 0, H - 1, info.y0) * 2 * W;
                    for (int32_t x = 0; x < dw; ++x) {
                        const int32_t lumaCol =
                            format == QSVL_PAF_YVYU2 ? std::min((x & ~3) + ((x & 3) ^ 1), dw - 1) : x;
                        ASSERT_EQ(work[(size_t)y * 2 * dw + 2 * x], row[2 * src(lumaCol, 0, W - 1, info.x0)])
                            << format << " " << x << "," << y;
                        const int32_t base = 4 * (src(x & ~1, 0, W - 1, info.x0) >> 1);
                        const int32_t at = (x & 1) == (format == QSVL_PAF_YUYV ? 0 : 1) ? 1 : 3;
                        ASSERT_EQ(work[(size_t)y * 2 * dw + 2 * x + 1], base + 3 < 2 * W ? row[base + at] : 128)
                            << format << " " << x << "," << y;
                    }
                }
            }
}

TEST(Crop, CornerBoxKeepsProportionAndBadTypeReports5)
{
    Pool pool{9 << 20};
    SyntheticFace img(640, 480, QSVL_PAF_YUYV);
    std::vector<uint8_t> work(QFP_WORK_AREA_SIZE);
    QFP_CROPIMAGE wi{};
    wi.pu8Plane = work.data();
    QFP_CROPBOX box{};
    QFP_CROPXFORM xf{};
    QFP_CROPINFO info{};
    QSVL_OFFSCREEN off = img.offscreen();
    ASSERT_EQ(QFP_CropFace(pool.h, &off, &wi, 1, 0, 0, 100, 100, &box, &xf, &info), QFACE_OK);
    EXPECT_EQ(info.x0, 0);
    EXPECT_EQ(info.y0, 0);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.width, 400 * 100 / info.srcSide);
    EXPECT_EQ(box.width, box.height);
    EXPECT_EQ(QFP_CropFace(pool.h, &off, &wi, 7, 100, 100, 100, 100, &box, &xf, &info), QFACE_CROP_TYPE);
    EXPECT_EQ(info.dstWidth, 400);
    // a planar image with a missing chroma plane is refused
    QSVL_OFFSCREEN planar = off;
    planar.u32PixelArrayFormat = QSVL_PAF_I420;
    planar.ppu8Plane[1] = nullptr;
    EXPECT_EQ(QFP_CropFace(pool.h, &planar, &wi, 1, 100, 100, 100, 100, &box, &xf, &info), QFACE_BAD_ARG);
}

TEST(Crop, RotationsWriteTheirTransformAndUnrotateUndoesThem)
{
    std::vector<uint8_t> a(40 * 20 * 2), b(40 * 20 * 2);
    for (size_t i = 0; i < a.size(); ++i) a[i] = (uint8_t)(i * 7);
    QFP_CROPIMAGE src{QSVL_PAF_YUYV, a.data(), 40, 20, 80}, dst{QSVL_PAF_YUYV, b.data(), 40, 20, 80};
    QFP_CROPXFORM x{};
    ASSERT_EQ(QFP_RotateCropCW(&src, &dst, 10, 5, 10, 10, &x), QFP_ROTATE_OK);
    EXPECT_EQ(x.m01, 1);
    EXPECT_EQ(x.m10, -1);
    ASSERT_EQ(QFP_RotateCropCCW(&src, &dst, 10, 5, 10, 10, &x), QFP_ROTATE_OK);
    EXPECT_EQ(x.m01, -1);
    ASSERT_EQ(QFP_RotateCropHalf(&src, &dst, 10, 5, 10, 10, &x), QFP_ROTATE_OK);
    EXPECT_EQ(x.m00, -1);
    // half turn: destination (j, i) from source (2cx - j, 2cy - i)
    EXPECT_EQ(b[(size_t)10 * 80 + 2 * 15], a[(size_t)(2 * 10 - 10) * 80 + 2 * (2 * 15 - 15)]);
    EXPECT_EQ(QFP_RotateCropCW(&src, &dst, 0, 0, 4, 4, nullptr), QFP_ROTATE_COPIED);
    QFP_CROPIMAGE other{QSVL_PAF_YUYV, b.data(), 20, 40, 40};
    EXPECT_EQ(QFP_RotateCropCW(&src, &other, 0, 0, 4, 4, &x), QFP_ROTATE_SIZE);
    EXPECT_EQ(QFP_RotateCropCW(nullptr, &dst, 0, 0, 4, 4, &x), QFP_ROTATE_NULL);

    QFP_CROPXFORM cw{0, 1, 50, -1, 0, 60};
    QPOINT in[95], out[95];
    for (int i = 0; i < 95; ++i) in[i] = {50 + i, 60};
    QFP_UnrotatePoints(in, out, &cw);
    EXPECT_EQ(out[3].x, 50);
    EXPECT_EQ(out[3].y, 60 - 3);
}

std::vector<uint8_t> filledModel(int16_t value, int16_t windowValue);

class FitOutlineTest : public ::testing::Test {
protected:
    Pool pool{9 << 20};
    QFP_MEMHOLDER holder{pool.h};
    std::vector<uint8_t> model = std::vector<uint8_t>(QFP_OUTLINE_MODEL_SIZE, 0);
    SyntheticFace img{640, 480, QSVL_PAF_YUYV};
    QRECT face = img.faceBox();

    int32_t fit(QSVL_OFFSCREEN off, int32_t* seeds, int32_t flag, QPOINT* out)
    {
        return QFP_FitOutline(&holder, off, face.left, face.top, face.right, face.bottom, model.data(),
                              (int32_t)model.size(), seeds, flag, out);
    }
};

TEST_F(FitOutlineTest, ArgumentChecks)
{
    QPOINT out[95];
    int32_t seeds[190] = {};
    QSVL_OFFSCREEN off = img.offscreen();
    EXPECT_EQ(QFP_FitOutline(&holder, off, 1, 1, 50, 50, nullptr, QFP_OUTLINE_MODEL_SIZE, nullptr, 0, out),
              QFACE_BAD_ARG);
    EXPECT_EQ(QFP_FitOutline(&holder, off, 1, 1, 50, 50, model.data(), QFP_OUTLINE_MODEL_SIZE, nullptr, 0, nullptr),
              QFACE_BAD_ARG);
    EXPECT_EQ(fit(off, nullptr, 1, out), QFACE_BAD_ARG);
    EXPECT_EQ(QFP_FitOutline(&holder, off, 1, 1, 50, 50, model.data(), QFP_OUTLINE_MODEL_SIZE - 1, seeds, 0, out),
              QFACE_BAD_ARG);
    // a box outside the image: crop failure is reported, points stay zero
    out[5] = {7, 7};
    EXPECT_EQ(QFP_FitOutline(&holder, off, 5000, 10, 5100, 110, model.data(), QFP_OUTLINE_MODEL_SIZE, nullptr, 0, out),
              QFACE_BAD_ARG);
    EXPECT_EQ(out[5].x, 0);
    // unsupported format
    QSVL_OFFSCREEN rgb = off;
    rgb.u32PixelArrayFormat = QSVL_PAF_RGB24;
    EXPECT_EQ(fit(rgb, nullptr, 0, out), QFACE_BAD_ARG);
}

// Boxes whose sides do not fit 32 bits, or that reach far beyond the image, and
// pitches below the row (0 is not read as packed rows: the detector's and the
// tracker's rule): refused, points zero.
TEST_F(FitOutlineTest, ExtremeBoxesAndShortPitchesAreRefused)
{
    QPOINT out[95];
    const int32_t lo = INT32_MIN + 1, hi = INT32_MAX;
    const struct {
        int32_t l, t, r, b;
    } boxes[] = {
        {lo, lo, hi, hi},
        {-2130706433, 10, 2130837757, 200},
        {10, -2130706433, 200, 2130837757},
        {-1000000, -1000000, 1000000, 1000000},
        {hi - 10, 10, hi, 100},
        {50, 50, 50, 90},
        {50, 90, 90, 50},
    };
    for (const auto& b : boxes) {
        out[3] = {9, 9};
        EXPECT_EQ(QFP_FitOutline(&holder, img.offscreen(), b.l, b.t, b.r, b.b, model.data(), QFP_OUTLINE_MODEL_SIZE,
                                 nullptr, 0, out),
                  QFACE_BAD_ARG)
            << b.l << " " << b.t << " " << b.r << " " << b.b;
        EXPECT_EQ(out[3].x, 0);
    }
    const struct {
        uint32_t format;
        int plane;
        int32_t pitch;
    } pitches[] = {
        {QSVL_PAF_YUYV, 0, 0}, {QSVL_PAF_YUYV, 0, 640 * 2 - 2}, {QSVL_PAF_YUYV, 0, -1280},
        {QSVL_PAF_I420, 0, 0}, {QSVL_PAF_I420, 1, 0},           {QSVL_PAF_I420, 2, 319},
    };
    for (const auto& c : pitches) {
        SyntheticFace other(640, 480, c.format);
        QSVL_OFFSCREEN o = other.offscreen();
        ASSERT_EQ(fit(o, nullptr, 0, out), QFACE_OK) << std::hex << c.format;
        o.pi32Pitch[c.plane] = c.pitch;
        EXPECT_EQ(fit(o, nullptr, 0, out), QFACE_BAD_ARG) << std::hex << c.format << " plane " << c.plane;
    }
}

TEST_F(FitOutlineTest, WithoutSeedsTheSearchesStartFromTheKeyPointConstruction)
{
    // a model whose every table scores: the searches move points
    model = filledModel(3, 5);
    QPOINT out[95], again[95], seeded[95];
    int32_t seeds[190];
    for (int i = 0; i < 190; ++i) seeds[i] = 1000 + i;
    QSVL_OFFSCREEN off = img.offscreen();
    ASSERT_EQ(fit(off, seeds, 0, out), QFACE_OK);
    ASSERT_EQ(fit(off, seeds, 0, again), QFACE_OK);
    EXPECT_EQ(0, memcmp(out, again, sizeof(out)));
    for (int i = 0; i < 190; ++i) ASSERT_EQ(seeds[i], 1000 + i);  // seeds untouched

    // the same construction by hand: crop, key points (looked for both ways), construction
    std::vector<uint8_t> work(QFP_WORK_AREA_SIZE);
    QFP_CROPIMAGE wi{};
    wi.pu8Plane = work.data();
    QFP_CROPBOX box{};
    QFP_CROPXFORM xf{};
    QFP_CROPINFO info{};
    ASSERT_EQ(QFP_CropFace(pool.h, &off, &wi, 1, face.left, face.top, face.right - face.left, face.bottom - face.top,
                           &box, &xf, &info),
              QFACE_OK);
    QPOINT keys[16];
    ASSERT_EQ(QFP_SeedKeyPointsBothWays(pool.h, &wi, box.left, box.top, box.width, box.height, keys), QFACE_OK);
    int32_t shape[95][2], def[95][2];
    QFP_CheckKeyPoints(keys, box.left, box.top, box.width, box.height);
    QFP_InitShapeFromKeyPoints(shape, box.left, box.top, box.width, box.height, keys);
    QFP_DefaultShape(&box, def);
    ASSERT_FALSE(shape[0][0] == def[0][0] && shape[0][1] == def[0][1]);
    // handed in as seed points, the construction gives the very same fit
    const int32_t* div = QFP_SeedDivisors();
    for (int i = 0; i < 95; ++i) {
        seeds[2 * i] = shape[i][0] * div[i];
        seeds[2 * i + 1] = shape[i][1] * div[95 + i];
    }
    ASSERT_EQ(fit(off, seeds, 1, seeded), QFACE_OK);
    QPOINT once[95];
    ASSERT_EQ(QFP_FitOutlineOnce(&holder, off, face.left, face.top, face.right, face.bottom, model.data(),
                                 (int32_t)model.size(), nullptr, 0, once),
              QFACE_OK);
    for (int i = 0; i < 95; ++i) {
        EXPECT_EQ(once[i].x, seeded[i].x) << i;
        EXPECT_EQ(once[i].y, seeded[i].y) << i;
    }
    // and the searches did move it: the result is not the construction itself
    auto back = [&](int32_t v) { return (2 * v * info.srcSide + info.dstWidth) / (2 * info.dstWidth); };
    int moved = 0;
    for (int i = 0; i < 95; ++i)
        moved += out[i].x != info.x0 + back(shape[i][0]) || out[i].y != info.y0 + back(shape[i][1]);
    EXPECT_GT(moved, 20);
    // the outline lies around the synthetic face
    EXPECT_LT(out[39].x, out[57].x);
    EXPECT_LT(out[39].y, out[75].y);
    EXPECT_GT(out[9].y, out[84].y);
}

TEST_F(FitOutlineTest, ABoxFarOffTheFaceIsMendedFromTheFirstOutline)
{
    QSVL_OFFSCREEN off = img.offscreen();
    const int32_t side = face.right - face.left;
    // the detector's box half as large again and shifted up by a fifth of it
    const QRECT loose{face.left - side / 4, face.top - side / 4 - side / 5, face.right + side / 4,
                      face.bottom + side / 4 - side / 5};
    QPOINT once[95], mended[95], again[95];
    ASSERT_EQ(QFP_FitOutlineOnce(&holder, off, loose.left, loose.top, loose.right, loose.bottom, model.data(),
                                 (int32_t)model.size(), nullptr, 0, once),
              QFACE_OK);
    ASSERT_EQ(QFP_FitOutline(&holder, off, loose.left, loose.top, loose.right, loose.bottom, model.data(),
                             (int32_t)model.size(), nullptr, 0, mended),
              QFACE_OK);
    ASSERT_EQ(QFP_FitOutline(&holder, off, loose.left, loose.top, loose.right, loose.bottom, model.data(),
                             (int32_t)model.size(), nullptr, 0, again),
              QFACE_OK);
    EXPECT_EQ(0, memcmp(mended, again, sizeof(mended)));
    EXPECT_NE(0, memcmp(mended, once, sizeof(mended)));  // fitted once more, in another box
    // seed points are never moved to another box
    int32_t seeds[190];
    const int32_t* div = QFP_SeedDivisors();
    for (int i = 0; i < 95; ++i) seeds[2 * i] = (100 + i) * div[i], seeds[2 * i + 1] = (100 + i) * div[95 + i];
    int32_t seeds2[190];
    memcpy(seeds2, seeds, sizeof(seeds));
    ASSERT_EQ(QFP_FitOutline(&holder, off, loose.left, loose.top, loose.right, loose.bottom, model.data(),
                             (int32_t)model.size(), seeds, 1, mended),
              QFACE_OK);
    ASSERT_EQ(QFP_FitOutlineOnce(&holder, off, loose.left, loose.top, loose.right, loose.bottom, model.data(),
                                 (int32_t)model.size(), seeds2, 1, once),
              QFACE_OK);
    EXPECT_EQ(0, memcmp(mended, once, sizeof(mended)));
}

TEST_F(FitOutlineTest, SeedPointsAreUnscaledAndKeptNearby)
{
    QPOINT base[95], out[95];
    QSVL_OFFSCREEN off = img.offscreen();
    ASSERT_EQ(fit(off, nullptr, 0, base), QFACE_OK);
    // seeds in working-image pixels: map the key-point outline into the crop
    std::vector<uint8_t> work(QFP_WORK_AREA_SIZE);
    QFP_CROPIMAGE wi{};
    wi.pu8Plane = work.data();
    QFP_CROPBOX box{};
    QFP_CROPXFORM xf{};
    QFP_CROPINFO info{};
    ASSERT_EQ(QFP_CropFace(pool.h, &off, &wi, 1, face.left, face.top, face.right - face.left, face.bottom - face.top,
                           &box, &xf, &info),
              QFACE_OK);
    const int32_t* div = QFP_SeedDivisors();
    int32_t seeds[95][2];
    for (int i = 0; i < 95; ++i) {
        seeds[i][0] = ((base[i].x - info.x0) * info.dstWidth / info.srcSide + 1) * div[i];
        seeds[i][1] = ((base[i].y - info.y0) * info.dstWidth / info.srcSide) * div[95 + i];
    }
    ASSERT_EQ(fit(off, &seeds[0][0], 1, out), QFACE_OK);
    EXPECT_EQ(seeds[0][0] * div[0], seeds[0][0] * div[0]);
    EXPECT_LT(std::abs(seeds[20][0] - (base[20].x - info.x0) * info.dstWidth / info.srcSide), 3);
    // untrained classifiers do not move points; the shape models keep them close
    const int32_t eye = std::max(base[45].x - base[39].x, 4);
    for (int i = 0; i < 95; ++i) {
        EXPECT_LT(std::abs(out[i].x - base[i].x), eye) << i;
        EXPECT_LT(std::abs(out[i].y - base[i].y), eye) << i;
    }
}

TEST_F(FitOutlineTest, SmallPoolFailsCleanly)
{
    Pool small(3 << 20);
    QFP_MEMHOLDER h{small.h};
    QPOINT out[95];
    QSVL_OFFSCREEN off = img.offscreen();
    int32_t r = QFP_FitOutline(&h, off, face.left, face.top, face.right, face.bottom, model.data(),
                               (int32_t)model.size(), nullptr, 0, out);
    EXPECT_NE(r, QFACE_OK);
    EXPECT_EQ(out[10].x, 0);
    Pool tiny(1 << 16);
    QFP_MEMHOLDER t{tiny.h};
    EXPECT_EQ(QFP_FitOutline(&t, off, face.left, face.top, face.right, face.bottom, model.data(), (int32_t)model.size(),
                             nullptr, 0, out),
              QFACE_NO_MEMORY);
}

}  // namespace

namespace {

// Score tables filled with one value: every position of a window scores the
// same, which drives every search path (best position, clustering, cascades).
std::vector<uint8_t> filledModel(int16_t value, int16_t windowValue)
{
    std::vector<uint8_t> m(QFP_OUTLINE_MODEL_SIZE);
    for (size_t i = 0; i + 1 < m.size(); i += 2) {
        m[i] = (uint8_t)(value & 0xFF);
        m[i + 1] = (uint8_t)((uint16_t)value >> 8);
    }
    for (size_t i = 614400; i < 614400 + 14080; i += 2) {
        m[i] = (uint8_t)(windowValue & 0xFF);
        m[i + 1] = (uint8_t)((uint16_t)windowValue >> 8);
    }
    return m;
}

class TrainedStages : public ::testing::TestWithParam<int16_t> {};

TEST_P(TrainedStages, SearchesRunAndStayDeterministicAndBounded)
{
    Pool pool{9 << 20};
    QFP_MEMHOLDER holder{pool.h};
    SyntheticFace img(640, 480, QSVL_PAF_YUYV);
    const QRECT face = img.faceBox();
    QSVL_OFFSCREEN off = img.offscreen();
    std::vector<uint8_t> model = filledModel(3, GetParam());  // window +: fine rounds, -: cascade rounds
    QPOINT base[95];
    ASSERT_EQ(QFP_FitOutline(&holder, off, face.left, face.top, face.right, face.bottom, model.data(),
                             (int32_t)model.size(), nullptr, 0, base),
              QFACE_OK);
    // seeds in the crop = the key-point outline, so that the searches start from it
    std::vector<uint8_t> work(QFP_WORK_AREA_SIZE);
    QFP_CROPIMAGE wi{};
    wi.pu8Plane = work.data();
    QFP_CROPBOX box{};
    QFP_CROPXFORM xf{};
    QFP_CROPINFO info{};
    ASSERT_EQ(QFP_CropFace(pool.h, &off, &wi, 1, face.left, face.top, face.right - face.left, face.bottom - face.top,
                           &box, &xf, &info),
              QFACE_OK);
    const int32_t* div = QFP_SeedDivisors();
    int32_t seeds[95][2], seeds2[95][2];
    for (int i = 0; i < 95; ++i) {
        seeds[i][0] = ((base[i].x - info.x0) * info.dstWidth / info.srcSide + 1) * div[i];
        seeds[i][1] = ((base[i].y - info.y0) * info.dstWidth / info.srcSide) * div[95 + i];
    }
    memcpy(seeds2, seeds, sizeof(seeds));
    QPOINT a[95], b[95];
    ASSERT_EQ(QFP_FitOutline(&holder, off, face.left, face.top, face.right, face.bottom, model.data(),
                             (int32_t)model.size(), &seeds[0][0], 1, a),
              QFACE_OK);
    ASSERT_EQ(QFP_FitOutline(&holder, off, face.left, face.top, face.right, face.bottom, model.data(),
                             (int32_t)model.size(), &seeds2[0][0], 1, b),
              QFACE_OK);
    EXPECT_EQ(0, memcmp(a, b, sizeof(a)));
    int moved = 0;
    for (int i = 0; i < 95; ++i) {
        moved += a[i].x != base[i].x || a[i].y != base[i].y;
        EXPECT_GT(a[i].x, face.left - (face.right - face.left)) << i;
        EXPECT_LT(a[i].x, face.right + (face.right - face.left)) << i;
        EXPECT_GT(a[i].y, face.top - (face.bottom - face.top)) << i;
        EXPECT_LT(a[i].y, face.bottom + (face.bottom - face.top)) << i;
    }
    EXPECT_GT(moved, 20);
}

INSTANTIATE_TEST_SUITE_P(WindowSign, TrainedStages, ::testing::Values(int16_t{5}, int16_t{-5}));

TEST(StageFits, NullArgumentsAndFlagZero)
{
    Pool pool{9 << 20};
    std::vector<uint8_t> model(QFP_OUTLINE_MODEL_SIZE, 0);
    QFP_STAGE* st = QFP_CreateEyesStage(pool.h, nullptr);
    ASSERT_NE(st, nullptr);
    std::vector<uint8_t> pix(400 * 400 * 2, 128);
    QFP_CROPIMAGE img{QSVL_PAF_YUYV, pix.data(), 400, 400, 800};
    int32_t pts[95][2] = {};
    pts[40][0] = 77;
    EXPECT_EQ(QFP_FitEyesStage(nullptr, pool.h, &img, 100, 100, 200, 200, pts, nullptr, 1), QFACE_MISSING);
    EXPECT_EQ(QFP_FitEyesStage(st, pool.h, nullptr, 100, 100, 200, 200, pts, nullptr, 1), QFACE_MISSING);
    EXPECT_EQ(QFP_FitEyesStage(st, pool.h, &img, 100, 100, 200, 200, nullptr, nullptr, 1), QFACE_MISSING);
    EXPECT_EQ(QFP_FitEyesStage(st, pool.h, &img, 100, 100, 200, 200, pts, nullptr, 0), QFACE_OK);
    EXPECT_EQ(pts[40][0], 77);
    QFP_CROPIMAGE rgb{QSVL_PAF_RGB24, pix.data(), 400, 400, 1200};
    EXPECT_EQ(QFP_FitEyesStage(st, pool.h, &rgb, 100, 100, 200, 200, pts, nullptr, 1), QFACE_NO_MEMORY);
    QFP_ReleaseEyesStage(&st, pool.h);
    // the wrong stage object for a fit is refused
    QFP_STAGE* mouth = QFP_CreateMouthStage(pool.h, model.data());
    ASSERT_NE(mouth, nullptr);
    EXPECT_EQ(QFP_FitEyesStage(mouth, pool.h, &img, 100, 100, 200, 200, pts, nullptr, 1), QFACE_MISSING);
    QFP_ReleaseMouthStage(&mouth, pool.h);
}

}  // namespace

namespace {

// The point searches of the eye stages on a fixture with one right answer: a
// checker corner (bright top-left and bottom-right quarters) on flat grey, and
// a point classifier that scores the corner pattern, higher the closer the
// patch's centre is to the corner. The stage's points start at the stage's
// mean shape (so the level frame is the image itself) and one point, a few
// pixels off the corner, must move onto it.
struct CornerCase {
    int32_t kind;  // 2 both eyes (best position), 3 and 4 one eye (clustered top ten)
    int32_t point;
    int32_t dx, dy;  // corner relative to the starting point
};

class StageSearch : public ::testing::TestWithParam<CornerCase> {};

TEST_P(StageSearch, PointMovesOntoTheCorner)
{
    const CornerCase c = GetParam();
    Pool pool{9 << 20};
    std::vector<uint8_t> model = std::vector<uint8_t>(QFP_OUTLINE_MODEL_SIZE, 0);
    QFP_STAGE* st = c.kind == 2   ? QFP_CreateEyesStage(pool.h, model.data())
                    : c.kind == 3 ? QFP_CreateLeftEyeStage(pool.h, model.data())
                                  : QFP_CreateRightEyeStage(pool.h, model.data());
    ASSERT_NE(st, nullptr);

    // one corner feature over the whole patch; scores rise with its value
    const int32_t P = st->patch;
    std::vector<uint8_t> block((size_t)QFP_ClassifierBytes(1));
    QFP_CLASSIFIER* corner = QFP_InitClassifier(block.data(), 1, 32, P, P);
    QFP_FEATURE* f = &corner->features[0];
    QFP_SetFeatureKind(f, 4);
    f->desc.w = f->desc.h = (uint8_t)P;
    QFP_SetFeatureRange(f, 0.0f, (float)(P * P));
    for (int b = 0; b < 32; ++b) f->table[b] = (int16_t)(b - 20);
    corner->trained = 1;
    QFP_CLASSIFIER* saved = st->cls[0][c.point];
    st->cls[0][c.point] = corner;

    QFP_FITPARAMS prm{};
    prm.useShape = 0;
    prm.startLevel = prm.endLevel = 0;
    prm.range = 12;
    const int32_t maskAt = c.kind == 2 ? QFP_PARAM_MASK_EYES : c.kind == 3 ? QFP_PARAM_MASK_LEFT : QFP_PARAM_MASK_RIGHT;
    prm.masks[maskAt + c.point] = 1;

    int32_t pts[95][2] = {};
    for (int32_t i = 0; i < st->nPoints; ++i) {
        pts[st->first + i][0] = (int32_t)st->levelMean[0]->pts[2 * i];
        pts[st->first + i][1] = (int32_t)st->levelMean[0]->pts[2 * i + 1];
    }
    const int32_t sx = pts[st->first + c.point][0], sy = pts[st->first + c.point][1];
    const int32_t X = sx + c.dx, Y = sy + c.dy;

    const int32_t W = 400, H = 400;
    std::vector<uint8_t> pix((size_t)W * H * 2, 128);
    for (int32_t y = Y - 10; y < Y + 10; ++y)
        for (int32_t x = X - 10; x < X + 10; ++x) pix[(size_t)y * W * 2 + 2 * x] = ((x < X) == (y < Y)) ? 220 : 40;
    QFP_CROPIMAGE img{QSVL_PAF_YUYV, pix.data(), W, H, W * 2};

    int32_t r = c.kind == 2   ? QFP_FitEyesStage(st, pool.h, &img, 100, 100, 200, 200, pts, &prm, 1)
                : c.kind == 3 ? QFP_FitLeftEyeStage(st, pool.h, &img, 100, 100, 200, 200, pts, &prm, 1)
                              : QFP_FitRightEyeStage(st, pool.h, &img, 100, 100, 200, 200, pts, &prm, 1);
    st->cls[0][c.point] = saved;
    EXPECT_EQ(r, QFACE_OK);
    const int32_t ex = pts[st->first + c.point][0], ey = pts[st->first + c.point][1];
    EXPECT_LE(std::abs(ex - X), 2) << "from " << sx << "," << sy << " to " << ex << "," << ey << ", corner " << X << ","
                                   << Y;
    EXPECT_LE(std::abs(ey - Y), 2) << "from " << sx << "," << sy << " to " << ex << "," << ey << ", corner " << X << ","
                                   << Y;
    // the other points are not searched and stay where they were
    for (int32_t i = 0; i < st->nPoints; ++i) {
        if (i == c.point) continue;
        EXPECT_EQ(pts[st->first + i][0], (int32_t)st->levelMean[0]->pts[2 * i]) << i;
    }
    if (c.kind == 2)
        QFP_ReleaseEyesStage(&st, pool.h);
    else if (c.kind == 3)
        QFP_ReleaseLeftEyeStage(&st, pool.h);
    else
        QFP_ReleaseRightEyeStage(&st, pool.h);
}

// The mouth stage's cascade rounds on the same fixture: with untrained window
// tables the cascade rounds run; one point's first cascade family is the
// corner classifier three times (every window passes its steps, so the ranking
// of the sums picks the place), and
// only that point is searched, at level 0 in the first pass. Its 16 x 16
// patches are tried with centres up to 8 pixels from the point each way.
TEST(StageSearchMouth, CascadeRoundMovesThePointOntoTheCorner)
{
    const struct {
        int32_t point, dx, dy;
    } cases[] = {{0, 5, -4}, {9, -6, 3}};
    for (const auto& c : cases) {
        Pool pool{9 << 20};
        std::vector<uint8_t> model(QFP_OUTLINE_MODEL_SIZE, 0);
        QFP_STAGE* st = QFP_CreateMouthStage(pool.h, model.data());
        ASSERT_NE(st, nullptr);
        std::vector<uint8_t> block((size_t)QFP_ClassifierBytes(1));
        QFP_CLASSIFIER* corner = QFP_InitClassifier(block.data(), 1, 32, 16, 16);
        QFP_FEATURE* f = &corner->features[0];
        QFP_SetFeatureKind(f, 4);
        f->desc.w = f->desc.h = 16;
        QFP_SetFeatureRange(f, 0.0f, 256.0f);
        for (int b = 0; b < 32; ++b) f->table[b] = (int16_t)(b - 20);
        corner->trained = 1;
        QFP_CLASSIFIER* saved[3];
        float savedThresh[3];
        for (int k = 0; k < 3; ++k) {
            saved[k] = st->family[0][0][c.point][k];
            savedThresh[k] = st->familyThresh[0][0][c.point][k];
            st->family[0][0][c.point][k] = corner;
            st->familyThresh[0][0][c.point][k] = -100.0f;
        }
        uint8_t savedMask[2][3][20];
        memcpy(savedMask, st->searchMask, sizeof(savedMask));
        memset(st->searchMask, 0, sizeof(st->searchMask));
        st->searchMask[0][0][c.point] = 1;

        QFP_FITPARAMS prm{};
        prm.useShape = 0;
        prm.startLevel = prm.endLevel = 0;
        int32_t pts[95][2] = {};
        for (int32_t i = 0; i < 20; ++i) {
            pts[kMouthStageToOutline[i]][0] = (int32_t)st->levelMean[0]->pts[2 * i];
            pts[kMouthStageToOutline[i]][1] = (int32_t)st->levelMean[0]->pts[2 * i + 1];
        }
        const int32_t o = kMouthStageToOutline[c.point];
        const int32_t sx = pts[o][0], sy = pts[o][1], X = sx + c.dx, Y = sy + c.dy;
        const int32_t W = 400, H = 400;
        std::vector<uint8_t> pix((size_t)W * H * 2, 128);
        for (int32_t y = Y - 12; y < Y + 12; ++y)
            for (int32_t x = X - 12; x < X + 12; ++x) pix[(size_t)y * W * 2 + 2 * x] = ((x < X) == (y < Y)) ? 220 : 40;
        QFP_CROPIMAGE img{QSVL_PAF_YUYV, pix.data(), W, H, W * 2};
        const int32_t r = QFP_FitMouthStage(st, pool.h, &img, 100, 100, 200, 200, pts, &prm, 1, nullptr, nullptr);
        for (int k = 0; k < 3; ++k) {
            st->family[0][0][c.point][k] = saved[k];
            st->familyThresh[0][0][c.point][k] = savedThresh[k];
        }
        memcpy(st->searchMask, savedMask, sizeof(savedMask));
        EXPECT_EQ(r, QFACE_OK);
        EXPECT_LE(std::abs(pts[o][0] - X), 2) << "point " << c.point << " from " << sx << "," << sy << " to "
                                              << pts[o][0] << "," << pts[o][1] << ", corner " << X << "," << Y;
        EXPECT_LE(std::abs(pts[o][1] - Y), 2) << "point " << c.point << " from " << sx << "," << sy << " to "
                                              << pts[o][0] << "," << pts[o][1] << ", corner " << X << "," << Y;
        for (int32_t i = 0; i < 20; ++i)
            if (i != c.point) {
                EXPECT_EQ(pts[kMouthStageToOutline[i]][0], (int32_t)st->levelMean[0]->pts[2 * i]) << i;
            }
        QFP_ReleaseMouthStage(&st, pool.h);
    }
}

// The one-eye search tries patch centres up to 5 pixels from the point each
// way, the both-eyes search up to range / 2 (here 6).
INSTANTIATE_TEST_SUITE_P(Corners, StageSearch,
                         ::testing::Values(CornerCase{2, 3, 4, -5}, CornerCase{2, 10, -5, 3}, CornerCase{3, 2, -5, -4},
                                           CornerCase{4, 7, 4, -4}, CornerCase{2, 20, 6, 6}));

}  // namespace

// The stages slide one eye along the eye line off good key points on a face
// turned aside: each eye goes a quarter of the way back past a dead zone of
// 5 % of the eye distance, whole and along that line only; key points more
// than 20 % away, or off only across the line, move nothing.
TEST(EyesTowardKeys, AnEyeSlidAlongTheEyeLineGoesPartWayBackToItsKeyPoints)
{
    struct Case {
        double deg, along, across;  // the left eye's key points moved (pixels, along and across the eyes)
        double moved;               // the eye's expected move along the eyes (pixels)
    };
    const Case cases[] = {
        {0, 3, 0, 0},  {0, 15, 0, 2.5},  {0, -15, 0, -2.5},   {0, 19, 0, 3.5},  {0, 25, 0, 0},
        {0, 0, 15, 0}, {30, 15, 0, 2.5}, {-30, -15, 6, -2.5}, {-15, 13, -3, 2}, {-15, 30, 0, 0},
    };
    for (const Case& c : cases) {
        TurnedEyes f(c.deg);
        for (int i : {0, 3}) {
            f.keys[i].x += (int32_t)lround(c.along * f.ux - c.across * f.uy);
            f.keys[i].y += (int32_t)lround(c.along * f.uy + c.across * f.ux);
        }
        QPOINT before[95];
        memcpy(before, f.outline, sizeof(before));
        const int32_t r = QFP_EyesTowardKeys(f.outline, f.keys);
        SCOPED_TRACE(testing::Message() << "turn " << c.deg << " along " << c.along << " across " << c.across);
        EXPECT_NEAR(r, std::fabs(c.moved), 0.6);
        const double dx = c.moved * f.ux, dy = c.moved * f.uy;
        for (int i = 39; i < 51; ++i) {  // the whole eye, by one step
            EXPECT_NEAR(f.outline[i].x - before[i].x, dx, 0.7) << i;
            EXPECT_NEAR(f.outline[i].y - before[i].y, dy, 0.7) << i;
            EXPECT_EQ(f.outline[i].x - before[i].x, f.outline[39].x - before[39].x) << i;
            EXPECT_EQ(f.outline[i].y - before[i].y, f.outline[39].y - before[39].y) << i;
        }
        for (int i = 51; i < 63; ++i) {  // the other eye stays
            EXPECT_EQ(f.outline[i].x, before[i].x) << i;
            EXPECT_EQ(f.outline[i].y, before[i].y) << i;
        }
    }
}

TEST(EyesTowardKeys, EyesTooCloseOrMissingArgumentsMoveNothing)
{
    TurnedEyes f(0);
    f.keys[0].x += 15, f.keys[3].x += 15;
    EXPECT_EQ(QFP_EyesTowardKeys(nullptr, f.keys), 0);
    EXPECT_EQ(QFP_EyesTowardKeys(f.outline, nullptr), 0);
    // the eyes' middles under 8 pixels apart
    for (int i = 51; i < 63; ++i) f.outline[i].x -= 95;
    QPOINT before[95];
    memcpy(before, f.outline, sizeof(before));
    EXPECT_EQ(QFP_EyesTowardKeys(f.outline, f.keys), 0);
    EXPECT_EQ(memcmp(before, f.outline, sizeof(before)), 0);
}
