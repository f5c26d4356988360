// Time from a strength slider release on the makeup page to the new frame
// shown by the page's view, for a 3 MP photo with the real engine: the
// median, the 99th percentile and the slowest of 200 releases (goal: the
// slowest under 50 ms), for a lipstick alone and for a lipstick over the skin
// features.
//
// And a small photo from the tap to the makeup page shown, through the
// program's own screens (the face-detection screen over the real engine,
// then the page pushed over it): the whole time and its steps (decode, the
// detection screen built, detection with the outline fit, the scan's
// minimum time held, the page built, pushed and first painted), and what of
// the whole is not the scan's minimum nor the page's push animation.
#include "bridge/NivolaManager.h"
#include "common/DataSourceController.h"
#include "facedetect/FaceDetectViewController.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "makeuppage/MakeupPageServices.h"
#include "makeuppage/MakeupPageViewController.h"
#include "platform/paths.h"
#include "services/NivolaFaceBridge.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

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

// The engine's bridge over a bundle of the two models, with no outline service.
struct Engine {
    QTemporaryDir bundle, home;
    DataSourceController workflow;
    std::unique_ptr<NivolaManager> manager;
    Engine()
    {
        const QString b = bundle.path() + "/nivolaBundle.bundle";
        QDir().mkpath(b);
        QFile::copy(QStringLiteral(LUMVI_MODELS) + "/outline.dat", b + "/outline.dat");
        QFile::copy(QStringLiteral(LUMVI_MODELS) + "/makeup_basic.dat", b + "/makeup_basic.dat");
        lv::Bundle::setMainPathForTesting(bundle.path());
        NivolaManager::Options o;
        o.workflow = &workflow;
        o.outline.baseUrl = "http://127.0.0.1:9/";
        o.resourceDir = bundle.path();
        o.cngDir = home.path() + "/cng";
        o.beautyDir = home.path() + "/beauty";
        manager = std::make_unique<NivolaManager>(o);
    }
    ~Engine() { lv::Bundle::setMainPathForTesting({}); }
};

const char* const kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// The page's faces, timing each engine render (on the render thread).
class TimedFaces : public lv::makeup::BridgeFaces {
public:
    using BridgeFaces::BridgeFaces;
    lv::Image render(const NivolaParam& param, int face) override
    {
        const auto start = std::chrono::steady_clock::now();
        lv::Image out = BridgeFaces::render(param, face);
        last = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000;
        return out;
    }
    std::atomic<double> last{0};
};

// Releases of the lipstick slider; `overSkin`: the look also wears soften,
// brightening and foundation (the skin features the engine cuts over its
// workers, where the lipstick runs on one thread).
void SliderToFrame(benchmark::State& state, bool overSkin)
{
    const lv::Image source = lv::Image::fromFile(kAstronaut);
    if (source.isNull()) {
        state.SkipWithError("python3-skimage's astronaut.png is not installed");
        return;
    }
    Engine engine;
    NivolaManager& manager = *engine.manager;
    // 1732 x 1732: 3 MP
    manager.faceDetectWithImage(lv::Image(source.pixels().scaled(1732, 1732).convertToFormat(QImage::Format_RGB888)));
    if (manager.faceInfoArray().isEmpty()) {
        state.SkipWithError("no face found");
        return;
    }
    TimedFaces faces(manager);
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
    if (overSkin) {
        NivolaParam look = vm->param();
        look.setSkinSoftenIntensity(60);
        look.setSkinToneBrighteningIntensity(60);
        look.setFoundationIntensity(60);
        look.setFoundationColor(QColor(0xe0, 0xb0, 0x90));
        vm->restoreLook(look);
        while (vm->rendering()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    bool shown = false;
    // Connected after the view: fires once the view has taken the new frame.
    QObject::connect(vm, &MakeupPageViewModel::imageChanged, vm, [&] { shown = true; });
    std::vector<double> ms, render;
    int value = 20;
    for (auto _ : state) {
        shown = false;
        value = value == 20 ? 80 : 20;
        const auto start = std::chrono::steady_clock::now();
        vm->intensityReleased(value);
        // Sleeps until events come, as the program's loop does: a polling loop
        // would take a core from the render it waits for.
        while (!shown) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(t);
        ms.push_back(t * 1000);
        render.push_back(faces.last);
    }
    if (!ms.empty()) {
        const size_t slowest = size_t(std::max_element(ms.begin(), ms.end()) - ms.begin());
        state.counters["slowest at"] = double(slowest);
        // How much of the slowest release was the engine's render.
        state.counters["its render ms"] = render[slowest];
        std::sort(render.begin(), render.end());
        state.counters["render median ms"] = render[render.size() / 2];
        state.counters["over 50 ms"] = double(std::count_if(ms.begin(), ms.end(), [](double t) { return t > 50; }));
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median ms"] = ms[ms.size() / 2];
        state.counters["p99 ms"] = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.99))];
        state.counters["slowest ms"] = ms.back();
    }
}
void BM_SliderToFrame(benchmark::State& state)
{
    SliderToFrame(state, false);
}
BENCHMARK(BM_SliderToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SliderToFrameOverSkin(benchmark::State& state)
{
    SliderToFrame(state, true);
}
BENCHMARK(BM_SliderToFrameOverSkin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// Steps of one opening, in ms from the tap.
struct Opening {
    double decoded = 0, detectShown = 0, detected = 0, scanEnded = 0, pageBuilt = 0, pageShown = 0, pagePainted = 0;
};

// Reports when the detection (with the outline fit) is done, before the scan holds it.
class TimedBridge : public lv::photo::NivolaFaceBridge {
public:
    TimedBridge(NivolaManager* m, std::function<void()> done)
        : NivolaFaceBridge(m, [] { return QStringList(); }), done_(std::move(done))
    {
    }
    void startFaceDetect(const lv::Image& photo, QObject* context, std::function<void(int)> report) override
    {
        NivolaFaceBridge::startFaceDetect(photo, context, [this, report](int code) {
            done_();
            report(code);
        });
    }

private:
    std::function<void()> done_;
};

// First paint of a widget.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void()> painted) : painted_(std::move(painted)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && painted_) std::exchange(painted_, nullptr)();
        return false;
    }

private:
    std::function<void()> painted_;
};

