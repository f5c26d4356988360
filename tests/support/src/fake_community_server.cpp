#include "support/fake_community_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>

namespace lv::test {

FakeCommunityServer::FakeCommunityServer(QString secret) : secret_(std::move(secret)) {
    http_.setFallback([this](const FakeHttpRequest& r) { return handle(r); });
}

void FakeCommunityServer::on(const QString& path, Handler handler) {
    std::lock_guard<std::mutex> lk(mutex_);
    handlers_.insert(path, std::move(handler));
}

void FakeCommunityServer::onJson(const QString& path, const QByteArray& json, double delaySeconds) {
    FakeHttpResponse r = FakeHttpResponse::json(json);
    r.delaySeconds = delaySeconds;
    onResponse(path, r);
}

void FakeCommunityServer::onResponse(const QString& path, const FakeHttpResponse& response) {
    on(path, [response](const CommunityRequest&) { return response; });
}

std::vector<CommunityRequest> FakeCommunityServer::requests() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return requests_;
}

std::vector<CommunityRequest> FakeCommunityServer::requestsTo(const QString& path) const {
    std::vector<CommunityRequest> out;
    for (const auto& r : requests())
        if (r.http.path == path) out.push_back(r);
    return out;
}

int FakeCommunityServer::count(const QString& path) const { return int(requestsTo(path).size()); }

void FakeCommunityServer::writeMockup(const QString& documentsDir, const QMap<QString, QString>& keyToPath) const {
    QJsonObject ns;
    for (auto it = keyToPath.cbegin(); it != keyToPath.cend(); ++it) ns.insert(it.key(), baseUrl() + it.value());
    QJsonObject root;
    root.insert("namespace", ns);
    QSaveFile f(documentsDir + "/mockup.json");
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(root).toJson());
        f.commit();
    }
}

bool FakeCommunityServer::decodeSignedBody(const QByteArray& base64Text, const QString& secret,
                                           CommunityRequest* out) {
    const QByteArray raw = QByteArray::fromBase64(base64Text, QByteArray::AbortOnBase64DecodingErrors);
    if (raw.isEmpty()) return false;
    const QString text = QString::fromUtf8(raw);
    out->signed_ = true;
    out->bodyText = text;
    // The body is "{" pairs ",\"sign\":\"<md5>\"}"; the signature covers "{" pairs "}".
    const QString marker = QStringLiteral("\"sign\":\"");
    const qsizetype at = text.lastIndexOf(marker);
    if (!text.startsWith(u'{') || !text.endsWith(QStringLiteral("\"}")) || at < 1) return false;
    QString pairs = text.mid(1, at - 1);
    if (pairs.endsWith(u',')) pairs.chop(1);
    const QString sign = text.mid(at + marker.size(), text.size() - 2 - (at + marker.size()));
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(("{" + pairs + "}" + secret).toUtf8(), QCryptographicHash::Md5).toHex());
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject o = doc.object();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it.key() != QLatin1String("sign"))
                out->params.insert(it.key(), QUrl::fromPercentEncoding(it.value().toString().toUtf8()));
    }
    out->signatureOk = !secret.isEmpty() && sign == expected;
    return out->signatureOk;
}

FakeHttpResponse FakeCommunityServer::handle(const FakeHttpRequest& r) {
    CommunityRequest cr;
    cr.http = r;
    const QByteArray type = r.header("Content-Type");
    if (type.startsWith("multipart/form-data")) {
        // One part: the signed parameters travel in its disposition line.
        const qsizetype p = r.body.indexOf(";parameter=\"");
        if (p >= 0) {
            const qsizetype start = p + 12;
            const qsizetype end = r.body.indexOf('"', start);
            decodeSignedBody(r.body.mid(start, end - start), secret_, &cr);
        }
        const qsizetype fn = r.body.indexOf("filename=\"");
        if (fn >= 0) cr.fileName = r.body.mid(fn + 10, r.body.indexOf('"', fn + 10) - fn - 10);
        const qsizetype ct = r.body.indexOf("Content-Type: ");
        const qsizetype headEnd = r.body.indexOf("\r\n\r\n");
        if (ct >= 0 && headEnd > ct) cr.contentType = r.body.mid(ct + 14, headEnd - ct - 14);
        if (headEnd >= 0) {
            const QByteArray tail = QByteArray("\r\n--") + type.mid(type.indexOf("boundary=") + 9);
            QByteArray rest = r.body.mid(headEnd + 4);
            if (rest.endsWith(tail)) rest.chop(tail.size());
            cr.fileBytes = rest;
        }
    } else if (r.body.size() >= 2 && r.body.startsWith('"') && r.body.endsWith('"')) {
        decodeSignedBody(r.body.mid(1, r.body.size() - 2), secret_, &cr);
    }
    Handler h;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        requests_.push_back(cr);
        h = handlers_.value(cr.http.path);
    }
    if (!h) return FakeHttpResponse::text("not found", 404);
    return h(cr);
}

} // namespace lv::test
