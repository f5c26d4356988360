#pragma once
// HTTP over QNetworkAccessManager.
//
// HttpClient::perform() runs one request synchronously on the calling thread
// (any thread: it spins its own event loop), with a time limit, a cancel token
// and progress callbacks on that thread. HttpClient::send() runs perform() on
// a global queue and calls back on the queue given (the main queue by default).
#include "platform/dispatch.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace lv {

enum class HttpError { None = 0, TimedOut = -1, NoData = -3, Cancelled = -5, Network = -10 };

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    HttpHeaders headers;
    QByteArray body;
    double timeoutSeconds = 25.0;   // whole request; <= 0 waits without limit
    QString saveToFile;             // when set, a 2xx body goes to this file (atomically), not into `body`
    bool followRedirects = true;
};

struct HttpResponse {
    HttpError error = HttpError::None;
    int statusCode = 0;             // 0 when no reply arrived
    QByteArray body;
    HttpHeaders headers;
    QString errorString;
    bool ok() const { return error == HttpError::None && statusCode >= 200 && statusCode < 300; }
    QByteArray header(const QByteArray& name) const;
};

// Shared flag: cancel() makes the running request end with HttpError::Cancelled.
class HttpCancelToken {
public:
    HttpCancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true); }
    bool isCancelled() const { return flag_->load(); }
private:
    std::shared_ptr<std::atomic<bool>> flag_;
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

class HttpClient {
public:
    static HttpResponse perform(const HttpRequest& request, const HttpCallbacks& callbacks = {},
                                const HttpCancelToken& token = {});
    // Asynchronous: `done` (and progress) run on `callbackQueue`. A cancelled
    // request still calls `done`, with HttpError::Cancelled.
    static HttpCancelToken send(HttpRequest request, std::function<void(const HttpResponse&)> done,
                                QueueRef callbackQueue = DispatchQueue::main(), HttpCallbacks callbacks = {});
};

} // namespace lv