void BM_PhotoToPage(benchmark::State& state)
{
    if (lv::Image::fromFile(kAstronaut).isNull()) {
        state.SkipWithError("python3-skimage's astronaut.png is not installed");
        return;
    }
    Engine engine;
    LipstickTemplates templates;
    std::vector<Opening> runs;
    for (auto _ : state) {
        Opening o;
        QElapsedTimer clock;
        auto at = [&clock] { return clock.nsecsElapsed() / 1e6; };
        bool painted = false;
        auto* grid = new lv::kit::ViewController;
        lv::kit::NavigationController nav(grid);
        nav.resize(320, 568);
        nav.show();
        QApplication::processEvents();
        std::unique_ptr<lv::makeup::BridgeFaces> faces;
        PaintWatch watch([&] {
            o.pagePainted = at();
            painted = true;
        });

        clock.start();  // the tap
        const lv::Image photo = lv::Image::fromFile(kAstronaut);
        o.decoded = at();
        TimedBridge bridge(engine.manager.get(), [&] { o.detected = at(); });
        auto* model = new lv::photo::FaceDetectViewModel(photo, {&bridge, &engine.workflow, nullptr, nullptr});
        auto* detect = new lv::photo::FaceDetectViewController(model);
        QObject::connect(
            detect, &lv::photo::FaceDetectViewController::openScreen, detect, [&](const lv::shell::ScreenRequest&) {
                o.scanEnded = at();
                faces = std::make_unique<lv::makeup::BridgeFaces>(*engine.manager);
                MakeupPageViewModel::Services s;
                s.templates = &templates;
                s.faces = faces.get();
                auto* page = new lv::makeup::MakeupPageViewController(new MakeupPageViewModel(s));
                page->installEventFilter(&watch);
                QObject::connect(page, &lv::kit::ViewController::appeared, page, [&] { o.pageShown = at(); });
                o.pageBuilt = at();
                nav.push(page, true);
            });
        nav.push(detect, true);
        o.detectShown = at();
        while (!painted || o.pageShown == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(std::max(o.pageShown, o.pagePainted) / 1000);
        runs.push_back(o);
    }
    // The median run's steps.
    std::sort(runs.begin(), runs.end(), [](const Opening& a, const Opening& b) { return a.pageShown < b.pageShown; });
    if (runs.empty()) return;
    const Opening& m = runs[runs.size() / 2];
    const double scan = lv::photo::FaceDetectViewModel::kMinimumScanSeconds * 1000, push = 300;
    const double total = std::max(m.pageShown, m.pagePainted);
    state.counters["decode"] = m.decoded;
    state.counters["detect screen"] = m.detectShown - m.decoded;
    state.counters["detect+fit"] = m.detected - m.detectShown;  // under the scan
    state.counters["scan"] = m.scanEnded - m.detectShown;       // at least `scan`
    state.counters["page built"] = m.pageBuilt - m.scanEnded;
    state.counters["push"] = m.pageShown - m.pageBuilt;  // a `push` animation
    state.counters["painted"] = m.pagePainted - m.pageBuilt;
    state.counters["total"] = total;
    // What is not the scan's minimum nor the push animation.
    state.counters["beyond animations"] = total - scan - push;
}
BENCHMARK(BM_PhotoToPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
