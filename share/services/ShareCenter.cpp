/*
 * Carries sign-in, sharing, follow, logout and head-picture requests to the Weibo, QQ and WeChat
 * clients or their web APIs, and turns what comes back into numeric outcome codes. Each code is
 * looked up in a per-service table, which gives the status, the prompt and the delegate method to
 * call. Clients answer later through their answered signal; a sign-in answer counts only when it
 * carries the random state issued for that sign-in. Tokens live in the shared token store, written
 * after a sign-in and cleared by the logout outcomes, so a sign-in check only asks whether a token
 * is stored.
 */
#include "ShareCenter.h"

#include "ShareReplies.h"

#include "platform/deployment_config.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace lv::share {

using lv::social::Answer;
using lv::social::Content;
using lv::social::Service;

namespace {

const QString kProductTitle = QStringLiteral("澜朵相机");

// One row of an outcome table. In these tables a status of 0 marks success and 2 marks anything
// else, including a cancelled sign-in or an account that is already followed. An empty prompt is
// passed on as an empty message.
struct Outcome {
    int code;
    int status;
    const char* prompt;
    // Cast straight to Op when the outcome is delivered, so these numbers have to stay in step
    // with the enum; a mismatch would call the wrong delegate method without any error.
    int op;  // ShareCenter::Op as int
};

// op: 0 authorize, 1 user info, 2 upload, 3 logout, 4 head picture, 5 focus
const Outcome kSina[] = {
    {1000, 0, "新浪微博授权成功", 0}, {1001, 2, "新浪微博授权失败", 0}, {1002, 0, "", 1},
    {1004, 0, "新浪微博分享成功", 2}, {1005, 2, "新浪微博分享失败", 2}, {1006, 0, "谢谢你的关注哦", 5},
    {1007, 2, "已关注", 5},           {1008, 2, "关注失败", 5},         {1009, 0, "新浪微博注销成功", 3},
    {1010, 2, "新浪微博注销失败", 3},
};
// Code 105 is filed under user info, not authorize: a QQ sign-in that yields no usable token or
// cannot request the profile reaches getUserInfoDone with status 2, while 101 to 103 reach
// authorizeDone.
const Outcome kTencent[] = {
    {100, 0, "QQ授权成功", 0},
    {101, 2, "用户取消授权", 0},
    {102, 2, "无网络连接，请设置网络", 0},
    {103, 2, "QQ授权失败", 0},
    {104, 0, "", 1},
    {105, 2, "", 1},
    {106, 0, "分享成功", 2},
    {108, 0, "QQ空间分享成功", 2},
    {110, 0, "QQ头像设置成功", 4},
    {111, 2, "QQ头像设置失败", 4},
    {112, 0, "QQ注销成功", 3},
};
// There is no code for a failed WeChat send, so only a successful one is reported.
const Outcome kWechat[] = {
    {0, 0, "微信分享成功", 2}, {4, 0, "微信授权成功", 0}, {5, 2, "用户取消授权", 0},
    {6, 2, "微信授权失败", 0}, {7, 0, "微信注销成功", 3},
};

// The array length is deduced from the table, so rows can be added without touching a count. The
// result points into the table itself and is null for an unknown code, which the callers treat as
// nothing to report.
template <size_t N> const Outcome* find(const Outcome (&table)[N], int code)
{
    for (const Outcome& o : table)
        if (o.code == code) return &o;
    return nullptr;
}

// Names the store entries that make up one account, used when it is cleared. An entry written at
// sign-in but left out here would survive a logout.
QStringList serviceKeys(ShareType type)
{
    using namespace tokens;
    switch (type) {
    case ShareTypeSinaWeibo:
        return {SinaToken, SinaUserId, SinaDate, SinaUserName};
    case ShareTypeQQFriend:
        return {TencentToken, TencentUserId, TencentDate, TencentUserName};
    case ShareTypeWechatChat:
        return {WechatToken, WechatUserId, WechatUnionId, WechatUserName, WechatDate, WechatRefreshToken};
    // QZone, Moments and the head picture borrow the account of QQ or WeChat and own no entries,
    // so they get an empty list.
    default:
        return {};
    }
}

// Builds an application/x-www-form-urlencoded body. A pair of access_token and "a+b&c" becomes
// access_token=a%2Bb%26c; unencoded, the plus would be read as a space and the ampersand would
// start a new field.
QByteArray formBody(const QList<QPair<QString, QString>>& pairs)
{
    // Every value percent-encoded (a "+" or "&" in a token stays itself).
    QByteArray out;
    for (const auto& p : pairs) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(p.first) + '=' + QUrl::toPercentEncoding(p.second);
    }
    return out;
}

// Encodes names and values before handing them to QUrlQuery, which leaves a plain "+" as it is;
// many servers would then read it as a space. Values passed in must not be encoded already, or
// their percent signs would be encoded again.
QUrlQuery encodedQuery(const QList<QPair<QString, QString>>& pairs)
{
    QUrlQuery q;
    for (const auto& p : pairs)
        q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(p.first)),
                       QString::fromLatin1(QUrl::toPercentEncoding(p.second)));
    return q;
}

}  // namespace

