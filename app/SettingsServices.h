#pragma once
// The program's services of the settings side: the analytics layer over its
// recorder (Library/"analytics.jsonl"), the splash promotions, the content
// sync feeding the home screen, the makeup template update it drives, the
// new-template popup of pushes and the memory-warning notice; and the hooks
// through which the application delegate drives them.
#include "delegate/AppDelegate.h"
#include "platform/web_view.h"
#include "server/zn_json_request.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace lv {
class AppContext;
}
namespace lv {
class UserDefaults;
}
namespace lv::share {
class ShareCenter;
}
namespace lv::makeup {
class MakeupTemplateManager;
}
namespace lv::settings {
class AnalyticsHelper;
class AnalyticsRecorder;
class PromotionManager;
class RemoteResources;
class VersionCheck;
class VersionUpdateAlerts;
}  // namespace lv::settings

namespace lv::app {

class SettingsServices : public QObject {
    Q_OBJECT
public:
    struct Options {
        lv::AppContext* context = nullptr;  // required
        shell::LinkOpener* opener = nullptr;
        lv::WebViewFactory webViews;                // the new-template popup's page
        std::function<bool(const QUrl&)> commands;  // its command URLs
        QString recorderFile;                       // empty: Library/"analytics.jsonl"
        lv::UserDefaults* defaults = nullptr;       // the social tokens and names
        share::ShareCenter* shareCenter = nullptr;  // account binding of the settings screen
        server::Endpoints endpoints;                // null: the context's table
        QString documentsDir;                       // empty: the sandbox's Documents
    };
    explicit SettingsServices(Options options, QObject* parent = nullptr);
    ~SettingsServices() override;

    settings::AnalyticsHelper* analytics() const;
    settings::RemoteResources* content() const { return content_.get(); }
    settings::PromotionManager* promotions() const { return promotions_.get(); }
    makeup::MakeupTemplateManager* templates() const { return templates_.get(); }
    settings::VersionCheck* versions() const { return versions_.get(); }

    // The hooks the delegate calls; they reach the delegate given to attach().
    shell::AppDelegate::Options::Hooks hooks();
    void setShareCenter(share::ShareCenter* center) { o_.shareCenter = center; }
    void setCommands(std::function<bool(const QUrl&)> commands) { o_.commands = std::move(commands); }
    // Feeds the delegate's home content, shows promotions over its window and
    // registers the settings, about and feedback screens on its router.
    void attach(shell::AppDelegate* delegate);

    // Posts "Application.DidReceiveMemoryWarning" when the system's available
    // memory falls under 5 % (checked every 10 s; at most once a minute).
    void watchMemory();
    void postMemoryWarning();

private:
    void publishBackground();
    void showNewTemplate(const QUrl& url);
    void showUpdateAlert(const QString& description, const QString& url);
    void showLatestVersion();
    void showCheckFailed();

    Options o_;
    std::unique_ptr<settings::AnalyticsRecorder> recorder_;
    std::unique_ptr<settings::AnalyticsHelper> analytics_;
    std::unique_ptr<settings::PromotionManager> promotions_;
    std::unique_ptr<settings::RemoteResources> content_;
    std::unique_ptr<makeup::MakeupTemplateManager> templates_;
    std::unique_ptr<settings::VersionCheck> versions_;
    QPointer<shell::AppDelegate> delegate_;
    QPointer<QWidget> popup_;
    QObject* accountDelegate_ = nullptr;
    settings::VersionUpdateAlerts* updateAlerts_ = nullptr;
    QTimer memoryTimer_;
    double lastWarning_ = 0;
};

}  // namespace lv::app
