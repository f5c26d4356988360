/*
 * Sorts links by scheme, host and the "ep" query item into decisions that the screens then carry
 * out; nothing is opened here. linkAction builds on decideLink and adds the command scheme and the
 * load-or-refuse choice for what decideLink leaves over. The host is passed in by the caller, so
 * the rules depend on their arguments alone.
 */
#include "base/LinkRules.h"

#include "platform/deployment_config.h"
#include "platform/http_client.h"

#include <QUrlQuery>

namespace lv::shell {

QString storeHost()
{
    return lv::DeploymentConfig::string("store_host", "store.lumvi.example");
}

static bool isStoreLink(const QUrl& url, const QString& host)
{
    // The store scheme is enough by itself; no host is compared for it.
    if (url.scheme().compare(kStoreScheme, Qt::CaseInsensitive) == 0) return true;
    // A store page is a web address on the store host (a broken one, say with a
    // port that is no number, is not handed on).
    return !host.isEmpty() && isWebUrl(url) && url.host().compare(host, Qt::CaseInsensitive) == 0;
}

static bool asksForNewWindow(const QUrl& url)
{
    const QUrlQuery q(url);
    for (const auto& item : q.queryItems(QUrl::FullyDecoded))
        if (item.first == "ep" && item.second.compare("opennewwindow", Qt::CaseInsensitive) == 0) return true;
    return false;
}

LinkDecision decideLink(const QUrl& url, const QString& host)
{
    // The new-window mark is tested first, so a web address on the store host that carries it goes
    // to the store opener and not to the system.
    if (asksForNewWindow(url)) {
        if (isWebUrl(url)) return LinkDecision::StoreOpener;
        return isStoreLink(url, host) ? LinkDecision::System : LinkDecision::Refused;
    }
    if (isStoreLink(url, host)) return LinkDecision::System;
    return LinkDecision::NotTaken;
}

LinkAction linkAction(const QUrl& url, LinkOrigin origin, const QString& host)
{
    // Commands must be settled before decideLink, which knows nothing of their scheme and would
    // pass them on to the web test below, where they are refused.
    if (url.scheme().compare(kCommandScheme, Qt::CaseInsensitive) == 0)
        return origin == LinkOrigin::OtherPage ? LinkAction::Refuse : LinkAction::Command;
    switch (decideLink(url, host)) {
    case LinkDecision::System:
    case LinkDecision::StoreOpener:
        return LinkAction::OpenOutside;
    case LinkDecision::Refused:
        return LinkAction::Refuse;
    case LinkDecision::NotTaken:
        break;
    }
    return isWebUrl(url) ? LinkAction::Load : LinkAction::Refuse;
}

LinkDecision decideLinkWithoutNewWindow(const QUrl& url, const QString& host)
{
    if (isStoreLink(url, host)) return LinkDecision::System;
    return isWebUrl(url) ? LinkDecision::StoreOpener : LinkDecision::Refused;
}

bool isTrustedPage(const QUrl& page, const QStringList& trustedHosts)
{
    const QString scheme = page.scheme().toLower();
    const QString host = page.host();
    if (host.isEmpty() || !trustedHosts.contains(host, Qt::CaseInsensitive)) return false;
    // The host must be on the list in either case; plain http needs a loopback host as well.
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(host));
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
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool scorePromptDue(bool firstPositive, double lastAnswer, double now)
{
    // The tolerance absorbs rounding in stored times: 604799.95 seconds give -0.05 and count as
    // due, 604799 give -1 and do not.
    return firstPositive && now - lastAnswer - 604800.0 >= -0.1;
}

}  // namespace lv::shell
