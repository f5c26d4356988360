/*
 * Answers a picture request from the nearest source that can decode it and fills the nearer ones
 * on the way back. Refusals and cache hits call `done` before fetch() returns; a download calls it
 * later, so callers must cope with both.
 */
#include "feedback/CardPictures.h"

#include "platform/dispatch.h"
#include "platform/http_client.h"
#include "platform/image.h"
#include "server/lv_image_cache.h"

#include <QPointer>

namespace lv::settings {

CardPictures::CardPictures(std::shared_ptr<server::LVImageCache> disk, server::UIImageCache* memory, QObject* parent)
    : QObject(parent), disk_(std::move(disk)), memory_(memory)
{
    if (!memory_) memory_ = new server::UIImageCache(this);
}

void CardPictures::fetch(const QUrl& url, QObject* context, std::function<void(const QImage&)> done)
{
    const QString scheme = url.scheme().toLower();
    const QString key = url.toString();
    if (url.host().isEmpty() || (scheme != "http" && scheme != "https")) return done(QImage());
    if (std::optional<QImage> hit = memory_->getImage(key)) return done(*hit);
    // Stored bytes that fail to decode are passed over, and the download below is tried instead.
    if (std::optional<QByteArray> bytes = disk_ ? disk_->getImageData(key) : std::nullopt) {
        const QImage image = lv::pictureFromData(*bytes);
        if (!image.isNull()) {
            memory_->addImage(image, key);
            return done(image);
        }
    }
    QPointer<QObject> guard(context);
    lv::runInBackground(
        this,
        [url] {
            lv::HttpRequest r;
            r.url = url;
            r.timeoutSeconds = 25;
            r.maxBodyBytes = kMaxBytes;
            const lv::HttpResponse reply = lv::HttpClient::perform(r);
            return reply.ok() ? reply.body : QByteArray();
        },
        [this, key, guard, done](const QByteArray& bytes) {
            const QImage image = lv::pictureFromData(bytes);
            // A failed request arrives as an empty array; only bytes that decode are cached, so an
            // error page is not kept.
            if (!image.isNull()) {
                if (disk_) disk_->addImageData(bytes, key);
                memory_->addImage(image, key);
            }
            // The guard covers `done` alone: the caches are filled even when the asker is gone.
            if (guard) done(image);
        });
}

}  // namespace lv::settings
