#pragma once
// The share side of a promotion web page: the ShareApi that serves the page's
// command URLs (share, upload, page jump), made for the picture the page
// promotes and made again when that picture changes, given the picture's face
// on every navigation; the end of the page's uploads (an alert, the uploaded
// page loaded back or shared); the follow-up page after a successful share;
// and the form a load takes: signed (the device's identity) only for the
// program's own hosts, a plain load anywhere else.
#include "ShareApi.h"
#include "web/WebViewModel.h"

#include "platform/image.h"
#include "platform/web_view.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <functional>

namespace lv::share {

class PromotionPageSession : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::function<ShareApi*(const lv::Image& image, QObject* parent)> makeShareApi;
        QStringList trustedHosts;
        std::function<shell::SignedRequest(const QUrl&)> sign;
        std::function<void(const QString& name, const QString& label)> event;
    };
    // What the page's web view is told to load.
    struct Load {
        QUrl url;
        bool post = false;
        QByteArray body;
        lv::HttpHeaders headers;
    };

    explicit PromotionPageSession(Services services, QObject* parent = nullptr);

    // One navigation of the page that promotes `image` (its face: faceRect
    // and points, empty for none): true when `url` is a command, which the
    // page must not load. `page` is the page that asked.
    bool handleNavigation(const QUrl& url, const QUrl& page, const lv::Image& image, const QRectF& faceRect,
                          const QList<QPointF>& points);
    // The end of an upload (the ShareApi's "upload.didFinish" information).
    void uploadingDidFinished(const QVariantMap& userInfo);
    void cancelUpload();
    // After a successful share: "activity_success" with the share's action,
    // then the share's callback page; true when that page was asked for.
    bool followShare();
    Load requestFor(const QUrl& url) const;

    ShareApi* shareApi() const { return api_; }
    bool isUploading() const { return uploading_; }
    // The page's unlock command ("/unlock" as the ShareApi reads commands):
    // `unlock` gets its query.
    void setUnlock(std::function<void(const QVariantMap&)> unlock);

signals:
    void loadRequested(const lv::share::PromotionPageSession::Load& load);
    void alertRequested(const QString& titleKey, const QString& message, const QString& buttonKey);
    void uploadPanel(bool shown);
    void downloadProgress(bool shown);
    // A share that the page's ShareApi saw through to the end.
    void shareSucceeded();

private:
    void ensureShareApi(const lv::Image& image);

    Services s_;
    bool uploading_ = false;
    QPointer<ShareApi> api_;
    QList<QMetaObject::Connection> observers_;
    std::function<void(const QVariantMap&)> unlock_;
};

}  // namespace lv::share

Q_DECLARE_METATYPE(lv::share::PromotionPageSession::Load)
