#pragma once
// The share centre: the one hub between the application and the social
// apps (WeChat, QQ, Weibo). Screens that share set themselves as its single
// delegate while they are visible and clear it when they go; answers that
// come while no delegate is set are dropped.
//
// This class is the interface and the answer of a desktop without any social
// app: nothing is installed, every share ends with "not installed".
#include "platform/image.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace lv::share {

// Share targets, as every caller numbers them.
enum ShareType : int {
    ShareNone = 0,
    ShareSinaWeibo = 1,
    ShareQQFriend = 2,
    ShareQZone = 3,
    ShareWeChatChat = 4,
    ShareWeChatMoments = 5,
    ShareQQHeadPicture = 6,
};

// The answer to one share or sign-in: status 0 is success.
struct ShareResponse {
    QString promptMessage;
    int shareType = ShareNone;
    int statusCode = 0;
};

// What a sharing screen hears back. Every method is optional.
class ShareCenterDelegate {
public:
    virtual ~ShareCenterDelegate() = default;
    virtual void getUserInfoDone(const ShareResponse& response) { Q_UNUSED(response); }
    virtual void setHeadPicDone(const ShareResponse& response) { Q_UNUSED(response); }
    virtual void messageUploadDone(const ShareResponse& response) { Q_UNUSED(response); }
};

class ShareCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ShareCenter() override = default;

    // The one delegate (null clears it). A screen clears it when it goes.
    void setDelegate(ShareCenterDelegate* delegate) { delegate_ = delegate; }
    ShareCenterDelegate* delegate() const { return delegate_; }

    // Whether the app of a target is installed and can take a share.
    virtual bool isInstalled(int shareType) const;

    // Sends `image` to the target; the result reaches the delegate's
    // messageUploadDone. Here: status -1 with the "not installed" text.
    virtual void shareImage(int shareType, const lv::Image& image);

    // Whether QQ can set a head picture; when not, says why (alertRequested)
    // and answers false.
    virtual bool checkQQApi();
    // Whether a QQ sign-in is stored and still valid.
    virtual bool isQQSignInValid() const { return false; }
    // Sets the QQ head picture; the result reaches setHeadPicDone.
    virtual void setUserHeadpic(const lv::Image& image);
    // Asks for a sign-in with a target; the result reaches getUserInfoDone.
    virtual void sendAuthorizeRequest(int shareType);

signals:
    // A message the visible screen shows as an alert (the centre itself has no window).
    void alertRequested(const QString& message);

protected:
    // The answer for a target whose app is missing.
    ShareResponse notInstalled(int shareType) const;

private:
    ShareCenterDelegate* delegate_ = nullptr;
};

}  // namespace lv::share
