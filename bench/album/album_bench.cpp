// Opening an album of 2,000 photos and scrolling its grid.
//
// The photos are synthetic JPEGs (1024 x 768, a gradient with blocks, dated
// over two years) written once per run into a temporary folder.
//
// BM_OpenAlbumFirstScreen: from making the grid screen to every thumbnail of
//   the first screen drawn from its decoded picture (a fresh screen and an
//   empty thumbnail cache each time; the files are in the system's cache).
// BM_ScrollAlbum: the grid flung from top to bottom at 60 points a frame, a
//   frame every 16 ms; counters: the longest time the main thread spent on
//   one frame's scroll and paint, the longest single event it handled, and
//   the 99th percentile of the frame work (milliseconds), and the same frame
//   work and longest event in the main thread's CPU time (apart from waiting
//   for a core on a busy machine).
#include "grid/PhotosInAlbumViewController.h"
#include "grid/PhotosInAlbumViewModel.h"
#include "services/ThumbnailLoader.h"

#include "kit/NavigationController.h"
#include "platform/photo_library.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kPhotos = 2000;

// CPU time of the calling thread (ms): the work itself, apart from waiting
// for a core on a busy machine.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Times every event the main thread handles.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!timing) return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpuMs();
        const bool r = QApplication::notify(receiver, event);
        const double ms = t.nsecsElapsed() / 1e6;
        longestCpu = std::max(longestCpu, threadCpuMs() - cpu0);
        if (ms > longest) {
            longest = ms;
            longestType = int(event->type());
        }
        return r;
    }
    bool timing = false;
    double longest = 0;
    int longestType = 0;
    double longestCpu = 0;
};

TimedApplication* app()
{
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

QString albumFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (made) return dir.path();
    made = true;
    QImage img(1024, 768, QImage::Format_RGB32);
    const qint64 base = QDateTime::fromString("2024-01-01T12:00:00", Qt::ISODate).toSecsSinceEpoch();
    for (int i = 0; i < kPhotos; ++i) {
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) line[x] = qRgb((x + i * 7) & 255, (y + i * 3) & 255, (x + y) & 255);
        }
        QPainter p(&img);
        p.fillRect(QRect(100 + i % 500, 100 + i % 300, 200, 150), QColor::fromHsv(i % 360, 200, 220));
        p.end();
        const QString path = QDir(dir.path()).filePath(QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        img.save(path, "JPEG", 85);
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::fromSecsSinceEpoch(base + qint64(i) * 30000), QFileDevice::FileModificationTime);
    }
    return dir.path();
}

struct Screen {
    DataSourceController workflow;
    lv::PhotoLibraryManager library{albumFolder(), false};
    lv::kit::NavigationController nav;
    lv::albums::PhotosInAlbumViewController* grid = nullptr;

    Screen()
    {
        workflow.setNivolaFaceType(DataSourceController::FaceType::Beautify);
        nav.resize(320, 568);
        nav.show();
        grid = new lv::albums::PhotosInAlbumViewController(
            new lv::albums::PhotosInAlbumViewModel({}, {&library, &workflow, nullptr, nullptr, nullptr}));
        nav.push(grid, false);
    }
    bool firstScreenShown()
    {
        if (!grid->model()->isLoaded()) return false;
        const QSet<QString> shown = grid->visiblePaths();
        if (shown.isEmpty()) return false;
        for (const QString& p : shown)
            if (!grid->thumbnails()->isCached(p)) return false;
        return true;
    }
    void waitFirstScreen()
    {
        while (!firstScreenShown()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            grid->gridView()->viewport()->repaint();
        }
    }
};

void BM_OpenAlbumFirstScreen(benchmark::State& state)
{
    albumFolder();
    size_t thumbs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        {
            Screen s;
            s.waitFirstScreen();
            state.SetIterationTime(t.nsecsElapsed() / 1e9);
            thumbs = size_t(s.grid->visiblePaths().size());
        }
        QCoreApplication::processEvents();
    }
    state.counters["thumbnails"] = double(thumbs);
    state.counters["photos"] = kPhotos;
}

void BM_ScrollAlbum(benchmark::State& state)
{
    albumFolder();
    for (auto _ : state) {
        Screen s;
        s.waitFirstScreen();
        QScrollBar* bar = s.grid->gridView()->verticalScrollBar();
        std::vector<double> frames, scrollMs, cpuMs;
        app()->longest = 0;
        app()->longestCpu = 0;
        app()->timing = true;
        QElapsedTimer total;
        total.start();
        for (int y = 0; y <= bar->maximum() + 60; y += 60) {
            QElapsedTimer frame;
            frame.start();
            const double cpu0 = threadCpuMs();
            bar->setValue(std::min(y, bar->maximum()));
            const double scrolled = frame.nsecsElapsed() / 1e6;
            s.grid->gridView()->viewport()->repaint();
            frames.push_back(frame.nsecsElapsed() / 1e6);
            cpuMs.push_back(threadCpuMs() - cpu0);
            scrollMs.push_back(scrolled);
            // The rest of the 16 ms frame: the loop takes decoded thumbnails.
            QElapsedTimer rest;
            rest.start();
            while (rest.elapsed() < 16) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        app()->timing = false;
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        std::sort(frames.begin(), frames.end());
        state.counters["frames"] = double(frames.size());
        state.counters["frame_max_ms"] = frames.back();
        state.counters["frame_p99_ms"] = frames[size_t(frames.size() * 0.99)];
        state.counters["event_max_ms"] = app()->longest;
        state.counters["event_max_type"] = app()->longestType;
        state.counters["event_cpu_max_ms"] = app()->longestCpu;
        std::sort(cpuMs.begin(), cpuMs.end());
        state.counters["frame_cpu_max_ms"] = cpuMs.back();
        state.counters["frame_cpu_p99_ms"] = cpuMs[size_t(cpuMs.size() * 0.99)];
        std::sort(scrollMs.begin(), scrollMs.end());
        state.counters["scroll_p99_ms"] = scrollMs[size_t(scrollMs.size() * 0.99)];
    }
}

}  // namespace

BENCHMARK(BM_OpenAlbumFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScrollAlbum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TimedApplication a(argc, argv);
    std::fprintf(stderr, "writing %d photos...\n", kPhotos);
    albumFolder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
