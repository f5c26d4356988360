#pragma once
// The hub between the program and the three social services (Sina Weibo,
// QQ / QZone, WeChat): sign-in, the stored tokens and the user's profile,
// sending images, web pages and app recommendations, the direct Weibo upload
// and follow, the QQ head picture, logout. One per program (the program owns
// it and hands it to whoever shares); every outcome goes to the one delegate
// as a `ShareResponse`, or is dropped when no delegate is set.
//
// The client objects of the services come from `platform/social.h`; their
// answers arrive through the program's URL hand-over (`handleOpenUrl`). The
// services' web interfaces are called on the hosts of the configuration.
// Tokens live in the protected `TokenStore` and never reach a log.
#include "ShareTypes.h"

#include "platform/http_client.h"
#include "platform/social.h"
#include "platform/token_store.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

namespace lv::share {

// Every operation is optional; the defaults drop the outcome.
class ShareCenterDelegate {
public:
    virtual ~ShareCenterDelegate() = default;
    virtual void authorizeDone(const ShareResponse&) {}
    virtual void getUserInfoDone(const ShareResponse&) {}
    virtual void dealWithUserInfoResponse(const QVariantMap&) {}
    virtual void messageUploadDone(const ShareResponse&) {}
    virtual void logoutDone(const ShareResponse&) {}
    virtual void sendRecommendDone(const ShareResponse&) {}
    virtual void setHeadPicDone(const ShareResponse&) {}
    virtual void setFoucsDone(const ShareResponse&) {}
};

// The token store's entries.
namespace tokens {
inline const QString SinaToken = QStringLiteral("Sina_token_OAuth");
inline const QString SinaUserId = QStringLiteral("Sina_user_id_OAuth");
inline const QString SinaDate = QStringLiteral("Sina_date_OAuth");
inline const QString SinaUserName = QStringLiteral("Sina_user_name_OAuth");
inline const QString TencentToken = QStringLiteral("Tencent_token_OAuth");
inline const QString TencentUserId = QStringLiteral("Tencent_user_id_OAuth");
inline const QString TencentDate = QStringLiteral("Tencent_date_OAuth");
inline const QString TencentUserName = QStringLiteral("Tencent_user_name_OAuth");
inline const QString WechatToken = QStringLiteral("Wechat_token_OAuth");
inline const QString WechatUserId = QStringLiteral("Wechat_user_id_OAuth");
inline const QString WechatUnionId = QStringLiteral("Wechat_union_id_OAuth");
inline const QString WechatUserName = QStringLiteral("Wechat_user_name_OAuth");
inline const QString WechatDate = QStringLiteral("Wechat_date_OAuth");
inline const QString WechatRefreshToken = QStringLiteral("Wechat_refreshToken_OAuth");
}  // namespace tokens

// Deployment values ("[social]" of lumvi.conf).
struct ShareConfig {
    QString weiboApi = QStringLiteral("https://api.weibo.com");
    QString weiboUpload = QStringLiteral("https://upload.api.weibo.com");
    QString wechatApi = QStringLiteral("https://api.weixin.qq.com");
    QString wechatAppId;
    QString wechatAppSecret;  // a secret: never logged
    QString weiboAppKey;
    QString qqAppId;
    QString weiboRedirect = QStringLiteral("https://callback.lumvi.example/weibo");
    QString productSite = QStringLiteral("https://www.lumvi.example");
    QString weiboScreenName = QStringLiteral("澜朵相机");
    static ShareConfig fromDeployment();
};

class ShareCenter : public QObject {
    Q_OBJECT
public:
    struct Services {
        lv::social::Client* weibo = nullptr;
        lv::social::Client* qq = nullptr;
        lv::social::Client* wechat = nullptr;
        lv::TokenStore* tokens = nullptr;
        ShareConfig config;
        // Analytics events by name.
        std::function<void(const QString& event)> analytics;
        // An alert with a title, a message and one button.
        std::function<void(const QString& title, const QString& message, const QString& button)> alert;
        // The string table (localisation keys to texts); the key itself without one.
        std::function<QString(const QString& key)> tr;
        // The application's picture "share_normal.jpg" (the QZone preview without an address).
        std::function<lv::Image()> sharePicture;
        // Now, for token expiry (the system clock without one).
        std::function<QDateTime()> now;
    };
    explicit ShareCenter(Services services, QObject* parent = nullptr);
    // Without any service: nothing is installed, every share and sign-in fails.
    ShareCenter();

