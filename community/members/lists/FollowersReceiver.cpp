/*
 * Loads a member's following or followers in pages and runs the follow button of each row. A tap
 * goes through followedClicked(), which may ask for sign-in first, to doFollowing(), which records
 * the task in two hashes: one finds the member id from a finished task, the other tells by member
 * id whether a request is open. The two are filled and emptied together, on completion, removal or
 * cancelling. Stopping the list, an authorization change and destruction drop the open requests.
 */
#include "lists/FollowersReceiver.h"

#include <QPointer>

namespace lv::members {

using server::LVSAuthorDetailPtr;
using server::LVSAuthorPtr;

FollowersReceiver::FollowersReceiver(server::LVSManager* manager, const QString& author, QObject* viewController,
                                     int32_t type, QObject* parent)
    : ListViewReceiver(manager, author, viewController, parent), type_(type)
{
}

FollowersReceiver::~FollowersReceiver()
{
    // The base part still exists at this point, so manager() can still be used to remove the
    // tasks.
    cancelPending();
}

LVSAuthorDetailPtr FollowersReceiver::memberAt(int row) const
{
    return server::modelAt<server::LVSAuthorDetail>(items(), row);
}

int32_t FollowersReceiver::onLoad()
{
    if (!manager()) return -1;
    const auto r = manager()->myFollowing(QString(), kPageSize, type_, targetId());
    return r ? r->taskId : -1;
}

int32_t FollowersReceiver::onLoadMore()
{
    if (!manager()) return -1;
    // The last row's id is the cursor for the next page. Without a last row the id is empty, which
    // is the same request as onLoad().
    const auto last = memberAt(int(items().size()) - 1);
    const auto r = manager()->myFollowing(last ? last->aid : QString(), kPageSize, type_, targetId());
    return r ? r->taskId : -1;
}

QString FollowersReceiver::emptyText() const
{
    if (type_ == kFollowing)
        return isMe() ? QStringLiteral("您还没有关注任何人哟～") : QStringLiteral("TA还没有关注任何人");
    return isMe() ? QStringLiteral("您还没有任何粉丝哟～") : QStringLiteral("TA还没有任何粉丝");
}

bool FollowersReceiver::showsFollowButton(int row) const
{
    const auto member = memberAt(row);
    // With nobody signed in, each row that has a member shows the button, and a tap on it leads to
    // sign-in.
    return member && !(manager() && manager()->hasLogin() && member->aid == manager()->loginUserId());
}

bool FollowersReceiver::buttonFollowed(int row) const
{
    const auto member = memberAt(row);
    return member && manager() && manager()->hasLogin() && member->followed;
}

void FollowersReceiver::followedClicked(int row)
{
    const LVSAuthorPtr member = memberAt(row);
    if (!member || member->aid.isEmpty() || !manager()) return;
    auto* host = host_.get();
    // An open request blocks a second one for the same member. The `followed` flag still has its
    // old value here, so true means that an unfollow is under way.
    if (isPending(member->aid)) {
        if (host)
            host->showToast(member->followed ? QStringLiteral("取消关注中。。。") : QStringLiteral("添加关注中。。。"));
        return;
    }
    if (manager()->hasLogin() && member->aid == manager()->loginUserId()) {
        if (host) host->openUserPage(member);
        return;
    }
    if (manager()->hasLogin()) {
        doFollowing(member);
        return;
    }
    if (!host) return;
    // Sign-in may finish after this list or the member object is gone, so both are held weakly and
    // a late answer then does nothing.
    QPointer<FollowersReceiver> self(this);
    std::weak_ptr<server::LVSAuthor> weakMember = member;
    host->loginWithCompletion([self, weakMember](bool ok) {
        const auto m = weakMember.lock();
        if (ok && self && m) self->doFollowing(m);
    });
}

void FollowersReceiver::doFollowing(const LVSAuthorPtr& member)
{
    if (!member || !manager()) return;
    // The network is checked before anything is queued: a request that went
    // out untracked would let a second tap toggle again.
    auto* host = host_.get();
    if (host && !host->checkNetworkAvailable()) return;
    // The wanted state is the opposite of the flag at this moment. It is stored with the task, so
    // the later toast names the action that was asked for.
    const bool following = !member->followed;
    const auto r = manager()->doFollowing(member, following);
    // Without a valid task id no answer could be matched, and an entry would leave the member
    // pending, so nothing is recorded.
    if (!r || r->taskId < 1) return;
    mFollowingTaskDict.insert(r->taskId, Pending{member->aid, following});
    mFollowingTaskInvertDict.insert(member->aid, member);
}

void FollowersReceiver::didSelectRow(int row)
{
    const auto member = memberAt(row);
    if (member && !member->aid.isEmpty() && host_.get()) host_.get()->openUserPage(member);
}

void FollowersReceiver::cancelPending()
{
    // Lets onStop() and the destructor both call this; the second call finds nothing to do.
    if (mFollowingTaskDict.isEmpty()) return;
    const QList<int32_t> ids = mFollowingTaskDict.keys();
    // Forgotten first: the removal notices arrive while removing.
    mFollowingTaskDict.clear();
    mFollowingTaskInvertDict.clear();
    if (manager()) manager()->removeTasks(ids);
}

void FollowersReceiver::onStop()
{
    cancelPending();
    ListViewReceiver::onStop();
}

void FollowersReceiver::onAuhtorizationChanged()
{
    ListViewReceiver::onAuhtorizationChanged();
    cancelPending();
    // buttonFollowed() depends on the sign-in state, so the rows on show are redrawn at once and
    // not just when the reload is answered. An empty list has no last index, hence the check.
    if (!items().isEmpty()) emit dataChanged(index(0), index(int(items().size()) - 1));
    reloadData();
}

void FollowersReceiver::OnTaskRemoved(const server::LVSTaskPtr& task)
{
    ListViewReceiver::OnTaskRemoved(task);
    if (!task) return;
    const auto it = mFollowingTaskDict.find(task->tid());
    // Tasks of other kinds, and those already forgotten by cancelPending(), end here.
    if (it == mFollowingTaskDict.end()) return;
    mFollowingTaskInvertDict.remove(it->aid);
    mFollowingTaskDict.erase(it);
}

void FollowersReceiver::OnTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response)
{
    ListViewReceiver::OnTaskCompleted(task, response);
    if (!task) return;
    const auto it = mFollowingTaskDict.find(task->tid());
    if (it == mFollowingTaskDict.end()) return;
    // Copied because the entry is erased before its values are used for the toasts. Both entries
    // go before the answer is judged, so a failed request also frees the button for another try.
    const Pending pending = *it;
    const LVSAuthorPtr member = mFollowingTaskInvertDict.take(pending.aid);
    mFollowingTaskDict.erase(it);
    auto* host = host_.get();
    if (!response || response->error) {
        if (host) host->showToast(pending.following ? QStringLiteral("关注失败") : QStringLiteral("取消关注失败"));
        return;
    }
    if (host)
        host->showToast(pending.following ? QStringLiteral("  关注成功！  ") : QStringLiteral("  取消关注成功！  "));
    for (int row = 0; row < items().size(); ++row) {
        // Rows are matched by object and not by id, so a list whose objects were replaced after
        // the tap has no row to redraw.
        if (memberAt(row) != member) continue;
        emit dataChanged(index(row), index(row));
        reloadRowsAtIndexPaths({community::IndexPath{0, row}}, community::kRowAnimationFade);
        emit rowReloaded(row);
        break;
    }
}

}  // namespace lv::members
