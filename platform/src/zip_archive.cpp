/*
 * Unpacks and creates zip files with minizip, treating the archive's own claims as unproven.
 * Unpacking first checks the whole directory against the limits, then writes the entries to a
 * temporary folder beside the target, and moves them into place only when all of that succeeded. A
 * bad archive therefore leaves the target's files untouched. Helpers report failure as text, where
 * an empty string means success. Creation likewise writes to a side file and renames it at the
 * end.
 */
#include "platform/zip_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <sys/stat.h>
#include <unzip.h>
#include <zip.h>

namespace lv {

namespace {

// Some archives use backslashes. Folding them first lets the later checks for "..", a leading
// slash and a trailing slash look for one separator only.
QString normalizedName(QString name)
{
    return name.replace('\\', '/');
}

bool isLinkEntry(const unz_file_info64& info)
{
    // The high byte of the version field names the system that made the entry. Only for Unix-like
    // ones do the top 16 bits of the attributes hold a file mode: 0xA1FF0000 gives 0xA1FF, whose
    // type bits 0xA000 mean a symbolic link.
    int hostOs = int(info.version >> 8);
    if (hostOs != 3 /* Unix */ && hostOs != 19 /* OS X */) return false;
    unsigned mode = unsigned(info.external_fa >> 16);
    return (mode & S_IFMT) == S_IFLNK;
}

bool moveTreeInto(const QString& from, const QString& to, bool overwrite, QString* error)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    // Files are listed first and moved afterwards, so the iterator never walks a tree that is
    // changing. Folders are created during the walk, which keeps empty ones too.
    QStringList files;
    while (it.hasNext()) {
        it.next();
        QString rel = QDir(from).relativeFilePath(it.filePath());
        if (it.fileInfo().isDir())
            QDir().mkpath(to + "/" + rel);
        else
            files << rel;
    }
    for (const QString& rel : files) {
        QString dst = to + "/" + rel;
        QFileInfo di(dst);
        // exists() follows links and is false for a dangling one, so links are asked about
        // separately.
        if (di.exists() || di.isSymLink()) {
            if (!overwrite) continue;
            // A link to a folder is removed as a link; going into it would delete the contents of
            // the folder it points to.
            if (di.isDir() && !di.isSymLink())
                QDir(dst).removeRecursively();
            else
                QFile::remove(dst);
        }
        QDir().mkpath(QFileInfo(dst).absolutePath());
        if (!QFile::rename(from + "/" + rel, dst)) {
            *error = "cannot move " + rel + " into place";
            return false;
        }
    }
    return true;
}

// Reads the header and the name of the entry the archive stands at. A name
// that does not fit the buffer is refused: minizip leaves such a name
// unterminated. Empty text when the entry could be read.
QString currentEntry(unzFile zf, unz_file_info64* info, QString* name)
{
    char raw[4096];
    if (unzGetCurrentFileInfo64(zf, info, raw, sizeof raw, nullptr, 0, nullptr, 0) != UNZ_OK)
        return QStringLiteral("bad entry header");
    // The longest accepted name is 4095 bytes, leaving one for the terminator. Flag bit 11 then
    // marks a name as UTF-8; without it the local encoding is assumed.
    if (info->size_filename >= sizeof raw) return QStringLiteral("entry name too long");
    *name = normalizedName((info->flag & (1 << 11)) ? QString::fromUtf8(raw) : QString::fromLocal8Bit(raw));
    return {};
}

// Checks the central directory against the limits before anything is
// unpacked: entry count, declared sizes and ratios, and entries whose stored
// data overlap. Empty text when the archive may be unpacked.
QString checkDirectory(unzFile zf, const UnzipOptions& options)
{
    // A half-open range of archive bytes, so one entry may begin exactly where the previous one
    // ends.
    struct Span {
        quint64 from, to;
    };
    std::vector<Span> spans;
    QSet<QString> names;  // a second entry of one name would silently replace the first
    qint64 declared = 0;
    int entries = 0;
    int rc = unzGoToFirstFile(zf);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
        unz_file_info64 info;
        QString name;
        if (QString bad = currentEntry(zf, &info, &name); !bad.isEmpty()) return bad;
        if (++entries > options.maxEntries) return QStringLiteral("too many entries");
        // Different spellings of one path must collide: "a/b", "./a/b" and "a//b/" all become
        // "a/b".
        QString key = QDir::cleanPath(name);
        while (key.endsWith('/')) key.chop(1);
        if (!key.isEmpty() && names.contains(key)) return "two entries named " + name;
        names.insert(key);
        // Compared as unsigned before the cast below, so a huge declared size cannot turn negative
        // and lower the sum.
        if (info.uncompressed_size > quint64(options.maxTotalBytes)) return "entry too large: " + name;
        declared += qint64(info.uncompressed_size);
        if (declared > options.maxTotalBytes) return QStringLiteral("archive unpacks too large");
        // Small entries are exempt from the ratio. Above that size, a maxRatio of 100 would let
        // 1,000 compressed bytes declare at most 100,000. A compressed size of 0 counts as 1.
        if (qint64(info.uncompressed_size) > UnzipOptions::kSmallEntryBytes &&
            double(info.uncompressed_size) > options.maxRatio * double(std::max<quint64>(info.compressed_size, 1)))
            return "entry expands too much: " + name;
        // An entry without stored data occupies no range and cannot overlap.
        if (info.compressed_size == 0) continue;
        if (unzOpenCurrentFile(zf) != UNZ_OK) continue;  // reported when unpacking
        // The data offset follows the local header and is known only while the entry is open.
        const quint64 at = quint64(unzGetCurrentFileZStreamPos64(zf));
        unzCloseCurrentFile(zf);
        spans.push_back({at, at + info.compressed_size});
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) return QStringLiteral("bad archive");
    // Once sorted by start, comparing neighbours is enough. Ranges 100-200 and 200-260 pass,
    // whereas 100-200 and 150-220 share bytes and are refused.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].from < spans[i - 1].to) return QStringLiteral("entries share data");
    return {};
}

