#pragma once
// The readers of the social services' web replies the share centre asks for:
// the Weibo profile, token check and follow, the WeChat token exchange and
// user profile. Each takes the reply's body and gives what the share centre
// keeps and hands on, or nothing for a reply it cannot use.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace lv::share::replies {

// A JSON object reply, or nothing.
std::optional<QVariantMap> jsonObject(const QByteArray& body);

// The Weibo profile (users/show): the screen name and the profile handed to
// the delegate ("openid" `userId`, "type" "weibo", "name", "url", "gender",
// "location").
struct SinaProfile {
    QString screenName;
    QVariantMap profile;
};
std::optional<SinaProfile> sinaProfile(const QByteArray& body, const QString& userId);

// The Weibo token check: true when the service says the token has expired.
bool sinaTokenExpired(const QByteArray& body);

// The Weibo follow reply as the share outcome: 1006 followed, 1007 already
// followed, 1008 failed.
int sinaFollowOutcome(const QByteArray& body);

// The WeChat token exchange: token, open id and refresh token (all present),
// and the expiry in seconds since the epoch (`nowSeconds` plus the reply's
// lifetime; 7200 s when it names none).
struct WechatToken {
    QString token, openId, refresh;
    double expiry = 0;
};
std::optional<WechatToken> wechatToken(const QByteArray& body, qint64 nowSeconds);

// The WeChat user profile: the name, the union id and the profile handed to
// the delegate ("openid" the union id, "type" "weixin", "name", "url",
// "gender" "m" or "f").
struct WechatUser {
    QString name, unionId;
    QVariantMap profile;
};
std::optional<WechatUser> wechatUser(const QByteArray& body);

}  // namespace lv::share::replies
