// Still face detection beside OpenCV's CascadeClassifier (its faster
// frontal-face Haar cascade, "default") on the same photos in the same run,
// single-threaded, looking for faces down to the same smallest size. Both
// sides start from the same colour frame: the peer makes its grey image in
// its loop, as the engine samples its working image from the frame.
//   640 x 480: the astronaut photo scaled into a 640 x 480 frame.
//   12 MP:     the same, 4000 x 3000.
//   12 MP group: six copies of the astronaut photo with faces of 70-160 pixels
//              on grey, 4000 x 3000 (every face below the working image's
//              floor of 200 pixels: found by the small-face pass, which looks
//              for faces down to 60 pixels).
// Printed at the end: time ratios (OpenCV / ours) and the detector's peak pool use.
#include <benchmark/benchmark.h>

#include "peer_ratio.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "qfd_detect.h"
#include "test_images.h"

namespace {

constexpr int32_t kPool = 9 << 20;
constexpr uint8_t kFill = 0xA5;

struct Photo {
    cv::Mat bgr;
};

Photo makePhoto(int w, int h)
{
    const RgbImage im = enginetest::LoadSkimagePhoto("astronaut.png");
    Photo p;
    if (im.empty()) return p;
    cv::Mat rgb(im.h, im.w, CV_8UC3, const_cast<uint8_t*>(im.px.data()));
    cv::Mat frame(h, w, CV_8UC3, cv::Scalar(90, 100, 110));
    const int side = std::min(w, h);
    cv::Mat scaled;
    cv::resize(rgb, scaled, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
    scaled.copyTo(frame(cv::Rect((w - side) / 2, 0, side, side)));
    cv::cvtColor(frame, p.bgr, cv::COLOR_RGB2BGR);
    return p;
}

Photo makeGroupPhoto()
{
    const RgbImage im = enginetest::LoadSkimagePhoto("astronaut.png");
    Photo p;
    if (im.empty()) return p;
    cv::Mat rgb(im.h, im.w, CV_8UC3, const_cast<uint8_t*>(im.px.data()));
    cv::Mat frame(3000, 4000, CV_8UC3, cv::Scalar(90, 90, 90));
    const int faces[6] = {70, 90, 110, 130, 150, 160};  // the astronaut's face is 98 of 512 pixels
    for (int k = 0; k < 6; ++k) {
        const int side = faces[k] * 512 / 98;
        cv::Mat scaled;
        cv::resize(rgb, scaled, cv::Size(side, side), 0, 0, cv::INTER_AREA);
        scaled.copyTo(frame(cv::Rect(300 + (k % 3) * 1200, 400 + (k / 3) * 1300, side, side)));
    }
    cv::cvtColor(frame, p.bgr, cv::COLOR_RGB2BGR);
    return p;
}

Photo makeFaceFreePhoto()
{
    const RgbImage im = enginetest::LoadSkimagePhoto("coffee.png");
    Photo p;
    if (im.empty()) return p;
    cv::Mat rgb(im.h, im.w, CV_8UC3, const_cast<uint8_t*>(im.px.data()));
    cv::Mat frame;
    cv::repeat(rgb, (3000 + im.h - 1) / im.h, (4000 + im.w - 1) / im.w, frame);
    frame = frame(cv::Rect(0, 0, 4000, 3000)).clone();
    cv::cvtColor(frame, p.bgr, cv::COLOR_RGB2BGR);
    return p;
}

const Photo& photo(int which)
{
    static const Photo vga = makePhoto(640, 480), mp12 = makePhoto(4000, 3000), group = makeGroupPhoto(),
                       none = makeFaceFreePhoto();
    return which == 0 ? vga : which == 1 ? mp12 : which == 2 ? group : none;
}

const char* photoName(int which)
{
    return which == 0 ? "640x480" : which == 1 ? "12MP" : which == 2 ? "12MP group" : "12MP no face";
}

std::map<std::string, int64_t> g_peak;  // peak pool bytes per photo size

// Highest byte of the pool buffer the detector touched (the pool is first-fit from
// the start); the pool's end mark at the end of its area is left out.
int64_t highWater(const std::vector<uint8_t>& buf)
{
    for (size_t i = buf.size() - 64 - 32; i-- > 0;)
        if (buf[i] != kFill) return int64_t(i + 1);
    return 0;
}

void BM_Lumvi(benchmark::State& state)
{
    const Photo& p = photo(int(state.range(0)));
    if (p.bgr.empty()) {
        state.SkipWithError("python3-skimage not installed");
        return;
    }
    std::vector<uint8_t> buf(kPool, kFill);
    // The buffer's last bytes hold the pool's end mark; measure below them.
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), kPool - 64);
    QFD_HANDLE h;
    if (QFD_Init(pool, &h, 8, 20, 20) != 0) {
        state.SkipWithError("QFD_Init failed");
        return;
    }
    QFD_SetOrderMode(h, 2);
    QSVL_OFFSCREEN o{};
    o.u32PixelArrayFormat = QSVL_PAF_BGR24;
    o.i32Width = p.bgr.cols;
    o.i32Height = p.bgr.rows;
    o.ppu8Plane[0] = p.bgr.data;
    o.pi32Pitch[0] = int32_t(p.bgr.step);
    QRECT rects[20];
    int32_t codes[20];
    QFD_FACERES res{rects, 0, codes};
    for (auto _ : state) {
        QFD_DetectFaces(pool, h, &o, &res, nullptr, nullptr);
        benchmark::DoNotOptimize(res.count);
    }
    QFD_Uninit(pool, h);
    const std::string key = photoName(int(state.range(0)));
    g_peak[key] = highWater(buf);
    state.counters["faces"] = res.count;
    state.counters["pool_peak_KiB"] = double(g_peak[key]) / 1024.0;
}

