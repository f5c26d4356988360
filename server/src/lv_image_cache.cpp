/*
 * Stores images by address in two caches: one on disk, with a JSON index beside the image files,
 * and one in memory holding decoded images. Both lists run from least to most recently used, so a
 * hit moves its entry to the end and eviction takes from the front. The disk cache changes its
 * list under mLock, marks the index unsaved and leaves the index writing to queued jobs, which
 * call saveConfig. The memory cache has no lock and belongs to the thread of its QObject.
 */
#include "server/lv_image_cache.h"

#include "server_support.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <algorithm>

namespace lv::server {

// ---- LVImageCacheInfo ---------------------------------------------------------

LVImageCacheInfo LVImageCacheInfo::initWithDictionary(const QVariantMap& dict)
{
    LVImageCacheInfo info;
    const QVariant size = dict.value(QStringLiteral("ContentSize"));
    bool ok = false;
    const double d = size.toDouble(&ok);
    // The range is checked before the cast, because converting a double outside int32_t is
    // undefined. A size of 2048.7 becomes 2048, while "abc", -5 and 3e9 all become 0.
    info.ContentSize = (ok && d > 0 && d < 2147483647.0) ? int32_t(d) : 0;
    const QVariant url = dict.value(QStringLiteral("url"));
    const QVariant name = dict.value(QStringLiteral("localName"));
    if (url.typeId() == QMetaType::QString) info.url = url.toString();
    if (name.typeId() == QMetaType::QString) info.localName = name.toString();
    return info;
}

QVariantMap LVImageCacheInfo::toDictionary() const
{
    // These keys must match the ones initWithDictionary reads, or a saved index would lose its
    // entries at the next load.
    return {{QStringLiteral("ContentSize"), ContentSize},
            {QStringLiteral("url"), url.isNull() ? QString(QLatin1String("")) : url},
            {QStringLiteral("localName"), localName.isNull() ? QString(QLatin1String("")) : localName}};
}

// ---- LVImageCache -------------------------------------------------------------

namespace {
// Does not have the form of a generated name, so no image file can take its place.
const QString kIndexName = QStringLiteral("Index.json");
}  // namespace

bool LVImageCache::isGeneratedName(const QString& name)
{
    // File names are UUID texts this cache made itself; anything else in the
    // index (a path, "..", a separator) is never used as a file name.
    static const QRegularExpression re(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // Both letter cases pass, but a UUID in braces does not, which is why addImageData asks for
    // the form without them.
    return re.match(name).hasMatch();
}

QString LVImageCache::RootPath()
{
    const QString path = support::libraryPath() + QStringLiteral("/lvImageCache");
    QDir().mkpath(path);
    return path;
}

std::shared_ptr<LVImageCache> LVImageCache::createAt(const QString& folder)
{
    // The cache must be owned by a shared_ptr before any job is queued, since queueJob reaches it
    // through weak_from_this.
    std::shared_ptr<LVImageCache> cache(new LVImageCache(folder));
    cache->load();
    return cache;
}

LVImageCache::LVImageCache(QString folder) : folder_(std::move(folder))
{
    QDir().mkpath(folder_);
}

void LVImageCache::load()
{
    // A missing index, or one that is not a JSON array, leaves an empty list that counts as saved.
    QFile f(QDir(folder_).filePath(kIndexName));
    std::vector<LVImageCacheInfo> list;
    bool droppedAny = false;
    qsizetype seen = 0;
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (doc.isArray()) {
            for (const QJsonValue& v : doc.array()) {
                ++seen;
                if (!v.isObject()) continue;
                LVImageCacheInfo info = LVImageCacheInfo::initWithDictionary(v.toObject().toVariantMap());
                if (info.url.isEmpty() || !isGeneratedName(info.localName)) continue;
                // The first entry of an address wins, so the list holds an address once and the
                // lookups can stop at the first match.
                const bool dup =
                    std::any_of(list.begin(), list.end(), [&](const LVImageCacheInfo& e) { return e.url == info.url; });
                if (dup) continue;
                // An entry without its file would make addImageData believe the address is already
                // stored.
                if (!QFileInfo::exists(QDir(folder_).filePath(info.localName))) continue;
                list.push_back(std::move(info));
            }
            // With five elements, one not an object and one repeating an address, seen is 5 and
            // the list has 3, so the index is rewritten by the next saveConfig.
            droppedAny = seen != qsizetype(list.size());
        }
    }
    std::lock_guard<std::mutex> lock(mLock);
    mImageInfoList = std::move(list);
    mImageContentSize = 0;
    for (const auto& e : mImageInfoList) mImageContentSize += e.ContentSize;
    // Entries that were dropped leave the index out of date until the next write.
    mSaved = !droppedAny;
}

void LVImageCache::queueJob(bool background, std::function<void(LVImageCache&)> job)
{
    {
        // Counted before the job is handed over, so a wait that starts right after this call
        // already includes it.
        std::lock_guard<std::mutex> lk(jobsMutex_);
        ++pendingJobs_;
    }
    // A waiting job holds only a weak reference and so does not keep the cache alive; if the cache
    // is gone by then, the job is skipped.
    std::weak_ptr<LVImageCache> weak = weak_from_this();
    // The counter lives as long as the job needs it even if the cache goes away.
    runInBackground(
        [weak, job = std::move(job)]() {
            if (auto self = weak.lock()) {
                job(*self);
                // Declared after self, so the mutex is released before self, which may be the last
                // reference, lets go of the cache.
                std::lock_guard<std::mutex> lk(self->jobsMutex_);
                --self->pendingJobs_;
                self->jobsDone_.notify_all();
            }
        },
        background ? QueuePriority::Background : QueuePriority::Default);
}

void LVImageCache::waitForBackgroundWork()
{
    std::unique_lock<std::mutex> lk(jobsMutex_);
    // Must not be called from inside a job, whose own count would never drop, nor with mLock held,
    // which saveConfig needs.
    jobsDone_.wait(lk, [this] { return pendingJobs_ == 0; });
}

std::optional<QByteArray> LVImageCache::getImageData(const QString& url)
{
    QString name;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = std::find_if(mImageInfoList.begin(), mImageInfoList.end(),
                               [&](const LVImageCacheInfo& e) { return e.url == url; });
        if (it == mImageInfoList.end()) return std::nullopt;
        // A hit moves to the end: with A, B, C in the list, reading A leaves B, C, A. The total
        // size does not change.
        LVImageCacheInfo info = *it;
        mImageInfoList.erase(it);
        name = info.localName;
        mImageInfoList.push_back(std::move(info));
        mSaved = false;
    }
    // The file is read without the lock, so a slow disk does not hold up other callers. An
    // eviction may remove the file in the meantime, which the failed open below handles.
    QFile f(QDir(folder_).filePath(name));
    if (!f.open(QIODevice::ReadOnly)) {
        // The file is gone: forget the entry so that the address can be stored again.
        {
            std::lock_guard<std::mutex> lock(mLock);
            // The file name is compared too, because another thread may have stored the address
            // again under a new name, and that entry must stay.
            auto it = std::find_if(mImageInfoList.begin(), mImageInfoList.end(),
                                   [&](const LVImageCacheInfo& e) { return e.url == url && e.localName == name; });
            if (it != mImageInfoList.end()) {
                mImageContentSize -= it->ContentSize;
                mImageInfoList.erase(it);
                mSaved = false;
            }
        }
        queueJob(true, [](LVImageCache& c) { c.saveConfig(); });
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    // A mere read also changes the order, which is saved so that eviction after a restart still
    // follows use.
    queueJob(true, [](LVImageCache& c) { c.saveConfig(); });
    return bytes;
}

void LVImageCache::addImageData(const QByteArray& data, const QString& url)
{
    if (url.isEmpty() || data.isEmpty()) return;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Spares writing a file for an address already held. The lock is dropped afterwards, so
        // the check is repeated before the entry is added.
        if (std::any_of(mImageInfoList.begin(), mImageInfoList.end(),
                        [&](const LVImageCacheInfo& e) { return e.url == url; }))
            return;
    }
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = QDir(folder_).filePath(name);
    {
        // QSaveFile puts the file in place only on commit, so a failed write leaves no half image
        // under this name and no entry.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) return;
    }
    const int64_t size = data.size();
    QStringList evicted;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Another thread stored the same address during the write; its entry stays and the new
        // file is removed.
        if (std::any_of(mImageInfoList.begin(), mImageInfoList.end(),
                        [&](const LVImageCacheInfo& e) { return e.url == url; })) {
            QFile::remove(path);
            return;
        }
        // Either limit starts the eviction, but the loop then applies both, so going over the byte
        // limit also cuts the list to kKeepCountAfterEviction. It ends at an empty list, so an
        // image larger than the byte limit is still stored.
        if (int(mImageInfoList.size()) > kEvictAboveCount || mImageContentSize + size > kMaxTotalBytes) {
            while (!mImageInfoList.empty() && (int(mImageInfoList.size()) > kKeepCountAfterEviction ||
                                               mImageContentSize + size > kMaxTotalBytes)) {
                mImageContentSize -= mImageInfoList.front().ContentSize;
                evicted << mImageInfoList.front().localName;
                mImageInfoList.erase(mImageInfoList.begin());
            }
        }
        LVImageCacheInfo info;
        info.ContentSize = int32_t(std::min<int64_t>(size, INT32_MAX));
        info.url = url;
        info.localName = name;
        mImageInfoList.push_back(std::move(info));
        mImageContentSize += size;
        mSaved = false;
    }
    // The index is written first and the evicted files are deleted after it, outside mLock. If the
    // index write fails, load() drops the entries whose files are gone.
    queueJob(false, [evicted](LVImageCache& c) {
        c.saveConfig();
        for (const QString& n : evicted)
            if (isGeneratedName(n)) QFile::remove(QDir(c.folder_).filePath(n));
    });
}

