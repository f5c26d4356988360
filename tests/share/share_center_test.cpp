// The share centre: result codes and their responses, sign-in flows against
// simulated apps and loopback fakes of the services' web interfaces, sending.
#include "share_fakes.h"

#include "services/ShareReplies.h"

#include "support/fake_http_server.h"
#include "support/fake_social_services.h"
#include "support/qt_test_util.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace lv::share;
using namespace lv::share::test;
using lv::social::Answer;
using lv::test::FakeHttpResponse;
using lv::test::FakeHttpServer;
using lv::test::waitUntil;

namespace {

// Points the Weibo API, the Weibo upload and the WeChat addresses at one fake server, which then
// tells the services apart by route. Tests declare the server before the rig, so the rig is
// destroyed first, while its address still answers.
ShareConfig loopback(const FakeHttpServer& server)
{
    ShareConfig c;
    c.weiboApi = c.weiboUpload = c.wechatApi = server.baseUrl();
    c.wechatAppId = "wxapp";
    c.wechatAppSecret = "0123456789abcdef0123456789abcdef";
    return c;
}

// Builds a reply for a simulated app with only kind and status filled in; a test then sets just
// the fields its case is about. Status 0 is the answer of an app that agreed. Other values depend
// on the service: the tests use -1 for Weibo, 1 for QQ, and -1, -2 or -4 for WeChat.
Answer answer(Answer::Kind kind, int status = 0)
{
    Answer a;
    a.kind = kind;
    a.status = status;
    return a;
}

}  // namespace

// Feeds each code straight into the centre and compares the one line the delegate recorded:
// callback, share type, result, message. Code 1001, for example, gives "authorizeDone 1 2" and its
// text, where 1 is the type and 2 the result of a failure; successes carry 0. Code 106 is reported
// with type 0 instead of 2.
TEST(ShareCenterCodes, EveryCodeOfEveryServiceToItsResponse)
{
    Rig rig;
    const struct {
        int family;  // 1 Weibo, 2 QQ, 4 WeChat
        int code;
        const char* expected;  // "" for no callback
    } cases[] = {
        {1, 1000, "authorizeDone 1 0 新浪微博授权成功"},
        {1, 1001, "authorizeDone 1 2 新浪微博授权失败"},
        {1, 1002, "getUserInfoDone 1 0 "},
        {1, 1004, "messageUploadDone 1 0 新浪微博分享成功"},
        {1, 1005, "messageUploadDone 1 2 新浪微博分享失败"},
        {1, 1006, "setFoucsDone 1 0 谢谢你的关注哦"},
        {1, 1007, "setFoucsDone 1 2 已关注"},
        {1, 1008, "setFoucsDone 1 2 关注失败"},
        {1, 1009, "logoutDone 1 0 新浪微博注销成功"},
        {1, 1010, "logoutDone 1 2 新浪微博注销失败"},
        {1, 1003, ""},
        {2, 100, "authorizeDone 2 0 QQ授权成功"},
        {2, 101, "authorizeDone 2 2 用户取消授权"},
        {2, 102, "authorizeDone 2 2 无网络连接，请设置网络"},
        {2, 103, "authorizeDone 2 2 QQ授权失败"},
        {2, 104, "getUserInfoDone 2 0 "},
        {2, 105, "getUserInfoDone 2 2 "},
        {2, 106, "messageUploadDone 0 0 分享成功"},
        {2, 108, "messageUploadDone 2 0 QQ空间分享成功"},
        {2, 110, "setHeadPicDone 2 0 QQ头像设置成功"},
        {2, 111, "setHeadPicDone 2 2 QQ头像设置失败"},
        {2, 112, "logoutDone 2 0 QQ注销成功"},
        {2, 107, ""},
        {4, 0, "messageUploadDone 4 0 微信分享成功"},
        {4, 4, "authorizeDone 4 0 微信授权成功"},
        {4, 5, "authorizeDone 4 2 用户取消授权"},
        {4, 6, "authorizeDone 4 2 微信授权失败"},
        {4, 7, "logoutDone 4 0 微信注销成功"},
        {4, 1, ""},
    };
    for (const auto& c : cases) {
        // One rig serves all rows, so the record is emptied first; otherwise a row would also see
        // the outcomes of the rows before it.
        rig.delegate.outcomes.clear();
        // The family picks the receiving method. A family other than 1, 2 or 4 would call nothing,
        // and its row would pass only if it expected no callback.
        if (c.family == 1) rig.center->dealWithSinaResponse(c.code);
        if (c.family == 2) rig.center->dealWithTencentResponse(c.code);
        if (c.family == 4) rig.center->dealWithWechatResponse(c.code);
        const QStringList got = rig.delegate.codes();
        // An empty expectation means that no callback came at all, as for 1003. That differs from
        // a callback with an empty message: 1002 expects "getUserInfoDone 1 0 " with its trailing
        // space.
        if (QString(c.expected).isEmpty())
            EXPECT_TRUE(got.isEmpty()) << c.code;
        else
            EXPECT_EQ(got, QStringList{QString::fromUtf8(c.expected)}) << c.code;
    }
    // Without a delegate every outcome is dropped.
    rig.center->setDelagate(nullptr);
    rig.delegate.outcomes.clear();
    // Code 1000 produced an outcome in the table's first row, so an empty record here can only
    // come from the missing delegate.
    rig.center->dealWithSinaResponse(1000);
    EXPECT_TRUE(rig.delegate.outcomes.isEmpty());
}

