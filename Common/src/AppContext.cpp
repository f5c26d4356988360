#include "common/AppContext.h"

#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/reachability.h"

#include <atomic>

namespace lv {

namespace {
std::atomic<AppContext*> g_processContext{nullptr};

Clock* systemClock() {
    static SystemClock* clock = new SystemClock;  // stateless, lives for the process
    return clock;
}
} // namespace

AppContext::AppContext(QObject* parent) : AppContext(Options{}, parent) {}

AppContext::AppContext(Options options, QObject* parent) : QObject(parent) {
    clock_ = options.clock ? options.clock : systemClock();
    notifications_ = std::make_unique<NotificationCenter>();
    const QString settingsFile =
        options.settingsFile.isEmpty() ? Sandbox::documentsPath(QStringLiteral("GlobalConfig.data")) : options.settingsFile;
    settings_ = std::make_unique<GlobalConfig>(settingsFile);
    workflow_ = std::make_unique<DataSourceController>();
    reachability_ = options.reachability ? std::move(options.reachability) : std::make_shared<SystemReachability>();
    if (options.isProcessContext) {
        AppContext* expected = nullptr;
        isProcessContext_ = g_processContext.compare_exchange_strong(expected, this);
    }
}

AppContext::~AppContext() {
    if (isProcessContext_) g_processContext.store(nullptr);
    if (reachability_) reachability_->stopNotifier();
}

AppContext* AppContext::current() { return g_processContext.load(); }

} // namespace lv
