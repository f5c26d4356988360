/*
 * Builds the application's shared services in one object and takes them down in a fixed order. The
 * constructor makes the notification center and the settings store first, because the workflow
 * controller and the reachability notice are handed pointers to them. The recent-files database is
 * opened later, on first request.
 */
#include "common/AppContext.h"

#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "common/ZNPersistent.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/reachability.h"

namespace lv {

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
    // A reachability passed in through the options becomes a child too, so the destructor deletes
    // it.
    reachability_->setParent(this);
    new ReachabilityNotice(reachability_, notifications_.get(), this);
}

AppContext::~AppContext()
{
    reachability_->stopNotifier();
    // Children that post notifications go before the center does.
    qDeleteAll(children());
}

ZNPersistentRS* AppContext::recentFiles()
{
    // Concurrent first callers wait here until one of them has opened the database.
    std::call_once(recentFilesOnce_,
                   [this] { recentFiles_ = std::make_unique<ZNPersistentRS>(ZNPersistentManager::dbFilePath()); });
    return recentFiles_.get();
}

}  // namespace lv
