/*
 * Keeps two month-grouped indexes, one of the local product album and one of the bound cloud disk,
 * and follows the bind state of the cloud session. Both are grouped in a background job whose
 * result a second callback stores, so the job itself changes no members. A token (local) or
 * request id (cloud) marks the newest run, and results carrying an older one are dropped. The
 * cloud walk goes round by signals: listNext() asks for a folder, onListReplied() groups the
 * answer, and applyReply() stores it and calls listNext() again until finishListing() ends the
 * walk.
 */
#include "services/QCOManager.h"

#include "platform/dispatch.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>

#include <algorithm>

namespace lv::albums {

namespace {

// A fetched file as a photo: refused from its header when a side reaches
// 5000 pixels (as photos of the library are), so a hostile file never makes
// the decoder allocate for it.
lv::Image decodeFetched(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() >= 5000 || size.height() >= 5000) return {};
    return lv::Image::fromData(bytes);
}

}  // namespace

MonthKey monthKey(const QDate& date)
{
    return date.isValid() ? MonthKey{date.year(), date.month()} : MonthKey{};
}

QList<MonthKey> sortedMonthsNewestFirst(const QList<MonthKey>& keys)
{
    QList<MonthKey> out = keys;
    std::sort(out.begin(), out.end(), [](const MonthKey& a, const MonthKey& b) { return b < a; });
    return out;
}

QCOManager::QCOManager(lv::PhotoLibraryManager* library, lv::cloud::CloudDiskSession* session, QObject* parent)
    : QObject(parent), library_(library), session_(session)
{
    if (!session_) return;
    connect(session_, &lv::cloud::CloudDiskSession::bound, this, [this] {
        if (!session_ || !session_->isBound()) return;
        recorded_ = StateBound;
        userId_ = session_->userId();
        // recorded_ has to be set before this call, which returns at once unless state() is
        // StateBound.
        updateCloudFilelist();
        emit stateChanged();
    });
    connect(session_, &lv::cloud::CloudDiskSession::unbound, this, [this] {
        recorded_ = StateLoggedOff;
        userId_.clear();
        emit stateChanged();
    });
    connect(session_, &lv::cloud::CloudDiskSession::tokenInvalid, this, [this] {
        recorded_ = StateTokenInvalid;
        emit stateChanged();
    });
    connect(session_, &lv::cloud::CloudDiskSession::listReplied, this, &QCOManager::onListReplied);
    connect(session_, &lv::cloud::CloudDiskSession::listFailed, this, &QCOManager::onListFailed);
}

QCOManager::~QCOManager()
{
    if (library_) library_->removeObserver(QString(), this);
}

int QCOManager::state() const
{
    // A recorded state wins over the session: after tokenInvalid the result stays 3 until a bind,
    // an unbind or logoff() records another.
    if (recorded_ != StateNone) return recorded_;
    return session_ && session_->isBound() ? StateBound : StateNone;
}

// ---------------------------------------------------------------- local index

void QCOManager::start()
{
    activated_ = true;
    // The first build ends as built or denied, so this branch runs once and the observer is added
    // once. It stays registered after stop(), when a change only sets albumChanged_ and the
    // rebuild waits for the next start().
    if (!building_ && authStatus_ == AuthNotBuilt) {
        if (library_)
            library_->addObserver(QString(), this, [this](const QString&, int, const lv::PhotoGroup&) {
                if (activated_)
                    beginBuild(false);
                else
                    albumChanged_ = true;
            });
        beginBuild(true);
    } else if (albumChanged_) {
        allPhotos_.clear();
        albumChanged_ = false;
        beginBuild(true);
    }
}

