// Where the eye search's boxes sit: for each photo, the largest frontal face
// (OpenCV's haarcascade_frontalface_alt as a teacher), then the eye search's
// two 68 x 68 crops (the second one mirrored). Per crop it prints the largest
// grouped candidate of the engine's scan, OpenCV's eye box from the source
// model at the same window sizes (30..40), and the candidate's centre minus
// the pupil (the darkest 5 x 5 mean in the middle half of the box), x toward
// the nose. OpenCV is the reference only.
//
//     lumvi_eye_offsets PHOTO...
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "points/internal/qfp_locate_internal.h"

// The array is declared without a length, so sizeof cannot be used on it and the size comes as a
// symbol of its own.
extern "C" const unsigned char eye_cascade_bin[];
extern "C" const unsigned int eye_cascade_bin_size;

int main(int argc, char** argv)
{
    const char* haar = "/usr/share/opencv4/haarcascades/";
    cv::CascadeClassifier faces, eyes;
    if (!faces.load(std::string(haar) + "haarcascade_frontalface_alt.xml") ||
        !eyes.load(std::string(haar) + "haarcascade_eye.xml")) {
        fprintf(stderr, "OpenCV's cascades (opencv-data) not found\n");
        return 1;
    }
    // The pool lives inside this buffer, and the cascade and the crops are taken from the pool, so
    // the buffer must outlive them all.
    std::vector<uint8_t> buf(16 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    QFP_EYECASCADE* cascade = qfpLoadEyeCascade(pool, eye_cascade_bin, (int32_t)eye_cascade_bin_size, 3);
    if (!cascade) return 1;
    double sx = 0, sy = 0, cdx = 0, cdy = 0, cadx = 0;
    int counted = 0, compared = 0;
    for (int a = 1; a < argc; ++a) {
        cv::Mat g = cv::imread(argv[a], cv::IMREAD_GRAYSCALE);
        if (g.empty()) continue;
        std::vector<cv::Rect> found;
        faces.detectMultiScale(g, found, 1.1, 3, 0, cv::Size(60, 60));
        if (found.empty()) {
            printf("%s: no face\n", argv[a]);
            continue;
        }
        const cv::Rect F = *std::max_element(found.begin(), found.end(),
                                             [](const cv::Rect& p, const cv::Rect& q) { return p.area() < q.area(); });
        // Hands over the photo's own pixels with OpenCV's row step, which can be larger than the
        // width, so g has to stay alive while src is in use.
        QFP_LIMAGE src = qfpView(g.cols, g.rows, 1, (int32_t)g.step, g.data);
        // Each crop is a square of three quarters of the face width, starting at the top of the
        // face. For a face 241 wide, w is 240, rw 180 and dx 60: crop A covers 0 to 180 and crop B
        // 60 to 240, so they overlap in the middle.
        const int w = F.width - 1, rw = 18 * w / 24, dx = 6 * w / 24;
        for (int s = 0; s < 2; ++s) {
            QFP_LIMAGE* work = qfpNewImage(pool, 68, 68, 1, 1);
            if (!work) return 1;
            qfpCropRegion(&src, work, F.x + (s ? dx : 0), F.y, rw, rw, s == 1);
            QFP_EYEBOX cand[16];
            const int n = qfpDetectEyeCandidates(pool, work, cascade, 2, cand, 16);
            cv::Mat m(68, 68, CV_8UC1);
            // Copying row by row gives OpenCV its own picture of the same pixels, so the pool
            // image can be freed at once and the pool does not fill up over many photos.
            for (int y = 0; y < 68; ++y) memcpy(m.ptr(y), qfpRow(work, y), 68);
            qfpFreeImage(pool, &work);
            std::vector<cv::Rect> ref;
            eyes.detectMultiScale(m, ref, 1.15, 2, 0, cv::Size(30, 30), cv::Size(40, 40));
            // An index of -1 means that nothing was found. The test for it comes first in both
            // loops, so element -1 is never read, and of equally large boxes the first one is
            // kept.
            int bo = -1, bc = -1;
            for (int i = 0; i < n; ++i)
                if (bo < 0 || cand[i].width * cand[i].height > cand[bo].width * cand[bo].height) bo = i;
            for (int i = 0; i < (int)ref.size(); ++i)
                if (bc < 0 || ref[i].area() > ref[bc].area()) bc = i;
            printf("%-28s %c", strrchr(argv[a], '/') ? strrchr(argv[a], '/') + 1 : argv[a], s ? 'B' : 'A');
            // The arguments are evaluated even when the chosen format has no place for them, so
            // each one needs its own guard against index -1. Surplus printf arguments are ignored.
            printf(bo >= 0 ? " ours (%2d,%2d %2d)" : " ours    --     ", bo >= 0 ? cand[bo].x : 0,
                   bo >= 0 ? cand[bo].y : 0, bo >= 0 ? cand[bo].width : 0);
            printf(bc >= 0 ? " OpenCV (%2d,%2d %2d)" : " OpenCV    --     ", bc >= 0 ? ref[bc].x : 0,
                   bc >= 0 ? ref[bc].y : 0, bc >= 0 ? ref[bc].width : 0);
            if (bo >= 0 && bc >= 0) {
                const double ddx = cand[bo].x + cand[bo].width / 2.0 - ref[bc].x - ref[bc].width / 2.0;
                cdx += ddx;
                // The absolute value is summed separately, because shifts to the left and right
                // would cancel out in the plain mean.
                cadx += std::abs(ddx);
                cdy += cand[bo].y + cand[bo].height / 2.0 - ref[bc].y - ref[bc].height / 2.0;
                ++compared;
            }
            if (bo >= 0) {
                cv::Mat bl;
                cv::blur(m, bl, cv::Size(5, 5));
                const QFP_EYEBOX& b = cand[bo];
                int px = 0, py = 0, best = 256;
                // Scans the middle half in both directions: a box at y = 16 with height 32 gives
                // rows 24 to 39. The start value 256 is above any 8-bit mean, so the first pixel
                // is always taken, and later ones must be strictly darker.
                for (int y = b.y + b.height / 4; y < b.y + 3 * b.height / 4; ++y)
                    for (int x = b.x + b.width / 4; x < b.x + 3 * b.width / 4; ++x)
                        if (bl.at<uint8_t>(y, x) < best) {
                            best = bl.at<uint8_t>(y, x);
                            px = x;
                            py = y;
                        }
                // The half pixel turns the centre from an edge position into a pixel index. A box
                // at x = 20 with width 32 covers pixels 20 to 51, whose middle is 35.5; a pupil at
                // 34 then gives +1.5. As crop B is mirrored, plus means toward the nose in both
                // crops and the sums can be shared.
                const double ox = b.x + b.width / 2.0 - 0.5 - px, oy = b.y + b.height / 2.0 - 0.5 - py;
                printf("  centre - pupil (%+5.1f, %+5.1f)", ox, oy);
                sx += ox;
                sy += oy;
                ++counted;
            }
            printf("\n");
        }
    }
    if (counted)
        printf("%d eyes: centre - pupil x %+.2f (toward the nose +), y %+.2f crop pixels\n", counted, sx / counted,
               sy / counted);
    if (compared)
        printf("%d eyes found by both: centre ours - OpenCV x %+.2f (mean |dx| %.2f), y %+.2f\n", compared,
               cdx / compared, cadx / compared, cdy / compared);
    // The cascade was loaded into the pool, so it is released before the pool itself.
    qfpReleaseEyeCascade(pool, &cascade);
    QMem_ReleasePool(pool);
    return 0;
}
