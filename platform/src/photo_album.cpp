/*
 * Saves images as JPEG files in the pictures folder itself or in an album, a folder directly below
 * it. writeImage asks albumFolder for the target, makes it when missing and returns the new file's
 * path, or an empty string when nothing was saved. writeImageAsync runs the same method through
 * runInBackground and passes that result to the callback.
 */
#include "platform/photo_album.h"

#include "platform/dispatch.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lv {

PhotoAlbum::PhotoAlbum(QString root) : root_(std::move(root))
{
    if (root_.isEmpty()) root_ = qEnvironmentVariable("LUMVI_PICTURES");
    if (root_.isEmpty()) root_ = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString PhotoAlbum::albumFolder(const QString& album) const
{
    if (album == kSavedPhotos) return root_;
    // An album is one folder level: separators and dot names are refused.
    if (album.isEmpty() || album.contains('/') || album.contains('\\') || album == "." || album == "..") return {};
    return QDir(root_).filePath(album);
}

QString PhotoAlbum::writeImage(const Image& image, const QString& album, double quality) const
{
    static QAtomicInt counter;
    const QString folder = albumFolder(album);
    if (image.isNull() || folder.isEmpty() || !QDir().mkpath(folder)) return {};
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss");
    QString path;
    // The stamp changes once a second, so the counter separates images saved within it. The exists
    // check skips names on disk from an earlier run, whose counter also began at 0.
    do {
        path = QDir(folder).filePath(QStringLiteral("IMG_%1_%2.jpg").arg(stamp).arg(counter.fetchAndAddRelaxed(1)));
    } while (QFileInfo::exists(path));
    return image.writeJpeg(path, quality, FileAccess::UsersUsual) ? path : QString();
}

void PhotoAlbum::writeImageAsync(const Image& image, const QString& album, QObject* context,
                                 std::function<void(QString)> done) const
{
    // The job works on a copy, so this album object may be gone before it runs.
    PhotoAlbum self = *this;
    runInBackground(
        context, [self, image, album] { return self.writeImage(image, album); },
        [done = std::move(done)](QString path) {
            if (done) done(path);
        });
}

}  // namespace lv
