#pragma once
// A web view for tests: records what was loaded, keeps a history, and lets
// the test play navigations (link clicks, redirects) through the filter.
#include "platform/web_view.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>

namespace lv {

class FakeWebView : public WebView {
    Q_OBJECT
public:
    explicit FakeWebView(QObject* parent = nullptr);
    ~FakeWebView() override;

    QWidget* widget() override;
    void load(const QUrl& url) override;
    void post(const QUrl& url, const QByteArray& body, const HttpHeaders& headers) override;
    bool canGoBack() const override { return history_.size() > 1; }
    void goBack() override;
    void stop() override { stopped_++; }
    QUrl url() const override { return history_.isEmpty() ? QUrl() : history_.last(); }
    void deleteCookies(const QString& host) override;

    // A navigation the page starts (a tapped link): filtered, then loaded.
    bool navigate(const QUrl& url);
    // Ends the current load.
    void finish(bool ok) { emit loadFinished(ok); }
    // Ends the current load with a failure of `code` (a LoadError).
    void fail(int code)
    {
        emit loadFailed(code);
        emit loadFinished(false);
    }

    struct Cookie {
        QString domain, name;
    };
    QList<Cookie> cookies;        // the browser's cookie jar
    QStringList cookieHostsRead;  // hosts whose cookies were asked for

    QList<QUrl> loaded;  // every URL that loaded, in order
    QList<QUrl> posted;  // the POSTs among them
    QByteArray lastBody;
    HttpHeaders lastHeaders;
    int stopped_ = 0;

private:
    void commit(const QUrl& url);
    QList<QUrl> history_;
    QPointer<QLabel> widget_;
};

}  // namespace lv
