/*
 * Keeps the template lists of the makeup parts, installs new template packages and clears the new
 * and locked marks. Lists are read from the index files on first use and held in lists_ until
 * start() or stop() drops them; a mark is changed in this copy at once and in the index file by a
 * background task. An update goes from catalogue to download to install and stores its version
 * only on success. Unlocking takes two steps joined by a record in the settings: an attempt writes
 * it, and a later return to the app uses it up.
 */
#include "MakeupTemplateManager.h"

#include "ResourceUtility.h"

#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "platform/http_client.h"
#include "platform/notification_center.h"
#include "server/zn_json_request.h"

#include <QDir>
#include <QPointer>

namespace lv::makeup {

namespace {

bool hasCustomEntry(const MakeupPart& part)
{
    return part.panel == PartPanel::Custom;
}

// Has no id and no marks, so it reads as a built-in node that is neither new nor locked, and
// selectTemplate() returns false for it.
QVariantMap customEntry()
{
    return {{"custom", true}, {"icon", QString("makeup_custom.png")}, {"subitems", QVariantList()}};
}

bool boolFlag(const QVariantMap& node, const char* key)
{
    const QVariant v = node.value(key);
    return v.isValid() && v.toBool();
}

QByteArray httpDownload(const QUrl& url)
{
    HttpRequest r;
    r.url = url;
    r.timeoutSeconds = 60;
    r.maxBodyBytes = kMaxPackageBytes;
    const HttpResponse reply = HttpClient::perform(r);
    return reply.ok() ? reply.body : QByteArray();
}

// Downloads and checks every package of the catalogue, then installs them
// part by part. Returns the new-template total, or nothing when a download,
// a digest or an install failed.
std::optional<int> runUpdate(const QVariantList& catalogue, const MakeupTemplateManager::PackageDownloader& download,
                             std::mutex& indexLock)
{
    // Grouped by part id because the installer takes a part's packages in one call; type 3008, for
    // example, goes to the "lipstick" folder.
    std::map<int, QVariantList> groups;
    for (const QVariant& v : catalogue) {
        const QVariantMap entry = v.toMap();
        if (entry.contains("type") && !makeupPartName(entry.value("type").toInt()).isEmpty())
            groups[entry.value("type").toInt()] << entry;  // entries of no known part are left out
    }
    // Every package is fetched and compared with its MD5 digest before the first install, so a bad
    // address, digest or download ends the update with the index files unchanged. The mutex is not
    // held during this slow stage.
    for (auto& [type, entries] : groups) {
        QVariantList downloaded;
        for (const QVariant& v : entries) {
            QVariantMap entry = v.toMap();
            const QUrl url(entry.value("packagename").toString());
            if (url.scheme() != "http" && url.scheme() != "https") return std::nullopt;
            const QString digest = entry.value("packagemd5").toString();
            if (digest.isEmpty()) return std::nullopt;
            const QByteArray bytes = download(url);
            if (bytes.isEmpty() || bytes.size() > kMaxPackageBytes) return std::nullopt;
            if (crypto::md5Hex(bytes, false).compare(digest, Qt::CaseInsensitive) != 0) return std::nullopt;
            entry["pack"] = bytes;
            downloaded << entry;
        }
        entries = downloaded;
    }
    // Held until the installs end, so that a mark rewrite using the same mutex cannot fall between
    // them.
    std::lock_guard<std::mutex> guard(indexLock);
    int total = 0;
    for (const MakeupPart& part : kMakeupParts) {
        auto it = groups.find(part.id);
        const int n =
            ResourceUtility::UpdateMakeupTemplates(part.folder, it == groups.end() ? QVariantList() : it->second);
        if (n < 0) return std::nullopt;
        total += n;
    }
    return total;
}

}  // namespace

QString makeupPartName(int id)
{
    const MakeupPart* p = makeupPart(id);
    return p ? QString::fromLatin1(p->folder) : QString();
}

// Fills in the centre, lock, downloader and catalogue call when the caller left them out, so later
// code uses them without a test. Clock, settings, analytics and workflow may stay null and are
// tested where they are used.
MakeupTemplateManager::MakeupTemplateManager(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services))
{
    if (!s_.notifications) {
        ownCenter_ = std::make_unique<NotificationCenter>();
        s_.notifications = ownCenter_.get();
    }
    // Background tasks hold a share of the mutex, so it outlives the manager if they do. Managers
    // over the same index files need the same mutex, or one's rewrite can undo the other's.
    if (!s_.indexLock) s_.indexLock = std::make_shared<std::mutex>();
    if (!s_.download) s_.download = httpDownload;
    if (!s_.fetchCatalogue) {
        s_.fetchCatalogue = [endpoints = s_.endpoints](std::function<void(int, const QVariantMap&)> done) {
            server::ZNJsonRequest::getMakeupTemplates(
                [done](int32_t code, const QVariantMap& reply) { done(code, reply); }, endpoints);
        };
    }
}