// Writes the entry the archive stands at to `out`, adding its bytes to
// `total`; the data may not run beyond the entry's declared size nor the
// archive beyond the limit. Empty text when it was written.
QString writeEntry(unzFile zf, const unz_file_info64& info, const QString& name, const QString& out,
                   const UnzipOptions& options, QByteArray& buffer, qint64& total)
{
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (unzOpenCurrentFile(zf) != UNZ_OK) return "cannot read entry " + name;
    QFile f(out);
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    int n = 0;
    qint64 entryBytes = 0;
    bool overrun = false;
    while (ok && (n = unzReadCurrentFile(zf, buffer.data(), buffer.size())) > 0) {
        // The declared size was checked; the data may still lie about it.
        entryBytes += n;
        total += n;
        // Tested before writing, so the chunk that goes over never reaches the disk. For a
        // declared 100,000 bytes, a first read of 65,536 leaves room for 34,464 more.
        if (quint64(entryBytes) > info.uncompressed_size || total > options.maxTotalBytes) {
            overrun = true;
            break;
        }
        ok = f.write(buffer.constData(), n) == n;
    }
    int closeRc = unzCloseCurrentFile(zf);  // reports a CRC mismatch
    f.close();
    if (overrun) return "entry unpacks beyond its size: " + name;
    // A negative n is a read error from minizip; zero is the normal end of the data.
    if (!ok || n < 0 || closeRc != UNZ_OK) return "cannot unpack entry " + name;
    return {};
}

// Unpacks every entry into `stage`: an unsafe name or a link is refused (and
// listed), macOS metadata skipped when asked, an encrypted entry ends it.
// Sets result.error at the first fault; returns the files written and adds
// their bytes to `total`.
int unpackEntries(unzFile zf, const QString& stage, const UnzipOptions& options, UnzipResult& result, qint64& total)
{
    int rc = unzGoToFirstFile(zf);
    if (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE) {
        result.error = "bad archive";
        return 0;
    }
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    int written = 0;
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
        unz_file_info64 info;
        QString name;
        result.error = currentEntry(zf, &info, &name);
        if (!result.error.isEmpty()) break;
        // Only a folder of this name at the top of the archive is skipped, and it is not listed as
        // refused.
        if (options.skipMacMetadata && (name == "__MACOSX" || name.startsWith("__MACOSX/"))) continue;
        if (!ZipArchive::isSafeEntryName(name) || isLinkEntry(info)) {
            result.refused << name;
            continue;
        }

        // A second barrier behind the name check: the cleaned path must still lie below the
        // staging folder. The slash in the test keeps a sibling such as "stage2" from passing as
        // "stage".
        QString out = QDir::cleanPath(stage + "/" + name);
        if (!out.startsWith(stage + "/")) {
            result.refused << name;
            continue;
        }
        // A trailing slash marks a folder entry, which is created but not counted as a written
        // file.
        if (name.endsWith('/')) {
            QDir().mkpath(out);
            continue;
        }
        // Bit 0 of the flags marks encryption. Unlike a refused name, this fails the whole
        // archive.
        if (info.flag & 1) {
            result.error = "encrypted entry " + name;
            break;
        }
        result.error = writeEntry(zf, info, name, out, options, buffer, total);
        if (!result.error.isEmpty()) break;
        ++written;
    }
    // After a break rc is still UNZ_OK and the error is already set; this catches a failure to
    // advance to the next entry.
    if (result.error.isEmpty() && rc != UNZ_END_OF_LIST_OF_FILE && rc != UNZ_OK) result.error = "bad archive";
    return written;
}

}  // namespace