// Send results of QQ go to the user as an alert, not to the delegate. Codes 3 and 5 share one
// text, while 0 and 7 show nothing.
TEST(ShareCenterCodes, QQSendCodesShowTheirAlert)
{
    Rig rig;
    const struct {
        int code;
        const char* message;
    } cases[] = {{1, "未安装手Q"}, {2, "API接口不支持"}, {3, "发送参数错误"}, {5, "发送参数错误"},
                 {6, "App未注册"}, {-1, "发送失败"},     {0, nullptr},        {7, nullptr}};
    for (const auto& c : cases) {
        rig.alerts.clear();
        rig.center->handleSendResult(c.code);
        // A null message marks a code that must stay silent. The loop moves on here because the
        // checks below read the first alert.
        if (!c.message) {
            EXPECT_TRUE(rig.alerts.isEmpty()) << c.code;
            continue;
        }
        // This has to be an assertion that ends the test: with no alert recorded, the next lines
        // would index an empty list.
        ASSERT_EQ(rig.alerts.size(), 1) << c.code;
        EXPECT_EQ(rig.alerts[0].title, "Error");
        EXPECT_EQ(rig.alerts[0].message, QString::fromUtf8(c.message));
        EXPECT_EQ(rig.alerts[0].button, QString::fromUtf8("取消"));
    }
}

// Follows one sign-in from the app's answer to the profile: the centre stores the token, reports
// authorizeDone, asks the web interface for the profile with that token and id, then reports
// getUserInfoDone and hands the profile on.
TEST(ShareCenterSignIn, WeiboSuccessStoresTokensAndHandsTheProfileOn)
{
    FakeHttpServer server;
    server.route("/2/users/show.json", [](const lv::test::FakeHttpRequest&) {
        return FakeHttpResponse::json(
            R"({"screen_name":"小美","profile_image_url":"http://p/1.jpg","gender":"f","location":"上海"})");
    });
    Rig rig(loopback(server));
    Answer ok = answer(Answer::Kind::Authorize);
    // The plus, the ampersand and the space in the id are there on purpose: sent raw, they would
    // change the meaning of the query built from them.
    ok.accessToken = "wb+tok&en";
    ok.openId = "uid 1";
    ok.expiry = QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC);
    // The answer must be scripted before the request, because the simulated app uses it for the
    // sign-in that follows.
    rig.weibo->script(ok);
    rig.center->sendAuthorizeRequest(ShareTypeSinaWeibo);
    ASSERT_EQ(rig.weibo->authorizeRequests.size(), 1);
    EXPECT_EQ(rig.weibo->authorizeRequests[0].value("scope").toString(), "all");
    // Waits for the profile, not for the first outcome: authorizeDone comes before the web request
    // is answered, so a wait for any outcome could end between the two callbacks.
    ASSERT_TRUE(waitUntil([&] { return !rig.delegate.profiles.isEmpty(); }));
    EXPECT_EQ(rig.delegate.codes(),
              (QStringList{QString::fromUtf8("authorizeDone 1 0 新浪微博授权成功"), "getUserInfoDone 1 0 "}));
    EXPECT_EQ(rig.tokens->string(tokens::SinaToken), "wb+tok&en");
    EXPECT_EQ(rig.tokens->string(tokens::SinaUserName), QString::fromUtf8("小美"));
    // The profile is put together from two sources: the openid is the id in the app's answer,
    // since the web reply has none, and the location is taken from the reply.
    const QVariantMap p = rig.delegate.profiles[0];
    EXPECT_EQ(p.value("openid").toString(), "uid 1");
    EXPECT_EQ(p.value("type").toString(), "weibo");
    EXPECT_EQ(p.value("location").toString(), QString::fromUtf8("上海"));
    // The token and id travel encoded.
    ASSERT_EQ(server.requests().size(), 1u);
    const QUrlQuery q(QString::fromLatin1(server.requests()[0].query));
    // An ampersand sent raw would end the value early, leaving "wb+tok" here and a stray parameter
    // "en".
    EXPECT_EQ(q.queryItemValue("access_token", QUrl::FullyDecoded), "wb+tok&en");
    EXPECT_EQ(q.queryItemValue("uid", QUrl::FullyDecoded), "uid 1");
}

TEST(ShareCenterSignIn, WeiboFailuresAndSilentProfileFailure)
{
    FakeHttpServer server;
    server.route("/2/users/show.json", [](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::text("oops"); });
    Rig rig(loopback(server));
    rig.weibo->script(answer(Answer::Kind::Authorize, -1));  // cancelled in the app
    rig.center->sendAuthorizeRequest(ShareTypeSinaWeibo);
    ASSERT_TRUE(waitUntil([&] { return !rig.delegate.outcomes.isEmpty(); }));
    EXPECT_EQ(rig.delegate.codes(), QStringList{QString::fromUtf8("authorizeDone 1 2 新浪微博授权失败")});
    EXPECT_FALSE(rig.tokens->has(tokens::SinaToken));

    // Signed in, but the profile reply is no JSON: the sign-in stands, nothing more is reported.
    rig.delegate.outcomes.clear();
    // Nothing is scripted any more, as the first sign-in used up the cancelled answer, so the
    // simulated app gives its default one: a success with a token.
    rig.center->sendAuthorizeRequest(ShareTypeSinaWeibo);
    // A failed profile is not reported, so there is no outcome to wait for. The request's arrival
    // is the signal, and the events run after it give an unwanted report the chance to show up.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    lv::test::processPostedEvents();
    EXPECT_EQ(rig.delegate.codes(), QStringList{QString::fromUtf8("authorizeDone 1 0 新浪微博授权成功")});
    EXPECT_TRUE(rig.tokens->has(tokens::SinaToken));
    EXPECT_TRUE(rig.delegate.profiles.isEmpty());

    // The app is missing: a failed sign-in at once, never a wait.
    rig.delegate.outcomes.clear();
    rig.weibo->setInstalled(false);
    // The outcome is read straight after this call with no events run in between, so the failure
    // has to be reported before the call returns.
    rig.center->sendAuthorizeRequest(ShareTypeSinaWeibo);
    EXPECT_EQ(rig.delegate.codes(), QStringList{QString::fromUtf8("authorizeDone 1 2 新浪微博授权失败")});
}