void QCOManager::beginBuild(bool announce)
{
    // Rebuilds set off by the observer do not raise the loading flag, yet their end still emits
    // isLoadingPhotosChanged, so that signal does not always mean the flag has changed.
    if (announce) {
        loadingPhotos_ = true;
        emit isLoadingPhotosChanged();
    }
    building_ = true;
    const int token = ++buildToken_;
    QPointer<lv::PhotoLibraryManager> library = library_;
    struct Result {
        bool denied = false;
        QMap<MonthKey, QList<lv::PhotoAsset>> months;
    };
    lv::runInBackground(
        this,
        [library] {
            Result r;
            // A null library counts as an empty one and ends as AuthBuilt; only a missing list of
            // groups is taken as denied access.
            const auto groups =
                library ? library->groups() : std::optional<QList<lv::PhotoGroup>>(QList<lv::PhotoGroup>());
            if (!groups) {
                r.denied = true;
                return r;
            }
            QList<lv::PhotoAsset> combined;
            for (const lv::PhotoGroup& g : *groups) {
                if (g.name.compare(lv::PhotoLibraryManager::kProductAlbumName, Qt::CaseInsensitive) != 0) continue;
                QList<lv::PhotoAsset> assets = library->photos(g.url);
                std::reverse(assets.begin(), assets.end());
                combined += assets;
            }
            for (const lv::PhotoAsset& a : combined) r.months[monthKey(a.date.date())].append(a);
            return r;
        },
        [this, token](Result r) {
            // If two changes start builds 4 and 5, the result of 4 is dropped even when it comes
            // last, and building_ stays true until 5 is in.
            if (token != buildToken_) return;
            building_ = false;
            loadingPhotos_ = false;
            if (r.denied) {
                authStatus_ = AuthDenied;
                emit isLoadingPhotosChanged();
                return;
            }
            // Copied before the empty current month is added: in March with photos from January
            // only, onlyLocal_ has one month and allPhotos_ two.
            onlyLocal_ = r.months;
            const MonthKey now = monthKey(QDate::currentDate());
            if (!r.months.contains(now)) r.months.insert(now, {});
            allPhotos_ = r.months;
            authStatus_ = AuthBuilt;
            emit isLoadingPhotosChanged();
        },
        lv::QueuePriority::High);
}

// ---------------------------------------------------------------- bind state

void QCOManager::logoff()
{
    if (!session_ || !session_->isBound()) return;
    recorded_ = StateLoggedOff;
    session_->unbind();
}

// ---------------------------------------------------------------- cloud listing

QString QCOManager::childPath(const QString& folder, const QString& name)
{
    // Trailing slashes go first, so "/" with "a" gives "/a", and "/a/" with "b" gives "/a/b".
    QString base = folder;
    while (base.endsWith('/')) base.chop(1);
    return base + '/' + name;
}

void QCOManager::updateCloudFilelist()
{
    // A binding restored at start-up counts as bound too.
    if (state() != StateBound || !session_) return;
    hasError_ = false;
    errorCode_ = 0;
    errorMessage_.clear();
    cloudUpdating_ = true;
    allCloud_.clear();
    requestPaths_.clear();
    visited_ = {QStringLiteral("/")};
    listed_ = {QStringLiteral("/")};
    current_ = Pending{QStringLiteral("/"), 0};
    // The new id replaces the one awaited, so replies still due for an earlier listing are
    // ignored.
    lastRequestId_ = session_->listFolder(QStringLiteral("/"));
    emit isCloudUpdatingChanged();
}

void QCOManager::onListReplied(int id, const QList<lv::cloud::CloudEntry>& entries)
{
    if (id != lastRequestId_ || !cloudUpdating_) return;  // a superseded reply
    struct Grouped {
        QMap<MonthKey, QList<lv::cloud::CloudEntry>> added;
        QList<Pending> folders;
    };
    const Pending at = current_;
    // Times are read and files grouped on a worker; the result counts only
    // while this request is still the one awaited.
    lv::runInBackground(
        this,
        [at, entries] {
            Grouped g;
            for (lv::cloud::CloudEntry e : entries) {
                // A name that is a path or a dot name would leave the folder.
                if (e.name.contains('/') || e.name == "." || e.name == "..") continue;
                e.path = childPath(at.path, e.name);
                if (e.type == 1) {
                    g.folders << Pending{e.path, at.depth + 1};
                    continue;
                }
                const QDateTime t = QDateTime::fromString(e.mtime, kDatePattern);
                if (!t.isValid()) continue;
                g.added[monthKey(t.date())].append(e);
            }
            return g;
        },
        [this, id](const Grouped& g) {
            // Tested again, as a new listing may have begun while this reply was being grouped.
            if (id != lastRequestId_ || !cloudUpdating_) return;
            applyReply(id, g.added, g.folders);
        },
        lv::QueuePriority::High);
}

