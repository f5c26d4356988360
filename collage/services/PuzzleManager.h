#pragma once
// The collage style library: categories and styles under Library/"puzzle",
// seeded from the shipped "puzzle.zip", updated from the server's style list
// ("GetTemplates") and extended by style packages downloaded on demand.
//
// Files of the library:
//   styleCategories.json   the index: categories {"id","name","displayname","items"}
//   stylesExtension.json   style id text -> install time (seconds since 1970)
//   <category>/!<id>.json  download index of one style
//   <category>/<id>.zip    a package waiting to be unpacked
//   <category>/<style>/    thumbnails, "template_<n>.json" layouts and their images
//
// Folder names come from the index (category and style "name"); every one of
// them is checked as a single safe file-name component before it is joined to
// a path. Names the library writes itself are generated (ids written as text,
// thumbnails named by the digest of their URL). An update reply is checked as
// a whole before anything on disk changes.
//
// Lives on the main thread; seeding, reading, the update merge, package
// installs and thumbnail fetches run in the background and hand their result
// back in one step. Events are signalled (`notified`) and posted under their names
// with the library as sender.
#include "PuzzleLayout.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class GlobalConfig;
class DataSourceController;

namespace lv {
class NotificationCenter;
class Reachability;
namespace server {
class ZNFileDownload;
class ZNMockup;
}  // namespace server
}  // namespace lv

namespace lv::collage {

// Names of the library's notifications.
inline const char* const kPuzzleInitialized = "Initialized";
inline const char* const kPuzzleNewVersionArrived = "newVersionArrived";
inline const char* const kPuzzleUpdating = "Updating";
inline const char* const kPuzzleDownloadDidStart = "downloadDidStart";
inline const char* const kPuzzleDownloadAtPercent = "downloadAtPercent";
inline const char* const kPuzzleDownloadFinished = "downloadFinished";
inline const char* const kPuzzleDownloadFailed = "downloadFailed";
inline const char* const kPuzzleThumbnailDownloaded = "thumbnailDownloaded";
// The payload of a failed install.
inline const char* const kInstallFailedReason = "failed to write file!!!!";

// Download status of this run.
enum class DownloadStatus { None = 0, Downloading = 1, Failed = 2, Cancelled = 3 };

// ---- The update merge, on its own for tests ----

struct MergeInput {
    QVariantList local;   // the library's categories (with "items")
    QVariant serverList;  // the reply's "list"
    bool refreshBigThumbs = false;
    int today = 0;  // yyyymmdd
    QString root;
};
struct MergeResult {
    QVariantList categories;
    QVariantMap newTags;  // category id text -> 1.0
    bool newStyle = false;
    bool changed = false;
};
// Checks the whole reply, then changes the files; none when the reply is
// rejected (nothing on disk changed then).
std::optional<MergeResult> mergeUpdate(const MergeInput& in, QString* why = nullptr);
// The library as stored under `root`: its categories with the styles still
// live on `today` (each given its "path", inside `root`), and the install
// times. Expired styles' download indexes, packages and install times are
// removed; entries naming a folder outside the library are left out.
struct StoredLibrary {
    QVariantList categories;
    QVariantMap extensions;
};
StoredLibrary readStoredLibrary(const QString& root, int today);
// Live styles (expireddate 0 or not before today), non-promotions first, each
// group by publishdate ascending.
QVariantList sortStyles(const QVariantList& styles, int today);
// "%d" of a name or URL pattern replaced by the number, as text.
QString fillCount(const QString& pattern, int count);

class PuzzleManager : public QObject {
    Q_OBJECT
public:
    using CatalogueFetcher = std::function<void(std::function<void(int code, const QVariantMap& reply)>)>;
    struct Services {
        GlobalConfig* settings = nullptr;             // keys 21..30
        DataSourceController* workflow = nullptr;     // cellular permission
        NotificationCenter* notifications = nullptr;  // null: notices by signal only
        Reachability* reachability = nullptr;         // null: Wi-Fi
        QString root;                                 // empty: Library/"puzzle"
        QString seedArchive;                          // empty: the bundle's "puzzle.zip"
        std::function<int()> trayCount;               // photos in the collage tray
        std::function<int32_t()> today;               // null: the local date
        CatalogueFetcher fetchCatalogue;              // null: the older client's "GetTemplates"
        // The table of that call; null: the built-in addresses.
        std::shared_ptr<const server::ZNMockup> endpoints;
        // Asks whether to download over the cellular network; answer(true) goes on.
        std::function<void(std::function<void(bool)> answer)> askCellular;
        std::function<void()> showNoNetwork;
    };

