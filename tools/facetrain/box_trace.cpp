// Traces where the still detector's face boxes come from on a few photos and
// compares them with OpenCV's frontal cascade (an oracle only):
//
//   lumvi_box_trace [--mode 8] [--size 20] [--order 2] PHOTO...
//
// For every matching that adds a face (the partial-result callback) it prints
// the scan level and the face slots with their view codes and whether they
// still await confirmation; then the final boxes in photo pixels, squared as
// the engine bridge squares them, next to haarcascade_frontalface_alt's boxes
// (scale 1.1, 3 neighbours) and the ratio of the two sizes and the offset of
// the centres in units of OpenCV's box width.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "cv_frame.h"
#include "detect/internal/qfd_internal.h"
#include "qfd_detect.h"
#include "qmem.h"

namespace {

struct TraceState {
    QFD_HANDLE h = nullptr;
};

void onFaces(QFD_FACERES*, void* user)
{
    const TraceState* t = static_cast<const TraceState*>(user);
    const QFD_DETECTOR* d = t->h->detector;
    const QFD_FACELIST* f = t->h->faces;
    printf("    level %.3f (window %.0f working px, %s, turn %d, image scale %.3f):", d->levelScaleD,
           20 * d->levelScaleD, d->levelScaleD > d->altScale ? "coarse" : "fine", d->turn, d->imageScale);
    for (int i = 0; i < f->count; ++i) {
        if (!f->state[i]) continue;
        const int32_t* r = f->rects[i];
        printf(" [slot %d view %d %s (%d,%d)-(%d,%d) w %d]", i, f->view[i], f->verified[i] ? "taken" : "to confirm",
               r[0], r[1], r[2], r[3], r[2] - r[0] + 1);
    }
    printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    int mode = 8, size = 20, order = 2;
    std::vector<std::string> photos;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? atoi(argv[++i]) : 0; };
        if (a == "--mode")
            mode = next();
        else if (a == "--size")
            size = next();
        else if (a == "--order")
            order = next();
        else
            photos.push_back(a);
    }
    cv::CascadeClassifier cvc;
    if (!cvc.load("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml")) {
        fprintf(stderr, "no OpenCV frontal cascade\n");
        return 2;
    }
    std::vector<unsigned char> poolBuf(9 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(poolBuf.data(), (int32_t)poolBuf.size());
    QFD_HANDLE h = nullptr;
    if (QFD_Init(pool, &h, mode, size, 20) != 0) return 1;
    QFD_SetOrderMode(h, order);
    TraceState ts{h};
    for (const std::string& p : photos) {
        cv::Mat img = cv::imread(p, cv::IMREAD_COLOR);
        if (img.empty()) {
            fprintf(stderr, "cannot read %s\n", p.c_str());
            continue;
        }
        cv::Mat even = EvenFrame(img);
        printf("%s (%d x %d)\n", p.c_str(), even.cols, even.rows);
        QSVL_OFFSCREEN off = BgrOffscreen(even);
        QRECT rects[20];
        int32_t codes[20];
        QFD_FACERES res{rects, 0, codes};
        int r = QFD_DetectFaces(pool, h, &off, &res, onFaces, &ts);
        cv::Mat grey;
        cv::cvtColor(even, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> cvf;
        cvc.detectMultiScale(grey, cvf, 1.1, 3, 0, cv::Size(24, 24));
        for (int k = 0; r == 0 && k < res.count; ++k) {
            const QRECT& b = rects[k];
            const int side = std::min(b.right - b.left, b.bottom - b.top);  // the bridge's square
            printf("  ours: (%d,%d)-(%d,%d) square side %d, code %d, slot view %d\n", b.left, b.top, b.right, b.bottom,
                   side, codes[k], h->faces->view[k]);
            for (const cv::Rect& c : cvf) {
                const double ocx = c.x + c.width / 2.0, ocy = c.y + c.height / 2.0;
                const double cx = b.left + side / 2.0, cy = b.top + side / 2.0;
                if (std::fabs(ocx - cx) > c.width || std::fabs(ocy - cy) > c.width) continue;
                printf("    opencv (%d,%d) %dx%d: size ratio ours/opencv %.3f, centre offset (%.3f, %.3f) "
                       "opencv widths\n",
                       c.x, c.y, c.width, c.height, side / (double)c.width, (cx - ocx) / c.width, (cy - ocy) / c.width);
            }
        }
        for (const cv::Rect& c : cvf) printf("  opencv: (%d,%d) %dx%d\n", c.x, c.y, c.width, c.height);
    }
    QFD_Uninit(pool, h);
    QMem_ReleasePool(pool);
    return 0;
}
