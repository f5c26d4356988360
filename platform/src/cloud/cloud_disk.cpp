#include "platform/cloud_disk.h"

#include "platform/crypto.h"
#include "platform/deployment_config.h"
#include "platform/dispatch.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "platform/token_store.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace lv::cloud {

namespace {

// These three entries are written and cleared together. The last one records which application key
// the token was issued to.
const QString kToken = QStringLiteral("Cloud_access_token");
const QString kUser = QStringLiteral("Cloud_user_id");
const QString kKey = QStringLiteral("Cloud_app_key");

QString randomHex(int bytes)
{
    // Two characters per byte: 12 bytes give a text of 24.
    return QString::fromLatin1(lv::crypto::randomBytes(bytes).toHex());
}

}  // namespace

// Accepts a single path component, so a name from a reply cannot lead out of its folder once
// joined to a path: "../x" fails, "a..b" passes.
bool isEntryName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains('/') &&
           !name.contains(QChar(0));
}

ListReply readListReply(const QByteArray& body)
{
    ListReply out;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        out.failed = true;
        out.errorNumber = kTransportErrno;
        out.errmsg = QStringLiteral("bad reply");
        return out;
    }
    const QJsonObject o = doc.object();
    // A missing errno reads as 0, so an object without errno or list counts as an empty folder,
    // not as a failure.
    out.errorNumber = o.value("errno").toInt();
    if (out.errorNumber != 0) {
        out.failed = true;
        out.errmsg = o.value("errmsg").toString();
        return out;
    }
    for (const QJsonValue& v : o.value("list").toArray()) {
        const QJsonObject e = v.toObject();
        const QString name = e.value("name").toString();
        // A bad name drops only its own entry; the rest of the listing stays usable.
        if (!isEntryName(name)) continue;
        // Any type other than 1 is taken as 0.
        out.entries << CloudEntry{e.value("type").toInt() == 1 ? 1 : 0, name, e.value("mtime").toString(), {}};
    }
    return out;
}

// The presence of a token decides success, whatever else the object holds. A body that is not JSON
// parses to an empty object and ends as kTransportErrno with an empty error text.
TokenReply readTokenReply(const QByteArray& body)
{
    TokenReply out;
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    out.token = o.value("access_token").toString();
    if (!out.token.isEmpty()) {
        out.ok = true;
        // By way of a variant, since the id may be a number or a string: 10001 and "10001" both
        // give the same text.
        out.userId = o.value("user_id").toVariant().toString();
        return out;
    }
    out.errorCode = o.contains("error_code") ? o.value("error_code").toInt() : kTransportErrno;
    out.error = o.value("error").toString();
    return out;
}

std::optional<Refusal> readRefusal(const QByteArray& body)
{
    // The first byte spares ordinary files a parse, however large they are. A body that starts
    // with a brace but is not valid JSON gives an empty object and so is no refusal.
    if (!body.startsWith('{')) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    if (!o.contains("errno")) return std::nullopt;
    return Refusal{o.value("errno").toInt(), o.value("errmsg").toString()};
}

CloudDiskConfig CloudDiskConfig::fromDeployment()
{
    CloudDiskConfig c;
    // The service's key and secret are the deployment's own: none is built in.
    c.appKey = DeploymentConfig::string("cloud/app_key");
    c.appSecret = DeploymentConfig::string("cloud/app_secret");
    c.redirect =
        QUrl(DeploymentConfig::string("cloud/redirect", QStringLiteral("http://www.lumvi.example/360/index.htm")));
    c.service = QUrl(DeploymentConfig::string("cloud/service"));
    c.credentialFolder = Sandbox::libraryDir() + "/CloudDisk";
    return c;
}

// The store takes its folder from config_, as the parameter has been moved from by then. config_
// must therefore stay declared before store_.
CloudDiskSession::CloudDiskSession(CloudDiskConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), store_(std::make_unique<TokenStore>(config_.credentialFolder))
{
    // Lets entries travel through queued signal connections.
    qRegisterMetaType<lv::cloud::CloudEntry>();
    // A binding made with another application key is not ours; without a key
    // the binding stays for when the service is configured again.
    if (config_.isConfigured() && store_->has(kToken) && store_->string(kKey) != config_.appKey)
        store_->clear({kToken, kUser, kKey});
}

