// Start-up to the first painted home screen, offscreen, and the time of each
// step: settings and services (the context), the launch screen, the start-up
// services (resource check, push registration), the switch to the home
// screen, building it, and its first paint. There is no peer to compare with.
#include "common/AppContext.h"
#include "common/GlobalConfig.h"
#include "delegate/AppDelegate.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_StartupToFirstPaintedHome(benchmark::State& state)
{
    QMap<QString, double> totals;
    // QMap sorts by name, so the order in which steps first appear is kept separately.
    QStringList order;
    for (auto _ : state) {
        // A new folder for each iteration, so settings saved by one start-up cannot change the
        // next.
        QTemporaryDir dir;
        QElapsedTimer t;
        t.start();
        lv::AppContext::Options co;
        co.settingsFile = dir.filePath("GlobalConfig.data");
        auto context = std::make_unique<lv::AppContext>(co);
        // Set before the delegate exists, so launch() already finds these values. The context's
        // time includes both writes.
        context->settings()->setObject(false, kShouldDisplayGuideView2_4);
        context->settings()->setObject(false, kAppLanchedAnimation);
        const double contextMs = t.nsecsElapsed() / 1e6;
        lv::shell::NullAnalytics analytics;
        lv::shell::AppDelegate::Options o;
        o.context = context.get();
        o.analytics = &analytics;
        o.splashSeconds = 0;
        auto delegate = std::make_unique<lv::shell::AppDelegate>(o);
        bool painted = false;
        // Connected before launch(), so a paint that happens during the launch is not missed.
        QObject::connect(delegate.get(), &lv::shell::AppDelegate::homePainted, [&] { painted = true; });
        delegate->launch();
        // Limits the wait after launch() to 10 seconds, so a screen that is never painted ends in
        // an error and not a hang.
        QElapsedTimer guard;
        guard.start();
        while (!painted && guard.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!painted) {
            state.SkipWithError("the home screen was not painted");
            break;
        }
        // Read before the teardown below, which therefore stays out of the reported time.
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        totals["settings and services"] += contextMs;
        if (!order.contains("settings and services")) order << "settings and services";
        for (const auto& s : delegate->steps()) {
            if (s.name == "begin") continue;
            totals[s.name] += s.ms;
            if (!order.contains(s.name)) order << s.name;
        }
        // The delegate goes first because it was given plain pointers to the context and the
        // analytics.
        delegate.reset();
        context.reset();
        // Objects passed to deleteLater() are destroyed here, so that their cleanup does not fall
        // into the next iteration's time.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Each counter is a mean: steps adding up to 500 ms over 10 iterations show as 50.
    for (const QString& name : order)
        state.counters[(name + " ms").toStdString()] = benchmark::Counter(totals[name] / double(state.iterations()));
}
BENCHMARK(BM_StartupToFirstPaintedHome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this must come earlier. A
    // value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LUMVI_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    lv::kit::setAnimationsEnabled(false);
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
