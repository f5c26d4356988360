#pragma once
// The rules every screen applies to links it is asked to open.
#include <QString>
#include <QUrl>

namespace lv::shell {

enum class LinkDecision {
    NotTaken,     // the caller loads the link itself
    StoreOpener,  // "ep=opennewwindow": the store-link opener
    System,       // the store host or "itms-services": the system opens it
};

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

// The rating prompt is due: key 19 set and at least seven days (604800 s,
// 0.1 s tolerance) since the last answer at `lastAnswer`.
bool scorePromptDue(bool firstPositive, double lastAnswer, double now);

}  // namespace lv::shell
