/*
 * Writes a photo into the product album and remembers the album's URL for the next save. The known
 * URL goes into each save, and the one handed back is kept only when the photo reached the product
 * album; the waiting and the background path both follow this.
 */
#include "services/PhotoSaveHelper.h"

#include "platform/dispatch.h"

namespace lv::albums {

PhotoSaveHelper::PhotoSaveHelper(lv::PhotoLibraryManager* library, lv::UserDefaults* defaults, QObject* parent)
    : QObject(parent), library_(library), defaults_(defaults)
{
    if (defaults_) albumUrl_ = defaults_->stringForKey(kAlbumUrlKey);
}

void PhotoSaveHelper::keep(const QString& url)
{
    // An empty or unchanged URL causes no write to the defaults.
    if (url.isEmpty() || url == albumUrl_) return;
    albumUrl_ = url;
    if (defaults_) defaults_->setObject(url, kAlbumUrlKey);
}

int PhotoSaveHelper::addPhotoToAlbumNow(const lv::Image& image, QString* path)
{
    if (!library_) return lv::PhotoLibraryManager::NotSaved;
    QString url = albumUrl_;
    const int result = library_->saveToProductAlbum(image, &url, path);
    if (result == lv::PhotoLibraryManager::SavedInProductAlbum) keep(url);
    return result;
}

void PhotoSaveHelper::addPhotoToAlbum(const lv::Image& image)
{
    if (!library_) {
        emit addToAlbumResult(lv::PhotoLibraryManager::NotSaved, {});
        return;
    }
    const QString root = library_->root();
    const bool denied = library_->isAccessDenied();
    const QString kept = albumUrl_;
    struct Outcome {
        int result;
        QString url, path;
    };
    lv::runInBackground(
        this,
        [root, denied, kept, image] {
            // The worker uses a manager of its own on the same root, with the denied flag, URL and
            // image copied beforehand, so it touches neither library_ nor albumUrl_.
            lv::PhotoLibraryManager writer(root, false);
            writer.setAccessDenied(denied);
            Outcome o{0, kept, {}};
            o.result = writer.saveToProductAlbum(image, &o.url, &o.path);
            return o;
        },
        [this](Outcome o) {
            if (o.result == lv::PhotoLibraryManager::SavedInProductAlbum) keep(o.url);
            emit addToAlbumResult(o.result, o.path);
        },
        lv::QueuePriority::High);
}

}  // namespace lv::albums