MakeupTemplateManager::~MakeupTemplateManager()
{
    stop();
}

NotificationCenter& MakeupTemplateManager::center() const
{
    return *s_.notifications;
}

double MakeupTemplateManager::now() const
{
    return s_.clock ? s_.clock->now() : Clock::nowSeconds();
}

// ---- node accessors ----

QString MakeupTemplateManager::nodeName(const QVariantMap& node)
{
    return node.value("name").toString();
}
QVariant MakeupTemplateManager::nodeid(const QVariantMap& node)
{
    return node.value("id");
}
QString MakeupTemplateManager::localizedNodeName(const QVariantMap& node)
{
    return node.value("displayName").toString();
}
QStringList MakeupTemplateManager::subItems(const QVariantMap& node)
{
    return node.value("subitems").toStringList();
}
QString MakeupTemplateManager::url(const QVariantMap& node)
{
    return node.value("url").toString();
}
QString MakeupTemplateManager::iconPath(const QVariantMap& node)
{
    return nodeName(node) + '/' + node.value("icon").toString();
}
bool MakeupTemplateManager::isNew(const QVariantMap& node)
{
    return boolFlag(node, "isNew");
}
bool MakeupTemplateManager::locked(const QVariantMap& node)
{
    return boolFlag(node, "locked");
}
bool MakeupTemplateManager::isDefault(const QVariantMap& node)
{
    return !node.contains("id") || node.value("id").toLongLong() == 0;
}
QString MakeupTemplateManager::GetMakeupSubPath(const QString& relative, const QVariantMap& node)
{
    return ResourceUtility::GetMakeupSubPath(relative, isDefault(node));
}
QImage MakeupTemplateManager::GetMakeupTemplateIcon(const QString& part, const QVariantMap& node)
{
    return ResourceUtility::GetMakeupTemplateIconByPath(iconPath(node), part, isDefault(node));
}

// ---- lists ----

const std::map<QString, QVariantList>& MakeupTemplateManager::templates()
{
    // The custom entry and the design filter exist only in this cached copy, so a position here
    // can differ from the one in the index file.
    if (lists_) return *lists_;
    const bool design = s_.workflow && s_.workflow->nivolaFaceType() == DataSourceController::FaceType::MakeupDesign;
    std::map<QString, QVariantList> lists;
    // Index files are replaced atomically, so a read needs no lock.
    for (const MakeupPart& p : kMakeupParts) {
        const QString part = p.folder;
        auto index = ResourceUtility::GetMakeupTemplateIndices(part);
        if (!index) continue;
        QVariantList list = *index;
        if (hasCustomEntry(p)) {
            if (design) {
                if (part == "eye_shadow") {
                    QVariantList builtIn;
                    // Tests for the key, not its value: clearing the mark stores "isNew" as false,
                    // so a template that was once new stays left out even after it has been
                    // selected.
                    for (const QVariant& v : list)
                        if (!v.toMap().contains("isNew")) builtIn << v;
                    list = builtIn;
                }
                // Second place, or first when the list is empty, where inserting at 1 would be
                // past the end.
                list.insert(std::min<qsizetype>(1, list.size()), customEntry());
            } else {
                list << customEntry();
            }
        }
        lists[part] = list;
    }
    lists_ = std::move(lists);
    return *lists_;
}

std::optional<QVariantList> MakeupTemplateManager::allTemplatesForType(const QString& part)
{
    const auto& all = templates();
    auto it = all.find(part);
    if (it == all.end()) return std::nullopt;
    return it->second;
}