    explicit PuzzleManager(Services services, QObject* parent = nullptr);
    ~PuzzleManager() override;

    QString puzzleRootPath() const { return root_; }
    void start() {}
    bool isInitialized() const { return initialized_; }
    bool isUpdating() const { return updating_; }
    const QVariantList& styleCategories() const { return categories_; }

    // ---- questions about a style ----
    bool needDownload(const QVariantMap& style) const;
    bool isNewStyle(const QVariantMap& style) const;
    double downloadedDate(const QVariantMap& style) const;
    // The style the editor starts with; categoryIndex gets its category's position.
    std::optional<QVariantMap> getStartStyle(int* categoryIndex) const;
    // Thumbnails: null while being fetched (thumbnailDownloaded follows).
    QImage getStyleThumbnail(const QVariantMap& style, int num);
    QImage getStyleBigThumbnail(const QVariantMap& style, int num);
    // Large previews are fetched only over Wi-Fi (no reachability given: Wi-Fi).
    bool fetchesLargePreviews() const;

    // ---- updates ----
    void tryUpdate();

    // ---- packages ----
    void startDownloadWithStyle(const QVariantMap& style, std::function<void(bool started)> completion = {});
    server::ZNFileDownload* downloadWithStyle(const QVariantMap& style);
    void cancelDownloadWithStyle(const QVariantMap& style);
    bool isDownloading(const QVariantMap& style) const { return status(style) == DownloadStatus::Downloading; }
    bool isDownloadFailed(const QVariantMap& style) const { return status(style) == DownloadStatus::Failed; }
    bool isDownloadCancelled(const QVariantMap& style) const { return status(style) == DownloadStatus::Cancelled; }
    int isDownloadingPercent(const QVariantMap& style) const;

    // ---- notifications ----
    static QVariant getKeyWithNotification(const QVariantMap& userInfo) { return userInfo.value("id"); }
    static QVariant getPayloadWithNotification(const QVariantMap& userInfo) { return userInfo.value("payload"); }
    // The style record of a category folder name and id in the current library.
    std::optional<QVariantMap> findStyle(const QString& categoryName, const QVariant& id) const;

signals:
    // name: one of the notification names; userInfo {"id","categroyname","payload"}.
    void notified(const QString& name, const QVariantMap& userInfo);
    // The library became initialised, also when it stayed empty (seeding gave
    // up), which posts no notification.
    void initializedChanged();

private:
    struct Download;
    DownloadStatus status(const QVariantMap& style) const;
    void seedOrRead();
    void publishLibrary(QVariantList categories, QVariantMap extensions);
    void tryUpdatePuzzleLibrary();
    void postNotification(const QString& name, const QVariant& key, const QString& categoryName,
                          const QVariant& payload = {});
    void onProgress(const QString& id, float fraction);
    void onFinished(const QString& id, const QByteArray& data);
    void onFailed(const QString& id, const std::optional<QString>& reason);
    QImage thumbnail(const QVariantMap& style, int num, bool big);
    int32_t today() const;

    Services s_;
    QString root_;
    bool initialized_ = false;
    bool updating_ = false;
    QVariantList categories_;
    QVariantMap extensions_;  // style id text -> install time
    QHash<QString, std::shared_ptr<Download>> downloading_;
    QHash<QString, QVariantMap> downloadingConfig_;
    QSet<QString> downloadingThumbnail_;
    std::shared_ptr<std::mutex> lock_;
};

}  // namespace lv::collage
