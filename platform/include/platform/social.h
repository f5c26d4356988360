#pragma once
// The social services' client libraries (Sina Weibo, QQ, WeChat), one client
// object per service behind one interface: whether the service's app is
// installed and supports the interface, sign-in, sending images, links and
// recommendations, the QQ profile and head picture, logout.
//
// As on a phone, the app answers later by reopening the program with a URL of
// the client's own scheme; the program's URL hand-over gives every incoming
// URL to `handleOpenUrl`, which emits the answer (`answered`) on the main
// thread. Answers carry tokens: they are never logged.
//
// The program's default for each service is `UninstalledClient` (the app is
// missing). `SimulatedClient` plays an installed app with scripted answers,
// for tests and for trying the share flows on a desktop ("[social] simulate"
// in lumvi.conf).
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <optional>

namespace lv::social {

// The values are the share types that stand for each service.
enum class Service { Weibo = 1, QQ = 2, Wechat = 4 };
QString serviceName(Service service);  // "weibo", "qq", "wechat"

// What the app or its client library answers.
struct Answer {
    enum class Kind { Authorize, Send, HeadPicture, Logout, UserInfo };
    Kind kind = Kind::Send;
    // Weibo: 0 success; WeChat: its error code (0 success, -2 cancelled,
    // -4 denied); QQ send: 0 success; Weibo logout: the HTTP status.
    int status = 0;
    bool cancelled = false;  // QQ sign-in
    bool noNetwork = false;  // QQ sign-in
    QString accessToken;
    QString openId;  // QQ open id, Weibo user id
    QString code;    // WeChat authorisation code
    QString state;
    QDateTime expiry;
    QVariantMap profile;  // QQ profile answer
};

// Content handed to a client for sending.
struct Content {
    enum class Kind { Image, WebPage };
    Kind kind = Kind::Image;
    int scene = 0;  // WeChat: 0 chat, 1 moments; QQ: 0 friends, 1 QZone
    QString title, description, text, url, imageUrl;
    QByteArray image;      // JPEG
    QByteArray preview;    // JPEG thumbnail or preview
    QSizeF thumbnailSize;  // points
    int contentType = 0;   // QQ link objects: 3 news
    QVariantMap userInfo;
};

class Client : public QObject {
    Q_OBJECT
public:
    Client(Service service, QObject* parent = nullptr) : QObject(parent), service_(service) {}
    Service service() const { return service_; }
    // The scheme of the answer URLs ("lumvi-weibo", "lumvi-qq", "lumvi-wechat").
    QString urlScheme() const;

    virtual bool isAppInstalled() const = 0;
    virtual bool isApiSupported() const = 0;
    // Starts a sign-in in the app; false when refused at once.
    virtual bool authorize(const QVariantMap& request) = 0;
    // Sends content. The client's immediate code: QQ's send codes (0 the app
    // took it, 1 not installed, 2 not supported, 3-5 bad parameters, 6 not
    // registered, -1 failed); 0 or -1 for the others.
    virtual int send(const Content& content) = 0;
    // QQ only: asks for the signed-in user's profile; false when refused.
    virtual bool requestUserInfo() { return false; }
    // QQ only: makes the image the head picture; false without a valid sign-in.
    virtual bool setHeadPicture(const QByteArray& jpeg, const QString& fileName)
    {
        Q_UNUSED(jpeg);
        Q_UNUSED(fileName);
        return false;
    }
    // Signs out (Weibo with its token); the answer follows.
    virtual bool logout(const QString& token) = 0;
    virtual void openApp() {}

    // The QQ sign-in object's own copy of the session.
    struct Session {
        QString accessToken, openId;
        QDateTime expiry;
    };
    Session session() const { return session_; }
    void setSession(const Session& s) { session_ = s; }
    bool isSessionValid(const QDateTime& now = QDateTime::currentDateTimeUtc()) const
    {
        return !session_.accessToken.isEmpty() && session_.expiry.isValid() && session_.expiry > now;
    }

    // The URL hand-over: true when the URL is an answer of this client.
    bool handleOpenUrl(const QUrl& url);
    // The URL an app answers with, and its reading (nullopt for other URLs).
    static QUrl answerUrl(Service service, const Answer& answer);
    static std::optional<Answer> parseAnswerUrl(Service service, const QUrl& url);

signals:
    void answered(const lv::social::Answer& answer);

protected:
    Session session_;

private:
    Service service_;
};

// The service's app is not on this machine.
class UninstalledClient : public Client {
    Q_OBJECT
public:
    using Client::Client;
    bool isAppInstalled() const override { return false; }
    bool isApiSupported() const override { return false; }
    bool authorize(const QVariantMap&) override { return false; }
    int send(const Content&) override { return service() == Service::QQ ? 1 : -1; }
    bool logout(const QString&) override { return false; }
};

// A simulated app. Each operation takes the next scripted answer of its kind
// (defaults: success with made-up tokens) and hands it back through
// `handOver` as an answer URL, at once (posted) or when `deliverNext` is
// called (`setHoldAnswers`). Everything asked of it is recorded.
class SimulatedClient : public Client {
    Q_OBJECT
public:
    using HandOver = std::function<void(const QUrl&)>;
    SimulatedClient(Service service, HandOver handOver, QObject* parent = nullptr);

    void setInstalled(bool v) { installed_ = v; }
    void setSupported(bool v) { supported_ = v; }
    void setHoldAnswers(bool v) { hold_ = v; }
    // Sign-in without the app (the service's web sign-in).
    void setWebSignIn(bool v) { webSignIn_ = v; }
    // Milliseconds before a posted answer arrives (0: the next event loop turn).
    void setAnswerDelay(int ms) { delayMs_ = ms; }
    void setSendCode(int code) { sendCode_ = code; }
    void setRefuseAuthorize(bool v) { refuseAuthorize_ = v; }
    void script(const Answer& answer) { scripted_.push_back(answer); }
    int pendingAnswers() const { return int(pending_.size()); }
    bool deliverNext();

    bool isAppInstalled() const override { return installed_; }
    bool isApiSupported() const override { return supported_; }
    bool authorize(const QVariantMap& request) override;
    int send(const Content& content) override;
    bool requestUserInfo() override;
    bool setHeadPicture(const QByteArray& jpeg, const QString& fileName) override;
    bool logout(const QString& token) override;
    void openApp() override { ++appOpened; }

    QList<QVariantMap> authorizeRequests;
    QList<Content> sent;
    QList<QByteArray> headPictures;
    QStringList logoutTokens;
    int userInfoRequests = 0;
    int appOpened = 0;

private:
    Answer next(Answer::Kind kind);
    void answer(const Answer& a);
    HandOver handOver_;
    bool installed_ = true, supported_ = true, hold_ = false, refuseAuthorize_ = false, webSignIn_ = false;
    int delayMs_ = 0, sendCode_ = 0;
    std::deque<Answer> scripted_;
    std::deque<QUrl> pending_;
};

// The program's clients: uninstalled ones, or simulated ones for the services
// named in "[social] simulate" of lumvi.conf ("weibo,qq,wechat"), answering
// through `handOver` after `delayMs`.
Client* makeClient(Service service, const SimulatedClient::HandOver& handOver, QObject* parent);

}  // namespace lv::social

Q_DECLARE_METATYPE(lv::social::Answer)
