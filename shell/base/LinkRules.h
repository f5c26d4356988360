#pragma once
// The rules every screen applies to links it is asked to open.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace lv::shell {

enum class LinkDecision {
    NotTaken,     // the caller loads the link itself
    StoreOpener,  // "ep=opennewwindow" on a web address: the store-link opener
    System,       // the store host or "itms-services": the system opens it
    Refused,      // "ep=opennewwindow" on anything but a web address: dropped
};

// The scheme of the command URLs of the application's own pages.
inline const QString kCommandScheme = QStringLiteral("lumvi");
// The store's own scheme: the one scheme besides http and https that leaves the application.
inline const QString kStoreScheme = QStringLiteral("itms-services");

// Where a link comes from.
enum class LinkOrigin {
    FirstPage,  // the page a screen opens with (a home tile, a push, the program)
    OwnPage,    // a navigation of a page on the application's own hosts
    OtherPage,  // a navigation of any other page
};
enum class LinkAction {
    Load,         // the web view loads it
    Command,      // the share layer's command handler takes it
    OpenOutside,  // the system or store opener takes it (decideLink says which)
    Refuse,       // nothing happens
};
// The one table of links: only http and https load; commands only from the
// first page or the application's own pages; only web addresses and store
// links leave the application; anything else (file:, javascript:, data:,
// smb:, ...) is refused.
LinkAction linkAction(const QUrl& url, LinkOrigin origin, const QString& storeHost);

// The store's web host (deployment setting "store_host").
QString storeHost();

// openAppWithUrl: the store host is compared exactly with the URL's host (a
// host named only in the query or path does not count).
LinkDecision decideLink(const QUrl& url, const QString& storeHost);
// openAppWithUrlWithOutNewWindow: System for store links, else StoreOpener.
LinkDecision decideLinkWithoutNewWindow(const QUrl& url, const QString& storeHost);
// The store page of an application: https://<host>/cn/app/id<id>?mt=8
QUrl storePageUrl(const QString& appId, const QString& storeHost);
// Links from the server or pushes leave the application only as web addresses.
bool isWebUrl(const QUrl& url);
// A page of the application's own hosts: over https, or over http from a
// loopback host the configuration names (a server on this machine).
bool isTrustedPage(const QUrl& page, const QStringList& trustedHosts);

// The rating prompt is due: key 19 set and at least seven days (604800 s,
// 0.1 s tolerance) since the last answer at `lastAnswer`.
bool scorePromptDue(bool firstPositive, double lastAnswer, double now);

}  // namespace lv::shell
