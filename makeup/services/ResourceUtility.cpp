/*
 * Reads and writes the enciphered index of each makeup category, installs template packages beside
 * it, and resolves the bundle and documents paths for templates and models. An update reads the
 * index into a list, matches catalogue entries by id, installs unknown ones through
 * installPackage, and writes the list back last. Additions records the folders and model files
 * created on the way, so a failure before or during that write takes them away again. No lock is
 * taken here, so a caller that updates an index must hold the shared index lock.
 */
#include "ResourceUtility.h"

#include "bridge/ResourceName.h"
#include "common/BeautyHelper.h"
#include "platform/image.h"
#include "platform/paths.h"
#include "platform/zip_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

namespace lv::makeup {

namespace {

// Joins with a single slash: "a" and "b", or "a/" and "b", give "a/b". An empty b returns a
// unchanged, without a trailing slash.
QString join(const QString& a, const QString& b)
{
    if (b.isEmpty()) return a;
    if (a.endsWith('/')) return a + b;
    return a + '/' + b;
}

// Indexed by model type minus one, so the order is part of the contract: type 1 is "blush", type 9
// is "lipstick". GetModelPathWithType checks the range against these nine entries.
const char* const kModelFolders[] = {"blush",         "eyebrow",   "eyelash_lower", "eyelash_upper", "eyeline_lower",
                                     "eyeline_upper", "eyeshadow", "iriscolor",     "lipstick"};

// Names inside a category folder that are not templates.
bool isReservedName(const QString& name)
{
    // Lower case makes the match ignore case. The leading-dot rule also covers the ".install-"
    // staging folders that installPackage creates beside the templates.
    const QString n = name.toLower();
    return n == "index.jz" || n == "tmp.z" || n == "__macosx" || n.startsWith('.');
}

// Tests for the key, not its value: a node with id 0 passes here, although the update does not
// count it among the locked ids.
bool hasServerId(const QVariantMap& node)
{
    return node.contains("id");
}

bool flagOf(const QVariantMap& node, const char* key)
{
    const QVariant v = node.value(key);
    return v.isValid() && v.toBool();
}

// What one install call added, taken away again when the call fails.
struct Additions {
    // There is no destructor doing this work: a failing path has to call undo, which
    // UpdateMakeupTemplates does by returning through fail.
    QStringList folders;
    QStringList files;
    void undo() const
    {
        for (const QString& f : files) QFile::remove(f);
        for (const QString& d : folders) QDir(d).removeRecursively();
    }
};

int fail(Additions& added)
{
    added.undo();
    return -1;
}

// Relative paths of every file below `root`, in name order.
QStringList filesBelow(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) out << base.relativeFilePath(it.next());
    // QDirIterator promises no order; sorting makes the choice among several icons or equally
    // named models repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Puts "2.txt" before "10.txt", which plain text order would reverse. Names with equal numbers
// fall back to text order, and a name without leading digits counts as 0. For relative paths the
// number is read from the start of the path, not from the file name.
QStringList sortedByLeadingInteger(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int ia = leadingInteger(a), ib = leadingInteger(b);
        return ia != ib ? ia < ib : a < b;
    });
    return names;
}

