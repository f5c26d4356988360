#include "account/AccountInfoReceiver.h"

#include "lists/FollowersReceiver.h"
#include "lists/MessagesReceiver.h"
#include "services/MemberPictures.h"

#include <QPointer>

namespace lv::members {

using community::IndexPath;
using community::ListViewReceiver;
using server::LVSAuthorDetail;
using server::LVSAuthorDetailPtr;

AccountInfoReceiver::AccountInfoReceiver(server::LVSManager* manager, const server::LVSAuthorPtr& author,
                                         QObject* viewController, Services services, QObject* parent)
    : TableViewReceiver(manager, author ? author->aid : QString(), viewController, parent),
      services_(std::move(services))
{
    mAuthor = std::dynamic_pointer_cast<LVSAuthorDetail>(author);
    if (!mAuthor) {
        mAuthor = std::make_shared<LVSAuthorDetail>();
        if (author) mAuthor->initWithDictionary(author->toDictionary());
    }
}

AccountInfoReceiver::~AccountInfoReceiver()
{
    removeRecieversExceptionType(mCurrentTabType);
    stopInternalReceiver();
    cancelFollow();
}

void AccountInfoReceiver::setHost(AccountHost* host)
{
    host_.set(host);
    for (auto* r : mTabDict) {
        if (auto* t = qobject_cast<TopicsReceiver*>(r)) t->setHost(host);
        if (auto* m = qobject_cast<MessagesReceiver*>(r)) m->setHost(host);
    }
}

bool AccountInfoReceiver::isCurrentUser(const QString& aid) const
{
    return manager() && manager()->hasLogin() && !aid.isEmpty() && aid == manager()->loginUserId();
}

// ---- the embedded list ----

ListViewReceiver* AccountInfoReceiver::buildReceiver(int type)
{
    ListViewReceiver* r = nullptr;
    const QString id = mAuthor->aid;
    switch (type) {
    case kTabMessages:
        r = new MessagesReceiver(manager(), id, viewController(), this);
        break;
    case kTabFollowedTopics:
        r = new TopicsReceiver(manager(), id, viewController(), kTopicsOfFollowed, this);
        break;
    case kTabPosted:
        r = new TopicsReceiver(manager(), id, viewController(), kTopicsPosted, this);
        break;
    case kTabFavourites:
        r = new TopicsReceiver(manager(), id, viewController(), kTopicsFavourites, this);
        break;
    default:
        return nullptr;
    }
    if (auto* t = qobject_cast<TopicsReceiver*>(r)) t->setHost(host_.get());
    if (auto* m = qobject_cast<MessagesReceiver*>(r)) m->setHost(host_.get());
    return r;
}

void AccountInfoReceiver::startInternalReceiver(bool reload)
{
    if (ListViewReceiver* r = mTabDict.value(mCurrentTabType)) {
        r->setDelegate(this);
        r->setStateDelegate(this);
        r->resume();
        return;
    }
    ListViewReceiver* r = buildReceiver(mCurrentTabType);
    if (!r) return;
    beginResetModel();
    mTabDict.insert(mCurrentTabType, r);
    endResetModel();
    watch(r);
    r->setDelegate(this);
    r->setStateDelegate(this);
    if (reload) reloadData();
    r->start();
}

void AccountInfoReceiver::watch(ListViewReceiver* r)
{
    // The embedded rows follow the flat rows one to one after the header.
    auto reset = [this] {
        beginResetModel();
        endResetModel();
    };
    connect(r, &QAbstractItemModel::modelReset, this, reset);
    connect(r, &QAbstractItemModel::rowsInserted, this, reset);
    connect(r, &QAbstractItemModel::rowsRemoved, this, reset);
    connect(r, &QAbstractItemModel::dataChanged, this, reset);
}

int AccountInfoReceiver::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    const ListViewReceiver* r = internalReceiver();
    return 1 + (r ? std::max(1, r->rowCount()) : 0);
}

QVariant AccountInfoReceiver::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ListViewReceiver* r = internalReceiver();
    const int row = index.row();
    const int kind = row == 0 ? kHeaderRow : (r && r->rowCount() > 0 ? kItemRow : kEmptyRow);
    if (role == kRowKindRole) return kind;
    if (kind == kItemRow && (role == ListViewReceiver::kItemRole || role == Qt::DisplayRole))
        return r->items().value(row - 1);
    return {};
}

void AccountInfoReceiver::stopInternalReceiver()
{
    ListViewReceiver* r = mTabDict.value(mCurrentTabType);
    if (!r) return;
    disconnect(r, nullptr, this, nullptr);
    beginResetModel();
    mTabDict.remove(mCurrentTabType);
    endResetModel();
    r->stop();
    r->setDelegate(nullptr);
    r->setStateDelegate(nullptr);
    r->deleteLater();
}

void AccountInfoReceiver::removeRecieversExceptionType(int type)
{
    for (int t : mTabDict.keys()) {
        if (t == type) continue;
        ListViewReceiver* r = mTabDict.take(t);
        r->setDelegate(nullptr);
        r->setStateDelegate(nullptr);
        r->stop();
        r->deleteLater();
    }
}

