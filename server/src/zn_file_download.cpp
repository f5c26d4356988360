#include "server/zn_file_download.h"

#include <QUrl>

namespace lv::server {

ZNFileDownload::ZNFileDownload(QObject* parent) : QObject(parent) {}
ZNFileDownload::~ZNFileDownload() = default;

std::shared_ptr<ZNFileDownload> ZNFileDownload::create()
{
    return std::shared_ptr<ZNFileDownload>(new ZNFileDownload());
}

void ZNFileDownload::fail(const std::optional<QString>& reason)
{
    if (delegate) delegate->dataDownloadFailed(this, reason);
    emit failed(reason.value_or(QString()), !reason.has_value());
}

bool ZNFileDownload::startDownloadWithUrl(const QString& text)
{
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
    // Progress and outcome come back to this object (nothing after it is gone).
    HttpCallbacks callbacks;
    callbacks.downloadProgress = [this, gen](qint64 done, qint64 total) {
        if (!open_ || generation_ != gen || done <= 0) return;
        received_ = done;
        // A reply without a length (chunked) is accepted; its progress is unknown.
        const float fraction = total > 0 ? float(double(done) / double(total)) : kUnknownProgress;
        if (delegate) delegate->dataDownload(this, fraction);
        emit progressed(fraction);
    };
    connection_ = HttpClient::send(
        request, this,
        [this, gen](const HttpResponse& reply) {
            if (!open_ || generation_ != gen) return;
            if (reply.error != HttpError::None) {
                fail(QStringLiteral("Failed Connection"));
                cleanup();
                return;
            }
            ZNFileDownloadDelegate* d = delegate;
            const QByteArray data = reply.body;
            cleanup();
            if (d) d->didFinished(this, data);
            emit finished(data);
        },
        callbacks);
    return true;
}

void ZNFileDownload::cancel()
{
    if (!open_) return;
    fail(std::nullopt);
    cleanup();
}

void ZNFileDownload::cleanup()
{
    std::optional<HttpCall> call = std::move(connection_);
    open_ = false;
    ++generation_;  // the outcome of the ended exchange is ignored
    connection_.reset();
    received_ = 0;
    urlString_.clear();
    if (call) call->abort();
}

LVDownloadImageRequest::LVDownloadImageRequest()
{
    setTimeout(kWait);
}
LVDownloadImageRequest::LVDownloadImageRequest(QString u) : url(std::move(u))
{
    setTimeout(kWait);
}

std::optional<HttpRequest> LVDownloadImageRequest::prepare()
{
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

}  // namespace lv::server
