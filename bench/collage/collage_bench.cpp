// The collage editor's work for one style from 12 MP photos: fitting each
// photo into 1024 x 960 (as the photo grid hands them over), building the
// layout description of the six-photo layout and rendering the 720 x 960
// image with every cell clipped to its shape. No peer does this work.
#include "PuzzleLayout.h"
#include "collage_bundle_gen.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QImage photo12mp(int i)
{
    QImage img(4000, 3000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor::fromHsv(i * 50 % 360, 120, 230));
    g.setColorAt(1, QColor::fromHsv((i * 50 + 120) % 360, 160, 120));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(Qt::white, 8));
    for (int k = 0; k < 40; ++k) p.drawEllipse(QPointF(100 * k, 75 * k), 300, 200);
    return img;
}

struct Fixture {
    QTemporaryDir dir;
    QVariantMap style;
    QList<QImage> photos;
    Fixture()
    {
        const QString folder = dir.path() + "/1021001";
        collagebundle::writeStyleFolder(folder, 0);
        style = {{"id", collagebundle::kStartStyleId}, {"path", folder}};
        for (int i = 0; i < 6; ++i) photos << photo12mp(i);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_SixPhotoCollageFrom12MP(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QList<QImage> fitted;
        for (const QImage& p : f.photos) fitted << lv::collage::fitImage(p);
        const auto d = lv::collage::buildDescription(f.style, fitted);
        const QImage out = lv::collage::renderCollage(*d, fitted);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_SixPhotoCollageFrom12MP)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

void BM_RenderOnly(benchmark::State& state)
{
    Fixture& f = fixture();
    QList<QImage> fitted;
    for (const QImage& p : f.photos) fitted << lv::collage::fitImage(p);
    const auto d = lv::collage::buildDescription(f.style, fitted);
    for (auto _ : state) {
        const QImage out = lv::collage::renderCollage(*d, fitted);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
