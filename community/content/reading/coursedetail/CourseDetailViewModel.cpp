/*
 * Turns server task notices into changes of the loaded course and matching table signals. A
 * request leaves its task id in tasks_ or followTask_, and onTask later uses that id to find the
 * reply's purpose. The course is changed first and the signal sent after, because the table counts
 * its rows from the same course object. Table section 0 is the header, course section i is table
 * section i + 1, and the latest comments have a section of their own, found through latestSection.
 */
#include "CourseDetailViewModel.h"

#include "CourseDetailLayout.h"

#include <QPointer>

#include <algorithm>

namespace lv::community {

using namespace lv::server;

// The follow task is never given up: its reply only finds no screen.
CourseDetailViewModel::CourseDetailViewModel(CommunityEnv env, QString courseId, QObject* parent)
    : DetailViewModel(std::move(env), std::move(courseId), parent)
{
}

// The bar follows one leading row and the content parts, and the comments start right below it:
// with 3 parts the bar is row 4 and the first comment row 5.
int CourseDetailViewModel::barRow(const LVSCourseSecion& s) const
{
    return partCount(s) + 1;
}

void CourseDetailViewModel::setRetryShown(bool shown)
{
    if (retryShown_ == shown) return;
    retryShown_ = shown;
    emit retryViewChanged(shown);
}

// Leaves tasks_.detail as it was when the manager refuses the request, so onTask waits for a reply
// only after an accepted one. now_ is set at the time of asking, not when the reply arrives.
void CourseDetailViewModel::reloadCourseFromServer()
{
    if (!env_.manager) return;
    const auto r = env_.manager->getCourseInfo(courseId_);
    if (r && r->result == 0 && r->taskId > 0) {
        now_ = env_.now();
        tasks_.detail = r->taskId;
    }
}

void CourseDetailViewModel::retry()
{
    // Checked before anything changes, so a failed network check leaves the retry view on screen.
    if (!networkOrAlert()) return;
    setRetryShown(false);
    firstLoad_ = true;
    emit waitingChanged(true);
    reloadCourseFromServer();
}

void CourseDetailViewModel::refresh(bool clearOld)
{
    // An id below 1 means no course load is running, which keeps a second pull from starting a
    // parallel one.
    if (clearOld && tasks_.detail < 1) reloadCourseFromServer();
}

void CourseDetailViewModel::onTask(const TaskNotice& n)
{
    if (n.kind == TaskNotice::Starting) return;
    const int32_t tid = n.tid();
    // The course load is matched by id; comment pages, likes and deletions further down are
    // recognised by request type first and by id after.
    if (tasks_.detail >= 1 && tid == tasks_.detail) {
        if (n.kind == TaskNotice::Removed) {
            stopFirstLoad();
            tasks_.detail = -1;
            emit refreshEnded(false);
        } else {
            // Cleared before the reply is handled, so a refresh started by one of the signals sent
            // from there is not turned away as already running.
            tasks_.detail = -1;
            onCourseReply(n.response);
        }
        return;
    }
    // Stands ahead of the general Removed branch, so a removed favourite task is offered here too.
    if (takeFavoriteNotice(n)) return;
    if (n.kind == TaskNotice::Removed) {
        tasks_.forgetRemoved(n);
        return;
    }
    if (followTask_ >= 1 && tid == followTask_) {
        followTask_ = -1;
        // The request, not the author's current flag, tells whether this was a follow or an
        // unfollow; the flag changes just below, once the server has agreed.
        const auto req = n.request<LVSDoFollowingRequest>();
        const bool following = req && req->following;
        if (responseFailed(n.response)) {
            emit toast(following ? QStringLiteral("关注失败") : QStringLiteral("取消关注失败"));
        } else {
            emit toast(following ? QStringLiteral("  关注成功！  ") : QStringLiteral("  取消关注成功！  "));
            if (detail_ && detail_->author) detail_->author->followed = following;
            if (detail_) emit reloadRows(0, {0});
        }
        return;
    }
    if (auto req = n.request<LVSListCommentsRequest>()) {
        // Negative section ids share the key -1, under which moreComments stores the page task of
        // the course's own comments.
        const int32_t key = req->sectionId < 0 ? -1 : req->sectionId;
        // A reply whose id is not the one stored for its section is dropped, so an outdated page
        // cannot be appended.
        if (tasks_.moreComments.value(key, -1) != tid) return;
        tasks_.moreComments.remove(key);
        // The key is already gone here, so after a failed page the member can ask for the same one
        // again.
        if (responseFailed(n.response)) return;
        const auto page = models<LVSComment>(n.response);
        if (req->sectionId < 0)
            resetLastComments(page);
        else
            appendSectionComments(page, sectionIndexOfSid(req->sectionId));
        return;
    }
    if (n.request<LVSDoLikeRequest>()) {
        // Likes stay as the member left them, success or failure.
        tasks_.forgetLike(tid);
        return;
    }
    if (auto req = n.request<LVSDeleteCommentRequest>()) {
        if (tasks_.deletes.value(req->commentId, -1) != tid) return;
        tasks_.deletes.remove(req->commentId);
        if (responseFailed(n.response)) {
            emit toast(QStringLiteral("删除评论失败，请检查网络连接！"));
            return;
        }
        emit toast(QStringLiteral("  删除评论成功  "));
        onDeleted(*req);
    }
}

// A comment the server deleted leaves the course's latest comments or its section.
void CourseDetailViewModel::onDeleted(const LVSDeleteCommentRequest& req)
{
    if (!detail_) return;
    // Entries may be null, so the pointer is tested before the id.
    const auto same = [&](const LVSCommentPtr& c) { return c && c->commentId == req.commentId; };
    // A section id below 1 marks a latest comment; deleteComment passes -1 for those.
    if (req.sId < 1) {
        auto& list = detail_->lastComments;
        const auto it = std::find_if(list.begin(), list.end(), same);
        if (it == list.end()) return;
        const int index = int(it - list.begin());
        list.erase(it);
        detail_->comments = std::max(0, detail_->comments - 1);
        const int last = CourseDetailLayout::latestSection(detail_.get());
        // Two rows stand above the latest comments, so index 0 is row 2.
        emit deleteRows(last, {index + 2});
        // The same number now means the row that moved up. With 3 comments and the last one
        // deleted, row 4 was that comment and is now the closing row.
        emit reloadRows(last, {index + 2});
        return;
    }
    const int si = sectionIndexOfSid(req.sId);
    if (si < 0) return;
    auto& s = *detail_->sections[size_t(si)];
    if (!s.commentList) return;
    auto& list = *s.commentList;
    const auto it = std::find_if(list.begin(), list.end(), same);
    if (it == list.end()) return;
    const int index = int(it - list.begin());
    const int p = partCount(s);
    list.erase(it);
    s.comments = std::max(0, s.comments - 1);
    // Deleted rows are counted as they stood before the deletion. With 3 parts and a single
    // comment, row 5 is the comment and row 6 the row below it, which goes too once the list is
    // empty.
    QList<int> rows{index + p + 2};
    if (list.empty()) rows << p + 3;
    emit deleteRows(si + 1, rows);
    // Reloaded rows are counted after the deletion: the bar, and the comment that moved into the
    // gap if there is one.
    QList<int> reload{p + 1};
    if (!list.empty() && index < int(list.size())) reload << index + p + 2;
    emit reloadRows(si + 1, reload);
}

void CourseDetailViewModel::onCourseReply(const LVSTaskResponsePtr& response)
{
    sendOpenTiming(response);
    const auto detail = lastModel<LVSCourseDetail>(response);
    if (responseFailed(response) || !detail) {
        // With a course already on screen a failed refresh keeps it and shows a toast; without one
        // the retry view takes the screen.
        if (detail_) {
            emit toast(QStringLiteral("获取文章失败，检查网络后，请下拉重试！"));
            emit refreshEnded(false);
            stopFirstLoad();
        } else {
            retryShown_ = true;
            emit retryViewChanged(true);
        }
        return;
    }
    stopFirstLoad();
    setRetryShown(false);
    emit refreshEnded(true);
    reloadCourse(detail);
}

void CourseDetailViewModel::moreComments(int sectionIndex)
{
    if (!env_.manager || !detail_) return;
    if (sectionIndex < 0) {
        // A positive id means a page is still on its way, and a second request from the same last
        // comment would append the same page twice.
        if (tasks_.moreComments.value(-1, -1) > 0) return;
        const QString prev = detail_->lastComments.empty() || !detail_->lastComments.back()
                                 ? QString()
                                 : detail_->lastComments.back()->commentId;
        const auto r = env_.manager->getComments(courseId_, -1, prev, 10);
        if (r && r->taskId > 0) tasks_.moreComments.insert(-1, r->taskId);
        return;
    }
    moreSectionComments(sectionIndex);
}

void CourseDetailViewModel::resetLastComments(const std::vector<LVSCommentPtr>& page)
{
    // Appends the page to the latest comments and replaces nothing. With 10 comments shown and 3
    // arriving, rows 12, 13 and 14 are inserted.
    if (page.empty() || !detail_) return;
    auto& list = detail_->lastComments;
    const int old = int(list.size());
    list.insert(list.end(), page.begin(), page.end());
    const int last = CourseDetailLayout::latestSection(detail_.get());
    QList<int> rows;
    for (int k = 0; k < int(page.size()); ++k) rows << old + 2 + k;
    emit insertRows(last, rows);
    // Once the list has reached the course's comment count, the closing row below it is redrawn:
    // row 15 for 13 comments.
    if (int(list.size()) >= detail_->comments) emit reloadRows(last, {int(list.size()) + 2});
}

// ---- actions ----

void CourseDetailViewModel::writeComment()
{
    if (!loadedOrToast()) return;
    // The null test matters because a missing author id would compare equal to an empty login id
    // and pass the member off as the author.
    const bool author = env_.manager && detail_->author && !detail_->author->aid.isNull() &&
                        env_.manager->loginUserId() == detail_->author->aid;
    addComment(-1, nullptr, author ? 2 : 0);
}

void CourseDetailViewModel::commentReply(int section, int row)
{
    if (!detail_) return;
    const CourseRowRef ref = CourseDetailLayout::rowAt(detail_.get(), section, row);
    int32_t sid = -1;
    LVSCommentPtr comment;
    if (ref.section >= 0) {
        const auto& s = *detail_->sections[size_t(ref.section)];
        sid = s.sid;
        // Comments start two rows after the last part's count: with 3 parts row 5 gives index 0,
        // while the bar in row 4 gives -1 and opens the composer for the section without a comment
        // to answer.
        const int i = row - (partCount(s) + 2);
        if (s.commentList && i >= 0 && i < int(s.commentList->size())) comment = (*s.commentList)[size_t(i)];
    } else if (section == CourseDetailLayout::latestSection(detail_.get())) {
        const int i = row - 2;
        if (i >= 0 && i < int(detail_->lastComments.size())) comment = detail_->lastComments[size_t(i)];
    }
    addComment(sid, comment, 0);
}

void CourseDetailViewModel::addComment(int32_t sectionId, const LVSCommentPtr& atComment, int mode)
{
    if (!detail_) return;
    // Replies from commentReply pass mode 0 and so cannot set makeup.
    const bool makeup =
        mode != 0 && detail_->groupType == 203 && detail_->author && isCurrentUser(env_.manager, detail_->author->aid);
    emit openComposer(mode, sectionId, detail_->cid, atComment, makeup);
}

void CourseDetailViewModel::appComment(int32_t sectionId, const LVSCommentPtr& comment)
{
    if (!detail_ || !comment) return;
    if (sectionId < 0) {
        // New comments go to the front, so the new one is row 2 and the row it pushed down to 3 is
        // redrawn.
        detail_->lastComments.insert(detail_->lastComments.begin(), comment);
        detail_->comments += 1;
        const int last = CourseDetailLayout::latestSection(detail_.get());
        emit insertRows(last, {2});
        emit scrollToRow(last, 2);
        emit reloadRows(last, {3});
        return;
    }
    prependSectionComment(sectionId, comment);
}

void CourseDetailViewModel::deleteComment(int section, int row)
{
    if (!networkOrAlert()) return;
    if (!detail_ || !env_.manager) return;
    const CourseRowRef ref = CourseDetailLayout::rowAt(detail_.get(), section, row);
    LVSCommentPtr comment;
    int32_t sid = -1;
    // The row kind vouches for the index: the lists are read without a bounds check, relying on
    // rowAt to name a comment row only where an entry exists. The comment stays in the course
    // until onDeleted handles the server's reply.
    if (ref.kind == CourseRow::SectionComment) {
        const auto& s = *detail_->sections[size_t(ref.section)];
        sid = s.sid;
        comment = (*s.commentList)[size_t(ref.index)];
    } else if (ref.kind == CourseRow::LatestComment) {
        comment = detail_->lastComments[size_t(ref.index)];
    } else {
        return;
    }
    sendDelete(sid, comment);
}

void CourseDetailViewModel::follow()
{
    if (env_.manager && env_.manager->hasLogin()) {
        doFollowing();
    } else if (env_.signIn) {
        // Sign-in may finish after the screen is closed; the QPointer is null by then and the
        // callback does nothing.
        QPointer<CourseDetailViewModel> self(this);
        env_.signIn([self](bool ok) {
            if (ok && self) self->doFollowing();
        });
    }
}

void CourseDetailViewModel::doFollowing()
{
    if (!networkOrAlert()) return;
    if (!detail_ || !detail_->author || !env_.manager) return;
    if (followTask_ > 0) {
        // followed still holds the state before the pending request, so true means an unfollow is
        // under way.
        emit toast(detail_->author->followed ? QStringLiteral("取消关注中。。。") : QStringLiteral("添加关注中。。。"));
        return;
    }
    const auto r = env_.manager->doFollowing(detail_->author, !detail_->author->followed);
    if (r) followTask_ = r->taskId;
}

void CourseDetailViewModel::reportAt(int section, int row)
{
    if (!detail_) return;
    const CourseRowRef ref = CourseDetailLayout::rowAt(detail_.get(), section, row);
    switch (ref.kind) {
    case CourseRow::Header:
        emit openReport(courseId_, -1, QString());
        break;
    case CourseRow::Spacer:
    case CourseRow::ContentPart:
    case CourseRow::Bar:
        // These rows report the section as a whole, with an empty comment id; a row outside the
        // course sections reports nothing.
        if (ref.section >= 0) emit openReport(courseId_, detail_->sections[size_t(ref.section)]->sid, QString());
        break;
    case CourseRow::SectionComment: {
        const auto& s = *detail_->sections[size_t(ref.section)];
        const auto& c = (*s.commentList)[size_t(ref.index)];
        if (c) emit openReport(courseId_, s.sid, c->commentId);
        break;
    }
    case CourseRow::LatestComment: {
        const auto& c = detail_->lastComments[size_t(ref.index)];
        if (c) emit openReport(courseId_, -1, c->commentId);
        break;
    }
    default:
        break;
    }
}

void CourseDetailViewModel::selectRow(int section, int row)
{
    if (!detail_) return;
    const CourseRowRef ref = CourseDetailLayout::rowAt(detail_.get(), section, row);
    // Kinds not listed, the latest comments among them, do nothing here.
    switch (ref.kind) {
    case CourseRow::SectionComment:
        commentReply(section, row);
        break;
    case CourseRow::SectionClosing:
        moreComments(ref.section);
        break;
    case CourseRow::RelatedCourse:
        emit openCourse(detail_->relativeCourseList[size_t(ref.index)]);
        break;
    case CourseRow::LatestClosing:
        moreComments(-1);
        break;
    default:
        break;
    }
}

void CourseDetailViewModel::userPage(int section, int row)
{
    if (!detail_) return;
    LVSAuthorPtr author;
    // In the latest section the page belongs to the comment's author; in other sections it is the
    // course author's. Null entries and authors without an id open nothing.
    if (section == CourseDetailLayout::latestSection(detail_.get())) {
        const int i = row - 2;
        if (i >= 0 && i < int(detail_->lastComments.size()) && detail_->lastComments[size_t(i)])
            author = detail_->lastComments[size_t(i)]->author;
    } else {
        author = detail_->author;
    }
    if (author && !author->aid.isEmpty()) emit openUserPage(author);
}

}  // namespace lv::community
