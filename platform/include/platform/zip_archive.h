#pragma once
// Zip front end over minizip.
//
// unzipFile() unpacks a zip file into a folder (no password). Entries are
// confined to the folder: absolute names, names with a ".." part, and links
// are refused (listed in `refused`, not written). The archive is unpacked into
// a staging folder next to the target first and moved into place only when
// every entry unpacked, so a failed unzip leaves the target as it was.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace lv {

struct UnzipOptions {
    bool overwrite = true;        // replace files that already exist
    bool skipMacMetadata = true;  // leave out the "__MACOSX/" folder
    // Limits; the defaults fit a template or style package (images and small
    // text files), with room to spare.
    qint64 maxTotalBytes = 256LL * 1024 * 1024;  // bytes written by the whole archive
    int maxEntries = 10000;                      // entries listed in the archive
    // Largest unpacked / packed ratio of an entry; entries below
    // kSmallEntryBytes unpacked are not held to it.
    double maxRatio = 200.0;
    static constexpr qint64 kSmallEntryBytes = 1024 * 1024;
};

struct UnzipResult {
    bool ok = false;
    int filesWritten = 0;
    QStringList refused;      // entry names that were not allowed
    QString error;            // why ok is false
    qint64 bytesWritten = 0;  // bytes unpacked (into the staging folder)
};

class ZipArchive {
public:
    static UnzipResult unzipFile(const QString& zipPath, const QString& destDir, const UnzipOptions& options = {});
    // Writes a zip (atomically) holding each file under its entry name.
    static bool createZipFile(const QString& zipPath, const QList<QPair<QString, QString>>& filesAndEntryNames);
    // Zips every file below `folder`, entry names relative to it.
    static bool createZipFileOfFolder(const QString& zipPath, const QString& folder);
    // True when an entry name stays inside the folder it is unpacked into.
    static bool isSafeEntryName(const QString& name);
};

}  // namespace lv
