/*
 * Answers the six paths in kPaths from a table of replies, after checking the token or code where
 * the path calls for one. The constructor fills the table and routes the paths to answer(), which
 * runs on the server thread; the setters change credentials and replies from the test's thread, so
 * all of them take mutex_.
 */
#include "support/fake_social_services.h"

#include <QUrlQuery>

namespace lv::test {

namespace {
// setReply() for a path outside this list stores a reply that no route leads to.
const char* kPaths[] = {"/2/users/show.json",      "/oauth2/get_token_info",   "/2/friendships/create.json",
                        "/2/statuses/upload.json", "/sns/oauth2/access_token", "/sns/userinfo"};

QString value(const QByteArray& encoded, const char* key)
{
    // Works on a query and on a form body alike; a missing key gives an empty string.
    return QUrlQuery(QString::fromLatin1(encoded)).queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}
}  // namespace

FakeSocialServices::FakeSocialServices()
{
    replies_.insert(
        "/2/users/show.json",
        {200,
         R"({"screen_name":"weibo user","profile_image_url":"http://127.0.0.1/h.jpg","gender":"f","location":"here"})"});
    replies_.insert("/oauth2/get_token_info", {200, R"({"uid":1,"expire_in":3600})"});
    replies_.insert("/2/friendships/create.json", {200, R"({"id":1})"});
    replies_.insert("/2/statuses/upload.json", {200, R"({"id":2})"});
    replies_.insert(
        "/sns/oauth2/access_token",
        {200, R"({"access_token":"wechat-token","openid":"open-1","refresh_token":"refresh-1","expires_in":7200})"});
    replies_.insert(
        "/sns/userinfo",
        {200, R"({"nickname":"wechat user","headimgurl":"http://127.0.0.1/w.jpg","sex":1,"unionid":"union-1"})"});
    for (const char* p : kPaths)
        server_.route(QLatin1String(p), [this](const FakeHttpRequest& r) { return answer(r); });
}

void FakeSocialServices::setWeiboToken(const QString& token)
{
    std::lock_guard lock(mutex_);
    weiboToken_ = token;
}

void FakeSocialServices::setWechatCode(const QString& code, const QString& appSecret)
{
    std::lock_guard lock(mutex_);
    wechatCode_ = code;
    wechatSecret_ = appSecret;
}

void FakeSocialServices::setReply(const QString& path, Reply reply)
{
    std::lock_guard lock(mutex_);
    replies_.insert(path, std::move(reply));
}

FakeHttpResponse FakeSocialServices::answer(const FakeHttpRequest& r)
{
    std::lock_guard lock(mutex_);
    const Reply reply = replies_.value(r.path);
    // The services refuse what carries no valid token or code, as the real ones do.
    const auto refused = [](int code) {
        return FakeHttpResponse::json(QByteArray(R"({"error_code":)") + QByteArray::number(code) + "}", 400);
    };
    // The checks come before the stored reply is used, so setReply() cannot make a request with a
    // wrong token succeed.
    if (r.path == "/2/users/show.json" && value(r.query, "access_token") != weiboToken_) return refused(21332);
    if ((r.path == "/2/friendships/create.json" || r.path == "/oauth2/get_token_info") &&
        value(r.body, "access_token") != weiboToken_)
        return refused(21332);
    // The upload's token is searched for anywhere in the raw body, not read as a form field.
    if (r.path == "/2/statuses/upload.json" && !r.body.contains(weiboToken_.toUtf8())) return refused(21332);
    // A refused code answers with status 200 and an errcode in the body, unlike the 400 above. The
    // secret is compared only when wechatSecret_ is not empty.
    if (r.path == "/sns/oauth2/access_token" &&
        (value(r.query, "code") != wechatCode_ ||
         (!wechatSecret_.isEmpty() && value(r.query, "secret") != wechatSecret_)))
        return FakeHttpResponse::json(R"({"errcode":40029,"errmsg":"invalid code"})");
    return FakeHttpResponse::json(reply.body, reply.status);
}

}  // namespace lv::test
