#pragma once
// The photo library's write side: albums are folders under a pictures root;
// a photo is written as a JPEG (upright, orientation applied), atomically,
// under a new name "IMG_<yyyyMMdd_hhmmss>_<n>.jpg".
#include "platform/image.h"

#include <QObject>
#include <QString>

#include <functional>

namespace lv {

class PhotoAlbum {
public:
    // `root`: the pictures folder; empty: $LUMVI_PICTURES, else the user's
    // pictures folder.
    explicit PhotoAlbum(QString root = {});
    QString root() const { return root_; }
    // The saved-photos album: the pictures root itself, not a sub-folder.
    static inline const QString kSavedPhotos = QStringLiteral("/");
    // The folder of an album (one folder level), the root for kSavedPhotos;
    // empty for a name that is not one folder level.
    QString albumFolder(const QString& album) const;

    // Writes synchronously; the file's path, or empty on failure.
    QString writeImage(const Image& image, const QString& album, double quality = 0.92) const;
    // Writes on the background pool; `done(path)` (empty on failure) runs on
    // the thread of `context`, not at all when the context is gone.
    void writeImageAsync(const Image& image, const QString& album, QObject* context,
                         std::function<void(QString path)> done) const;

private:
    QString root_;
};

}  // namespace lv
