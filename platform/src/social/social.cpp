/*
 * Carries the answers of social services to the app as URLs and provides simulated services that
 * use the same route. A request to SimulatedClient picks an answer with next(), answer() queues it
 * as a URL, and deliverNext() passes it to the hand-over callback. Client::handleOpenUrl turns
 * such a URL back into an Answer and emits answered. answerUrl and parseAnswerUrl must stay in
 * step: scheme for the service, host for the kind, query for the fields. makeClient chooses the
 * client from the deployment settings.
 */
#include "platform/social.h"

#include "platform/deployment_config.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>

namespace lv::social {

namespace {

const char* kindName(Answer::Kind k)
{
    switch (k) {
    case Answer::Kind::Authorize:
        return "authorize";
    case Answer::Kind::Send:
        return "send";
    case Answer::Kind::HeadPicture:
        return "headpicture";
    case Answer::Kind::Logout:
        return "logout";
    case Answer::Kind::UserInfo:
        return "userinfo";
    }
    return "";
}

std::optional<Answer::Kind> kindOf(const QString& name)
{
    // Searches the names from kindName, so both directions share one table. A new kind has to be
    // added to this list too, or its URLs are refused.
    for (auto k : {Answer::Kind::Authorize, Answer::Kind::Send, Answer::Kind::HeadPicture, Answer::Kind::Logout,
                   Answer::Kind::UserInfo})
        if (name == QLatin1String(kindName(k))) return k;
    return std::nullopt;
}

}  // namespace

QString serviceName(Service service)
{
    switch (service) {
    case Service::Weibo:
        return QStringLiteral("weibo");
    case Service::QQ:
        return QStringLiteral("qq");
    case Service::Wechat:
        return QStringLiteral("wechat");
    }
    return {};
}

QString Client::urlScheme() const
{
    return "lumvi-" + serviceName(service_);
}

QUrl Client::answerUrl(Service service, const Answer& a)
{
    QUrlQuery q;
    q.addQueryItem("status", QString::number(a.status));
    if (a.cancelled) q.addQueryItem("cancelled", "1");
    if (a.noNetwork) q.addQueryItem("nonetwork", "1");
    // Values are encoded before they enter the query, since a "&" inside one would otherwise start
    // a new item. The token "a&b" travels as "a%26b" and comes back whole through FullyDecoded.
    if (!a.accessToken.isEmpty()) q.addQueryItem("token", QString::fromLatin1(QUrl::toPercentEncoding(a.accessToken)));
    if (!a.openId.isEmpty()) q.addQueryItem("openid", QString::fromLatin1(QUrl::toPercentEncoding(a.openId)));
    if (!a.code.isEmpty()) q.addQueryItem("code", QString::fromLatin1(QUrl::toPercentEncoding(a.code)));
    if (!a.state.isEmpty()) q.addQueryItem("state", QString::fromLatin1(QUrl::toPercentEncoding(a.state)));
    if (a.expiry.isValid()) q.addQueryItem("expiry", QString::number(a.expiry.toSecsSinceEpoch()));
    // The profile map travels as one item of compact JSON.
    if (!a.profile.isEmpty())
        q.addQueryItem("profile",
                       QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(
                           QJsonDocument(QJsonObject::fromVariantMap(a.profile)).toJson(QJsonDocument::Compact)))));
    QUrl u;
    u.setScheme("lumvi-" + serviceName(service));
    u.setHost(QLatin1String(kindName(a.kind)));
    u.setQuery(q);
    return u;
}

