// Time from a strength slider release on the makeup page to the new frame
// shown by the page's view, for a 3 MP photo with the real engine: the
// median, the 99th percentile and the slowest of 200 releases (goal: the
// slowest under 50 ms).
#include "bridge/NivolaManager.h"
#include "common/DataSourceController.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "makeuppage/MakeupPageServices.h"
#include "makeuppage/MakeupPageViewController.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

namespace {

using lv::makeup::MakeupPageViewModel;

class LipstickTemplates : public lv::makeup::MakeupTemplateSource {
public:
    QVariantList templates(const QString&) override
    {
        return {QVariantMap{{"name", "none"}, {"subitems", QStringList{"1.txt"}}},
                QVariantMap{{"name", "red"}, {"subitems", QStringList{"1.txt"}}}};
    }
    bool selectTemplate(const QString&, int) override { return false; }
    int newTemplateCount(const QString&) override { return 0; }
    IniDictionary variantIni(const QString&, const QVariantMap&, const QString&) override
    {
        return {{"Lipstick", {{"Enable", "1"}, {"nIntensity", "60"}, {"Color", "#c02040"}}}};
    }
    bool tryUnlock(const QString&, qint64) override { return false; }
    bool unlock(const QString&, qint64) override { return false; }
};

void BM_SliderToFrame(benchmark::State& state)
{
    const lv::Image source = lv::Image::fromFile("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
    if (source.isNull()) {
        state.SkipWithError("python3-skimage's astronaut.png is not installed");
        return;
    }
    QTemporaryDir bundle, home;
    const QString b = bundle.path() + "/nivolaBundle.bundle";
    QDir().mkpath(b);
    QFile::copy(QStringLiteral(LUMVI_MODELS) + "/outline.dat", b + "/outline.dat");
    QFile::copy(QStringLiteral(LUMVI_MODELS) + "/makeup_basic.dat", b + "/makeup_basic.dat");
    lv::Bundle::setMainPathForTesting(bundle.path());
    DataSourceController workflow;
    NivolaManager::Options o;
    o.workflow = &workflow;
    o.outline.baseUrl = "http://127.0.0.1:9/";
    o.resourceDir = bundle.path();
    o.cngDir = home.path() + "/cng";
    o.beautyDir = home.path() + "/beauty";
    NivolaManager manager(o);
    // 1732 x 1732: 3 MP
    manager.faceDetectWithImage(lv::Image(source.pixels().scaled(1732, 1732).convertToFormat(QImage::Format_RGB888)));
    if (manager.faceInfoArray().isEmpty()) {
        state.SkipWithError("no face found");
        return;
    }
    lv::makeup::BridgeFaces faces(manager);
    LipstickTemplates templates;
    MakeupPageViewModel::Services s;
    s.templates = &templates;
    s.faces = &faces;
    auto* vm = new MakeupPageViewModel(s);
    auto* page = new lv::makeup::MakeupPageViewController(vm);
    lv::kit::NavigationController nav(page);
    nav.resize(320, 568);
    nav.show();
    vm->openPart(lv::makeup::part::kLipstick);
    vm->selectTemplate(1);
    while (vm->rendering()) QApplication::processEvents(QEventLoop::AllEvents, 5);

    bool shown = false;
    // Connected after the view: fires once the view has taken the new frame.
    QObject::connect(vm, &MakeupPageViewModel::imageChanged, vm, [&] { shown = true; });
    std::vector<double> ms;
    int value = 20;
    for (auto _ : state) {
        shown = false;
        value = value == 20 ? 80 : 20;
        const auto start = std::chrono::steady_clock::now();
        vm->intensityReleased(value);
        while (!shown) QApplication::processEvents(QEventLoop::AllEvents, 1);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(t);
        ms.push_back(t * 1000);
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median ms"] = ms[ms.size() / 2];
        state.counters["p99 ms"] = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.99))];
        state.counters["slowest ms"] = ms.back();
    }
    lv::Bundle::setMainPathForTesting({});
}
BENCHMARK(BM_SliderToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LUMVI_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
