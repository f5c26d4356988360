#pragma once
// The application's services in one object. The application delegate makes
// one AppContext at start-up and hands it (or the services it holds) to every
// view model and service that needs them; tests make their own with fakes.
// Services are owned here and live as long as the context.
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class GlobalConfig;
class DataSourceController;
class ZNPersistentRS;

namespace lv {

class Clock;
class NotificationCenter;
class Reachability;

namespace server {
class LVSTaskSchedule;
class LVImageCache;
class UIImageCache;
class LVSManager;
class ZNMockup;
}  // namespace server

class AppContext : public QObject {
    Q_OBJECT
public:
    // What a context is built from; anything left empty is made by the context.
    struct Options {
        // The settings archive; empty: Documents/"GlobalConfig.data" of the sandbox.
        QString settingsFile;
        // Not owned; must outlive the context. Null: the system clock.
        Clock* clock = nullptr;
        // The network monitor, taken over (its parent becomes the context);
        // null: the system monitor.
        Reachability* reachability = nullptr;
    };

    explicit AppContext(QObject* parent = nullptr);
    explicit AppContext(Options options, QObject* parent = nullptr);
    ~AppContext() override;

    Clock* clock() const { return clock_; }
    GlobalConfig* settings() const { return settings_.get(); }
    DataSourceController* workflow() const { return workflow_.get(); }
    Reachability* reachability() const { return reachability_; }
    // Where the named notifications of the services in this context are posted.
    NotificationCenter* notifications() const { return notifications_.get(); }
    // The recent-files table over Documents/"lumvi.db", opened on first use (any thread).
    ZNPersistentRS* recentFiles();

    // The server client's services, made by server::installServerServices()
    // (a higher layer); null until then.
    server::LVSTaskSchedule* taskSchedule() const { return server_.taskSchedule; }
    std::shared_ptr<server::LVImageCache> diskImageCache() const { return server_.diskImageCache; }
    server::UIImageCache* memoryImageCache() const { return server_.memoryImageCache; }
    // The community server facade (a child of the context); null until installed.
    server::LVSManager* communityManager() const { return communityManager_; }
    void setCommunityManager(server::LVSManager* manager) { communityManager_ = manager; }

    // The server's endpoint table the program builds (over its server
    // configuration and Documents/"mockup.json"); every request, service and
    // screen made with this context uses it. Null until set: the built-in addresses.
    std::shared_ptr<const server::ZNMockup> endpoints() const { return endpoints_; }
    void setEndpoints(std::shared_ptr<const server::ZNMockup> endpoints) { endpoints_ = std::move(endpoints); }
    // The lock of the makeup template index files, handed to every template
    // manager over them so that their rewrites never interleave.
    std::shared_ptr<std::mutex> templateIndexLock() const { return templateIndexLock_; }

    struct ServerServices {
        server::LVSTaskSchedule* taskSchedule = nullptr;  // a child of the context
        std::shared_ptr<server::LVImageCache> diskImageCache;
        server::UIImageCache* memoryImageCache = nullptr;  // a child of the context
    };
    void setServerServices(ServerServices services) { server_ = std::move(services); }

private:
    Clock* clock_ = nullptr;
    std::unique_ptr<NotificationCenter> notifications_;
    std::unique_ptr<GlobalConfig> settings_;
    std::unique_ptr<DataSourceController> workflow_;
    Reachability* reachability_ = nullptr;
    ServerServices server_;
    server::LVSManager* communityManager_ = nullptr;
    std::shared_ptr<const server::ZNMockup> endpoints_;
    std::shared_ptr<std::mutex> templateIndexLock_ = std::make_shared<std::mutex>();
    std::once_flag recentFilesOnce_;
    std::unique_ptr<ZNPersistentRS> recentFiles_;
};

}  // namespace lv