ShareConfig ShareConfig::fromDeployment()
{
    ShareConfig c;
    // Reads one key under the social/ prefix. The current member value is passed as the fallback,
    // so a setting missing from the deployment keeps the default that ShareConfig was constructed
    // with.
    auto get = [](const char* key, const QString& def) {
        return DeploymentConfig::string(QStringLiteral("social/") + QLatin1String(key), def);
    };
    c.weiboApi = get("weibo_api", c.weiboApi);
    c.weiboUpload = get("weibo_upload", c.weiboUpload);
    c.wechatApi = get("wechat_api", c.wechatApi);
    c.wechatAppId = get("wechat_app_id", c.wechatAppId);
    c.wechatAppSecret = get("wechat_app_secret", c.wechatAppSecret);
    c.weiboAppKey = get("weibo_app_key", c.weiboAppKey);
    c.qqAppId = get("qq_app_id", c.qqAppId);
    c.weiboRedirect = get("weibo_redirect", c.weiboRedirect);
    c.productSite = get("product_site", c.productSite);
    return c;
}

// Scales the image to cover the whole target and crops the overflow evenly on both sides, keeping
// the aspect ratio. A null image or an empty size gives a null image, which also keeps the
// divisions below away from zero.
QImage fillImage(const QImage& image, const QSize& size)
{
    if (image.isNull() || size.isEmpty()) return {};
    // The larger of the two ratios wins, so neither side falls short. For 200x100 into 64x64 the
    // ratios are 0.32 and 0.64; 0.64 gives 128x64, drawn from x = -32 so that 32 pixels are cut
    // from each side.
    const double s = std::max(double(size.width()) / image.width(), double(size.height()) / image.height());
    // RGB32 has no alpha channel, which suits the JPEG encoding that follows in the callers;
    // transparent areas of the source end up on the white fill.
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF drawn(image.width() * s, image.height() * s);
    p.drawImage(QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn),
                image);
    return out;
}

// Every service is optional. Answers are connected before the stored QQ session is restored, and a
// client that is null is simply left out.
ShareCenter::ShareCenter(Services services, QObject* parent) : QObject(parent), s_(std::move(services))
{
    if (s_.weibo) connect(s_.weibo, &social::Client::answered, this, &ShareCenter::onWeiboAnswer);
    if (s_.qq) connect(s_.qq, &social::Client::answered, this, &ShareCenter::onQQAnswer);
    if (s_.wechat) connect(s_.wechat, &social::Client::answered, this, &ShareCenter::onWechatAnswer);
    // The QQ sign-in object starts with the stored session.
    if (s_.qq && s_.tokens && s_.tokens->has(tokens::TencentToken))
        s_.qq->setSession({s_.tokens->string(tokens::TencentToken), s_.tokens->string(tokens::TencentUserId),
                           s_.tokens->date(tokens::TencentDate)});
}

// Builds a centre with no services: no client, no token store and no callbacks. The null checks
// throughout the class exist for this case as well as for partly filled Services.
ShareCenter::ShareCenter() : ShareCenter(Services{}) {}

// Accepts a plain QObject but keeps it only if it also implements ShareCenterDelegate. Passing
// null or an object of another kind removes the current delegate.
void ShareCenter::setDelagate(QObject* delegate)
{
    delegate_ = dynamic_cast<ShareCenterDelegate*>(delegate) ? delegate : nullptr;
}

// Several share types lead to one client: friend, QZone and head picture all use QQ, while chat
// and Moments both use WeChat.
social::Client* ShareCenter::client(ShareType type) const
{
    switch (type) {
    case ShareTypeSinaWeibo:
        return s_.weibo;
    case ShareTypeQQFriend:
    case ShareTypeQZone:
    case ShareTypeQQHeadPicture:
        return s_.qq;
    case ShareTypeWechatChat:
    case ShareTypeWechatMoments:
        return s_.wechat;
    default:
        return nullptr;
    }
}

// Offers the URL to each client in turn and stops at the first that accepts it, so later clients
// never see a URL already claimed. False means that no client took it.
bool ShareCenter::handleOpenUrl(const QUrl& url)
{
    for (social::Client* c : {s_.weibo, s_.wechat, s_.qq})
        if (c && c->handleOpenUrl(url)) return true;
    return false;
}

void ShareCenter::event(const QString& name) const
{
    if (s_.analytics) s_.analytics(name);
}

// Without a translator the key itself is shown, so a missing translation callback gives readable
// keys and not empty texts.
QString ShareCenter::localized(const QString& key) const
{
    return s_.tr ? s_.tr(key) : key;
}

// The clock can be replaced through Services. Token expiry and session validity are both judged by
// it, so new time checks should go through here too.
QDateTime ShareCenter::now() const
{
    return s_.now ? s_.now() : QDateTime::currentDateTimeUtc();
}

// Joins a configured base with a path that starts with a slash. The scheme is added only when none
// is given, and trailing slashes are cut so that "host/" and "/2/x" do not meet in a double slash.
QUrl ShareCenter::serviceUrl(const QString& base, const QString& path) const
{
    QString b = base;
    if (!b.contains("://")) b.prepend("https://");
    while (b.endsWith('/')) b.chop(1);
    return QUrl(b + path);
}

