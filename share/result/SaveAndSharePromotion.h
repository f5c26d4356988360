#pragma once
// The result screen's share promotion: the banner (the content sync's
// promotion picture when the promotion applies to the current workflow) and
// the web popup whose page drives sharing through command URLs: share the
// result picture, upload it with its face data, come back to a callback page
// after a successful share.
//
// Signed requests (a customised page, the callback page) carry the device's
// identity: they go only to the application's own hosts; any other address
// loads as a plain request.
#include "services/PromotionPageSession.h"
#include "services/ShareApi.h"
#include "web/WebViewModel.h"

#include "platform/image.h"

#include <QObject>
#include <QPointer>

#include <functional>

class DataSourceController;
class GlobalConfig;

namespace lv::share {

class SaveAndSharePromotion : public QObject {
    Q_OBJECT
public:
    struct Services {
        GlobalConfig* settings = nullptr;
        DataSourceController* workflow = nullptr;
        QString documentsDir;  // the banner picture's path (key 40) is relative to it
        std::function<void(const QString& name, const QString& label)> event;
        // Reads an http(s) address; empty on failure. Runs on a worker thread.
        std::function<QByteArray(const QUrl&)> download;
        // The base screen's link opening; true when it took the address.
        std::function<bool(const QUrl&)> openAppWithUrl;
        // The system opener (a "redirect" 1 promotion the link rules declined).
        std::function<void(const QUrl&)> openSystem;
        std::function<ShareApi*(const lv::Image& image, QObject* parent)> makeShareApi;
        // The engine's face data when `image` is the picture it rendered last.
        std::function<bool(const lv::Image& image, QRectF* faceRect, QList<QPointF>* points)> faceData;
        QStringList trustedHosts;
        std::function<shell::SignedRequest(const QUrl&)> sign;
        std::function<void()> showScoreMessage;
    };
    // What the popup's web view is told to do.
    using Load = PromotionPageSession::Load;

    SaveAndSharePromotion(Services services, lv::Image image, QObject* parent = nullptr);

    // Key 40 holds a path and the promotion applies to the workflow's feature.
    bool bannerVisible() const;
    // The banner picture's file (under the Documents folder); empty when the
    // stored path would leave it.
    QString pictureFile() const;
    // Lays the banner out: the cached picture at once ("activity_show"), or
    // fetched from key 39's "pictureurl" and kept in the file.
    void loadBanner();
    QImage bannerImage() const { return banner_; }
    bool bannerTouchable() const { return !banner_.isNull(); }

    void promotionButtonClicked();
    void openPromotionView(bool animated);
    void closePromotion();
    bool isPopupOpen() const { return open_; }

    // The popup page's navigation filter: true when the web view may load `url`.
    bool shouldStartLoad(const QUrl& url, const QUrl& page);
    // The action to take on the end of an upload (public for tests).
    void uploadingDidFinished(const QVariantMap& userInfo);
    void cancelUpload();
    // After any successful share from the result screen.
    void onshareSuccessful();
    ShareApi* shareApi() const { return session_->shareApi(); }
    bool isUploading() const { return session_->isUploading(); }
    // The signed form of `url` when its host is trusted, else a plain load.
    Load requestFor(const QUrl& url) const;

signals:
    void bannerChanged();
    void popupOpened(bool animated);
    void popupClosed();
    void loadRequested(const lv::share::PromotionPageSession::Load& load);
    void alertRequested(const QString& titleKey, const QString& message, const QString& buttonKey);
    void uploadPanel(bool shown);
    void downloadProgress(bool shown);

private:
    QVariantMap promotion() const;
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const QString& name, const QString& label = {});

    Services s_;
    lv::Image image_;
    QImage banner_;
    bool open_ = false;
    PromotionPageSession* session_;
};

}  // namespace lv::share
