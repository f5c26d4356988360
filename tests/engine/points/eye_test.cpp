// Eye model loading, the window test one window and sixteen at a time, and
// the eye-pair detector's argument checks and fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "points/internal/qfp_locate_internal.h"
#include "scratch_pool.h"
#include "synthetic_face.h"
#include "test_photos.h"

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

// Sixteen windows tested at once (where the processor can) decide and score
// every window as the plain test does: grey noise, hard black-and-white
// edges (the largest sums), the astronaut's eyes (windows that pass every
// stage) and an image wider than one batch with a short last one.
TEST(EyeWindows, SixteenAtOnceMatchOneAtATime)
{
    Pool pool{16 << 20};
    QFP_EYECASCADE* c = qfpLoadEyeCascade(pool.h, eye_cascade_bin, (int32_t)eye_cascade_bin_size, 3);
    ASSERT_NE(c, nullptr);
    struct Picture {
        std::string name;
        int w, h;
        std::vector<uint8_t> px;
    };
    std::vector<Picture> pictures;
    std::mt19937 rng(7);
    Picture noise{"noise", 68, 68, std::vector<uint8_t>(68 * 68)};
    for (uint8_t& v : noise.px) v = (uint8_t)(rng() & 255);
    pictures.push_back(noise);
    Picture edges{"edges", 68, 68, std::vector<uint8_t>(68 * 68)};
    for (int y = 0; y < 68; ++y)
        for (int x = 0; x < 68; ++x) edges.px[(size_t)y * 68 + x] = ((x / 5 + y / 7) & 1) ? 255 : 0;
    pictures.push_back(edges);
    const enginetest::RgbImage im = enginetest::LoadSkimagePhoto("astronaut.png");
    if (!im.empty()) {
        // both eyes, at the eye search's size and larger
        for (const auto& [name, x0, side, out] :
             {std::tuple{"left eye", 170, 82, 68}, std::tuple{"right eye", 197, 82, 68},
              std::tuple{"eyes wide", 160, 130, 203}}) {
            Picture p{name, out, out * 2 / 3, {}};
            p.px.resize((size_t)p.w * p.h);
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x) {
                    const uint8_t* q = im.at(x0 + x * side / out, 70 + y * side / out);
                    p.px[(size_t)y * p.w + x] = (uint8_t)((306 * q[0] + 601 * q[1] + 117 * q[2]) >> 10);
                }
            pictures.push_back(p);
        }
    }
    int accepted = 0;
    for (Picture& p : pictures)
        for (int32_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << p.name << ", scale " << k);
            const QFP_LIMAGE img = qfpView(p.w, p.h, 1, p.w, p.px.data());
            const size_t n = (size_t)p.w * p.h;
            std::vector<int8_t> plain(n, 9), wide(n, 9);
            std::vector<int32_t> plainScore(n, -1), wideScore(n, -1);
            ASSERT_EQ(qfpEyeWindowScores(pool.h, &img, c, k, plain.data(), plainScore.data(), 0), 0);
            ASSERT_EQ(qfpEyeWindowScores(pool.h, &img, c, k, wide.data(), wideScore.data(), 1), 0);
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(wide[i], plain[i]) << "window at " << i % p.w << ", " << i / p.w;
                ASSERT_EQ(wideScore[i], plainScore[i]) << "window at " << i % p.w << ", " << i / p.w;
                accepted += plain[i] == 1;
            }
        }
    if (!im.empty()) {
        EXPECT_GT(accepted, 0) << "no window passed every stage";
    }
    qfpReleaseEyeCascade(pool.h, &c);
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
