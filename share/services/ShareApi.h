#pragma once
// A share action: made by one screen for one picture (or bare, by the home
// screen and the in-app-link push), it turns a share type or a command URL of
// a promotion page into calls of the share centre, uploads and downloads of
// share pictures, and page jumps to the program's features.
//
// Command URLs (scheme "lumvi", `handleUrl`) are honoured only when the page
// that sends them is one of the configured trusted hosts; the caller says
// which page that is. Transfers are announced by the notifications
// "upload.willStart", "upload.didFinish", "download.willStart" and
// "download.didFinish" (object: the share action) and by the signals of the
// same meaning; a cancelled transfer announces no end.
#include "PageJump.h"
#include "ShareCenter.h"
#include "ShareTypes.h"

#include "platform/image.h"
#include "platform/notification_center.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

namespace lv::share {

// What a share action needs of the screen it works for and of the program.
class ShareApiHost {
public:
    virtual ~ShareApiHost() = default;
    virtual bool isOnline() const { return true; }
    virtual void alert(const QString& title, const QString& message, const QString& button)
    {
        Q_UNUSED(title);
        Q_UNUSED(message);
        Q_UNUSED(button);
    }
    virtual void toast(const QString& text) { Q_UNUSED(text); }
    virtual void showProgress(const QString& text) { Q_UNUSED(text); }
    virtual void hideProgress() {}
    virtual bool isScreenVisible() const { return true; }
    virtual QString tr(const QString& key) const { return key; }
    virtual void event(const QString& name, const QString& label = {})
    {
        Q_UNUSED(name);
        Q_UNUSED(label);
    }
    // The Weibo compose page (no Weibo app): the picture, the text and what
    // to call after a successful post.
    virtual void pushWeiboCompose(const lv::Image& image, const QString& text, std::function<void()> done)
    {
        Q_UNUSED(image);
        Q_UNUSED(text);
        Q_UNUSED(done);
    }
    // The workflow state's Weibo share text.
    virtual QString weiboShareText() const { return {}; }
    virtual void setWeiboShareText(const QString& text) { Q_UNUSED(text); }
    // The server's text of action resource 1001; `done` gets the code and reply.
    virtual void fetchActionResource(int actionId, std::function<void(int, const QVariantMap&)> done)
    {
        Q_UNUSED(actionId);
        if (done) done(-1, {});
    }
    // Uploads the JPEG for a promotion; `progress` 0..1; `done` gets the code
    // and reply. Returns a cancel function (empty when nothing started).
    virtual std::function<void()> upload(const QByteArray& jpeg, int promotionId, const QString& faceText,
                                         std::function<void(float)> progress,
                                         std::function<void(int, const QVariantMap&)> done)
    {
        Q_UNUSED(jpeg);
        Q_UNUSED(promotionId);
        Q_UNUSED(faceText);
        Q_UNUSED(progress);
        if (done) done(-1, {});
        return {};
    }
    // Reads an http(s) address; empty on any failure. Runs on a worker thread.
    virtual QByteArray download(const QUrl& url) const
    {
        Q_UNUSED(url);
        return {};
    }
    // The application's picture "recommendicon".
    virtual lv::Image recommendIcon() const { return {}; }
    // What a page jump depends on: whether `source` is the engine's result
    // image, the settings entry of "xksl" / "xktj", a feedback screen in the stack.
    virtual void fillPageJumpContext(const QString& word, const lv::Image& source, PageJumpContext& context)
    {
        Q_UNUSED(word);
        Q_UNUSED(source);
        Q_UNUSED(context);
    }
    // Carries out a page jump (the dismiss step first when it asks for one).
    virtual void pageJump(const PageJumpPlan& plan, const lv::Image& source)
    {
        Q_UNUSED(plan);
        Q_UNUSED(source);
    }
};

class ShareApi : public QObject {
    Q_OBJECT
public:
    struct Services {
        ShareCenter* center = nullptr;
        ShareApiHost* host = nullptr;
        NotificationCenter* notifications = nullptr;
        // Folder of downloaded share pictures (Documents/"ServerPicture").
        QString serverPictureFolder;
        // Hosts whose pages may send commands.
        QStringList trustedHosts;
        QString commandScheme = QStringLiteral("lumvi");
    };
    // `image` may be null (a share action without a picture).
    ShareApi(Services services, const lv::Image& image = {}, QObject* parent = nullptr);
    ~ShareApi() override;