// Runs each QQ outcome on a rig that holds the apps' answers back until they are delivered. That
// keeps the sign-in under way long enough to test that a second one cannot start.
TEST(ShareCenterSignIn, QQOutcomesAndTheOneAtATimeGate)
{
    struct Case {
        const char* what;
        Answer answer;
        QStringList codes;
        // Tells whether the token must be in the store afterwards; only then are the profile and
        // the user name checked too.
        bool stored;
    };
    Answer ok = answer(Answer::Kind::Authorize);
    ok.accessToken = "qqtok";
    ok.openId = "open1";
    ok.expiry = QDateTime::currentDateTimeUtc().addDays(90);
    // Cancelled, offline and denied all have status 1. The two flags alone decide the message, and
    // with neither set the general failure text is expected.
    Answer cancelled = answer(Answer::Kind::Authorize, 1);
    cancelled.cancelled = true;
    Answer offline = answer(Answer::Kind::Authorize, 1);
    offline.noNetwork = true;
    Answer denied = answer(Answer::Kind::Authorize, 1);
    // A status of success without a token is a case of its own: it is reported as a failed
    // getUserInfoDone, not as a failed authorizeDone.
    Answer noToken = answer(Answer::Kind::Authorize, 0);
    const Case cases[] = {
        {"success", ok, {QString::fromUtf8("authorizeDone 2 0 QQ授权成功"), "getUserInfoDone 2 0 "}, true},
        {"cancelled", cancelled, {QString::fromUtf8("authorizeDone 2 2 用户取消授权")}, false},
        {"no network", offline, {QString::fromUtf8("authorizeDone 2 2 无网络连接，请设置网络")}, false},
        {"denied", denied, {QString::fromUtf8("authorizeDone 2 2 QQ授权失败")}, false},
        {"no token", noToken, {"getUserInfoDone 2 2 "}, false},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh rig, since a token stored by the success case would make the
        // later checks for an empty store fail.
        Rig rig({}, true);
        rig.qq->script(c.answer);
        // The profile answer is scripted for each case, but only the successful sign-in leads to a
        // getUserInfoDone with result 0.
        Answer profile = answer(Answer::Kind::UserInfo);
        profile.profile = {{"nickname", "Q"}, {"figureurl_qq_2", "http://q/2"}, {"gender", "男"}, {"province", "P"}};
        rig.qq->script(profile);
        rig.center->sendAuthorizeRequest(ShareTypeQQFriend);
        rig.center->sendAuthorizeRequest(ShareTypeQQFriend);  // under way: nothing
        EXPECT_EQ(rig.qq->authorizeRequests.size(), 1) << c.what;
        // While the answer is outstanding sendTencentOAuth refuses with false; the same call after
        // delivery returns true.
        EXPECT_FALSE(rig.center->sendTencentOAuth()) << c.what;
        // Two deliveries are needed: the first releases the sign-in answer, upon which the centre
        // asks for the profile, and the second releases that profile.
        rig.deliverAll();
        rig.deliverAll();
        // Runs for the failed cases too, so it shows that the gate opens again after each kind of
        // outcome and not just after a success.
        EXPECT_TRUE(rig.center->sendTencentOAuth()) << c.what;
        EXPECT_EQ(rig.delegate.codes(), c.codes) << c.what;
        EXPECT_EQ(rig.tokens->has(tokens::TencentToken), c.stored) << c.what;
        if (c.stored) {
            ASSERT_EQ(rig.delegate.profiles.size(), 1);
            EXPECT_EQ(rig.delegate.profiles[0].value("openid").toString(), "open1");
            // The scripted profile has a province and no city, so the location is the province
            // alone.
            EXPECT_EQ(rig.delegate.profiles[0].value("location").toString(), "P");
            EXPECT_EQ(rig.tokens->string(tokens::TencentUserName), "Q");
        }
    }
}