int MakeupTemplateManager::typeNewTemplateNumber(const QString& part)
{
    const auto list = allTemplatesForType(part);
    if (!list) return 0;
    int n = 0;
    for (const QVariant& v : *list) n += isNew(v.toMap()) ? 1 : 0;
    return n;
}

bool MakeupTemplateManager::selectTemplate(const QString& part, int index)
{
    templates();
    auto it = lists_->find(part);
    if (it == lists_->end() || index < 0 || index >= it->second.size()) return false;
    QVariantMap node = it->second[index].toMap();
    if (!isNew(node)) return false;
    if (s_.settings) {
        const qint64 n = s_.settings->value<kMakeupNewTemplateNumber>();
        // The stored number stops at zero: 3 becomes 2, while 1 and 0 both become 0.
        s_.settings->setValue<kMakeupNewTemplateNumber>(n < 2 ? 0 : n - 1);
    }
    node["isNew"] = false;
    it->second[index] = node;
    rewriteIndex(part, nodeName(node), "isNew");
    return true;
}

// Looks the node up by name because cached positions may not match the file. The file is read
// again under the lock, so marks changed there in the meantime are kept, and only the first node
// of that name, in any letter case, is altered.
void MakeupTemplateManager::rewriteIndex(const QString& part, const QString& name, const char* flag)
{
    const QByteArray key(flag);
    runInBackground(
        this,
        [part, name, key, lock = s_.indexLock]() {
            std::lock_guard<std::mutex> guard(*lock);
            auto index = ResourceUtility::GetMakeupTemplateIndices(part);
            if (!index) return;
            for (QVariant& v : *index) {
                QVariantMap node = v.toMap();
                if (nodeName(node).compare(name, Qt::CaseInsensitive) != 0) continue;
                node[QString::fromLatin1(key)] = false;
                v = node;
                ResourceUtility::saveTemplatesUnderPath(part, *index);
                return;
            }
        },
        [this, part]() {
            if (s_.settings) s_.settings->synchronous();
            emit indexRewritten(part);
        });
}

void MakeupTemplateManager::start()
{
    lists_.reset();
    // An observer is added only while its handle is zero, so a repeated start() does not register
    // twice. The callback goes over to the thread the manager had at registration before it
    // touches the manager.
    if (!foregroundObserver_)
        foregroundObserver_ =
            center().addObserver(kWillEnterForeground, nullptr, [self = QPointer(this), home = thread()](const auto&) {
                runOnTheDispatch(home, self, [self] { self->applicationWillEnterForeground(); });
            });
    // Leads to the same handler as the foreground notification; whichever comes second finds the
    // stored attempt already taken.
    if (!activeObserver_)
        activeObserver_ =
            center().addObserver(kDidBecomeActive, nullptr, [self = QPointer(this), home = thread()](const auto&) {
                runOnTheDispatch(home, self, [self] { self->applicationWillEnterForeground(); });
            });
    // Another manager over the same index granted a template: its rewrite of
    // the index is under way, this one's lists only learn of it.
    if (!unlockObserver_)
        unlockObserver_ = center().addObserver(kTemplateUnlocked, nullptr,
                                               [self = QPointer(this), home = thread()](const Notification& n) {
                                                   // Skips the manager's own post, since it has by then
                                                   // changed its lists and emitted the signal itself.
                                                   if (n.object == self.data()) return;
                                                   const QString part = n.userInfo.value("function").toString();
                                                   const qint64 id = n.userInfo.value("templateId").toLongLong();
                                                   runOnTheDispatch(home, self, [self, part, id] {
                                                       self->markUnlocked(part, id);
                                                       emit self->templateUnlocked(part, id);
                                                   });
                                               });
    applicationWillEnterForeground();
}

void MakeupTemplateManager::stop()
{
    lists_.reset();
    if (foregroundObserver_) center().removeObserver(foregroundObserver_);
    if (unlockObserver_) center().removeObserver(unlockObserver_);
    if (activeObserver_) center().removeObserver(activeObserver_);
    foregroundObserver_ = unlockObserver_ = activeObserver_ = 0;
}

// ---- update ----

