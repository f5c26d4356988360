// Tiny picture files whose headers ask for a lot, read as the album reads
// the pictures folder: the grid thumbnail (158 x 158, aspect fill) and the
// large view's fitted decode (4999 x 4999 box).
//
// BM_Thumbnail_StripPng:   a 152-byte PNG of 15713 x 1
// BM_Thumbnail_StripGif:   a 35-byte GIF of 65535 x 1
// BM_Fitted_OneBitBomb:    a 12 KB one-bit PNG of 9999 x 9999 (refused)
// BM_Thumbnail_OneBitBomb: the same as a thumbnail (refused)
// BM_Thumbnail_Photo:      a 4000 x 3000 JPEG, for comparison
// Counters: peak_pixels, the largest picture the read plan holds on the way;
// rss_growth_mb, how far the process's peak resident size grew during the
// benchmark (run one benchmark per process, --benchmark_filter, for a figure
// of that benchmark alone).
#include "platform/image.h"
#include "platform/photo_library.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString file(const char* name)
{
    return folder().filePath(QString::fromLatin1(name));
}

void writeFiles()
{
    QImage strip(15713, 1, QImage::Format_RGB32);
    strip.fill(QColor(30, 200, 60));
    strip.save(file("strip.png"), "PNG");
    QFile gif(file("strip.gif"));
    if (gif.open(QIODevice::WriteOnly))
        gif.write(QByteArray::fromHex("474946383961ffff0100800000000000ffffff2c00000000ffff01000002024401003b"));
    gif.close();
    QImage bomb(9999, 9999, QImage::Format_Mono);
    bomb.fill(0);
    bomb.save(file("bomb.png"), "PNG");
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(200, 120, 90));
    photo.save(file("photo.jpg"), "JPEG", 85);
}

long maxRssMb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

qint64 planPeak(const QString& path, bool fill, QSize size)
{
    QImageReader reader(path);
    const bool scales = lv::reducesWhileDecoding(reader);
    const lv::PictureReadPlan plan = fill ? lv::planPictureFill(reader.size(), size, false, scales)
                                          : lv::planPictureFit(reader.size(), size, scales);
    return plan.refused ? 0 : plan.peakPixels;
}

void run(benchmark::State& state, const char* name, bool fill)
{
    const QString path = file(name);
    const QSize size = fill ? QSize(158, 158) : QSize(4999, 4999);
    const long before = maxRssMb();
    for (auto _ : state) {
        if (fill)
            benchmark::DoNotOptimize(lv::PhotoLibraryManager::thumbnail(path, size));
        else
            benchmark::DoNotOptimize(lv::PhotoLibraryManager::decodeFitted(path, size));
    }
    state.counters["peak_pixels"] = double(planPeak(path, fill, size));
    state.counters["rss_growth_mb"] = double(maxRssMb() - before);
}

void BM_Thumbnail_StripPng(benchmark::State& state)
{
    run(state, "strip.png", true);
}
void BM_Thumbnail_StripGif(benchmark::State& state)
{
    run(state, "strip.gif", true);
}
void BM_Fitted_OneBitBomb(benchmark::State& state)
{
    run(state, "bomb.png", false);
}
void BM_Thumbnail_OneBitBomb(benchmark::State& state)
{
    run(state, "bomb.png", true);
}
void BM_Thumbnail_Photo(benchmark::State& state)
{
    run(state, "photo.jpg", true);
}

}  // namespace

BENCHMARK(BM_Thumbnail_StripPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail_StripGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fitted_OneBitBomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail_OneBitBomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail_Photo)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication a(argc, argv);
    writeFiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