// WeChat signs in by steps: the app returns a code, the centre exchanges it for a token at the web
// interface, then fetches the user. Success is reported as soon as the code arrives, so a failed
// exchange shows up as a second, failing authorizeDone.
TEST(ShareCenterSignIn, WechatExchangeSuccessAndFailures)
{
    FakeHttpServer server;
    // The routes capture these variables by reference, so a case changes what the server replies
    // by assigning to them before its sign-in.
    QByteArray tokenReply = R"({"access_token":"wxtok","openid":"o1","refresh_token":"r1","expires_in":0})";
    QByteArray userReply = R"({"nickname":"微","headimgurl":"http://h/1","sex":2,"unionid":"u1"})";
    int tokenStatus = 200;
    server.route("/sns/oauth2/access_token",
                 [&](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::json(tokenReply, tokenStatus); });
    server.route("/sns/userinfo", [&](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::json(userReply); });

    {  // success: authorised at once, then the profile after the exchange
        Rig rig(loopback(server));
        // Taken before the sign-in so that the expiry can be bracketed below without knowing the
        // exact second of the exchange.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        rig.center->sendAuthorizeRequest(ShareTypeWechatChat);
        ASSERT_TRUE(waitUntil([&] { return !rig.delegate.profiles.isEmpty(); }));
        // Unlike Weibo and QQ, WeChat hands the profile on without a getUserInfoDone, so
        // authorizeDone is the only code recorded.
        EXPECT_EQ(rig.delegate.codes(), QStringList{QString::fromUtf8("authorizeDone 4 0 微信授权成功")});
        const QVariantMap p = rig.delegate.profiles[0];
        // The profile's openid is the union id "u1" from the user reply, not the openid "o1" from
        // the token reply.
        EXPECT_EQ(p.value("openid").toString(), "u1");
        // The reply gives the sex as a number, and 2 becomes "f".
        EXPECT_EQ(p.value("gender").toString(), "f");
        EXPECT_EQ(p.value("type").toString(), "weixin");
        EXPECT_FALSE(p.contains("location"));
        EXPECT_EQ(rig.tokens->string(tokens::WechatToken), "wxtok");
        EXPECT_EQ(rig.tokens->string(tokens::WechatRefreshToken), "r1");
        const double expiry = rig.tokens->number(tokens::WechatDate);
        // The reply says expires_in 0, which is replaced by 7200 seconds. With a start at 1000 and
        // a check at 1002, an expiry from 8200 to 8202 passes.
        EXPECT_GE(expiry, before + 7200);
        EXPECT_LE(expiry, QDateTime::currentSecsSinceEpoch() + 7200);
        // The code and secret went encoded in the exchange's query.
        const QUrlQuery q(QString::fromLatin1(server.requests()[0].query));
        EXPECT_EQ(q.queryItemValue("code"), "simulated-code");
        EXPECT_EQ(q.queryItemValue("grant_type"), "authorization_code");
    }
    // The first three rows fail in the app's answer, so the exchange is not reached and their
    // empty token reply does not matter. The rows with answerStatus 0 fail in the exchange and
    // therefore expect two codes, the early success and then the failure. Statuses -2 and -4 both
    // count as cancelled by the user.
    const struct {
        const char* what;
        QByteArray token;
        int status;
        int answerStatus;
        QStringList codes;
    } failures[] = {
        {"cancelled", {}, 200, -2, {QString::fromUtf8("authorizeDone 4 2 用户取消授权")}},
        {"denied", {}, 200, -4, {QString::fromUtf8("authorizeDone 4 2 用户取消授权")}},
        {"other error", {}, 200, -1, {QString::fromUtf8("authorizeDone 4 2 微信授权失败")}},
        {"exchange without refresh token",
         R"({"access_token":"a","openid":"o"})",
         200,
         0,
         {QString::fromUtf8("authorizeDone 4 0 微信授权成功"), QString::fromUtf8("authorizeDone 4 2 微信授权失败")}},
        {"exchange refused",
         R"({"errcode":40029})",
         500,
         0,
         {QString::fromUtf8("authorizeDone 4 0 微信授权成功"), QString::fromUtf8("authorizeDone 4 2 微信授权失败")}},
        {"exchange not JSON",
         "<html>",
         200,
         0,
         {QString::fromUtf8("authorizeDone 4 0 微信授权成功"), QString::fromUtf8("authorizeDone 4 2 微信授权失败")}},
    };
    for (const auto& f : failures) {
        tokenReply = f.token;
        tokenStatus = f.status;
        Rig rig(loopback(server));
        Answer a = answer(Answer::Kind::Authorize, f.answerStatus);
        // The code is set even in rows whose status is a failure, so that it is the status that
        // ends those sign-ins and not a missing code.
        a.code = "c1";
        rig.wechat->script(a);
        rig.center->sendAuthorizeRequest(ShareTypeWechatChat);
        // The wait ends at the expected number of outcomes; the events run after it would bring
        // out one too many before the lists are compared.
        ASSERT_TRUE(waitUntil([&] { return rig.delegate.outcomes.size() == f.codes.size(); })) << f.what;
        lv::test::processPostedEvents();
        EXPECT_EQ(rig.delegate.codes(), f.codes) << f.what;
        EXPECT_FALSE(rig.tokens->has(tokens::WechatToken)) << f.what;
        EXPECT_TRUE(rig.delegate.profiles.isEmpty()) << f.what;
    }
    {  // no network: the exchange's server is gone
        ShareConfig c = loopback(server);
        // Only the WeChat address is replaced. Nothing is expected to listen on port 1 of the
        // local machine, so the connection fails quickly instead of running into a timeout.
        c.wechatApi = "http://127.0.0.1:1";
        Rig rig(c);
        rig.center->sendAuthorizeRequest(ShareTypeWechatChat);
        // Two outcomes are due: the success reported when the code arrived, then the failure of
        // the exchange.
        ASSERT_TRUE(waitUntil([&] { return rig.delegate.outcomes.size() == 2; }));
        EXPECT_EQ(rig.delegate.codes().last(), QString::fromUtf8("authorizeDone 4 2 微信授权失败"));
    }
    {  // an answer to a sign-in with another state is ignored: no exchange, the sign-in still waits
        Rig rig(loopback(server), true);
        Answer forged = answer(Answer::Kind::Authorize);
        // Other scripted answers leave the state unset and are accepted; this one brings its own,
        // which does not match the state the sign-in sent.
        forged.state = "elsewhere";
        forged.code = "x";
        rig.wechat->script(forged);
        // The server is shared with the cases above, so only the change in its request count says
        // anything about this one.
        const int before = server.requestCount();
        rig.center->sendAuthorizeRequest(ShareTypeWechatChat);
        // Has to be read before delivery, so that the comparison at the end can show that the
        // pending state was left as it was.
        const QString state = rig.center->pendingSignInState(ShareTypeWechatChat);
        rig.deliverAll();
        lv::test::processPostedEvents();
        EXPECT_TRUE(rig.delegate.outcomes.isEmpty());
        EXPECT_EQ(server.requestCount(), before);
        // Without this check the next one would also pass if both states were empty, that is, with
        // no sign-in pending.
        EXPECT_FALSE(state.isEmpty());
        EXPECT_EQ(rig.center->pendingSignInState(ShareTypeWechatChat), state);
    }
}

