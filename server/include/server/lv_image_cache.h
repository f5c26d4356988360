#pragma once
// Image caches of the community pictures: downloaded bytes on disk across runs
// (JSON index, least recently used eviction), decoded images in memory.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lv {
class NotificationCenter;
}

namespace lv::server {

// One entry of the disk cache.
struct LVImageCacheInfo {
    int32_t ContentSize = 0;
    QString url;
    QString localName;

    static LVImageCacheInfo initWithDictionary(const QVariantMap& dict);
    QVariantMap toDictionary() const;
};

class LVImageCache : public std::enable_shared_from_this<LVImageCache> {
public:
    static constexpr int kEvictAboveCount = 100;  // more entries than this evicts
    static constexpr int kKeepCountAfterEviction = 33;
    static constexpr int64_t kMaxTotalBytes = 20971520;  // 20 MiB

    // Library/"lvImageCache", made with its parents when missing.
    static QString RootPath();

    // A cache over another folder (tests, tools). Reads "Index.json" there.
    static std::shared_ptr<LVImageCache> createAt(const QString& folder);

    // The stored bytes of an address, or none. A hit becomes the most recently used.
    std::optional<QByteArray> getImageData(const QString& url);
    // Stores the bytes under the address unless it is listed already.
    void addImageData(const QByteArray& data, const QString& url);
    // Writes the index file when it is out of date.
    void saveConfig();

    // Inspection for tests and tools.
    std::vector<LVImageCacheInfo> entries() const;
    int64_t totalSize() const;
    QString folder() const { return folder_; }
    // Waits until the index writes and file deletions queued so far are done.
    void waitForBackgroundWork();

    static bool isGeneratedName(const QString& name);

private:
    explicit LVImageCache(QString folder);
    void load();
    void queueJob(bool background, std::function<void(LVImageCache&)> job);

    QString folder_;
    mutable std::mutex mLock;
    std::vector<LVImageCacheInfo> mImageInfoList;  // least recently used first
    int64_t mImageContentSize = 0;
    bool mSaved = true;
    std::mutex writeLock_;  // one index write at a time

    std::mutex jobsMutex_;
    std::condition_variable jobsDone_;
    int pendingJobs_ = 0;
};

// The low-memory warning of the application; the shared memory cache empties
// itself when it is posted.
inline constexpr const char* kMemoryWarningNotification = "Application.DidReceiveMemoryWarning";

// One entry of the memory cache.
struct UIImageCacheInfo {
    QString url;
    QImage image;
    int64_t imageSize = 0;
};

// Decoded images in memory; used on its own (main) thread.
class UIImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kMaxImageBytes = 4194304;  // 4 MiB
    static constexpr int kMaxCountBeforeAdd = 19;
    static constexpr int64_t kMaxTotalBytes = 16777216;  // 16 MiB
    static constexpr int kKeepCountWithNew = 5;
    static constexpr int64_t kKeepBytesWithNew = 5592405;  // a third of 16 MiB

    explicit UIImageCache(QObject* parent = nullptr);
    ~UIImageCache() override;

    // Empties the cache whenever kMemoryWarningNotification is posted on
    // `center` (which must outlive the cache).
    void observeMemoryWarnings(NotificationCenter* center);

    std::optional<QImage> getImage(const QString& url);
    void addImage(const QImage& image, const QString& url);
    // Empties the cache; from another thread it is queued to the cache's thread.
    void cleanup();

    int count() const { return int(mImageCache.size()); }
    int64_t totalSize() const { return mTotalImageSize; }
    std::vector<QString> urls() const;

    // The byte size an image is counted with: height times bytes per row.
    static int64_t sizeOf(const QImage& image);

private:
    std::vector<UIImageCacheInfo> mImageCache;  // least recently used first
    int64_t mTotalImageSize = 0;
    NotificationCenter* warnings_ = nullptr;
};

}  // namespace lv::server