bool MakeupTemplateManager::updateRunning() const
{
    // A counter rather than a flag, since a second update() can begin before the first has
    // finished.
    return runs_ > 0;
}

void MakeupTemplateManager::update(int version)
{
    // When this version is already stored the call ends without updateFinished, so a caller must
    // not count on that signal.
    if (s_.settings && s_.settings->value<kMakeupTemplateVersion>() == version) return;
    ++runs_;
    QPointer<MakeupTemplateManager> self(this);
    auto finish = [self](bool installed) {
        if (!self) return;
        --self->runs_;
        emit self->updateFinished(installed);
    };
    s_.fetchCatalogue([self, version, finish](int code, const QVariantMap& reply) {
        if (!self) return;
        if (code != 1 || reply.isEmpty()) return finish(false);
        const QVariantList catalogue = reply.value("list").toList();
        runInBackground(
            self.data(),
            [catalogue, download = self->s_.download, lock = self->s_.indexLock]() {
                return runUpdate(catalogue, download, *lock);
            },
            [self, version, finish](std::optional<int> total) {
                // The version is stored only once every part is installed, so a failed update is
                // tried again on the next call. The number of new templates is replaced, not added
                // to.
                if (self && total) {
                    if (GlobalConfig* settings = self->s_.settings) {
                        settings->setValue<kMakeupTemplateVersion>(version);
                        settings->setValue<kMakeupNewTemplateNumber>(*total);
                        settings->synchronous();
                    }
                    self->center().post(kTemplatesUpdated, self.data());
                }
                finish(total.has_value());
            });
    });
}

// ---- locked templates ----

bool MakeupTemplateManager::tryUnlockTemplate(const QString& part, qint64 templateId)
{
    // Only records the attempt, and returns false because nothing is unlocked until
    // applicationWillEnterForeground() has checked the time passed. A second attempt replaces the
    // first.
    if (s_.settings) {
        s_.settings->setValue<kMakeupTryUnlockTemplate>(
            QVariantMap{{"function", part}, {"time", now()}, {"templateId", templateId}});
        s_.settings->synchronous();
    }
    return false;
}

bool MakeupTemplateManager::unlockTemplate(const QString& part, qint64 templateId)
{
    if (const auto name = markUnlocked(part, templateId)) rewriteIndex(part, *name, "locked");
    return true;
}

// Changes the cached copy only and returns the name that rewriteIndex() needs. After another
// manager's unlock it is called alone, because that manager rewrites the file.
std::optional<QString> MakeupTemplateManager::markUnlocked(const QString& part, qint64 templateId)
{
    templates();
    auto it = lists_->find(part);
    if (it == lists_->end()) return std::nullopt;
    for (QVariant& v : it->second) {
        QVariantMap node = v.toMap();
        // Without the test for "id", a templateId of 0 would match nodes that have none, such as
        // the custom entry.
        if (!node.contains("id") || node.value("id").toLongLong() != templateId) continue;
        node["locked"] = false;
        v = node;
        return nodeName(node);
    }
    return std::nullopt;
}

void MakeupTemplateManager::applicationWillEnterForeground()
{
    if (!s_.settings) return;
    const QVariant stored = s_.settings->objectForKey(kMakeupTryUnlockTemplate);
    if (!stored.isValid()) return;
    // Cleared before the time is checked, so an attempt is judged once and a return that comes too
    // soon uses it up.
    s_.settings->setObject(QVariant(), kMakeupTryUnlockTemplate);
    s_.settings->synchronous();
    const QVariantMap pending = stored.toMap();
    // For an attempt stored at 100.0, a return at 105.0 unlocks nothing and one at 105.5 does.
    if (now() - pending.value("time").toDouble() <= 5.0) return;
    const qint64 id = pending.value("templateId").toLongLong();
    if (s_.analytics) s_.analytics("makeup_unlocked", QString::number(id));
    const QString part = pending.value("function").toString();
    unlockTemplate(part, id);
    // Emitted here because the manager's own observer ignores the post that follows. The post
    // carries the stored record, whose "function" and "templateId" the other managers read.
    emit templateUnlocked(part, id);
    center().post(kTemplateUnlocked, this, pending);
}

}  // namespace lv::makeup