void QCOManager::applyReply(int, const QMap<MonthKey, QList<lv::cloud::CloudEntry>>& added,
                            const QList<Pending>& folders)
{
    for (auto it = added.cbegin(); it != added.cend(); ++it) allCloud_[it.key()] += it.value();
    // Carries the additions of this one folder; allCloud_ already holds them when the signal goes
    // out.
    emit cloudPhotosChanged(added);
    // The root has depth 0, so a folder at depth 16 is still listed and one at 17 is skipped.
    for (const Pending& f : folders)
        if (f.depth <= kMaxDepth && !visited_.contains(f.path)) requestPaths_ << f;
    listNext();
}

void QCOManager::fetchPhoto(const QString& path, QObject* context,
                            std::function<void(const lv::Image&, const QString&)> done)
{
    if (!session_ || !context) {
        if (context && done) lv::post(context, [done] { done({}, QStringLiteral("not bound")); });
        return;
    }
    QPointer<QObject> guard(context);
    lv::cloud::CloudDiskSession* session = session_;
    const int id = session->downloadFile(path);
    // One answer per request: both connections go with the first.
    auto links = std::make_shared<QList<QMetaObject::Connection>>();
    // The list is filled only after the first handler is made, so the handlers share it by pointer
    // and see both connections.
    auto finish = [links] {
        for (const auto& c : *links) QObject::disconnect(c);
    };
    *links << connect(session, &lv::cloud::CloudDiskSession::downloadReplied, context,
                      [id, finish, done, guard](int rid, const QByteArray& bytes) {
                          if (rid != id) return;
                          finish();
                          lv::runInBackground(
                              guard.data(), [bytes] { return decodeFetched(bytes); },
                              [done](const lv::Image& photo) {
                                  if (done) done(photo, {});
                              },
                              lv::QueuePriority::High);
                      });
    *links << connect(session, &lv::cloud::CloudDiskSession::downloadFailed, context,
                      [id, finish, done](int rid, int code, const QString& message) {
                          if (rid != id) return;
                          finish();
                          // An empty message with code 31 becomes "31", so a failed download can
                          // be told from bytes that are no picture, which give an empty text.
                          if (done) done({}, message.isEmpty() ? QString::number(code) : message);
                      });
}

void QCOManager::listNext()
{
    while (!requestPaths_.isEmpty()) {
        // Taken from the end: when "/" holds a and then b, b and what lies below it are listed
        // before a.
        const Pending next = requestPaths_.takeLast();
        // A path may wait here twice, since visited_ is filled when a folder is asked for, not
        // when it is queued.
        if (visited_.contains(next.path)) continue;
        // The root counts towards the limit; finishListing() then drops the folders still waiting.
        if (visited_.size() >= kMaxFolders) break;
        visited_.insert(next.path);
        listed_ << next.path;
        current_ = next;
        lastRequestId_ = session_ ? session_->listFolder(next.path) : 0;
        return;
    }
    finishListing();
}

void QCOManager::finishListing()
{
    requestPaths_.clear();
    lastRequestId_ = 0;
    cloudUpdating_ = false;
    emit isCloudUpdatingChanged();
}

void QCOManager::onListFailed(int id, int code, const QString& message)
{
    if (id != lastRequestId_ || !cloudUpdating_) return;
    // The error fields are set before finishListing(), so they can be read when its signal goes
    // out.
    hasError_ = true;
    errorCode_ = code;
    errorMessage_ = message;
    finishListing();
}

}  // namespace lv::albums
