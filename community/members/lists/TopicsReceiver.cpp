/*
 * Loads one of three topic lists in pages, chosen by the type given at construction, which also
 * decides the empty text, its row height and whether rows can be deleted. Answers pass through
 * onLoadCompleted() before the base class takes them in. Deleting a favourite tells the manager
 * and removes the row without waiting for an answer.
 */
#include "lists/TopicsReceiver.h"

#include <algorithm>

namespace lv::members {

using server::LVSCoursePtr;

TopicsReceiver::TopicsReceiver(server::LVSManager* manager, const QString& author, QObject* viewController,
                               int32_t type, QObject* parent)
    : ListViewReceiver(manager, author, viewController, parent), type_(type)
{
}

LVSCoursePtr TopicsReceiver::courseAt(int row) const
{
    return server::modelAt<server::LVSCourse>(items(), row);
}

int32_t TopicsReceiver::onLoad()
{
    if (!manager()) return -1;
    const auto r = manager()->myTopics(QString(), kPageSize, type_, targetId());
    return r ? r->taskId : -1;
}

int32_t TopicsReceiver::onLoadMore()
{
    if (!manager()) return -1;
    // The last topic's id is the cursor; an empty id asks for the first page again.
    const auto last = courseAt(int(items().size()) - 1);
    const auto r = manager()->myTopics(last ? last->cid : QString(), kPageSize, type_, targetId());
    return r ? r->taskId : -1;
}

void TopicsReceiver::onLoadCompleted(const server::LVSTaskResponsePtr& response,
                                     const server::LVSTaskRequestPtr& request)
{
    // No topic of these lists carries the top tag.
    if (response && response->result)
        for (const QVariant& v : *response->result)
            if (auto course = v.value<LVSCoursePtr>()) course->isTop = false;
    // Must come after the loop. The list entries are shared pointers, so the flag cleared above is
    // also cleared in the objects the base class receives.
    ListViewReceiver::onLoadCompleted(response, request);
}

QString TopicsReceiver::emptyText() const
{
    switch (type_) {
    case kTopicsPosted:
        return isMe() ? QStringLiteral("您还没有发表过话题哟～") : QStringLiteral("TA还没有发表过话题");
    case kTopicsOfFollowed:
        return QStringLiteral("您没有任何关注的话题，快去关注吧～");
    case kTopicsFavourites:
        return QStringLiteral("您还没有收藏过话题哟～");
    default:
        return {};
    }
}

double TopicsReceiver::emptyRowHeight(double tableHeight) const
{
    // The posted list sits under the user page's header.
    return type_ == kTopicsPosted ? std::max(0.0, tableHeight - 227) : tableHeight;
}

bool TopicsReceiver::canEditRow(int row) const
{
    // Both commitDelete() and the view rely on this check: own list, favourites, and a row that
    // exists.
    return isMe() && type_ == kTopicsFavourites && !items().isEmpty() && row >= 0 && row < items().size();
}

bool TopicsReceiver::commitDelete(int row)
{
    if (!canEditRow(row)) return false;
    auto* host = host_.get();
    // Checked before anything changes, so without a network the row stays and the favourite is
    // kept.
    if (!host || !host->checkNetworkAvailable()) return false;
    const LVSCoursePtr course = courseAt(row);
    // Must run before the row is removed, since courseAt() finds the topic by its row.
    if (course && manager()) manager()->doFavorite(course, false);
    removeItemsAtIndexes({row});
    return true;
}

void TopicsReceiver::didSelectRow(int row)
{
    const LVSCoursePtr course = courseAt(row);
    if (course && host_.get()) host_.get()->navigationWithCourse(course);
}

}  // namespace lv::members