void LVImageCache::saveConfig()
{
    // Writers take their snapshot and write it in turn, so an older snapshot
    // never lands on top of a newer one.
    std::lock_guard<std::mutex> writer(writeLock_);
    QJsonArray array;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Several queued saves collapse into one: the first writes the list, the others find it
        // saved.
        if (mSaved) return;
        // Set together with the snapshot, not after the write, so a change made during the write
        // clears it again and is saved by its own job.
        mSaved = true;
        for (const auto& e : mImageInfoList) array.append(QJsonObject::fromVariantMap(e.toDictionary()));
    }
    QSaveFile out(QDir(folder_).filePath(kIndexName));
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        // Try again with the next change.
        std::lock_guard<std::mutex> lock(mLock);
        mSaved = false;
    }
}

std::vector<LVImageCacheInfo> LVImageCache::entries() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mImageInfoList;
}

int64_t LVImageCache::totalSize() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mImageContentSize;
}

// ---- UIImageCache -------------------------------------------------------------

UIImageCache::UIImageCache(QObject* parent) : QObject(parent) {}

UIImageCache::~UIImageCache()
{
    // The observer captures this object and must not outlive it.
    if (warnings_) warnings_->removeObserversOwnedBy(this);
}

void UIImageCache::observeMemoryWarnings(NotificationCenter* center)
{
    // Dropping the earlier registration first keeps one observer at most; a null center just ends
    // the observing.
    if (warnings_) warnings_->removeObserversOwnedBy(this);
    warnings_ = center;
    if (center)
        center->addObserver(this, QLatin1String(kMemoryWarningNotification), nullptr,
                            [this](const Notification&) { cleanup(); });
}

