/*
 * Starts and gives up the server requests of a detail screen and keeps their task ids. The toggles
 * send a request and store its id; the completion and removal notices come back through the
 * favourite and forget methods, which drop entries or report the outcome. Section requests are
 * replaced or given up in bulk, and an entry leaves its map before the manager is told.
 */
#include "DetailTasks.h"

#include <algorithm>

namespace lv::community {

using namespace lv::server;

namespace {
// Erasing invalidates the iterator, so the loop goes on from the one `erase` returns and steps
// forward only when it kept the entry.
template <class Map> void eraseValue(Map& map, int32_t tid)
{
    for (auto it = map.begin(); it != map.end();) it = it.value() == tid ? map.erase(it) : std::next(it);
}
// The ids are copied and the map emptied first, so a removal notice arriving during `removeTasks`
// finds no entry.
template <class Map> void giveUp(Map& map, LVSManager* manager)
{
    const QList<int32_t> ids = map.values();
    map.clear();
    if (!ids.isEmpty()) manager->removeTasks(ids);
}
}  // namespace

void DetailTasks::removeAll()
{
    if (!manager_) return;
    // Here the id is cleared after the call, the reverse of the favourite below, so the notice can
    // still be matched to the page load.
    if (detail > 0) {
        manager_->removeTask(detail);
        detail = -1;
    }
    if (favorite > 0) {
        const int32_t id = favorite;
        favorite = -1;
        manager_->removeTask(id);
    }
    removeSectionTasks();
}

void DetailTasks::removeSectionTasks()
{
    if (!manager_) return;
    giveUp(moreComments, manager_);
    giveUp(liked, manager_);
    giveUp(deletes, manager_);
}

void DetailTasks::toggleLike(const LVSCourseDetailPtr& course, const LVSCourseSecionPtr& s)
{
    if (!s) return;
    s->liked = !s->liked;
    // Liking at 4 gives 5 and unliking at 0 stays 0; a negative count, say -3, becomes 1 when
    // liked. The section changes even if no request can be sent.
    s->likes = s->liked ? std::max(1, s->likes + 1) : std::max(0, s->likes - 1);
    if (!manager_) return;
    // `take` drops the entry before the older request is removed, so only the newest state stays
    // pending.
    if (liked.contains(s->sid)) manager_->removeTask(liked.take(s->sid));
    const auto r = manager_->doLike(course, s, s->liked);
    if (r && r->result == 0 && r->taskId > 0) liked.insert(s->sid, r->taskId);
}

void DetailTasks::sendFavorite(const LVSCourseDetailPtr& course)
{
    if (favorite >= 1 || !course || !manager_) return;
    const auto r = manager_->doFavorite(course, !course->favorited);
    if (r) favorite = r->taskId;
}

// The toast follows what the request asked for, not the shown state, so a failed removal is worded
// as a removal. On failure the shown course is left unchanged.
bool DetailTasks::favoriteDone(const TaskNotice& n, const LVSCourseDetailPtr& shown, QString* toast) const
{
    const auto req = n.request<LVSDoFavoriteRequest>();
    const bool asked = req && req->favorited;
    if (responseFailed(n.response)) {
        *toast =
            asked ? QStringLiteral(" 收藏失败，请检查网络连接！ ") : QStringLiteral(" 取消收藏失败，请检查网络连接！ ");
        return false;
    }
    *toast = asked ? QStringLiteral("  收藏成功！  ") : QStringLiteral("  取消收藏成功！  ");
    // The manager set the request's course before it announced the completion.
    if (shown && req && req->course) shown->favorited = req->course->favorited;
    return true;
}

void DetailTasks::forgetLike(int32_t tid)
{
    eraseValue(liked, tid);
}

bool DetailTasks::forgetRemoved(const TaskNotice& n)
{
    const int32_t tid = n.tid();
    if (n.request<LVSListCommentsRequest>()) {
        eraseValue(moreComments, tid);
        return true;
    }
    if (n.request<LVSDoLikeRequest>()) {
        forgetLike(tid);
        return true;
    }
    if (auto del = n.request<LVSDeleteCommentRequest>()) {
        // The entry goes only if it still holds this task, so a late notice cannot drop a newer
        // deletion of the same comment.
        if (deletes.value(del->commentId, -1) == tid) deletes.remove(del->commentId);
        return true;
    }
    return false;
}

}  // namespace lv::community
