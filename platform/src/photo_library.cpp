/*
 * Presents a pictures folder as a photo library: the root and its direct sub-folders are groups,
 * and the files in them are the assets. The reading methods go to the disk on each call and keep
 * no cache. With watching on, a directory change starts a timer, onDiskChanged compares a new
 * snapshot with last_, and postChange tells the observers, reading updated groups again in the
 * background. The observer list is guarded by mutex_, and handlers are called without that lock.
 * The file also holds the JPEG checks and the EXIF date parsing that the listing relies on.
 */
#include "platform/photo_library.h"

#include "platform/dispatch.h"
#include "platform/keyed_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImageReader>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace lv {

QString PhotoAsset::fileName() const
{
    return QFileInfo(path).fileName();
}

bool photoGroupLessThan(const PhotoGroup& a, const PhotoGroup& b)
{
    // Groups with the higher type value come first. Among albums the product album leads whatever
    // its size, then the larger asset count wins, and the name settles ties, so two albums of 5
    // assets named "A" and "B" stay in that order.
    if (a.type != b.type) return a.type > b.type;
    if (a.type & PhotoGroupAlbum) {
        const bool pa = a.name == PhotoLibraryManager::kProductAlbumName,
                   pb = b.name == PhotoLibraryManager::kProductAlbumName;
        if (pa != pb) return pa;
    }
    if (a.assetCount != b.assetCount) return a.assetCount > b.assetCount;
    return a.name < b.name;
}

void sortPhotoGroups(QList<PhotoGroup>& groups)
{
    std::stable_sort(groups.begin(), groups.end(), photoGroupLessThan);
}

PhotoLibraryManager::PhotoLibraryManager(QString root, bool watch, QObject* parent)
    : QObject(parent), root_(std::move(root))
{
    if (root_.isEmpty()) root_ = qEnvironmentVariable("LUMVI_PICTURES");
    if (root_.isEmpty()) root_ = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // group(), photos() and saveToProductAlbum() compare absolute paths with root_ as strings, so
    // a relative root would match none of them.
    root_ = QDir(root_).absolutePath();
    if (watch) {
        watcher_ = new QFileSystemWatcher(this);
        coalesce_ = new QTimer(this);
        coalesce_->setSingleShot(true);
        coalesce_->setInterval(kCoalesceMs);
        // Starting a running timer restarts it, so a burst of directory signals leads to one
        // onDiskChanged, kCoalesceMs after the last signal.
        connect(watcher_, &QFileSystemWatcher::directoryChanged, coalesce_, qOverload<>(&QTimer::start));
        connect(coalesce_, &QTimer::timeout, this, &PhotoLibraryManager::onDiskChanged);
        // The first snapshot must come before rewatch(), which takes the folders to watch from
        // last_. It is also the baseline for the first comparison.
        last_ = snapshot();
        rewatch();
    }
}

PhotoLibraryManager::~PhotoLibraryManager()
{
    QMutexLocker lock(&mutex_);
    observers_.clear();
}

QString PhotoLibraryManager::productAlbumUrl() const
{
    return QDir(root_).filePath(kProductAlbumName);
}

bool PhotoLibraryManager::isAccessDenied() const
{
    // A root that does not exist is not counted as denied, so saveToProductAlbum can still create
    // it. A folder needs the execute permission too, since without it its entries cannot be
    // reached.
    if (denied_) return true;
    const QFileInfo info(root_);
    return info.exists() && (!info.isDir() || !info.isReadable() || !info.isExecutable());
}

bool PhotoLibraryManager::isPhotoFile(const QString& name)
{
    static const QStringList kinds = {"jpg", "jpeg", "png", "bmp", "gif", "webp", "tif", "tiff", "heic"};
    return kinds.contains(QFileInfo(name).suffix().toLower());
}

bool PhotoLibraryManager::isMediaFile(const QString& name)
{
    static const QStringList kinds = {"mp4", "mov", "m4v", "avi", "3gp", "mkv", "webm"};
    return isPhotoFile(name) || kinds.contains(QFileInfo(name).suffix().toLower());
}

namespace {
QStringList mediaFiles(const QString& folder)
{
    // Hidden files (partly written ones among them) are not listed.
    return QDir(folder).entryList(QDir::Files | QDir::Readable, QDir::Name);
}
}  // namespace

