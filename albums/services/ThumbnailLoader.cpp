/*
 * Decodes thumbnails on a thread pool of its own, newest request first, and caches them.
 * thumbnail() answers from the cache, or puts the path on a stack and calls pump(), which starts
 * workers. A worker decodes and posts deliver() to the loader, which fills the cache and emits
 * thumbnailReady; a second call then finds the image. The stack, the closed flag and the worker
 * count are shared with the workers and used under the mutex, while the workers never touch cache_
 * or queued_ directly.
 */
#include "services/ThumbnailLoader.h"

#include "platform/dispatch.h"
#include "platform/photo_library.h"
#include "platform/thread_pool.h"

#include <QMetaObject>
#include <QPointer>

namespace lv::albums {

// The request stack shared with the decoding threads.
struct ThumbnailLoader::Shared {
    QMutex mutex;
    QStringList stack;  // newest last
    int running = 0;
    int threads = 1;
    bool closed = false;
};

ThumbnailLoader::ThumbnailLoader(QSize pixels, int cacheCount, int threads, QObject* parent)
    : QObject(parent), pixels_(pixels), cache_(std::max(1, cacheCount)), shared_(std::make_shared<Shared>())
{
    shared_->threads = std::max(1, threads);
    pool_.setMaxThreadCount(shared_->threads);
}

ThumbnailLoader::~ThumbnailLoader()
{
    {
        QMutexLocker lock(&shared_->mutex);
        // Workers finish the picture in hand, then see the flag and leave, so the wait below lasts
        // about one decode per thread at most.
        shared_->closed = true;
        shared_->stack.clear();
    }
    pool_.waitForDone();
}

QImage ThumbnailLoader::thumbnail(const QString& path, bool request)
{
    if (QImage* hit = cache_.object(path)) return *hit;
    if (!request || path.isEmpty()) return {};
    {
        QMutexLocker lock(&shared_->mutex);
        // A repeated request moves a waiting path to the newest end instead of queueing it twice.
        shared_->stack.removeOne(path);
        shared_->stack.append(path);
    }
    queued_.insert(path);
    pump();
    return {};
}

void ThumbnailLoader::keepOnly(const QSet<QString>& paths)
{
    QMutexLocker lock(&shared_->mutex);
    shared_->stack.removeIf([&](const QString& p) {
        if (paths.contains(p)) return false;
        queued_.remove(p);
        return true;
    });
}

int ThumbnailLoader::pendingCount() const
{
    QMutexLocker lock(&shared_->mutex);
    return int(shared_->stack.size()) + shared_->running;
}

void ThumbnailLoader::pump()
{
    QMutexLocker lock(&shared_->mutex);
    // With 4 threads and one waiting path, one worker starts; counting it here, before it runs, is
    // what ends the loop.
    while (shared_->running < shared_->threads && shared_->running < shared_->stack.size()) {
        ++shared_->running;
        std::shared_ptr<Shared> shared = shared_;
        QPointer<ThumbnailLoader> self(this);
        const QSize pixels = pixels_;
        lv::startOn(&pool_, [shared, self, pixels] {
            for (;;) {
                QString path;
                {
                    QMutexLocker l(&shared->mutex);
                    if (shared->closed || shared->stack.isEmpty()) {
                        // The count goes down under the same lock that found the stack empty, so a
                        // path added right afterwards makes pump() start a new worker.
                        --shared->running;
                        return;
                    }
                    path = shared->stack.takeLast();
                }
                // In the painter's own format, so drawing it is a plain blend.
                const QImage image = lv::PhotoLibraryManager::thumbnail(path, pixels)
                                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
                // The loader waits for its threads before it goes, so the
                // queued call never outlives it unguarded.
                lv::post(self.data(), [self, path, image] {
                    if (self) self->deliver(path, image);
                });
            }
        });
    }
}

void ThumbnailLoader::deliver(const QString& path, const QImage& image)
{
    queued_.remove(path);
    // An unreadable photo is cached as an empty grey square so it is not asked again.
    QImage shown = image;
    if (shown.isNull()) {
        shown = QImage(pixels_, QImage::Format_RGB32);
        shown.fill(QColor(0xdd, 0xdd, 0xdd));
    }
    // The cache owns this copy and may evict it later; the path is then decoded afresh when asked
    // for.
    cache_.insert(path, new QImage(shown));
    emit thumbnailReady(path);
}

}  // namespace lv::albums
