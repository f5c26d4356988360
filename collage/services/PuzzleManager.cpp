/*
 * Keeps a library of collage styles, grouped in categories, as folders and JSON files under one
 * root, and answers which styles exist, which are installed and what they look like. At
 * construction the library is unpacked from a shipped archive or read from disk, then published,
 * and only then may an update run. A server catalogue is merged in two phases: the reply is
 * checked and turned into a plan in memory, and files change only once it has been accepted in
 * full. Thumbnails and packages are fetched on demand, checked, and reported through
 * notifications. Disk work mostly runs in background workers on copied values, while the members
 * are changed in completions on the main thread.
 */
#include "PuzzleManager.h"

#include "common/BeautyHelper.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "platform/http_client.h"
#include "platform/image.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/reachability.h"
#include "platform/zip_archive.h"
#include "server/safe_file_name.h"
#include "server/zn_file_download.h"
#include "server/zn_json_request.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace lv::collage {

namespace {

constexpr qint64 kMaxIndexBytes = 8 * 1024 * 1024;
constexpr qint64 kMaxThumbnailBytes = 8 * 1024 * 1024;
// Style thumbnails are read on the main thread: larger pictures are refused.
constexpr qint64 kMaxThumbnailPixels = 2048 * 2048;

// A file that is missing, too large or malformed gives an empty variant, which the callers'
// toList() and toMap() turn into an empty list or map. So a broken index reads as a library
// without categories, not as an error.
QVariant readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxIndexBytes) return {};
    return QJsonDocument::fromJson(f.readAll()).toVariant();
}

// QSaveFile writes to a temporary file and replaces the real one in commit(), so an interrupted
// write leaves the old index whole. An error in write() is remembered and makes commit() return
// false, which is why its result is not tested here.
bool writeJson(const QString& path, const QVariant& value)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Indented));
    return f.commit();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(bytes);
    return f.commit();
}

// A folder name taken from the index, as one safe component; none otherwise.
std::optional<QString> safeName(const QVariant& v)
{
    // A numeric name is accepted as well as a string, so 12 becomes the folder "12". A missing
    // value is neither and ends here.
    if (v.typeId() != QMetaType::QString && !v.canConvert<qint64>()) return std::nullopt;
    return server::safeFileName(v.toString());
}

// An id as text, only when it is an integer.
std::optional<QString> idText(const QVariant& v)
{
    bool ok = false;
    // The number is parsed and printed again, so different spellings of one id give one file name:
    // "007" and 7 both become "7". Text such as "abc" gives none.
    const qint64 id = v.toLongLong(&ok);
    if (!ok || !v.isValid()) return std::nullopt;
    return QString::number(id);
}

// Ids may arrive as numbers or as text, so 12 and "12" must match. Text is compared only when one
// side is not a number, and a missing id matches nothing, not even another missing id.
bool sameId(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid()) return false;
    bool okA = false, okB = false;
    const qint64 x = a.toLongLong(&okA), y = b.toLongLong(&okB);
    if (okA && okB) return x == y;
    return a.toString() == b.toString();
}

int intOf(const QVariantMap& m, const char* key)
{
    return m.value(key).toInt();
}

// A missing or zero expiry date means the style does not expire. The last day itself still counts:
// with expireddate 100 the style is live when today is 100 and gone at 101.
bool isLive(const QVariantMap& style, int today)
{
    const int expired = intOf(style, "expireddate");
    return expired <= 0 || expired >= today;
}

// The category folder of a local category ("name", or the id as text).
std::optional<QString> categoryFolder(const QString& root, const QVariantMap& cat)
{
    const QVariant name = cat.value("name");
    // Only a category with an empty name falls back to its id. A name that is present but unusable
    // gives no folder at all, and callers must then skip or refuse the category.
    auto n = name.toString().isEmpty() ? idText(cat.value("id")) : safeName(name);
    if (!n) return std::nullopt;
    return root + "/" + *n;
}

// The "!" keeps the download record apart from the package next to it: style 12 has "!12.json" and
// "12.zip" in the category folder, both outside its own folder "12".
QString downloadIndexPath(const QString& categoryFolder, const QString& id)
{
    return categoryFolder + "/!" + id + ".json";
}
QString packagePath(const QString& categoryFolder, const QString& id)
{
    return categoryFolder + "/" + id + ".zip";
}

// A thumbnail URL pattern ("#num#" where the photo count goes) split into
// the whole pattern and a file-name pattern the library chooses itself.
std::pair<QString, QString> thumbnailNames(const QString& serverPattern)
{
    QString absolute = serverPattern;
    // The stored pattern keeps a "%d", which fillCount replaces later. For example "t_#num#.PNG"
    // gives "t_%d.PNG" to fetch from and a digest followed by "_%d.png" as the local file name.
    absolute.replace("#num#", "%d");
    // Taking the suffix from the URL's path leaves out a query string. Only picture suffixes pass;
    // anything else is stored as jpg, so the server cannot pick another file type.
    QString suffix = QFileInfo(QUrl(absolute).path()).suffix().toLower();
    if (suffix != "png" && suffix != "jpg" && suffix != "jpeg") suffix = "jpg";
    // The digest is taken over the pattern, not over a filled-in URL, so the pictures for all
    // photo counts share one prefix and the same pattern maps to the same files in every merge.
    const QString digest = crypto::md5Hex(absolute.toUtf8(), false);
    return {absolute, digest + "_%d." + suffix};
}

// ---- The merge: plan, then apply ----

struct MergePlan {
    QStringList folders;       // to create
    QStringList freshIndexes;  // download indexes to write
    // Removed last by writeMerge, when the saved index no longer names them.
    QStringList deleteFolders, deleteFiles;
};

