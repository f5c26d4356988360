/*
 * Decides for each navigation whether the web view loads it, the share layer takes it or it is
 * dropped. The hosts come from the configuration, and the decision runs through ordered tests
 * where the first match wins.
 */
#include "WebCourseLinks.h"

#include "platform/deployment_config.h"

namespace lv::community {

namespace {
bool isWeb(const QUrl& url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}
}  // namespace

WebCourseHosts WebCourseHosts::fromDeployment()
{
    WebCourseHosts h;
    h.shortLinkHost = DeploymentConfig::string(QStringLiteral("community/short_link_host"), QStringLiteral("t.cn"));
    const QString domains =
        DeploymentConfig::string(QStringLiteral("community/own_domains"), QStringLiteral("lumvi.com,lumvi.cn"));
    for (const QString& d : domains.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = d.trimmed().toLower();
        if (!t.isEmpty()) h.ownDomains << t;
    }
    return h;
}

bool WebCourseHosts::isShortLinkHost(const QString& host) const
{
    return !host.isEmpty() && !shortLinkHost.isEmpty() && host.compare(shortLinkHost, Qt::CaseInsensitive) == 0;
}

// Only the host is lowercased here, so ownDomains must hold lowercase names, as fromDeployment
// stores them. The dot before the domain matters: for example.com, shop.example.com matches but
// myexample.com does not.
bool WebCourseHosts::isOwnHost(const QString& host) const
{
    const QString h = host.toLower();
    if (h.isEmpty()) return false;
    for (const QString& d : ownDomains) {
        if (d.isEmpty()) continue;
        if (h == d || h.endsWith(QLatin1Char('.') + d)) return true;
    }
    return false;
}

WebCourseLink webCourseLinkAction(const QUrl& url, const QString& startAddress, const QString& callbackAddress,
                                  const WebCourseHosts& hosts, const std::function<bool(const QUrl&)>& takeCommand)
{
    const QString text = url.toString();
    // The screen's own pages load (only as web addresses: the start address is
    // checked when the screen is made, the callback here as well).
    if (isWeb(url) && !startAddress.isEmpty() && text == startAddress) return WebCourseLink::Load;
    if (isWeb(url) && !callbackAddress.isEmpty() && text == callbackAddress) return WebCourseLink::Load;
    // Asked before the general scheme test, so a command may use a scheme other than http, and
    // after the two page addresses, which load without asking the share layer.
    if (takeCommand && takeCommand(url)) return WebCourseLink::Command;
    if (!isWeb(url)) return WebCourseLink::Refuse;
    const QString host = url.host();
    if (hosts.isShortLinkHost(host) || hosts.isOwnHost(host)) return WebCourseLink::Load;
    return WebCourseLink::Refuse;
}

}  // namespace lv::community