CloudDiskSession::~CloudDiskSession() = default;

// Tells only that a token is stored. One the service has revoked still counts until a request
// brings tokenInvalid and unbind() is called.
bool CloudDiskSession::isBound() const
{
    return store_->has(kToken);
}

QString CloudDiskSession::userId() const
{
    return store_->string(kUser);
}

// `path` must start with a slash. Trailing slashes of the service address are cut, so a base of
// "/api/" and "/list" give "/api/list".
QUrl CloudDiskSession::address(const QString& path) const
{
    QUrl u = config_.service;
    QString base = u.path();
    while (base.endsWith('/')) base.chop(1);
    u.setPath(base + path);
    return u;
}

QUrl CloudDiskSession::authorizeRequest(const QString& responseType, const QString& scope,
                                        const QString& stateText) const
{
    QUrl u = address("/oauth2/authorize");
    QUrlQuery q;
    // Values are percent-encoded by hand because QUrlQuery leaves a plus sign as it is, and
    // readers of a query may take that for a space: "a+b" has to go out as "a%2Bb".
    q.addQueryItem("client_id", QString::fromLatin1(QUrl::toPercentEncoding(config_.appKey)));
    q.addQueryItem("redirect_uri", QString::fromLatin1(QUrl::toPercentEncoding(config_.redirect.toString())));
    q.addQueryItem("response_type", QString::fromLatin1(QUrl::toPercentEncoding(responseType)));
    if (!scope.isEmpty()) q.addQueryItem("scope", QString::fromLatin1(QUrl::toPercentEncoding(scope)));
    if (!stateText.isEmpty()) q.addQueryItem("state", QString::fromLatin1(QUrl::toPercentEncoding(stateText)));
    u.setQuery(q);
    return u;
}

bool CloudDiskConfig::isConfigured() const
{
    return !appKey.isEmpty() && !appSecret.isEmpty();
}

void CloudDiskSession::bindWithCode(const QString& code)
{
    if (!config_.isConfigured()) {
        // Nothing to exchange the code with: the answer follows like any other.
        QTimer::singleShot(0, this, [this] { emit bindFailed(kTransportErrno, QStringLiteral("not configured")); });
        return;
    }
    HttpRequest r;
    r.url = address("/oauth2/access_token");
    r.method = "POST";
    QUrlQuery form;
    const auto enc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    form.addQueryItem("grant_type", "authorization_code");
    form.addQueryItem("code", enc(code));
    form.addQueryItem("client_id", enc(config_.appKey));
    form.addQueryItem("client_secret", enc(config_.appSecret));
    form.addQueryItem("redirect_uri", enc(config_.redirect.toString()));
    // Fully encoded text is plain ASCII, so the conversion loses nothing.
    r.body = form.toString(QUrl::FullyEncoded).toLatin1();
    r.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    r.timeoutSeconds = 20;
    r.maxBodyBytes = 64 * 1024;
    HttpClient::send(r, this, [this](const HttpResponse& reply) {
        // The body is read even when the request failed, because an error status can come with an
        // error object. Its text is preferred; the transport's text fills in when there is none.
        const TokenReply answer = readTokenReply(reply.body);
        if (!reply.ok() || !answer.ok) {
            emit bindFailed(answer.errorCode, answer.error.isEmpty() ? reply.errorString : answer.error);
            return;
        }
        // All three are stored before the signals go out, so handlers already find isBound() and
        // userId() up to date.
        store_->setString(kToken, answer.token);
        store_->setString(kUser, answer.userId);
        store_->setString(kKey, config_.appKey);
        emit bindSucceeded();
        emit bound();
    });
}