// Looks only at whether a token is stored, not at its expiry date. Types that share an account
// give the same answer, so QZone counts as signed in as soon as QQ is.
bool ShareCenter::isSignedIn(ShareType type) const
{
    if (!s_.tokens) return false;
    switch (type) {
    case ShareTypeSinaWeibo:
        return s_.tokens->has(tokens::SinaToken);
    case ShareTypeQQFriend:
    case ShareTypeQZone:
    case ShareTypeQQHeadPicture:
        return s_.tokens->has(tokens::TencentToken);
    case ShareTypeWechatChat:
    case ShareTypeWechatMoments:
        return s_.tokens->has(tokens::WechatToken);
    default:
        return false;
    }
}

// ---------------------------------------------------------------- outcomes

void ShareCenter::deliver(Op op, const ShareResponse& r)
{
    // The delegate is held as a QObject, so its interface has to be recovered for each delivery.
    // With no delegate the cast gives null and the outcome is dropped.
    auto* d = dynamic_cast<ShareCenterDelegate*>(delegate_.data());
    if (!d) return;
    switch (op) {
    case Op::Authorize:
        d->authorizeDone(r);
        break;
    case Op::UserInfo:
        d->getUserInfoDone(r);
        break;
    case Op::Upload:
        d->messageUploadDone(r);
        break;
    case Op::Logout:
        d->logoutDone(r);
        break;
    case Op::HeadPic:
        d->setHeadPicDone(r);
        break;
    case Op::Focus:
        d->setFoucsDone(r);
        break;
    }
}

// Single exit for Weibo outcomes, whether they come from the client or from a web reply. Code
// 1005, for example, becomes status 2 and goes to messageUploadDone.
void ShareCenter::dealWithSinaResponse(int code)
{
    const Outcome* o = find(kSina, code);
    if (!o) return;
    // The account is cleared before the delegate hears of the logout, so isSignedIn already
    // returns false inside logoutDone.
    if (code == 1009) clearService(ShareTypeSinaWeibo);
    ShareResponse r;
    r.shareType = ShareTypeSinaWeibo;
    r.statusCode = o->status;
    r.promptMessage = QString::fromUtf8(o->prompt);
    deliver(Op(o->op), r);
}

void ShareCenter::dealWithTencentResponse(int code)
{
    const Outcome* o = find(kTencent, code);
    if (!o) return;
    if (code == 112) clearService(ShareTypeQQFriend);
    ShareResponse r;
    // A finished QQ send is reported with share type 0 and not as QQ friend, because the answer
    // does not say which QQ target it was for. Delegates must not rely on the type for this code.
    r.shareType = code == 106 ? 0 : ShareTypeQQFriend;
    r.statusCode = o->status;
    r.promptMessage = QString::fromUtf8(o->prompt);
    deliver(Op(o->op), r);
}

void ShareCenter::dealWithWechatResponse(int code)
{
    const Outcome* o = find(kWechat, code);
    if (!o) return;
    // WeChat logout has no remote step, so code 7 is itself what removes the stored account.
    if (code == 7) clearService(ShareTypeWechatChat);
    ShareResponse r;
    r.shareType = ShareTypeWechatChat;
    r.statusCode = o->status;
    r.promptMessage = QString::fromUtf8(o->prompt);
    deliver(Op(o->op), r);
}

// Shows an alert for a QQ send that could not start. Code 1 also comes from sendTo when there is
// no client at all. A started send returns 0, matches no case and stays silent; its result arrives
// later as an answer.
void ShareCenter::handleSendResult(int code)
{
    QString message;
    switch (code) {
    case 1:
        message = QStringLiteral("未安装手Q");
        break;
    case 2:
        message = QStringLiteral("API接口不支持");
        break;
    case 3:
    case 4:
    case 5:
        message = QStringLiteral("发送参数错误");
        break;
    case 6:
        message = QStringLiteral("App未注册");
        break;
    case -1:
        message = QStringLiteral("发送失败");
        break;
    default:
        return;
    }
    if (s_.alert) s_.alert(QStringLiteral("Error"), message, QStringLiteral("取消"));
}

// ------------------------------------------------------------- token store

void ShareCenter::clearService(ShareType type)
{
    if (!s_.tokens) return;
    const QStringList keys = serviceKeys(type);
    // A type without entries of its own only synchronizes the store, so nothing is removed:
    // deleting the share info of QZone leaves the QQ account in place.
    if (keys.isEmpty())
        s_.tokens->synchronize();
    else
        s_.tokens->clear(keys);
}

void ShareCenter::deleteShareInfo(ShareType type)
{
    clearService(type);
}

// Passes the profile on separately from the user-info outcome, since ShareResponse is filled only
// with a type, a status and a prompt.
void ShareCenter::dealWithGetUserInfoResponse(const QVariantMap& profile)
{
    if (auto* d = dynamic_cast<ShareCenterDelegate*>(delegate_.data())) d->dealWithUserInfoResponse(profile);
}

// ----------------------------------------------------------------- sign-in

QString ShareCenter::beginSignIn(Service service)
{
    // Sixteen random bytes, filled as four 32-bit words from the system generator, become a state
    // of 32 hex digits. The buffer size must stay a multiple of four or the tail would be left
    // uninitialized. Starting again for the same service replaces the earlier state, so a late
    // answer to the first attempt no longer matches.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QString state = QString::fromLatin1(bytes.toHex());
    signInStates_.insert(int(service), state);
    return state;
}