// Fills in a new style from the server; false when it lacks what a style needs.
bool parseStyle(QVariantMap& style, const QString& catFolder, MergePlan& plan)
{
    // The checks come before the first change to the plan or the style, so a false return leaves
    // both as they were.
    for (const char* k : {"id", "name", "templatelist", "thumburl"})
        if (!style.contains(k)) return false;
    const auto id = idText(style.value("id"));
    if (!id) return false;
    const QString folder = catFolder + "/" + *id;
    plan.folders << folder;
    const auto [thumbAbs, thumbName] = thumbnailNames(style.value("thumburl").toString());
    // From here "thumburl" holds a local file name and the server's address lives in
    // "thumbabsoluteurl". A style must therefore pass through here only once: a second pass would
    // take the local name for the address.
    style["thumbabsoluteurl"] = thumbAbs;
    style["thumburl"] = thumbName;
    if (style.contains("bigthumburl")) {
        const auto [bigAbs, bigName] = thumbnailNames(style.value("bigthumburl").toString());
        style["bigthumbabsoluteurl"] = bigAbs;
        style["bigthumburl"] = bigName;
    }
    // The server's name has to be saved before the next line replaces it with the id. Afterwards
    // "name" is the folder name, from which the style's path is rebuilt when the library is read.
    style["displayname"] = style.value("name");
    style["name"] = *id;
    style["path"] = folder;
    plan.freshIndexes << downloadIndexPath(catFolder, *id);
    return true;
}

// Stops at the first failure. Folders come first because the download indexes are written into
// category folders that may be new; mkpath also succeeds for a folder that already exists.
bool applyPlan(const MergePlan& plan)
{
    for (const QString& f : plan.folders)
        if (!QDir().mkpath(f)) return false;
    const QVariantMap fresh{{"downloadStatus", 0}, {"downloadedPrecent", 0}};
    for (const QString& f : plan.freshIndexes)
        if (!writeJson(f, fresh)) return false;
    return true;
}

// Unpacks a package into the style folder through the confining zip front
// end; a package with any entry that would leave the folder (or a link) is
// refused as a whole, and nothing of it reaches the folder.
bool unpackPackage(const QString& zip, const QString& target)
{
    // The staging folder is a sibling of the target, so the entries can be moved by renaming, and
    // the target stays untouched until the whole archive has passed.
    const QString staging = target + ".unpacking";
    // Clears what an interrupted earlier run may have left, which would otherwise be moved into
    // the style along with the new files.
    QDir(staging).removeRecursively();
    const UnzipResult u = ZipArchive::unzipFile(zip, staging);
    // An archive that unpacks without error but yields no file also counts as a failure, so an
    // empty package is not recorded as installed.
    if (!u.ok || !u.refused.isEmpty() || u.filesWritten == 0) {
        QDir(staging).removeRecursively();
        return false;
    }
    QDir().mkpath(target);
    bool ok = true;
    // Replacement goes by top-level entry: a file or folder of the same name is exchanged whole,
    // while everything else in the target, such as thumbnails fetched earlier, stays.
    for (const QString& name : QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString to = target + "/" + name;
        // isDir() follows links, so the second test is needed: a link to a folder is removed as a
        // link and the folder it points to keeps its contents.
        if (QFileInfo(to).isDir() && !QFileInfo(to).isSymLink())
            QDir(to).removeRecursively();
        else
            QFile::remove(to);
        // QFile::rename does not overwrite, hence the removal above. The rename stands before "&&
        // ok" so that one failed entry does not keep the rest from being moved.
        ok = QFile::rename(staging + "/" + name, to) && ok;
    }
    QDir(staging).removeRecursively();
    return ok;
}

void reject(QString* why, const QString& text)
{
    if (why) *why = text;
}

}  // namespace

// Replaces each "%d": "a_%d.jpg" with 3 gives "a_3.jpg". A pattern without one comes back
// unchanged.
QString fillCount(const QString& pattern, int count)
{
    QString out = pattern;
    out.replace("%d", QString::number(count));
    return out;
}

// Drops expired styles, then puts ordinary styles before promotions and, within each group, older
// before newer. Publish dates 9, 7 and a promotion at 5 come out as 7, 9, 5. Styles with equal
// keys keep their order, and a missing date counts as 0 and sorts first.
QVariantList sortStyles(const QVariantList& styles, int today)
{
    QVariantList live;
    for (const QVariant& v : styles) {
        const QVariantMap m = v.toMap();
        if (isLive(m, today)) live << m;
    }
    std::stable_sort(live.begin(), live.end(), [](const QVariant& a, const QVariant& b) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        const bool px = x.value("ispromotion").toBool(), py = y.value("ispromotion").toBool();
        if (px != py) return !px;
        return intOf(x, "publishdate") < intOf(y, "publishdate");
    });
    return live;
}

