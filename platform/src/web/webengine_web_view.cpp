#include "platform/webengine_web_view.h"

#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <QCoreApplication>
#include <QDir>
#include <QNetworkCookie>

#include <unistd.h>

namespace lv {
namespace {

// Asks the owning WebView before a navigation of the page itself loads.
// Frames and redirects only ever load web pages: whatever else they ask for
// (a command link above all) comes from content the program did not choose
// (another site's frame, a server's answer), so the filter never sees it.
class FilteringPage : public QWebEnginePage {
public:
    FilteringPage(WebView* owner, QObject* parent) : QWebEnginePage(parent), owner_(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (!owner_) return false;
        if (!isMainFrame || type == NavigationTypeRedirect) return WebView::isFrameOrRedirectLoad(url, isMainFrame);
        return owner_->acceptNavigation(url);
    }

private:
    QPointer<WebView> owner_;
};

// The command schemes: registered before the application object exists.
QList<QByteArray>& commandSchemes()
{
    static QList<QByteArray> schemes;
    return schemes;
}

// A registered scheme with no handler on the profile never reaches the
// navigation filter: the engine drops such a navigation by itself and leaves
// a blank page. With this handler the filter sees every command first (and
// refuses it); a request that still gets here is refused as well, so nothing
// of the scheme ever loads.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

void installCommandSchemes(QWebEngineProfile* profile)
{
    for (const QByteArray& scheme : commandSchemes())
        if (!profile->urlSchemeHandler(scheme))
            profile->installUrlSchemeHandler(scheme, new RefusingSchemeHandler(profile));
}

}  // namespace

WebEngineWebView::WebEngineWebView(QObject* parent) : WebView(parent)
{
    view_ = new QWebEngineView;
    view_->setPage(new FilteringPage(this, view_));
    installCommandSchemes(view_->page()->profile());
    // Pages never read local files, whatever they were loaded from.
    view_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    connect(view_, &QWebEngineView::loadStarted, this, &WebView::loadStarted);
    connect(view_, &QWebEngineView::loadFinished, this, &WebView::loadFinished);
    connect(view_, &QWebEngineView::titleChanged, this, &WebView::titleChanged);
    connect(view_->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) clearingHosts_.clear();
        if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) emit loadFailed(LoadCancelled);
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            emit loadFailed(
                loadErrorFor(info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain, info.errorCode()));
    });
    QWebEngineCookieStore* store = view_->page()->profile()->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this, store](const QNetworkCookie& cookie) {
        for (const QString& host : std::as_const(clearingHosts_))
            if (cookieDomainMatches(cookie.domain(), host)) {
                store->deleteCookie(cookie);
                return;
            }
    });
}

WebEngineWebView::~WebEngineWebView()
{
    // The widget is deleted with its parent when it was placed in a screen.
    if (view_ && !view_->parent()) delete view_.data();
}

QWidget* WebEngineWebView::widget()
{
    return view_;
}

void WebEngineWebView::load(const QUrl& url)
{
    if (view_) view_->load(url);
}

void WebEngineWebView::post(const QUrl& url, const QByteArray& body, const HttpHeaders& headers)
{
    if (!view_) return;
    QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
    request.setPostData(body);
    for (const auto& h : headers) request.setHeader(h.first, h.second);
    view_->load(request);
}

bool WebEngineWebView::canGoBack() const
{
    return view_ && view_->history()->canGoBack();
}

void WebEngineWebView::goBack()
{
    if (view_) view_->back();
}

void WebEngineWebView::stop()
{
    if (view_) view_->stop();
}

QUrl WebEngineWebView::url() const
{
    return view_ ? view_->url() : QUrl();
}

void WebEngineWebView::deleteCookies(const QString& host)
{
    if (!view_ || host.isEmpty()) return;
    clearingHosts_.append(host);
    view_->page()->profile()->cookieStore()->loadAllCookies();
}

int WebEngineWebView::loadErrorFor(bool connectionDomain, int engineCode)
{
    if (!connectionDomain) return LoadOther;
    switch (engineCode) {
    case -3:  // aborted
        return LoadCancelled;
    case -106:  // internet disconnected
        return LoadNotConnected;
    case -7:    // timed out
    case -118:  // connection timed out
        return LoadTimedOut;
    case -102:  // connection refused
    case -104:  // connection failed
    case -105:  // name not resolved
    case -109:  // address unreachable
    case -137:  // name resolution failed
        return LoadCannotConnect;
    default:
        return LoadOther;
    }
}

void WebEngineWebView::registerCommandScheme(const QByteArray& scheme)
{
    QWebEngineUrlScheme s(scheme);
    s.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(s);
    if (!commandSchemes().contains(scheme)) commandSchemes().append(scheme);
}

QByteArray WebEngineWebView::engineFlags(QByteArray present, bool root, bool gpu)
{
    auto add = [&present](const QByteArray& flag) {
        if (present.split(' ').contains(flag)) return;
        if (!present.isEmpty()) present += ' ';
        present += flag;
    };
    if (root) add("--no-sandbox");
    if (!gpu) {
        add("--disable-gpu");
        add("--disable-gpu-compositing");
    }
    return present;
}

void WebEngineWebView::prepareProcess()
{
    const bool root = ::geteuid() == 0;
    const bool gpu = !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
    const QByteArray before = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray flags = engineFlags(before, root, gpu);
    if (flags != before) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    if (root) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Software GL for the page compositor when there is no GPU.
    if (!gpu) QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
}

WebViewFactory WebEngineWebView::factory()
{
    return [](QObject* parent) -> WebView* { return new WebEngineWebView(parent); };
}

}  // namespace lv
