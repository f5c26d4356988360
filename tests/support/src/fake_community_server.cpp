/*
 * Stands in for the community service over http_. The constructor makes handle() the fallback,
 * which unpacks signed parameters and a file part, records the result and runs the handler
 * registered for the path. on() fills that registry; onJson() and onResponse() wrap a fixed reply
 * in a handler, and serveCommunity() registers the bodies built by communityReply(). Handlers run
 * on the server thread while tests register and read on theirs, so mutex_ guards handlers_ and
 * requests_. A bad signature is noted in the record, not refused.
 */
#include "support/fake_community_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>

namespace lv::test {

FakeCommunityServer::FakeCommunityServer(QString secret) : secret_(std::move(secret))
{
    // The lambda captures this, so the object has to stay at its address while http_ serves.
    http_.setFallback([this](const FakeHttpRequest& r) { return handle(r); });
}

// A second registration for a path replaces the first, so a test can call serveCommunity() and
// then override single paths.
void FakeCommunityServer::on(const QString& path, Handler handler)
{
    std::lock_guard<std::mutex> lk(mutex_);
    handlers_.insert(path, std::move(handler));
}

void FakeCommunityServer::onJson(const QString& path, const QByteArray& json, double delaySeconds)
{
    FakeHttpResponse r = FakeHttpResponse::json(json);
    r.delaySeconds = delaySeconds;
    onResponse(path, r);
}

void FakeCommunityServer::onResponse(const QString& path, const FakeHttpResponse& response)
{
    on(path, [response](const CommunityRequest&) { return response; });
}

// Picks the reply by the last part of the path and builds it from two pieces: list, the items of
// the list array, and extra, the fields after it. With code 1, DoLike gives {"code":1,"likes":5};
// a name without a branch, such as DelComment, gives {"code":1} alone.
QByteArray FakeCommunityServer::communityReply(const QString& path, const CommunityReplies& c)
{
    const QString name = path.section(u'/', -1);
    const QByteArray author = R"({"nickname":"Ann","userid":"a1","icon":"http://127.0.0.1:9/img/a1.png","level2":2,)"
                              R"("level":"Pro","gender":"女","followed":1,"adddate":"20140305123000"})";
    const QByteArray course = R"({"cid":"c1","stype":1,"ctype":201,"author":)" + author +
                              R"(,"title":"T","likes":"3","liked":0,"favorited":"1","istop":"Y","comments":4,)"
                              R"("adddate":"20140305123000"})";
    QByteArray list;
    QByteArray extra;
    if (name == "CourseList") {
        list = course;
        extra =
            R"(,"bannerlist":[{"bid":"b1","type":2,"thumburl":"http://127.0.0.1:9/img/b1.png","cid":"c1","ctype":101}])";
    } else if (name == "CourseInfo") {
        return R"({"code":)" + QByteArray::number(c.code) + R"(,"cid":"c1","ctype":201,"author":)" + author +
               R"(,"section":[{"sectionid":1,"list":[{"type":"text","content":"hi"},)"
               R"({"type":"image","viewurl":"http://127.0.0.1:9/img/v.png","thumb_w":80,"thumb_h":60,"thumburl":"http://127.0.0.1:9/img/t.png"}]}],)"
               R"("commentlist":[],"link":[],"css_fontsize":28,"css_color":"333333","shareurl":"http://s/c1"})";
    } else if (name == "SectionInfo") {
        list =
            R"({"type":"makeup","viewurl":"http://127.0.0.1:9/img/m.png","mid":"m1","makeupurl":"http://t/m1.txt","score":"4.5","actors":7})";
        extra = R"(,"sectionid":1,"likes":2)";
    } else if (name == "CommentList" || name == "MyMessages") {
        list = R"({"commentid":"k1","messageid":"g1","type":1,"author":)" + author +
               R"(,"content":"nice","y_content":"mine","adddate":"20140305123000"})";
    } else if (name == "WriteComment") {
        extra = R"(,"commentid":"k9")";
    } else if (name == "DoLike") {
        extra = R"(,"likes":5)";
    } else if (name == "BannerList") {
        list = R"({"bid":"b2","type":1,"url":"http://x","packagename":"app://y"})";
    } else if (name == "ArticleList" || name == "MyTopics") {
        list = course;
    } else if (name == "MakeupList") {
        list =
            R"({"mid":"m1","name":"Look","icon":"http://127.0.0.1:9/img/i.png","makeupurl":"http://t/m1.txt","author":)" +
            author + "}";
    } else if (name == "MakeupScore") {
        extra = R"(,"score":4)";
    } else if (name == "AccountSync") {
        extra = R"(,"userid":"u1","nickname":"Me","isfirst":"1")";
    } else if (name == "UserProfile") {
        extra = R"(,"userid":"u1","nickname":"Me","newmessages":2,"birday_year":1990,"city":"C")";
    } else if (name == "MyFollowing") {
        list = author;
    } else if (name == "WriteArticle") {
        list = R"({"id":"a77"})";
    } else if (name == "UploadImg.jsp" || name == "UploadUserIcon.jsp") {
        extra = R"(,"url":"http://127.0.0.1:9/img/up.jpg")";
    }
    QByteArray body = R"({"code":)" + QByteArray::number(c.code);
    // totalnum and list appear only for names that set list. emptyLists clears the items after
    // that test, so the reply carries an empty array instead of losing the key.
    if (!list.isEmpty()) body += R"(,"totalnum":1,"list":[)" + (c.emptyLists ? QByteArray() : list) + "]";
    return body + extra + "}";
}

void FakeCommunityServer::serveCommunity(const CommunityReplies& replies)
{
    static const char* kPaths[] = {"/qzpd/Service/CourseList",     "/qzpd/Service/CourseInfo",
                                   "/qzpd/Service/SectionInfo",    "/qzpd/Service/CommentList",
                                   "/qzpd/Service/WriteComment",   "/qzpd/Service/DelComment",
                                   "/qzpd/Service/AccountSync",    "/qzpd/Service/UpdateUserProfile",
                                   "/qzpd/UploadUserIcon.jsp",     "/qzpd/Service/UserProfile",
                                   "/qzpd/Service/MyFollowing",    "/qzpd/Service/MyTopics",
                                   "/qzpd/Service/MyMessages",     "/qzpd/Service/DoLike",
                                   "/qzpd/Service/DoFavorite",     "/qzpd/Service/DoFollowing",
                                   "/qzpd/Service/TrackLog",       "/qzpd/Service/BannerList",
                                   "/qzpd/Service/ArticleList",    "/qzpd/Service/WriteArticle",
                                   "/qzpd/Service/DelArticle",     "/qzpd/UploadImg.jsp",
                                   "/qzpd/Service/UploadCallback", "/qzpd/Service/MakeupList",
                                   "/qzpd/Service/MakeupScore",    "/qzpd/Service/DoReport"};
    // The bodies are built once here, so changing replies afterwards has no effect until the next
    // call.
    for (const char* p : kPaths)
        onJson(QString::fromLatin1(p), communityReply(QString::fromLatin1(p), replies), replies.delaySeconds);
}

std::vector<CommunityRequest> FakeCommunityServer::requests() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return requests_;
}

