// Still face detection beside OpenCV's CascadeClassifier (its faster
// frontal-face Haar cascade, "default", handed the photo's grey image ready)
// on the same photos in the same run, single-threaded, looking for faces
// down to the same smallest size.
//   640 x 480: the astronaut photo scaled into a 640 x 480 frame.
//   12 MP:     the same, 4000 x 3000.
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
    cv::Mat bgr, grey;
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
    cv::cvtColor(frame, p.grey, cv::COLOR_RGB2GRAY);
    return p;
}

const Photo& photo(int which)
{
    static const Photo vga = makePhoto(640, 480), mp12 = makePhoto(4000, 3000);
    return which == 0 ? vga : mp12;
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
    const std::string key = state.range(0) == 0 ? "640x480" : "12MP";
    g_peak[key] = highWater(buf);
    state.counters["faces"] = res.count;
    state.counters["pool_peak_KiB"] = double(g_peak[key]) / 1024.0;
}

void BM_OpenCV(benchmark::State& state)
{
    const Photo& p = photo(int(state.range(0)));
    if (p.grey.empty()) {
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
    // (20 working pixels of a 400-pixel working image).
    const int longSide = std::max(p.grey.cols, p.grey.rows);
    const int minFace = state.range(1) ? std::max(20, 20 * longSide / 400) : 0;
    std::vector<cv::Rect> faces;
    for (auto _ : state) {
        cc.detectMultiScale(p.grey, faces, 1.1, 3, 0, cv::Size(minFace, minFace));
        benchmark::DoNotOptimize(faces.size());
    }
    state.counters["faces"] = double(faces.size());
}

BENCHMARK(BM_Lumvi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV)->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // OpenCV with the same smallest face, then OpenCV searching down to 20 px.
    static const lvbench::PeerPairs pairs = {
        {"detect 640x480 (same smallest face)", "BM_Lumvi/0", "BM_OpenCV/0/1"},
        {"detect 12 MP (same smallest face)", "BM_Lumvi/1", "BM_OpenCV/1/1"},
    };
    // OpenCV searching down to 20 pixels looks for faces the engine does not.
    static const lvbench::PeerPairs unmatched = {
        {"detect 640x480 vs OpenCV down to 20 px", "BM_Lumvi/0", "BM_OpenCV/0/0"},
        {"detect 12 MP vs OpenCV down to 20 px", "BM_Lumvi/1", "BM_OpenCV/1/0"},
    };
    const int rc = lvbench::RunWithRatios(argc, argv, pairs, unmatched);
    const char* sizes[2] = {"640x480", "12MP"};
    for (const char* s : sizes)
        std::printf("%s: lumvi pool peak %.2f MiB of 9 MiB\n", s, double(g_peak[s]) / (1 << 20));
    return rc;
}
