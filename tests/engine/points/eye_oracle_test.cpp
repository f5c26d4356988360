// The eye cascade against OpenCV's CascadeClassifier with the source model
// (haarcascade_eye.xml): window decisions where the two compute the same
// window, and the grouped eye boxes on the eye search's 68 x 68 crops, where
// the scans differ (OpenCV shrinks the image and steps by two of its pixels,
// the scan scales the features and steps by two crop pixels; the groupings
// differ too), so the boxes agree within two pixels. OpenCV serves as the
// reference only.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image_io.h"
#include "points/internal/qfp_locate_internal.h"
#include "scratch_pool.h"

extern "C" const unsigned char eye_cascade_bin[];
extern "C" const unsigned int eye_cascade_bin_size;

namespace {

const char* kSourceModel = "/usr/share/opencv4/haarcascades/haarcascade_eye.xml";

using Pool = enginetest::ScratchPool;

// Both eye crops of the astronaut's face (as the eye search cuts them: three
// quarters of the face box, the second one mirrored), and the same for the
// mirrored photo: four eyes, each seen once unmirrored and once mirrored.
TEST(EyeCascadeOracle, BoxesAgreeWithOpenCvOnTheAstronautsEyes)
{
    enginetest::RgbImage im;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), im)) GTEST_SKIP() << "astronaut.png";
    cv::CascadeClassifier reference;
    if (!reference.load(kSourceModel)) GTEST_SKIP() << kSourceModel;
    Pool pool{8 << 20};
    QFP_EYECASCADE* cascade = qfpLoadEyeCascade(pool.h, eye_cascade_bin, (int32_t)eye_cascade_bin_size, 3);
    ASSERT_NE(cascade, nullptr);

    std::vector<uint8_t> grey((size_t)im.w * im.h);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = (uint8_t)((306 * im.px[3 * i] + 601 * im.px[3 * i + 1] + 117 * im.px[3 * i + 2]) >> 10);
    std::vector<uint8_t> flipped(grey.size());
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) flipped[(size_t)y * im.w + x] = grey[(size_t)y * im.w + im.w - 1 - x];

    const int left = 170, top = 70, w = 109;  // the locator's face square (hand box of the fixture)
    const int rw = 18 * w / 24, dx = 6 * w / 24;
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
        QFP_LIMAGE src = qfpView(im.w, im.h, 1, im.w, (mirrored ? flipped : grey).data());
        const int l = mirrored ? im.w - 1 - (left + w) : left;
        for (int search = 0; search < 2; ++search) {
            SCOPED_TRACE(testing::Message() << (mirrored ? "mirrored photo, " : "photo, ") << "search " << search);
            QFP_LIMAGE* work = qfpNewImage(pool.h, 68, 68, 1, 1);
            ASSERT_NE(work, nullptr);
            qfpCropRegion(&src, work, l + search * dx, top, rw, rw, search == 1);
            QFP_EYEBOX cand[16];
            const int32_t n = qfpDetectEyeCandidates(pool.h, work, cascade, 2, cand, 16);
            cv::Mat m(68, 68, CV_8UC1);
            for (int y = 0; y < 68; ++y) memcpy(m.ptr(y), qfpRow(work, y), 68);
            qfpFreeImage(pool.h, &work);
            // OpenCV at the scan's three window sizes (30, 35, 40: factors 1.15^3..1.15^5)
            std::vector<cv::Rect> ref;
            reference.detectMultiScale(m, ref, 1.15, 2, 0, cv::Size(30, 30), cv::Size(40, 40));
            ASSERT_GT(n, 0);
            ASSERT_FALSE(ref.empty());
            const QFP_EYEBOX* ours = std::max_element(cand, cand + n, [](const QFP_EYEBOX& a, const QFP_EYEBOX& b) {
                return a.width * a.height < b.width * b.height;
            });
            const cv::Rect theirs = *std::max_element(
                ref.begin(), ref.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
            printf("  ours (%d,%d %dx%d) OpenCV (%d,%d %dx%d)\n", ours->x, ours->y, ours->width, ours->height, theirs.x,
                   theirs.y, theirs.width, theirs.height);
            EXPECT_LE(std::abs(ours->x - theirs.x), 2);
            EXPECT_LE(std::abs(ours->y - theirs.y), 2);
            EXPECT_LE(std::abs(ours->width - theirs.width), 2);
            EXPECT_LE(std::abs(2 * ours->x + ours->width - 2 * theirs.x - theirs.width), 4);  // centres within 2
            EXPECT_LE(std::abs(2 * ours->y + ours->height - 2 * theirs.y - theirs.height), 4);
        }
    }
    qfpReleaseEyeCascade(pool.h, &cascade);
}

