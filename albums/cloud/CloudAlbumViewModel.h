#pragma once
// The cloud album's and the own album's decisions, over the cloud-album
// manager: what the cloud album shows (the not-bound cover, a message or the
// months of files), the own album's months and rows, and the network check
// before the cloud album opens.
#include "services/QCOManager.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace lv::albums {

class CloudAlbumViewModel : public QObject {
    Q_OBJECT
public:
    enum class Content { Cover, Message, Months };
    explicit CloudAlbumViewModel(QCOManager* manager, QObject* parent = nullptr);

    Content content() const { return content_; }
    QString message() const { return message_; }
    QList<MonthKey> months() const { return months_; }
    QList<lv::cloud::CloudEntry> files(int section) const;
    // "%04d-%02d (%d张)"
    QString header(int section) const;
    // Rows of a month of n files: three files a row.
    static int rowsForFiles(int n) { return (n + 2) / 3; }
    // The failure text: the service's message and its number.
    static QString errorText(const QString& errmsg, int code);

    void update();  // cover, then content
    void logoffClick();

signals:
    void changed();

private:
    QPointer<QCOManager> manager_;
    Content content_ = Content::Cover;
    QString message_;
    QList<MonthKey> months_;
    QMap<MonthKey, QList<lv::cloud::CloudEntry>> grouped_;
};

class TamAlbumViewModel : public QObject {
    Q_OBJECT
public:
    enum class Content { Loading, Denied, Months };
    struct Services {
        QCOManager* manager = nullptr;
        std::function<int()> networkStatus;       // 0 none, 1 Wi-Fi, 2 cellular
        std::function<int()> cellularPermission;  // the workflow state's wwanAuthStatus
    };
    explicit TamAlbumViewModel(Services services, QObject* parent = nullptr);

    Content content() const { return content_; }
    QList<MonthKey> months() const { return months_; }
    QList<lv::PhotoAsset> photos(int section) const;
    // "%04d-%02d (%d张)"
    QString header(int section) const;
    // Header plus one row per four photos (2 for up to four, none too).
    static int rowsForPhotos(int n) { return n <= 4 ? 2 : (n + 3) / 4 + 1; }

    void loadAlbum();
    // What the cloud button may do: 0 no (offline alert), 1 go on, 2 ask first (cellular).
    int networkCheck() const;

signals:
    void changed();

private:
    Services s_;
    Content content_ = Content::Loading;
    QList<MonthKey> months_;
    QMap<MonthKey, QList<lv::PhotoAsset>> grouped_;
};

}  // namespace lv::albums