// Checks an answer against the pending state of its service and uses that state up on a match. If
// "ab12" is pending, an answer with "ff00" is refused and "ab12" stays; the right answer is
// accepted once, and a repeat of it is refused.
bool ShareCenter::takeSignInAnswer(Service service, const Answer& a)
{
    const auto it = signInStates_.constFind(int(service));
    // Unasked, or for another sign-in: the sign-in under way (if any) still
    // waits for its own answer.
    if (it == signInStates_.constEnd() || a.state.isEmpty() || a.state != *it) return false;
    signInStates_.erase(it);
    return true;
}

// Reads the state without consuming it. The result is empty when no sign-in is pending for that
// service.
QString ShareCenter::pendingSignInState(ShareType type) const
{
    switch (type) {
    case ShareTypeSinaWeibo:
        return signInStates_.value(int(Service::Weibo));
    case ShareTypeQQFriend:
    case ShareTypeQZone:
    case ShareTypeQQHeadPicture:
        return signInStates_.value(int(Service::QQ));
    case ShareTypeWechatChat:
    case ShareTypeWechatMoments:
        return signInStates_.value(int(Service::Wechat));
    default:
        return {};
    }
}

// Starts a sign-in for the three account types; QZone, Moments and the head picture are ignored
// here. The state is stored before the client is called, so an answer arriving during that call
// would already find it.
void ShareCenter::sendAuthorizeRequest(ShareType type)
{
    switch (type) {
    case ShareTypeSinaWeibo: {
        const QVariantMap request{{"redirectURI", s_.config.weiboRedirect},
                                  {"scope", "all"},
                                  {"userInfo", QVariantMap{{"type", "sina"}}},
                                  {"state", beginSignIn(Service::Weibo)}};
        // A sign-in the client cannot start is a failed one: the screen does not wait for it.
        if (!s_.weibo || !s_.weibo->authorize(request)) {
            signInStates_.remove(int(Service::Weibo));
            dealWithSinaResponse(1001);
        }
        break;
    }
    case ShareTypeQQFriend:
        if (!sendTencentOAuth_) return;  // a QQ sign-in is under way
        // Closed before the client is called and opened again either by a failed start or by the
        // answer with the matching state. Until then further QQ requests return without a report,
        // so the state of the running sign-in is not replaced.
        sendTencentOAuth_ = false;
        // The state is generated only when a client exists, because the null check comes first.
        // Removing it afterwards does no harm when none was stored.
        if (!s_.qq || !s_.qq->authorize({{"permissions", QStringList{"all"}}, {"state", beginSignIn(Service::QQ)}})) {
            signInStates_.remove(int(Service::QQ));
            sendTencentOAuth_ = true;
            dealWithTencentResponse(103);
        }
        break;
    case ShareTypeWechatChat:
        sendWeiXinAuthRequest();
        break;
    default:
        break;
    }
}

// Also callable directly. Unlike QQ there is no gate: a second call issues a new state, and only
// the answer to the latest request is accepted.
void ShareCenter::sendWeiXinAuthRequest()
{
    const QVariantMap request{{"scope", "snsapi_userinfo,snsapi_base"}, {"state", beginSignIn(Service::Wechat)}};
    if (!s_.wechat || !s_.wechat->authorize(request)) {
        signInStates_.remove(int(Service::Wechat));
        dealWithWechatResponse(6);
    }
}

// Maps Weibo client answers to outcome codes. Send and logout answers need no state, since they
// bind no account.
void ShareCenter::onWeiboAnswer(const Answer& a)
{
    switch (a.kind) {
    case Answer::Kind::Authorize:
        // Any local program can open an answer URL: only the answer to the
        // sign-in this program started binds an account.
        if (!takeSignInAnswer(Service::Weibo, a)) return;
        if (a.status == 0 && !a.accessToken.isEmpty()) {
            dealWithSinaResponse(1000);
            if (s_.tokens) {
                s_.tokens->setString(tokens::SinaToken, a.accessToken);
                s_.tokens->setString(tokens::SinaUserId, a.openId);
                s_.tokens->setDate(tokens::SinaDate, a.expiry);
            }
            // Needs the token and user id stored just above, because the request reads both from
            // the store and not from the answer.
            fetchSinaProfile(true);
        } else {
            dealWithSinaResponse(1001);
        }
        break;
    case Answer::Kind::Send:
        dealWithSinaResponse(a.status == 0 ? 1004 : 1005);
        break;
    case Answer::Kind::Logout:
        // No status: the logout request never completed, nothing to report.
        if (a.status == 200)
            dealWithSinaResponse(1009);
        else if (a.status != 0)
            dealWithSinaResponse(1010);
        break;
    default:
        break;
    }
}

