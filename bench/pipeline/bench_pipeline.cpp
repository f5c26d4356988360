// Full beautify through the engine API on a 3- and a 12-megapixel selfie (the
// astronaut scaled onto a larger canvas) and a 12-megapixel close-up (a
// 1,500-pixel face), one thread: every retouch feature at 50, a whole makeup
// look, slender face and eye enlargement. Prints the time of each feature
// (from the progress steps), the slowest three, the peak pool use, and whether
// the render fits the 12 MiB pool a render gets. The peer is an OpenCV
// counterpart of every step on the same regions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <string>
#include <vector>

#include "peer_ratio.h"
#include "qff.h"
#include "qthr.h"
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
// The face 1,500 pixels across on a 12-megapixel frame.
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
    // Outside the steps: pool and engine set-up, the face reset, the run up to
    // its first progress step (the input-to-output copy), the tear-down.
    double setupMs = 0, resetMs = 0, beforeStepsMs = 0, afterStepsMs = 0, releaseMs = 0;
};

// threads: the engine's setting (1: the caller's thread only, the line
// compared with the single-threaded peer).
Outcome Beautify(const Photo& p, std::vector<uint8_t>& pool, std::vector<uint8_t>& out, int32_t threads = 1,
                 const QFF_PARAM& look = FullBeautify())
{
    Outcome o;
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const Clock::time_point t0 = Clock::now();
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    QFF_INIT init{};
    QFM_GetBasicModelData(&init.pu8ModelData, &init.i32ModelLength);
    QFF_ENGINE* e = nullptr;
    QFF_Create(h, &init, &e);
    QFF_SetThreadCount(e, threads);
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
    const Clock::time_point t1 = Clock::now();
    QFF_ResetFaceInImage(e, &in, &faces, &kp, nullptr, nullptr, QFF_RESET_SKIN_GRAPHCUT);
    Timing t;
    const Clock::time_point t2 = Clock::now();
    o.rc = QFF_Process(e, &in, &look, nullptr, &dst, OnProgress, &t);
    const Clock::time_point t3 = Clock::now();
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
    o.setupMs = ms(t0, t1);
    o.resetMs = ms(t1, t2);
    if (!t.at.empty()) {
        o.beforeStepsMs = ms(t2, t.at.front());
        o.afterStepsMs = ms(t.at.back(), t3);
    }
    o.releaseMs = ms(t3, Clock::now());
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

// The named steps' times of one run (the complexion call's two progress steps
// added into one).
std::vector<std::pair<double, std::string>> NamedSteps(const Outcome& o)
{
    std::vector<std::pair<double, std::string>> per;
    for (size_t i = 0; i < o.stepMs.size() && i < std::size(kSteps); ++i) {
        if (i == 8) {  // the second progress step of the complexion call
            per.back().first += o.stepMs[i];
            continue;
        }
        per.push_back({o.stepMs[i], kSteps[i]});
    }
    return per;
}

// o: the last run; all: every timed run (for each step's median and fastest).
void Report(const char* name, const Photo& p, const Outcome& o, const std::vector<Outcome>& all)
{
    std::printf("\n%s (%d x %d): result %d, %d failed feature calls (%d out of memory)\n", name, p.w, p.h, o.rc,
                o.failures, o.outOfMemory);
    std::vector<std::pair<double, std::string>> per = NamedSteps(o);
    std::vector<std::vector<double>> runs(per.size());
    for (const Outcome& r : all) {
        const auto steps = NamedSteps(r);
        for (size_t i = 0; i < steps.size() && i < runs.size(); ++i) runs[i].push_back(steps[i].first);
    }
    for (const std::string& s : o.setup) std::printf("  set-up call failed: %s\n", s.c_str());
    std::printf("  %-24s %9s %12s %12s (%zu runs)\n", "step", "last", "median", "fastest", all.size());
    for (size_t i = 0; i < per.size(); ++i) {
        std::vector<double>& v = runs[i];
        std::sort(v.begin(), v.end());
        const double median = v.empty() ? 0 : v[v.size() / 2], fastest = v.empty() ? 0 : v.front();
        std::printf("  %-24s %9.2f ms %9.2f ms %9.2f ms\n", per[i].second.c_str(), per[i].first, median, fastest);
    }
    std::printf("  outside the steps: set-up %.2f, face reset %.2f, before the first step %.2f, after the last %.2f, "
                "release %.2f ms\n",
                o.setupMs, o.resetMs, o.beforeStepsMs, o.afterStepsMs, o.releaseMs);
    // The face reset and the copy over every timed run (the last run's alone is noisy).
    std::vector<double> resets, befores;
    for (const Outcome& r : all) resets.push_back(r.resetMs), befores.push_back(r.beforeStepsMs);
    std::sort(resets.begin(), resets.end());
    std::sort(befores.begin(), befores.end());
    if (!all.empty())
        std::printf("  outside the steps, medians: face reset %.2f, before the first step %.2f ms\n",
                    resets[resets.size() / 2], befores[befores.size() / 2]);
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
    std::vector<Outcome> all;
    for (auto _ : st) all.push_back(Beautify(p, pool, out));
    if (all.empty()) return;
    Report(label, p, all.back(), all);
    // A checksum of the result, to compare builds and kernel changes: the
    // bytes must stay the same.
    uint64_t sum = 1469598103934665603ull;
    for (uint8_t b : out) sum = (sum ^ b) * 1099511628211ull;
    std::printf("  output checksum %016llx\n", (unsigned long long)sum);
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
BENCHMARK_CAPTURE(BM_Beautify, photo_3mp, &Photo3, "3 MP")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Beautify, photo_12mp, &Photo12, "12 MP")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Beautify, closeup_12mp, &CloseUp12, "12 MP close-up")->Unit(benchmark::kMillisecond);

