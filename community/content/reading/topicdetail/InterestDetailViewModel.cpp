#include "InterestDetailViewModel.h"

#include "TopicDetailLayout.h"

#include <QPointer>

#include <algorithm>

namespace lv::community {

using namespace lv::server;

namespace {
const QString kTopicLoading = QStringLiteral("骚年，还在获取话题详情哦～～～～");
}  // namespace

QString InterestDetailViewModel::sortText(int sortType)
{
    switch (sortType) {
    case 1:
        return QStringLiteral("只看楼主");
    case 2:
        return QStringLiteral("只看图片");
    case 3:
        return QStringLiteral("最新回复");
    default:
        return QStringLiteral("查看全部");
    }
}

InterestDetailViewModel::InterestDetailViewModel(CommunityEnv env, QString courseId, QObject* parent)
    : QObject(parent), env_(std::move(env)), courseId_(std::move(courseId))
{
    observeTasks(env_.manager, this, [this](const TaskNotice& n) { onTask(n); });
    if (env_.manager)
        connect(env_.manager, &LVSManager::loginUserIdChanged, this, [this](const QString&) { loginChanged(); });
}

InterestDetailViewModel::~InterestDetailViewModel()
{
    QObject::disconnect(env_.manager, nullptr, this, nullptr);
    removeAllTasks();
}

std::optional<LVSResult> InterestDetailViewModel::request(const QString& previousId)
{
    if (!env_.manager) return std::nullopt;
    return env_.manager->getCourseInfo(courseId_, sortType_, previousId, kPageSize);
}

void InterestDetailViewModel::load()
{
    topic_.reset();
    tasks_.detail = -1;
    reloadCourseFromServer();
    if (firstLoad_) emit waitingChanged(true);
}

void InterestDetailViewModel::reloadCourseFromServer()
{
    if (tasks_.detail >= 1) return;
    const auto r = request(QStringLiteral(""));
    if (r && r->result == 0) {
        if (r->items && !r->items->isEmpty())
            if (auto d = modelAt<LVSCourseDetail>(*r->items, r->items->size() - 1)) reloadCourse(d);
        now_ = env_.now();
        tasks_.detail = r->taskId;
    }
}

void InterestDetailViewModel::refresh(bool clearOld)
{
    if (tasks_.detail >= 1) return;
    if (clearOld) {
        removeSectionTasks();
        const auto r = request(QStringLiteral(""));
        if (!r || r->result != 0) return;
        if (r->items && !r->items->isEmpty()) {
            if (auto d = modelAt<LVSCourseDetail>(*r->items, r->items->size() - 1)) reloadCourse(d);
            return;
        }
        if (r->taskId > 0) {
            now_ = env_.now();
            tasks_.detail = r->taskId;
        }
        return;
    }
    if (!topic_ || topic_->sections.empty() || !topic_->sections.back()) return;
    const auto r = request(QString::number(topic_->sections.back()->sid));
    if (r && r->result == 0) tasks_.detail = r->taskId;
}

void InterestDetailViewModel::retry()
{
    if (!env_.networkAvailable()) {
        emit networkAlert();
        return;
    }
    noData_ = false;
    emit noDataViewChanged(false);
    firstLoad_ = true;
    emit waitingChanged(true);
    reloadCourseFromServer();
}

void InterestDetailViewModel::selectedSortType(int value)
{
    if (value == sortType_ || value > 3 || value < 0) return;
    sortType_ = value;
    emit sortTextChanged(sortText(value));
    if (noData_) {
        if (!env_.networkAvailable()) {
            emit networkAlert();
            return;
        }
        noData_ = false;
        emit noDataViewChanged(false);
        firstLoad_ = true;
        emit waitingChanged(true);
    }
    if (tasks_.detail >= 1) {
        const int32_t id = tasks_.detail;
        tasks_.detail = -1;
        if (env_.manager) env_.manager->removeTask(id);
    }
    reloadCourseFromServer();
}

void InterestDetailViewModel::stopFirstLoad()
{
    if (firstLoad_) {
        firstLoad_ = false;
        emit waitingChanged(false);
    }
}

void InterestDetailViewModel::reloadCourse(const LVSCourseDetailPtr& topic)
{
    if (topic != topic_) makeup_->clearCards();
    topic_ = topic;
    emit favoriteIconChanged(favoriteIconName());
    emit reloadTable();
}

QString InterestDetailViewModel::favoriteIconName() const
{
    return favoriteIcon(env_.manager && env_.manager->hasLogin(), topic_ && topic_->favorited);
}

int InterestDetailViewModel::floorOfSid(int32_t sid) const
{
    if (!topic_) return -1;
    for (size_t i = 0; i < topic_->sections.size(); ++i)
        if (topic_->sections[i] && topic_->sections[i]->sid == sid) return int(i);
    return -1;
}

void InterestDetailViewModel::onTask(const TaskNotice& n)
{
    if (n.kind == TaskNotice::Starting) return;
    const int32_t tid = n.tid();
    if (tasks_.detail >= 1 && tid == tasks_.detail) {
        onDetail(n);
        return;
    }
    if (tasks_.favorite >= 1 && tid == tasks_.favorite) {
        tasks_.favorite = -1;
        if (n.kind == TaskNotice::Removed) return;
        QString text;
        const bool done = tasks_.favoriteDone(n, topic_, &text);
        emit toast(text);
        if (done) emit favoriteIconChanged(favoriteIconName());
        return;
    }
    if (n.kind == TaskNotice::Removed) {
        tasks_.forgetRemoved(n);
        return;
    }
    if (auto req = n.request<LVSListCommentsRequest>()) {
        if (tasks_.moreComments.value(req->sectionId, -1) != tid) return;
        tasks_.moreComments.remove(req->sectionId);
        if (responseFailed(n.response)) {
            emit toast(QStringLiteral("  获取评论失败，请检查网络连接然后重试！  "));
            return;
        }
        const int f = floorOfSid(req->sectionId);
        if (f >= 0) resetSectionComments(models<LVSComment>(n.response), f);
        return;
    }
    if (n.request<LVSDoLikeRequest>()) {
        tasks_.forgetLike(tid);
        return;
    }
    if (auto req = n.request<LVSDeleteCommentRequest>()) {
        // A finished deletion changes nothing on screen: the comment stays until the topic loads again.
        if (tasks_.deletes.value(req->commentId, -1) == tid) tasks_.deletes.remove(req->commentId);
    }
}

void InterestDetailViewModel::onDetail(const TaskNotice& n)
{
    tasks_.detail = -1;
    if (n.kind == TaskNotice::Removed) {
        stopFirstLoad();
        emit refreshEnded(false);
        return;
    }
    const auto req = n.request<LVSCourseDetailRequest>();
    const bool later = req && !req->previousSectionId.isEmpty();
    if (firstLoad_)
        sendTimingEvent(env_, QStringLiteral("monitor_page_open_"), timingLabel(n.response, env_.now() - now_, 20));
    if (responseFailed(n.response)) {
        if (topic_) {
            if (later) {
                emit toast(QStringLiteral("获取更多内容失败，检查网络后，请上拉重试！"));
                emit loadMoreStopped(3);
            } else {
                emit toast(QStringLiteral("获取文章失败，检查网络后，请下拉重试！"));
                emit refreshEnded(false);
            }
            stopFirstLoad();
        } else {
            noData_ = true;
            emit noDataViewChanged(true);
        }
        return;
    }
    stopFirstLoad();
    if (noData_) {
        noData_ = false;
        emit noDataViewChanged(false);
    }
    const auto page = lastModel<LVSCourseDetail>(n.response);
    bool more = false;
    if (page) {
        const int asked = req ? std::max(1, req->requeiredCount) : kPageSize;
        more = int(page->sections.size()) >= asked;
        for (const auto& s : page->sections) {
            if (s && s->sid == 0) {
                s->comments = 0;
                s->commentList.emplace();
            }
        }
        if (later && topic_) {
            topic_->sections.insert(topic_->sections.end(), page->sections.begin(), page->sections.end());
            emit reloadTable();
        } else {
            reloadCourse(page);
            if (!topic_->sections.empty()) emit scrollToTop(needScroll_ ? 2 : 0);
            needScroll_ = false;
        }
    }
    if (more != canLoadMore_) {
        canLoadMore_ = more;
        if (topic_) emit reloadSection(TopicDetailLayout::foundationSection(topic_.get()));
    }
    if (later)
        emit loadMoreStopped(canLoadMore_ ? 0 : 2);
    else
        emit refreshEnded(true);
}

void InterestDetailViewModel::removeAllTasks()
{
    tasks_.removeAll();
}

void InterestDetailViewModel::removeSectionTasks()
{
    tasks_.removeSectionTasks();
}

void InterestDetailViewModel::loginChanged()
{
    if (!topic_) return;
    removeAllTasks();
    reloadCourse(topic_);
}

void InterestDetailViewModel::like(int floor)
{
    if (!topic_ || !env_.manager || floor < 0 || floor >= int(topic_->sections.size())) return;
    const auto& s = topic_->sections[size_t(floor)];
    if (!s) return;
    tasks_.toggleLike(topic_, s);
    const int bar = partCount(*s) + 2;
    emit likeAnimated(floor + 1, bar, s->liked);
    emit reloadRows(floor + 1, {bar});
}

void InterestDetailViewModel::favorite()
{
    if (!topic_) {
        emit toast(kTopicLoading);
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
    env_.whenSignedIn(this, &InterestDetailViewModel::doFavorite);
}

void InterestDetailViewModel::doFavorite()
{
    tasks_.sendFavorite(topic_);
}

void InterestDetailViewModel::share()
{
    if (!topic_) {
        emit toast(kTopicLoading);
        return;
    }
    emit openShare(topic_);
}

void InterestDetailViewModel::writeSection()
{
    if (!topic_) {
        emit toast(kTopicLoading);
        return;
    }
    const bool makeup = topic_->groupType == 203 && topic_->author && isCurrentUser(env_.manager, topic_->author->aid);
    emit openComposer(2, -1, topic_->cid, nullptr, makeup);
}

void InterestDetailViewModel::addSection()
{
    needScroll_ = true;
    selectedSortType(3);
}

void InterestDetailViewModel::commentReply(int section, int row)
{
    if (!topic_) return;
    const TopicRowRef ref = TopicDetailLayout::rowAt(topic_.get(), section, row);
    if (ref.floor < 0) return;
    const auto& s = *topic_->sections[size_t(ref.floor)];
    const int i = row - partCount(s) - 3;
    LVSCommentPtr c;
    if (s.commentList && i >= 0 && i < int(s.commentList->size())) c = (*s.commentList)[size_t(i)];
    emit openComposer(0, s.sid, topic_->cid, c, false);
}

void InterestDetailViewModel::appComment(int32_t sectionId, const LVSCommentPtr& comment)
{
    if (!topic_ || !comment) return;
    const int f = floorOfSid(sectionId);
    if (f < 0) return;
    auto& s = *topic_->sections[size_t(f)];
    s.comments += 1;
    const int k = partCount(s);
    if (s.commentList && !s.commentList->empty()) {
        s.commentList->insert(s.commentList->begin(), comment);
        emit insertRows(f + 1, {k + 3});
        emit reloadRows(f + 1, {k + 4});
    } else {
        if (!s.commentList) s.commentList.emplace();
        s.commentList->push_back(comment);
        emit insertRows(f + 1, {k + 3, k + 4});
        emit reloadRows(f + 1, {k + 2});
    }
}

void InterestDetailViewModel::moreComments(int floor)
{
    if (!topic_ || !env_.manager || floor < 0 || floor >= int(topic_->sections.size())) return;
    const auto& s = topic_->sections[size_t(floor)];
    if (!s || tasks_.moreComments.value(s->sid, -1) >= 1) return;
    const QString prev = s->commentList && !s->commentList->empty() && s->commentList->back()
                             ? s->commentList->back()->commentId
                             : QString();
    const auto r = env_.manager->getComments(courseId_, s->sid, prev, 10);
    if (r && r->taskId > 0) tasks_.moreComments.insert(s->sid, r->taskId);
}

void InterestDetailViewModel::resetSectionComments(const std::vector<LVSCommentPtr>& page, int index)
{
    if (page.empty() || !topic_) return;
    auto& s = *topic_->sections[size_t(index)];
    if (!s.commentList) s.commentList.emplace();
    const int c0 = int(s.commentList->size());
    const int k = partCount(s);
    s.commentList->insert(s.commentList->end(), page.begin(), page.end());
    QList<int> rows;
    for (int i = 0; i < int(page.size()); ++i) rows << (c0 > 0 ? k + 3 + c0 + i : k + 3 + i);
    if (c0 == 0) rows << k + 3 + int(page.size());
    emit insertRows(index + 1, rows);
    const int listed = int(s.commentList->size());
    if (listed >= s.comments) emit reloadRows(index + 1, {k + 3 + listed});
}

void InterestDetailViewModel::deleteComment(int section, int row)
{
    if (!env_.networkAvailable()) {
        emit networkAlert();
        return;
    }
    if (!topic_ || !env_.manager) return;
    const TopicRowRef ref = TopicDetailLayout::rowAt(topic_.get(), section, row);
    if (ref.kind != TopicRow::Comment) return;
    const auto& s = *topic_->sections[size_t(ref.floor)];
    const auto& c = (*s.commentList)[size_t(ref.index)];
    if (!c || c->commentId.isEmpty()) return;
    if (tasks_.deletes.contains(c->commentId)) {
        emit toast(QStringLiteral("正在删除中。。。"));
        return;
    }
    const auto r = env_.manager->delComment(topic_->cid, s.sid, c->commentId);
    if (r && r->taskId > 0) tasks_.deletes.insert(c->commentId, r->taskId);
}

void InterestDetailViewModel::reportAt(int section, int row)
{
    if (!topic_) return;
    const TopicRowRef ref = TopicDetailLayout::rowAt(topic_.get(), section, row);
    if (ref.kind == TopicRow::Title || (section == 0 && ref.kind == TopicRow::None)) {
        emit openReport(courseId_, -1, QString());
        return;
    }
    if (ref.floor < 0) return;
    const auto& s = *topic_->sections[size_t(ref.floor)];
    if (ref.kind == TopicRow::Comment) {
        const auto& c = (*s.commentList)[size_t(ref.index)];
        emit openReport(courseId_, s.sid, c ? c->commentId : QString());
        return;
    }
    emit openReport(courseId_, s.sid, QString());
}

void InterestDetailViewModel::selectRow(int section, int row)
{
    if (!topic_) return;
    const TopicRowRef ref = TopicDetailLayout::rowAt(topic_.get(), section, row);
    switch (ref.kind) {
    case TopicRow::Foundation:
        writeSection();
        break;
    case TopicRow::Comment:
        commentReply(section, row);
        break;
    case TopicRow::Foot:
        moreComments(ref.floor);
        break;
    default:
        break;
    }
}

void InterestDetailViewModel::userPage(int floor)
{
    if (!topic_ || floor < 0 || floor >= int(topic_->sections.size()) || !topic_->sections[size_t(floor)]) return;
    const auto& a = topic_->sections[size_t(floor)]->author;
    if (a && !a->aid.isEmpty()) emit openUserPage(a);
}

}  // namespace lv::community
