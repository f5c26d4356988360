/*
 * Turns the stored version into file work below root_ and reports the outcome in an UpgradeResult,
 * leaving the storing of settings to the caller. run lets decideResourceUpgrade pick the case:
 * return at once, remove the entries builtInNames reads from each part's index, or unpack the
 * archive beside root_ and merge it in with mergeTree. The unpack must succeed before root_ is
 * touched.
 */
#include "services/ResourceUpgrader.h"

#include "delegate/StartupRules.h"
#include "platform/zip_archive.h"
#include "services/MakeupParts.h"
#include "services/ResourceUtility.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lv::makeup {

using lv::shell::decideResourceUpgrade;
using lv::shell::ResourceUpgrade;

const QStringList& ResourceUpgrader::categories()
{
    // Built once on first use; the static keeps the returned reference valid for later callers.
    static const QStringList c = [] {
        QStringList folders;
        for (const MakeupPartInfo& p : kMakeupParts) folders << QString::fromLatin1(p.folder);
        return folders;
    }();
    return c;
}

QStringList ResourceUpgrader::builtInNames(const QString& category) const
{
    QStringList out;
    const auto entries = ResourceUtility::ReadIndexFile(root_ + "/" + category + "/index.jz");
    // An index that is missing or unreadable yields no names, so the delete case removes nothing
    // from that category.
    if (!entries) return out;
    for (const QVariant& v : *entries) {
        const QVariantMap o = v.toMap();
        const QString name = o.value("name").toString();
        // A name is one entry of the category folder: nothing that climbs out of it.
        if (name.isEmpty() || name.contains('/') || name.contains('\\') || name == "." || name == "..") continue;
        // A missing id and id 0 both mean built in; a node with id 12 is left out and its folder
        // survives the delete.
        if (!o.contains("id") || o.value("id").toInt() == 0) out.append(name);
    }
    return out;
}

static void removePath(const QString& path)
{
    QFileInfo fi(path);
    // isDir follows links, so a link to a folder is removed as a link and its target keeps its
    // contents.
    if (fi.isDir() && !fi.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Moves every file of `from` into `to`, replacing files of the same name and
// leaving the others in `to` alone.
static bool mergeTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString rel = QDir(from).relativeFilePath(src);
        const QString dst = to + "/" + rel;
        QDir().mkpath(QFileInfo(dst).absolutePath());
        // A folder may stand where a file has to go. The place must be free, because neither
        // QFile::rename nor QFile::copy overwrites an existing file.
        if (QFileInfo(dst).isDir()) QDir(dst).removeRecursively();
        QFile::remove(dst);
        if (!QFile::rename(src, dst) && !QFile::copy(src, dst)) return false;
    }
    return true;
}

UpgradeResult ResourceUpgrader::run(int stored) const
{
    UpgradeResult r;
    switch (decideResourceUpgrade(stored)) {
    case ResourceUpgrade::None:
        return r;
    case ResourceUpgrade::DeleteBuiltIns:
        for (const QString& c : categories())
            for (const QString& name : builtInNames(c)) removePath(root_ + "/" + c + "/" + name);
        r.changed = true;
        return r;
    case ResourceUpgrade::Unpack:
        break;
    }
    r.changed = true;
    // A sibling of root_, so half-unpacked files do not mix with live ones; leftovers of an
    // interrupted run are cleared first.
    const QString staging = root_ + ".staging";
    QDir(staging).removeRecursively();
    const lv::UnzipResult u = lv::ZipArchive::unzipFile(zip_, staging);
    if (!u.ok) {
        QDir(staging).removeRecursively();
        r.ok = false;
        r.error = u.error.isEmpty() ? QStringLiteral("unpack failed") : u.error;
        return r;
    }
    QDir().mkpath(root_);
    if (!mergeTree(staging, root_)) {
        r.ok = false;
        r.error = QStringLiteral("could not move the unpacked files");
    }
    // One new template a part.
    r.newTemplates = kMakeupPartCount;
    QDir(staging).removeRecursively();
    return r;
}

}  // namespace lv::makeup