void CloudDiskSession::unbind()
{
    // Read before clearing, since unbound() is sent only when there was a binding. The service is
    // not told; the token is just forgotten here.
    const bool was = isBound();
    store_->clear({kToken, kUser, kKey});
    if (was) emit unbound();
}

namespace {

// A GET of `u` for one file or folder of the disk, with the session's token.
HttpRequest cloudFileRequest(QUrl u, const QString& token, const QString& path, int timeoutSeconds, qint64 maxBodyBytes)
{
    QUrlQuery q;
    q.addQueryItem("access_token", QString::fromLatin1(QUrl::toPercentEncoding(token)));
    // Encoded as in authorizeRequest, so a name with "&" in it does not end the parameter early:
    // "a&b" becomes "a%26b".
    q.addQueryItem("path", QString::fromLatin1(QUrl::toPercentEncoding(path)));
    u.setQuery(q);
    HttpRequest r;
    r.url = u;
    r.timeoutSeconds = timeoutSeconds;
    r.maxBodyBytes = maxBodyBytes;
    return r;
}

}  // namespace

int CloudDiskSession::listFolder(const QString& path)
{
    // Lists and downloads draw from the same counter, so a number tells apart requests of both
    // kinds.
    const int id = ++nextRequest_;
    const HttpRequest r = cloudFileRequest(address("/list"), store_->string(kToken), path, 20, 8 << 20);
    HttpClient::send(r, this, [this, id](const HttpResponse& reply) {
        // The reply is read on a worker; the answer comes back here.
        runInBackground(
            this,
            [reply] {
                // Runs on the worker with its own copy of the reply and must not touch the
                // session; signals are left to the function below.
                if (reply.ok()) return readListReply(reply.body);
                ListReply failed;
                failed.failed = true;
                failed.errorNumber = kTransportErrno;
                failed.errmsg = reply.errorString;
                return failed;
            },
            [this, id](const ListReply& answer) {
                // tokenInvalid comes in addition to listFailed, so whoever waits for this number
                // still gets an answer. The stored token is left in place.
                if (answer.errorNumber == kTokenInvalidErrno) emit tokenInvalid();
                if (answer.failed)
                    emit listFailed(id, answer.errorNumber, answer.errmsg);
                else
                    emit listReplied(id, answer.entries);
            },
            QueuePriority::High);
    });
    return id;
}

int CloudDiskSession::downloadFile(const QString& path)
{
    const int id = ++nextRequest_;
    const HttpRequest r = cloudFileRequest(address("/download"), store_->string(kToken), path, 60, kMaxDownloadBytes);
    HttpClient::send(r, this, [this, id](const HttpResponse& reply) {
        if (!reply.ok()) {
            emit downloadFailed(id, kTransportErrno, reply.errorString);
            return;
        }
        // The service answers a refusal with a listing's error object.
        if (const auto refusal = readRefusal(reply.body)) {
            if (refusal->errorNumber == kTokenInvalidErrno) emit tokenInvalid();
            emit downloadFailed(id, refusal->errorNumber, refusal->errmsg);
            return;
        }
        emit downloadReplied(id, reply.body);
    });
    return id;
}

// ---------------------------------------------------------------- loopback service

LoopbackCloudService::LoopbackCloudService(QString root, QString appKey, QObject* parent)
    : QObject(parent), root_(QDir::cleanPath(std::move(root))), appKey_(std::move(appKey))
{
    // root_ was cleaned above and has no trailing slash, which the prefix tests against root_ +
    // '/' in answer() rely on.
    QDir().mkpath(root_);
}

LoopbackCloudService::~LoopbackCloudService() = default;

bool LoopbackCloudService::listen()
{
    // A second call keeps the running server and its port.
    if (server_) return true;
    auto* s = new QTcpServer(this);
    // Port 0 lets the system pick a free one, which url() then reports; only this machine can
    // connect.
    if (!s->listen(QHostAddress::LocalHost, 0)) {
        delete s;
        return false;
    }
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    connect(s, &QTcpServer::newConnection, this, [this, s] {
        while (QTcpSocket* socket = s->nextPendingConnection()) serve(socket);
    });
    server_ = s;
    return true;
}