// Fetches the profile of the stored Weibo account. The flag decides whether code 1002 is also
// reported: a sign-in wants getUserInfoDone, while a plain refresh delivers just the profile map.
// The user name is stored before either call, so the delegate can read it from the store.
void ShareCenter::fetchSinaProfile(bool report)
{
    if (!s_.tokens) return;
    QUrl url = serviceUrl(s_.config.weiboApi, "/2/users/show.json");
    url.setQuery(encodedQuery(
        {{"uid", s_.tokens->string(tokens::SinaUserId)}, {"access_token", s_.tokens->string(tokens::SinaToken)}}));
    HttpRequest request;
    request.url = url;
    // Limits the reply to 1 MiB (1 << 20 = 1048576 bytes); the other API calls here use the same
    // bound.
    request.maxBodyBytes = 1 << 20;
    HttpClient::send(request, this, [this, report](const HttpResponse& reply) {
        if (reply.error != HttpError::None || reply.statusCode != 200) return;
        // A reply that is no JSON object is a failed fetch, silent like a transport failure.
        const auto profile =
            replies::sinaProfile(reply.body, s_.tokens ? s_.tokens->string(tokens::SinaUserId) : QString());
        if (!profile) return;
        if (s_.tokens) s_.tokens->setString(tokens::SinaUserName, profile->screenName);
        if (report) dealWithSinaResponse(1002);
        dealWithGetUserInfoResponse(profile->profile);
    });
}

void ShareCenter::getSinaUserInfo()
{
    fetchSinaProfile(false);
}

// Code 100 here means that the request was started. The profile itself comes later as a UserInfo
// answer, which gives code 104.
void ShareCenter::getQQUserInfo()
{
    if (s_.qq && s_.qq->requestUserInfo()) dealWithTencentResponse(100);
}

// Asks the service about the stored token and forgets the account if it has expired. This goes
// straight to clearService, so no logout is reported to the delegate. A request that fails leaves
// the account as it is.
void ShareCenter::checkSinaToken()
{
    if (!s_.tokens) return;
    HttpRequest request;
    request.url = serviceUrl(s_.config.weiboApi, "/oauth2/get_token_info");
    request.method = "POST";
    request.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    request.body = formBody({{"access_token", s_.tokens->string(tokens::SinaToken)}});
    request.maxBodyBytes = 1 << 20;
    HttpClient::send(request, this, [this](const HttpResponse& reply) {
        if (reply.error != HttpError::None) return;
        if (replies::sinaTokenExpired(reply.body)) clearService(ShareTypeSinaWeibo);
    });
}

// Maps QQ client answers to outcome codes. The order of the sign-in tests matters: a missing
// network is reported as 102 whatever the status, then a non-zero status splits into cancelled
// (101) and failed (103), and only then is the token looked at.
void ShareCenter::onQQAnswer(const Answer& a)
{
    switch (a.kind) {
    case Answer::Kind::Authorize:
        if (!takeSignInAnswer(Service::QQ, a)) return;
        // Comes after the state check, so an answer that belongs to no running sign-in cannot open
        // the gate for a second one.
        sendTencentOAuth_ = true;
        if (a.noNetwork) {
            dealWithTencentResponse(102);
        } else if (a.status != 0) {
            dealWithTencentResponse(a.cancelled ? 101 : 103);
        } else if (!a.accessToken.isEmpty()) {
            // The client gets its session before the profile is requested from it below. The same
            // three values go to the store, from which the constructor restores them at the next
            // start.
            if (s_.qq) s_.qq->setSession({a.accessToken, a.openId, a.expiry});
            if (s_.tokens) {
                s_.tokens->setString(tokens::TencentToken, a.accessToken);
                s_.tokens->setString(tokens::TencentUserId, a.openId);
                s_.tokens->setDate(tokens::TencentDate, a.expiry);
            }
            dealWithTencentResponse(s_.qq && s_.qq->requestUserInfo() ? 100 : 105);
        } else {
            dealWithTencentResponse(105);
        }
        break;
    case Answer::Kind::UserInfo: {
        // Profile fields are renamed to the keys the delegate receives, such as figureurl_qq_2 to
        // url and province to location. A field absent from the answer becomes an empty string.
        const QVariantMap& p = a.profile;
        if (s_.tokens) s_.tokens->setString(tokens::TencentUserName, p.value("nickname").toString());
        dealWithTencentResponse(104);
        dealWithGetUserInfoResponse({{"openid", s_.tokens ? s_.tokens->string(tokens::TencentUserId) : QString()},
                                     {"type", "qq"},
                                     {"name", p.value("nickname").toString()},
                                     {"url", p.value("figureurl_qq_2").toString()},
                                     {"gender", p.value("gender").toString()},
                                     {"location", p.value("province").toString()}});
        break;
    }
    case Answer::Kind::Send:
        // A QQ send that ends with another status is not reported.
        if (a.status == 0) dealWithTencentResponse(106);
        break;
    case Answer::Kind::HeadPicture:
        // Only a change the app reports as made counts as success.
        dealWithTencentResponse(a.status == 0 ? 110 : 111);
        break;
    case Answer::Kind::Logout:
        dealWithTencentResponse(112);
        break;
    }
}

void ShareCenter::onWechatAnswer(const Answer& a)
{
    switch (a.kind) {
    case Answer::Kind::Authorize:
        if (!takeSignInAnswer(Service::Wechat, a)) return;
        // Both statuses count as the user declining: -2 gives code 5, whereas -1 falls through to
        // code 6.
        if (a.status == -4 || a.status == -2) {
            dealWithWechatResponse(5);
        } else if (a.status != 0) {
            dealWithWechatResponse(6);
        } else {
            // Reports that the app granted the sign-in, before the code has been exchanged for a
            // token. A failing exchange can therefore still send code 6 after this 4.
            dealWithWechatResponse(4);
            dealWithWechatAuthResponse(a.code);
        }
        break;
    case Answer::Kind::Send:
        if (a.status == 0) dealWithWechatResponse(0);
        break;
    default:
        break;
    }
}

