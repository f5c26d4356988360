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

// A QObject: besides the delegate, each outcome is signalled (progressed,
// finished, failed) on the thread that started the download.
class ZNFileDownload : public QObject {
    Q_OBJECT
public:
    static constexpr double kTimeLimit = 25.0;
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;
    // Reported (as the fraction) while the length is unknown.
    static constexpr float kUnknownProgress = -1.0f;

    explicit ZNFileDownload(QObject* parent = nullptr);
    ~ZNFileDownload() override;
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

signals:
    void progressed(float atPercent);
    void finished(const QByteArray& data);
    // cancelled: ended by cancel() (no reason is given then).
    void failed(const QString& reason, bool cancelled);

private:
    void fail(const std::optional<QString>& reason);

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

}  // namespace lv::server
