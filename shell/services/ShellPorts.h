#pragma once
// What the shell's screens need from subsystems built elsewhere, as small
// interfaces handed in through constructors. Each has a default that acts as
// on a phone where the neighbour does nothing (no share app, no analytics
// peer), and tests give recording fakes.
#include "platform/image.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace lv::shell {

// Analytics events by name ("overall_selfcapture", ...).
class Analytics {
public:
    virtual ~Analytics() = default;
    virtual void event(const QString& name, const QVariantMap& attributes = {}) = 0;
    virtual bool hasNewVersion() const { return false; }
    // Page views, by the screen's class name.
    virtual void beginLogView(const QString& screen) { Q_UNUSED(screen); }
    virtual void endLogView(const QString& screen) { Q_UNUSED(screen); }
};

// Opens a URL outside the application (system opener / store page).
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual void openSystem(const QUrl& url) = 0;
    virtual void openStore(const QUrl& url) = 0;
};

// The share layer's command URLs ("upload", "share", ...): true when taken.
class ShareHandler {
public:
    virtual ~ShareHandler() = default;
    virtual bool handleUrl(const QUrl& url) = 0;
    // The last command's action name and callback page, for the success report.
    virtual QString action() const { return {}; }
    virtual QUrl callbackUrl() const { return {}; }
    virtual void cancelDownload() {}
    // Told when a command's download starts (true) and ends (false); an empty
    // function stops the reports.
    virtual void setDownloadObserver(std::function<void(bool downloading)> observer) { Q_UNUSED(observer); }
};

// The workflow state the tiles record their feature in.
class Workflow {
public:
    virtual ~Workflow() = default;
    virtual void setFaceType(int feature) = 0;
    virtual int faceType() const = 0;
    virtual void setPhotoSource(int source) = 0;
    virtual void setPuzzleSelectMode(int mode) = 0;
};

// Whether there is a camera, and whether it may be used. No camera is not a
// refused permission: it is told as "no camera found", not with the
// permission walkthrough.
class CameraAccess {
public:
    virtual ~CameraAccess() = default;
    virtual bool canAccessCamera() const = 0;
    virtual bool hasCamera() const { return true; }
};

// The server-driven home content (reply count, function and favourites
// tiles, background, collage library version), with a signal per field.
class HomeContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(int replyNum READ replyNum WRITE setReplyNum NOTIFY replyNumChanged)
    Q_PROPERTY(bool hasFunction READ hasFunction WRITE setHasFunction NOTIFY hasFunctionChanged)
    Q_PROPERTY(bool hasRecommend READ hasRecommend WRITE setHasRecommend NOTIFY hasRecommendChanged)
    Q_PROPERTY(bool hasPromotion READ hasPromotion WRITE setHasPromotion NOTIFY hasPromotionChanged)
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(QString functionIcon READ functionIcon WRITE setFunctionIcon NOTIFY functionIconChanged)
    Q_PROPERTY(QString recommendIcon READ recommendIcon WRITE setRecommendIcon NOTIFY recommendIconChanged)
public:
    using QObject::QObject;
    int replyNum() const { return replyNum_; }
    bool hasFunction() const { return hasFunction_; }
    bool hasRecommend() const { return hasRecommend_; }
    // The content sync named a splash promotion.
    bool hasPromotion() const { return hasPromotion_; }
    // A local picture file valid today, or empty.
    QString background() const { return background_; }
    // The downloaded icons of the function and favourites tiles (local
    // files, which may not be there yet), or empty.
    QString functionIcon() const { return functionIcon_; }
    QString recommendIcon() const { return recommendIcon_; }
    void setFunctionIcon(const QString& f)
    {
        functionIcon_ = f;
        emit functionIconChanged(f);  // the same name may hold a new picture
    }
    void setRecommendIcon(const QString& f)
    {
        recommendIcon_ = f;
        emit recommendIconChanged(f);
    }
    void setReplyNum(int n)
    {
        if (n != replyNum_) {
            replyNum_ = n;
            emit replyNumChanged(n);
        }
    }
    void setHasFunction(bool v)
    {
        if (v != hasFunction_) {
            hasFunction_ = v;
            emit hasFunctionChanged(v);
        }
    }
    void setHasRecommend(bool v)
    {
        if (v != hasRecommend_) {
            hasRecommend_ = v;
            emit hasRecommendChanged(v);
        }
    }
    void setHasPromotion(bool v)
    {
        if (v != hasPromotion_) {
            hasPromotion_ = v;
            emit hasPromotionChanged(v);
        }
    }
    void setBackground(const QString& f)
    {
        if (f != background_) {
            background_ = f;
            emit backgroundChanged(f);
        }
    }

signals:
    void replyNumChanged(int n);
    void hasFunctionChanged(bool v);
    void hasRecommendChanged(bool v);
    void hasPromotionChanged(bool v);
    void backgroundChanged(const QString& file);
    void functionIconChanged(const QString& file);
    void recommendIconChanged(const QString& file);
    void makeupTemplatesUpdated();

private:
    int replyNum_ = 0;
    bool hasFunction_ = false, hasRecommend_ = false, hasPromotion_ = false;
    QString background_, functionIcon_, recommendIcon_;
};

// A request to open a screen, by the class name the screens are known by
// ("CameraViewController", "WebViewController", ...).
struct ScreenRequest {
    ScreenRequest() = default;
    ScreenRequest(QString name) : screen(std::move(name)) {}
    QString screen;
    int type = 0;  // RightWarningViewController's kind
    QUrl url;      // WebViewController's page
    QString title;
    int flags = 0;        // WebViewController: bit 0 signed first page; SaveAndShareController: bit 0 already saved
    int buttonFlags = 0;  // WebViewController: bit 3 home button
    bool modal = false;
    lv::Image photo;    // the photo a photo screen works on (beautify, detection, save-and-share, crop)
    QString fileName;   // FaceDetectViewController / MakeupPageViewController: the photo's file name
    QString contentId;  // community screens: the course, topic or member id they open on
    // SaveAndShareController: told once the screen saved the photo (the caller
    // then knows it need not be saved again).
    std::function<void(bool saved)> saved;
    // SNSShareViewController: runs after a successful send (in place of the rating prompt);
    // SocialSendToViewController: runs once the post is complete.
    std::function<void()> finished;
    // SocialSendToViewController: the post's result as it completes (a
    // server::LVSCommentPtr for a comment; empty after a new floor or a topic).
    std::function<void(const QVariant& result)> completed;
    QString message;  // InvitationViewController: the recommendation's text (title in `title`)
    // SocialSendToViewController: the comment answered (a server::LVSCommentPtr;
    // empty: none) and whether a makeup may be added to the post.
    QVariant comment;
    bool makeupSupported = false;
};

// Defaults for a desktop without the neighbours.
class NullAnalytics : public Analytics {
public:
    void event(const QString&, const QVariantMap&) override {}
};
class NullShareHandler : public ShareHandler {
public:
    bool handleUrl(const QUrl&) override { return false; }
};

}  // namespace lv::shell

Q_DECLARE_METATYPE(lv::shell::ScreenRequest)
