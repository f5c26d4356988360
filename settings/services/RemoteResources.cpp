/*
 * Carries one server reply into local state: settings records, picture files under the documents
 * directory, and flags with change signals for the UI. updateDeviceToken sends the request,
 * handleReply sorts out failures, and handleInfo stores the promotions first and then updates the
 * other kinds of content one after another. Records and relative picture paths live in the
 * settings, and iconPath turns such a path into a full one. Pictures are fetched in the background
 * by fetchTo, so a sync can finish before they arrive. The callbacks of a call travel in a shared
 * Sync, whose answered flag keeps them from running twice.
 */
#include "services/RemoteResources.h"

#include "services/AnalyticsHelper.h"
#include "services/PromotionManager.h"

#include "common/DataSourceController.h"
#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "platform/http_client.h"
#include "platform/image.h"
#include "platform/keyed_archive.h"
#include "platform/reachability.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

namespace lv::settings {

// Describes one kind of tile so that updateSlot can serve them all: the settings keys of its
// record and picture path, its picture folder, and member pointers to the flag and signal it
// drives.
struct RemoteResources::Slot {
    GlobalConfigKey recordKey, pathKey;
    int newKey;  // -1: none
    const char* folder;
    const char* md5Field;
    bool RemoteResources::*property;
    void (RemoteResources::*signal)(bool);
};

// One call of the sync: its callbacks run once.
struct RemoteResources::Sync {
    bool reset = false;
    int operation = 2;
    double startedAt = 0;
    std::function<void()> promotionsReady;
    std::function<void(bool)> completed;
    bool answered = false;  // the callbacks ran (offline start, or the reply)
    void answer(bool ok)
    {
        if (answered) return;
        // Set before the callbacks run, so a callback that leads back here finds the call already
        // answered.
        answered = true;
        if (promotionsReady) promotionsReady();
        if (completed) completed(ok);
    }
};

namespace {

// The default fetcher, run on a background thread by fetchTo. Another scheme, a failed request and
// an empty body all come back as an empty array, which fetchTo takes as failure.
QByteArray syncFetch(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return {};
    HttpRequest r;
    r.url = url;
    r.timeoutSeconds = 30;
    r.maxBodyBytes = RemoteResources::kMaxIconBytes;
    const HttpResponse reply = HttpClient::perform(r);
    return reply.ok() ? reply.body : QByteArray();
}

QVariantList listOf(const QVariantMap& info, const char* key)
{
    return info.value(QString::fromLatin1(key)).toList();
}

}  // namespace

RemoteResources::RemoteResources(Services services, QObject* parent) : QObject(parent), s_(std::move(services))
{
    if (!s_.fetch) s_.fetch = syncFetch;
}

RemoteResources::~RemoteResources() = default;

int RemoteResources::networkStatus() const
{
    // Without a reachability service the status is 1, so the sync proceeds as online; 0 is the
    // offline value tested in updateDeviceToken.
    return s_.reachability ? s_.reachability->statusCode() : 1;
}

void RemoteResources::save()
{
    if (s_.settings) s_.settings->synchronous();
}

// The name is the MD5 of address plus salt, so no server text other than a listed extension gets
// into it. "/a/icon.PNG?x=1" ends in ".png", because the query is not part of the path, while
// "/a/icon.php" ends in ".img". With the picture's digest as salt, a new picture at the same
// address gets a new name.
QString RemoteResources::fileNameFor(const QString& url, const QString& salt)
{
    static const QStringList kExtensions{"png", "jpg", "jpeg", "gif", "webp"};
    const QString last = QUrl(url).path().section('/', -1);
    const QString ext = last.section('.', -1).toLower();
    const bool known = last.contains('.') && kExtensions.contains(ext);
    return lv::crypto::md5Hex((url + salt).toUtf8(), false) + "." + (known ? ext : QStringLiteral("img"));
}

bool RemoteResources::digestMatches(const QByteArray& data, const QString& digest)
{
    static const QRegularExpression kMd5("^[0-9A-Fa-f]{32}$");
    // Text that is not 32 hex digits counts as no digest, and the data is accepted without a
    // comparison.
    if (!kMd5.match(digest).hasMatch()) return true;
    return lv::crypto::md5Hex(data, false).compare(digest, Qt::CaseInsensitive) == 0;
}

// Returns an empty string when there is no usable path, which callers treat as having no picture.
QString RemoteResources::iconPath(GlobalConfigKey key) const
{
    if (!s_.settings) return {};
    const QString rel = s_.settings->stringForKey(key);
    if (rel.isEmpty()) return {};
    // Only "<folder>/<name>" as this sync writes it.
    const QStringList parts = rel.split('/');
    // Callers delete the file this path names, so the shape matters: "recommend/ab.png" is
    // accepted, while "ab.png" and "a/b/c.png" give an empty path. The loop below also turns down
    // "../ab.png", which has two parts but leaves the folder.
    if (parts.size() != 2) return {};
    for (const QString& p : parts)
        if (p.isEmpty() || p == "." || p == ".." || p.contains('\\')) return {};
    return s_.documentsDir + "/" + rel;
}

void RemoteResources::setProperty(bool* field, bool v, void (RemoteResources::*signal)(bool))
{
    // Signals go out on a change only, so a sync that confirms the present state stays silent.
    if (*field == v) return;
    *field = v;
    emit(this->*signal)(v);
}

void RemoteResources::setReplyNum(int n)
{
    if (n == replyNum_) return;
    replyNum_ = n;
    emit replyNumChanged(n);
}

// ---- the sync ----

void RemoteResources::updateDeviceToken(const QString& token, bool reset, std::function<void()> promotionsReady,
                                        std::function<void(bool)> completed, int operation)
{
    auto sync = std::make_shared<Sync>();
    sync->reset = reset;
    sync->operation = operation;
    sync->promotionsReady = std::move(promotionsReady);
    sync->completed = std::move(completed);
    // Offline, the caller gets its answer now, but the request is still made. A reply that does
    // arrive updates the content, while the answered flag keeps the callbacks from running again.
    if (networkStatus() == 0) {
        if (s_.analytics) s_.analytics->eventLabel("monitor_brisolt_nonetwork", QString());
        if (reset) resetResources();
        sync->answer(false);
    }
    sync->startedAt = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    // The reply may come after this object is gone; the guarded pointer then drops it.
    QPointer<RemoteResources> self(this);
    auto call = server::ZNJsonRequest::updateDeviceToken(
        token, operation,
        [self, sync](int32_t code, const QVariantMap& reply) {
            if (self) self->handleReply(sync, code, reply);
        },
        s_.endpoints);
    // No request could be built (no signing secret): it failed at once.
    if (call && call->attemptsMade() == 0) handleReply(sync, -4, {});
}

void RemoteResources::handleReply(const std::shared_ptr<Sync>& sync, int code, const QVariantMap& reply)
{
    // startedAt is in seconds, so the difference is scaled back: a start at 10.0 and a reply at
    // 10.25 give 250 ms.
    const qint64 ms = qint64((QDateTime::currentMSecsSinceEpoch() / 1000.0 - sync->startedAt) * 1000);
    if (s_.analytics)
        s_.analytics->reportTiming("monitor_brisolt_", networkStatus(), AnalyticsHelper::timingBucket(ms, code == 1));
    // For this operation the reply's content is not read, and the call ends with false even when
    // the code is 1.
    if (sync->operation == RegisterToken) {
        sync->answer(false);
        emit syncFinished(false);
        return;
    }
    const QVariant info = reply.value("info");
    // Code 1 alone is not enough: without a dictionary under "info" the reply is handled as a
    // failure. When reset was not asked for, a failure leaves flags and lists as they were.
    if (code != 1 || info.typeId() != QMetaType::QVariantMap) {
        // An offline start already cleared the flags and answered.
        if (sync->reset && !sync->answered) resetResources();
        sync->answer(false);
        emit syncFinished(false);
        return;
    }
    handleInfo(sync, info.toMap());
}

// The promotions go first because promotionsReady may run only once their store is written;
// everything else waits in rest.
void RemoteResources::handleInfo(const std::shared_ptr<Sync>& sync, const QVariantMap& info)
{
    if (s_.workflow) s_.workflow->setShownsxy(info.value("shownsxy").toBool());
    const QVariantList promotions = listOf(info, "promotions");
    if (!promotions.isEmpty()) setProperty(&hasPromotion_, true, &RemoteResources::hasPromotionChanged);
    QPointer<RemoteResources> self(this);
    // sync and info are captured by value, since the promotion manager may run this after
    // handleInfo has returned.
    auto rest = [self, sync, info] {
        if (!self) return;
        // The two callbacks run at different points here, so Sync::answer, which runs both
        // together, does not fit; the flag is checked at each and set by hand after the second.
        if (sync->promotionsReady && !sync->answered) sync->promotionsReady();
        self->updateFunctions(listOf(info, "functions"));
        self->updateBackgroundFiles(listOf(info, "background"));
        self->resetFeedbackNumber();
        self->updatePuzzleVersion(info.value("puzzleversion"));
        if (self->s_.updateMakeupTemplates)
            self->s_.updateMakeupTemplates(int(RemoteModule::integerValue(info.value("makeupversion"))));
        self->updateRecommends(listOf(info, "recommend"));
        self->updateSNSActions(listOf(info, "actions"));
        // True means that the reply was applied. Picture downloads started above may still be
        // running, and their end is told by fetchFinished.
        if (sync->completed && !sync->answered) sync->completed(true);
        sync->answered = true;
        emit self->syncFinished(true);
    };
    if (s_.promotions)
        s_.promotions->updateWithContent(promotions, rest);
    else
        rest();
}

// Clears the lists and flags in memory but leaves settings and picture files alone. A later sync
// that brings the same id therefore finds the picture on disk and raises the flag again without a
// download.
void RemoteResources::resetResources()
{
    if (moduleList_) moduleList_->updateModules({});
    if (functionList_) functionList_->updateModules({});
    setProperty(&hasFavourite_, false, &RemoteResources::hasFavouriteChanged);
    setProperty(&hasFunction_, false, &RemoteResources::hasFunctionChanged);
    setProperty(&hasModule_, false, &RemoteResources::hasModuleChanged);
    setProperty(&hasRecommend_, false, &RemoteResources::hasRecommendChanged);
    setProperty(&hasPromotion_, false, &RemoteResources::hasPromotionChanged);
    setProperty(&hasSNSActivity_, false, &RemoteResources::hasSNSActivityChanged);
}

RemoteModuleList* RemoteResources::moduleList()
{
    // Created on first use and owned by this object as its child; resetResources does not create
    // it just to empty it.
    if (!moduleList_) moduleList_ = new RemoteModuleList({}, this);
    return moduleList_;
}

RemoteModuleList* RemoteResources::functionList()
{
    if (!functionList_) functionList_ = new RemoteModuleList({}, this);
    return functionList_;
}

// ---- feedback count ----

void RemoteResources::resetFeedbackNumber()
{
    QPointer<RemoteResources> self(this);
    feedbackCall_ = server::ZNJsonRequest::getFeedbackNumber(
        [self](int32_t code, const QVariantMap& reply) {
            // A failed reply keeps the last known count.
            if (self && code == 1) self->setReplyNum(int(RemoteModule::integerValue(reply.value("num"))));
        },
        s_.endpoints);
}

void RemoteResources::clearFeedback()
{
    // The local count drops at once, without waiting for the server.
    setReplyNum(0);
    server::ZNJsonRequest::clearBadgeNumber(s_.endpoints);
}

// ---- collage version ----

bool RemoteResources::hasPuzzleNewVersion() const
{
    // The setting holds the opposite sense, "checked", so a new version is one whose checked value
    // is false.
    return s_.settings && !s_.settings->value<kCurrentPuzzleLibraryChecked>();
}

void RemoteResources::setHasPuzzleNewVersion(bool v)
{
    // As the stored value is inverted, being different from v means there is nothing to do. For v
    // = true, a stored false already says "new" and returns; a stored true goes on and is written
    // as false.
    if (!s_.settings || s_.settings->value<kCurrentPuzzleLibraryChecked>() != v) return;
    s_.settings->setValue<kCurrentPuzzleLibraryChecked>(!v);
    emit hasPuzzleNewVersionChanged(v);
    save();
}

void RemoteResources::updatePuzzleVersion(const QVariant& value)
{
    const qint64 v = RemoteModule::integerValue(value);
    // Only a higher version counts: with 3 stored, a 5 is taken, while 3 or an absent value (read
    // as 0) changes nothing.
    if (!s_.settings || s_.settings->integerForKey(kCurrentPuzzleLibraryVersion) >= v) return;
    s_.settings->setValue<kCurrentPuzzleLibraryVersion>(int(v));
    s_.settings->setValue<kCurrentPuzzleLibraryUpdating>(true);
    setHasPuzzleNewVersion(true);
    // Needed although setHasPuzzleNewVersion saves too: that method returns early when the version
    // was already marked new, and the two values above would then not be saved here.
    save();
}

// ---- downloads ----

void RemoteResources::fetchTo(const QUrl& url, const QString& path, const QString& digest,
                              std::function<void(bool)> done, bool mustBeImage)
{
    // The work captures copies of the fetcher and its arguments, so the background thread does not
    // read this object's members. done gets false if the data is empty, does not match its digest,
    // is not a picture where one is required, or cannot be written.
    lv::runInBackground(
        this,
        [fetch = s_.fetch, url, path, digest, mustBeImage] {
            const QByteArray data = fetch(url);
            if (data.isEmpty() || !digestMatches(data, digest)) return false;
            if (mustBeImage && lv::pictureFromData(data).isNull()) return false;
            // The background picture relies on this, as updateBackgroundFiles does not create its
            // folder itself.
            QDir().mkpath(QFileInfo(path).absolutePath());
            return lv::writeFileAtomically(path, data);
        },
        [this, done](bool ok) {
            if (done) done(ok);
            emit fetchFinished();
        });
}

// ---- slots ----

void RemoteResources::updateSlot(const Slot& slot, const QVariantList& list)
{
    GlobalConfig* cfg = s_.settings;
    if (!cfg) return;
    // Read before the path setting is overwritten or cleared below; afterwards the old file could
    // no longer be found and deleted.
    const QString cur = iconPath(slot.pathKey);
    if (list.isEmpty()) {
        if (!cur.isEmpty()) QFile::remove(cur);
        cfg->setObject(QVariant(), slot.recordKey);
        cfg->setObject(QVariant(), slot.pathKey);
        if (slot.newKey >= 0) cfg->setObject(false, GlobalConfigKey(slot.newKey));
        save();
        setProperty(&(this->*slot.property), false, slot.signal);
        return;
    }
    const QVariantMap first = list.first().toMap();
    const QVariant stored = cfg->objectForKey(slot.recordKey);
    // Renewed when there is no record, the id changed, no path is stored, or the picture is
    // missing. Ids are compared as integers, so 7 and "7" are the same. The last case is what
    // retries a failed download at the next sync.
    const bool renew =
        !stored.isValid() ||
        RemoteModule::integerValue(stored.toMap().value("id")) != RemoteModule::integerValue(first.value("id")) ||
        cur.isEmpty() || !QFileInfo::exists(cur);
    if (renew) {
        QDir(s_.documentsDir).mkdir(slot.folder);
        const QString name =
            fileNameFor(first.value("icon").toString(), first.value(QString::fromLatin1(slot.md5Field)).toString());
        if (!cur.isEmpty()) QFile::remove(cur);
        if (slot.newKey >= 0) cfg->setObject(true, GlobalConfigKey(slot.newKey));
        // The path is stored before the file exists. If the download fails, the next sync finds a
        // path without a file and renews the entry.
        cfg->setObject(QString::fromLatin1(slot.folder) + "/" + name, slot.pathKey);
        cfg->setObject(first, slot.recordKey);
        save();
    }
    const QString p = iconPath(slot.pathKey);
    // The file exists here whenever nothing was renewed, so a download below always follows a
    // renewal in the same pass.
    if (p.isEmpty() || QFileInfo::exists(p)) {
        setProperty(&(this->*slot.property), true, slot.signal);
        return;
    }
    const QVariantMap record = cfg->objectForKey(slot.recordKey).toMap();
    const QString icon = record.value("icon").toString();
    // With no address to fetch from, the flag keeps the value it had.
    if (icon.isEmpty()) return;
    // The tile shows once its icon is on disk; a failed fetch leaves it
    // hidden until a later sync fetches again.
    QPointer<RemoteResources> self(this);
    // slot is captured by value because the caller passes a temporary that is gone when the
    // download ends.
    fetchTo(QUrl(icon), p, record.value(QString::fromLatin1(slot.md5Field)).toString(), [self, slot](bool ok) {
        if (self && ok) self->setProperty(&(self->*slot.property), true, slot.signal);
    });
}

void RemoteResources::updateFunctions(const QVariantList& list)
{
    // The -1 means that this kind has no "new" mark in the settings.
    updateSlot({kHomeFunction, kHomeFunctionIcon, -1, "DynamicFunction", "iconmd5", &RemoteResources::hasFunction_,
                &RemoteResources::hasFunctionChanged},
               list);
}

void RemoteResources::updateRecommends(const QVariantList& list)
{
    updateSlot({kSettingRecommend, kSettingRecommendIcon, kSettingRecommendNew, "recommend", "iconmd5",
                &RemoteResources::hasRecommend_, &RemoteResources::hasRecommendChanged},
               list);
}

void RemoteResources::updateModules(const QVariantList& list)
{
    // The digest field is spelled "iconMD5" here and "iconmd5" for the other kinds. Map keys are
    // case-sensitive, so the spellings must not be unified.
    updateSlot({kSettingModule, kSettingModuleIcon, kModuleNewTag, "DynamicModule", "iconMD5",
                &RemoteResources::hasModule_, &RemoteResources::hasModuleChanged},
               list);
}

void RemoteResources::updateFavourites(const QVariantList& list)
{
    updateSlot({kSettingFavourite, kSettingFavouriteIcon, kSettingFavouriteNew, "favourite", "iconmd5",
                &RemoteResources::hasFavourite_, &RemoteResources::hasFavouriteChanged},
               list);
}

// ---- background ----

RemoteModulePtr RemoteResources::background()
{
    // The stored background is looked up once, and the flag is set even if there is none, so a
    // null result is kept as well. updateBackgroundFiles sets the flag too, so its result is not
    // replaced by a later lookup here.
    if (!backgroundSet_) {
        backgroundSet_ = true;
        const QString path = iconPath(kBgLocalUrl);
        if (!path.isEmpty() && s_.settings)
            background_ = std::make_shared<RemoteModule>(QVariantMap{{"localUrl", path},
                                                                     {"begindate", s_.settings->value<kBgBeginDate>()},
                                                                     {"enddate", s_.settings->value<kBgEndDate>()}},
                                                         true, s_.today);
    }
    return background_;
}

void RemoteResources::updateBackgroundFiles(const QVariantList& list)
{
    GlobalConfig* cfg = s_.settings;
    if (!cfg) return;
    if (list.isEmpty()) {
        const QString cur = iconPath(kBgLocalUrl);
        if (!cur.isEmpty()) QFile::remove(cur);
        for (GlobalConfigKey k : {kBgUrl, kBgLocalUrl, kBgBeginDate, kBgEndDate}) cfg->setObject(QVariant(), k);
        save();
        backgroundSet_ = true;
        // The signal is sent only if a background object was in use; otherwise nothing visible
        // changed.
        if (background_) {
            background_.reset();
            emit backgroundChanged();
        }
        return;
    }
    const QVariantMap first = list.first().toMap();
    const QString url = first.value("url").toString();
    const qint64 begin = RemoteModule::integerValue(first.value("begindate"));
    const qint64 end = RemoteModule::integerValue(first.value("enddate"));
    const QString storedUrl = cfg->value<kBgUrl>();
    // The same address, ignoring case, with the same two dates means nothing to fetch. A change of
    // either date alone goes on and downloads the picture again.
    if (!storedUrl.isEmpty() && !url.isEmpty() && storedUrl.compare(url, Qt::CaseInsensitive) == 0 &&
        begin == cfg->value<kBgBeginDate>() && end == cfg->value<kBgEndDate>())
        return;
    // The salt is empty, so the name depends on the address alone and a change of dates writes to
    // the same file.
    const QString name = "bg_" + fileNameFor(url, QString());
    const QString rel = QStringLiteral("DynamicModule/") + name;
    const QString path = s_.documentsDir + "/" + rel;
    QPointer<RemoteResources> self(this);
    // Unlike in updateSlot, the settings change only after the picture is on disk. A failed fetch
    // keeps the old background, and since the old address and dates stay stored, the next sync
    // tries again.
    fetchTo(
        QUrl(url), path, first.value("md5").toString(),
        [self, url, rel, path, begin, end](bool ok) {
            if (!self || !ok) return;
            GlobalConfig* cfg = self->s_.settings;
            const QString old = self->iconPath(kBgLocalUrl);
            // When only the dates changed, old and new path are the same, and removing it would
            // delete the picture just fetched.
            if (!old.isEmpty() && old != path) QFile::remove(old);
            cfg->setValue<kBgUrl>(url);
            cfg->setValue<kBgLocalUrl>(rel);
            cfg->setValue<kBgBeginDate>(begin);
            cfg->setValue<kBgEndDate>(end);
            self->save();
            self->backgroundSet_ = true;
            self->background_ = std::make_shared<RemoteModule>(
                QVariantMap{{"localUrl", path}, {"begindate", begin}, {"enddate", end}}, true, self->s_.today);
            emit self->backgroundChanged();
        },
        true);
}

// ---- social-share activity ----

void RemoteResources::updateSNSActions(const QVariantList& list)
{
    GlobalConfig* cfg = s_.settings;
    if (!cfg) return;
    if (list.isEmpty()) {
        const QString cur = iconPath(kLastSNSActionIconURL);
        if (!cur.isEmpty()) {
            QFile::remove(cur);
            for (GlobalConfigKey k : {kSNSActionURL, kLastSNSActionIconURL, kSNSAction4Functions})
                cfg->setObject(QVariant(), k);
            save();
        }
        setProperty(&hasSNSActivity_, false, &RemoteResources::hasSNSActivityChanged);
        return;
    }
    QDir(s_.documentsDir).mkdir("SNSShare");
    const QVariantMap first = list.first().toMap();
    const QVariantList f = first.value("forfunctions").toList();
    const QVariant stored = cfg->objectForKey(kSNSActionURL);
    const QString cur = iconPath(kLastSNSActionIconURL);
    // The stored activity is kept only while its id matches and its picture is on disk, so a
    // failed download leads to a renewal and another fetch at the next sync.
    const bool keep =
        stored.isValid() &&
        RemoteModule::integerValue(stored.toMap().value("id")) == RemoteModule::integerValue(first.value("id")) &&
        !cur.isEmpty() && QFileInfo::exists(cur);
    if (keep) {
        // The function list can change under an unchanged id, so it is compared and stored
        // separately from the record.
        if (cfg->value<kSNSAction4Functions>() != f) {
            cfg->setValue<kSNSAction4Functions>(f);
            save();
        }
    } else {
        const QString name = fileNameFor(first.value("pictureurl").toString(), first.value("picturemd5").toString());
        if (!cur.isEmpty()) QFile::remove(cur);
        cfg->setValue<kSNSAction4Functions>(f);
        cfg->setValue<kLastSNSActionIconURL>(QStringLiteral("SNSShare/") + name);
        cfg->setValue<kSNSActionURL>(first);
        save();
    }
    // The flag goes up without waiting for the picture, unlike the tiles of updateSlot, so the
    // picture path may name a file that is not there yet.
    setProperty(&hasSNSActivity_, true, &RemoteResources::hasSNSActivityChanged);
    const QString p = iconPath(kLastSNSActionIconURL);
    // The record is read back from the settings, and the download starts only if the picture is
    // missing and has an address. No callback is needed, as the flag is already set.
    const QVariantMap record = cfg->value<kSNSActionURL>();
    if (!p.isEmpty() && !QFileInfo::exists(p) && !record.value("pictureurl").toString().isEmpty())
        fetchTo(QUrl(record.value("pictureurl").toString()), p, record.value("picturemd5").toString(), {});
}

}  // namespace lv::settings