// Unpacks one package into a staging folder inside the category folder and
// moves its template folder in. Returns the installed node, or nothing.
std::optional<QVariantMap> installPackage(const QString& categoryDir, const QVariantMap& entry, const QString& folder,
                                          const QString& displayName, Additions& added)
{
    const QByteArray pack = entry.value("pack").toByteArray();
    if (pack.isEmpty() || pack.size() > kMaxPackageBytes) return std::nullopt;
    // Staging inside the category folder keeps the later rename within one directory tree.
    // QTemporaryDir deletes the folder on every return, so early exits need no cleanup of their
    // own.
    QTemporaryDir staging(join(categoryDir, ".install-XXXXXX"));
    if (!staging.isValid()) return std::nullopt;
    const QString zipPath = join(staging.path(), "tmp.z");
    {
        // The inner scope closes the file, flushing its bytes to disk before the archive is opened
        // for reading.
        QFile f(zipPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(pack) != pack.size()) return std::nullopt;
    }
    const QString unpacked = join(staging.path(), "unpacked");
    UnzipOptions options;
    options.overwrite = true;
    options.maxTotalBytes = kMaxUnpackedBytes;
    const UnzipResult r = ZipArchive::unzipFile(zipPath, unpacked, options);
    QFile::remove(zipPath);
    // One refused entry rejects the whole package, even if the rest unpacked well.
    if (!r.ok || !r.refused.isEmpty()) return std::nullopt;
    // Removed before the check below, which would otherwise count it as a second top-level entry.
    QDir(join(unpacked, "__MACOSX")).removeRecursively();
    // The package holds its own template folder and nothing else: no index,
    // no other template.
    const QStringList top = QDir(unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (top != QStringList{folder} || !QFileInfo(join(unpacked, folder)).isDir()) return std::nullopt;

    const QString stagedFolder = join(unpacked, folder);
    QString icon;
    QStringList texts, models;
    for (const QString& rel : filesBelow(stagedFolder)) {
        // Five characters is the shortest name with something before a four-character extension,
        // so a bare ".png" is skipped.
        if (rel.size() < 5) continue;
        if (rel.endsWith(".png"))
            icon = rel;
        else if (rel.endsWith(".txt"))
            texts << rel;
        else if (rel.endsWith(".cng"))
            models << rel;
    }
    // The icon is mandatory; with several .png files the last in name order is used. Texts and
    // models may be absent.
    if (icon.isEmpty()) return std::nullopt;

    const QString target = join(categoryDir, folder);
    // The caller has checked that no listed node uses this name, so a folder here is unlisted, for
    // example left by a node dropped from the index, which keeps its files. It must go because the
    // rename needs a free target.
    if (QFileInfo::exists(target) && !QDir(target).removeRecursively()) return std::nullopt;
    if (!QDir().rename(stagedFolder, target)) return std::nullopt;
    // Recorded right after the rename, so a failure while moving the models also removes this
    // folder.
    added.folders << target;

    if (!models.isEmpty()) {
        const QString cng = ResourceUtility::GetCngPath();
        if (!QDir().mkpath(cng)) return std::nullopt;
        for (const QString& rel : models) {
            const QString name = QFileInfo(rel).fileName();
            const QString dest = join(cng, name);
            if (!bridge::isPlainFileName(name) || QFileInfo::exists(dest)) continue;  // the first model of a name stays
            if (!QFile::rename(join(target, rel), dest)) return std::nullopt;
            // Only models moved by this call are recorded; undo must not delete one that was
            // already in the shared folder.
            added.files << dest;
        }
    }

    QVariantMap node;
    node["name"] = folder;
    node["displayName"] = displayName;
    node["displayName_en"] = entry.contains("name_en") ? entry.value("name_en").toString() : QString("");
    // Locked unless the entry says otherwise: a missing "unlock" or the value 1 locks the
    // template, 0 leaves it open.
    node["locked"] = !entry.contains("unlock") || entry.value("unlock").toInt() == 1;
    node["id"] = entry.value("id");
    node["url"] = entry.value("url").toString();
    node["isNew"] = true;
    node["icon"] = icon;
    node["subitems"] = QVariant(sortedByLeadingInteger(texts));
    return node;
}

}  // namespace

// Reads the ASCII digits at the start: "12_a" gives 12, "abc" and "-3" give 0. Capping at
// INT32_MAX on every step keeps the 64-bit product from overflowing, however long the digit run
// is.
int leadingInteger(const QString& text)
{
    qint64 v = 0;
    for (QChar c : text) {
        if (!c.isDigit() || c.unicode() > 127) break;
        v = std::min<qint64>(v * 10 + (c.unicode() - '0'), INT32_MAX);
    }
    return int(v);
}

QString GetMakeupBundlePath()
{
    return join(Bundle::main().path(), "makeup.bundle");
}
QString GetResPath()
{
    return join(Sandbox::documentsDir(), "res");
}

QString ResourceUtility::GetMakeupPath(bool fromBundle)
{
    return join(fromBundle ? GetMakeupBundlePath() : GetResPath(), "makeup");
}

QString ResourceUtility::GetMakeupSubPath(const QString& relative, bool fromBundle)
{
    return join(GetMakeupPath(fromBundle), relative);
}

// Returns a null image when the file does not exist, without trying to decode it.
QImage ResourceUtility::GetMakeupTemplateIconByPath(const QString& iconPath, const QString& category, bool fromBundle)
{
    const QString path = join(GetMakeupSubPath(category, fromBundle), iconPath);
    if (!QFileInfo::exists(path)) return QImage();
    return lv::pictureFromFile(path);
}