std::optional<Answer> Client::parseAnswerUrl(Service service, const QUrl& url)
{
    if (url.scheme().compare("lumvi-" + serviceName(service), Qt::CaseInsensitive) != 0) return std::nullopt;
    const auto kind = kindOf(url.host().toLower());
    if (!kind) return std::nullopt;
    const QUrlQuery q(url);
    auto value = [&q](const char* key) { return q.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    Answer a;
    a.kind = *kind;
    // A missing item reads as an empty string, which gives status 0, false flags and empty texts.
    // That is why answerUrl can leave out the fields that are not set.
    a.status = value("status").toInt();
    a.cancelled = value("cancelled") == "1";
    a.noNetwork = value("nonetwork") == "1";
    a.accessToken = value("token");
    a.openId = value("openid");
    a.code = value("code");
    a.state = value("state");
    bool ok = false;
    const qint64 expiry = value("expiry").toLongLong(&ok);
    // The expiry travels as whole seconds in UTC. Without a number in the URL it stays invalid
    // instead of becoming 1970.
    if (ok) a.expiry = QDateTime::fromSecsSinceEpoch(expiry, Qt::UTC);
    if (q.hasQueryItem("profile"))
        a.profile = QJsonDocument::fromJson(value("profile").toUtf8()).object().toVariantMap();
    return a;
}

bool Client::handleOpenUrl(const QUrl& url)
{
    const auto a = parseAnswerUrl(service_, url);
    // False means that the URL belongs to another service or names no known kind, so the caller
    // can offer it elsewhere.
    if (!a) return false;
    // The session is cleared before the signal, so that receivers of the QQ logout already find it
    // empty.
    if (a->kind == Answer::Kind::Logout && service_ == Service::QQ) session_ = {};
    emit answered(*a);
    return true;
}

SimulatedClient::SimulatedClient(Service service, HandOver handOver, QObject* parent)
    : Client(service, parent), handOver_(std::move(handOver))
{
}

Answer SimulatedClient::next(Answer::Kind kind)
{
    // The first scripted answer of this kind is used once and removed, while those of other kinds
    // keep their places. With none left, a default success is made up for the kind.
    for (auto it = scripted_.begin(); it != scripted_.end(); ++it)
        if (it->kind == kind) {
            Answer a = *it;
            scripted_.erase(it);
            return a;
        }
    Answer a;
    a.kind = kind;
    if (kind == Answer::Kind::Authorize) {
        const QString name = serviceName(service());
        a.accessToken = "simulated-" + name + "-token";
        a.openId = "simulated-" + name + "-user";
        a.code = "simulated-code";
        a.expiry = QDateTime::currentDateTimeUtc().addDays(30);
    } else if (kind == Answer::Kind::UserInfo) {
        a.profile = {{"nickname", "Simulated"}, {"gender", "f"}, {"province", ""}, {"figureurl_qq_2", ""}};
    } else if (kind == Answer::Kind::Logout && service() == Service::Weibo) {
        a.status = 200;
    }
    return a;
}

void SimulatedClient::answer(const Answer& a)
{
    pending_.push_back(answerUrl(service(), a));
    // While held, answers stay in the queue until deliverNext() is called from outside. Otherwise
    // each one starts its own timer, and each timer delivers the oldest URL, not necessarily the
    // one that started it.
    if (hold_) return;
    QTimer::singleShot(delayMs_, this, [this] { deliverNext(); });
}

bool SimulatedClient::deliverNext()
{
    // A timer can find the queue empty when deliverNext() was also called by hand.
    if (pending_.empty()) return false;
    const QUrl u = pending_.front();
    // Removed before the callback runs, because the callback may lead to new requests that change
    // the queue.
    pending_.pop_front();
    if (handOver_) handOver_(u);
    return true;
}

bool SimulatedClient::authorize(const QVariantMap& request)
{
    authorizeRequests << request;
    // The request is recorded above even when it is refused. Sign-in works without the app if web
    // sign-in is on, whereas send() always needs the app.
    if ((!installed_ && !webSignIn_) || refuseAuthorize_) return false;
    Answer a = next(Answer::Kind::Authorize);
    // The app hands the request's state back with its answer.
    if (a.state.isEmpty()) a.state = request.value("state").toString();
    answer(a);
    return true;
}

int SimulatedClient::send(const Content& content)
{
    sent << content;
    // A result other than 0 means that the content was not taken and that no answer will follow.
    // After 0 the outcome arrives later as a URL.
    if (!installed_) return service() == Service::QQ ? 1 : -1;
    if (sendCode_ != 0) return sendCode_;
    answer(next(Answer::Kind::Send));
    return 0;
}

bool SimulatedClient::requestUserInfo()
{
    ++userInfoRequests;
    if (!isSessionValid()) return false;
    answer(next(Answer::Kind::UserInfo));
    return true;
}

bool SimulatedClient::setHeadPicture(const QByteArray& jpeg, const QString& fileName)
{
    Q_UNUSED(fileName);
    headPictures << jpeg;
    if (!isSessionValid()) return false;
    answer(next(Answer::Kind::HeadPicture));
    return true;
}

bool SimulatedClient::logout(const QString& token)
{
    logoutTokens << token;
    // Unlike the user info and head picture requests, this one is answered without a valid
    // session.
    answer(next(Answer::Kind::Logout));
    return true;
}

Client* makeClient(Service service, const SimulatedClient::HandOver& handOver, QObject* parent)
{
    // QSettings reads "a,b" as a list.
    const QVariant v = DeploymentConfig::value("social/simulate");
    const QStringList simulated =
        v.typeId() == QMetaType::QStringList ? v.toStringList() : v.toString().split(',', Qt::SkipEmptyParts);
    // Entries are trimmed and compared without case, so "Weibo, qq" names both services. This list
    // is checked first, and a service that is in both lists gets the client made here.
    for (const QString& s : simulated)
        if (s.trimmed().compare(serviceName(service), Qt::CaseInsensitive) == 0) {
            auto* c = new SimulatedClient(service, handOver, parent);
            c->setAnswerDelay(DeploymentConfig::value("social/simulate_delay_ms", 1500).toInt());
            return c;
        }
    // "simulate_web": the service's app is missing, its sign-in runs on the web.
    const QVariant w = DeploymentConfig::value("social/simulate_web");
    const QStringList web =
        w.typeId() == QMetaType::QStringList ? w.toStringList() : w.toString().split(',', Qt::SkipEmptyParts);
    for (const QString& s : web)
        if (s.trimmed().compare(serviceName(service), Qt::CaseInsensitive) == 0) {
            auto* c = new SimulatedClient(service, handOver, parent);
            c->setInstalled(false);
            c->setWebSignIn(true);
            c->setAnswerDelay(DeploymentConfig::value("social/simulate_delay_ms", 1500).toInt());
            return c;
        }
    return new UninstalledClient(service, parent);
}

}  // namespace lv::social