// ---- loading ----

int32_t AccountInfoReceiver::onLoad()
{
    int32_t tid = -1;
    if (!mAuthor->aid.isEmpty() && manager()) {
        const auto r = manager()->userProfileWithUserId(mAuthor->aid);
        if (r) tid = r->taskId;
    }
    startInternalReceiver(false);
    return tid;
}

int32_t AccountInfoReceiver::onLoadMore()
{
    if (ListViewReceiver* r = internalReceiver()) r->more();
    return -1;
}

void AccountInfoReceiver::onStop()
{
    TableViewReceiver::onStop();
    stopInternalReceiver();
}

void AccountInfoReceiver::onLoadCompleted(const server::LVSTaskResponsePtr& response,
                                          const server::LVSTaskRequestPtr& request)
{
    Q_UNUSED(request);
    if (!response || (response->error && response->error->code != 0)) return;
    if (!response->result || response->result->isEmpty()) return;
    const auto profile = response->result->last().value<LVSAuthorDetailPtr>();
    if (!profile) return;
    mAuthor = profile;
    if (isCurrentUser(mAuthor->aid)) storeSignedInMember();
    emit dataChanged(index(0), index(0));
    ListViewReceiver* r = internalReceiver();
    if (!(r && r->isLoading())) reloadData();
}

void AccountInfoReceiver::storeSignedInMember()
{
    const QVariantMap record = mAuthor->toDictionary();
    if (services_.storeAuthor) services_.storeAuthor(record);
    if (manager()) manager()->setLoginUser(std::make_shared<LVSAuthorDetail>(*mAuthor));
}

bool AccountInfoReceiver::mergedIsLoading() const
{
    const ListViewReceiver* r = internalReceiver();
    return isLoading() || (r && r->isLoading());
}

bool AccountInfoReceiver::mergedIsLoadingMore() const
{
    const ListViewReceiver* r = internalReceiver();
    return isLoadingMore() || (r && r->isLoadingMore());
}

bool AccountInfoReceiver::hasMoreItems() const
{
    const ListViewReceiver* r = internalReceiver();
    return r && r->hasMoreItems();
}

bool AccountInfoReceiver::loadMoreSupported() const
{
    const ListViewReceiver* r = internalReceiver();
    return r && r->loadMoreSupported();
}

void AccountInfoReceiver::receiverStatechanged(int32_t state)
{
    onStateDelegate(state);
}

void AccountInfoReceiver::onStateDelegate(int32_t state)
{
    switch (state) {
    case community::kReceiverLoadStarted:
        // One start for the pair of loads.
        if ((mergedIsLoading() || mergedIsLoadingMore()) && !reportedStart_) {
            reportedStart_ = true;
            TableViewReceiver::onStateDelegate(state);
        }
        break;
    case community::kReceiverLoadFinished:
    case community::kReceiverLoadFailed:
        if (mergedIsLoading()) break;  // the later of the two ends the pair
        reportedStart_ = false;
        TableViewReceiver::onStateDelegate(state);
        if (state == community::kReceiverLoadFinished) reloadData();
        break;
    case community::kReceiverMoreFinished:
    case community::kReceiverMoreFailed:
        if (mergedIsLoadingMore()) break;
        reportedStart_ = false;
        TableViewReceiver::onStateDelegate(state);
        break;
    default:
        break;
    }
}

int AccountInfoReceiver::numberOfRows(int section) const
{
    if (section == 0) return 1;
    const ListViewReceiver* r = internalReceiver();
    return section == 1 && r ? r->rowCount() : 0;
}

// ---- re-indexing ----

QList<IndexPath> AccountInfoReceiver::reindex(const QList<IndexPath>& rows)
{
    QList<IndexPath> out;
    out.reserve(rows.size());
    for (const IndexPath& p : rows) out.append({p.section + 1, p.row});
    return out;
}

QList<int> AccountInfoReceiver::reindexSet(const QList<int>& sections)
{
    // Every index moves by one on its own: a set with gaps keeps its gaps.
    QList<int> out;
    out.reserve(sections.size());
    for (int s : sections) out.append(s + 1);
    return out;
}

bool AccountInfoReceiver::insertSections(const QList<int>& s, int a)
{
    return TableViewReceiver::insertSections(reindexSet(s), a);
}
bool AccountInfoReceiver::deleteSections(const QList<int>& s, int a)
{
    return TableViewReceiver::deleteSections(reindexSet(s), a);
}
bool AccountInfoReceiver::reloadSections(const QList<int>& s, int a)
{
    return TableViewReceiver::reloadSections(reindexSet(s), a);
}
bool AccountInfoReceiver::insertRowsAtIndexPaths(const QList<IndexPath>& r, int a)
{
    return TableViewReceiver::insertRowsAtIndexPaths(reindex(r), a);
}
bool AccountInfoReceiver::deleteRowsAtIndexPaths(const QList<IndexPath>& r, int a)
{
    return TableViewReceiver::deleteRowsAtIndexPaths(reindex(r), a);
}
bool AccountInfoReceiver::reloadRowsAtIndexPaths(const QList<IndexPath>& r, int a)
{
    return TableViewReceiver::reloadRowsAtIndexPaths(reindex(r), a);
}