namespace {

// The server's styles of a category the library has, over its `index`: a
// known one gets its new big thumbnail when asked (and leaves `leftOver`), a
// new live one joins. Returns why the reply is refused, or null.
const char* mergeServerStyles(const MergeInput& in, const QVariantMap& sc, const QString& folder,
                              QList<QVariantMap>& index, QSet<QString>& leftOver, bool& changed, MergeResult& r,
                              MergePlan& plan)
{
    for (const QVariant& v : sc.value("items").toList()) {
        QVariantMap st = v.toMap();
        // Tested before the expiry check, so even an expired entry without an id refuses the whole
        // reply.
        if (!st.contains("id")) return "style without id";
        // Skipping an expired entry leaves its local twin in `leftOver`, so a style that expired
        // on the server is dropped just like one no longer listed.
        if (!isLive(st, in.today)) continue;
        // The search also covers styles added earlier in this loop, so an id listed twice in the
        // reply joins only once.
        auto known = std::find_if(index.begin(), index.end(),
                                  [&](const QVariantMap& m) { return sameId(m.value("id"), st.value("id")); });
        if (known != index.end()) {
            // Uses the local spelling of the id, because that is the text the set was filled with.
            leftOver.remove(known->value("id").toString());
            // Only the two big-thumbnail fields are taken over; everything else in a known style
            // stays as stored, even if the server now says otherwise.
            if (in.refreshBigThumbs && st.contains("bigthumburl")) {
                const auto [bigAbs, bigName] = thumbnailNames(st.value("bigthumburl").toString());
                (*known)["bigthumbabsoluteurl"] = bigAbs;
                (*known)["bigthumburl"] = bigName;
                changed = true;
            }
            continue;
        }
        if (!parseStyle(st, folder, plan)) return "unusable new style";
        // A style added here was never in `leftOver`, so dropLeftOver keeps it.
        index << st;
        r.newTags[idText(sc.value("id")).value_or(sc.value("id").toString())] = 1.0;
        r.newStyle = true;
        changed = true;
    }
    return nullptr;
}

// The styles of `index` the server still lists; the files of the others
// are planned for deletion.
QList<QVariantMap> dropLeftOver(const QList<QVariantMap>& index, const QSet<QString>& leftOver, const QString& folder,
                                bool& changed, MergePlan& plan)
{
    QList<QVariantMap> kept;
    for (const QVariantMap& m : index) {
        const QString id = m.value("id").toString();
        if (!leftOver.contains(id)) {
            kept << m;
            continue;
        }
        changed = true;
        // Never delete by an empty, "." or ".." name.
        if (const auto styleName = safeName(m.value("name"))) plan.deleteFolders << folder + "/" + *styleName;
        // Both file names are built from the id, so without an integer id there is nothing to
        // delete.
        if (const auto idt = idText(m.value("id"))) {
            plan.deleteFiles << downloadIndexPath(folder, *idt) << packagePath(folder, *idt);
        }
    }
    return kept;
}

// A server category the library has (r.categories[localIndex]): its styles
// merged; a category left without a live style leaves the library. Returns
// why the reply is refused, or null.
const char* mergeKnownCategory(const MergeInput& in, const QVariantMap& sc, int localIndex, MergeResult& r,
                               MergePlan& plan)
{
    // This is a copy: edits reach the result only through the assignment to r.categories further
    // down.
    QVariantMap cat = r.categories[localIndex].toMap();
    const auto folder = categoryFolder(in.root, cat);
    if (!folder) return "unsafe category folder";
    QList<QVariantMap> index;
    QSet<QString> leftOver;
    // `leftOver` starts with every local id, and each live match from the server takes one out.
    // With local 1, 2, 3 and server 1, 3, 4, style 2 remains to be dropped and 4 is added.
    for (const QVariant& v : cat.value("items").toList()) {
        index << v.toMap();
        leftOver << index.last().value("id").toString();
    }
    bool changed = false;
    if (const char* refused = mergeServerStyles(in, sc, *folder, index, leftOver, changed, r, plan)) return refused;
    const QList<QVariantMap> kept = dropLeftOver(index, leftOver, *folder, changed, plan);
    // Without a change the category is left alone, including its stored order, and causes no
    // rewrite of the index.
    if (changed) {
        r.changed = true;
        QVariantList items;
        for (const QVariantMap& m : kept) items << m;
        const QVariantList sorted = sortStyles(items, in.today);
        if (sorted.isEmpty()) {
            // Removing an entry shifts the ones behind it, which is harmless because mergeUpdate
            // looks up the index afresh for each server category.
            r.categories.removeAt(localIndex);
        } else {
            cat["items"] = sorted;
            r.categories[localIndex] = cat;
        }
    }
    return nullptr;
}

// A server category the library does not have: it joins with its live
// styles (a folder of its own). Returns why the reply is refused, or null.
const char* addNewCategory(const MergeInput& in, const QVariantMap& sc, MergeResult& r, MergePlan& plan)
{
    const auto id = idText(sc.value("id"));
    if (!id) return "category id is not a number";
    const QString folder = in.root + "/" + *id;
    r.newTags[*id] = 1.0;
    r.newStyle = true;
    // As with styles, "name" becomes the folder name, here the id, and the server's name moves to
    // "displayname".
    QVariantMap cat{{"id", sc.value("id")}, {"name", *id}, {"displayname", sc.value("name")}};
    // Expired styles are dropped before parseStyle sees them, so one that lacks required fields
    // does not refuse the reply.
    QVariantList styles = sortStyles(sc.value("items").toList(), in.today);
    // Returning before the folder is planned keeps a category without live styles from leaving an
    // empty folder on disk.
    if (styles.isEmpty()) return nullptr;
    plan.folders << folder;
    for (QVariant& v : styles) {
        QVariantMap st = v.toMap();
        if (!parseStyle(st, folder, plan)) return "unusable new style";
        v = st;
    }
    cat["items"] = styles;
    r.categories << cat;
    r.changed = true;
    return nullptr;
}

// The merged library on disk: new folders and download indexes, the index
// file, then the styles that left. Returns why it failed, or null.
const char* writeMerge(const MergeInput& in, const MergeResult& r, const MergePlan& plan)
{
    // The order matters. Folders exist before the index names them, and the index stops naming old
    // styles before their files go, so stopping midway leaves unreferenced files rather than
    // entries without a folder.
    if (!applyPlan(plan)) return "could not write the new styles";
    if (r.changed && !writeJson(in.root + "/styleCategories.json", r.categories)) return "could not write the index";
    for (const QString& f : plan.deleteFolders) {
        // The trailing "/" makes this a test for being inside the root: the root itself does not
        // pass, nor does a neighbour such as "puzzle2" beside "puzzle".
        if (QDir::cleanPath(f).startsWith(QDir::cleanPath(in.root) + "/")) QDir(f).removeRecursively();
    }
    for (const QString& f : plan.deleteFiles) QFile::remove(f);
    return nullptr;
}

}  // namespace

