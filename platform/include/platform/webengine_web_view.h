#pragma once
// The web view over Qt WebEngine. Navigations go through the view's filter in
// the page's acceptNavigationRequest before they load.
#include "platform/web_view.h"

#include <QPointer>
#include <QStringList>

class QWebEngineView;

namespace lv {

class WebEngineWebView : public WebView {
    Q_OBJECT
public:
    explicit WebEngineWebView(QObject* parent = nullptr);
    ~WebEngineWebView() override;

    QWidget* widget() override;
    void load(const QUrl& url) override;
    void post(const QUrl& url, const QByteArray& body, const HttpHeaders& headers) override;
    bool canGoBack() const override;
    void goBack() override;
    void stop() override;
    QUrl url() const override;
    void deleteCookies(const QString& host) override;

    static WebViewFactory factory();
    // Makes navigations to "<scheme>:" URLs reach the filter (the engine hands
    // unknown schemes to the system otherwise). Call before the application
    // object exists.
    static void registerCommandScheme(const QByteArray& scheme);
    // Settles how the browser engine runs in this process, before the
    // application object exists: as root (where the engine refuses its
    // sandbox) the sandbox is off, and without a GPU render node (a virtual
    // display) pages are drawn in software. Flags already set are kept.
    static void prepareProcess();
    // The engine flags prepareProcess adds for the given conditions.
    static QByteArray engineFlags(QByteArray present, bool root, bool gpu);
    // The LoadError for a failed load of the engine's connection-error domain
    // (`connectionDomain`) or of any other domain.
    static int loadErrorFor(bool connectionDomain, int engineCode);

private:
    QPointer<QWebEngineView> view_;
    // Hosts whose stored cookies are being deleted; the store reports its
    // cookies asynchronously, so the list lasts until the next page starts.
    QStringList clearingHosts_;
};

}  // namespace lv
