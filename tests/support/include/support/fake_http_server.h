#pragma once
// A fake HTTP/1.1 server for tests: listens on 127.0.0.1 on an ephemeral port,
// runs in its own thread (so a test may block on a synchronous client), answers
// every request through a handler and records what it received.
//
//   FakeHttpServer server;
//   server.route("/qzpd/Service/login", [](const FakeHttpRequest& r) {
//       return FakeHttpResponse::json(R"({"code":1})");
//   });
//   QUrl u = server.url("/qzpd/Service/login");
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace lv::test {

struct FakeHttpRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QString path;       // decoded path without the query
    QByteArray query;   // raw query (without "?")
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};

struct FakeHttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    double delaySeconds = 0;      // wait before answering
    bool hang = false;            // never answer (time-limit tests)
    bool dropConnection = false;  // close without answering
    bool chunked = false;         // Transfer-Encoding: chunked, in pieces of chunkSize bytes
    bool noLength = false;        // no Content-Length: the body ends when the connection closes
    int chunkSize = 1024;
    bool keepAlive = false;  // keep the connection open for further requests (else it closes)

    static FakeHttpResponse text(QByteArray body, int status = 200);
    static FakeHttpResponse json(QByteArray body, int status = 200);
    static FakeHttpResponse bytes(QByteArray body, QByteArray contentType = "application/octet-stream");
    // The bytes of a file (404 when it cannot be read).
    static FakeHttpResponse file(const QString& path, QByteArray contentType = "application/octet-stream");
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeHttpResponse(const FakeHttpRequest&)>;

    FakeHttpServer();   // starts listening
    ~FakeHttpServer();  // stops the thread
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    quint16 port() const { return port_.load(); }
    QUrl url(const QString& pathAndQuery = "/") const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>"

    // Handler for an exact path (query ignored); the fallback answers the rest
    // (404 by default).
    void route(const QString& path, Handler h);
    void setFallback(Handler h);

    std::vector<FakeHttpRequest> requests() const;
    int requestCount() const;
    void clearRequests();

    // Called on the server thread.
    FakeHttpResponse handle(const FakeHttpRequest& r);

private:
    // Set on the server thread before the constructor returns (atomic: the
    // semaphore that orders the two is Qt's, which the thread build does not see).
    std::atomic<quint16> port_{0};
    QThread* thread_ = nullptr;
    void* worker_ = nullptr;
    mutable std::mutex mutex_;
    QMap<QString, Handler> routes_;
    Handler fallback_;
    std::vector<FakeHttpRequest> requests_;
};

}  // namespace lv::test