// Builds the new library on a copy of in.local. A refusal inside the loop returns before any file
// is touched. Local categories the server does not mention stay as they are.
std::optional<MergeResult> mergeUpdate(const MergeInput& in, QString* why)
{
    // A reply without a "list" arrives here as an invalid variant and is refused. An empty list is
    // valid and changes nothing.
    if (in.serverList.typeId() != QMetaType::QVariantList) {
        reject(why, "no list");
        return std::nullopt;
    }
    MergeResult r;
    r.categories = in.local;
    MergePlan plan;
    for (const QVariant& sv : in.serverList.toList()) {
        const QVariantMap sc = sv.toMap();
        // One incomplete category refuses the whole reply, so a truncated catalogue cannot pass
        // for one in which styles were withdrawn.
        if (!sc.contains("id") || !sc.contains("name") || !sc.contains("items") ||
            sc.value("items").toList().isEmpty()) {
            reject(why, "category without id, name or items");
            return std::nullopt;
        }
        // Searched in the growing result, not in in.local, so a category repeated in the reply is
        // merged into the one added for its first appearance.
        int localIndex = -1;
        for (int i = 0; i < r.categories.size(); ++i)
            if (sameId(r.categories[i].toMap().value("id"), sc.value("id"))) localIndex = i;
        const char* refused =
            localIndex >= 0 ? mergeKnownCategory(in, sc, localIndex, r, plan) : addNewCategory(in, sc, r, plan);
        if (refused) {
            reject(why, refused);
            return std::nullopt;
        }
    }
    // The reply is whole: now the files.
    if (const char* failed = writeMerge(in, r, plan)) {
        reject(why, failed);
        return std::nullopt;
    }
    return r;
}

// ---- The library ----

struct PuzzleManager::Download {
    std::unique_ptr<server::ZNFileDownload> download;
};

// The mutex is shared with the workers that install packages, so it stays valid for one that
// outlives this object. The library is not ready on return; initializedChanged tells when it is.
PuzzleManager::PuzzleManager(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)), lock_(std::make_shared<std::mutex>())
{
    root_ = s_.root.isEmpty() ? Sandbox::libraryDir() + "/puzzle" : s_.root;
    seedOrRead();
}

// Keeps signals sent by the downloads while the members are being destroyed from reaching handlers
// that use those members.
PuzzleManager::~PuzzleManager()
{
    for (auto& d : downloading_) d->download->disconnect(this);
}

int32_t PuzzleManager::today() const
{
    // Must be on the same scale as the styles' "expireddate" and "publishdate", since they are
    // compared and subtracted directly.
    return s_.today ? s_.today() : BeautyHelper::today();
}

namespace {

struct ReadResult : StoredLibrary {
    bool seeded = false;  // the shipped library was unpacked now
};

}  // namespace

// Entries with unusable ids or names are left out of the result, but the index file is not
// rewritten. For an expired style the download record, the package and the installation entry go
// too. It works on files only and touches no member, so a worker can call it.
StoredLibrary readStoredLibrary(const QString& root, int today)
{
    StoredLibrary out;
    const QVariantList cats = readJson(root + "/styleCategories.json").toList();
    out.extensions = readJson(root + "/stylesExtension.json").toMap();
    bool extensionsChanged = false;
    for (const QVariant& cv : cats) {
        QVariantMap cat = cv.toMap();
        const auto folder = categoryFolder(root, cat);
        if (!folder) continue;  // a folder name that would leave the library
        QVariantList kept;
        for (const QVariant& sv : cat.value("items").toList()) {
            QVariantMap st = sv.toMap();
            const auto id = idText(st.value("id"));
            if (!id) continue;
            if (!isLive(st, today)) {
                QFile::remove(downloadIndexPath(*folder, *id));
                QFile::remove(packagePath(*folder, *id));
                if (out.extensions.remove(*id) > 0) extensionsChanged = true;
                continue;
            }
            const auto name = safeName(st.value("name"));
            if (!name) continue;
            // The path is rebuilt on each read and the saved one ignored, so the library still
            // works after its root has moved.
            st["path"] = *folder + "/" + *name;
            kept << st;
        }
        // A category with nothing left to show is not published.
        if (kept.isEmpty()) continue;
        cat["items"] = kept;
        out.categories << cat;
    }
    if (extensionsChanged) writeJson(root + "/stylesExtension.json", out.extensions);
    return out;
}

void PuzzleManager::seedOrRead()
{
    const bool seed = s_.settings && s_.settings->value<kPuzzleNeedCopyResourceV1_2>();
    // The root, the day and the archive path are copied into locals so the worker does not read
    // members of this object.
    const QString root = root_;
    const int day = today();
    QString archive = s_.seedArchive;
    if (archive.isEmpty()) archive = Bundle::main().pathForResource("puzzle", "zip");
    runInBackground(
        this,
        [seed, root, day, archive]() -> std::optional<ReadResult> {
            if (seed) {
                // Seeding replaces the whole library, including packages installed earlier, so it
                // runs only while the setting asks for it.
                QDir(root).removeRecursively();
                if (archive.isEmpty() || !QFileInfo(archive).isFile()) return std::nullopt;
                // The archive is unpacked beside the root and must itself contain a folder with
                // the root's name; the isDir() test below catches one that does not.
                const QString parent = QFileInfo(root).absolutePath();
                QDir().mkpath(parent);
                const UnzipResult u = ZipArchive::unzipFile(archive, parent);
                if (!u.ok || !QFileInfo(root).isDir()) return std::nullopt;
            }
            ReadResult r;
            static_cast<StoredLibrary&>(r) = readStoredLibrary(root, day);
            r.seeded = seed;
            return r;
        },
        [this](std::optional<ReadResult> r) {
            // The settings store belongs to the main thread: the seed is
            // recorded here, never from the worker.
            if (r && r->seeded && s_.settings) {
                // Cleared only after unpacking has succeeded, so a failed seeding is tried again
                // at the next start.
                s_.settings->setValue<kPuzzleNeedCopyResourceV1_2>(false);
                s_.settings->synchronous();
            }
            if (!r) {
                // Marked as initialized even on failure, so that waiting code goes on.
                // publishLibrary is skipped, so neither the kPuzzleInitialized notice nor an
                // update follows.
                initialized_ = true;  // empty; the editor shows that no style is there
                emit initializedChanged();
                return;
            }
            publishLibrary(std::move(r->categories), std::move(r->extensions));
        });
}