// Completes a WeChat sign-in in two requests: the code is exchanged for a token, then the token
// fetches the user. Nothing is stored until both have succeeded, so a failure in between leaves
// the store as it was and is reported as code 6.
void ShareCenter::dealWithWechatAuthResponse(const QString& code)
{
    if (code.isEmpty()) return;
    QUrl url = serviceUrl(s_.config.wechatApi, "/sns/oauth2/access_token");
    url.setQuery(encodedQuery({{"appid", s_.config.wechatAppId},
                               {"secret", s_.config.wechatAppSecret},
                               {"code", code},
                               {"grant_type", "authorization_code"}}));
    HttpRequest request;
    request.url = url;
    request.maxBodyBytes = 1 << 20;
    HttpClient::send(request, this, [this](const HttpResponse& reply) {
        // The current time in seconds is passed in so that the token's lifetime can be turned into
        // the expiry number stored further down.
        const auto answer = reply.ok() ? replies::wechatToken(reply.body, now().toSecsSinceEpoch()) : std::nullopt;
        if (!answer) {
            dealWithWechatResponse(6);
            return;
        }
        const QString token = answer->token;
        const QString openId = answer->openId;
        const QString refresh = answer->refresh;
        const double expiry = answer->expiry;
        QUrl infoUrl = serviceUrl(s_.config.wechatApi, "/sns/userinfo");
        infoUrl.setQuery(encodedQuery({{"access_token", token}, {"openid", openId}}));
        HttpRequest info;
        info.url = infoUrl;
        info.maxBodyBytes = 1 << 20;
        // The token values are captured by copy because the parsed answer is gone by the time the
        // second reply arrives.
        HttpClient::send(info, this, [this, token, openId, refresh, expiry](const HttpResponse& r) {
            const auto user = r.ok() ? replies::wechatUser(r.body) : std::nullopt;
            if (!user) {
                dealWithWechatResponse(6);
                return;
            }
            const QString name = user->name;
            const QString union_ = user->unionId;
            const QVariantMap profile = user->profile;
            if (s_.tokens) {
                s_.tokens->setString(tokens::WechatToken, token);
                s_.tokens->setString(tokens::WechatUserId, openId);
                s_.tokens->setString(tokens::WechatUnionId, union_);
                s_.tokens->setString(tokens::WechatUserName, name);
                s_.tokens->setNumber(tokens::WechatDate, expiry);
                s_.tokens->setString(tokens::WechatRefreshToken, refresh);
            }
            dealWithGetUserInfoResponse(profile);
        });
    });
}

// For Weibo and QQ this only asks the client; the stored account goes when the logout answer comes
// back. WeChat is cleared at once. Other types are ignored.
void ShareCenter::logout(ShareType type)
{
    switch (type) {
    case ShareTypeSinaWeibo:
        if (s_.weibo) s_.weibo->logout(s_.tokens ? s_.tokens->string(tokens::SinaToken) : QString());
        break;
    case ShareTypeQQFriend:
        if (s_.qq) s_.qq->logout({});
        break;
    case ShareTypeWechatChat:
        wxDidLogout();
        break;
    default:
        break;
    }
}

void ShareCenter::wxDidLogout()
{
    dealWithWechatResponse(7);
}

// ----------------------------------------------------------------- sending

bool ShareCenter::isWeiboAppInstalled() const
{
    return s_.weibo && s_.weibo->isAppInstalled();
}

// Shares a photo through the installed apps. Only the QQ branches show an alert when a send cannot
// start; for Weibo and WeChat the code from sendTo is not used.
void ShareCenter::sendShareMessage(const ShareMessage& message, ShareType type)
{
    switch (type) {
    case ShareTypeSinaWeibo: {
        Content c;
        c.text = message.text;
        c.image = message.photo.jpegData(1.0);
        c.userInfo = {{"type", 1}};
        sendTo(s_.weibo, c, type);
        break;
    }
    case ShareTypeQQFriend: {
        Content c;
        c.scene = 0;
        c.image = message.photo.jpegData(1.0);
        c.preview = message.photo.jpegData(0.5);
        c.title = kProductTitle;
        c.description = message.text;
        handleSendResult(sendTo(s_.qq, c, type));
        break;
    }
    case ShareTypeQZone: {
        event("selfcapture_sharetoqzone");
        Content c;
        // QZone receives a link to the product site with the photo as its preview, so the text of
        // the message is not sent; the description comes from the translations.
        c.kind = Content::Kind::WebPage;
        c.scene = 1;
        c.url = serviceUrl(s_.config.productSite, "/?f=qz").toString();
        c.title = kProductTitle;
        c.description = localized("QZoneShareMessage");
        c.preview = message.photo.jpegData(1.0);
        handleSendResult(sendTo(s_.qq, c, type));
        break;
    }
    case ShareTypeWechatChat:
    case ShareTypeWechatMoments:
        sendWXShareMessage(message, type);
        break;
    default:
        break;
    }
}

