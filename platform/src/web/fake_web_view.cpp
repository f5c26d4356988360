/*
 * Stands in for a browser without loading anything: navigations that pass the inherited filter are
 * recorded in public lists and a history, and the label, once created, shows the current address.
 * Only loadStarted is emitted here.
 */
#include "platform/fake_web_view.h"

namespace lv {

FakeWebView::FakeWebView(QObject* parent) : WebView(parent) {}

FakeWebView::~FakeWebView()
{
    delete widget_.data();
}

QWidget* FakeWebView::widget()
{
    // Created on first request, so a view that is never shown needs no widget.
    if (!widget_) {
        widget_ = new QLabel;
        widget_->setAlignment(Qt::AlignCenter);
        widget_->setWordWrap(true);
        widget_->setStyleSheet("background: white; color: #333333;");
    }
    return widget_;
}

void FakeWebView::commit(const QUrl& url)
{
    history_.append(url);
    loaded.append(url);
    if (widget_) widget_->setText(url.toString());
    emit loadStarted();
}

void FakeWebView::load(const QUrl& url)
{
    if (acceptNavigation(url)) commit(url);
}

void FakeWebView::post(const QUrl& url, const QByteArray& body, const HttpHeaders& headers)
{
    if (!acceptNavigation(url)) return;
    // Stored before commit(), so a slot on loadStarted already sees this body and these headers.
    lastBody = body;
    lastHeaders = headers;
    posted.append(url);
    commit(url);
}

bool FakeWebView::navigate(const QUrl& url)
{
    if (!acceptNavigation(url)) return false;
    commit(url);
    return true;
}

void FakeWebView::deleteCookies(const QString& host)
{
    cookieHostsRead.append(host);
    // Removes only the cookies whose domain matches the host.
    cookies.removeIf([&](const Cookie& c) { return cookieDomainMatches(c.domain, host); });
}

void FakeWebView::goBack()
{
    if (!canGoBack()) return;
    history_.removeLast();
    if (widget_) widget_->setText(history_.last().toString());
}

}  // namespace lv