std::vector<CommunityRequest> FakeCommunityServer::requestsTo(const QString& path) const
{
    std::vector<CommunityRequest> out;
    // requests() returns a copy, so the filtering runs without the lock and the server thread can
    // go on recording.
    for (const auto& r : requests())
        if (r.http.path == path) out.push_back(r);
    return out;
}

int FakeCommunityServer::count(const QString& path) const
{
    return int(requestsTo(path).size());
}

void FakeCommunityServer::writeMockup(const QString& documentsDir, const QMap<QString, QString>& keyToPath) const
{
    QJsonObject ns;
    for (auto it = keyToPath.cbegin(); it != keyToPath.cend(); ++it) ns.insert(it.key(), baseUrl() + it.value());
    QJsonObject root;
    root.insert("namespace", ns);
    // QSaveFile writes aside and renames on commit(), so a reader sees the old file or the whole
    // new one. The folder has to exist; a failed open is not reported.
    QSaveFile f(documentsDir + "/mockup.json");
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(root).toJson());
        f.commit();
    }
}

// Returns true only when the signature matches, but fills out as far as the text can be read.
// Undecodable base64 leaves it untouched, text without a closing sign field still sets signed_ and
// bodyText, and a wrong signature still fills params, so a test can inspect what was sent.
bool FakeCommunityServer::decodeSignedBody(const QByteArray& base64Text, const QString& secret, CommunityRequest* out)
{
    const QByteArray raw = QByteArray::fromBase64(base64Text, QByteArray::AbortOnBase64DecodingErrors);
    if (raw.isEmpty()) return false;
    const QString text = QString::fromUtf8(raw);
    out->signed_ = true;
    out->bodyText = text;
    // The body is "{" pairs ",\"sign\":\"<md5>\"}"; the signature covers "{" pairs "}".
    const QString marker = QStringLiteral("\"sign\":\"");
    // For {"a":"b","sign":"X"} the marker is found at 9, so pairs takes the 8 characters from 1
    // and then loses its comma, and sign is the single character at 17. The last match is used
    // because an earlier value could contain the marker.
    const qsizetype at = text.lastIndexOf(marker);
    if (!text.startsWith(u'{') || !text.endsWith(QStringLiteral("\"}")) || at < 1) return false;
    QString pairs = text.mid(1, at - 1);
    if (pairs.endsWith(u',')) pairs.chop(1);
    const QString sign = text.mid(at + marker.size(), text.size() - 2 - (at + marker.size()));
    // The hash covers the text as sent, values still percent-encoded; rebuilding it from the
    // parsed object could change order and spacing.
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

FakeHttpResponse FakeCommunityServer::handle(const FakeHttpRequest& r)
{
    CommunityRequest cr;
    cr.http = r;
    const QByteArray type = r.header("Content-Type");
    if (type.startsWith("multipart/form-data")) {
        // One part: the signed parameters travel in its disposition line.
        const qsizetype p = r.body.indexOf(";parameter=\"");
        if (p >= 0) {
            // 12 is the length of the searched text with its quote, so start is the first base64
            // character. The 10, 14 and 9 below skip their own search texts the same way.
            const qsizetype start = p + 12;
            const qsizetype end = r.body.indexOf('"', start);
            decodeSignedBody(r.body.mid(start, end - start), secret_, &cr);
        }
        const qsizetype fn = r.body.indexOf("filename=\"");
        if (fn >= 0) cr.fileName = r.body.mid(fn + 10, r.body.indexOf('"', fn + 10) - fn - 10);
        const qsizetype ct = r.body.indexOf("Content-Type: ");
        // The first blank line ends the part's headers; the file itself may contain more. A
        // Content-Type found after it belongs to the data and is ignored.
        const qsizetype headEnd = r.body.indexOf("\r\n\r\n");
        if (ct >= 0 && headEnd > ct) cr.contentType = r.body.mid(ct + 14, headEnd - ct - 14);
        if (headEnd >= 0) {
            const QByteArray tail = QByteArray("\r\n--") + type.mid(type.indexOf("boundary=") + 9);
            QByteArray rest = r.body.mid(headEnd + 4);
            // The closing delimiter is cut only when the body ends exactly with it; its leading
            // line break is not part of the file.
            if (rest.endsWith(tail)) rest.chop(tail.size());
            cr.fileBytes = rest;
        }
    } else if (r.body.size() >= 2 && r.body.startsWith('"') && r.body.endsWith('"')) {
        // Here the base64 text is the whole body as one quoted string. The size test keeps a lone
        // quote from counting as both ends.
        decodeSignedBody(r.body.mid(1, r.body.size() - 2), secret_, &cr);
    }
    Handler h;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        requests_.push_back(cr);
        // The handler is copied out and run after the lock is released, so it can call on() or
        // requests() without deadlock. Recording comes first, so a request that ends in 404 is
        // counted too.
        h = handlers_.value(cr.http.path);
    }
    if (!h) return FakeHttpResponse::text("not found", 404);
    return h(cr);
}

}  // namespace lv::test