void ShareCenter::sendWXShareMessage(const ShareMessage& message, ShareType type)
{
    Content c;
    // Pixels are taken in upright orientation so that width and height match what the viewer sees;
    // the thumbnail's shape is worked out from them.
    const QImage upright = message.photo.uprightPixels();
    if (!upright.isNull()) {
        // The width is fixed at 128 and the height follows the photo: 4000x3000 gives 128x96. A
        // very wide 4000x10 gives 0.32, which rounds to 0, so the size is raised to at least one
        // pixel; an empty size would make fillImage return nothing.
        const QSizeF size(128.0, 128.0 * upright.height() / upright.width());
        c.thumbnailSize = size;
        c.preview = lv::Image(fillImage(upright, size.toSize().expandedTo(QSize(1, 1)))).jpegData(0.8);
    }
    c.image = message.photo.jpegData(0.8);
    sendReq(c, type);
}

// Takes the content by value because it sets the scene and a flag on its own copy. Scene 1 is
// Moments and 0 is a chat, overriding whatever the caller had set.
void ShareCenter::sendReq(Content content, ShareType type)
{
    content.scene = type == ShareTypeWechatMoments ? 1 : 0;
    content.userInfo.insert("textOnly", false);
    sendTo(s_.wechat, content, type);
}

// Shares a web page with each service in the form it accepts. Weibo gets the picture with title
// and address joined as text, the others a WebPage content.
void ShareCenter::sendShareWebMessage(const RecommendMessage& message, ShareType type)
{
    switch (type) {
    case ShareTypeSinaWeibo: {
        event("school_weibo");
        ShareMessage m;
        m.photo = message.picture;
        m.text = message.title + message.url;
        event("selfcapture_sharetosina");
        // Without the Weibo app the post goes through the web API, which needs a stored token;
        // with the app, no token is looked up here.
        if (isWeiboAppInstalled())
            sendShareMessage(m, ShareTypeSinaWeibo);
        else
            sendRequestWithApi(m);
        break;
    }
    case ShareTypeQQFriend: {
        event("school_QQ");
        Content c;
        c.kind = Content::Kind::WebPage;
        c.url = message.url;
        c.title = message.title;
        c.description = message.description;
        c.imageUrl = message.imageUrl;
        c.contentType = 3;
        handleSendResult(sendTo(s_.qq, c, type));
        break;
    }
    case ShareTypeQZone: {
        Content c;
        c.kind = Content::Kind::WebPage;
        c.scene = 1;
        c.url = message.url;
        c.title = message.title;
        c.description = message.description;
        // A picture address takes precedence; the shared default picture is asked for only when
        // the message has none. With neither, the page is sent without a preview.
        if (!message.imageUrl.isEmpty())
            c.imageUrl = message.imageUrl;
        else if (s_.sharePicture)
            c.preview = s_.sharePicture().jpegData(1.0);
        event("school_QZone");
        handleSendResult(sendTo(s_.qq, c, type));
        break;
    }
    case ShareTypeWechatChat:
    case ShareTypeWechatMoments: {
        event(type == ShareTypeWechatChat ? "school_weixin" : "school_friend");
        Content c;
        c.kind = Content::Kind::WebPage;
        c.description = message.description;
        c.title = message.title;
        c.url = message.url;
        // Chat thumbnails are 64 pixels square and Moments thumbnails 128, cropped to fit by
        // fillImage.
        const int side = type == ShareTypeWechatChat ? 64 : 128;
        c.thumbnailSize = QSizeF(side, side);
        c.preview = lv::Image(fillImage(message.picture.uprightPixels(), QSize(side, side))).jpegData(0.8);
        sendReq(c, type);
        break;
    }
    default:
        break;
    }
}

// Common path for sends through a client. sendStarted is emitted only for code 0, so listeners are
// not left waiting for a send that never began. A missing client gives 1, which handleSendResult
// shows as QQ not being installed.
int ShareCenter::sendTo(social::Client* client, const Content& content, ShareType type)
{
    const int code = client ? client->send(content) : 1;
    if (code == 0) emit sendStarted(type);
    return code;
}

// Scene 0 targets a friend and any other value QZone; the same value picks the type announced by
// sendStarted.
void ShareCenter::sendAppcontentToQQ(const RecommendMessage& message, int scene)
{
    Content c;
    c.kind = Content::Kind::WebPage;
    c.scene = scene;
    c.url = message.url;
    c.title = message.title;
    c.description = message.description;
    c.preview = message.picture.jpegData(1.0);
    handleSendResult(sendTo(s_.qq, c, scene ? ShareTypeQZone : ShareTypeQQFriend));
}

void ShareCenter::sendAppContent(const RecommendMessage& message, ShareType type)
{
    Content c;
    c.kind = Content::Kind::WebPage;
    c.title = message.title;
    c.description = message.description;
    c.url = message.url;
    const int side = type == ShareTypeWechatMoments ? 128 : 64;
    c.thumbnailSize = QSizeF(side, side);
    c.preview = lv::Image(fillImage(message.picture.uprightPixels(), QSize(side, side))).jpegData(0.8);
    sendReq(c, type);
}