// The close-up with the features' rows cut over the engine's workers: for
// information (the peer runs on one thread), on as many processors as the
// run may use. The output must be the bytes of the single-threaded run.
void BM_BeautifyThreads(benchmark::State& st, int32_t threads)
{
    const Photo& p = CloseUp12();
    if (p.w == 0) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    std::vector<uint8_t> pool((size_t)256 << 20), out(p.yuyv.size()), alone(p.yuyv.size());
    std::vector<Outcome> all;
    for (auto _ : st) all.push_back(Beautify(p, pool, out, threads));
    if (all.empty()) return;
    Report(threads == 4 ? "12 MP close-up, 4 threads" : "12 MP close-up, 2 threads", p, all.back(), all);
    Beautify(p, pool, alone, 1);
    std::printf("  the same bytes as on one thread: %s (%u processors to run on)\n", out == alone ? "yes" : "NO",
                QThr_ProcessorCount());
    st.counters["same_as_one_thread"] = out == alone;
}
BENCHMARK_CAPTURE(BM_BeautifyThreads, closeup_12mp_2threads, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BeautifyThreads, closeup_12mp_4threads, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The full beautify's lipstick, every other feature off.
QFF_PARAM LipstickOnly()
{
    QFF_PARAM look = FullBeautify();
    for (int s : {0, 1, 3, 4, 6, 9, 11, 13, 16, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 84, 87, 89, 91, 93, 95})
        look.w[s] = 2;
    return look;
}

// The close-up's lipstick alone (every other feature off) on one and on four
// threads: a short run for counting what the calling thread does in the
// lipstick while the workers wait (under callgrind, one thread's count
// apart from the others'). The bytes must be those of one thread.
void BM_LipstickCloseUp(benchmark::State& st, int32_t threads)
{
    const Photo& p = CloseUp12();
    if (p.w == 0) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    const QFF_PARAM look = LipstickOnly();
    std::vector<uint8_t> pool((size_t)256 << 20), out(p.yuyv.size()), alone(p.yuyv.size());
    std::vector<Outcome> all;
    for (auto _ : st) all.push_back(Beautify(p, pool, out, threads, look));
    // (every feature's progress step comes, on or off: the lipstick's is its own)
    const size_t step = (size_t)(std::find(std::begin(kSteps), std::end(kSteps), std::string("lipstick")) - kSteps);
    if (all.empty() || all.back().stepMs.size() <= step) return;
    std::vector<double> ms;
    for (const Outcome& o : all) ms.push_back(o.stepMs[step]);
    std::sort(ms.begin(), ms.end());
    Beautify(p, pool, alone, 1, look);
    std::printf("  lipstick alone on %d threads: median %.2f ms, fastest %.2f ms (%zu runs); the same bytes as on one "
                "thread: %s\n",
                threads, ms[ms.size() / 2], ms.front(), ms.size(), out == alone ? "yes" : "NO");
    st.counters["same_as_one_thread"] = out == alone;
}
BENCHMARK_CAPTURE(BM_LipstickCloseUp, closeup_12mp_1thread, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LipstickCloseUp, closeup_12mp_4threads, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The full beautify's soften, every other feature off.
QFF_PARAM SoftenOnly()
{
    QFF_PARAM look = FullBeautify();
    for (int s : {0, 1, 3, 4, 6, 11, 13, 16, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 80, 84, 87, 89, 91, 93, 95})
        look.w[s] = 2;
    return look;
}

// The close-up's soften alone on one and on four threads: its step's median
// and fastest, and whether its bytes are those of one thread (a short run
// for counting, under callgrind, what the calling thread does while the
// workers wait).
void BM_SoftenCloseUp(benchmark::State& st, int32_t threads)
{
    const Photo& p = CloseUp12();
    if (p.w == 0) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    const QFF_PARAM look = SoftenOnly();
    std::vector<uint8_t> pool((size_t)256 << 20), out(p.yuyv.size()), alone(p.yuyv.size());
    std::vector<Outcome> all;
    for (auto _ : st) all.push_back(Beautify(p, pool, out, threads, look));
    const size_t step = (size_t)(std::find(std::begin(kSteps), std::end(kSteps), std::string("soften")) - kSteps);
    if (all.empty() || all.back().stepMs.size() <= step) return;
    std::vector<double> ms;
    for (const Outcome& o : all) ms.push_back(o.stepMs[step]);
    std::sort(ms.begin(), ms.end());
    Beautify(p, pool, alone, 1, look);
    std::printf("  soften alone on %d threads: median %.2f ms, fastest %.2f ms (%zu runs); the same bytes as on one "
                "thread: %s\n",
                threads, ms[ms.size() / 2], ms.front(), ms.size(), out == alone ? "yes" : "NO");
    st.counters["same_as_one_thread"] = out == alone;
}
BENCHMARK_CAPTURE(BM_SoftenCloseUp, closeup_12mp_1thread, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SoftenCloseUp, closeup_12mp_4threads, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The full beautify's eye steps (eye brightening, iris colour, contact lens,
// catch light, eye line, eye shadow, eyelash), every other feature off.
QFF_PARAM EyeStepsOnly()
{
    QFF_PARAM look = FullBeautify();
    for (int s : {0, 3, 4, 6, 9, 11, 13, 16, 21, 68, 80, 84, 87, 89, 91, 93, 95}) look.w[s] = 2;
    return look;
}

// The close-up's eye steps alone on one and on four threads: each step's
// median and fastest, and whether the bytes are those of one thread (a
// short run for counting, under callgrind, what the calling thread and the
// workers do in each step).
void BM_EyeStepsCloseUp(benchmark::State& st, int32_t threads)
{
    const Photo& p = CloseUp12();
    if (p.w == 0) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    const QFF_PARAM look = EyeStepsOnly();
    std::vector<uint8_t> pool((size_t)256 << 20), out(p.yuyv.size()), alone(p.yuyv.size());
    std::vector<Outcome> all;
    for (auto _ : st) all.push_back(Beautify(p, pool, out, threads, look));
    if (all.empty()) return;
    std::printf("\n12 MP close-up, eye steps alone on %d threads (%zu runs), median / fastest:\n", threads, all.size());
    for (const char* name :
         {"eye brightening", "iris colour", "contact lens", "catch light", "eye line", "eye shadow", "eyelash"}) {
        const size_t step = (size_t)(std::find(std::begin(kSteps), std::end(kSteps), std::string(name)) - kSteps);
        std::vector<double> ms;
        for (const Outcome& o : all)
            if (o.stepMs.size() > step) ms.push_back(o.stepMs[step]);
        if (ms.empty()) continue;
        std::sort(ms.begin(), ms.end());
        std::printf("  %-16s %7.2f / %7.2f ms\n", name, ms[ms.size() / 2], ms.front());
    }
    Beautify(p, pool, alone, 1, look);
    std::printf("  the same bytes as on one thread: %s\n", out == alone ? "yes" : "NO");
    st.counters["same_as_one_thread"] = out == alone;
}
BENCHMARK_CAPTURE(BM_EyeStepsCloseUp, closeup_12mp_1thread, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EyeStepsCloseUp, closeup_12mp_4threads, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one OpenCV counterpart for each step of the full beautify, on
// the same regions (face, eyes, brows, lips, nose, cheeks found from the same
// outline), every buffer kept between iterations and every map built in the
// loop as the engine builds its own.
struct PeerRegions {
    cv::Rect face, eye[2], brow[2], lips, nose, cheek[2], lower;
};

cv::Rect Around(const QPOINT* pts, int from, int to, double grow, const cv::Size& size)
{
    int x0 = pts[from].x, x1 = x0, y0 = pts[from].y, y1 = y0;
    for (int i = from; i <= to; ++i) {
        x0 = std::min(x0, pts[i].x);
        x1 = std::max(x1, pts[i].x);
        y0 = std::min(y0, pts[i].y);
        y1 = std::max(y1, pts[i].y);
    }
    const int gx = (int)((x1 - x0) * grow / 2) + 2, gy = (int)((y1 - y0) * grow / 2) + 2;
    return cv::Rect(cv::Point(x0 - gx, y0 - gy), cv::Point(x1 + gx, y1 + gy)) & cv::Rect(cv::Point(0, 0), size);
}

PeerRegions Regions(const Photo& p)
{
    const cv::Size size(p.w, p.h);
    PeerRegions r;
    r.face = Around(p.f.pts, 0, 38, 0.3, size);
    r.eye[0] = Around(p.f.pts, 39, 50, 1.0, size);
    r.eye[1] = Around(p.f.pts, 51, 62, 1.0, size);
    r.brow[0] = Around(p.f.pts, 19, 28, 0.5, size);
    r.brow[1] = Around(p.f.pts, 29, 38, 0.5, size);
    r.lips = Around(p.f.pts, 75, 94, 0.4, size);
    r.nose = Around(p.f.pts, 63, 74, 0.3, size);
    const int ch = r.eye[0].height * 2;
    r.cheek[0] = cv::Rect(r.eye[0].x, r.eye[0].br().y, r.eye[0].width, ch) & cv::Rect(cv::Point(0, 0), size);
    r.cheek[1] = cv::Rect(r.eye[1].x, r.eye[1].br().y, r.eye[1].width, ch) & cv::Rect(cv::Point(0, 0), size);
    r.lower = Around(p.f.pts, 0, 18, 0.1, size);
    return r;
}

// A lens map (magnify by k at the centre) over a w x h box, built per call.
void LensMap(int w, int h, float k, cv::Mat& mx, cv::Mat& my)
{
    mx.create(h, w, CV_32F);
    my.create(h, w, CV_32F);
    for (int y = 0; y < h; ++y) {
        float* px = mx.ptr<float>(y);
        float* py = my.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            const float nx = 2.0f * x / w - 1, ny = 2.0f * y / h - 1, r2 = nx * nx + ny * ny;
            const float f = r2 < 1 ? 1 - k + k * r2 : 1.0f;
            px[x] = (nx * f + 1) * w / 2;
            py[x] = (ny * f + 1) * h / 2;
        }
    }
}

struct PeerWork {
    cv::Mat img, ycc, mask, tmp, tmp2, blur, lut, mx, my, spots;
};

// Blends `colour` into the region through a soft mask drawn by `draw`.
template <typename Draw> void Tint(cv::Mat& img, cv::Rect r, cv::Scalar colour, PeerWork& w, Draw draw)
{
    if (r.empty()) return;
    w.mask.create(r.size(), CV_8UC1);
    w.mask.setTo(0);
    draw(w.mask);
    cv::GaussianBlur(w.mask, w.mask, cv::Size(0, 0), std::max(1.0, r.height / 12.0));
    w.tmp.create(r.size(), CV_8UC3);
    w.tmp.setTo(colour);
    cv::Mat roi = img(r);
    w.tmp2.create(r.size(), CV_8UC3);
    cv::addWeighted(roi, 0.6, w.tmp, 0.4, 0, w.tmp2);
    w.tmp2.copyTo(roi, w.mask);
}

void PeerBeautify(const Photo& p, const PeerRegions& g, PeerWork& w)
{
    p.bgr.copyTo(w.img);
    cv::Mat face = w.img(g.face);
    // skin mask
    cv::cvtColor(face, w.ycc, cv::COLOR_BGR2YCrCb);
    cv::inRange(w.ycc, cv::Scalar(0, 133, 77), cv::Scalar(255, 173, 127), w.mask);
    cv::morphologyEx(w.mask, w.mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    // deblemish: a dozen small spots inpainted
    w.spots.create(g.face.size(), CV_8UC1);
    w.spots.setTo(0);
    for (int i = 0; i < 12; ++i)
        cv::circle(w.spots, cv::Point(g.face.width * (i % 4 + 1) / 5, g.face.height * (i / 4 + 1) / 4), 4, 255, -1);
    cv::inpaint(face, w.spots, w.tmp, 3, cv::INPAINT_TELEA);
    w.tmp.copyTo(face);
    // de-pouch and eye brightening
    for (int e = 0; e < 2; ++e) {
        const cv::Rect under(g.eye[e].x, g.eye[e].br().y, g.eye[e].width, g.eye[e].height / 2);
        cv::Mat u = w.img(under & cv::Rect(0, 0, p.w, p.h));
        cv::GaussianBlur(u, w.blur, cv::Size(0, 0), 3);
        cv::addWeighted(u, 0.5, w.blur, 0.5, 0, u);
        w.img(g.eye[e]).convertTo(w.img(g.eye[e]), -1, 1.1, 8);
    }
    // teeth whitening
    cv::Mat lips = w.img(g.lips);
    cv::cvtColor(lips, w.tmp, cv::COLOR_BGR2HSV);
    cv::cvtColor(w.tmp, lips, cv::COLOR_HSV2BGR);
    // shine: highlights pulled down
    cv::min(face, cv::Scalar(235, 235, 235), face);
    // soften
    cv::bilateralFilter(face, w.tmp, 9, 30, 7);
    w.tmp.copyTo(face, w.mask);
    // brightening and foundation
    if (w.lut.empty()) {
        w.lut.create(1, 256, CV_8UC1);
        for (int v = 0; v < 256; ++v) w.lut.at<uint8_t>(v) = (uint8_t)std::min(255, v + (255 - v) / 8);
    }
    cv::LUT(face, w.lut, face);
    w.tmp.create(face.size(), CV_8UC3);
    w.tmp.setTo(cv::Scalar(170, 190, 225));
    cv::addWeighted(face, 0.9, w.tmp, 0.1, 0, face);
    // mend and skin colour
    cv::GaussianBlur(face, w.blur, cv::Size(0, 0), 2);
    cv::addWeighted(face, 0.7, w.blur, 0.3, 0, face);
    cv::addWeighted(face, 0.95, w.tmp, 0.05, 0, face);
    // eyebrows, iris colour, contact lens, catch light, eye line, eye shadow, eyelash
    for (int e = 0; e < 2; ++e) {
        Tint(w.img, g.brow[e], cv::Scalar(40, 50, 70), w, [&](cv::Mat& m) {
            cv::ellipse(
                m,
                cv::RotatedRect(cv::Point2f(m.cols / 2.f, m.rows / 2.f), cv::Size2f(m.cols * 0.8f, m.rows * 0.5f), 0),
                255, -1);
        });
        cv::Mat eye = w.img(g.eye[e]);
        const cv::Point c(eye.cols / 2, eye.rows / 2);
        Tint(w.img, g.eye[e], cv::Scalar(120, 80, 40), w, [&](cv::Mat& m) { cv::circle(m, c, eye.rows / 5, 255, -1); });
        Tint(w.img, g.eye[e], cv::Scalar(60, 40, 20), w, [&](cv::Mat& m) { cv::circle(m, c, eye.rows / 5, 255, 2); });
        cv::circle(eye, c + cv::Point(eye.rows / 12, -eye.rows / 12), std::max(1, eye.rows / 30),
                   cv::Scalar(255, 255, 255), -1, cv::LINE_AA);
        cv::ellipse(eye, cv::RotatedRect(cv::Point2f(c), cv::Size2f(eye.cols * 0.6f, eye.rows * 0.35f), 0),
                    cv::Scalar(20, 20, 20), 2, cv::LINE_AA);
        Tint(w.img, g.eye[e], cv::Scalar(140, 90, 120), w, [&](cv::Mat& m) {
            cv::ellipse(m,
                        cv::RotatedRect(cv::Point2f(c.x, c.y - eye.rows / 6.f),
                                        cv::Size2f(eye.cols * 0.8f, eye.rows * 0.5f), 0),
                        255, -1);
        });
        for (int k = 0; k < 12; ++k)
            cv::line(eye, c + cv::Point(-eye.cols / 3 + k * eye.cols / 18, -eye.rows / 6),
                     c + cv::Point(-eye.cols / 3 + k * eye.cols / 18, -eye.rows / 3), cv::Scalar(10, 10, 10), 1,
                     cv::LINE_AA);
        // blush
        Tint(w.img, g.cheek[e], cv::Scalar(120, 110, 220), w, [&](cv::Mat& m) {
            cv::ellipse(
                m,
                cv::RotatedRect(cv::Point2f(m.cols / 2.f, m.rows / 2.f), cv::Size2f(m.cols * 0.8f, m.rows * 0.6f), 0),
                255, -1);
        });
    }
    // lipstick and lip tattoo
    std::vector<cv::Point> outer;
    for (int i = 75; i <= 86; ++i) outer.push_back(cv::Point(p.f.pts[i].x - g.lips.x, p.f.pts[i].y - g.lips.y));
    Tint(w.img, g.lips, cv::Scalar(60, 40, 190), w,
         [&](cv::Mat& m) { cv::fillPoly(m, std::vector<std::vector<cv::Point>>{outer}, 255); });
    Tint(w.img, g.lips, cv::Scalar(80, 30, 160), w,
         [&](cv::Mat& m) { cv::fillPoly(m, std::vector<std::vector<cv::Point>>{outer}, 128); });
    // nose highlight
    Tint(w.img, g.nose, cv::Scalar(230, 230, 240), w, [&](cv::Mat& m) {
        cv::ellipse(
            m, cv::RotatedRect(cv::Point2f(m.cols / 2.f, m.rows / 2.f), cv::Size2f(m.cols * 0.3f, m.rows * 0.8f), 0),
            255, -1);
    });
    // eye enlargement, smile, cheek lift and slender face: lens maps built here
    for (int e = 0; e < 2; ++e) {
        LensMap(g.eye[e].width, g.eye[e].height, 0.2f, w.mx, w.my);
        w.img(g.eye[e]).copyTo(w.tmp);
        cv::remap(w.tmp, w.img(g.eye[e]), w.mx, w.my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    for (const cv::Rect& r : {g.lips, g.cheek[0], g.cheek[1], g.lower}) {
        LensMap(r.width, r.height, -0.1f, w.mx, w.my);
        w.img(r).copyTo(w.tmp);
        cv::remap(w.tmp, w.img(r), w.mx, w.my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
}

void BM_OpenCVBeautify(benchmark::State& st, const Photo& (*get)())
{
    const Photo& p = get();
    if (p.w == 0) {
        st.SkipWithError("astronaut.png missing");
        return;
    }
    const PeerRegions g = Regions(p);
    PeerWork w;
    for (auto _ : st) {
        PeerBeautify(p, g, w);
        lvbench::Keep(w.img.data);
    }
}
BENCHMARK_CAPTURE(BM_OpenCVBeautify, photo_3mp, &Photo3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCVBeautify, photo_12mp, &Photo12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCVBeautify, closeup_12mp, &CloseUp12)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    static const lvbench::PeerPairs pairs = {
        {"full beautify 3 MP", "BM_Beautify/photo_3mp", "BM_OpenCVBeautify/photo_3mp"},
        {"full beautify 12 MP", "BM_Beautify/photo_12mp", "BM_OpenCVBeautify/photo_12mp"},
        {"full beautify 12 MP close-up, 1500 px face", "BM_Beautify/closeup_12mp", "BM_OpenCVBeautify/closeup_12mp"},
    };
    return lvbench::RunWithRatios(argc, argv, pairs);
}