void PuzzleManager::publishLibrary(QVariantList categories, QVariantMap extensions)
{
    // Both members are set before any signal goes out, because a receiver may query the library at
    // once. tryUpdate comes last, since it returns immediately while initialized_ is false.
    extensions_ = std::move(extensions);
    categories_ = std::move(categories);
    initialized_ = true;
    emit initializedChanged();
    postNotification(kPuzzleInitialized, {}, {});
    tryUpdate();
}

void PuzzleManager::postNotification(const QString& name, const QVariant& key, const QString& categoryName,
                                     const QVariant& payload)
{
    QVariantMap info;
    QVariant data = payload;
    // For these two notices the payload becomes the style as it is in the library now. If the
    // style has left in the meantime, the payload passed in is kept.
    if (name == kPuzzleDownloadFinished || name == kPuzzleThumbnailDownloaded) {
        if (auto st = findStyle(categoryName, key)) data = *st;
    }
    // Without a key the info stays empty, and without a category name it holds only the id: a
    // payload given in such a call is not delivered.
    if (key.isValid()) {
        info["id"] = key;
        if (!categoryName.isEmpty()) {
            // Observers and the download records use this exact spelling of the key, so it has to
            // change everywhere or not at all.
            info["categroyname"] = categoryName;
            if (data.isValid()) info["payload"] = data;
        }
    }
    // Observers by name live on the program's centre; without one, the typed
    // signal is the only notice.
    if (s_.notifications) s_.notifications->post(name, this, info);
    emit notified(name, info);
}

// The category is matched by "name", which is its folder name, not by the displayed name. The
// result is a copy, so changing it does not change the library.
std::optional<QVariantMap> PuzzleManager::findStyle(const QString& categoryName, const QVariant& id) const
{
    for (const QVariant& cv : categories_) {
        const QVariantMap cat = cv.toMap();
        if (cat.value("name").toString() != categoryName) continue;
        for (const QVariant& sv : cat.value("items").toList())
            if (sameId(sv.toMap().value("id"), id)) return sv.toMap();
    }
    return std::nullopt;
}

// ---- Questions ----

bool PuzzleManager::needDownload(const QVariantMap& style) const
{
    // A style without a package name has nothing to fetch and is usable at once. For the others an
    // entry in extensions_ is the proof of installation; the style's folder is not examined.
    if (!style.contains("id") || !style.contains("packagename")) return false;
    return !extensions_.contains(style.value("id").toString());
}

bool PuzzleManager::isNewStyle(const QVariantMap& style) const
{
    if (!style.contains("publishdate")) return false;
    // With publishdate 100 the style is new up to 107, a difference of 7, and no longer at 108. A
    // date still ahead gives a negative difference and counts as new.
    return today() - style.value("publishdate").toInt() < 8;
}

double PuzzleManager::downloadedDate(const QVariantMap& style) const
{
    if (!style.contains("id")) return 0;
    // The value onFinished stored: seconds since the epoch at installation, or 0 for a style that
    // is not installed.
    return extensions_.value(style.value("id").toString()).toDouble();
}

// Picks the style the editor opens with: usable without a download and fit for the current number
// of photos. With a saved category only that one is searched; otherwise the first match over all
// categories wins. `categoryIndex` is written only when a style is found.
std::optional<QVariantMap> PuzzleManager::getStartStyle(int* categoryIndex) const
{
    if (categories_.isEmpty()) return std::nullopt;
    const int n = s_.trayCount ? s_.trayCount() : 0;
    auto fits = [n](const QVariantMap& st) {
        const QVariantList list = st.value("templatelist").toList();
        // An empty template list means no restriction, so the style fits any number of photos.
        if (list.isEmpty()) return true;
        return std::any_of(list.begin(), list.end(), [n](const QVariant& v) { return v.toInt() == n; });
    };
    // Takes the list by value, so the sorting does not disturb the order kept in categories_.
    auto byId = [](QVariantList items) {
        std::stable_sort(items.begin(), items.end(), [](const QVariant& a, const QVariant& b) {
            return a.toMap().value("id").toLongLong() < b.toMap().value("id").toLongLong();
        });
        return items;
    };
    const QVariant catKey = s_.settings ? s_.settings->objectForKey(kPuzzleCurrentStyleCategoryKey) : QVariant();
    if (catKey.isValid()) {
        for (int i = 0; i < categories_.size(); ++i) {
            const QVariantMap cat = categories_[i].toMap();
            if (!sameId(cat.value("id"), catKey)) continue;
            const QVariantList items = byId(cat.value("items").toList());
            const QVariant styleKey = s_.settings->objectForKey(kPuzzleCurrentStyleKey);
            std::optional<QVariantMap> result;
            for (const QVariant& v : items) {
                const QVariantMap st = v.toMap();
                if (sameId(st.value("id"), styleKey) && !needDownload(st) && fits(st)) result = st;
            }
            // When the saved style is gone, not installed or unfit for the photo count, the lowest
            // usable id takes its place: of 3, 5 and 7, with 3 not yet downloaded, it is 5.
            if (!result) {
                for (const QVariant& v : items) {
                    const QVariantMap st = v.toMap();
                    if (!needDownload(st) && fits(st)) {
                        result = st;
                        break;
                    }
                }
            }
            if (result && categoryIndex) *categoryIndex = i;
            return result;
        }
        // A saved category that is no longer in the library ends the search; the general one below
        // serves only when nothing was saved.
        return std::nullopt;
    }
    for (int i = 0; i < categories_.size(); ++i) {
        for (const QVariant& v : byId(categories_[i].toMap().value("items").toList())) {
            const QVariantMap st = v.toMap();
            if (!needDownload(st) && fits(st)) {
                if (categoryIndex) *categoryIndex = i;
                return st;
            }
        }
    }
    return std::nullopt;
}

