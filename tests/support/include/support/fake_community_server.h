#pragma once
// A fake of the maker's community server for tests, over FakeHttpServer.
// It decodes the signed body of every request (the JSON string of Base64 text,
// or the "parameter" of a multipart upload), checks its signature with the
// test's signing secret, records each request and answers per path: JSON,
// late, not at all, closing the connection, empty or non-JSON bodies, chunked
// replies or replies without a length, files and images.
#include "support/fake_http_server.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

namespace lv::test {

struct CommunityRequest {
    FakeHttpRequest http;
    bool signed_ = false;      // a signed body was found
    bool signatureOk = false;  // and its signature matched the secret
    QString bodyText;          // the decoded body text ("{...,"sign":"..."}")
    QVariantMap params;        // its pairs, values percent-decoded
    QByteArray fileBytes;      // the file of a multipart upload
    QByteArray fileName;
    QByteArray contentType;  // of the upload part
};

class FakeCommunityServer {
public:
    using Handler = std::function<FakeHttpResponse(const CommunityRequest&)>;

    explicit FakeCommunityServer(QString secret);

    QString baseUrl() const { return http_.baseUrl(); }
    QUrl url(const QString& path) const { return http_.url(path); }
    FakeHttpServer& http() { return http_; }

    // Answers requests of `path` (query ignored); unknown paths get 404.
    void on(const QString& path, Handler handler);
    void onJson(const QString& path, const QByteArray& json, double delaySeconds = 0);
    void onResponse(const QString& path, const FakeHttpResponse& response);

    // Answers every community endpoint (the paths of the built-in table) with
    // a reply of the shape that endpoint gives: lists with one entry of each
    // model, new ids, upload addresses. `code` replaces the success code (0,
    // -211, ...), `emptyLists` sends every list empty, `delaySeconds` answers late.
    struct CommunityReplies {
        int code = 1;
        bool emptyLists = false;
        double delaySeconds = 0;
    };
    void serveCommunity(const CommunityReplies& replies);
    // The canned reply body of one community path (as serveCommunity sends it).
    static QByteArray communityReply(const QString& path, const CommunityReplies& replies);

    std::vector<CommunityRequest> requests() const;
    std::vector<CommunityRequest> requestsTo(const QString& path) const;
    int count(const QString& path) const;

    // Writes a "mockup.json" into `documentsDir` that sends every key to this
    // server, at the path given for it.
    void writeMockup(const QString& documentsDir, const QMap<QString, QString>& keyToPath) const;

    // Decodes a signed body text and checks it (also used on its own by tests).
    static bool decodeSignedBody(const QByteArray& base64Text, const QString& secret, CommunityRequest* out);

private:
    FakeHttpResponse handle(const FakeHttpRequest& r);

    QString secret_;
    mutable std::mutex mutex_;
    QMap<QString, Handler> handlers_;
    std::vector<CommunityRequest> requests_;
    // Last, so that it is destroyed first: its thread stops before the state
    // its handler uses goes.
    FakeHttpServer http_;
};

}  // namespace lv::test
