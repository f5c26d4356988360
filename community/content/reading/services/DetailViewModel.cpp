/*
 * Holds the state of a course or topic page and turns member actions and server notices into
 * signals for the table and screen. A subclass loads the page and passes the result to
 * `reloadCourse`; likes, favourites and comment requests then work on that shared detail and
 * record their tasks in `tasks_`. Comment changes are made in the section's list first and then
 * announced as row numbers counted from `barRow`, so list and table must change in step.
 */
#include "DetailViewModel.h"

#include "CourseDetailLayout.h"

namespace lv::community {

using namespace lv::server;

DetailViewModel::DetailViewModel(CommunityEnv env, QString courseId, QObject* parent)
    : QObject(parent), env_(std::move(env)), courseId_(std::move(courseId))
{
    observeTasks(env_.manager, this, [this](const TaskNotice& n) { onTask(n); });
    if (env_.manager)
        connect(env_.manager, &LVSManager::loginUserIdChanged, this, [this](const QString&) { loginChanged(); });
}

// The subclass part is already destroyed here, so the manager's signals are cut off before tasks
// are given up; a notice could otherwise reach a half-destroyed object.
DetailViewModel::~DetailViewModel()
{
    QObject::disconnect(env_.manager, nullptr, this, nullptr);
    removeAllTasks();
}

void DetailViewModel::load()
{
    detail_.reset();
    tasks_.detail = -1;
    reloadCourseFromServer();
    // Tested after the request: if the first load already ended inside that call, no waiting is
    // started that nothing would stop.
    if (firstLoad_) emit waitingChanged(true);
}

// With no page shown yet this does nothing, and a running page load goes on.
void DetailViewModel::loginChanged()
{
    if (!detail_) return;
    removeAllTasks();
    reloadCourse(detail_);
}

void DetailViewModel::removeAllTasks()
{
    tasks_.removeAll();
}

void DetailViewModel::removeSectionTasks()
{
    tasks_.removeSectionTasks();
}

bool DetailViewModel::networkOrAlert()
{
    if (env_.networkAvailable()) return true;
    emit networkAlert();
    return false;
}

bool DetailViewModel::loadedOrToast()
{
    if (detail_) return true;
    emit toast(QStringLiteral("骚年，还在获取话题详情哦～～～～"));
    return false;
}

void DetailViewModel::stopFirstLoad()
{
    if (firstLoad_) {
        firstLoad_ = false;
        emit waitingChanged(false);
    }
}

void DetailViewModel::reloadCourse(const LVSCourseDetailPtr& detail)
{
    // Pointers are compared, so redrawing the same page, as after a change of member, keeps its
    // makeup cards.
    if (detail != detail_) makeup_->clearCards();
    detail_ = detail;
    emit favoriteIconChanged(favoriteIconName());
    emit reloadTable();
}

QString DetailViewModel::favoriteIconName() const
{
    return favoriteIcon(env_.manager && env_.manager->hasLogin(), detail_ && detail_->favorited);
}

int DetailViewModel::sectionIndexOfSid(int32_t sid) const
{
    if (!detail_) return -1;
    for (size_t i = 0; i < detail_->sections.size(); ++i)
        if (detail_->sections[i] && detail_->sections[i]->sid == sid) return int(i);
    return -1;
}

// Must run before `stopFirstLoad`, which clears the flag that allows the event.
void DetailViewModel::sendOpenTiming(const LVSTaskResponsePtr& response)
{
    if (firstLoad_)
        sendTimingEvent(env_, QStringLiteral("monitor_page_open_"), timingLabel(response, env_.now() - now_, 20));
}

// The id is forgotten before the outcome is handled, so a new favourite request can start from
// here on. A removed request is consumed without a toast.
bool DetailViewModel::takeFavoriteNotice(const TaskNotice& n)
{
    if (tasks_.favorite < 1 || n.tid() != tasks_.favorite) return false;
    tasks_.favorite = -1;
    if (n.kind == TaskNotice::Removed) return true;
    QString text;
    const bool done = tasks_.favoriteDone(n, detail_, &text);
    emit toast(text);
    if (done) emit favoriteIconChanged(favoriteIconName());
    return true;
}

void DetailViewModel::favorite()
{
    if (!loadedOrToast()) return;
    if (!networkOrAlert()) return;
    if (tasks_.favorite >= 1) {
        emit toast(QStringLiteral("正在收藏中，请等待！"));
        return;
    }
    // `sendFavorite` checks the course and a running request again, so `doFavorite` does not
    // depend on the checks above.
    env_.whenSignedIn(this, &DetailViewModel::doFavorite);
}

void DetailViewModel::doFavorite()
{
    tasks_.sendFavorite(detail_);
}

void DetailViewModel::share()
{
    if (!loadedOrToast()) return;
    emit openShare(detail_);
}

void DetailViewModel::like(int index)
{
    if (!detail_ || !env_.manager || index < 0 || index >= int(detail_->sections.size())) return;
    const auto& s = detail_->sections[size_t(index)];
    if (!s) return;
    tasks_.toggleLike(detail_, s);
    const int bar = barRow(*s);
    // The like is already turned over, so both signals carry or draw the new state. Table section
    // 0 is not a page section, hence index + 1.
    emit likeAnimated(index + 1, bar, s->liked);
    emit reloadRows(index + 1, {bar});
}

// Pages are asked for by the id of the last comment held, empty when there is none, ten at a time.
// While a request is held for the section, further calls do nothing.
void DetailViewModel::moreSectionComments(int index)
{
    if (!detail_ || !env_.manager || index < 0 || index >= int(detail_->sections.size())) return;
    const auto& s = detail_->sections[size_t(index)];
    if (!s || tasks_.moreComments.value(s->sid, -1) > 0) return;
    const QString prev = s->commentList && !s->commentList->empty() && s->commentList->back()
                             ? s->commentList->back()->commentId
                             : QString();
    const auto r = env_.manager->getComments(courseId_, s->sid, prev, 10);
    if (r && r->taskId > 0) tasks_.moreComments.insert(s->sid, r->taskId);
}

// With the bar at row 3, comments start at row 4. A page of 2 into an empty section inserts rows 4
// and 5 plus the closing row 6; a further page of 2 inserts rows 6 and 7 and pushes the closing
// row to 8.
void DetailViewModel::appendSectionComments(const std::vector<LVSCommentPtr>& page, int index)
{
    if (page.empty() || !detail_ || index < 0 || index >= int(detail_->sections.size())) return;
    auto& s = *detail_->sections[size_t(index)];
    if (!s.commentList) s.commentList.emplace();
    const int old = int(s.commentList->size());
    const int first = barRow(s) + 1;
    const int n = int(page.size());
    s.commentList->insert(s.commentList->end(), page.begin(), page.end());
    QList<int> rows;
    for (int k = 0; k < n; ++k) rows << first + old + k;
    // The closing row exists only once there are comments, so the first page brings it along.
    if (old == 0) rows << first + n;
    emit insertRows(index + 1, rows);
    const int count = int(s.commentList->size());
    // All comments are now held, so the closing row is redrawn to lose its "more" line.
    if (count >= s.comments) emit reloadRows(index + 1, {first + count});
}

void DetailViewModel::prependSectionComment(int32_t sectionId, const LVSCommentPtr& comment)
{
    const int si = sectionIndexOfSid(sectionId);
    if (si < 0) return;
    auto& s = *detail_->sections[size_t(si)];
    s.comments += 1;
    const int first = barRow(s) + 1;
    if (s.commentList && !s.commentList->empty()) {
        s.commentList->insert(s.commentList->begin(), comment);
        emit insertRows(si + 1, {first});
        // The former first comment moved down one row and must be redrawn without the bubble's
        // head.
        emit reloadRows(si + 1, {first + 1});
    } else {
        if (!s.commentList) s.commentList.emplace();
        s.commentList->push_back(comment);
        // The first comment brings the closing row with it: with the bar at row 3, rows 4 and 5
        // are inserted and row 3 is redrawn.
        emit insertRows(si + 1, {first, first + 1});
        emit reloadRows(si + 1, {first - 1});
    }
}

// Deletions are keyed by comment id, so a second request for the same comment only shows a toast.
// An entry is kept only for a real task id, so a request that did not start can be repeated.
void DetailViewModel::sendDelete(int32_t sid, const LVSCommentPtr& comment)
{
    if (!comment || comment->commentId.isEmpty()) return;
    if (tasks_.deletes.contains(comment->commentId)) {
        emit toast(QStringLiteral("正在删除中。。。"));
        return;
    }
    const auto r = env_.manager->delComment(detail_->cid, sid, comment->commentId);
    if (r && r->taskId > 0) tasks_.deletes.insert(comment->commentId, r->taskId);
}

}  // namespace lv::community