// ---- Thumbnails ----

QImage PuzzleManager::getStyleThumbnail(const QVariantMap& style, int num)
{
    return thumbnail(style, num, false);
}
QImage PuzzleManager::getStyleBigThumbnail(const QVariantMap& style, int num)
{
    return thumbnail(style, num, true);
}

bool PuzzleManager::fetchesLargePreviews() const
{
    // Without a reachability service the connection is taken to be Wi-Fi, as in
    // startDownloadWithStyle.
    return !s_.reachability || s_.reachability->statusCode() == int(NetworkStatus::ReachableViaWiFi);
}

// Returns the picture if it is on disk. Otherwise it starts a fetch and returns a null image, and
// the caller asks again when kPuzzleThumbnailDownloaded arrives.
QImage PuzzleManager::thumbnail(const QVariantMap& style, int num, bool big)
{
    const QString folder = style.value("path").toString();
    QString pattern = style.value(big ? "bigthumburl" : "thumburl").toString();
    // Styles that carry no pattern use these fixed names inside their own folder.
    if (pattern.isEmpty()) pattern = big ? "bigthumb_%d.jpg" : "thumb_%d.jpg";
    const auto file = confinedPath(folder, fillCount(pattern, num));
    if (!file) return {};
    // One fetch per file: repeated calls while it is under way, as from a redrawing view, return
    // at once.
    if (downloadingThumbnail_.contains(*file)) return {};
    if (QFileInfo(*file).isFile()) return pictureFromFile(*file, kMaxThumbnailPixels);
    const QString absolute = style.value(big ? "bigthumbabsoluteurl" : "thumbabsoluteurl").toString();
    if (absolute.isEmpty()) return {};
    // Comes after the disk check, so a big preview already stored is shown on any connection and
    // only fetching it needs Wi-Fi.
    if (big && !fetchesLargePreviews()) return {};
    const QUrl url(fillCount(absolute, num));
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return {};
    downloadingThumbnail_.insert(*file);
    const QString id = style.value("id").toString();
    // A style's path is root/category/style, so the parent's name is the category: ".../5/12"
    // gives "5", which findStyle compares with the category's "name".
    const QString categoryName = QFileInfo(QFileInfo(folder).absolutePath()).fileName();
    const QString path = *file;
    runInBackground(
        this,
        [url, path]() {
            HttpRequest req;
            req.url = url;
            req.maxBodyBytes = kMaxThumbnailBytes;
            const HttpResponse resp = HttpClient::perform(req);
            return resp.ok() && !resp.body.isEmpty() && writeBytes(path, resp.body);
        },
        [this, path, id, categoryName, num](bool written) {
            // Removed after success and failure alike; otherwise a failed picture could not be
            // requested again until the program restarts.
            downloadingThumbnail_.remove(path);
            if (written) postNotification(kPuzzleThumbnailDownloaded, id.toLongLong(), categoryName, num);
        },
        QueuePriority::High);
    return {};
}

// ---- Updates ----

void PuzzleManager::tryUpdate()
{
    Q_ASSERT_X(isMainThread(), "PuzzleManager", "tryUpdate off the main thread");
    // The update needs the published categories to merge into and the settings to record its
    // progress. updating_ keeps a second request from starting while one is under way.
    if (!initialized_ || updating_ || !s_.settings) return;
    if (!s_.settings->value<kCurrentPuzzleLibraryChecked>()) postNotification(kPuzzleNewVersionArrived, {}, {});
    if (s_.settings->value<kPuzzleResourceVersion>() < 1) {
        // The wish to update is stored in the settings and cleared only after a successful merge,
        // so a failed or interrupted update is taken up again by a later call.
        s_.settings->setValue<kCurrentPuzzleLibraryUpdating>(true);
        s_.settings->synchronous();
    }
    if (s_.settings->value<kCurrentPuzzleLibraryUpdating>()) {
        // Set before the request goes out, since the completion clears it and may be called at
        // once.
        updating_ = true;
        tryUpdatePuzzleLibrary();
    }
}

