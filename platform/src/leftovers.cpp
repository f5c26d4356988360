/*
 * Walks a folder tree and deletes what interrupted unpacking and atomic writes left behind,
 * recognised by name and age. Matches are gathered first and deleted after the walk, so the
 * iterator doesn't run over a tree that is changing. The result counts the removals that
 * succeeded.
 */
#include "platform/leftovers.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

namespace lv {

namespace {

bool isStagingFolder(const QString& name)
{
    static const QRegularExpression staging(QStringLiteral("^\\.(unzip|install)-[A-Za-z0-9]{6}$"));
    // The suffix itself is 10 characters, so a folder called just .unpacking doesn't match.
    return staging.match(name).hasMatch() || (name.endsWith(QLatin1String(".unpacking")) && name.size() > 10);
}

bool isAtomicWriteTemporary(const QFileInfo& file)
{
    static const QRegularExpression temp(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch m = temp.match(file.fileName());
    if (!m.hasMatch()) return false;
    const QString target = m.captured(1);
    // settings.json.Ab12Cd counts at once, as settings.json has a dot; notes.backup counts just
    // when notes exists beside it.
    return target.contains(QLatin1Char('.')) || QFileInfo::exists(file.dir().filePath(target));
}

}  // namespace

int sweepInterruptedWrites(const QString& root, std::chrono::seconds minAge)
{
    if (root.isEmpty() || !QFileInfo(root).isDir()) return 0;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-qint64(minAge.count()));
    QStringList folders, files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Recent entries may belong to a write still going on.
        if (info.isSymLink() || info.lastModified().toUTC() > before) continue;
        if (info.isDir() && isStagingFolder(info.fileName()))
            folders << info.filePath();
        else if (info.isFile() && isAtomicWriteTemporary(info))
            files << info.filePath();
    }
    int removed = 0;
    for (const QString& f : folders) removed += QDir(f).removeRecursively() ? 1 : 0;
    for (const QString& f : files) removed += QFile::remove(f) ? 1 : 0;
    return removed;
}

}  // namespace lv
