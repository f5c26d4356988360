#include "base/LinkRules.h"

#include "platform/deployment_config.h"

#include <QUrlQuery>

namespace lv::shell {

QString storeHost()
{
    return lv::DeploymentConfig::string("store_host", "store.lumvi.example");
}

static bool isStoreLink(const QUrl& url, const QString& host)
{
    if (url.scheme().compare("itms-services", Qt::CaseInsensitive) == 0) return true;
    return !host.isEmpty() && url.host().compare(host, Qt::CaseInsensitive) == 0 &&
           (url.scheme() == "https" || url.scheme() == "http");
}

LinkDecision decideLink(const QUrl& url, const QString& host)
{
    const QUrlQuery q(url);
    for (const auto& item : q.queryItems(QUrl::FullyDecoded))
        if (item.first == "ep" && item.second.compare("opennewwindow", Qt::CaseInsensitive) == 0)
            return LinkDecision::StoreOpener;
    if (isStoreLink(url, host)) return LinkDecision::System;
    return LinkDecision::NotTaken;
}

LinkDecision decideLinkWithoutNewWindow(const QUrl& url, const QString& host)
{
    return isStoreLink(url, host) ? LinkDecision::System : LinkDecision::StoreOpener;
}

QUrl storePageUrl(const QString& appId, const QString& host)
{
    QUrl u;
    u.setScheme("https");
    u.setHost(host);
    u.setPath("/cn/app/id" + appId);
    u.setQuery("mt=8");
    return u;
}

bool isWebUrl(const QUrl& url)
{
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

bool scorePromptDue(bool firstPositive, double lastAnswer, double now)
{
    return firstPositive && now - lastAnswer - 604800.0 >= -0.1;
}

}  // namespace lv::shell
