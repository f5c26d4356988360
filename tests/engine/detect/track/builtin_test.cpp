// The tracker as the camera runs it, with its built-in trained table, on a
// real face: the astronaut photo of python3-skimage shown as a still
// 640 x 480 BGRA preview.
#include <gtest/gtest.h>

#include "qfd_models.h"
#include "track_util.h"

namespace {

TEST(TrackBuiltIn, CameraSettingsFollowARealFace)
{
    if (!QFD_BuiltinModel(QFD_LUT_MODEL1, nullptr)) GTEST_SKIP() << "no trained tracker table built in";
    Rgb photo = enginetest::LoadSkimagePhoto("astronaut.png");
    if (photo.empty()) GTEST_SKIP() << "python3-skimage sample photos not installed";

    // A selfie framing: the face, centred near (225, 114) and about 100
    // pixels wide in the photo, scaled by 2.8 to about 280 pixels, centred
    // near (320, 212). At size factor 4 the scan's long side is 80 pixels,
    // so the face must cover a good part of the preview to be found.
    const double scale = 2.8, w = 640 / scale, h = 480 / scale;
    Rgb scene = resizeRegion(photo, 225 - w / 2, 114 - h / 2 + 10, w, h, 640, 480);
    Frame f = toFormat(scene, QSVL_PAF_BGRA32);
    const int cx = 320, cy = 212;

    std::vector<uint8_t> buffer(3 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(buffer.data(), static_cast<int32_t>(buffer.size()));
    QFT_FACERES res{};
    QFT_ENGINE* engine = nullptr;
    ASSERT_EQ(QFT_Init(pool, &f.img, &res, &engine, 8, 4, 8), 0);
    QFT_SetOrderMode(engine, 1);
    QFT_SetDetectInterval(engine, 1);
    QFT_SetSmoothLevel(engine, 1);

    int firstSeen = -1;
    QRECT last{};
    int steadyFrames = 0;
    for (int frame = 0; frame < 12; ++frame) {
        ASSERT_EQ(QFT_Process(pool, engine, &f.img, &res, 1, nullptr, nullptr, nullptr, nullptr), QFACE_OK);
        if (res.nFace == 0) {
            EXPECT_LT(firstSeen, 0) << "face lost at frame " << frame;
            continue;
        }
        ASSERT_EQ(res.nFace, 1) << "frame " << frame;
        const QRECT& r = res.rcFace[0];
        EXPECT_LE(r.left, cx);
        EXPECT_GE(r.right, cx);
        EXPECT_LE(r.top, cy);
        EXPECT_GE(r.bottom, cy);
        const int width = r.right - r.left + 1;
        EXPECT_GT(width, 200);
        EXPECT_LT(width, 380);
        if (firstSeen < 0)
            firstSeen = frame;
        else if (r.left == last.left && r.top == last.top && r.right == last.right && r.bottom == last.bottom)
            ++steadyFrames;
        last = r;
    }
    EXPECT_GE(firstSeen, 0);
    EXPECT_LE(firstSeen, 3);
    EXPECT_GE(steadyFrames, 6) << "a still face should give a still box";
    QFT_Uninit(pool, &engine, &res.rcFace);
}

// Face sizes the built-in table finds on still previews at size factors 4
// and 8. The scan's main scales are 1.44 apart (windows of 192, 276, 398
// pixels at size factor 4; 96, 138, 199, 287 at 8); a face between them is
// found either by a main-scale window or through a window promoted to the
// intermediate scale, which needs the table to take faces up to about 20 %
// off its window's size and a level pixel off its grid. The smallest window
// at size factor 4 is 160 pixels: smaller faces (140, 150) are not found.
struct LadderCase {
    int sizeFactor;
    int faceWidth;
};

class TrackBuiltInLadder : public ::testing::TestWithParam<LadderCase> {};

TEST_P(TrackBuiltInLadder, FindsAFaceNearAMainScale)
{
    if (!QFD_BuiltinModel(QFD_LUT_MODEL1, nullptr)) GTEST_SKIP() << "no trained tracker table built in";
    Rgb photo = enginetest::LoadSkimagePhoto("astronaut.png");
    if (photo.empty()) GTEST_SKIP() << "python3-skimage sample photos not installed";
    const LadderCase c = GetParam();

    // The face (about 100 pixels wide, centred near (225, 114) in the
    // photo) scaled to the wanted width around (320, 240 - 10 x scale).
    const double scale = c.faceWidth / 100.0, w = 640 / scale, h = 480 / scale;
    Rgb scene = resizeRegion(photo, 225 - w / 2, 114 - h / 2 + 10, w, h, 640, 480);
    Frame f = toFormat(scene, QSVL_PAF_BGRA32);
    const int cx = 320, cy = static_cast<int>(240 - 10 * scale);

    std::vector<uint8_t> buffer(3 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(buffer.data(), static_cast<int32_t>(buffer.size()));
    QFT_FACERES res{};
    QFT_ENGINE* engine = nullptr;
    ASSERT_EQ(QFT_Init(pool, &f.img, &res, &engine, 8, c.sizeFactor, 8), 0);
    QFT_SetOrderMode(engine, 1);
    QFT_SetDetectInterval(engine, 1);
    QFT_SetSmoothLevel(engine, 1);

    int found = 0;
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_EQ(QFT_Process(pool, engine, &f.img, &res, 1, nullptr, nullptr, nullptr, nullptr), QFACE_OK);
        if (res.nFace == 0) continue;
        ASSERT_EQ(res.nFace, 1) << "frame " << frame;
        const QRECT& r = res.rcFace[0];
        EXPECT_LE(r.left, cx);
        EXPECT_GE(r.right, cx);
        EXPECT_LE(r.top, cy);
        EXPECT_GE(r.bottom, cy);
        const int width = r.right - r.left + 1;
        EXPECT_GT(width, c.faceWidth * 7 / 10);
        EXPECT_LT(width, c.faceWidth * 14 / 10);
        ++found;
    }
    EXPECT_GE(found, 3) << "face " << c.faceWidth << " px at size factor " << c.sizeFactor;
    QFT_Uninit(pool, &engine, &res.rcFace);
}

INSTANTIATE_TEST_SUITE_P(SizeFactors, TrackBuiltInLadder,
                         ::testing::Values(LadderCase{4, 160}, LadderCase{4, 180}, LadderCase{4, 220},
                                           LadderCase{4, 250}, LadderCase{4, 280}, LadderCase{4, 320},
                                           LadderCase{8, 90}, LadderCase{8, 120}, LadderCase{8, 140},
                                           LadderCase{8, 170}, LadderCase{8, 200}, LadderCase{8, 280}),
                         [](const ::testing::TestParamInfo<LadderCase>& i) {
                             return "sf" + std::to_string(i.param.sizeFactor) + "_w" +
                                    std::to_string(i.param.faceWidth);
                         });

}  // namespace
