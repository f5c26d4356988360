// Full beautify through the engine API on a 3- and a 12-megapixel selfie (the
// astronaut scaled onto a larger canvas) and a 12-megapixel close-up (a
// 1,500-pixel face), one thread: every retouch feature at
// 50, a whole makeup look, slender face and eye enlargement. Prints the time
// of each feature (from the progress steps), the slowest three, the peak pool
// use, and whether the render fits the 12 MiB pool a render gets. The peer is
// OpenCV smoothing and warping the face box (bilateral filter and remap).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "peer_ratio.h"
#include "qff.h"
#include "selfie_photo.h"

namespace {

using Photo = lvbench::SelfiePhoto;

const Photo& Photo3()
{
    static Photo p = lvbench::MakeSelfie(2048, 1536);
    return p;
}
const Photo& Photo12()
{
    static Photo p = lvbench::MakeSelfie(4000, 3000);
    return p;
}
// A 12-megapixel close-up: a 1,500-pixel face.
const Photo& CloseUp12()
{
    static Photo p = lvbench::MakeCloseUp(4000, 3000, 1500);
    return p;
}

QFF_PARAM FullBeautify()
{
    QFF_PARAM p;
    for (int i = 0; i < QFF_PARAM_WORDS; ++i) p.w[i] = -1;
    for (int s : {0, 1, 3, 4, 6, 9, 11, 13, 16, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 80, 84, 87, 89, 91, 93, 95})
        p.w[s] = 2;
    for (int s : {0, 1, 3, 4, 6, 9, 11, 13, 16}) p.w[s] = 1;        // every retouch feature
    for (int s : {21, 26, 30, 33, 36, 42, 62, 68, 80}) p.w[s] = 1;  // a whole makeup look
    p.w[89] = p.w[95] = 1;                                          // eye enlargement, slender face
    for (int v : {2, 5, 7, 10, 12, 15, 17, 90, 96}) p.w[v] = 50;
    for (int m : {25, 29, 32, 35, 39, 41, 53, 59, 65, 67, 79, 86}) p.w[m] = 0;
    p.w[18] = 0;
    p.w[47] = p.w[52] = p.w[73] = p.w[78] = 1;
    p.w[48] = 0x5A4A8A;
    p.w[74] = 0x5D3BFE;
    for (int i = 54; i < 58; ++i) p.w[i] = 0;
    p.w[60] = p.w[61] = 0;
    return p;
}

// Names of the progress steps after the first call.
const char* const kSteps[] = {"skin mask",
                              "deblemish",
                              "de-pouch",
                              "eye brightening",
                              "teeth",
                              "shine",
                              "soften",
                              "brightening+foundation",
                              "",
                              "mend",
                              "skin colour",
                              "eyebrow",
                              "iris colour",
                              "contact lens",
                              "catch light",
                              "eye line",
                              "eye shadow",
                              "eyelash",
                              "blush",
                              "lipstick",
                              "lip tattoo",
                              "nose highlight",
                              "eye enlargement",
                              "smile define",
                              "cheek lift",
                              "slender face"};

struct Timing {
    std::vector<std::chrono::steady_clock::time_point> at;
};

int32_t OnProgress(int32_t, int32_t, void* user)
{
    ((Timing*)user)->at.push_back(std::chrono::steady_clock::now());
    return 0;
}

struct Outcome {
    int32_t rc = 0;
    int failures = 0, outOfMemory = 0;
    std::vector<std::string> setup;  // failed set-up calls of the faces
    std::vector<double> stepMs;
};

Outcome Beautify(const Photo& p, std::vector<uint8_t>& pool, std::vector<uint8_t>& out)
{
    Outcome o;
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    QFF_INIT init{};
    QFM_GetBasicModelData(&init.pu8ModelData, &init.i32ModelLength);
    QFF_ENGINE* e = nullptr;
    QFF_Create(h, &init, &e);
    QSVL_OFFSCREEN in{};
    in.u32PixelArrayFormat = QSVL_PAF_YUYV;
    in.i32Width = p.w;
    in.i32Height = p.h;
    in.ppu8Plane[0] = const_cast<uint8_t*>(p.yuyv.data());
    in.pi32Pitch[0] = p.w * 2;
    QSVL_OFFSCREEN dst = in;
    dst.ppu8Plane[0] = out.data();
    QFF_FACES faces{};
    faces.i32Count = 1;
    faces.rects[0] = p.f.box;
    QPOINT pts[95];
    std::copy(p.f.pts, p.f.pts + 95, pts);
    QFF_KEYPOINTS kp{};
    kp.face[0] = QFF_POINTLIST{pts, 95};
    QFF_ResetFaceInImage(e, &in, &faces, &kp, nullptr, nullptr, QFF_RESET_SKIN_GRAPHCUT);
    const QFF_PARAM look = FullBeautify();
    Timing t;
    o.rc = QFF_Process(e, &in, &look, nullptr, &dst, OnProgress, &t);
    QFF_FAILURE f[64];
    const int32_t n = QFF_GetFailures(e, f, 64);
    for (int32_t i = 0; i < n && i < 64; ++i) {
        if (f[i].i32Feature == 0) {
            o.setup.push_back(std::string(f[i].szCall) + " " + std::to_string(f[i].i32Code));
            continue;
        }
        ++o.failures;
        if (f[i].i32Code == QFF_ERR_NOMEM) ++o.outOfMemory;
    }
    for (size_t i = 1; i < t.at.size(); ++i)
        o.stepMs.push_back(std::chrono::duration<double, std::milli>(t.at[i] - t.at[i - 1]).count());
    QFF_Release(e);
    QMem_ReleasePool(h);
    return o;
}

// Highest pool byte the run touched, found through a fill pattern (first-fit
// allocation grows upwards from the start of the pool).
int64_t PeakPoolUse(const Photo& p, size_t poolSize)
{
    std::vector<uint8_t> pool(poolSize, 0xA5), out(p.yuyv.size());
    Beautify(p, pool, out);
    size_t top = pool.size() - 64;  // the pool keeps its end mark in the last bytes
    while (top > 0 && pool[top - 1] == 0xA5) --top;
    return (int64_t)top;
}

void Report(const char* name, const Photo& p, const Outcome& o)
{
    std::printf("\n%s (%d x %d): result %d, %d failed feature calls (%d out of memory)\n", name, p.w, p.h, o.rc,
                o.failures, o.outOfMemory);
    std::vector<std::pair<double, std::string>> per;
    for (size_t i = 0; i < o.stepMs.size() && i < std::size(kSteps); ++i) {
        if (i == 8) {  // the second progress step of the complexion call
            per.back().first += o.stepMs[i];
            continue;
        }
        per.push_back({o.stepMs[i], kSteps[i]});
    }
    for (const std::string& s : o.setup) std::printf("  set-up call failed: %s\n", s.c_str());
    for (auto& [ms, step] : per) std::printf("  %-24s %9.2f ms\n", step.c_str(), ms);
    std::sort(per.rbegin(), per.rend());
    std::printf("  slowest: ");
    for (size_t i = 0; i < 3 && i < per.size(); ++i)
        std::printf("%s%s %.1f ms", i ? ", " : "", per[i].second.c_str(), per[i].first);
    std::printf("\n");
}

void BM_Beautify(benchmark::State& st, const Photo& (*get)(), const char* label)
{
    const Photo& p = get();
    if (p.w == 0) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    std::vector<uint8_t> pool((size_t)256 << 20), out(p.yuyv.size());
    Outcome last;
    for (auto _ : st) last = Beautify(p, pool, out);
    Report(label, p, last);
    std::vector<uint8_t> pool12((size_t)12 << 20);
    const Outcome in12 = Beautify(p, pool12, out);
    // the pool a render gets from the application: 12 MiB and 6 bytes a face pixel
    const int64_t fw = p.f.box.right - p.f.box.left, fh = p.f.box.bottom - p.f.box.top;
    std::vector<uint8_t> poolFace(((size_t)12 << 20) + (size_t)(fw * fh * 6));
    const Outcome inFace = Beautify(p, poolFace, out);
    const int64_t peak = PeakPoolUse(p, (size_t)256 << 20);
    std::printf("  peak pool use %.1f MiB; in the 12 MiB pool: %d failed feature calls (%d out of memory); in the "
                "face-sized pool (%.1f MiB): %d failed\n",
                peak / 1048576.0, in12.failures, in12.outOfMemory, poolFace.size() / 1048576.0, inFace.failures);
    st.counters["peak_pool_MiB"] = peak / 1048576.0;
    st.counters["failed_in_12MiB"] = in12.failures;
}
BENCHMARK_CAPTURE(BM_Beautify, photo_3mp, &Photo3, "3 MP")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Beautify, photo_12mp, &Photo12, "12 MP")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Beautify, closeup_12mp, &CloseUp12, "12 MP close-up, 1,500-pixel face")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Peer: OpenCV smoothing the face box (bilateral filter) and warping it (remap).
void BM_OpenCVFaceBox(benchmark::State& st, const Photo& (*get)())
{
    const Photo& p = get();
    if (p.w == 0) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    cv::setNumThreads(1);
    const int bw = p.f.box.right - p.f.box.left, bh = p.f.box.bottom - p.f.box.top;
    const cv::Rect box(std::max(0, p.f.box.left - bw / 4), std::max(0, p.f.box.top - bh / 4), bw * 3 / 2, bh * 3 / 2);
    cv::Rect r = box & cv::Rect(0, 0, p.w, p.h);
    cv::Mat mapx(r.height, r.width, CV_32F), mapy(r.height, r.width, CV_32F);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const float dx = x - r.width / 2.0f;
            mapx.at<float>(y, x) = r.width / 2.0f + dx * (1.0f + 0.05f * std::abs(dx) / r.width);
            mapy.at<float>(y, x) = (float)y;
        }
    for (auto _ : st) {
        cv::Mat img = p.bgr.clone(), smooth, warped;
        cv::bilateralFilter(img(r), smooth, 9, 30, 7);
        cv::remap(smooth, warped, mapx, mapy, cv::INTER_LINEAR);
        warped.copyTo(img(r));
        benchmark::DoNotOptimize(img.data);
    }
}
BENCHMARK_CAPTURE(BM_OpenCVFaceBox, photo_3mp, &Photo3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OpenCVFaceBox, photo_12mp, &Photo12)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OpenCVFaceBox, closeup_12mp, &CloseUp12)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    static const lvbench::PeerPairs pairs = {
        {"full beautify 3 MP vs OpenCV face box", "BM_Beautify/photo_3mp/iterations:3",
         "BM_OpenCVFaceBox/photo_3mp/iterations:3"},
        {"full beautify 12 MP vs OpenCV face box", "BM_Beautify/photo_12mp/iterations:3",
         "BM_OpenCVFaceBox/photo_12mp/iterations:3"},
        {"full beautify 12 MP close-up vs OpenCV face box", "BM_Beautify/closeup_12mp/iterations:3",
         "BM_OpenCVFaceBox/closeup_12mp/iterations:3"},
    };
    return lvbench::RunWithRatios(argc, argv, pairs);
}
