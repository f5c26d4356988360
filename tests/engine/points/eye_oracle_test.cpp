// The eye cascade and its scan against OpenCV's CascadeClassifier with the
// source model (haarcascade_eye.xml) on the same 68 x 68 crops: the converted
// table, the scaled feature geometry, the scan and the grouping must put the
// eye where OpenCV does. OpenCV serves as the reference only.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include "qfp_locate_internal.h"
#include "test_photos.h"

extern "C" const unsigned char eye_cascade_bin[];
extern "C" const unsigned int eye_cascade_bin_size;

namespace {

const char* kSourceModel = "/usr/share/opencv4/haarcascades/haarcascade_eye.xml";

struct Pool {
    std::vector<uint8_t> buf = std::vector<uint8_t>(8 << 20);
    QMEM_HANDLE h = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    ~Pool() { QMem_ReleasePool(h); }
};

// Both eye crops of the astronaut's face (as the eye search cuts them: three
// quarters of the face box, the second one mirrored), and the same for the
// mirrored photo: four eyes, each seen once unmirrored and once mirrored.
TEST(EyeCascadeOracle, BoxesAgreeWithOpenCvOnTheAstronautsEyes)
{
    enginetest::RgbImage im;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), im)) GTEST_SKIP() << "astronaut.png";
    cv::CascadeClassifier reference;
    if (!reference.load(kSourceModel)) GTEST_SKIP() << kSourceModel;
    Pool pool;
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
            const QFP_EYEBOX* ours = std::max_element(
                cand, cand + n, [](const QFP_EYEBOX& a, const QFP_EYEBOX& b) { return a.width * a.height < b.width * b.height; });
            const cv::Rect theirs =
                *std::max_element(ref.begin(), ref.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
            printf("  ours (%d,%d %dx%d) OpenCV (%d,%d %dx%d)\n", ours->x, ours->y, ours->width, ours->height, theirs.x,
                   theirs.y, theirs.width, theirs.height);
            EXPECT_LE(std::abs(ours->x - theirs.x), 2);
            EXPECT_LE(std::abs(ours->y - theirs.y), 2);
            EXPECT_LE(std::abs(ours->width - theirs.width), 2);
            EXPECT_LE(std::abs(2 * ours->x + ours->width - 2 * theirs.x - theirs.width), 3);  // centres within 1.5
            EXPECT_LE(std::abs(2 * ours->y + ours->height - 2 * theirs.y - theirs.height), 3);
        }
    }
    qfpReleaseEyeCascade(pool.h, &cascade);
}

}  // namespace
