#pragma once
// Thumbnails of library photos, decoded off the main thread at a reduced
// size and kept in a bounded memory cache. The newest request is decoded
// first (what has just scrolled into view), and requests no longer wanted
// can be dropped before they start. Answers arrive on the loader's thread as
// thumbnailReady(path); nothing arrives once the loader is gone.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace lv::albums {

class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // `pixels`: the thumbnail size; `cacheCount`: thumbnails kept; `threads`: decoders.
    explicit ThumbnailLoader(QSize pixels, int cacheCount = 600, int threads = 3, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    QSize pixels() const { return pixels_; }
    // The cached thumbnail (null when none); with `request` a missing one is queued.
    QImage thumbnail(const QString& path, bool request = true);
    bool isCached(const QString& path) const { return cache_.contains(path); }
    // Drops every queued request outside `paths` (those in view).
    void keepOnly(const QSet<QString>& paths);
    int pendingCount() const;

signals:
    void thumbnailReady(const QString& path);

private:
    struct Shared;
    void pump();
    void deliver(const QString& path, const QImage& image);
    QSize pixels_;
    QCache<QString, QImage> cache_;
    QSet<QString> queued_;  // requested, not yet delivered
    std::shared_ptr<Shared> shared_;
    QThreadPool pool_;
};

}  // namespace lv::albums