void PuzzleManager::tryUpdatePuzzleLibrary()
{
    // Read once and captured, so the merge and the recording of the new version act on the same
    // decision.
    const bool refresh = s_.settings->value<kPuzzleResourceVersion>() < 1;
    QPointer<PuzzleManager> self(this);
    auto completion = [self, refresh](int code, const QVariantMap& reply) {
        // The reply can come after the manager is gone; the guarded pointer is then null.
        if (!self) return;
        MergeInput in;
        in.local = self->categories_;  // copied here, on the main thread
        in.serverList = reply.value("list");
        in.refreshBigThumbs = refresh;
        in.today = self->today();
        in.root = self->root_;
        const bool ok = code == 1;
        runInBackground(
            self.data(),
            [in, ok]() -> std::optional<MergeResult> {
                // A failed request still passes through the worker, so success and failure end in
                // the same completion, which clears updating_.
                if (!ok) return std::nullopt;
                return mergeUpdate(in);
            },
            [self, refresh](std::optional<MergeResult> r) {
                GlobalConfig* settings = self->s_.settings;
                if (r) {
                    self->categories_ = r->categories;
                    if (r->newStyle) settings->setValue<kPuzzleDownloadButtonTag>(true);
                    settings->setValue<kPuzzleStyleNewTag>(r->newTags);
                    if (refresh) settings->setValue<kPuzzleResourceVersion>(1);
                    settings->setValue<kCurrentPuzzleLibraryUpdating>(false);
                    settings->synchronous();
                }
                // Cleared on both outcomes. kPuzzleUpdating follows in either case, so it says
                // that the attempt is over, not that it succeeded.
                self->updating_ = false;
                self->postNotification(kPuzzleUpdating, {}, {});
            });
    };
    if (s_.fetchCatalogue) {
        // Whichever source is used has to call the completion, or updating_ stays set and no
        // further update starts.
        s_.fetchCatalogue(completion);
    } else {
        server::ZNJsonRequest::getPuzzleStylesWithCategory(
            0, [completion](int32_t code, const QVariantMap& reply) { completion(code, reply); }, s_.endpoints);
    }
}

// ---- Packages ----

void PuzzleManager::startDownloadWithStyle(const QVariantMap& style, std::function<void(bool)> completion)
{
    auto done = [completion](bool started) {
        if (completion) completion(started);
    };
    const int net = s_.reachability ? s_.reachability->statusCode() : int(NetworkStatus::ReachableViaWiFi);
    // 2 means cellular downloads are allowed, 1 that they were declined, 0 that no answer is
    // stored. Both 0 and 1 lead to the question below, so declining once is not final.
    const int permission = s_.workflow ? s_.workflow->wwanAuthStatus() : 0;
    if (net == int(NetworkStatus::ReachableViaWiFi) ||
        (net == int(NetworkStatus::ReachableViaWWAN) && permission == 2)) {
        // Reported before the download begins: true says that it was permitted, not that it
        // started.
        done(true);
        downloadWithStyle(style);
    } else if (net == int(NetworkStatus::ReachableViaWWAN) && (permission == 0 || permission == 1)) {
        QPointer<PuzzleManager> self(this);
        auto answer = [self, style, done](bool goOn) {
            if (!self) return;
            if (self->s_.workflow) self->s_.workflow->setWwanAuthStatus(goOn ? 2 : 1);
            done(goOn);
            if (goOn) self->downloadWithStyle(style);
        };
        // With nobody to ask, the answer is no, so cellular data is not used without consent.
        if (s_.askCellular)
            s_.askCellular(answer);
        else
            answer(false);
    } else if (net == int(NetworkStatus::NotReachable)) {
        done(false);
        if (s_.showNoNetwork) s_.showNoNetwork();
    }
}

// Returns the running download, or null if it could not start. The manager owns the object and
// lets it go when the download ends, so callers must not delete it or hold on to it.
server::ZNFileDownload* PuzzleManager::downloadWithStyle(const QVariantMap& style)
{
    Q_ASSERT_X(isMainThread(), "PuzzleManager", "downloadWithStyle off the main thread");
    if (!style.contains("packagename") || !style.contains("id") || !style.contains("path")) return nullptr;
    const QString id = style.value("id").toString();
    // A second request for the same style joins the running download, which keeps two of them from
    // writing the same package file.
    if (auto it = downloading_.find(id); it != downloading_.end()) return (*it)->download.get();
    auto d = std::make_shared<Download>();
    d->download = std::make_unique<server::ZNFileDownload>();
    server::ZNFileDownload* dl = d->download.get();
    // The signals are connected, and both maps filled below, before the start, because a failure
    // may be reported from within startDownloadWithUrl and onFailed needs the entry and the
    // record.
    connect(dl, &server::ZNFileDownload::progressed, this, [this, id](float f) { onProgress(id, f); });
    connect(dl, &server::ZNFileDownload::finished, this, [this, id](const QByteArray& data) { onFinished(id, data); });
    connect(dl, &server::ZNFileDownload::failed, this, [this, id](const QString& reason, bool cancelled) {
        onFailed(id, cancelled ? std::nullopt : std::optional<QString>(reason));
    });
    downloading_.insert(id, d);
    QVariantMap record{{"downloadStatus", 0}, {"downloadPath", style.value("path")}, {"downloadedPrecent", 0}};
    if (style.contains("packageMD5")) record["packageMD5"] = style.value("packageMD5");
    record["categroyname"] = QFileInfo(QFileInfo(style.value("path").toString()).absolutePath()).fileName();
    downloadingConfig_.insert(id, record);
    if (!dl->startDownloadWithUrl(style.value("packagename").toString())) {
        // A download that cannot start has reported its failure already
        // (which let it go); no record of it stays.
        if (downloading_.contains(id)) {
            dl->disconnect(this);
            downloading_.remove(id);
            d->download.release()->deleteLater();
        }
        // With the record gone, status() reports None instead of Failed for a download that never
        // started.
        downloadingConfig_.remove(id);
        return nullptr;
    }
    downloadingConfig_[id]["downloadStatus"] = int(DownloadStatus::Downloading);
    postNotification(kPuzzleDownloadDidStart, style.value("id"), record.value("categroyname").toString());
    return dl;
}

void PuzzleManager::cancelDownloadWithStyle(const QVariantMap& style)
{
    Q_ASSERT_X(isMainThread(), "PuzzleManager", "cancelDownloadWithStyle off the main thread");
    const auto it = downloading_.find(style.value("id").toString());
    if (it == downloading_.end()) return;
    // cancel() may lead straight into onFailed, which erases the map entry; this copy keeps the
    // Download alive until the call returns.
    const auto keep = *it;
    keep->download->cancel();
}