QUrl LoopbackCloudService::url() const
{
    return server_ ? QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort())) : QUrl();
}

void LoopbackCloudService::revokeTokens()
{
    // Each request reads the token file afresh, so all tokens are unknown from the next request
    // on. Codes not yet exchanged stay valid.
    QFile::remove(root_ + "/.tokens");
}

void LoopbackCloudService::serve(QTcpSocket* socket)
{
    // A request can arrive in several pieces. The buffer collects them and lives as long as the
    // connection's handler.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // Stops a request that never completes from growing without end; the limit is 1 MiB.
        if (buffer->size() > (1 << 20)) {
            socket->abort();
            return;
        }
        const auto request = readRequest(*buffer);
        // Not complete yet: the next readyRead tries again with more bytes.
        if (!request) return;
        int status = 200;
        QByteArray type = "application/json";
        const QByteArray reply = answer(request->method, request->target, request->body, &status, &type);
        socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") +
                      "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(reply.size()) +
                      "\r\nConnection: close\r\n\r\n" + reply);
        // Qt closes the socket only after the pending bytes are written, so the reply is not cut
        // off. Each connection serves one request.
        socket->disconnectFromHost();
    });
}

// Complete means the blank line plus the announced body: with the header ending at byte 100 and a
// length of 20, 124 bytes are needed. Until then the result is empty.
std::optional<LoopbackCloudService::Request> LoopbackCloudService::readRequest(const QByteArray& received)
{
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    const QList<QByteArray> lines = received.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // Stays 0 without a Content-Length header, as with a plain GET. The 15 below is the length of
    // "content-length:".
    qsizetype length = 0;
    for (const QByteArray& l : lines)
        if (l.toLower().startsWith("content-length:")) length = l.mid(15).trimmed().toLongLong();
    if (received.size() < end + 4 + length) return std::nullopt;
    // The host is only a prefix that makes the target a full URL; the percent encoding of the
    // query is kept for answer() to undo.
    return Request{first.value(0), QUrl::fromEncoded("http://127.0.0.1" + first.value(1)),
                   received.mid(end + 4, length)};
}

