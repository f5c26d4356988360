#include "server/zn_file_download.h"


#include <QUrl>

namespace lv::server {

ZNFileDownload::ZNFileDownload() : context_(std::make_unique<QObject>()) {}
ZNFileDownload::~ZNFileDownload() = default;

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
    // The cap holds where the bytes arrive, however busy this thread is.
    request.maxBodyBytes = maxBytes_;

    urlString_ = text;
    received_ = 0;
    open_ = true;
    const quint64 gen = ++generation_;
    std::weak_ptr<ZNFileDownload> weak = weak_from_this();
    HttpCallbacks callbacks;
    callbacks.downloadProgress = [weak, gen](qint64 done, qint64 total) {
        auto self = weak.lock();
        if (!self || !self->open_ || self->generation_ != gen || done <= 0) return;
        self->received_ = done;
        // A reply without a length (chunked) is accepted; its progress is unknown.
        const float fraction = total > 0 ? float(double(done) / double(total)) : kUnknownProgress;
        if (self->delegate) self->delegate->dataDownload(self.get(), fraction);
    };
    connection_ = HttpClient::send(
        request, context_.get(),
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
        callbacks);
    return true;
}

void ZNFileDownload::cancel() {
    if (!open_) return;
    fail(std::nullopt);
    cleanup();
}

void ZNFileDownload::cleanup() {
    std::optional<HttpCall> call = std::move(connection_);
    open_ = false;
    ++generation_;  // the outcome of the ended exchange is ignored
    connection_.reset();
    received_ = 0;
    urlString_.clear();
    if (call) call->abort();
}

LVDownloadImageRequest::LVDownloadImageRequest() { setTimeout(kWait); }
LVDownloadImageRequest::LVDownloadImageRequest(QString u) : url(std::move(u)) { setTimeout(kWait); }

std::optional<HttpRequest> LVDownloadImageRequest::prepare() {
    if (url.isEmpty()) return std::nullopt;
    // Only web addresses: no local files or other schemes through an image address.
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return std::nullopt;
    HttpRequest r;
    r.url = u;
    r.method = "GET";
    r.timeoutSeconds = 60.0;  // the platform's default; the task waits kWait
    return r;
}

} // namespace lv::server
