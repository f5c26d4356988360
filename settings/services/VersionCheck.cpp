/*
 * Runs one update check and turns its answer into stored marks and signals. checkUpdate notes
 * whether the check is a background one and calls the function handed in; a reply goes to
 * handleReply and an empty map to checkFailed. The stored version and its "checked" mark carry the
 * decision from one check to the next, so a version found in the background can be announced by a
 * later check. httpCheck and readReply supply such a check function over HTTP, and keep "no
 * answer" apart from "no update".
 */
#include "services/VersionCheck.h"

#include "services/AnalyticsHelper.h"

#include "common/GlobalConfig.h"
#include "platform/dispatch.h"
#include "platform/http_client.h"
#include "platform/notification_center.h"
#include "platform/reachability.h"
#include "platform/user_defaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace lv::settings {

VersionCheck::VersionCheck(Services services, QObject* parent) : QObject(parent), s_(std::move(services)) {}

void VersionCheck::checkUpdate(bool background)
{
    // Kept in the object because the answer comes later: handleReply and checkFailed read the flag
    // then, not the argument of the call that asked.
    delayReport_ = background;
    if (!s_.check) return;
    // The answer may arrive after this object is gone; the guarded pointer then drops it.
    QPointer<VersionCheck> self(this);
    s_.check([self](const QVariantMap& reply) {
        if (!self) return;
        if (!reply.isEmpty())
            self->handleReply(reply);
        else
            self->checkFailed();
    });
}

void VersionCheck::checkFailed()
{
    // Nothing could be asked (no address, no network, the server failed): a
    // check the user asked for says so, and never that this is the latest version.
    if (delayReport_) return;
    emit checkUnanswered();
    lv::after(
        0.5, this,
        [center = s_.notifications] {
            if (center) center->post(QStringLiteral("hideProgressHUD"));
        },
        s_.clock);
}

void VersionCheck::handleReply(const QVariantMap& reply)
{
    GlobalConfig* cfg = s_.settings;
    const bool hasNew = reply.value("update").toString() == QLatin1String("YES");
    // A reply that announces an update without naming a version falls back to the installed
    // version.
    const QString newest =
        hasNew && reply.contains("version") ? reply.value("version").toString() : s_.installedVersion;
    if (s_.analytics) s_.analytics->setNewestVersion(newest, hasNew);
    bool show = false;
    if (hasNew && cfg) {
        const QString stored = cfg->value<kAppLanchedLatestVersion>();
        // A check the user asked for alerts at once and sets all three marks to 1, so a later
        // background check that finds the same version stays silent.
        if (!delayReport_) {
            cfg->setValue<kAppLanchedLatestVersion>(newest);
            for (GlobalConfigKey k :
                 {kAppLanchedLatestVersionCheckedTime, kSettingsLatestVersionChecked, kCheckUpdateLatestVersionChecked})
                cfg->setObject(1, k);
            cfg->synchronous();  // kept, unlike a plain write, so the marks survive a crash
            show = true;
        } else if (!stored.isEmpty() && stored == newest) {
            const bool wifi = !s_.reachability || s_.reachability->statusCode() == 1;
            // Say 2.1 is published while 2.0 is stored. The first background check stores 2.1 with
            // marks 0 and shows nothing; the next one on Wi-Fi finds 2.1 stored with mark 0, sets
            // it to 1 and alerts; the ones after that see 1 and stay silent. Off Wi-Fi the mark
            // stays 0, so the alert is only put off.
            if (cfg->value<kAppLanchedLatestVersionCheckedTime>() == 0 && wifi) {
                cfg->setValue<kAppLanchedLatestVersionCheckedTime>(1);
                cfg->synchronous();
                show = true;
            }
        } else {
            cfg->setValue<kAppLanchedLatestVersion>(newest);
            // A version not seen before starts with its marks cleared, or the marks of the
            // previous version would suppress its alert.
            for (GlobalConfigKey k :
                 {kAppLanchedLatestVersionCheckedTime, kSettingsLatestVersionChecked, kCheckUpdateLatestVersionChecked})
                cfg->setObject(0, k);
            cfg->synchronous();
        }
    }
    // Only a web address is kept (and later opened) as the new version's page.
    const QUrl path(reply.value("path").toString());
    const bool webPath = path.scheme() == "https" || path.scheme() == "http";
    if (s_.defaults) {
        if (hasNew) {
            s_.defaults->setObject(reply.value("update_log").toString(), "app_new_version_content");
            if (webPath)
                s_.defaults->setObject(path.toString(), "app_new_version_url");
            else
                s_.defaults->removeObjectForKey("app_new_version_url");
        } else {
            // Without an update both entries go, so the text and address of an earlier reply do
            // not linger.
            s_.defaults->removeObjectForKey("app_new_version_content");
            s_.defaults->removeObjectForKey("app_new_version_url");
        }
    }
    // Sent after the settings and defaults are written, so a listener that reads them finds this
    // reply's values.
    emit versionChecked(hasNew);
    if (show)
        emit showUpdateAlert(reply.value("update_log").toString(), webPath ? path.toString() : QString());
    else if (!delayReport_)
        emit showLatestVersion();
    lv::after(
        0.5, this,
        [center = s_.notifications] {
            if (center) center->post(QStringLiteral("hideProgressHUD"));
        },
        s_.clock);
}

VersionCheck::UpdateCheck VersionCheck::httpCheck(const QString& url, QObject* context)
{
    return [url, guard = QPointer<QObject>(context)](std::function<void(const QVariantMap&)> done) {
        const QUrl u(url);
        // The context can be destroyed between making this function and calling it, so it is
        // tested at each call.
        if (url.isEmpty() || (u.scheme() != "http" && u.scheme() != "https") || !guard) {
            done({});  // nowhere to ask: no answer
            return;
        }
        HttpRequest r;
        r.url = u;
        r.timeoutSeconds = 25;
        r.maxBodyBytes = 1024 * 1024;
        HttpClient::send(
            r, guard, [done](const HttpResponse& reply) { done(reply.ok() ? readReply(reply.body) : QVariantMap()); });
    };
}

QVariantMap VersionCheck::readReply(const QByteArray& body)
{
    // An empty object is "no update" too: an empty reply map means no answer
    // at all, which would leave a check the user asked for unanswered.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // A body such as "[]", "{}" or an HTML page becomes {"update": "NO"}, which is not empty and
    // therefore reaches handleReply instead of checkFailed.
    return doc.isObject() && !doc.object().isEmpty() ? doc.object().toVariantMap() : QVariantMap{{"update", "NO"}};
}

}  // namespace lv::settings
