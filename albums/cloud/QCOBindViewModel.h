#pragma once
// The cloud disk's bind screen: the authorisation page in a web view; when
// the service sends the browser to the configured redirect address with a
// "code" parameter, the code goes to the session and that address is not
// loaded. The screen closes when the cloud-album manager reports a change of
// bind state.
#include "services/QCOManager.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

namespace lv::albums {

class QCOBindViewModel : public QObject {
    Q_OBJECT
public:
    QCOBindViewModel(QCOManager* manager, QObject* parent = nullptr);

    // The "code" parameter of `url` when `url` is the redirect address
    // (scheme, host, port and path alike); nothing for any other address.
    static std::optional<QString> codeFromRedirect(const QUrl& url, const QUrl& redirect);

    // The first page to load.
    QUrl authorizeRequest() const;
    // The first page when the service can be bound; else nothing, and the
    // failure alert says that the cloud disk is not configured.
    std::optional<QUrl> firstPage();
    bool isConfigured() const;
    static constexpr const char* kNotConfigured = "云盘未配置";
    // The host whose cookies are the service's own (the only ones cleared).
    QString serviceHost() const;
    // The navigation filter: false when the page must not load `url`.
    bool shouldStartLoad(const QUrl& url);
    bool isBinding() const { return binding_; }
    bool hasLoaded() const { return hasLoaded_; }
    void loadFinished(bool ok);
    // The failure alert's texts and whether it offers a retry.
    struct Failure {
        QString title, message;
        bool retry = false;
    };
    static Failure failureFor(int code, bool hasLoaded);
    // A page failed to load with `code` (a WebView::LoadError): a cancelled
    // load passes silently, any other asks for the failure alert.
    void loadFailed(int code);

signals:
    void indicator(bool spinning);
    void closeRequested();
    void bindFailed(const QString& message);
    void failureAlert(const QString& title, const QString& message, bool retry);

private:
    QPointer<QCOManager> manager_;
    bool binding_ = false;
    bool hasLoaded_ = false;
};

}  // namespace lv::albums