// Picks the route by method and path. Refusals over tokens, codes and paths keep status 200 and
// carry their error in the JSON; a bad authorize request gives 400 and an unknown address 404.
QByteArray LoopbackCloudService::answer(const QByteArray& method, const QUrl& target, const QByteArray& body,
                                        int* status, QByteArray* type)
{
    const QUrlQuery query(target);
    const auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    const QString path = target.path();
    if (method == "GET" && path == "/oauth2/authorize") {
        const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        if (query.queryItemValue("client_id") != appKey_ || !redirect.isValid() ||
            query.queryItemValue("response_type") != "code") {
            *status = 400;
            *type = "text/html; charset=utf-8";
            return "<html><body><p>invalid request</p></body></html>";
        }
        // Held in memory until it is exchanged, and good for one exchange only.
        const QString code = randomHex(12);
        codes_ << code;
        // Starts from the redirect's own query, so parameters already in it are kept and the code
        // is added after them.
        QUrl next = redirect;
        QUrlQuery nq(next);
        nq.addQueryItem("code", code);
        next.setQuery(nq);
        *type = "text/html; charset=utf-8";
        // The page does not move on by itself: the code reaches the redirect address when the link
        // is followed. The "&" between parameters is escaped for the attribute.
        return QStringLiteral(
                   "<!doctype html><html><head><meta charset='utf-8'><meta name='viewport' "
                   "content='width=device-width'><title>360</title></head>"
                   "<body style='font-family:sans-serif;text-align:center;padding-top:40px'>"
                   "<h3>360云盘 · Cloud disk</h3><p>授权澜朵相机访问你的云盘？<br>Let Lumvi read your cloud disk?</p>"
                   "<p><a id='grant' href='%1' style='display:inline-block;padding:10px 40px;background:#2a7fd6;"
                   "color:white;text-decoration:none;border-radius:4px'>授权 · Allow</a></p></body></html>")
            .arg(next.toString(QUrl::FullyEncoded).toHtmlEscaped())
            .toUtf8();
    }
    if (method == "POST" && path == "/oauth2/access_token") {
        const QUrlQuery form(QString::fromLatin1(body));
        const QString code = form.queryItemValue("code", QUrl::FullyDecoded);
        // The client is compared first, so a request with the wrong key does not use up the code.
        if (form.queryItemValue("client_id") != appKey_ || !codes_.removeOne(code))
            return json({{"error_code", 40001}, {"error", "invalid code"}});
        const QString token = randomHex(16);
        // Appended one per line in the root folder, so tokens outlive a restart of the service on
        // the same folder.
        QFile f(root_ + "/.tokens");
        if (f.open(QIODevice::Append)) f.write(token.toLatin1() + "\n");
        return json({{"access_token", token}, {"user_id", "10001"}});
    }
    const auto tokenKnown = [&] {
        QFile f(root_ + "/.tokens");
        const QString token = query.queryItemValue("access_token");
        // The file ends in a line break, so the split yields an empty last part. Without the test
        // for an empty token, a request without one would match it.
        return !token.isEmpty() && f.open(QIODevice::ReadOnly) &&
               QString::fromLatin1(f.readAll()).split('\n').contains(token);
    };
    if (method == "GET" && path == "/download") {
        if (!tokenKnown()) return json({{"errno", kTokenInvalidErrno}, {"errmsg", "access token invalid"}});
        // Resolves ".." in the text alone: with root "/d", the path "../x" becomes "/x" and fails
        // the prefix test below.
        const QString file = QDir::cleanPath(root_ + '/' + query.queryItemValue("path", QUrl::FullyDecoded));
        const QFileInfo info(file);
        QFile f(file);
        // Plain files inside the folder only; the token list is not a file of the disk.
        const QString realRoot = QFileInfo(root_).canonicalFilePath();
        // The text test stops "..", the canonical test stops a linked folder along the way. An
        // empty realRoot has to be refused, as the prefix would shrink to "/" and fit every
        // absolute path. The file is opened last, once all else holds.
        if (!file.startsWith(root_ + '/') || !info.isFile() || info.isSymLink() || info.fileName() == ".tokens" ||
            realRoot.isEmpty() || !info.canonicalFilePath().startsWith(realRoot + '/') || !f.open(QIODevice::ReadOnly))
            return json({{"errno", 31066}, {"errmsg", "file not exist"}});
        *type = "application/octet-stream";
        return f.readAll();
    }
    if (method == "GET" && path == "/list") {
        if (!tokenKnown()) return json({{"errno", kTokenInvalidErrno}, {"errmsg", "access token invalid"}});
        // An empty path or "/" cleans to the root itself, so unlike a download the root is
        // accepted here.
        const QString folder = QDir::cleanPath(root_ + '/' + query.queryItemValue("path", QUrl::FullyDecoded));
        // Folders inside the disk only, also where a link inside points.
        const QString realRoot = QFileInfo(root_).canonicalFilePath();
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        if ((folder != root_ && !folder.startsWith(root_ + '/')) || !QFileInfo(folder).isDir() || realRoot.isEmpty() ||
            (realFolder != realRoot && !realFolder.startsWith(realRoot + '/')))
            return json({{"errno", 31066}, {"errmsg", "file not exist"}});
        QJsonArray list;
        // Hidden entries are not asked for, which on Unix keeps ".tokens" out of the listing.
        // Links are left out too, in line with the download's refusal of them.
        const QFileInfoList infos =
            QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& i : infos)
            list.append(QJsonObject{{"type", i.isDir() ? 1 : 0},
                                    {"name", i.fileName()},
                                    {"mtime", i.lastModified().toString("yyyy-MM-dd HH:mm:ss")}});
        return json({{"errno", 0}, {"list", list}});
    }
    *status = 404;
    return json({{"errno", 404}, {"errmsg", "not found"}});
}

}  // namespace lv::cloud