// Window by window: at the scan's largest factor (2.011, Q10 2059) the
// feature geometry and the normalisation window are exactly twice those of
// the 20 x 20 source window, so on a picture enlarged twice by pixel
// repetition our window at (2x, 2y) must decide as OpenCV's window at (x, y)
// at factor 1. OpenCV also passes over windows whose deviation is below 10
// grey levels (we reject only flat ones); those are left out. Tiles of both
// photos at two sizes, where the eyes fill the window and where they are
// smaller.
TEST(EyeCascadeOracle, WindowsDecideAsOpenCvsAtTwiceTheSize)
{
    cv::CascadeClassifier reference;
    if (!reference.load(kSourceModel)) GTEST_SKIP() << kSourceModel;
    Pool pool{8 << 20};
    QFP_EYECASCADE* cascade = qfpLoadEyeCascade(pool.h, eye_cascade_bin, (int32_t)eye_cascade_bin_size, 3);
    ASSERT_NE(cascade, nullptr);
    const std::string photos[] = {enginetest::SkimageDataPath("astronaut.png"),
                                  "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"};
    int windows = 0, accepted = 0, differ = 0;
    std::vector<int8_t> res(120 * 120);
    for (const std::string& path : photos) {
        enginetest::RgbImage im;
        if (!readImage(path, &im)) continue;
        std::vector<uint8_t> grey((size_t)im.w * im.h);
        for (size_t i = 0; i < grey.size(); ++i)
            grey[i] = (uint8_t)((306 * im.px[3 * i] + 601 * im.px[3 * i + 1] + 117 * im.px[3 * i + 2]) >> 10);
        const cv::Mat photo(im.h, im.w, CV_8UC1, grey.data());
        for (const double k : {0.3, 0.4, 0.45, 0.5, 0.55, 0.6}) {
            cv::Mat small;
            cv::resize(photo, small, cv::Size(), k, k, cv::INTER_AREA);
            for (int ty = 0; ty + 60 <= small.rows; ty += 30)
                for (int tx = 0; tx + 60 <= small.cols; tx += 30) {
                    const cv::Mat tile = small(cv::Rect(tx, ty, 60, 60)).clone();
                    cv::Mat big;
                    cv::resize(tile, big, cv::Size(120, 120), 0, 0, cv::INTER_NEAREST);
                    QFP_LIMAGE view = qfpView(120, 120, 1, (int32_t)big.step, big.data);
                    ASSERT_EQ(qfpEyeWindowResults(pool.h, &view, cascade, 0, res.data()), 0);
                    std::vector<cv::Rect> ref;
                    reference.detectMultiScale(tile, ref, 1.1, 0, 0, cv::Size(20, 20), cv::Size(20, 20));
                    for (int y = 0; y < 40; y += 2)
                        for (int x = 0; x < 40; x += 2) {
                            cv::Scalar mean, dev;
                            cv::meanStdDev(tile(cv::Rect(x + 1, y + 1, 18, 18)), mean, dev);
                            if (dev[0] <= 10.5) continue;
                            const bool theirs = std::any_of(ref.begin(), ref.end(),
                                                            [&](const cv::Rect& r) { return r.x == x && r.y == y; });
                            const bool ours = res[(size_t)(2 * y) * 120 + 2 * x] == 1;
                            ++windows;
                            accepted += theirs;
                            if (ours != theirs) {
                                ++differ;
                                ADD_FAILURE() << path << " at " << k << ", tile (" << tx << ", " << ty << "), window ("
                                              << x << ", " << y << "): " << (ours ? "accepted" : "rejected")
                                              << " here, " << (theirs ? "accepted" : "rejected") << " by OpenCV";
                            }
                        }
                }
        }
    }
    if (windows == 0) GTEST_SKIP() << "photos not installed";
    printf("  %d windows, %d accepted by OpenCV, %d decided otherwise here\n", windows, accepted, differ);
    EXPECT_GT(accepted, 20);
    qfpReleaseEyeCascade(pool.h, &cascade);
}

}  // namespace
