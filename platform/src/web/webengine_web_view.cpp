#include "platform/webengine_web_view.h"

#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

namespace lv {
namespace {

// Asks the owning WebView before any navigation loads.
class FilteringPage : public QWebEnginePage {
public:
    FilteringPage(WebView* owner, QObject* parent) : QWebEnginePage(parent), owner_(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        return owner_ ? owner_->acceptNavigation(url) : false;
    }

private:
    QPointer<WebView> owner_;
};

}  // namespace

WebEngineWebView::WebEngineWebView(QObject* parent) : WebView(parent)
{
    view_ = new QWebEngineView;
    view_->setPage(new FilteringPage(this, view_));
    // Pages never read local files, whatever they were loaded from.
    view_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    connect(view_, &QWebEngineView::loadStarted, this, &WebView::loadStarted);
    connect(view_, &QWebEngineView::loadFinished, this, &WebView::loadFinished);
    connect(view_, &QWebEngineView::titleChanged, this, &WebView::titleChanged);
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

void WebEngineWebView::registerCommandScheme(const QByteArray& scheme)
{
    QWebEngineUrlScheme s(scheme);
    s.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(s);
}

WebViewFactory WebEngineWebView::factory()
{
    return [](QObject* parent) -> WebView* { return new WebEngineWebView(parent); };
}

}  // namespace lv