void BM_OpenCV(benchmark::State& state)
{
    const Photo& p = photo(int(state.range(0)));
    if (p.bgr.empty()) {
        state.SkipWithError("python3-skimage not installed");
        return;
    }
    cv::setNumThreads(1);
    cv::CascadeClassifier cc("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
    if (cc.empty()) {
        state.SkipWithError("opencv-data not installed");
        return;
    }
    // range(1) = 1: smallest face as large as the smallest the engine looks for
    // (20 working pixels of a 400-pixel working image; 60 pixels in the group
    // photo, where the small-face pass runs).
    const int longSide = std::max(p.bgr.cols, p.bgr.rows);
    const int minFace = !state.range(1) ? 0 : state.range(0) == 2 ? 60 : std::max(20, 20 * longSide / 400);
    std::vector<cv::Rect> faces;
    cv::Mat grey(p.bgr.rows, p.bgr.cols, CV_8UC1);
    for (auto _ : state) {
        cv::cvtColor(p.bgr, grey, cv::COLOR_BGR2GRAY);
        cc.detectMultiScale(grey, faces, 1.1, 3, 0, cv::Size(minFace, minFace));
        benchmark::DoNotOptimize(faces.size());
    }
    state.counters["faces"] = double(faces.size());
}

BENCHMARK(BM_Lumvi)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV)->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);
// The group photo: the peer takes over a second a detection, so the default
// half second ran it once a repetition, and one detection that outside load
// slowed was the whole repetition. Four seconds a repetition: several
// detections on each side.
BENCHMARK(BM_Lumvi)->Arg(2)->MinTime(4.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV)->Args({2, 1})->MinTime(4.0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // OpenCV with the same smallest face, then OpenCV searching down to 20 px.
    static const lvbench::PeerPairs pairs = {
        {"detect 640x480 (same smallest face)", "BM_Lumvi/0", "BM_OpenCV/0/1"},
        {"detect 12 MP (same smallest face)", "BM_Lumvi/1", "BM_OpenCV/1/1"},
        {"detect 12 MP group (same smallest face)", "BM_Lumvi/2", "BM_OpenCV/2/1"},
    };
    // OpenCV searching down to 20 pixels looks for faces the engine does not.
    static const lvbench::PeerPairs unmatched = {
        {"detect 640x480 vs OpenCV down to 20 px", "BM_Lumvi/0", "BM_OpenCV/0/0"},
        {"detect 12 MP vs OpenCV down to 20 px", "BM_Lumvi/1", "BM_OpenCV/1/0"},
    };
    const int rc = lvbench::RunWithRatios(argc, argv, pairs, unmatched);
    for (int which = 0; which < 3; ++which)
        std::printf("%s: lumvi pool peak %.2f MiB of 9 MiB\n", photoName(which),
                    double(g_peak[photoName(which)]) / (1 << 20));
    return rc;
}
