#pragma once
// The photo library over folders: the pictures root ($LUMVI_PICTURES, else
// the user's pictures folder) holds the saved-photos album (the photos lying
// in the root itself) and one album per sub-folder; the product album is the
// sub-folder named kProductAlbumName. A group's URL is its folder's absolute
// path. Photos are the image files of a folder (by extension); other files
// of a media kind (videos) count in the album's asset count only.
//
// Changes: a file-system watcher on the root and on every album folder; its
// notices are coalesced (kCoalesceMs) into one change with the sets of
// updated and deleted groups, which observers hear per album:
//   status 0  something changed: reload (every-album observers; and every
//             observer when a change comes without its sets),
//   status 1  the observed album was deleted, or no longer found when fetched again,
//   status 2  the observed album changed; it was fetched again (new group given).
// Observers are held weakly (a receiver QObject); no lock is held while an
// observer is called, so it may add or remove observers from its callback.
//
// Reading and decoding are thread-safe; observer calls and change notices
// happen on the library's thread.
#include "platform/image.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace lv {

// Group kinds, larger values listed first.
enum PhotoGroupType : int {
    PhotoGroupLibrary = 1,
    PhotoGroupAlbum = 2,
    PhotoGroupEvent = 4,
    PhotoGroupFaces = 8,
    PhotoGroupSavedPhotos = 16,
    PhotoGroupPhotoStream = 32,
};

struct PhotoGroup {
    QString url;  // the folder's absolute path; empty: no group
    QString name;
    int type = PhotoGroupAlbum;
    int assetCount = 0;  // photos and videos
    int photoCount = 0;
    QString posterPath;  // the newest photo, or empty
    bool isValid() const { return !url.isEmpty(); }
};

struct PhotoAsset {
    QString path;    // absolute file path
    QDateTime date;  // when it was taken (EXIF), else the file's time; invalid when unknown
    QString fileName() const;
    bool operator==(const PhotoAsset& o) const { return path == o.path; }
};

// One coalesced change: the groups updated and deleted. No value: a change
// without its sets (every observer reloads).
struct PhotoLibraryChange {
    QSet<QString> updated;
    QSet<QString> deleted;
    bool hasKeys = true;  // false: sets present but empty of keys (nobody is told)
};

// The kept order of albums: type (larger first), the product album first
// among albums, more assets first, then name.
bool photoGroupLessThan(const PhotoGroup& a, const PhotoGroup& b);
void sortPhotoGroups(QList<PhotoGroup>& groups);

class PhotoLibraryManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kProductAlbumName = QStringLiteral("澜朵相机");
    static inline const QString kSavedPhotosName = QStringLiteral("Camera Roll");
    static constexpr int kCoalesceMs = 150;

    // `root`: empty for $LUMVI_PICTURES, else the user's pictures folder.
    // `watch`: follow changes on disk (the program); tests may post changes themselves.
    explicit PhotoLibraryManager(QString root = {}, bool watch = true, QObject* parent = nullptr);
    ~PhotoLibraryManager() override;

    QString root() const { return root_; }
    QString savedPhotosUrl() const { return root_; }
    QString productAlbumUrl() const;

    // Access: a library whose root cannot be read answers nothing. Tests turn
    // access off to play a user who refused it.
    void setAccessDenied(bool denied) { denied_ = denied; }
    bool isAccessDenied() const;

    // ---- reading (any thread) -----------------------------------------
    // Every group holding at least one photo, in folder order (unsorted);
    // nullopt when access is refused.
    std::optional<QList<PhotoGroup>> groups() const;
    // The group of a URL; an invalid group when it no longer exists.
    PhotoGroup group(const QString& url) const;
    // The photos of a group, in file-name order; `keepGoing` is asked before
    // each file and stops the listing when it answers false.
    QList<PhotoAsset> photos(const QString& url, const std::function<bool()>& keepGoing = {}) const;

    // ---- asynchronous forms (background pool, answers on context's thread) ----
    // `done(groups)`, or `failed()` when access is refused.
    void enumerateGroups(QObject* context, std::function<void(QList<PhotoGroup>)> done,
                         std::function<void()> failed = {}) const;

    // ---- decoding (any thread) ----------------------------------------
    // A thumbnail filling `pixels` (aspect fill, centre cut), upright: only
    // the centre part is decoded, at a reduced size (planPictureFill). Null
    // when the file is no readable image or over the picture caps.
    static QImage thumbnail(const QString& path, QSize pixels);
    // When a JPEG was taken: the EXIF "DateTimeOriginal" (else "DateTime")
    // of its APP1 segment, as local time; invalid when the file has none.
    // Only the segments before the picture data are read, each bounds-checked.
    static QDateTime takenDate(const QString& path);
    // The same from the bytes of an EXIF block (from its "Exif" header on).
    static QDateTime exifDate(const QByteArray& exif);
    // The photo decoded to fit `box` (never enlarged), keeping its
    // orientation code (pixels as stored); the JPEG reader decodes at the
    // reduced size directly. JPEG photos up to kMaxReducedPicturePixels and
    // other pictures up to kMaxPicturePixels are taken; larger ones (or a
    // box asking for more than kMaxPicturePixels) are refused with a null
    // image.
    static Image decodeFitted(const QString& path, QSize box);
    // A JPEG whose picture data stops before its end marker (a copy cut
    // short): the reader would fill the missing part with grey. Only the
    // segment headers and the bytes after the first scan are looked at.
    static bool isTruncated(const QString& path);

    // ---- writing -------------------------------------------------------
    // Results of saveToProductAlbum.
    enum SaveResult : int { SavedInProductAlbum = 0, AccessDenied = 1, SavedPhotosOnly = 2, NotSaved = 3 };
    // Writes an upright JPEG into the product album, creating it when
    // missing; when it cannot be made the photo goes to the saved photos
    // (2). `albumUrl` in: the URL kept from earlier saves (may be empty or
    // stale); out: the product album's URL when it was used. `path` out: the file.
    int saveToProductAlbum(const Image& image, QString* albumUrl, QString* path = nullptr) const;

    // ---- change observers (library's thread) --------------------------
    using ChangeHandler = std::function<void(const QString& url, int status, const PhotoGroup& group)>;
    // Registers `receiver` for one album (its URL) or every album (empty URL);
    // the same pair twice is kept once.
    void addObserver(const QString& url, QObject* receiver, ChangeHandler handler);
    // With a URL the first equal entry goes; with an empty URL every entry of
    // the receiver.
    void removeObserver(const QString& url, QObject* receiver);
    int observerCount() const;

    // Hands a change to the observers as the watcher would after coalescing
    // (tests post scripted changes); nullopt: a change without its sets.
    void postChange(const std::optional<PhotoLibraryChange>& change);

signals:
    // After every coalesced change, before the observers are told.
    void changed();

private:
    struct Observer {
        QString url;
        QPointer<QObject> receiver;
        ChangeHandler handler;
    };
    struct FolderState {
        QStringList files;
        bool operator==(const FolderState& o) const { return files == o.files; }
    };
    QHash<QString, FolderState> snapshot() const;
    void rewatch();
    void onDiskChanged();
    void refetch(const Observer& entry);
    QList<Observer> liveObservers();
    static bool isPhotoFile(const QString& name);
    static bool isMediaFile(const QString& name);

    QString root_;
    bool denied_ = false;
    mutable QMutex mutex_;
    QList<Observer> observers_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* coalesce_ = nullptr;
    QHash<QString, FolderState> last_;
};

}  // namespace lv