// Any local program can open an answer URL of the services' schemes: a
// sign-in answer binds an account only when it answers the sign-in this
// program started (the random state sent with it), and only once.
TEST(ShareCenterSignIn, OnlyTheAnswerToTheStartedSignInIsTaken)
{
    lv::test::FakeSocialServices services;
    ShareConfig config;
    config.weiboApi = config.weiboUpload = config.wechatApi = services.baseUrl();
    config.wechatAppSecret = "0123456789abcdef0123456789abcdef";
    // The fake service accepts only this code with this secret. Both match what the simulated app
    // and the config send, so a correct sign-in goes through the whole exchange.
    services.setWechatCode("simulated-code", config.wechatAppSecret);
    services.setWeiboToken("simulated-weibo-token");
    const struct {
        ShareType type;
        lv::social::Service service;
        // The store entry that has to stay empty through the forged answers and be filled by the
        // real one.
        QString tokenKey;
        QString success;
    } cases[] = {
        {ShareTypeSinaWeibo, lv::social::Service::Weibo, tokens::SinaToken,
         QString::fromUtf8("authorizeDone 1 0 新浪微博授权成功")},
        {ShareTypeQQFriend, lv::social::Service::QQ, tokens::TencentToken,
         QString::fromUtf8("authorizeDone 2 0 QQ授权成功")},
        {ShareTypeWechatChat, lv::social::Service::Wechat, tokens::WechatToken,
         QString::fromUtf8("authorizeDone 4 0 微信授权成功")},
    };
    for (const auto& c : cases) {
        const QString what = lv::social::serviceName(c.service);
        Rig rig(config, true);
        // The client is needed to read the state that was sent with the request, which only the
        // receiving app sees.
        lv::social::SimulatedClient* client = c.service == lv::social::Service::Weibo ? rig.weibo.get()
                                              : c.service == lv::social::Service::QQ  ? rig.qq.get()
                                                                                      : rig.wechat.get();
        // Fills in everything any of the three services could need, including a code the fake
        // service accepts. The state is then the only reason left to ignore the answer, and a
        // centre that skipped that check would sign the forged user in.
        const auto forged = [&](const QString& state) {
            Answer a = answer(Answer::Kind::Authorize);
            a.accessToken = "forged-token";
            a.openId = "forged-user";
            a.code = "simulated-code";
            a.expiry = QDateTime::currentDateTimeUtc().addDays(30);
            a.state = state;
            return lv::social::Client::answerUrl(c.service, a);
        };
        // The services are shared by the three cases, so an ignored answer is recognised by an
        // unchanged count, not by a count of zero.
        const int requestsBefore = services.server().requestCount();

        // Unasked, with and without a state: taken as the service's answer, and ignored.
        EXPECT_TRUE(rig.center->handleOpenUrl(forged({}))) << qPrintable(what);
        EXPECT_TRUE(rig.center->handleOpenUrl(forged("0123456789abcdef0123456789abcdef"))) << qPrintable(what);
        // Events are run before each check that nothing happened; an outcome that was merely
        // posted would otherwise be missed.
        lv::test::processPostedEvents();
        EXPECT_TRUE(rig.delegate.outcomes.isEmpty()) << qPrintable(what);
        EXPECT_FALSE(rig.tokens->has(c.tokenKey)) << qPrintable(what);
        // The QQ client keeps a session of its own beside the token store, so an empty store alone
        // would not show that the answer was ignored.
        EXPECT_TRUE(rig.qq->session().accessToken.isEmpty()) << qPrintable(what);
        EXPECT_EQ(services.server().requestCount(), requestsBefore) << qPrintable(what);

        // The started sign-in sends a random state; an answer with another one is ignored.
        rig.center->sendAuthorizeRequest(c.type);
        ASSERT_EQ(client->authorizeRequests.size(), 1) << qPrintable(what);
        const QString state = client->authorizeRequests[0].value("state").toString();
        EXPECT_EQ(state.size(), 32) << qPrintable(what);
        EXPECT_EQ(rig.center->pendingSignInState(c.type), state) << qPrintable(what);
        // Keeps the length and the first 31 of the 32 characters, so comparing the length or a
        // prefix would not be enough to turn it away.
        EXPECT_TRUE(rig.center->handleOpenUrl(forged(state.left(31) + "x"))) << qPrintable(what);
        lv::test::processPostedEvents();
        EXPECT_TRUE(rig.delegate.outcomes.isEmpty()) << qPrintable(what);
        EXPECT_FALSE(rig.tokens->has(c.tokenKey)) << qPrintable(what);

        // The app's answer carries the state back: taken, and the sign-in ends.
        rig.deliverAll();
        // Delivery is repeated inside the wait because one answer can lead to another request:
        // QQ's profile is queued only after its sign-in was delivered, while the profiles of Weibo
        // and WeChat come over HTTP.
        ASSERT_TRUE(waitUntil([&] {
            rig.deliverAll();
            // Settled: the profile fetched after the sign-in has been reported too.
            return rig.delegate.codes().contains(c.success) && rig.tokens->has(c.tokenKey) &&
                   !rig.delegate.profiles.isEmpty();
        })) << qPrintable(what);
        const QString token = rig.tokens->string(c.tokenKey);
        // The forged answers came first, so this also shows that none of them left its token
        // behind for the real sign-in.
        EXPECT_NE(token, "forged-token") << qPrintable(what);
        EXPECT_TRUE(rig.center->pendingSignInState(c.type).isEmpty()) << qPrintable(what);

        // The same state again: the sign-in is over, the answer is ignored.
        const int outcomes = rig.delegate.outcomes.size();
        // This answer carries the correct state, yet it was used up by the sign-in that just
        // ended. The number of outcomes and the stored token must both stay the same.
        EXPECT_TRUE(rig.center->handleOpenUrl(forged(state))) << qPrintable(what);
        lv::test::processPostedEvents();
        EXPECT_EQ(rig.delegate.outcomes.size(), outcomes) << qPrintable(what);
        EXPECT_EQ(rig.tokens->string(c.tokenKey), token) << qPrintable(what);
        if (c.service == lv::social::Service::QQ) {
            EXPECT_EQ(rig.qq->session().accessToken, token);
        }
    }
}

