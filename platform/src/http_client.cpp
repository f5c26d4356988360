#include "platform/http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>

namespace lv {

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

MultipartBody::MultipartBody(QByteArray boundary) : boundary_(std::move(boundary)) {
    if (boundary_.isEmpty())
        boundary_ = "----LumviBoundary" + QUuid::createUuid().toRfc4122().toHex();
}

void MultipartBody::addField(const QByteArray& name, const QByteArray& value) {
    body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

void MultipartBody::addFile(const QByteArray& name, const QByteArray& fileName, const QByteArray& contentType,
                            const QByteArray& data) {
    body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
             "\"\r\nContent-Type: " + contentType + "\r\n\r\n" + data + "\r\n";
}

void MultipartBody::applyTo(HttpRequest& request) const {
    request.method = "POST";
    request.body = body();
    for (auto it = request.headers.begin(); it != request.headers.end();) {
        if (it->first.compare("Content-Type", Qt::CaseInsensitive) == 0) it = request.headers.erase(it);
        else ++it;
    }
    request.headers.append(qMakePair(QByteArray("Content-Type"), contentType()));
}

HttpResponse HttpClient::perform(const HttpRequest& request, const HttpCallbacks& callbacks,
                                 const HttpCancelToken& token) {
    HttpResponse response;
    if (token.isCancelled()) {
        response.error = HttpError::Cancelled;
        response.errorString = "cancelled";
        return response;
    }
    QNetworkAccessManager nam;
    QNetworkRequest req(request.url);
    for (const auto& [k, v] : request.headers) req.setRawHeader(k, v);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                             : QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = nam.sendCustomRequest(req, request.method, request.body);

    std::unique_ptr<QSaveFile> out;
    bool writeFailed = false;
    if (!request.saveToFile.isEmpty()) {
        QDir().mkpath(QFileInfo(request.saveToFile).absolutePath());
        out = std::make_unique<QSaveFile>(request.saveToFile);
        if (!out->open(QIODevice::WriteOnly)) writeFailed = true;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
            QByteArray chunk = reply->readAll();
            if (!writeFailed && out->write(chunk) != chunk.size()) writeFailed = true;
        });
    }

    QEventLoop loop;
    bool timedOut = false, cancelled = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (callbacks.downloadProgress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [&](qint64 d, qint64 t) { callbacks.downloadProgress(d, t); });
    if (callbacks.uploadProgress)
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [&](qint64 d, qint64 t) { callbacks.uploadProgress(d, t); });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] { timedOut = true; reply->abort(); });
    if (request.timeoutSeconds > 0) deadline.start(int(request.timeoutSeconds * 1000));
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, reply, [&] {
        if (token.isCancelled()) { cancelled = true; reply->abort(); }
    });
    cancelPoll.start(20);
    if (!reply->isFinished()) loop.exec();
    deadline.stop();
    cancelPoll.stop();

    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
    if (out) {
        QByteArray rest = reply->readAll();
        if (!writeFailed && out->write(rest) != rest.size()) writeFailed = true;
    } else {
        response.body = reply->readAll();
    }

    if (cancelled) {
        response.error = HttpError::Cancelled;
        response.errorString = "cancelled";
    } else if (timedOut) {
        response.error = HttpError::TimedOut;
        response.errorString = "timed out";
    } else if (reply->error() != QNetworkReply::NoError && response.statusCode == 0) {
        response.error = HttpError::Network;
        response.errorString = reply->errorString();
    }
    if (out) {
        bool good = response.error == HttpError::None && response.ok() && !writeFailed;
        if (good) good = out->commit();
        else out->cancelWriting();
        if (!good && response.error == HttpError::None && response.ok()) {
            response.error = HttpError::NoData;
            response.errorString = "cannot write " + request.saveToFile;
        }
    }
    delete reply;
    return response;
}

HttpCancelToken HttpClient::send(HttpRequest request, std::function<void(const HttpResponse&)> done,
                                 QueueRef callbackQueue, HttpCallbacks callbacks) {
    HttpCancelToken token;
    if (!callbackQueue) callbackQueue = DispatchQueue::main();
    auto hop = [callbackQueue](HttpProgress p) -> HttpProgress {
        if (!p) return {};
        return [callbackQueue, p](qint64 d, qint64 t) { callbackQueue->async([p, d, t] { p(d, t); }); };
    };
    HttpCallbacks onWorker{hop(callbacks.downloadProgress), hop(callbacks.uploadProgress)};
    DispatchQueue::global()->async([request = std::move(request), done = std::move(done), callbackQueue, onWorker,
                                    token] {
        HttpResponse r = perform(request, onWorker, token);
        if (done) callbackQueue->async([done, r] { done(r); });
    });
    return token;
}

} // namespace lv
