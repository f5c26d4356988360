/*
 * Each address passes one check, shouldStartLoad, both before the hidden page is given it and
 * whenever that page asks its filter about another. The check either hands the address to the link
 * opener and refuses it, or lets an http or https address load. For a store app page only the
 * digits are taken from the address, and a fresh store address is built from them.
 */
#include "services/StoreKitHelper.h"

namespace lv::settings {

StoreKitHelper::StoreKitHelper(Services services, QObject* parent) : QObject(parent), s_(std::move(services)) {}

QString StoreKitHelper::appIdentifier(const QUrl& url, const QString& host)
{
    if (host.isEmpty() || url.host().compare(host, Qt::CaseInsensitive) != 0) return {};
    const QString last = url.path().section('/', -1);
    if (!last.startsWith(QLatin1String("id"))) return {};
    // For a last component "id12345abc" the scan stops at index 7 and "12345" is returned. "idea"
    // stops at index 2 and gives an empty text, which openAppWithUrl takes as no store page.
    int end = 2;
    while (end < last.size() && last[end] >= '0' && last[end] <= '9') ++end;
    return last.mid(2, end - 2);
}

bool StoreKitHelper::openAppWithUrl(const QUrl& url)
{
    const QString digits = appIdentifier(url, s_.storeHost);
    if (digits.isEmpty()) return false;
    openAppWithIdentifier(digits);
    return true;
}

void StoreKitHelper::openAppWithIdentifier(const QString& digits)
{
    QUrl page;
    page.setScheme(QStringLiteral("https"));
    page.setHost(s_.storeHost);
    page.setPath(QStringLiteral("/cn/app/id") + digits);
    page.setQuery(QStringLiteral("mt=8"));
    if (s_.opener) s_.opener->openStore(page);
}

bool StoreKitHelper::shouldStartLoad(const QUrl& url)
{
    if (openAppWithUrl(url)) return false;
    if (url.toString().contains(QLatin1String("itms-services://"))) {
        if (s_.opener) s_.opener->openStore(url);
        return false;
    }
    // Only web pages load in the hidden page.
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

void StoreKitHelper::setNavigationUrl(const QUrl& url)
{
    navigationUrl_ = url;
    if (url.isEmpty() || !s_.webViews) return;
    // The page is made for the first address that is not empty and then reused, so the filter and
    // the signals are attached once per page.
    if (!web_) {
        web_ = s_.webViews(this);
        if (!web_) return;
        web_->setNavigationFilter([this](const QUrl& u) { return shouldStartLoad(u); });
        connect(web_, &lv::WebView::loadStarted, this, &StoreKitHelper::didStartLoad);
        connect(web_, &lv::WebView::loadFinished, this, [this](bool ok) {
            emit didFinishLoad();
            if (!ok && s_.loadFailed) s_.loadFailed();
        });
    }
    if (shouldStartLoad(url)) web_->load(url);
}

}  // namespace lv::settings