int64_t UIImageCache::sizeOf(const QImage& image)
{
    // Counts whole rows with their padding: 100 by 50 pixels at 4 bytes each are 400 * 50 = 20000
    // bytes.
    return int64_t(image.height()) * image.bytesPerLine();
}

std::optional<QImage> UIImageCache::getImage(const QString& url)
{
    auto it =
        std::find_if(mImageCache.begin(), mImageCache.end(), [&](const UIImageCacheInfo& e) { return e.url == url; });
    if (it == mImageCache.end()) return std::nullopt;
    UIImageCacheInfo info = std::move(*it);
    mImageCache.erase(it);
    mImageCache.push_back(std::move(info));
    return mImageCache.back().image;
}

void UIImageCache::addImage(const QImage& image, const QString& url)
{
    if (image.isNull()) return;
    const int64_t size = sizeOf(image);
    if (size > kMaxImageBytes) return;
    auto it =
        std::find_if(mImageCache.begin(), mImageCache.end(), [&](const UIImageCacheInfo& e) { return e.url == url; });
    // A new image replaces the old one of its address, unlike the disk cache, which keeps the
    // first.
    if (it != mImageCache.end()) {
        mTotalImageSize -= it->imageSize;
        mImageCache.erase(it);
    }
    if (int(mImageCache.size()) >= kMaxCountBeforeAdd || mTotalImageSize + size >= kMaxTotalBytes) {
        // The + 1 and + size count the image about to be added, so the limits hold with it
        // included.
        while (!mImageCache.empty() &&
               (int(mImageCache.size()) + 1 > kKeepCountWithNew || mTotalImageSize + size >= kKeepBytesWithNew)) {
            mTotalImageSize -= mImageCache.front().imageSize;
            mImageCache.erase(mImageCache.begin());
        }
    }
    mImageCache.push_back({url, image, size});
    mTotalImageSize += size;
}

void UIImageCache::cleanup()
{
    // The list has no lock, so a warning from another thread is passed on to the object's own
    // thread.
    if (thread() != QThread::currentThread()) {
        post(this, [this] { cleanup(); });
        return;
    }
    mImageCache.clear();
    mTotalImageSize = 0;
}

std::vector<QString> UIImageCache::urls() const
{
    std::vector<QString> out;
    for (const auto& e : mImageCache) out.push_back(e.url);
    return out;
}

}  // namespace lv::server
