/*
 * Turns raw reply bodies into typed results, without any state. Each reader goes through
 * `jsonObject` first, so a malformed body ends there. Past that point a missing field reads as an
 * empty string or zero, and the reader decides what this means.
 */
#include "ShareReplies.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lv::share::replies {

std::optional<QVariantMap> jsonObject(const QByteArray& body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // An array can parse without error too, so the object check is needed as well.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object().toVariantMap();
}

std::optional<SinaProfile> sinaProfile(const QByteArray& body, const QString& userId)
{
    const auto json = jsonObject(body);
    if (!json) return std::nullopt;
    SinaProfile out;
    out.screenName = json->value("screen_name").toString();
    out.profile = {{"openid", userId},
                   {"type", "weibo"},
                   {"name", out.screenName},
                   {"url", json->value("profile_image_url").toString()},
                   {"gender", json->value("gender").toString()},
                   {"location", json->value("location").toString()}};
    return out;
}

bool sinaTokenExpired(const QByteArray& body)
{
    const auto json = jsonObject(body);
    return json && json->value("error_code").toLongLong() == 21317;
}

int sinaFollowOutcome(const QByteArray& body)
{
    // A reply that is not JSON tells nothing about the follow: it failed.
    const auto json = jsonObject(body);
    if (!json) return 1008;
    // A reply without `error_code` reads as 0 and counts as followed, 1006; 20506 gives 1007 and
    // any other code 1008.
    const qint64 code = json->value("error_code").toLongLong();
    return code == 0 ? 1006 : code == 20506 ? 1007 : 1008;
}

std::optional<WechatToken> wechatToken(const QByteArray& body, qint64 nowSeconds)
{
    const auto json = jsonObject(body);
    if (!json) return std::nullopt;
    WechatToken out;
    out.token = json->value("access_token").toString();
    out.openId = json->value("openid").toString();
    out.refresh = json->value("refresh_token").toString();
    // All three or nothing: a caller that gets a token need not check its parts for emptiness.
    if (out.token.isEmpty() || out.openId.isEmpty() || out.refresh.isEmpty()) return std::nullopt;
    // A missing lifetime reads as 0 and takes the default. With `nowSeconds` 1000 the expiry is
    // then 8200, while a stated 3600 gives 4600.
    qint64 lifetime = json->value("expires_in").toLongLong();
    if (lifetime <= 0) lifetime = 7200;
    // Added as doubles: a lifetime near the largest number must not overflow.
    out.expiry = double(nowSeconds) + double(lifetime);
    return out;
}

std::optional<WechatUser> wechatUser(const QByteArray& body)
{
    const auto json = jsonObject(body);
    if (!json) return std::nullopt;
    WechatUser out;
    out.name = json->value("nickname").toString();
    out.unionId = json->value("unionid").toString();
    // Only a "sex" of 1 gives "m"; any other value, or none, gives "f".
    out.profile = {{"openid", out.unionId},
                   {"type", "weixin"},
                   {"name", out.name},
                   {"url", json->value("headimgurl").toString()},
                   {"gender", json->value("sex").toInt() == 1 ? "m" : "f"}};
    return out;
}

}  // namespace lv::share::replies