PhotoGroup PhotoLibraryManager::group(const QString& url) const
{
    PhotoGroup g;
    // Each early return hands back a default group without a url, which groups() and refetch()
    // sort out with isValid().
    if (isAccessDenied() || url.isEmpty()) return g;
    const QString clean = QDir::cleanPath(url);
    const bool saved = clean == root_;
    // Only the root and its direct sub-folders are groups.
    if (!saved && QFileInfo(clean).absolutePath() != root_) return g;
    const QFileInfo info(clean);
    if (!info.isDir()) return g;
    g.url = clean;
    g.name = saved ? kSavedPhotosName : info.fileName();
    g.type = saved ? PhotoGroupSavedPhotos : PhotoGroupAlbum;
    QDateTime newest;
    // assetCount takes in photos and videos, photoCount photos only: three .jpg and two .mp4 files
    // give 5 and 3. The poster is the photo modified last, and on equal times the first by name
    // stays because the comparison is strict.
    for (const QString& f : mediaFiles(clean)) {
        if (!isMediaFile(f)) continue;
        ++g.assetCount;
        if (!isPhotoFile(f)) continue;
        ++g.photoCount;
        const QString path = QDir(clean).filePath(f);
        const QDateTime t = QFileInfo(path).lastModified();
        if (g.posterPath.isEmpty() || t > newest) {
            newest = t;
            g.posterPath = path;
        }
    }
    return g;
}