// Recommends the app on the chosen service. The analytics event follows the call whether or not
// the send could start, so it counts attempts.
void ShareCenter::sendAppRecommendation(const RecommendMessage& message, ShareType type)
{
    switch (type) {
    case ShareTypeSinaWeibo: {
        Content c;
        c.text = message.description;
        c.image = message.picture.jpegData(1.0);
        c.userInfo = {{"type", 1}};
        sendTo(s_.weibo, c, type);
        event("settings_remdweibo");
        break;
    }
    case ShareTypeQQFriend:
        sendAppcontentToQQ(message, 0);
        event("settings_remdqq");
        break;
    case ShareTypeQZone:
        sendAppcontentToQQ(message, 1);
        event("settings_remdqzone");
        break;
    case ShareTypeWechatChat:
        sendAppContent(message, type);
        event("settings_remdwechat");
        break;
    case ShareTypeWechatMoments:
        sendAppContent(message, type);
        event("settings_remdfriends");
        break;
    default:
        break;
    }
}

// Posts to Weibo over HTTP for users without the app. It bypasses sendTo, so it emits sendStarted
// itself, and it ends in the same codes 1004 and 1005 as a send through the client. A missing
// token fails before sendStarted is emitted.
void ShareCenter::sendRequestWithApi(const ShareMessage& message)
{
    // An empty token is no token: nothing is sent without a sign-in.
    if (!s_.tokens || !s_.tokens->has(tokens::SinaToken)) {
        dealWithSinaResponse(1005);
        return;
    }
    MultipartBody body("---------------------------14737809831466499882746641449");
    body.addField("access_token", s_.tokens->string(tokens::SinaToken).toUtf8());
    body.addField("status", message.text.toUtf8());
    const QByteArray jpeg = message.photo.jpegData(1.0);
    // With no encodable photo the file part is left out and the post carries just its text.
    if (!jpeg.isEmpty()) body.addFile("pic", "image.jpg", "image/jpeg", jpeg);
    HttpRequest request;
    request.url = serviceUrl(s_.config.weiboUpload, "/2/statuses/upload.json");
    request.timeoutSeconds = 8;
    request.maxBodyBytes = 1 << 20;
    body.applyTo(request);
    emit sendStarted(ShareTypeSinaWeibo);
    HttpCallbacks progress;
    // The progress callback is handed over without a context object, so it holds a guarded pointer
    // and does nothing once this object is gone.
    QPointer<ShareCenter> self(this);
    progress.uploadProgress = [self](qint64 done, qint64 total) {
        if (self) emit self->sendProgress(ShareTypeSinaWeibo, done, total);
    };
    HttpClient::send(
        request, this,
        [this](const HttpResponse& reply) {
            dealWithSinaResponse(reply.error == HttpError::None && reply.statusCode == 200 ? 1004 : 1005);
        },
        progress);
}

// Makes the signed-in Weibo account follow the configured screen name. The code from
// sinaFollowOutcome goes through the Weibo table like any other, so a code without a row there
// would be dropped.
void ShareCenter::sendFriendCreateRequest()
{
    HttpRequest request;
    request.url = serviceUrl(s_.config.weiboApi, "/2/friendships/create.json");
    request.method = "POST";
    request.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    request.body = formBody({{"access_token", s_.tokens ? s_.tokens->string(tokens::SinaToken) : QString()},
                             {"screen_name", s_.config.weiboScreenName}});
    request.maxBodyBytes = 1 << 20;
    HttpClient::send(request, this, [this](const HttpResponse& reply) {
        // The service answers refusals with a status of 400 or more: a failed follow.
        if (reply.error == HttpError::Status) {
            dealWithSinaResponse(1008);
            return;
        }
        if (reply.error != HttpError::None) return;  // no answer: nothing to report
        dealWithSinaResponse(replies::sinaFollowOutcome(reply.body));
    });
}

// Reports 111 here only if the change could not be started. Otherwise the HeadPicture answer
// brings 110 or 111 later, so one request does not report twice from this class.
void ShareCenter::setUserHeadpic(const lv::Image& image)
{
    if (!s_.qq || !s_.qq->setHeadPicture(image.jpegData(1.0), QStringLiteral("tamsu"))) dealWithTencentResponse(111);
}

void ShareCenter::openQQ()
{
    if (s_.qq) s_.qq->openApp();
}

// Tells whether QQ can be used and explains to the user when it cannot. An installed app with too
// old an API gets a different message from a missing one.
bool ShareCenter::checkQQApi()
{
    if (s_.qq && s_.qq->isAppInstalled() && s_.qq->isApiSupported()) {
        // An expired session is replaced by an empty one in the client; the token store is not
        // touched here, and the check still succeeds because it concerns the app and not the
        // account.
        if (!s_.qq->isSessionValid(now())) s_.qq->setSession({QString(""), QString(""), QDateTime()});
        return true;
    }
    if (s_.alert)
        s_.alert(localized("Title"),
                 localized(s_.qq && s_.qq->isAppInstalled() ? "QQNotSupportMsg" : "QQNotInstallMsg"),
                 localized("Know"));
    return false;
}

// Same test for WeChat, with no session to look after. The alert is skipped when no callback is
// set, but the result is still false.
bool ShareCenter::checkWXApi()
{
    if (s_.wechat && s_.wechat->isAppInstalled() && s_.wechat->isApiSupported()) return true;
    if (s_.alert)
        s_.alert(localized("Title"),
                 localized(s_.wechat && s_.wechat->isAppInstalled() ? "WeiXinNotSupportMsg" : "WeiXinNotInstallMsg"),
                 localized("Know"));
    return false;
}

}  // namespace lv::share