// Signs out of all three services on a rig that holds answers back, which makes the difference in
// their timing visible in the order of the codes.
TEST(ShareCenterSignIn, LogoutClearsTheEntriesToEmptyTexts)
{
    Rig rig({}, true);
    rig.tokens->setString(tokens::SinaToken, "s");
    rig.tokens->setString(tokens::TencentToken, "q");
    rig.tokens->setString(tokens::WechatToken, "w");
    rig.center->logout(ShareTypeSinaWeibo);
    rig.center->logout(ShareTypeQQFriend);
    rig.center->logout(ShareTypeWechatChat);
    rig.deliverAll();
    // The Weibo app is given the token it should end, so the centre has to read the entry before
    // emptying it.
    EXPECT_EQ(rig.weibo->logoutTokens, QStringList{"s"});
    // WeChat was asked last but is reported first: its logout is done within the call, while Weibo
    // and QQ report only when their answers are delivered.
    EXPECT_EQ(rig.delegate.codes(), (QStringList{QString::fromUtf8("logoutDone 4 0 微信注销成功"),
                                                 QString::fromUtf8("logoutDone 1 0 新浪微博注销成功"),
                                                 QString::fromUtf8("logoutDone 2 0 QQ注销成功")}));
    for (const QString& k : {tokens::SinaToken, tokens::TencentToken, tokens::WechatToken}) {
        // The entry is still there after a logout and holds an empty text, so code looking for a
        // sign-in must test the text and not just the entry's presence.
        EXPECT_TRUE(rig.tokens->contains(k));
        EXPECT_EQ(rig.tokens->string(k), "");
    }
    EXPECT_FALSE(rig.center->isSignedIn(ShareTypeQQHeadPicture));
}

TEST(ShareCenterSend, ImageSharesReachTheAppsAndTheirAnswersTheDelegate)
{
    Rig rig;
    QList<int> started;
    // Collects the signal's share types; the list is compared right after the call, so sendStarted
    // has to be emitted before sendShareMessage returns.
    QObject::connect(rig.center.get(), &ShareCenter::sendStarted, [&](int type) { started << type; });
    ShareMessage m;
    m.text = "hello";
    m.photo = testPhoto(3000, 2000);
    rig.center->sendShareMessage(m, ShareTypeWechatMoments);
    EXPECT_EQ(started, QList<int>{ShareTypeWechatMoments});
    ASSERT_EQ(rig.wechat->sent.size(), 1);
    // Scene 1 is what the WeChat app receives for a share to Moments.
    EXPECT_EQ(rig.wechat->sent[0].scene, 1);
    // The thumbnail keeps the photo's proportions: 128 wide gives 128 × 2000 / 3000 = 85.33 high.
    // The height is a fraction, hence the tolerance.
    EXPECT_NEAR(rig.wechat->sent[0].thumbnailSize.height(), 85.33, 0.01);
    EXPECT_FALSE(rig.wechat->sent[0].image.isEmpty());
    rig.center->sendShareMessage(m, ShareTypeQQFriend);
    ASSERT_EQ(rig.qq->sent.size(), 1);
    EXPECT_EQ(rig.qq->sent[0].description, "hello");
    ASSERT_TRUE(waitUntil([&] { return rig.delegate.outcomes.size() == 2; }));
    // The two codes differ in their type: WeChat reports 4, while a share to a QQ friend reports
    // 0, as code 106 does.
    EXPECT_EQ(rig.delegate.codes(), (QStringList{QString::fromUtf8("messageUploadDone 4 0 微信分享成功"),
                                                 QString::fromUtf8("messageUploadDone 0 0 分享成功")}));
    // A failed send the app reports later is not passed on.
    rig.delegate.outcomes.clear();
    rig.wechat->script(answer(Answer::Kind::Send, -1));
    rig.center->sendShareMessage(m, ShareTypeWechatChat);
    // Events are run twice because handling one posted event may post another, and an outcome
    // passed on in that second round should still be caught.
    lv::test::processPostedEvents();
    lv::test::processPostedEvents();
    EXPECT_TRUE(rig.delegate.outcomes.isEmpty());
    // QZone: the product site with its source marker.
    rig.center->sendShareMessage(m, ShareTypeQZone);
    // QZone shares go through the same client as shares to QQ friends, so the entry wanted is the
    // last one in its list.
    EXPECT_TRUE(rig.qq->sent.last().url.endsWith("/?f=qz"));
    EXPECT_TRUE(rig.events.contains("selfcapture_sharetoqzone"));
}