// Reading and writing share this key; changing it makes index files already on disk unreadable.
QString ResourceUtility::indexKey()
{
    return BeautyHelper::builtInCipherKey();
}

// nullopt means the category name was refused or its index could not be read, while an empty list
// is a valid index without templates. UpdateMakeupTemplates relies on the difference and gives up
// only on nullopt.
std::optional<QVariantList> ResourceUtility::GetMakeupTemplateIndices(const QString& category)
{
    if (!bridge::isPlainFileName(category)) return std::nullopt;
    return ReadIndexFile(join(GetMakeupSubPath(category, false), "index.jz"));
}

std::optional<QVariantList> ResourceUtility::ReadIndexFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto plain = BeautyHelper::DESDecrypt(f.readAll(), indexKey());
    if (!plain) return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(*plain, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    return doc.array().toVariantList();
}

bool ResourceUtility::saveTemplatesUnderPath(const QString& category, const QVariantList& templates)
{
    if (!bridge::isPlainFileName(category)) return false;
    return WriteIndexFile(join(GetMakeupSubPath(category, false), "index.jz"), templates);
}

bool ResourceUtility::WriteIndexFile(const QString& path, const QVariantList& templates)
{
    const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(templates)).toJson(QJsonDocument::Compact);
    const auto cipher = BeautyHelper::DESEncrypt(json, indexKey());
    if (!cipher) return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // QSaveFile writes to a temporary file and replaces the index on commit, so a failed write
    // leaves the previous index whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(*cipher) != cipher->size()) return false;
    return f.commit();
}

// Derives the folder name a package must contain: "packs/rose.zip?v=2" gives "rose", and
// "rose.v2.zip" gives "rose.v2". An empty result means the name is refused.
QString ResourceUtility::templateFolderName(const QString& packageName)
{
    // The last component is taken before decoding, so an encoded separator
    // stays inside it and is refused below.
    const QUrl url(packageName);
    QString last = url.isValid() ? url.path(QUrl::FullyEncoded) : packageName;
    const int slash = last.lastIndexOf('/');
    if (slash >= 0) last = last.mid(slash + 1);
    last = QUrl::fromPercentEncoding(last.toUtf8());
    // A dot at position 0 is not treated as an extension, so ".zip" stays as it is and is then
    // refused as a reserved name.
    const int dot = last.lastIndexOf('.');
    const QString stem = dot > 0 ? last.left(dot) : last;
    if (!bridge::isPlainFileName(stem) || stem.contains('\\') || isReservedName(stem)) return QString();
    return stem;
}

