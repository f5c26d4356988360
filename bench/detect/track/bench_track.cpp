// Time per 640 x 480 BGRA camera frame of the live tracker at the camera's
// settings (mode 8, size factor 4, 8 faces), detection frames and tracking
// frames apart, beside OpenCV's cascade detector on the same frame.
//
// The built-in trained tables are not in the tree yet: the tracker runs a
// hand-made cascade made from the face in the frame (see the tests), so the
// figures show the cost of the machinery rather than of a trained model.
#include <benchmark/benchmark.h>

#include "peer_ratio.h"

#include <chrono>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "track/internal/qft_internal.h"
#include "track_util.h"

namespace {

struct Setup {
    Rgb frame;
    Rgb empty;
    std::vector<int32_t> table;
    bool photo = false;
};

// Builds the scene once, on the first call, and hands out the same object afterwards. runTracker
// and the OpenCV benchmark call it before their loops, so this work stays out of the timing. The
// returned table also outlives each Tracker, which passes a pointer to it.
const Setup& setup()
{
    static Setup s = [] {
        Setup st;
        Rgb coffee = enginetest::LoadSkimagePhoto("coffee.png");
        Rgb astro = enginetest::LoadSkimagePhoto("astronaut.png");
        Rgb face;
        int fx = 0, fy = 0, side = 0;
        // Both photos are needed: coffee is the background and astro supplies the face. If either
        // failed to load, both are replaced, so a scene never mixes photo and synthetic parts. fx,
        // fy and side give the face square in the source image.
        if (coffee.w > 0 && astro.w > 0) {
            st.empty = resizeRegion(coffee, 0, 0, coffee.w, coffee.h, 640, 480);
            face = astro;
            fx = 178;
            fy = 76;
            side = 94;
            st.photo = true;
        } else {
            st.empty = makeRgb(640, 480);
            face = syntheticFace(200);
            fx = fy = 50;
            side = 100;
        }
        st.frame = st.empty;
        // Cuts a square 1.8 times the face side around the face centre and scales it to 346
        // pixels. For the photo, 94 * 1.8 = 169.2 source pixels become 346, so the face is about
        // 346 / 1.8 = 192 pixels wide in the frame. The synthetic face ends up the same size.
        const double k = 1.8, src = side * k;
        Rgb patch = resizeRegion(face, fx + side / 2.0 - src / 2, fy + side / 2.0 - src / 2, src, src, 346, 346);
        // Half of 346 is 173, so the patch is centred on (300, 240) and spans 127 to 473 by 67 to
        // 413, inside the frame.
        paste(st.frame, patch, 300 - 173, 240 - 173);
        std::vector<std::vector<uint8_t>> samples;
        // Three sizes times nine shifts give 27 samples of the one face. A shift moves the window
        // by one template cell, sd / 20, so the table is built from slightly misplaced and
        // missized windows too.
        for (double sc : {0.92, 1.0, 1.08})
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    double sd = side * sc;
                    double x0 = fx + side / 2.0 - sd / 2 + dx * sd / 20, y0 = fy + side / 2.0 - sd / 2 + dy * sd / 20;
                    std::vector<uint8_t> t(400);
                    for (int y = 0; y < 20; ++y)
                        for (int x = 0; x < 20; ++x) {
                            // Each of the 20 x 20 cells averages the source pixels it covers.
                            // Neighbours compute their shared edge the same way, so they neither
                            // overlap nor leave gaps: with sd = 94 and x0 = 178, cell 0 covers
                            // columns 178 to 181 and cell 1 covers 182 to 186.
                            int xa = int(x0 + x * sd / 20), xb = int(x0 + (x + 1) * sd / 20);
                            int ya = int(y0 + y * sd / 20), yb = int(y0 + (y + 1) * sd / 20);
                            int sum = 0, n = 0;
                            for (int yy = ya; yy < yb; ++yy)
                                for (int xx = xa; xx < xb; ++xx, ++n) sum += trackerGrey(face.at(xx, yy));
                            t[size_t(y * 20 + x)] = uint8_t(sum / std::max(n, 1));
                        }
                    samples.push_back(t);
                }
        st.table = templateCascade(samples, 12, 3, 11);
        return st;
    }();
    return s;
}

// Owns one engine and the 3 MiB buffer its pool lives in. Members initialise in declaration order,
// so buf must stay above pool, which is created inside it.
struct Tracker {
    std::vector<uint8_t> buf = std::vector<uint8_t>(3145728);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), int32_t(buf.size()));
    QFT_ENGINE* engine = nullptr;
    QFT_FACERES res{};
    int64_t peak = 0;
    explicit Tracker(const QSVL_OFFSCREEN& img)
    {
        // Only the first of the five model slots is filled. Sizes are in bytes, hence the factor 4
        // for int32_t entries.
        const void* tables[5] = {setup().table.data(), nullptr, nullptr, nullptr, nullptr};
        int32_t bytes[5] = {int32_t(setup().table.size() * 4), 0, 0, 0, 0};
        if (QFT_InitWithModels(pool, &img, &res, &engine, 8, 4, 8, tables, bytes) != 0) std::abort();
        QFT_SetOrderMode(engine, 1);
        QFT_SetDetectInterval(engine, 1);
        QFT_SetSmoothLevel(engine, 1);
    }
    ~Tracker()
    {
        // The engine goes back to the pool before the pool is released; buf itself is freed only
        // after this body ends.
        QFT_Uninit(pool, &engine, &res.rcFace);
        QMem_ReleasePool(pool);
    }
    void frame(const QSVL_OFFSCREEN& img, bool trackingOnly)
    {
        // Overwrites the engine's own scheduling state before each call, so repeated calls stay
        // tracking frames instead of following the detection schedule.
        if (trackingOnly) {
            // the frame after a detection frame once the burst is over
            engine->context->burstActive = 0;
            engine->context->framesSinceDetect = 1;
        }
        QFT_Process(pool, engine, &img, &res, 1, nullptr, nullptr, nullptr, nullptr);
    }
    int64_t inUse()
    {
        int64_t used = 0;
        // The lambda captures nothing so that it can serve as a plain callback; the sum travels
        // through the context pointer. Each used block counts with its header.
        QMem_WalkPool(
            pool,
            [](void* c, void*, int32_t size, int32_t use) {
                if (use) *static_cast<int64_t*>(c) += size + QMEM_HEADER_SIZE;
            },
            &used);
        return used;
    }
};