    // ---- command URLs ----
    // True when `url` is a command (whether or not it did anything): the web
    // view must not load it. `page` is the page that asked: commands from a
    // page that is not on a trusted host are taken and dropped. An empty page
    // means the program itself (a home tile or a push).
    bool handleUrl(const QUrl& url, const QUrl& page = {});
    bool isCommand(const QUrl& url) const;

    // ---- sharing ----
    ShareType actionType(const QVariantMap& query);
    void performSNS(ShareType type) { performSNS(type, QString()); }
    void performSNS(ShareType type, const QString& text);
    void performSNSWithSocialMessage(ShareType type, const RecommendMessage& message);
    void gotoSinaShare(const QString& text);
    void handleApprecommend(ShareType type, const QString& title, const QString& message, const QString& url,
                            bool extractThumbnail);
    void handleApprecommendWithPicture(ShareType type, const QString& title, const QString& message, const QString& url,
                                       const lv::Image& picture);

    // ---- commands ----
    void handleServerPicureShare(const QVariantMap& query);
    void handlePicureShare(const QVariantMap& query);
    void handleWebShare(const QVariantMap& query);
    void handleCustomized(const QVariantMap& query);
    void handleLinkShare(const QVariantMap& query);
    void handlePageJump(const QVariantMap& query);
    // Keeps a downloaded server picture (at most 8, oldest removed); the file
    // is named by the digest of its address. Runs on a worker thread.
    static lv::Image managerServerPicture(const QString& folder, const QUrl& address,
                                          const std::function<QByteArray(const QUrl&)>& download);

    static lv::Image ResizeImageIfNeed(const lv::Image& image);
    // The thumbnail's cut of a W x H picture: the face rectangle in picture
    // pixels, clamped to the picture; empty when it holds no pixel.
    static QRect thumbnailRect(const QRectF& faceRect, const QSize& imageSize);
    // The face text sent with an upload ("" without points).
    QString faceText() const;

    void cancelUpload();
    void cancelDownload();

    // ---- properties ----
    lv::Image sourceImage() const { return sourceImage_; }
    void setSourceImage(const lv::Image& image) { sourceImage_ = image; }
    QRectF faceRect() const { return faceRect_; }
    void setFaceRect(const QRectF& r) { faceRect_ = r; }
    QList<QPointF> faceArray() const { return faceArray_; }
    void setFaceArray(const QList<QPointF>& points) { faceArray_ = points; }
    QString callbackUrl() const { return callbackUrl_; }
    QString action() const { return action_; }
    void setAction(const QString& a) { action_ = a; }
    void setShareSuccessfulCB(std::function<void()> cb) { shareSuccessfulCB_ = std::move(cb); }
    void setUnlockCB(std::function<void(const QVariantMap&)> cb) { unlockCB_ = std::move(cb); }
    int runningUploads() const { return int(uploads_.size()); }

signals:
    void downloadWillStart();
    void downloadDidFinish(const QVariantMap& userInfo);
    void uploadWillStart();
    void uploadProgress(float fraction);
    void uploadDidFinish(const QVariantMap& userInfo);

private:
    bool needsNetwork();
    void post(const QString& name, const QVariantMap& userInfo = {});
    void upload(const QVariantMap& query, ShareType type, bool customized);
    QString localized(const QString& key) const;

    Services s_;
    lv::Image sourceImage_;
    lv::Image thumbnail_;
    QRectF faceRect_;
    QList<QPointF> faceArray_;
    QString callbackUrl_;
    QString action_;
    std::function<void()> shareSuccessfulCB_;
    std::function<void(const QVariantMap&)> unlockCB_;
    // Every running upload keeps its own cancel handle, by number.
    std::map<int, std::function<void()>> uploads_;
    int nextUpload_ = 0;
    long nextTaskId_ = 0, currentDownTaskId_ = 0;
};

}  // namespace lv::share