// Returns the number of nodes flagged new in the resulting list, or -1 on failure, with the index
// file unchanged. Say the index holds 5 and 7 locked and 9 unlocked, and the catalogue lists 7 and
// 11: 7 gets its new url and names, 11 is installed, 5 is dropped and 9 stays untouched.
int ResourceUtility::UpdateMakeupTemplates(const QString& category, const QVariantList& externalList)
{
    const auto read = GetMakeupTemplateIndices(category);
    if (!read) return -1;
    QVariantList list = *read;
    const QString categoryDir = GetMakeupSubPath(category, false);

    // Starts with every locked non-zero id; the loop takes out those the catalogue still lists,
    // and what remains is filtered out before the save.
    QSet<qint64> lockedIds;
    for (const QVariant& v : list) {
        const QVariantMap node = v.toMap();
        const qint64 id = node.value("id").toLongLong();
        if (flagOf(node, "locked") && id != 0) lockedIds.insert(id);
    }

    Additions added;
    bool changed = false;
    if (externalList.isEmpty()) {
        // An empty catalogue drops all nodes in lockedIds; without any there is nothing to write.
        changed = !lockedIds.isEmpty();
    } else {
        for (const QVariant& ev : externalList) {
            const QVariantMap entry = ev.toMap();
            const QString url = entry.value("url").toString();
            if (!entry.contains("id") || url.isEmpty()) return fail(added);
            const qint64 id = entry.value("id").toLongLong();
            const QString name = entry.value("name").toString();
            const QString displayName = name.isEmpty() ? entry.value("id").toString() : name;

            int found = -1;
            for (int i = 0; i < list.size() && found < 0; ++i) {
                const QVariantMap node = list[i].toMap();
                if (hasServerId(node) && node.value("id").toLongLong() == id) found = i;
            }
            if (found >= 0) {
                // remove both tests and marks: it is true only for a locked node not yet matched.
                // An unlocked node, or an id repeated in the catalogue, is skipped unchanged.
                if (lockedIds.remove(id)) {
                    QVariantMap node = list[found].toMap();
                    node["url"] = url;
                    node["displayName"] = displayName;
                    if (entry.contains("name_en")) node["displayName_en"] = entry.value("name_en").toString();
                    list[found] = node;
                    changed = true;
                }
                continue;
            }

            const QString folder = templateFolderName(entry.value("packagename").toString());
            if (folder.isEmpty()) return fail(added);
            // Compared without case because "Rose" and "rose" can be one folder on some file
            // systems, and installPackage would then replace a listed template.
            for (const QVariant& v : list)
                if (v.toMap().value("name").toString().compare(folder, Qt::CaseInsensitive) == 0) return fail(added);
            const auto node = installPackage(categoryDir, entry, folder, displayName, added);
            if (!node) return fail(added);
            // New nodes go behind the first entry, which keeps its place; in an empty list they go
            // to the front. Each insert pushes back the one before, so catalogue order A, B ends
            // as B, A.
            list.insert(std::min<qsizetype>(1, list.size()), *node);
            changed = true;
        }
    }

    if (changed) {
        QVariantList kept;
        for (const QVariant& v : list) {
            const QVariantMap node = v.toMap();
            // Templates installed above stay even when locked, because their ids were never put
            // into lockedIds.
            if (hasServerId(node) && lockedIds.contains(node.value("id").toLongLong())) continue;
            kept << v;
        }
        list = kept;
        // The write comes last, so a failure before it needs only the new files undone, not the
        // index.
        if (!saveTemplatesUnderPath(category, list)) return fail(added);
    }
    // Counts the whole list, including templates from earlier updates that still carry the flag.
    int fresh = 0;
    for (const QVariant& v : list) fresh += flagOf(v.toMap(), "isNew") ? 1 : 0;
    return fresh;
}

QString ResourceUtility::GetCngPath()
{
    return join(GetResPath(), "cng");
}
QString ResourceUtility::GetBeautyPath()
{
    return join(GetMakeupBundlePath(), "beauty");
}
QStringList ResourceUtility::GetBeautyNames()
{
    return GetTemplateByPath(GetBeautyPath());
}

// Returns paths relative to the folder, subfolders included, in leading-number order; a missing
// folder gives an empty list.
QStringList ResourceUtility::GetTemplateByPath(const QString& folder)
{
    QStringList names;
    for (const QString& rel : filesBelow(folder))
        if (rel.size() >= 3 && rel.endsWith("txt")) names << rel;
    return sortedByLeadingInteger(names);
}

QString ResourceUtility::GetTemplatePath()
{
    return join(GetResPath(), "template");
}
QString ResourceUtility::GetTemplateSubPath(const QString& relative)
{
    return join(GetTemplatePath(), relative);
}

QString ResourceUtility::GetModelPathWithType(int type)
{
    const QString root = join(GetMakeupBundlePath(), "template");
    // A type outside 1 to 9 falls back to the template root, which also keeps the array index in
    // range.
    if (type < 1 || type > 9) return root;
    return join(root, kModelFolders[type - 1]);
}

// This index is plain JSON, unlike the enciphered category indexes. A missing file means no models
// and gives an empty list; a file that cannot be opened or holds no array gives nullopt.
std::optional<QVariantList> ResourceUtility::GetModelTemplateWithType(int type)
{
    QFile f(join(GetModelPathWithType(type), "index.json"));
    if (!f.exists()) return QVariantList();
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isArray()) return std::nullopt;
    return doc.array().toVariantList();
}

QImage ResourceUtility::GetModelIcon(const QString& modelName, int type)
{
    QString icon = modelName;
    // The icon sits beside the model under the same stem: "soft.ini" becomes "soft.png". The name
    // is checked after the replacement, in the form that goes into the path.
    icon.replace(".ini", ".png");
    if (!bridge::isPlainFileName(icon)) return QImage();
    const QString path = join(GetModelPathWithType(type), icon);
    return QFileInfo::exists(path) ? lv::pictureFromFile(path) : QImage();
}

}  // namespace lv::makeup
