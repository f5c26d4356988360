#include "CourseDetailViewModel.h"

#include "CourseDetailLayout.h"

#include <QPointer>

#include <algorithm>

namespace lv::community {

using namespace lv::server;

namespace {
const QString kCourseLoading = QStringLiteral("骚年，还在获取话题详情哦～～～～");

}  // namespace

CourseDetailViewModel::CourseDetailViewModel(CommunityEnv env, QString courseId, QObject* parent)
    : QObject(parent), env_(std::move(env)), courseId_(std::move(courseId))
{
    observeTasks(env_.manager, this, [this](const TaskNotice& n) { onTask(n); });
    if (env_.manager)
        connect(env_.manager, &LVSManager::loginUserIdChanged, this, [this](const QString&) { loginChanged(); });
}

CourseDetailViewModel::~CourseDetailViewModel()
{
    // The follow task is never given up: its reply only finds no screen.
    QObject::disconnect(env_.manager, nullptr, this, nullptr);
    removeAllTasks();
}

void CourseDetailViewModel::load()
{
    course_.reset();
    tasks_.detail = -1;
    reloadCourseFromServer();
    if (firstLoad_) emit waitingChanged(true);
}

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
    if (!env_.networkAvailable()) {
        emit networkAlert();
        return;
    }
    if (retryShown_) {
        retryShown_ = false;
        emit retryViewChanged(false);
    }
    firstLoad_ = true;
    emit waitingChanged(true);
    reloadCourseFromServer();
}

void CourseDetailViewModel::refresh(bool clearOld)
{
    if (clearOld && tasks_.detail < 1) reloadCourseFromServer();
}

void CourseDetailViewModel::stopFirstLoad()
{
    if (firstLoad_) {
        firstLoad_ = false;
        emit waitingChanged(false);
    }
}

void CourseDetailViewModel::reloadCourse(const LVSCourseDetailPtr& course)
{
    if (course != course_) makeup_->clearCards();
    course_ = course;
    emit favoriteIconChanged(favoriteIconName());
    emit reloadTable();
}

QString CourseDetailViewModel::favoriteIconName() const
{
    return favoriteIcon(env_.manager && env_.manager->hasLogin(), course_ && course_->favorited);
}

int CourseDetailViewModel::sectionIndexOfSid(int32_t sid) const
{
    if (!course_) return -1;
    for (size_t i = 0; i < course_->sections.size(); ++i)
        if (course_->sections[i] && course_->sections[i]->sid == sid) return int(i);
    return -1;
}

void CourseDetailViewModel::onTask(const TaskNotice& n)
{
    if (n.kind == TaskNotice::Starting) return;
    const int32_t tid = n.tid();
    if (n.kind == TaskNotice::Removed) {
        if (tasks_.detail >= 1 && tid == tasks_.detail) {
            stopFirstLoad();
            tasks_.detail = -1;
            emit refreshEnded(false);
        } else if (tasks_.favorite >= 1 && tid == tasks_.favorite) {
            tasks_.favorite = -1;
        } else {
            tasks_.forgetRemoved(n);
        }
        return;
    }
    // Completed.
    if (tasks_.detail >= 1 && tid == tasks_.detail) {
        tasks_.detail = -1;
        onCourseReply(n.response);
        return;
    }
    if (followTask_ >= 1 && tid == followTask_) {
        followTask_ = -1;
        const auto req = n.request<LVSDoFollowingRequest>();
        const bool following = req && req->following;
        if (responseFailed(n.response)) {
            emit toast(following ? QStringLiteral("关注失败") : QStringLiteral("取消关注失败"));
        } else {
            emit toast(following ? QStringLiteral("  关注成功！  ") : QStringLiteral("  取消关注成功！  "));
            if (course_ && course_->author) course_->author->followed = following;
            if (course_) emit reloadRows(0, {0});
        }
        return;
    }
    if (tasks_.favorite >= 1 && tid == tasks_.favorite) {
        tasks_.favorite = -1;
        QString text;
        const bool done = tasks_.favoriteDone(n, course_, &text);
        emit toast(text);
        if (done) emit favoriteIconChanged(favoriteIconName());
        return;
    }
    if (auto req = n.request<LVSListCommentsRequest>()) {
        const int32_t key = req->sectionId < 0 ? -1 : req->sectionId;
        if (tasks_.moreComments.value(key, -1) != tid) return;
        tasks_.moreComments.remove(key);
        if (responseFailed(n.response)) return;
        const auto page = models<LVSComment>(n.response);
        if (req->sectionId < 0) {
            resetLastComments(page);
        } else {
            const int i = sectionIndexOfSid(req->sectionId);
            if (i >= 0) resetSectionComments(page, i);
        }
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
        if (!course_) return;
        if (req->sId < 1) {
            auto& list = course_->lastComments;
            const auto it = std::find_if(list.begin(), list.end(),
                                         [&](const LVSCommentPtr& c) { return c && c->commentId == req->commentId; });
            if (it == list.end()) return;
            const int index = int(it - list.begin());
            list.erase(it);
            course_->comments = std::max(0, course_->comments - 1);
            const int last = CourseDetailLayout::latestSection(course_.get());
            emit deleteRows(last, {index + 2});
            emit reloadRows(last, {index + 2});
        } else {
            const int si = sectionIndexOfSid(req->sId);
            if (si < 0) return;
            auto& s = *course_->sections[size_t(si)];
            if (!s.commentList) return;
            auto& list = *s.commentList;
            const auto it = std::find_if(list.begin(), list.end(),
                                         [&](const LVSCommentPtr& c) { return c && c->commentId == req->commentId; });
            if (it == list.end()) return;
            const int index = int(it - list.begin());
            const int p = partCount(s);
            list.erase(it);
            s.comments = std::max(0, s.comments - 1);
            QList<int> rows{index + p + 2};
            if (list.empty()) rows << p + 3;
            emit deleteRows(si + 1, rows);
            QList<int> reload{p + 1};
            if (!list.empty() && index < int(list.size())) reload << index + p + 2;
            emit reloadRows(si + 1, reload);
        }
    }
}

