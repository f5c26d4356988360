// Eye model loading and the eye-pair detector's argument checks and fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "points/internal/qfp_locate_internal.h"
#include "scratch_pool.h"
#include "synthetic_face.h"

extern "C" const unsigned char eye_cascade_bin[];
extern "C" const unsigned int eye_cascade_bin_size;

namespace {

using Pool = enginetest::ScratchPool;

TEST(EyeModel, BuiltInLoadsAndDamagedCopiesDoNot)
{
    Pool pool;
    const int32_t n = (int32_t)eye_cascade_bin_size;
    QFP_EYECASCADE* c = qfpLoadEyeCascade(pool.h, eye_cascade_bin, n, 3);
    ASSERT_NE(c, nullptr);
    qfpReleaseEyeCascade(pool.h, &c);
    EXPECT_EQ(c, nullptr);
    for (int32_t cut : {n - 1, n / 2, 60, 15})
        EXPECT_EQ(qfpLoadEyeCascade(pool.h, eye_cascade_bin, cut, 3), nullptr) << cut;
    std::vector<uint8_t> bad(eye_cascade_bin, eye_cascade_bin + n);
    int32_t v = 1;
    memcpy(&bad[16 + 4], &v, 4);  // kind counts no longer sum to the feature count
    EXPECT_EQ(qfpLoadEyeCascade(pool.h, bad.data(), n, 3), nullptr);
    EXPECT_EQ(qfpLoadEyeCascade(pool.h, eye_cascade_bin, n, 4), nullptr);  // at most three scales
}

TEST(EyePair, ArgumentChecksAndFallbackForOtherOrientations)
{
    Pool pool;
    QFP_EYEDETECTOR* det = nullptr;
    EXPECT_EQ(QFP_CreateEyeDetector(pool.h, nullptr), QFACE_BAD_ARG);
    ASSERT_EQ(QFP_CreateEyeDetector(pool.h, &det), QFACE_OK);
    SyntheticFace face(200, 200, QSVL_PAF_GRAY, 120);
    QSVL_OFFSCREEN img = face.offscreen();
    QRECT boxes[16];
    int32_t codes[16];
    for (int i = 0; i < 16; ++i) {
        boxes[i] = face.faceBox();
        codes[i] = 1;
    }
    QFP_EYERESULT res{};
    QFP_EYEREQUEST sixteen{boxes, codes, 16};
    EXPECT_EQ(QFP_DetectEyePair(det, img, &sixteen, &res), QFACE_BAD_ARG);
    QRECT flat = face.faceBox();
    flat.right = flat.left;
    QFP_EYEREQUEST degenerate{&flat, codes, 1};
    EXPECT_EQ(QFP_DetectEyePair(det, img, &degenerate, &res), QFACE_BAD_ARG);
    codes[0] = 13;
    QFP_EYEREQUEST badCode{boxes, codes, 1};
    EXPECT_EQ(QFP_DetectEyePair(det, img, &badCode, &res), QFACE_BAD_ARG);
    // orientation codes 5..12: no cascade search, the band fallback gives 1 x 1 boxes
    codes[0] = 7;
    QFP_EYEREQUEST turned{boxes, codes, 1};
    ASSERT_EQ(QFP_DetectEyePair(det, img, &turned, &res), QFACE_OK);
    EXPECT_EQ(res.pairs[0].count, 2);
    EXPECT_EQ(res.pairs[0].box[0].width, 1);
    EXPECT_EQ(res.flags[0], 1);
    // upright: two boxes around the drawn eyes' row
    codes[0] = 1;
    QFP_EYEREQUEST up{boxes, codes, 1};
    ASSERT_EQ(QFP_DetectEyePair(det, img, &up, &res), QFACE_OK);
    ASSERT_EQ(res.pairs[0].count, 2);
    const QRECT b = face.faceBox();
    for (int k = 0; k < 2; ++k) {
        const int cy = res.pairs[0].box[k].y + res.pairs[0].box[k].height / 2;
        EXPECT_NEAR(cy, b.top + 0.38 * (b.right - b.left), 0.1 * (b.right - b.left)) << k;
    }
    EXPECT_EQ(QFP_ReleaseEyeDetector(det), QFACE_OK);
}

}  // namespace