// Judges the name alone, without touching the disk. "a/../b" and "..\b" are refused, while "a..b"
// passes because only a whole part equal to ".." counts.
bool ZipArchive::isSafeEntryName(const QString& rawName)
{
    QString name = normalizedName(rawName);
    if (name.isEmpty() || name.startsWith('/')) return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
    if (name.contains(QChar(0))) return false;
    const QStringList parts = name.split('/');
    for (const QString& p : parts)
        if (p == "..") return false;
    return true;
}

UnzipResult ZipArchive::unzipFile(const QString& zipPath, const QString& destDir, const UnzipOptions& options)
{
    UnzipResult result;
    unzFile zf = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!zf) {
        result.error = "cannot open archive";
        return result;
    }

    QString target = QDir::cleanPath(QDir(destDir).absolutePath());
    QString parent = QFileInfo(target).absolutePath();
    QDir().mkpath(parent);
    // Staging beside the target normally keeps both on one file system, so the final moves are
    // plain renames.
    QTemporaryDir staging(parent + "/.unzip-XXXXXX");
    if (!staging.isValid()) {
        unzClose(zf);
        result.error = "cannot make staging folder";
        return result;
    }
    const QString stage = staging.path();

    result.error = checkDirectory(zf, options);
    if (!result.error.isEmpty()) {
        unzClose(zf);
        return result;
    }
    qint64 total = 0;
    const int written = unpackEntries(zf, stage, options, result, total);
    unzClose(zf);
    // Returning here leaves ok unset and the counts unfilled; they are filled in only after the
    // move. A successful result can still list refused entries.
    if (!result.error.isEmpty()) return result;  // staging folder goes with `staging`

    if (!moveTreeInto(stage, target, options.overwrite, &result.error)) return result;
    result.filesWritten = written;
    result.bytesWritten = total;
    result.ok = true;
    return result;
}

bool ZipArchive::createZipFile(const QString& zipPath, const QList<QPair<QString, QString>>& files)
{
    // The archive grows under a side name, so a failure while adding files leaves an existing
    // zipPath as it was.
    QString tmp = zipPath + ".part";
    QDir().mkpath(QFileInfo(zipPath).absolutePath());
    QFile::remove(tmp);
    zipFile zf = zipOpen64(QFile::encodeName(tmp).constData(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    for (const auto& [path, entry] : files) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly) || !isSafeEntryName(entry)) {
            ok = false;
            break;
        }
        zip_fileinfo zi{};
        QDateTime mt = QFileInfo(path).lastModified();
        zi.tmz_date.tm_year = uInt(mt.date().year());
        // minizip counts months from 0, so January is stored as 0.
        zi.tmz_date.tm_mon = uInt(mt.date().month() - 1);
        zi.tmz_date.tm_mday = uInt(mt.date().day());
        zi.tmz_date.tm_hour = uInt(mt.time().hour());
        zi.tmz_date.tm_min = uInt(mt.time().minute());
        zi.tmz_date.tm_sec = uInt(mt.time().second());
        QByteArray name = entry.toUtf8();
        // Negative window bits select raw deflate, the form zip uses. Near the end, 1 << 11 marks
        // the name as UTF-8 and the last 1 enables zip64 for large entries.
        if (zipOpenNewFileInZip4_64(zf, name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    0, 1 << 11, 1) != ZIP_OK) {
            ok = false;
            break;
        }
        while (ok && !in.atEnd()) {
            QByteArray chunk = in.read(64 * 1024);
            ok = zipWriteInFileInZip(zf, chunk.constData(), unsigned(chunk.size())) == ZIP_OK;
        }
        if (zipCloseFileInZip(zf) != ZIP_OK) ok = false;
        if (!ok) break;
    }
    // Closing writes the central directory, without which the archive is unreadable, so its
    // failure counts as well.
    if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
    if (!ok) {
        QFile::remove(tmp);
        return false;
    }
    // QFile::rename does not replace an existing file, so the old archive has to go first.
    QFile::remove(zipPath);
    return QFile::rename(tmp, zipPath);
}

bool ZipArchive::createZipFileOfFolder(const QString& zipPath, const QString& folder)
{
    QList<QPair<QString, QString>> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString p = it.next();
        // Entry names are relative to the folder, which itself does not appear in the archive.
        // Only files are listed, so empty subfolders are left out.
        files.append({p, QDir(folder).relativeFilePath(p)});
    }
    // Directory listing order varies between file systems; sorting by entry name makes the order
    // in the archive repeatable.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return createZipFile(zipPath, files);
}

}  // namespace lv
