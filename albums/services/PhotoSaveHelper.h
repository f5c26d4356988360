#pragma once
// Saves a finished photo into the product album of the photo library, made
// on first use and found again by the URL kept under "PhotoSaveAlbumUrl" in
// the user defaults. The outcome comes back once, on the helper's thread:
//   0 saved in the product album, 1 access to the library denied,
//   2 saved in the saved photos only (the product album could not be made),
//   3 not saved.
#include "platform/image.h"
#include "platform/photo_library.h"
#include "platform/user_defaults.h"

#include <QObject>
#include <QPointer>

namespace lv::albums {

class PhotoSaveHelper : public QObject {
    Q_OBJECT
public:
    static inline const QString kAlbumUrlKey = QStringLiteral("PhotoSaveAlbumUrl");
    // `defaults`: where the album's URL is kept (not owned; null: not kept).
    PhotoSaveHelper(lv::PhotoLibraryManager* library, lv::UserDefaults* defaults, QObject* parent = nullptr);

    QString albumUrl() const { return albumUrl_; }
    // Writes on the background pool; the result arrives as addToAlbumResult.
    void addPhotoToAlbum(const lv::Image& image);
    // The same, waiting for the result (worker threads, tests).
    int addPhotoToAlbumNow(const lv::Image& image, QString* path = nullptr);

signals:
    void addToAlbumResult(int result, const QString& path);

private:
    void keep(const QString& url);
    QPointer<lv::PhotoLibraryManager> library_;
    lv::UserDefaults* defaults_;
    QString albumUrl_;
};

}  // namespace lv::albums
