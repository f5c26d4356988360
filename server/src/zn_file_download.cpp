#include "server/zn_file_download.h"

#include "platform/dispatch.h"

#include <QUrl>

namespace lv::server {

std::shared_ptr<ZNFileDownload> ZNFileDownload::create() {
    return std::shared_ptr<ZNFileDownload>(new ZNFileDownload());
}

void ZNFileDownload::fail(const std::optional<QString>& reason) {
    if (delegate) delegate->dataDownloadFailed(this, reason);
}

bool ZNFileDownload::startDownloadWithUrl(const QString& text) {
    if (text.isEmpty()) return false;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        fail(QStringLiteral("Could not create URL from string %1").arg(text));
        return false;
    }
    if (open_) cancel();

    HttpRequest request;
    request.url = url;
    request.method = "GET";
    request.timeoutSeconds = kTimeLimit;

    urlString_ = text;
    received_ = 0;
    open_ = true;
    const quint64 gen = ++generation_;
    std::weak_ptr<ZNFileDownload> weak = weak_from_this();
    HttpCallbacks callbacks;
    callbacks.downloadProgress = [weak, gen](qint64 done, qint64 total) {
        auto self = weak.lock();
        if (!self || !self->open_ || self->generation_ != gen || done <= 0) return;
        if (done > kMaxBytes) {
            self->fail(QStringLiteral("Failed Connection"));
            if (self->connection_) self->connection_->cancel();
            self->cleanup();
            return;
        }
        self->received_ = done;
        // A reply without a length (chunked) is accepted; its progress is unknown.
        const float fraction = total > 0 ? float(double(done) / double(total)) : kUnknownProgress;
        if (self->delegate) self->delegate->dataDownload(self.get(), fraction);
    };
    connection_ = HttpClient::send(
        request,
        [weak, gen](const HttpResponse& reply) {
            auto self = weak.lock();
            if (!self || !self->open_ || self->generation_ != gen) return;
            if (reply.error != HttpError::None) {
                self->fail(QStringLiteral("Failed Connection"));
                self->cleanup();
                return;
            }
            ZNFileDownloadDelegate* d = self->delegate;
            const QByteArray data = reply.body;
            self->cleanup();
            if (d) d->didFinished(self.get(), data);
        },
        DispatchQueue::main(), callbacks);
    return true;
}

void ZNFileDownload::cancel() {
    if (!open_) return;
    fail(std::nullopt);
    if (connection_) connection_->cancel();
    cleanup();
}

void ZNFileDownload::cleanup() {
    open_ = false;
    ++generation_;
    connection_.reset();
    received_ = 0;
    urlString_.clear();
}

LVDownloadImageRequest::LVDownloadImageRequest() { setTimeout(kWait); }
LVDownloadImageRequest::LVDownloadImageRequest(QString u) : url(std::move(u)) { setTimeout(kWait); }

std::optional<HttpRequest> LVDownloadImageRequest::prepare() {
    if (url.isEmpty()) return std::nullopt;
    const QUrl u(url);
    if (!u.isValid() || u.scheme().isEmpty()) return std::nullopt;
    HttpRequest r;
    r.url = u;
    r.method = "GET";
    r.timeoutSeconds = 60.0;  // the platform's default; the task waits kWait
    return r;
}

} // namespace lv::server