void runTracker(benchmark::State& state, bool withFace, bool trackingOnly)
{
    Frame f = toFormat(withFace ? setup().frame : setup().empty, QSVL_PAF_BGRA32);
    Tracker t(f.img);
    // Five untimed frames let the tracker find the face before timing starts. With a face in the
    // scene, anything but exactly one result marks the run as failed, and the timed loop is then
    // skipped.
    for (int i = 0; i < 5; ++i) t.frame(f.img, false);
    if (withFace && t.res.nFace != 1) state.SkipWithError("face not tracked");
    for (auto _ : state) {
        t.frame(f.img, trackingOnly);
        benchmark::DoNotOptimize(t.res.nFace);
    }
    state.counters["faces"] = t.res.nFace;
    // Taken from the last frame, this shows whether the run really measured detection or tracking
    // frames.
    state.counters["detect"] = t.engine->context->detectFrame;
    state.counters["pool_KiB"] = double(t.inUse() + t.engine->context->frameListBytes) / 1024.0;
}

void BM_TrackerDetectionFrame(benchmark::State& s)
{
    runTracker(s, true, false);
}
void BM_TrackerTrackingFrame(benchmark::State& s)
{
    runTracker(s, true, true);
}
void BM_TrackerNoFaceFrame(benchmark::State& s)
{
    runTracker(s, false, false);
}

cv::CascadeClassifier& opencvCascade()
{
    static cv::CascadeClassifier c("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
    return c;
}

void BM_OpenCvCascade(benchmark::State& state)
{
    const Rgb& r = setup().frame;
    cv::Mat rgb(r.h, r.w, CV_8UC3, const_cast<uint8_t*>(r.px.data())), grey;
    // The grey image is made once, outside the loop, so only the cascade search is timed.
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    if (opencvCascade().empty()) {
        state.SkipWithError("no OpenCV cascade");
        return;
    }
    std::vector<cv::Rect> faces;
    for (auto _ : state) {
        // The smallest size of 160 lies below the scene's face of about 192 pixels.
        opencvCascade().detectMultiScale(grey, faces, 1.2, 3, 0, cv::Size(160, 160));
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["faces"] = double(faces.size());
}

BENCHMARK(BM_TrackerDetectionFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerTrackingFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerNoFaceFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvCascade)->Unit(benchmark::kMicrosecond);

// Median time of one call in microseconds.
template <typename Fn> double medianMicros(Fn fn, int runs = 31)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto a = std::chrono::steady_clock::now();
        fn();
        t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    // With the default 31 runs this is element 15, with 15 values on either side; an even count
    // gives the upper of the two middle values. runs must be at least 1.
    return t[t.size() / 2];
}

void printRatios()
{
    Frame f = toFormat(setup().frame, QSVL_PAF_BGRA32);
    // Separate trackers, so the state forced for tracking frames cannot disturb the detection
    // timing.
    Tracker det(f.img), trk(f.img);
    for (int i = 0; i < 5; ++i) {
        det.frame(f.img, false);
        trk.frame(f.img, false);
    }
    double d = medianMicros([&] { det.frame(f.img, false); });
    double k = medianMicros([&] { trk.frame(f.img, true); });
    const Rgb& r = setup().frame;
    cv::Mat rgb(r.h, r.w, CV_8UC3, const_cast<uint8_t*>(r.px.data())), grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    std::vector<cv::Rect> faces;
    // Zero marks a cascade that did not load; the ratio line below is then left out.
    double o = opencvCascade().empty() ? 0.0 : medianMicros([&] {
        opencvCascade().detectMultiScale(grey, faces, 1.2, 3, 0, cv::Size(160, 160));
    });
    std::printf("\n640x480 BGRA, mode 8, size factor 4 (%s scene), median per frame:\n",
                setup().photo ? "photo" : "synthetic");
    std::printf("  tracker detection frame %8.1f us\n", d);
    std::printf("  tracker tracking frame  %8.1f us\n", k);
    std::printf("  OpenCV cascade          %8.1f us (frontal default, scale 1.2, min 160)\n", o);
    if (o > 0) std::printf("  ratio OpenCV / tracker: detection %.1fx, tracking %.1fx\n", o / d, o / k);
    std::printf("  tracker pool in use %.0f KiB (engine) + %.0f KiB (frame lists) of 3072 KiB\n",
                double(det.inUse()) / 1024.0, double(det.engine->context->frameListBytes) / 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    static const lvbench::PeerPairs pairs = {
        {"tracker detection frame 640x480", "BM_TrackerDetectionFrame", "BM_OpenCvCascade"},
    };
    // A tracking frame searches near the last face only: not the peer's work.
    static const lvbench::PeerPairs unmatched = {
        {"tracking frame vs a full cascade detection", "BM_TrackerTrackingFrame", "BM_OpenCvCascade"},
    };
    const int rc = lvbench::RunWithRatios(argc, argv, pairs, unmatched);
    // Measures anew with its own trackers, so these figures do not depend on the benchmark results
    // above.
    printRatios();
    return rc;
}
