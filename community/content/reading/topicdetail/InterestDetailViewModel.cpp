/*
 * Drives a topic shown as a thread of floors, with one stored detail task id at its centre. The
 * load methods ask the manager for a page and record the task; onTask matches the finished notice,
 * and onDetail replaces the topic or appends floors, then signals the table. An empty previous id
 * means a first page, a non-empty one a further page, and that difference decides which toast and
 * end signal follow. Row actions turn a table position into a floor or comment through
 * TopicDetailLayout before they open a composer, a report or a deletion.
 */
#include "InterestDetailViewModel.h"

#include "TopicDetailLayout.h"

#include <algorithm>

namespace lv::community {

using namespace lv::server;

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
    : DetailViewModel(std::move(env), std::move(courseId), parent)
{
}

// The bar row comes two rows after the section's parts, with the first comment directly below it.
// commentReply subtracts partCount + 3 for that reason, so the two offsets must change together.
int InterestDetailViewModel::barRow(const LVSCourseSecion& s) const
{
    return partCount(s) + 2;
}

std::optional<LVSResult> InterestDetailViewModel::request(const QString& previousId)
{
    if (!env_.manager) return std::nullopt;
    return env_.manager->getCourseInfo(courseId_, sortType_, previousId, kPageSize);
}

// Shows what the manager hands back at once, if anything, and still records the task so that
// onDetail handles the later answer. A running detail task blocks a second one, since
// tasks_.detail holds a single id.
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

// With clearOld the first page is asked for again; without it, the page after the last floor. A
// last floor with sid 57, for example, sends "57" as the previous id. With no topic or no floors
// there is no id to continue from, so nothing is sent.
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
    if (!detail_ || detail_->sections.empty() || !detail_->sections.back()) return;
    const auto r = request(QString::number(detail_->sections.back()->sid));
    if (r && r->result == 0) tasks_.detail = r->taskId;
}

void InterestDetailViewModel::restartFirstLoad()
{
    noData_ = false;
    emit noDataViewChanged(false);
    firstLoad_ = true;
    emit waitingChanged(true);
}

void InterestDetailViewModel::retry()
{
    if (!networkOrAlert()) return;
    restartFirstLoad();
    reloadCourseFromServer();
}

void InterestDetailViewModel::selectedSortType(int value)
{
    if (value == sortType_ || value > 3 || value < 0) return;
    sortType_ = value;
    emit sortTextChanged(sortText(value));
    if (noData_) {
        if (!networkOrAlert()) return;
        restartFirstLoad();
    }
    if (tasks_.detail >= 1) {
        const int32_t id = tasks_.detail;
        // The id is reset before removeTask so that a Removed notice for the old load no longer
        // matches in onTask, where it would end the waiting state of the new load. The reset also
        // lets reloadCourseFromServer pass its check for a running task.
        tasks_.detail = -1;
        if (env_.manager) env_.manager->removeTask(id);
    }
    reloadCourseFromServer();
}