// No value means that access is denied, while an empty list means that no group holds a photo. The
// root comes first, followed by the sub-folders by name.
std::optional<QList<PhotoGroup>> PhotoLibraryManager::groups() const
{
    if (isAccessDenied()) return std::nullopt;
    QList<PhotoGroup> out;
    QStringList urls{root_};
    for (const QString& d : QDir(root_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        urls << QDir(root_).filePath(d);
    for (const QString& url : urls) {
        PhotoGroup g = group(url);
        // A folder with videos but no photo is left out, although group() on its url still
        // describes it.
        if (g.isValid() && g.photoCount > 0) out << g;
    }
    return out;
}

QList<PhotoAsset> PhotoLibraryManager::photos(const QString& url, const std::function<bool()>& keepGoing) const
{
    QList<PhotoAsset> out;
    const QString clean = QDir::cleanPath(url);
    if (isAccessDenied() || url.isEmpty() || !QFileInfo(clean).isDir()) return out;
    if (clean != root_ && QFileInfo(clean).absolutePath() != root_) return out;
    const QStringList files = mediaFiles(clean);
    out.reserve(files.size());
    for (const QString& f : files) {
        // Asked before each file, because reading the taken date opens the file. After a stop the
        // photos gathered so far are returned, so a caller that cancels gets a partial list.
        if (keepGoing && !keepGoing()) break;
        if (!isPhotoFile(f)) continue;
        PhotoAsset a;
        a.path = QDir(clean).filePath(f);
        a.date = takenDate(a.path);
        // Files without a readable EXIF date, among them all that are not JPEG, are dated by their
        // last modification.
        if (!a.date.isValid()) a.date = QFileInfo(a.path).lastModified();
        out << a;
    }
    return out;
}

void PhotoLibraryManager::enumerateGroups(QObject* context, std::function<void(QList<PhotoGroup>)> done,
                                          std::function<void()> failed) const
{
    const QString root = root_;
    const bool denied = denied_;
    runInBackground(
        context,
        [root, denied] {
            // The job builds its own manager from copied values and so never touches this object
            // from another thread. Passing false keeps it from creating a watcher and a timer
            // there.
            PhotoLibraryManager reader(root, false);
            reader.setAccessDenied(denied);
            return reader.groups();
        },
        [done = std::move(done), failed = std::move(failed)](std::optional<QList<PhotoGroup>> groups) {
            if (!groups) {
                if (failed) failed();
            } else if (done) {
                done(*groups);
            }
        },
        QueuePriority::High);
}

// ---- decoding ---------------------------------------------------------------

namespace {
bool turnsQuarter(QImageIOHandler::Transformations t)
{
    // Qt builds its transformations from bits, and this bit is also set in Rotate270 and in the
    // two mirrored quarter turns. The test is therefore true whenever width and height swap.
    return t & QImageIOHandler::TransformationRotate90;
}
}  // namespace

QImage PhotoLibraryManager::thumbnail(const QString& path, QSize pixels)
{
    if (pixels.isEmpty()) return {};
    QImageReader reader(path);
    // The reader turns the picture upright itself, so the plan has to be told whether the stored
    // size is sideways to the requested one.
    reader.setAutoTransform(true);
    // Cut the centre part first and decode only that at the thumbnail's size.
    const PictureReadPlan plan =
        planPictureFill(reader.size(), pixels, turnsQuarter(reader.transformation()), lv::reducesWhileDecoding(reader));
    return readPicture(reader, plan);
}

Image PhotoLibraryManager::decodeFitted(const QString& path, QSize box)
{
    if (box.isEmpty()) return {};
    QImageReader reader(path);
    // The pixels stay as stored and the orientation travels as a code in the returned Image.
    // Turning them here as well would apply the rotation twice.
    reader.setAutoTransform(false);
    const QImageIOHandler::Transformations t = reader.transformation();
    // The box is for the photo as shown (upright); the reader decodes as stored.
    QSize storedBox = box;
    // For a photo stored a quarter turn off, a box of 800x600 becomes 600x800 in stored
    // coordinates.
    if (turnsQuarter(t)) storedBox.transpose();
    const QImage img = readPicture(reader, planPictureFit(reader.size(), storedBox, lv::reducesWhileDecoding(reader)));
    if (img.isNull()) return {};
    int code = ImageOrientationUp;
    // The whole value is compared and not single bits, because Rotate180 is Mirror and Flip
    // together and would match either test. No transformation falls to the default and keeps
    // ImageOrientationUp.
    switch (int(t)) {
    case QImageIOHandler::TransformationMirror:
        code = ImageOrientationUpMirrored;
        break;
    case QImageIOHandler::TransformationRotate180:
        code = ImageOrientationDown;
        break;
    case QImageIOHandler::TransformationFlip:
        code = ImageOrientationDownMirrored;
        break;
    case QImageIOHandler::TransformationFlipAndRotate90:
        code = ImageOrientationLeftMirrored;
        break;
    case QImageIOHandler::TransformationRotate90:
        code = ImageOrientationRight;
        break;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        code = ImageOrientationRightMirrored;
        break;
    case QImageIOHandler::TransformationRotate270:
        code = ImageOrientationLeft;
        break;
    default:
        break;
    }
    return Image(img, code, 1.0);
}

// Tells whether a JPEG ends before its end marker. A file that cannot be opened or mapped, is
// shorter than 4 bytes or does not begin as a JPEG gives false, so false does not mean that the
// picture can be decoded.
bool PhotoLibraryManager::isTruncated(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    const uchar* data = size >= 4 ? f.map(0, size) : nullptr;
    if (!data || data[0] != 0xFF || data[1] != 0xD8) return false;  // not a JPEG: its reader decides
    // Walk the segments before the first scan by their lengths (an embedded
    // thumbnail's own end marker sits inside one of them).
    qint64 at = 2;
    while (true) {
        // A marker and its length take 4 bytes, and this check is what keeps the reads below
        // inside the mapped file.
        if (at + 4 > size) return true;
        if (data[at] != 0xFF) return false;  // not a marker: leave it to the reader
        const uchar marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) return true;  // ends before any picture data
        const qint64 length = (qint64(data[at + 2]) << 8) | data[at + 3];
        // The length counts its own two bytes but not the marker's. A segment at 2 with length 16
        // thus ends at 2 + 2 + 16 = 20, where the next marker is expected.
        if (length < 2 || at + 2 + length > size) return true;
        at += 2 + length;
        // The step above has already passed the scan's header, so the search below is limited to
        // picture data. It runs backwards from the end of the file, which also accepts extra bytes
        // after the end marker.
        if (marker == 0xDA) break;
    }
    // In the scans an 0xFF byte is followed by 0x00 (stuffing), a restart or
    // another segment's marker: 0xFF 0xD9 is only the end of the picture.
    for (qint64 i = size - 2; i >= at; --i)
        if (data[i] == 0xFF && data[i + 1] == 0xD9) return false;
    return true;
}

// ---- dates ------------------------------------------------------------------

namespace {
// Reads TIFF numbers in the block's byte order, refusing reads past its end.
struct TiffReader {
    // Only a reference is held, so the byte array must outlive the reader.
    const QByteArray& d;
    // Offsets inside the block count from this position, and u16, u32 and date add it before they
    // touch the data.
    int base;  // where the TIFF header starts
    bool little = true;
    bool u16(qint64 at, quint32* v) const
    {
        at += base;
        // Refuses negative offsets as well as reads past the end, and leaves *v unchanged then.
        // The sum is 64 bits wide, so a large 32-bit offset from the file cannot wrap around.
        if (at < base || at + 2 > d.size()) return false;
        const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
        *v = little ? quint32(p[0] | p[1] << 8) : quint32(p[0] << 8 | p[1]);
        return true;
    }
    bool u32(qint64 at, quint32* v) const
    {
        at += base;
        if (at < base || at + 4 > d.size()) return false;
        const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
        *v = little ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24
                    : quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
        return true;
    }
    // The entry of `tag` in the directory at `ifd`: its type, count and value field offset.
    bool find(quint32 ifd, quint32 tag, quint32* type, quint32* count, qint64* valueAt) const
    {
        quint32 n = 0;
        // The entry count comes from the file, and the limit bounds the walk when it is nonsense.
        if (!u16(ifd, &n) || n > 1000) return false;
        for (quint32 i = 0; i < n; ++i) {
            // A directory is a 2-byte count followed by 12-byte entries. In a directory at 8,
            // entry 1 starts at 8 + 2 + 12 = 22 and its value field at 30.
            const qint64 e = qint64(ifd) + 2 + qint64(i) * 12;
            quint32 t = 0;
            if (!u16(e, &t)) return false;
            if (t != tag) continue;
            if (!u16(e + 2, type) || !u32(e + 4, count)) return false;
            *valueAt = e + 8;
            return true;
        }
        return false;
    }
    // An ASCII value "YYYY:MM:DD HH:MM:SS".
    QDateTime date(quint32 ifd, quint32 tag) const
    {
        quint32 type = 0, count = 0;
        qint64 at = 0;
        // Type 2 is ASCII text. The 19 characters do not fit in the 4-byte value field, so at this
        // count the field holds an offset to the text. A usual count is 20, with the closing zero
        // byte.
        if (!find(ifd, tag, &type, &count, &at) || type != 2 || count < 19 || count > 64) return {};
        quint32 offset = 0;
        if (!u32(at, &offset)) return {};
        const qint64 start = base + qint64(offset);
        if (start < base || start + 19 > d.size()) return {};
        const QString text = QString::fromLatin1(d.constData() + start, 19);
        QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        return t.isValid() ? t : QDateTime();
    }
};
}  // namespace

QDateTime PhotoLibraryManager::exifDate(const QByteArray& exif)
{
    // 14 bytes are the 6-byte prefix plus the 8-byte TIFF header: byte order, magic number and the
    // offset of the first directory.
    if (!exif.startsWith(QByteArray("Exif\0\0", 6)) || exif.size() < 14) return {};
    TiffReader r{exif, 6};
    if (exif.mid(6, 2) == "MM")
        r.little = false;
    else if (exif.mid(6, 2) != "II")
        return {};
    quint32 magic = 0, ifd0 = 0;
    // The magic number also confirms the byte order: the bytes 2A 00 read as 42 only in little
    // endian, 00 2A only in big endian.
    if (!r.u16(2, &magic) || magic != 42 || !r.u32(4, &ifd0)) return {};
    quint32 type = 0, count = 0, exifIfd = 0;
    qint64 at = 0;
    if (r.find(ifd0, 0x8769, &type, &count, &at) && r.u32(at, &exifIfd)) {
        // The tags of the EXIF sub-directory are tried in this order and the first valid date
        // wins. The first directory's own date is used only when both fail or the sub-directory is
        // missing.
        for (quint32 tag : {0x9003u, 0x9004u}) {
            const QDateTime t = r.date(exifIfd, tag);
            if (t.isValid()) return t;
        }
    }
    return r.date(ifd0, 0x0132);
}

QDateTime PhotoLibraryManager::takenDate(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    uchar head[2];
    if (f.read(reinterpret_cast<char*>(head), 2) != 2 || head[0] != 0xFF || head[1] != 0xD8) return {};
    // The segments before the picture data: APPn markers with their lengths.
    for (int segments = 0; segments < 32; ++segments) {
        uchar m[4];
        if (f.read(reinterpret_cast<char*>(m), 4) != 4 || m[0] != 0xFF) return {};
        const int length = m[2] << 8 | m[3];
        if (length < 2) return {};
        if (m[1] == 0xE1) {
            // The length includes its own two bytes, which are already read. A block of this kind
            // that does not start with "Exif" is thereby consumed, and the loop goes on to the
            // next segment without a seek.
            const QByteArray exif = f.read(length - 2);
            if (exif.size() != length - 2) return {};
            if (exif.startsWith("Exif")) return exifDate(exif);
        } else if (m[1] >= 0xE0 && m[1] <= 0xEF) {
            if (!f.seek(f.pos() + length - 2)) return {};
        } else {
            return {};  // the picture's own tables: no EXIF block came first
        }
    }
    return {};
}

// ---- writing ----------------------------------------------------------------

int PhotoLibraryManager::saveToProductAlbum(const Image& image, QString* albumUrl, QString* path) const
{
    // The checks run from access to content, so a null image in a denied library reports
    // AccessDenied and not NotSaved.
    if (isAccessDenied()) return AccessDenied;
    if (image.isNull()) return NotSaved;
    const QFileInfo rootInfo(root_);
    // A missing root passes this check, since mkpath creates it below.
    if (rootInfo.exists() && !rootInfo.isWritable()) return AccessDenied;
    // The kept album when it still exists, else the product album by name
    // (made when missing).
    QString album = albumUrl ? *albumUrl : QString();
    if (album.isEmpty() || !QFileInfo(album).isDir() || QFileInfo(album).absolutePath() != root_ ||
        QFileInfo(album).fileName() != kProductAlbumName)
        album = productAlbumUrl();
    // When the album cannot be made or written to, the photo goes to the root instead of being
    // lost, and the result is then SavedPhotosOnly.
    const bool haveAlbum = QDir().mkpath(album) && QFileInfo(album).isWritable();
    const QString folder = haveAlbum ? album : root_;
    if (!haveAlbum && !QDir().mkpath(root_)) return NotSaved;
    static QAtomicInt counter;
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss");
    QString file;
    do {
        file = QDir(folder).filePath(QStringLiteral("IMG_%1_%2.jpg").arg(stamp).arg(counter.fetchAndAddRelaxed(1)));
    } while (QFileInfo::exists(file));
    if (!image.writeJpeg(file, 0.92, FileAccess::UsersUsual)) return NotSaved;
    // The path is set for both kinds of success, but *albumUrl only changes after a save in the
    // product album. A fallback to the root leaves the caller's kept album as it was.
    if (path) *path = file;
    if (!haveAlbum) return SavedPhotosOnly;
    if (albumUrl) *albumUrl = album;
    return SavedInProductAlbum;
}

// ---- observers ----------------------------------------------------------------

void PhotoLibraryManager::addObserver(const QString& url, QObject* receiver, ChangeHandler handler)
{
    if (!receiver) return;
    QMutexLocker lock(&mutex_);
    // A url and receiver pair is registered once. Adding it again keeps the first handler and
    // drops the new one.
    for (const Observer& o : observers_)
        if (o.url == url && o.receiver == receiver) return;
    observers_.append({url, receiver, std::move(handler)});
}

void PhotoLibraryManager::removeObserver(const QString& url, QObject* receiver)
{
    QMutexLocker lock(&mutex_);
    // An empty url removes every entry of the receiver, not just the one registered for the empty
    // url.
    if (url.isEmpty()) {
        observers_.removeIf([receiver](const Observer& o) { return o.receiver == receiver; });
        return;
    }
    for (int i = 0; i < observers_.size(); ++i)
        if (observers_[i].url == url && observers_[i].receiver == receiver) {
            observers_.removeAt(i);
            return;
        }
}

int PhotoLibraryManager::observerCount() const
{
    QMutexLocker lock(&mutex_);
    return int(observers_.size());
}

QList<PhotoLibraryManager::Observer> PhotoLibraryManager::liveObservers()
{
    QMutexLocker lock(&mutex_);
    // Entries whose receiver was destroyed are dropped here, so observerCount() may still include
    // them until the next call. The caller gets a copy that it can walk without the lock.
    observers_.removeIf([](const Observer& o) { return o.receiver.isNull(); });
    return observers_;
}

void PhotoLibraryManager::postChange(const std::optional<PhotoLibraryChange>& change)
{
    emit changed();
    // Called without the lock: an observer may add or remove observers.
    for (const Observer& o : liveObservers()) {
        // An earlier handler in this loop may have destroyed this receiver after the list was
        // copied.
        if (!o.receiver) continue;
        // Handlers get 0 for a change without details, 1 for a group that is gone and 2 with the
        // newly read group. Without a change object every observer hears 0, and a change without
        // keys reaches none of them, only the changed() signal.
        if (!change) {
            o.handler(o.url, 0, {});
            continue;
        }
        if (!change->hasKeys) continue;
        if (o.url.isEmpty()) {
            o.handler({}, 0, {});
        } else if (change->deleted.contains(o.url)) {
            o.handler(o.url, 1, {});
        } else if (change->updated.contains(o.url)) {
            refetch(o);
        }
    }
}

// Reads the group in the background and then looks the observer up again, because it may have been
// removed or destroyed meanwhile. The handler is copied out of the list first, so it can change
// the registrations itself.
void PhotoLibraryManager::refetch(const Observer& entry)
{
    const QString root = root_, url = entry.url;
    const bool denied = denied_;
    QPointer<QObject> receiver = entry.receiver;
    runInBackground(
        this,
        [root, url, denied] {
            PhotoLibraryManager reader(root, false);
            reader.setAccessDenied(denied);
            return reader.group(url);
        },
        [this, url, receiver](PhotoGroup g) {
            if (!receiver) return;
            // Only an entry still registered hears the answer.
            ChangeHandler handler;
            for (const Observer& o : liveObservers())
                if (o.url == url && o.receiver == receiver) {
                    handler = o.handler;
                    break;
                }
            if (!handler) return;
            // The folder may have vanished between the snapshot and this read, and an invalid
            // group is then reported like a deletion.
            if (g.isValid())
                handler(url, 2, g);
            else
                handler(url, 1, {});
        },
        QueuePriority::Default);
}

// ---- watching the disk -----------------------------------------------------------

QHash<QString, PhotoLibraryManager::FolderState> PhotoLibraryManager::snapshot() const
{
    QHash<QString, FolderState> out;
    // An empty snapshot makes onDiskChanged report all folders known before as deleted.
    if (isAccessDenied() || !QFileInfo(root_).isDir()) return out;
    // mediaFiles does not filter by suffix, so a text file that appears in a folder also changes
    // its recorded state.
    out.insert(root_, {mediaFiles(root_)});
    for (const QString& d : QDir(root_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString url = QDir(root_).filePath(d);
        out.insert(url, {mediaFiles(url)});
    }
    return out;
}

void PhotoLibraryManager::rewatch()
{
    if (!watcher_) return;
    const QStringList old = watcher_->directories();
    if (!old.isEmpty()) watcher_->removePaths(old);
    QStringList paths = last_.keys();
    // With no folder recorded, the root is still watched if it exists, so that a later change
    // there can bring the library back.
    if (paths.isEmpty() && QFileInfo(root_).isDir()) paths << root_;
    if (!paths.isEmpty()) watcher_->addPaths(paths);
}

void PhotoLibraryManager::onDiskChanged()
{
    const QHash<QString, FolderState> now = snapshot();
    PhotoLibraryChange change;
    // If the folders were A and B and are now A and C, B is deleted and C is updated: a new folder
    // has no code of its own. A is updated only if its recorded state differs.
    for (auto it = last_.cbegin(); it != last_.cend(); ++it) {
        if (!now.contains(it.key()))
            change.deleted.insert(it.key());
        else if (!(now.value(it.key()) == it.value()))
            change.updated.insert(it.key());
    }
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!last_.contains(it.key())) change.updated.insert(it.key());
    // The new state is stored after the comparison and before rewatch(), which reads it, and
    // before the observers run. The watch list is renewed even when nothing is reported.
    last_ = now;
    rewatch();
    if (change.updated.isEmpty() && change.deleted.isEmpty()) return;
    postChange(change);
}

}  // namespace lv