    // The one delegate: an object that also derives from ShareCenterDelegate
    // (any other object clears it); held weakly.
    void setDelagate(QObject* delegate);
    QObject* delagate() const { return delegate_; }
    bool sendTencentOAuth() const { return sendTencentOAuth_; }
    void setSendTencentOAuth(bool v) { sendTencentOAuth_ = v; }
    lv::social::Client* tencentOAuth() const { return s_.qq; }
    lv::social::Client* client(ShareType type) const;
    lv::TokenStore* tokenStore() const { return s_.tokens; }
    const ShareConfig& config() const { return s_.config; }

    // The URL hand-over: true when the URL is the answer of one of the apps.
    bool handleOpenUrl(const QUrl& url);

    // ---- sign-in, tokens and profiles ----
    void sendAuthorizeRequest(ShareType type);
    void logout(ShareType type);
    void deleteShareInfo(ShareType type);
    void dealWithGetUserInfoResponse(const QVariantMap& profile);
    void getSinaUserInfo();
    void getQQUserInfo();
    void checkSinaToken();
    void sendWeiXinAuthRequest();
    void wxDidLogout();
    void dealWithWechatAuthResponse(const QString& code);
    bool isSignedIn(ShareType type) const;

    // ---- sending ----
    void sendShareMessage(const ShareMessage& message, ShareType type);
    void sendShareWebMessage(const RecommendMessage& message, ShareType type);
    void sendAppRecommendation(const RecommendMessage& message, ShareType type);
    void sendRequestWithApi(const ShareMessage& message);
    void setUserHeadpic(const lv::Image& image);
    void sendFriendCreateRequest();
    void openQQ();
    bool checkQQApi();
    bool checkWXApi();
    bool isWeiboAppInstalled() const;

    // ---- result codes ----
    void dealWithSinaResponse(int code);
    void dealWithTencentResponse(int code);
    void dealWithWechatResponse(int code);
    void handleSendResult(int code);

    // The state text sent with the sign-in of `type`'s service that is under
    // way (empty when none is): a sign-in answer is taken only when it carries
    // that text, and only once.
    QString pendingSignInState(ShareType type) const;

signals:
    // A share went to a service (its app took it, or the direct upload started);
    // its outcome follows through the delegate, unless the app reports a failure
    // the services do not pass on.
    void sendStarted(int shareType);
    // Progress of the direct Weibo upload (total -1 when unknown).
    void sendProgress(int shareType, qint64 done, qint64 total);

private:
    int sendTo(lv::social::Client* client, const lv::social::Content& content, ShareType type);
    enum class Op { Authorize, UserInfo, Upload, Logout, HeadPic, Focus };
    void deliver(Op op, const ShareResponse& r);
    void onWeiboAnswer(const lv::social::Answer& a);
    void onQQAnswer(const lv::social::Answer& a);
    void onWechatAnswer(const lv::social::Answer& a);
    void fetchSinaProfile(bool report);
    void sendWXShareMessage(const ShareMessage& message, ShareType type);
    void sendAppContent(const RecommendMessage& message, ShareType type);
    void sendAppcontentToQQ(const RecommendMessage& message, int scene);
    void sendReq(lv::social::Content content, ShareType type);
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const QString& name) const;
    QString localized(const QString& key) const;
    QDateTime now() const;
    QUrl serviceUrl(const QString& base, const QString& path) const;
    void clearService(ShareType type);
    // A new random state for a sign-in of `service` (replacing any earlier one).
    QString beginSignIn(lv::social::Service service);
    // True when `a` answers the sign-in of `service` under way (which then
    // ends); false for an answer nobody asked for or one with another state.
    bool takeSignInAnswer(lv::social::Service service, const lv::social::Answer& a);

    Services s_;
    QHash<int, QString> signInStates_;  // by service
    QPointer<QObject> delegate_;
    bool sendTencentOAuth_ = true;
};

// A fill of `size` points: the picture scaled by the larger ratio and centred,
// cut at two sides when its shape differs.
QImage fillImage(const QImage& image, const QSize& size);

}  // namespace lv::share