// Covers the requests the centre makes itself with the stored Weibo token, without the app:
// posting a photo and following an account. The head picture then goes through the QQ client and
// its session.
TEST(ShareCenterSend, DirectWeiboUploadFollowAndHeadPicture)
{
    FakeHttpServer server;
    QByteArray followReply = R"({"error_code":20506})";
    int followStatus = 200;
    server.route("/2/statuses/upload.json",
                 [](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::json("{}"); });
    server.route("/2/friendships/create.json",
                 [&](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::json(followReply, followStatus); });
    Rig rig(loopback(server));
    ShareMessage m;
    m.text = "post";
    m.photo = testPhoto();
    // No token: failure at once, nothing sent.
    rig.center->sendRequestWithApi(m);
    // Read without waiting: lacking a token, the centre reports the failure within the call and
    // does not contact the server.
    EXPECT_EQ(rig.delegate.codes(), QStringList{QString::fromUtf8("messageUploadDone 1 2 新浪微博分享失败")});
    EXPECT_EQ(server.requestCount(), 0);
    rig.tokens->setString(tokens::SinaToken, "");  // cleared by a logout: still no token
    rig.center->sendRequestWithApi(m);
    EXPECT_EQ(server.requestCount(), 0);
    rig.tokens->setString(tokens::SinaToken, "tok");
    // The two refused attempts have left outcomes behind; unless they are cleared, the wait below
    // would end at once on an old one.
    rig.delegate.outcomes.clear();
    qint64 sentBytes = 0;
    // Keeps the largest amount reported, so a later report with a smaller figure, such as a
    // closing 0, does not hide that the end was reached.
    QObject::connect(rig.center.get(), &ShareCenter::sendProgress,
                     [&](int, qint64 done, qint64) { sentBytes = std::max(sentBytes, done); });
    rig.center->sendRequestWithApi(m);
    ASSERT_TRUE(waitUntil([&] { return !rig.delegate.outcomes.isEmpty(); }));
    EXPECT_EQ(rig.delegate.codes(), QStringList{QString::fromUtf8("messageUploadDone 1 0 新浪微博分享成功")});
    const auto upload = server.requests()[0];
    // The progress counts the whole request body, including the form fields and separators around
    // the picture, and not just the bytes of the photo.
    EXPECT_EQ(sentBytes, upload.body.size());  // the upload's progress reached its end
    EXPECT_TRUE(upload.body.contains("name=\"access_token\""));
    EXPECT_TRUE(upload.body.contains("filename=\"image.jpg\""));

    // The outcome depends on both the body and the HTTP status: error code 20506 means already
    // followed with status 200, but the same body with status 400 is a plain failure.
    const struct {
        QByteArray reply;
        int status;
        const char* expected;
    } follows[] = {
        {R"({"error_code":20506})", 200, "setFoucsDone 1 2 已关注"},
        {R"({"id":1})", 200, "setFoucsDone 1 0 谢谢你的关注哦"},
        {R"({"error_code":10013})", 200, "setFoucsDone 1 2 关注失败"},
        {"not json", 200, "setFoucsDone 1 2 关注失败"},  // no longer a success
        {R"({"error_code":20506})", 400, "setFoucsDone 1 2 关注失败"},
    };
    for (const auto& f : follows) {
        // Set before the request, since the route reads both variables when the request arrives.
        followReply = f.reply;
        followStatus = f.status;
        rig.delegate.outcomes.clear();
        rig.center->sendFriendCreateRequest();
        ASSERT_TRUE(waitUntil([&] { return !rig.delegate.outcomes.isEmpty(); })) << f.reply.constData();
        EXPECT_EQ(rig.delegate.codes(), QStringList{QString::fromUtf8(f.expected)}) << f.reply.constData();
    }
    // The last request on the server is the table's last follow; it was received in full even
    // though it was answered with 400.
    const QByteArray followBody = server.requests().back().body;
    EXPECT_TRUE(followBody.contains("screen_name=%E6%BE%9C"));  // the name, percent-encoded

    // Head picture: refused without a sign-in; a reported failure is no success.
    rig.delegate.outcomes.clear();
    rig.center->setUserHeadpic(testPhoto());
    EXPECT_EQ(rig.delegate.codes(), QStringList{QString::fromUtf8("setHeadPicDone 2 2 QQ头像设置失败")});
    // Gives the QQ client a session that runs until tomorrow, which is enough for the centre to
    // let the head picture through.
    rig.qq->setSession({"t", "o", QDateTime::currentDateTimeUtc().addDays(1)});
    // One failure is scripted for two calls: the first takes it and the second gets the default
    // success, so the two outcomes come in that order.
    rig.qq->script(answer(Answer::Kind::HeadPicture, 1));
    rig.delegate.outcomes.clear();
    rig.center->setUserHeadpic(testPhoto());
    rig.center->setUserHeadpic(testPhoto());
    ASSERT_TRUE(waitUntil([&] { return rig.delegate.outcomes.size() == 2; }));
    EXPECT_EQ(rig.delegate.codes(), (QStringList{QString::fromUtf8("setHeadPicDone 2 2 QQ头像设置失败"),
                                                 QString::fromUtf8("setHeadPicDone 2 0 QQ头像设置成功")}));
}

// The two checks fail for different reasons, a missing QQ and a WeChat that is installed but not
// supported, and each shows its own alert besides returning false.
TEST(ShareCenterSend, AppChecksAlertWhenTheAppIsMissingOrOld)
{
    Rig rig;
    rig.qq->setInstalled(false);
    EXPECT_FALSE(rig.center->checkQQApi());
    rig.wechat->setSupported(false);
    EXPECT_FALSE(rig.center->checkWXApi());
    ASSERT_EQ(rig.alerts.size(), 2);
    EXPECT_EQ(rig.alerts[0].message, "QQNotInstallMsg");
    EXPECT_EQ(rig.alerts[1].message, "WeiXinNotSupportMsg");
    rig.qq->setInstalled(true);
    // The session ended yesterday. The app itself is present, so checkQQApi still returns true,
    // but it empties the session on the way; callers should not expect the check to leave it
    // alone.
    rig.qq->setSession({"old", "o", QDateTime::currentDateTimeUtc().addDays(-1)});
    EXPECT_TRUE(rig.center->checkQQApi());
    EXPECT_EQ(rig.qq->session().accessToken, "");  // an expired session is emptied
}