void CourseDetailViewModel::onCourseReply(const LVSTaskResponsePtr& response)
{
    if (firstLoad_)
        sendTimingEvent(env_, QStringLiteral("monitor_page_open_"), timingLabel(response, env_.now() - now_, 20));
    const auto detail = lastModel<LVSCourseDetail>(response);
    if (responseFailed(response) || !detail) {
        if (course_) {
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
    if (retryShown_) {
        retryShown_ = false;
        emit retryViewChanged(false);
    }
    emit refreshEnded(true);
    reloadCourse(detail);
}

void CourseDetailViewModel::moreComments(int sectionIndex)
{
    if (!env_.manager || !course_) return;
    if (sectionIndex < 0) {
        if (tasks_.moreComments.value(-1, -1) > 0) return;
        const QString prev = course_->lastComments.empty() || !course_->lastComments.back()
                                 ? QString()
                                 : course_->lastComments.back()->commentId;
        const auto r = env_.manager->getComments(courseId_, -1, prev, 10);
        if (r && r->taskId > 0) tasks_.moreComments.insert(-1, r->taskId);
        return;
    }
    if (sectionIndex >= int(course_->sections.size())) return;
    const auto& s = course_->sections[size_t(sectionIndex)];
    if (!s || tasks_.moreComments.value(s->sid, -1) > 0) return;
    const QString prev = s->commentList && !s->commentList->empty() && s->commentList->back()
                             ? s->commentList->back()->commentId
                             : QString();
    const auto r = env_.manager->getComments(courseId_, s->sid, prev, 10);
    if (r && r->taskId > 0) tasks_.moreComments.insert(s->sid, r->taskId);
}

void CourseDetailViewModel::resetSectionComments(const std::vector<LVSCommentPtr>& page, int index)
{
    if (page.empty() || !course_ || index < 0 || index >= int(course_->sections.size())) return;
    auto& s = *course_->sections[size_t(index)];
    if (!s.commentList) s.commentList.emplace();
    const int old = int(s.commentList->size());
    const int p = partCount(s);
    const int n = int(page.size());
    s.commentList->insert(s.commentList->end(), page.begin(), page.end());
    QList<int> rows;
    for (int k = 0; k < n; ++k) rows << p + 2 + old + k;
    if (old == 0) rows << p + 2 + n;
    emit insertRows(index + 1, rows);
    const int count = int(s.commentList->size());
    if (count >= s.comments) emit reloadRows(index + 1, {p + 2 + count});
}

void CourseDetailViewModel::resetLastComments(const std::vector<LVSCommentPtr>& page)
{
    if (page.empty() || !course_) return;
    auto& list = course_->lastComments;
    const int old = int(list.size());
    list.insert(list.end(), page.begin(), page.end());
    const int last = CourseDetailLayout::latestSection(course_.get());
    QList<int> rows;
    for (int k = 0; k < int(page.size()); ++k) rows << old + 2 + k;
    emit insertRows(last, rows);
    if (int(list.size()) >= course_->comments) emit reloadRows(last, {int(list.size()) + 2});
}

void CourseDetailViewModel::removeAllTasks()
{
    tasks_.removeAll();
}

void CourseDetailViewModel::removeSectionTasks()
{
    tasks_.removeSectionTasks();
}

void CourseDetailViewModel::loginChanged()
{
    if (!course_) return;
    removeAllTasks();
    reloadCourse(course_);
}

// ---- actions ----

void CourseDetailViewModel::like(int sectionIndex)
{
    if (!course_ || !env_.manager || sectionIndex < 0 || sectionIndex >= int(course_->sections.size())) return;
    const auto& s = course_->sections[size_t(sectionIndex)];
    if (!s) return;
    tasks_.toggleLike(course_, s);
    const int barRow = partCount(*s) + 1;
    emit likeAnimated(sectionIndex + 1, barRow, s->liked);
    emit reloadRows(sectionIndex + 1, {barRow});
}

void CourseDetailViewModel::writeComment()
{
    if (!course_) {
        emit toast(kCourseLoading);
        return;
    }
    const bool author = env_.manager && course_->author && !course_->author->aid.isNull() &&
                        env_.manager->loginUserId() == course_->author->aid;
    addComment(-1, nullptr, author ? 2 : 0);
}

void CourseDetailViewModel::commentReply(int section, int row)
{
    if (!course_) return;
    const CourseRowRef ref = CourseDetailLayout::rowAt(course_.get(), section, row);
    int32_t sid = -1;
    LVSCommentPtr comment;
    if (ref.section >= 0) {
        const auto& s = *course_->sections[size_t(ref.section)];
        sid = s.sid;
        const int i = row - (partCount(s) + 2);
        if (s.commentList && i >= 0 && i < int(s.commentList->size())) comment = (*s.commentList)[size_t(i)];
    } else if (section == CourseDetailLayout::latestSection(course_.get())) {
        const int i = row - 2;
        if (i >= 0 && i < int(course_->lastComments.size())) comment = course_->lastComments[size_t(i)];
    }
    addComment(sid, comment, 0);
}

void CourseDetailViewModel::addComment(int32_t sectionId, const LVSCommentPtr& atComment, int mode)
{
    if (!course_) return;
    const bool makeup =
        mode != 0 && course_->groupType == 203 && course_->author && isCurrentUser(env_.manager, course_->author->aid);
    emit openComposer(mode, sectionId, course_->cid, atComment, makeup);
}

void CourseDetailViewModel::appComment(int32_t sectionId, const LVSCommentPtr& comment)
{
    if (!course_ || !comment) return;
    if (sectionId < 0) {
        course_->lastComments.insert(course_->lastComments.begin(), comment);
        course_->comments += 1;
        const int last = CourseDetailLayout::latestSection(course_.get());
        emit insertRows(last, {2});
        emit scrollToRow(last, 2);
        emit reloadRows(last, {3});
        return;
    }
    const int si = sectionIndexOfSid(sectionId);
    if (si < 0) return;
    auto& s = *course_->sections[size_t(si)];
    s.comments += 1;
    const int p = partCount(s);
    if (s.commentList && !s.commentList->empty()) {
        s.commentList->insert(s.commentList->begin(), comment);
        emit insertRows(si + 1, {p + 2});
        emit reloadRows(si + 1, {p + 3});
    } else {
        if (!s.commentList) s.commentList.emplace();
        s.commentList->push_back(comment);
        emit insertRows(si + 1, {p + 2, p + 3});
        emit reloadRows(si + 1, {p + 1});
    }
}

void CourseDetailViewModel::deleteComment(int section, int row)
{
    if (!env_.networkAvailable()) {
        emit networkAlert();
        return;
    }
    if (!course_ || !env_.manager) return;
    const CourseRowRef ref = CourseDetailLayout::rowAt(course_.get(), section, row);
    LVSCommentPtr comment;
    int32_t sid = -1;
    if (ref.kind == CourseRow::SectionComment) {
        const auto& s = *course_->sections[size_t(ref.section)];
        sid = s.sid;
        comment = (*s.commentList)[size_t(ref.index)];
    } else if (ref.kind == CourseRow::LatestComment) {
        comment = course_->lastComments[size_t(ref.index)];
    } else {
        return;
    }
    if (!comment || comment->commentId.isEmpty()) return;
    if (tasks_.deletes.contains(comment->commentId)) {
        emit toast(QStringLiteral("正在删除中。。。"));
        return;
    }
    const auto r = env_.manager->delComment(course_->cid, sid, comment->commentId);
    if (r && r->taskId > 0) tasks_.deletes.insert(comment->commentId, r->taskId);
}

void CourseDetailViewModel::follow()
{
    if (env_.manager && env_.manager->hasLogin()) {
        doFollowing();
    } else if (env_.signIn) {
        QPointer<CourseDetailViewModel> self(this);
        env_.signIn([self](bool ok) {
            if (ok && self) self->doFollowing();
        });
    }
}

void CourseDetailViewModel::doFollowing()
{
    if (!env_.networkAvailable()) {
        emit networkAlert();
        return;
    }
    if (!course_ || !course_->author || !env_.manager) return;
    if (followTask_ > 0) {
        emit toast(course_->author->followed ? QStringLiteral("取消关注中。。。") : QStringLiteral("添加关注中。。。"));
        return;
    }
    const auto r = env_.manager->doFollowing(course_->author, !course_->author->followed);
    if (r) followTask_ = r->taskId;
}

void CourseDetailViewModel::favorite()
{
    if (!course_) {
        emit toast(kCourseLoading);
        return;
    }
    if (!env_.networkAvailable()) {
        emit networkAlert();
        return;
    }
    if (tasks_.favorite >= 1) {
        emit toast(QStringLiteral("正在收藏中，请等待！"));
        return;
    }
    env_.whenSignedIn(this, &CourseDetailViewModel::doFavorite);
}

void CourseDetailViewModel::doFavorite()
{
    tasks_.sendFavorite(course_);
}

void CourseDetailViewModel::share()
{
    if (!course_) {
        emit toast(kCourseLoading);
        return;
    }
    emit openShare(course_);
}

void CourseDetailViewModel::reportAt(int section, int row)
{
    if (!course_) return;
    const CourseRowRef ref = CourseDetailLayout::rowAt(course_.get(), section, row);
    switch (ref.kind) {
    case CourseRow::Header:
        emit openReport(courseId_, -1, QString());
        break;
    case CourseRow::Spacer:
    case CourseRow::ContentPart:
    case CourseRow::Bar:
        if (ref.section >= 0) emit openReport(courseId_, course_->sections[size_t(ref.section)]->sid, QString());
        break;
    case CourseRow::SectionComment: {
        const auto& s = *course_->sections[size_t(ref.section)];
        const auto& c = (*s.commentList)[size_t(ref.index)];
        if (c) emit openReport(courseId_, s.sid, c->commentId);
        break;
    }
    case CourseRow::LatestComment: {
        const auto& c = course_->lastComments[size_t(ref.index)];
        if (c) emit openReport(courseId_, -1, c->commentId);
        break;
    }
    default:
        break;
    }
}

void CourseDetailViewModel::selectRow(int section, int row)
{
    if (!course_) return;
    const CourseRowRef ref = CourseDetailLayout::rowAt(course_.get(), section, row);
    switch (ref.kind) {
    case CourseRow::SectionComment:
        commentReply(section, row);
        break;
    case CourseRow::SectionClosing:
        moreComments(ref.section);
        break;
    case CourseRow::RelatedCourse:
        emit openCourse(course_->relativeCourseList[size_t(ref.index)]);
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
    if (!course_) return;
    LVSAuthorPtr author;
    if (section == CourseDetailLayout::latestSection(course_.get())) {
        const int i = row - 2;
        if (i >= 0 && i < int(course_->lastComments.size()) && course_->lastComments[size_t(i)])
            author = course_->lastComments[size_t(i)]->author;
    } else {
        author = course_->author;
    }
    if (author && !author->aid.isEmpty()) emit openUserPage(author);
}

}  // namespace lv::community
