#pragma once
// Whole-file downloads into memory: ZNFileDownload on the main thread with a
// delegate, LVDownloadImageRequest as a task request on a worker thread.
#include "server/lvs_connect_request.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace lv::server {

class ZNFileDownload;

// Every operation is optional: the defaults do nothing.
class ZNFileDownloadDelegate {
public:
    virtual ~ZNFileDownloadDelegate() = default;
    // The fraction received so far (0..1), or a negative number when the
    // server did not announce the length.
    virtual void dataDownload(ZNFileDownload* download, float atPercent) {}
    virtual void didFinished(ZNFileDownload* download, const QByteArray& data) {}
    // reason: none after cancel().
    virtual void dataDownloadFailed(ZNFileDownload* download, const std::optional<QString>& reason) {}
};

class ZNFileDownload : public std::enable_shared_from_this<ZNFileDownload> {
public:
    static constexpr double kTimeLimit = 25.0;
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;
    // Reported (as the fraction) while the length is unknown.
    static constexpr float kUnknownProgress = -1.0f;

    static std::shared_ptr<ZNFileDownload> create();

    ZNFileDownloadDelegate* delegate = nullptr;  // not owned

    bool startDownloadWithUrl(const QString& url);
    void cancel();
    void cleanup();

    const QString& urlString() const { return urlString_; }
    bool isOpen() const { return open_; }
    // The largest body accepted (kMaxBytes unless set); a longer one fails the download.
    void setMaxBytes(qint64 bytes) { maxBytes_ = bytes > 0 ? bytes : kMaxBytes; }
    qint64 maxBytes() const { return maxBytes_; }

    ~ZNFileDownload();

private:
    ZNFileDownload();
    void fail(const std::optional<QString>& reason);

    // The exchanges' context: the delegate is called on the thread that started the download.
    std::unique_ptr<QObject> context_;
    bool open_ = false;
    quint64 generation_ = 0;  // callbacks of an ended download are ignored
    qint64 maxBytes_ = kMaxBytes;
    std::optional<HttpCall> connection_;
    qint64 received_ = 0;
    QString urlString_;
};

class LVDownloadImageRequest : public LVSURLConnectTaskReqest {
public:
    static constexpr double kWait = 30.0;
    LVDownloadImageRequest();
    explicit LVDownloadImageRequest(QString url);

    QString url;

    std::optional<HttpRequest> prepare() override;
};

} // namespace lv::server