void InterestDetailViewModel::onTask(const TaskNotice& n)
{
    if (n.kind == TaskNotice::Starting) return;
    const int32_t tid = n.tid();
    // The detail task is matched ahead of the general Removed branch because onDetail must see a
    // removal too, to stop the first load and end the refresh.
    if (tasks_.detail >= 1 && tid == tasks_.detail) {
        onDetail(n);
        return;
    }
    if (takeFavoriteNotice(n)) return;
    if (n.kind == TaskNotice::Removed) {
        tasks_.forgetRemoved(n);
        return;
    }
    if (auto req = n.request<LVSListCommentsRequest>()) {
        // A notice whose id differs from the one stored for its section is dropped, so an outdated
        // answer can't append comments. A section without an entry yields -1.
        if (tasks_.moreComments.value(req->sectionId, -1) != tid) return;
        tasks_.moreComments.remove(req->sectionId);
        if (responseFailed(n.response)) {
            emit toast(QStringLiteral("  获取评论失败，请检查网络连接然后重试！  "));
            return;
        }
        appendSectionComments(models<LVSComment>(n.response), sectionIndexOfSid(req->sectionId));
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
    // Cleared first so that whatever reacts to the signals below can start a new load; both load
    // methods return early while an id of 1 or more is held.
    tasks_.detail = -1;
    if (n.kind == TaskNotice::Removed) {
        stopFirstLoad();
        emit refreshEnded(false);
        return;
    }
    const auto req = n.request<LVSCourseDetailRequest>();
    const bool later = req && !req->previousSectionId.isEmpty();
    sendOpenTiming(n.response);
    if (responseFailed(n.response)) {
        // A failure leaves a loaded topic on screen and is reported by toast. Without a topic the
        // no-data view appears, and noData_ makes a later sort change restart the first load.
        if (detail_) {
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
        // A full page suggests that more floors follow: with 10 asked, 10 floors give true and 7
        // give false. The lower bound of 1 keeps an empty page from counting as full when the
        // request asked for 0.
        const int asked = req ? std::max(1, req->requeiredCount) : kPageSize;
        more = int(page->sections.size()) >= asked;
        for (const auto& s : page->sections) {
            if (s && s->sid == 0) {
                s->comments = 0;
                s->commentList.emplace();
            }
        }
        if (later && detail_) {
            detail_->sections.insert(detail_->sections.end(), page->sections.begin(), page->sections.end());
            emit reloadTable();
        } else {
            reloadCourse(page);
            // After addSection the view scrolls to table section 2, otherwise to 0. The flag
            // serves one first-page load and is then cleared. A topic without floors sends no
            // scroll.
            if (!detail_->sections.empty()) emit scrollToTop(needScroll_ ? 2 : 0);
            needScroll_ = false;
        }
    }
    if (more != canLoadMore_) {
        canLoadMore_ = more;
        if (detail_) emit reloadSection(TopicDetailLayout::foundationSection(detail_.get()));
    }
    if (later)
        emit loadMoreStopped(canLoadMore_ ? 0 : 2);
    else
        emit refreshEnded(true);
}

void InterestDetailViewModel::writeSection()
{
    if (!loadedOrToast()) return;
    // The makeup flag needs both group type 203 and the current user as the topic's author; a
    // missing author gives false.
    const bool makeup =
        detail_->groupType == 203 && detail_->author && isCurrentUser(env_.manager, detail_->author->aid);
    emit openComposer(2, -1, detail_->cid, nullptr, makeup);
}

void InterestDetailViewModel::addSection()
{
    // Set ahead of the sort change because the load begun there ends in onDetail, which reads the
    // flag.
    needScroll_ = true;
    selectedSortType(3);
}

void InterestDetailViewModel::commentReply(int section, int row)
{
    if (!detail_) return;
    const TopicRowRef ref = TopicDetailLayout::rowAt(detail_.get(), section, row);
    if (ref.floor < 0) return;
    const auto& s = *detail_->sections[size_t(ref.floor)];
    // With a partCount of 4 the bar is row 6 and the first comment row 7: row 9 gives index 2, and
    // row 6 gives -1. An index outside the list leaves c null, so the composer opens for the floor
    // itself.
    const int i = row - partCount(s) - 3;
    LVSCommentPtr c;
    if (s.commentList && i >= 0 && i < int(s.commentList->size())) c = (*s.commentList)[size_t(i)];
    emit openComposer(0, s.sid, detail_->cid, c, false);
}

void InterestDetailViewModel::appComment(int32_t sectionId, const LVSCommentPtr& comment)
{
    if (!detail_ || !comment) return;
    prependSectionComment(sectionId, comment);
}

void InterestDetailViewModel::moreComments(int floor)
{
    moreSectionComments(floor);
}

void InterestDetailViewModel::deleteComment(int section, int row)
{
    if (!networkOrAlert()) return;
    if (!detail_ || !env_.manager) return;
    const TopicRowRef ref = TopicDetailLayout::rowAt(detail_.get(), section, row);
    // The subscripts below rely on this check: rows of another kind are refused before ref.floor
    // and ref.index are used.
    if (ref.kind != TopicRow::Comment) return;
    const auto& s = *detail_->sections[size_t(ref.floor)];
    sendDelete(s.sid, (*s.commentList)[size_t(ref.index)]);
}

// Narrows the report by what the row is. The title, or an unassigned row in section 0, reports the
// topic with section id -1; a floor row adds its sid, and a comment row its comment id as well.
void InterestDetailViewModel::reportAt(int section, int row)
{
    if (!detail_) return;
    const TopicRowRef ref = TopicDetailLayout::rowAt(detail_.get(), section, row);
    if (ref.kind == TopicRow::Title || (section == 0 && ref.kind == TopicRow::None)) {
        emit openReport(courseId_, -1, QString());
        return;
    }
    if (ref.floor < 0) return;
    const auto& s = *detail_->sections[size_t(ref.floor)];
    if (ref.kind == TopicRow::Comment) {
        const auto& c = (*s.commentList)[size_t(ref.index)];
        emit openReport(courseId_, s.sid, c ? c->commentId : QString());
        return;
    }
    emit openReport(courseId_, s.sid, QString());
}

void InterestDetailViewModel::selectRow(int section, int row)
{
    if (!detail_) return;
    const TopicRowRef ref = TopicDetailLayout::rowAt(detail_.get(), section, row);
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
    if (!detail_ || floor < 0 || floor >= int(detail_->sections.size()) || !detail_->sections[size_t(floor)]) return;
    const auto& a = detail_->sections[size_t(floor)]->author;
    if (a && !a->aid.isEmpty()) emit openUserPage(a);
}

}  // namespace lv::community
