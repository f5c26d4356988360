#pragma once
// HTTP over QNetworkAccessManager, one manager per thread (connections to a
// host are kept open and reused between requests of that thread).
//
// HttpClient::send() starts a request on the thread of a context object and
// delivers the reply (and progress) to that context; HttpCall::abort() ends it
// at once. Nothing is delivered once the context is destroyed, and the
// exchange is aborted then. HttpClient::perform() is the blocking form for
// code that already runs on a worker thread (the task requests): it spins its
// own event loop on the calling thread.
//
// Any HTTP status of 400 or more is an error (HttpError::Status): its body is
// never handed on as data, nor written to a file. Transport failures keep
// their own code.
#include "platform/dispatch.h"

#include <QObject>
#include <QPointer>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

#include <atomic>
#include <functional>
#include <memory>

namespace lv {

enum class HttpError {
    None = 0,
    TimedOut = -1,
    NoData = -3,  // the body could not be kept (file write failed)
    Cancelled = -5,
    Network = -10,  // any other transport failure (connection dropped, protocol)
    ConnectionRefused = -11,
    HostNotFound = -12,
    Tls = -13,               // TLS handshake or certificate failure
    TooManyRedirects = -14,  // a redirect loop, or a redirect to a less safe scheme
    TooLarge = -15,          // the body passed HttpRequest::maxBodyBytes
    Status = -16,            // the server answered with status 400 or more
};
// A short English name of the error, for logs.
const char* httpErrorName(HttpError e);

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    HttpHeaders headers;
    QByteArray body;
    double timeoutSeconds = 25.0;  // whole request; <= 0 waits without limit
    QString saveToFile;            // when set, a 2xx body goes to this file (atomically), not into `body`
    bool followRedirects = true;
    // Largest body accepted (0: no limit). Checked where the bytes arrive, as
    // they arrive (and against an announced length): a longer reply is aborted
    // with HttpError::TooLarge, and never held in memory whole.
    qint64 maxBodyBytes = 0;
};

struct HttpResponse {
    HttpError error = HttpError::None;
    int statusCode = 0;        // 0 when no reply arrived
    QByteArray body;           // empty on every error
    qint64 bytesReceived = 0;  // body bytes taken from the connection
    HttpHeaders headers;
    QString errorString;
    bool ok() const { return error == HttpError::None && statusCode >= 200 && statusCode < 300; }
    QByteArray header(const QByteArray& name) const;
};

// Shared by the caller and a blocking exchange: cancel() makes it end with
// HttpError::Cancelled at once, from any thread.
class HttpCancelToken {
public:
    HttpCancelToken();
    void cancel() const;
    bool isCancelled() const;

private:
    friend class HttpClient;
    struct State;
    std::shared_ptr<State> state_;
};

using HttpProgress = std::function<void(qint64 done, qint64 total)>;  // total -1 when unknown

struct HttpCallbacks {
    HttpProgress downloadProgress;
    HttpProgress uploadProgress;
};

// A multipart/form-data body: text fields and files, in the order added.
class MultipartBody {
public:
    explicit MultipartBody(QByteArray boundary = {});
    void addField(const QByteArray& name, const QByteArray& value);
    void addFile(const QByteArray& name, const QByteArray& fileName, const QByteArray& contentType,
                 const QByteArray& data);
    QByteArray contentType() const { return "multipart/form-data; boundary=" + boundary_; }
    QByteArray body() const { return body_ + "--" + boundary_ + "--\r\n"; }
    QByteArray boundary() const { return boundary_; }
    // Puts body and Content-Type into a POST request.
    void applyTo(HttpRequest& request) const;

private:
    QByteArray boundary_;
    QByteArray body_;
};

// Handle of an asynchronous exchange; copies share it.
class HttpCall {
public:
    HttpCall();
    // Ends the exchange (from any thread); `done` follows with HttpError::Cancelled
    // unless it already ran or the context died.
    void abort() const;
    bool isFinished() const;

private:
    friend class HttpClient;
    struct State;
    std::shared_ptr<State> state_;
};

class HttpClient {
public:
    using Done = std::function<void(const HttpResponse&)>;

    // The blocking form: runs the exchange on the calling thread. `token`
    // cancels it from another thread (the exchange is aborted at once).
    static HttpResponse perform(const HttpRequest& request, const HttpCallbacks& callbacks = {},
                                const HttpCancelToken& token = {});
    // Starts the exchange on the thread of `context` (whose event loop must
    // run), and calls `done` (and progress) there.
    static HttpCall send(HttpRequest request, QObject* context, Done done, HttpCallbacks callbacks = {});

    // The calling thread's network manager (made on first use, deleted with the thread).
    static QNetworkAccessManager* threadManager();
};

// True for "localhost" and the loopback addresses (127.0.0.0/8, ::1): a
// server on this machine.
bool isLoopbackHost(const QString& host);

}  // namespace lv