// A failed or cancelled download keeps its record, so its state stays visible until the next
// attempt replaces it. After a successful installation the answer is None.
DownloadStatus PuzzleManager::status(const QVariantMap& style) const
{
    const auto it = downloadingConfig_.find(style.value("id").toString());
    if (it == downloadingConfig_.end()) return DownloadStatus::None;
    return DownloadStatus(it->value("downloadStatus").toInt());
}

int PuzzleManager::isDownloadingPercent(const QVariantMap& style) const
{
    const auto it = downloadingConfig_.find(style.value("id").toString());
    return it == downloadingConfig_.end() ? 0 : it->value("downloadedPrecent").toInt();
}

namespace {
QVariantMap indexRecord(QVariantMap record)
{
    // The category name is needed only for notifications and is not written to disk.
    record.remove("categroyname");
    return record;
}
QString recordFolder(const QVariantMap& record)
{
    // downloadPath is the style's folder, so this yields the category folder, where the download
    // index and the package lie.
    return QFileInfo(record.value("downloadPath").toString()).absolutePath();
}
}  // namespace

void PuzzleManager::onProgress(const QString& id, float fraction)
{
    // Written as a negation so that NaN, for which every comparison is false, is turned away along
    // with negative values.
    if (!downloading_.contains(id) || !(fraction >= 0)) return;
    QVariantMap& record = downloadingConfig_[id];
    // Rounded down, so 0.756 shows as 75 and 100 appears only when the download is complete.
    record["downloadedPrecent"] = int(std::floor(double(fraction) * 100.0));
    writeJson(downloadIndexPath(recordFolder(record), id), indexRecord(record));
    postNotification(kPuzzleDownloadAtPercent, id.toLongLong(), record.value("categroyname").toString(),
                     double(fraction));
}

// A missing reason means the user's cancellation. It is stored as Cancelled but announced with the
// same notice as a failure, only without a payload.
void PuzzleManager::onFailed(const QString& id, const std::optional<QString>& reason)
{
    const auto it = downloading_.find(id);
    if (it == downloading_.end()) return;
    auto held = *it;
    // Erased before the notice is posted, so an observer can start the download again right from
    // its handler.
    downloading_.erase(it);
    held->download->disconnect(this);
    // This runs inside a signal of the very object being let go, so it must not be destroyed here;
    // deleteLater waits for the event loop.
    held->download.release()->deleteLater();
    QVariantMap& record = downloadingConfig_[id];
    record["downloadStatus"] = int(reason ? DownloadStatus::Failed : DownloadStatus::Cancelled);
    writeJson(downloadIndexPath(recordFolder(record), id), indexRecord(record));
    postNotification(kPuzzleDownloadFailed, id.toLongLong(), record.value("categroyname").toString(),
                     reason ? QVariant(*reason) : QVariant());
}

// The entry in downloading_ stays until the installation is over, so a request in between gets the
// existing download instead of starting another.
void PuzzleManager::onFinished(const QString& id, const QByteArray& data)
{
    if (!downloading_.contains(id)) return;
    // The worker gets copies of all it needs, since the members belong to the main thread.
    const QVariantMap record = downloadingConfig_.value(id);
    const QString folder = recordFolder(record);
    const QString zip = packagePath(folder, id);
    const QString target = record.value("downloadPath").toString();
    const QString expected = record.value("packageMD5").toString().toLower();
    const QString root = root_;
    auto lock = lock_;
    runInBackground(
        this,
        [data, zip, target, expected, root, lock, id, folder]() -> std::optional<double> {
            if (!writeBytes(zip, data)) return std::nullopt;
            // Computed from the file just written, so it covers exactly the bytes that are
            // unpacked. toHex() gives lower-case digits, which is why the expected text was
            // lowered too.
            const auto digest = crypto::md5OfFile(zip);
            // A server package without a digest is not installed unchecked;
            // a package that is not installed is not kept.
            const bool installed = !expected.isEmpty() && digest && QString::fromLatin1(digest->toHex()) == expected &&
                                   unpackPackage(zip, target);
            QFile::remove(zip);
            if (!installed) return std::nullopt;
            const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
            {
                // Two packages may finish together. Without the lock both could read the same
                // file, and the later write would lose the other's entry.
                std::lock_guard<std::mutex> g(*lock);
                QVariantMap ext = readJson(root + "/stylesExtension.json").toMap();
                ext[id] = now;
                writeJson(root + "/stylesExtension.json", ext);
            }
            // The download index records a download in progress, so it goes once the style is
            // installed.
            QFile::remove(downloadIndexPath(folder, id));
            return now;
        },
        [this, id](std::optional<double> installed) {
            // The entry may already be gone if the download was cancelled while the package was
            // being installed.
            const auto it = downloading_.find(id);
            if (it != downloading_.end()) {
                (*it)->download->disconnect(this);
                (*it)->download.release()->deleteLater();
                downloading_.erase(it);
            }
            const QString categoryName = downloadingConfig_.value(id).value("categroyname").toString();
            if (installed) {
                downloadingConfig_.remove(id);
                // Mirrors in memory what the worker wrote to the file, so needDownload turns false
                // without reading it again. It precedes the notice because observers may ask at
                // once.
                extensions_[id] = *installed;
                postNotification(kPuzzleDownloadFinished, id.toLongLong(), categoryName);
            } else {
                downloadingConfig_[id]["downloadStatus"] = int(DownloadStatus::Failed);
                postNotification(kPuzzleDownloadFailed, id.toLongLong(), categoryName, QString(kInstallFailedReason));
            }
        });
}

}  // namespace lv::collage