// The whole sign-in of each web-backed service against the loopback services,
// which refuse a wrong token, code or secret as the real ones do.
TEST(ShareCenterSignIn, AgainstTheLoopbackServices)
{
    lv::test::FakeSocialServices services;
    ShareConfig config;
    config.weiboApi = config.weiboUpload = config.wechatApi = services.baseUrl();
    config.wechatAppSecret = "0123456789abcdef0123456789abcdef";
    // The accepted code, secret and token are the ones the simulated apps and the config use, so
    // the sign-ins below need no scripted answers.
    services.setWechatCode("simulated-code", config.wechatAppSecret);
    services.setWeiboToken("simulated-weibo-token");
    Rig rig(config);
    rig.center->sendAuthorizeRequest(ShareTypeSinaWeibo);
    // Started while the Weibo sign-in is still under way: a pending sign-in of one service does
    // not hold up another.
    rig.center->sendAuthorizeRequest(ShareTypeWechatChat);
    ASSERT_TRUE(waitUntil([&] { return rig.delegate.profiles.size() == 2; }));
    QStringList types;
    for (const QVariantMap& p : rig.delegate.profiles) types << p.value("type").toString();
    // The two profiles may arrive in either order, so the types are sorted before they are
    // compared.
    types.sort();
    EXPECT_EQ(types, (QStringList{"weibo", "weixin"}));
    EXPECT_EQ(rig.tokens->string(tokens::WechatUnionId), "union-1");
    EXPECT_EQ(rig.tokens->string(tokens::SinaUserName), "weibo user");

    // A wrong secret: the exchange is refused and the sign-in fails after its first success.
    rig.delegate.outcomes.clear();
    // Only the service's side changes. The centre goes on sending the secret from its config,
    // which no longer matches.
    services.setWechatCode("simulated-code", "ffffffffffffffffffffffffffffffff");
    rig.center->sendAuthorizeRequest(ShareTypeWechatChat);
    ASSERT_TRUE(waitUntil([&] { return rig.delegate.outcomes.size() == 2; }));
    EXPECT_EQ(rig.delegate.codes().last(), QString::fromUtf8("authorizeDone 4 2 微信授权失败"));

    // The follow with the stored token; the token check clears a token the service no longer knows.
    rig.delegate.outcomes.clear();
    // Uses the Weibo token stored by the sign-in above; the failed WeChat sign-in has not touched
    // it.
    rig.center->sendFriendCreateRequest();
    ASSERT_TRUE(waitUntil([&] { return !rig.delegate.outcomes.isEmpty(); }));
    EXPECT_EQ(rig.delegate.codes(), QStringList{QString::fromUtf8("setFoucsDone 1 0 谢谢你的关注哦")});
    services.setReply("/oauth2/get_token_info", {200, R"({"error_code":21317})"});
    rig.center->checkSinaToken();
    // The store is watched here instead of the delegate, because the cleared entry is the effect
    // being tested.
    ASSERT_TRUE(waitUntil([&] { return !rig.tokens->has(tokens::SinaToken); }));
}

// Texts come from the program's string table, never from the toolkit's own translation.
TEST(ShareCenterSend, AlertTextsComeFromTheStringTable)
{
    QList<Alert> alerts;
    // The client and the alert list are declared before the centre, which is given a pointer to
    // the one and a function that refers to the other; both therefore outlive it.
    lv::social::UninstalledClient wechat(lv::social::Service::Wechat);
    ShareCenter::Services s;
    s.wechat = &wechat;
    // The prefix marks each text that went through the table: the key "Know" must come out as
    // "T:Know", and a text from elsewhere would lack the "T:".
    s.tr = [](const QString& key) { return "T:" + key; };
    s.alert = [&](const QString& t, const QString& m, const QString& b) { alerts << Alert{t, m, b}; };
    ShareCenter center(s);
    EXPECT_FALSE(center.checkWXApi());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, "T:Title");
    // An app that is not installed gets another message than one that is installed but
    // unsupported, which uses WeiXinNotSupportMsg.
    EXPECT_EQ(alerts[0].message, "T:WeiXinNotInstallMsg");
    EXPECT_EQ(alerts[0].button, "T:Know");
}

// Tests the reading of replies as plain functions, with no server and no centre. The time is
// passed in, so the expiry can be checked to the second.
TEST(ShareReplies, ServiceRepliesReadIntoWhatTheCentreKeeps)
{
    namespace r = lv::share::replies;
    constexpr qint64 now = 1400000000;
    // The WeChat token: whole or not at all; its lifetime defaults to 7200 s,
    // and one near the largest number no longer overflows the expiry.
    const struct {
        const char* body;
        bool taken;
        // A double, because 9223372036854774000 is only 1807 below the largest 64-bit integer, and
        // adding the present time as an integer would go past it. An expires_in of 3600 gives
        // 1400003600, and a missing or negative one gives 1400007200.
        double expiry;
    } tokens[] = {
        {R"({"access_token":"t","openid":"o","refresh_token":"f","expires_in":3600})", true, now + 3600.0},
        {R"({"access_token":"t","openid":"o","refresh_token":"f"})", true, now + 7200.0},
        {R"({"access_token":"t","openid":"o","refresh_token":"f","expires_in":-5})", true, now + 7200.0},
        {R"({"access_token":"t","openid":"o","refresh_token":"f","expires_in":9223372036854774000})", true,
         double(now) + 9223372036854774000.0},
        {R"({"access_token":"t","openid":"o"})", false, 0},
        {"not json", false, 0},
    };
    for (const auto& t : tokens) {
        const auto token = r::wechatToken(t.body, now);
        ASSERT_EQ(token.has_value(), t.taken) << t.body;
        if (token) {
            // Exact comparison works here: the ordinary values are whole seconds that a double
            // holds exactly, and the huge one is expected from the same addition of doubles.
            EXPECT_EQ(token->expiry, t.expiry) << t.body;
        }
    }
    // The follow reply: followed, already followed, failed.
    EXPECT_EQ(r::sinaFollowOutcome(R"({"id":1})"), 1006);
    EXPECT_EQ(r::sinaFollowOutcome(R"({"error_code":20506})"), 1007);
    EXPECT_EQ(r::sinaFollowOutcome("<html>"), 1008);
    EXPECT_TRUE(r::sinaTokenExpired(R"({"error_code":21317})"));
    // The number has to stand in the error_code field of an object; on its own it does not mark
    // the token as expired.
    EXPECT_FALSE(r::sinaTokenExpired("21317"));
    // Profiles handed to the delegate.
    const auto weibo = r::sinaProfile(R"({"screen_name":"n","gender":"m"})", "7");
    ASSERT_TRUE(weibo.has_value());
    EXPECT_EQ(weibo->profile.value("openid").toString(), "7");
    EXPECT_EQ(weibo->profile.value("name").toString(), "n");
    const auto wechat = r::wechatUser(R"({"nickname":"n","unionid":"u","sex":2})");
    ASSERT_TRUE(wechat.has_value());
    EXPECT_EQ(wechat->profile.value("gender").toString(), "f");
    EXPECT_EQ(wechat->profile.value("openid").toString(), "u");
    // Well-formed JSON is not enough: an array in place of an object gives no user.
    EXPECT_FALSE(r::wechatUser("[]").has_value());
}
