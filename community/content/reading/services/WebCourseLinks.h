#pragma once
// Which navigations of a web course page load. The page's own start address
// and the share layer's callback page load as they are; a command URL the
// share layer takes is not loaded; any other link loads only when it is an
// http or https address on the short-link host or on one of the product's own
// web domains. A link on any other scheme (file:, javascript:, data:,
// about:, ...) is never loaded, even when it has no host.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace lv::community {

struct WebCourseHosts {
    // The public short-link service the product's pages use (compared exactly).
    QString shortLinkHost;
    // The product's own web domains: a host equal to one of them, or ending in
    // "." followed by one, counts as the product's own.
    QStringList ownDomains;

    // From lumvi.conf, group [community]: "short_link_host" and "own_domains"
    // (comma-separated), with the product's defaults.
    static WebCourseHosts fromDeployment();
    bool isShortLinkHost(const QString& host) const;
    bool isOwnHost(const QString& host) const;
};

enum class WebCourseLink {
    Load,     // the web view loads it
    Command,  // the share layer took it: not loaded
    Refuse,   // neither loaded nor opened elsewhere
};

// `takeCommand` is the share layer's handleUrl (null: no share layer).
WebCourseLink webCourseLinkAction(const QUrl& url, const QString& startAddress, const QString& callbackAddress,
                                  const WebCourseHosts& hosts, const std::function<bool(const QUrl&)>& takeCommand);

}  // namespace lv::community
