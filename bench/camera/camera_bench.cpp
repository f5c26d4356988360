// Per-frame cost of the camera's live face boxes: tracking one preview frame
// (the tracker as the camera sets it up, its boxes followed between the
// tracker's updates as the screen does) plus drawing the preview with its
// boxes (the camera screen's own preview widget, rendered into an image),
// on a generated sequence of the skimage astronaut's face moving over a
// background, at 640 x 480 and 1280 x 720. Reports the median and the 99th
// percentile per frame. The peer runs OpenCV's frontal-face cascade on each
// frame (converted to grey) with the same drawing.
#include "capture/CameraViewController.h"
#include "platform/camera.h"
#include "services/FaceTrackingManager.h"
#include "services/StillImage.h"

#include "peer_ratio.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <map>

#if LUMVI_BENCH_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#endif

namespace {

struct Sequence {
    QVector<QImage> frames;
};

const Sequence& sequence(int width)
{
    static std::map<int, Sequence> cache;
    auto it = cache.find(width);
    if (it != cache.end()) return it->second;
    const QImage photo(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
    Sequence s;
    if (!photo.isNull()) {
        const QSize size = width == 640 ? QSize(640, 480) : QSize(1280, 720);
        s.frames = lv::makeMovingFaceSequence(photo, QRect(178, 65, 94, 94), size, size.height() / 2, 120).frames;
    }
    return cache.emplace(width, s).first->second;
}

struct Drawer {
    lv::camera::PreviewView view;
    QImage canvas{320, 426, QImage::Format_ARGB32_Premultiplied};
    Drawer() { view.resize(320, 426); }
    void draw(const QImage& frame, const QVector<QRectF>& faces)
    {
        const QRectF box = lv::camera::aspectFillRect(QSizeF(320, 426), frame.size());
        view.setFrame(frame, true);
        view.setFaceBoxes(lv::camera::faceBoxFrames(faces, frame.size(), box, true, false),
                          QSizeF(box.width() / frame.width(), box.height() / frame.height()));
        view.render(&canvas);
    }
};

void report(benchmark::State& state, std::vector<double>& ms, double faces)
{
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.99))];
    state.counters["faces_per_frame"] = faces / double(ms.size());
}

// Tracks each frame with `track` and draws its boxes.
template <class Track> void trackAndDraw(benchmark::State& state, Track track)
{
    const Sequence& seq = sequence(int(state.range(0)));
    if (seq.frames.isEmpty()) {
        state.SkipWithError("python3-skimage not installed");
        return;
    }
    Drawer drawer;
    std::vector<double> ms;
    double faces = 0;
    int i = 0;
    for (auto _ : state) {
        const QImage& frame = seq.frames[i++ % seq.frames.size()];
        const auto t0 = std::chrono::steady_clock::now();
        const QVector<QRectF> found = track(frame);
        drawer.draw(frame, found);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        faces += found.size();
    }
    report(state, ms, faces);
}

// What the screen does per frame: track, follow the boxes, draw.
void BM_TrackFollowAndDraw(benchmark::State& state)
{
    lv::camera::FaceTrackingWorker worker;
    trackAndDraw(state, [&](const QImage& frame) { return worker.trackNow(frame); });
}

// The tracker's own boxes drawn as they come (no following), for comparison.
void BM_TrackAndDraw(benchmark::State& state)
{
    lv::camera::FaceTrackingManager tracker;
    trackAndDraw(state, [&](const QImage& frame) { return tracker.funcforFaceTracking(frame); });
}

void BM_TrackOnly(benchmark::State& state)
{
    const Sequence& seq = sequence(int(state.range(0)));
    if (seq.frames.isEmpty()) {
        state.SkipWithError("python3-skimage not installed");
        return;
    }
    lv::camera::FaceTrackingManager tracker;
    std::vector<double> ms;
    double faces = 0;
    int i = 0;
    for (auto _ : state) {
        const QImage& frame = seq.frames[i++ % seq.frames.size()];
        const auto t0 = std::chrono::steady_clock::now();
        faces += tracker.funcforFaceTracking(frame).size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    report(state, ms, faces);
}

#if LUMVI_BENCH_HAVE_OPENCV
void BM_OpenCVDetectAndDraw(benchmark::State& state)
{
    const Sequence& seq = sequence(int(state.range(0)));
    cv::setNumThreads(1);
    cv::CascadeClassifier cc("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml");
    if (seq.frames.isEmpty() || cc.empty()) {
        state.SkipWithError("python3-skimage or opencv-data not installed");
        return;
    }
    Drawer drawer;
    std::vector<double> ms;
    double faces = 0;
    int i = 0;
    cv::Mat grey;
    std::vector<cv::Rect> found;
    for (auto _ : state) {
        const QImage& frame = seq.frames[i++ % seq.frames.size()];
        const auto t0 = std::chrono::steady_clock::now();
        const cv::Mat bgra(frame.height(), frame.width(), CV_8UC4, const_cast<uchar*>(frame.constBits()),
                           size_t(frame.bytesPerLine()));
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
        // The smallest face the tracker looks for: a fifth of the short side.
        const int minFace = frame.height() / 5;
        cc.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(minFace, minFace));
        QVector<QRectF> rects;
        for (const cv::Rect& r : found) rects.append(QRectF(r.x, r.y, r.width, r.height));
        drawer.draw(frame, rects);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        faces += found.size();
    }
    report(state, ms, faces);
}
BENCHMARK(BM_OpenCVDetectAndDraw)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->Iterations(240);
#endif

BENCHMARK(BM_TrackFollowAndDraw)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->Iterations(480);
BENCHMARK(BM_TrackAndDraw)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->Iterations(480);
BENCHMARK(BM_TrackOnly)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->Iterations(480);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Tracking against a full detection on every frame: not the same work,
    // so for information only, outside the table.
    static lvbench::PeerPairs unmatched{
        {"track + follow + draw 640x480 vs detect + draw", "BM_TrackFollowAndDraw/640/iterations:480",
         "BM_OpenCVDetectAndDraw/640/iterations:240"},
        {"track + follow + draw 1280x720 vs detect + draw", "BM_TrackFollowAndDraw/1280/iterations:480",
         "BM_OpenCVDetectAndDraw/1280/iterations:240"},
    };
    return lvbench::RunWithRatios(argc, argv, {}, unmatched);
}
