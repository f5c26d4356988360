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

}  // namespace

AppContext::AppContext(QObject* parent) : AppContext(Options{}, parent) {}

AppContext::AppContext(Options options, QObject* parent) : QObject(parent)
{
    clock_ = options.clock ? options.clock : Clock::system();
    notifications_ = std::make_unique<NotificationCenter>();
    const QString settingsFile = options.settingsFile.isEmpty()
                                     ? Sandbox::documentsPath(QStringLiteral("GlobalConfig.data"))
                                     : options.settingsFile;
    settings_ = std::make_unique<GlobalConfig>(settingsFile);
    workflow_ = std::make_unique<DataSourceController>(settings_.get());
    reachability_ = options.reachability ? options.reachability : new SystemReachability;
    reachability_->setParent(this);
    new ReachabilityNotice(reachability_, notifications_.get(), this);
    if (options.isProcessContext) {
        AppContext* expected = nullptr;
        isProcessContext_ = g_processContext.compare_exchange_strong(expected, this);
    }
}

AppContext::~AppContext()
{
    if (isProcessContext_) g_processContext.store(nullptr);
    reachability_->stopNotifier();
    // Children that post notifications go before the center does.
    qDeleteAll(children());
}

AppContext* AppContext::current()
{
    return g_processContext.load();
}

}  // namespace lv
