#pragma once
// The version check: asks the analytics library's update check (here a
// function the program hands in) whether a newer version is published and
// decides whether to show the update alert now, remember the version and
// show it on a later background check on Wi-Fi, or tell the user the
// installed version is the latest. A background check shows the alert at
// most once per version; a check the user asked for always answers.
// "hideProgressHUD" follows each reply after 0.5 s on a timer.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class GlobalConfig;

namespace lv {
class Clock;
class NotificationCenter;
class Reachability;
class UserDefaults;
}  // namespace lv

namespace lv::settings {

class AnalyticsHelper;

class VersionCheck : public QObject {
    Q_OBJECT
public:
    // The update check: answers once with the reply (or an empty map) on the caller's thread.
    using UpdateCheck = std::function<void(std::function<void(const QVariantMap&)>)>;
    struct Services {
        GlobalConfig* settings = nullptr;                 // keys 3, 4, 7, 17
        lv::UserDefaults* defaults = nullptr;             // "app_new_version_content", "app_new_version_url"
        lv::Reachability* reachability = nullptr;         // null: Wi-Fi
        AnalyticsHelper* analytics = nullptr;             // keeps newestVersion / hasNewVersion
        lv::NotificationCenter* notifications = nullptr;  // "hideProgressHUD"
        lv::Clock* clock = nullptr;                       // the 0.5 s; null: the system's timers
        UpdateCheck check;
        QString installedVersion;
    };
    explicit VersionCheck(Services services, QObject* parent = nullptr);

    // background: YES may stay silent; NO always answers.
    void checkUpdate(bool background);
    bool isDelayReport() const { return delayReport_; }
    void handleReply(const QVariantMap& reply);

    // The default update check of the program: a GET of `url` answered with
    // the reply's JSON object; an empty address, a transport failure or an
    // error status answer nothing (an empty map).
    static UpdateCheck httpCheck(const QString& url, QObject* context);
    // The update check's reply body as the reply map: its JSON object, or
    // "no update" for anything else (an empty object included).
    static QVariantMap readReply(const QByteArray& body);

signals:
    void showUpdateAlert(const QString& description, const QString& url);
    void showLatestVersion();
    // A check the user asked for got no answer (nowhere to ask, no network, a server error).
    void checkUnanswered();
    void versionChecked(bool hasNewVersion);

private:
    void checkFailed();
    Services s_;
    bool delayReport_ = true;
};

}  // namespace lv::settings