// ---- header actions ----

bool AccountInfoReceiver::headerFollowed() const
{
    return manager() && manager()->hasLogin() && mAuthor->followed;
}

void AccountInfoReceiver::followingButtonClicked()
{
    if (isMe() || !manager()) return;
    if (manager()->hasLogin()) {
        doFollowing(!mAuthor->followed);
        return;
    }
    auto* host = host_.get();
    if (!host) return;
    QPointer<AccountInfoReceiver> self(this);
    host->loginWithCompletion([self](bool ok) {
        if (ok && self) self->doFollowing(true);
    });
}

void AccountInfoReceiver::doFollowing(bool follow)
{
    auto* host = host_.get();
    if (host && !host->checkNetworkAvailable()) return;
    if (mFollowedTask >= 1) {
        if (host) host->showToast(follow ? QStringLiteral("添加关注中。。。") : QStringLiteral("取消关注中。。。"));
        return;
    }
    if (!manager()) return;
    const auto r = manager()->doFollowing(mAuthor, follow);
    if (!r || r->taskId < 1) return;
    mFollowedTask = r->taskId;
    mFollowing = follow;
}

void AccountInfoReceiver::cancelFollow()
{
    if (mFollowedTask < 1) return;
    const int32_t id = std::exchange(mFollowedTask, -1);
    if (manager()) manager()->removeTask(id);
}

void AccountInfoReceiver::tabButtonClicked(int tag)
{
    auto* host = host_.get();
    switch (tag) {
    case kTagMessages:
        if (manager()) manager()->setMessageBadgeNumber(0);
        if (mAuthor->newMessages > 0) {
            mAuthor->newMessages = 0;
            if (isCurrentUser(mAuthor->aid)) storeSignedInMember();
            TableViewReceiver::reloadRowsAtIndexPaths({IndexPath{0, 0}}, community::kRowAnimationFade);
        }
        if (host) host->openMessages(mAuthor);
        break;
    case kTagFollowers:
        if (isMe() && mAuthor->newFollowers > 0) {
            mAuthor->newFollowers = 0;
            if (isCurrentUser(mAuthor->aid)) storeSignedInMember();
            TableViewReceiver::reloadRowsAtIndexPaths({IndexPath{0, 0}}, community::kRowAnimationFade);
        }
        if (host) host->openFollowList(mAuthor->aid, kFollowers);
        break;
    case kTagFollowings:
        if (host) host->openFollowingContainer(mAuthor);
        break;
    case kTagFavourites:
        if (host) host->openTopics(mAuthor, kTopicsFavourites);
        break;
    default:
        break;
    }
}

void AccountInfoReceiver::accountClicked()
{
    if (isMe() && host_.get()) host_.get()->accountClicked();
}

void AccountInfoReceiver::reloadAuthorInfo()
{
    if (!isMe()) return;
    const QVariant stored = services_.storedAuthor ? services_.storedAuthor() : QVariant();
    if (stored.typeId() != QMetaType::QVariantMap) return;
    mAuthor = LVSAuthorDetail::authorWithDictionary(stored.toMap());
    emit dataChanged(index(0), index(0));
    reloadData();
}

void AccountInfoReceiver::iconClicked(const QImage& shown, const QRect& view)
{
    if (shown.isNull()) return;
    if (auto* host = host_.get()) host->showLargeImage(shown, coverRect(view, shown.size()));
}

void AccountInfoReceiver::didReceiveMemoryWarning()
{
    TableViewReceiver::didReceiveMemoryWarning();
    removeRecieversExceptionType(mCurrentTabType);
    cancelFollow();
}

// ---- sign-in changes and tasks ----

void AccountInfoReceiver::onIsMeChanged()
{
    cancelFollow();
    if (!mTabDict.isEmpty()) {
        stopInternalReceiver();
        removeRecieversExceptionType(mCurrentTabType);
        start();
    }
    reloadData();
}

void AccountInfoReceiver::OnTaskRemoved(const server::LVSTaskPtr& task)
{
    TableViewReceiver::OnTaskRemoved(task);
    if (task && task->tid() == mFollowedTask) mFollowedTask = -1;
}

void AccountInfoReceiver::OnTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response)
{
    TableViewReceiver::OnTaskCompleted(task, response);
    if (!task || task->tid() != mFollowedTask || mFollowedTask < 1) return;
    mFollowedTask = -1;
    if (isMe()) return;
    auto* host = host_.get();
    if (!response || response->error) {
        if (host) host->showToast(mFollowing ? QStringLiteral("关注失败") : QStringLiteral("取消关注失败"));
        return;
    }
    if (host) host->showToast(mFollowing ? QStringLiteral("  关注成功！  ") : QStringLiteral("  取消关注成功！  "));
    mAuthor->followed = mFollowing;
    emit dataChanged(index(0), index(0));
}

}  // namespace lv::members
