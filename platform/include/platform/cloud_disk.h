#pragma once
// The cloud disk's client: one session per program that binds an account by
// OAuth (the authorisation page shown in a web view returns a code to the
// redirect address; the session exchanges it for an access token), tells the
// bound state and user, unbinds, and lists one folder at a time, answered
// later by request id. Nothing is uploaded through it; one file at a time can
// be fetched to be looked at.
//
// The binding (access token and user id) lives in a sealed token store
// (owner-only files, written atomically) and is restored when the stored
// application key matches; the app secret is sent only to the service's token
// address and never stored or logged.
//
// Service interface (the loopback service below answers it):
//   GET  <service>/oauth2/authorize?client_id=&redirect_uri=&response_type=code[&scope=][&state=]
//   POST <service>/oauth2/access_token  grant_type=authorization_code&code=&client_id=&client_secret=&redirect_uri=
//        -> {"access_token": "...", "user_id": "..."} or {"error_code": n, "error": "..."}
//   GET  <service>/list?access_token=&path=
//        -> {"errno": 0, "list": [{"type": 0 file | 1 folder, "name": "...", "mtime": "yyyy-MM-dd HH:mm:ss"}]}
//        or {"errno": n, "errmsg": "..."}; errno 31045 means the token is no longer valid.
//   GET  <service>/download?access_token=&path=  -> the file's bytes, or a listing's error object
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace lv {
class TokenStore;
}

namespace lv::cloud {

struct CloudEntry {
    int type = 0;  // 0 file, 1 folder
    QString name;
    QString mtime;  // "yyyy-MM-dd HH:mm:ss"
    QString path;   // the full path on the disk (set by whoever walks the folders)
};

struct CloudDiskConfig {
    QString appKey;     // 40 lower-case hex characters
    QString appSecret;  // a secret: sent to the token address only, never stored or logged
    QUrl redirect;      // the OAuth redirect address (".../360/index.htm")
    QUrl service;       // base address of the service; empty: the loopback service
    QString credentialFolder;
    // "[cloud]" of lumvi.conf: app_key, app_secret, redirect, service; the
    // credential folder is Library/"CloudDisk". No key or secret is built in.
    static CloudDiskConfig fromDeployment();
    // True with an application key and secret: without them the service
    // cannot be bound.
    bool isConfigured() const;
};

// Error number of a listing whose token the service no longer accepts.
inline constexpr int kTokenInvalidErrno = 31045;
// Error numbers of failures of the session itself (no answer, no JSON).
inline constexpr int kTransportErrno = -1;

// ---- the readers of the service's replies (the session's own, also fuzzed)

// True for a plain name of an entry inside a folder: not empty, no '/', not
// "." or "..", no NUL.
bool isEntryName(const QString& name);

// A listing's reply body: the entries, or the service's error number and text.
// An entry whose name is no plain name (isEntryName) is left out: it would
// name a path outside the folder listed.
struct ListReply {
    bool failed = false;
    int errorNumber = 0;
    QString errmsg;
    QList<CloudEntry> entries;
};
ListReply readListReply(const QByteArray& body);

// The token exchange's reply body: the token and user id, or the error.
struct TokenReply {
    bool ok = false;
    QString token, userId;
    int errorCode = 0;  // kTransportErrno when the reply names none
    QString error;
};
TokenReply readTokenReply(const QByteArray& body);

// A download's reply body when it is the service's refusal (a listing's error
// object): the error number and text. Nothing when the body is the file.
struct Refusal {
    int errorNumber = 0;
    QString errmsg;
};
std::optional<Refusal> readRefusal(const QByteArray& body);

class CloudDiskSession : public QObject {
    Q_OBJECT
public:
    explicit CloudDiskSession(CloudDiskConfig config, QObject* parent = nullptr);
    ~CloudDiskSession() override;

    const CloudDiskConfig& config() const { return config_; }
    bool isBound() const;
    // 1 bound, 0 not.
    int state() const { return isBound() ? 1 : 0; }
    QString userId() const;

    // The authorisation page for the web view.
    QUrl authorizeRequest(const QString& responseType = QStringLiteral("code"), const QString& scope = {},
                          const QString& stateText = {}) const;
    // Exchanges `code` for a token: bindSucceeded and bound, or bindFailed.
    void bindWithCode(const QString& code);
    // Deletes the stored binding; unbound follows when one was there.
    void unbind();
    // Lists `path`; the answer comes later with the returned id. The reply is
    // read off the main thread.
    int listFolder(const QString& path);
    // Fetches the file at `path` (at most kMaxDownloadBytes); the answer comes
    // later with the returned id.
    int downloadFile(const QString& path);
    static constexpr qint64 kMaxDownloadBytes = 64LL << 20;

signals:
    void bound();
    void unbound();
    void tokenInvalid();
    void bindSucceeded();
    void bindFailed(int code, const QString& message);
    void listReplied(int requestId, const QList<lv::cloud::CloudEntry>& entries);
    void listFailed(int requestId, int errorNumber, const QString& errmsg);
    void downloadReplied(int requestId, const QByteArray& bytes);
    void downloadFailed(int requestId, int errorNumber, const QString& errmsg);

private:
    QUrl address(const QString& path) const;
    CloudDiskConfig config_;
    std::unique_ptr<TokenStore> store_;
    int nextRequest_ = 0;
};

// A cloud disk service on 127.0.0.1 over a folder: the authorisation page
// (one "授权" link to the redirect address with a fresh code), the token
// exchange, folder listings of the folder's files and the files themselves.
// Paths never leave the folder. The program's default service, and the tests' one.
class LoopbackCloudService : public QObject {
    Q_OBJECT
public:
    // `root`: the disk's files; issued tokens are kept in root/".tokens".
    LoopbackCloudService(QString root, QString appKey, QObject* parent = nullptr);
    ~LoopbackCloudService() override;
    bool listen();
    QUrl url() const;
    QString root() const { return root_; }
    // Every later listing answers "token invalid" (tests).
    void revokeTokens();

    // One request read from the bytes received so far; nothing while its head
    // or body is still incomplete.
    struct Request {
        QByteArray method;
        QUrl target;
        QByteArray body;
    };
    static std::optional<Request> readRequest(const QByteArray& received);
    // The answer to one request (what serve() writes back): its body, status
    // and content type.
    QByteArray answer(const QByteArray& method, const QUrl& target, const QByteArray& body, int* status,
                      QByteArray* type);

private:
    void serve(QTcpSocket* socket);
    QString root_, appKey_;
    QPointer<QTcpServer> server_;
    QStringList codes_;
};

}  // namespace lv::cloud

Q_DECLARE_METATYPE(lv::cloud::CloudEntry)
