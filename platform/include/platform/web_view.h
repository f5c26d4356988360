#pragma once
// The in-app web view: an interface over the browser engine, so that screens
// run with a fake in tests and with Qt WebEngine in the program.
//
// Every navigation of the page itself, the first load included, passes the
// navigation filter first; a filter that answers false keeps the page from
// loading (command URLs, links handed to the system opener). Navigations of
// frames inside the page and redirects answered by a server never reach the
// filter: they load web pages only (isFrameOrRedirectLoad).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace lv {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

class WebView : public QObject {
    Q_OBJECT
public:
    // Answers true when the URL may load in the view.
    using NavigationFilter = std::function<bool(const QUrl&)>;

    explicit WebView(QObject* parent = nullptr) : QObject(parent) {}
    ~WebView() override = default;

    // The widget that shows the page; owned by the view until reparented.
    virtual QWidget* widget() = 0;
    virtual void load(const QUrl& url) = 0;
    // A POST of `body` with the given headers (the signed first page).
    virtual void post(const QUrl& url, const QByteArray& body, const HttpHeaders& headers) = 0;
    virtual bool canGoBack() const = 0;
    virtual void goBack() = 0;
    virtual void stop() = 0;
    virtual QUrl url() const = 0;
    // Deletes the cookies the browser would send to `host` (set for the host
    // itself or for a domain above it); cookies of other hosts are neither
    // read nor touched.
    virtual void deleteCookies(const QString& host) = 0;

    // Whether a cookie set for `cookieDomain` is sent to `host`: the same
    // name, or a domain ("." optional) that `host` ends in at a label boundary.
    static bool cookieDomainMatches(QString cookieDomain, const QString& host)
    {
        if (cookieDomain.startsWith(QLatin1Char('.'))) cookieDomain.remove(0, 1);
        if (cookieDomain.isEmpty() || host.isEmpty()) return false;
        if (host.compare(cookieDomain, Qt::CaseInsensitive) == 0) return true;
        return host.endsWith(QLatin1Char('.') + cookieDomain, Qt::CaseInsensitive);
    }

    // Load failure codes, in the convention of the loadFailed signal.
    enum LoadError : int {
        LoadCancelled = -999,       // stopped or replaced by another load
        LoadTimedOut = -1001,       // no answer in time
        LoadCannotConnect = -1004,  // host unknown, refused or unreachable
        LoadNotConnected = -1009,   // no network
        LoadOther = -1,             // anything else
    };

    void setNavigationFilter(NavigationFilter filter) { filter_ = std::move(filter); }
    // The filter's answer; true without a filter.
    bool acceptNavigation(const QUrl& url) const { return !filter_ || filter_(url); }
    // What a frame or a redirect may load without asking the filter: web
    // pages (and a frame's blank document), never a command or another scheme.
    static bool isFrameOrRedirectLoad(const QUrl& url, bool frame)
    {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return true;
        return frame && scheme == QLatin1String("about") &&
               (url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc"));
    }

signals:
    void loadStarted();
    void loadFinished(bool ok);
    // A page failed to load; `code` is one of LoadError. Sent before
    // loadFinished(false).
    void loadFailed(int code);
    void titleChanged(const QString& title);

private:
    NavigationFilter filter_;
};

// Makes web views; the program hands the WebEngine factory to the screens,
// tests a fake one.
using WebViewFactory = std::function<WebView*(QObject* parent)>;

}  // namespace lv
