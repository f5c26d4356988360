#pragma once
// Opens store pages and follows promotion links without leaving the current
// screen: a link loads in a web view that is never shown; every address it
// is about to open is inspected, and a store app page or an install link is
// handed to the system instead of being loaded. No purchase, no store sheet.
#include "platform/web_view.h"
#include "services/ShellPorts.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace lv::settings {

class StoreKitHelper : public QObject {
    Q_OBJECT
public:
    struct Services {
        lv::WebViewFactory webViews;          // the hidden page
        shell::LinkOpener* opener = nullptr;  // store pages and install links go here
        QString storeHost;                    // the store's web host ([store] web_host)
        // A failed load other than a cancelled or interrupted one (the "IPMMessage2" alert).
        std::function<void()> loadFailed;
    };
    explicit StoreKitHelper(Services services, QObject* parent = nullptr);

    // Loads `url` (http or https) in the hidden page; an empty address only clears it.
    void setNavigationUrl(const QUrl& url);
    QUrl navigationUrl() const { return navigationUrl_; }
    // A store app page ("<store host>/.../id<digits>..."): handed on, true.
    bool openAppWithUrl(const QUrl& url);
    void openAppWithIdentifier(const QString& digits);
    // The hidden page's check of every address: false when it must not load.
    bool shouldStartLoad(const QUrl& url);
    lv::WebView* webView() const { return web_; }

    // The digits after "id" in the last path component of a store address
    // of `host` (letter case ignored), or empty.
    static QString appIdentifier(const QUrl& url, const QString& host);

signals:
    void didStartLoad();
    void didFinishLoad();

private:
    Services s_;
    QUrl navigationUrl_;
    QPointer<lv::WebView> web_;
};

}  // namespace lv::settings
