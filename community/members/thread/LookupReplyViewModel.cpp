/*
 * Loads the section a message refers to and works out the table's rows, their heights and where
 * the link and reply lead. One request runs at a time: reloadSection starts it, and either the
 * manager's notice or stopReloadSection ends it, clearing the task id and connections. Row indices
 * rest on one rule, that the parts come first and the comment, if shown, follows them. The answers
 * change when a section arrives, so the table has to be reloaded after sectionLoaded.
 */
#include "thread/LookupReplyViewModel.h"

#include "TextMeasure.h"

#include <cmath>

namespace lv::members {

using server::LVSTaskPtr;
using server::LVSTaskResponsePtr;

// A null message is replaced by an empty one, so mMessage is never null and the other methods use
// it without a check.
LookupReplyViewModel::LookupReplyViewModel(server::LVSManager* manager, server::LVSMyMessagePtr message,
                                           QObject* parent)
    : QObject(parent), manager_(manager),
      mMessage(message ? std::move(message) : std::make_shared<server::LVSMyMessage>())
{
}

LookupReplyViewModel::~LookupReplyViewModel()
{
    blockSignals(true);  // the screen above may be half gone
    stopReloadSection();
}

void LookupReplyViewModel::reloadSection()
{
    // A negative section id means there is only the comment and nothing to load. A task id of 1 or
    // more means a request is still running, so repeated calls do nothing.
    if (mMessage->sectionId < 0 || !manager_ || mSectionInfoTaskId >= 1) return;
    const auto r = manager_->getSectionInfo(mMessage->cid, mMessage->sectionId);
    if (!r || r->taskId < 1) return;
    mSectionInfoTaskId = r->taskId;
    emit loadingChanged(true);
    connections_ << connect(manager_, &server::LVSManager::taskCompleted, this,
                            [this](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) { onTaskEvent(t, &r); });
    connections_ << connect(manager_, &server::LVSManager::taskRemoved, this,
                            [this](const LVSTaskPtr& t) { onTaskEvent(t, nullptr); });
}

void LookupReplyViewModel::stopReloadSection()
{
    // May be called at any time: with no task running it emits nothing, so loadingChanged(false)
    // goes out only for a load that had started.
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    if (mSectionInfoTaskId < 1) return;
    // Forgotten before the removal: its notice then matches nothing.
    const int32_t id = std::exchange(mSectionInfoTaskId, -1);
    if (manager_) manager_->removeTask(id);
    emit loadingChanged(false);
}

void LookupReplyViewModel::onTaskEvent(const LVSTaskPtr& task, const LVSTaskResponsePtr* response)
{
    // The manager's signals cover its other tasks too, so those with a different id are ignored.
    if (!task || task->tid() != mSectionInfoTaskId) return;
    // The task has ended: it is forgotten without a removal.
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    // The state is cleared before any signal goes out, so a slot that answers by calling
    // reloadSection can start a new task.
    mSectionInfoTaskId = -1;
    emit loadingChanged(false);
    if (!response) return;  // cancelled
    const LVSTaskResponsePtr& r = *response;
    if (!r || r->error || !r->result || r->result->isEmpty()) {
        // An empty result counts as a failure too. When the response has no error of its own, a
        // default one is sent.
        emit sectionFailed(r && r->error ? *r->error : server::LVError{});
        return;
    }
    if (auto section = r->result->last().value<server::LVSCourseSecionPtr>()) mSection = section;
    emit sectionLoaded();
}

int LookupReplyViewModel::partCount() const
{
    return mSection && mSection->contentPartList ? int(mSection->contentPartList->size()) : 0;
}

int LookupReplyViewModel::sectionRows() const
{
    if (commentAlone()) return 1;
    switch (mMessage->type) {
    case 0:
    case 1:
        // The extra row is the comment. Three parts give four rows with the comment at index 3;
        // before the section has loaded there is one row, the comment at index 0.
        return partCount() + 1;
    case 2:
        return partCount();
    default:
        return 0;
    }
}

bool LookupReplyViewModel::isCommentRow(int row) const
{
    if (commentAlone()) return row == 0;
    return (mMessage->type == 0 || mMessage->type == 1) && row == partCount();
}

QString LookupReplyViewModel::floorText(int32_t sectionId)
{
    switch (sectionId) {
    case 0:
        return QStringLiteral("楼主");
    case 1:
        return QStringLiteral("沙发");
    case 2:
        return QStringLiteral("板凳");
    default:
        return QStringLiteral("%1楼").arg(sectionId);
    }
}

LookupReplyViewModel::Original LookupReplyViewModel::original() const
{
    const auto& m = *mMessage;
    if (m.type == 2) return Original::TopicDetail;
    if (m.type != 0 && m.type != 1) return Original::Nothing;
    switch (m.contentType) {
    case 100:
    case 102:
        // A web course is opened by its address, so without one the link leads nowhere.
        return m.url.isEmpty() ? Original::Nothing : Original::WebCourse;
    case 101:
    case 200:
        return Original::CourseDetail;
    case 201:
        return Original::TopicDetail;
    default:
        return Original::Nothing;
    }
}

int LookupReplyViewModel::rowCount(int section) const
{
    switch (section) {
    case kTitleSection:
    case kReplySection:
        return 1;
    case kContentSection:
        return sectionRows();
    default:
        return 0;
    }
}

server::LVSContentPartPtr LookupReplyViewModel::part(int row) const
{
    // The comment row's index equals partCount(), so it gets null here, and callers use that to
    // tell the two kinds of row apart.
    if (commentAlone() || row < 0 || row >= partCount()) return nullptr;
    return mSection->contentPartList->at(row);
}

double LookupReplyViewModel::partTop(int row) const
{
    if (row != 0) return 0;
    return mMessage->contentType == 201 ? 49 : 10;
}

double LookupReplyViewModel::partHeight(const server::LVSCourseSecionContentPart& part, const community::TextMeasure& m,
                                        double width) const
{
    const double w = width - 24;
    if (part.type == QLatin1String("text"))
        return m.height(part.content, {16}, w, 0, community::TextMeasure::kUnbounded);
    if (part.type == QLatin1String("image") || part.type == QLatin1String("makeup")) {
        const auto* pic = dynamic_cast<const server::LVSCourseSecionContentWithThumbnailPart*>(&part);
        // The type is only a string, so the cast confirms that the part really has picture sizes.
        // The width check also keeps the division below from dividing by zero. At a screen width
        // of 320, a picture of 640 by 480 becomes 296 * 480 / 640 = 222 high.
        if (!pic || pic->displayWidth < 1) return 0;
        return std::floor(w * pic->displayHeight / pic->displayWidth);
    }
    return 0;
}

double LookupReplyViewModel::titleHeight(const community::TextMeasure& m, double width) const
{
    return m.height(mMessage->title, {18}, width - 24, 2, 720);
}

double LookupReplyViewModel::rowHeight(int section, int row, const community::TextMeasure& m, double width,
                                       const QString& link) const
{
    using community::TextMeasure;
    const auto& c = mMessage->comment;
    switch (section) {
    case kTitleSection:
        // The 30 is 20 above the title and 10 between it and the link. A title 22 high and a link
        // 15 high give 22 + 30 + 15 + 15 = 82.
        return titleHeight(m, width) + 30 + m.height(link, {12}, TextMeasure::kUnbounded, 1, 720) + 15;
    case kReplySection:
        return 120;
    case kContentSection:
        break;
    default:
        return 0;
    }
    // The 74 is the 59 points above the text, for head picture, nick and date, plus 15 below it.
    // It is the whole height when there is no comment.
    if (commentAlone()) return (c ? m.height(c->content, {13}, width - 24, 0, TextMeasure::kUnbounded) : 0) + 74;
    if (const auto p = part(row)) {
        const bool drawn =
            p->type == QLatin1String("text") || p->type == QLatin1String("image") || p->type == QLatin1String("makeup");
        // A part of another kind still keeps its top space, so the author line drawn in the first
        // row of a topic has its 49 points.
        return drawn ? partTop(row) + partHeight(*p, m, width) + 10 : partTop(row);
    }
    if (!isCommentRow(row) || !c) return 0;
    const QString nick = c->author ? c->author->nick : QString();
    // A nick 15 high and a text 30 high give 15 + 16 + 30 + 8 = 69.
    return m.height(nick, {12}, width - 57, 1, 720) + 16 + m.height(c->content, {12}, width - 39, 0, 10000) + 8;
}

server::LVSCommentPtr LookupReplyViewModel::replyTarget() const
{
    if (mMessage->type != 0 && mMessage->type != 1) return nullptr;
    // Null does not mean that replying is off: canReply decides that, and a reply may go out
    // without a target comment.
    if (!mMessage->comment || mMessage->comment->commentId.isEmpty()) return nullptr;
    return mMessage->comment;
}

}  // namespace lv::members
