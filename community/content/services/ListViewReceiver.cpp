#include "content/services/ListViewReceiver.h"

#include "server/lvs_community_requests.h"

namespace lv::community {

int ListViewReceiver::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

void ListViewReceiver::showItems()
{
    beginResetModel();
    shown_ = items_;
    endResetModel();
}

QVariant ListViewReceiver::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shown_.size()) return {};
    if (role == kItemRole || role == Qt::DisplayRole) return shown_.at(index.row());
    return {};
}

void ListViewReceiver::onStop()
{
    // The items go, the table is not touched: it keeps showing the old rows
    // until the next page arrives (a refresh does not blank the list).
    items_.clear();
    TableViewReceiver::onStop();
}

void ListViewReceiver::onLoadCompleted(const server::LVSTaskResponsePtr& response,
                                       const server::LVSTaskRequestPtr& request)
{
    if (!response || response->error) return;
    // The page asked for: a member list's request, or the course list's.
    int required = 10;
    bool firstPage = true;
    if (const auto list = std::dynamic_pointer_cast<server::LVSListRequest>(request)) {
        required = list->requiredCount();
        firstPage = list->previousId.isEmpty();
    } else if (const auto courses = std::dynamic_pointer_cast<server::LVSListCourseRequest>(request)) {
        required = courses->requiredCount < 1 ? 10 : courses->requiredCount;
        firstPage = courses->previousId.isEmpty();
    }
    const QVariantList results = response->result.value_or(QVariantList{});
    const int k = int(results.size());
    if (firstPage) {
        loadMoreSupported_ = hasMoreItems_ = k >= required;
        items_ = results;
        showItems();
        reloadData();
        return;
    }
    if (k == 0) {
        hasMoreItems_ = false;
        return;
    }
    hasMoreItems_ = k >= required;
    const int n = int(items_.size());
    if (shown_.size() != items_.size()) {
        // the table still shows rows of before a stop: show the list anew
        items_.append(results);
        showItems();
    } else {
        beginInsertRows({}, n, n + k - 1);
        items_.append(results);
        shown_.append(results);
        endInsertRows();
    }
    QList<IndexPath> rows;
    for (int i = 0; i < k; ++i) rows.append({0, n + i});
    insertRowsAtIndexPaths(rows, kRowAnimationMiddle);
}

void ListViewReceiver::removeItemsAtIndexes(const std::set<int>& indexes)
{
    if (shown_.size() != items_.size()) showItems();
    QList<IndexPath> rows;
    // Highest first, so every index still names the item it named when asked.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        const int i = *it;
        if (i < 0 || i >= items_.size()) continue;
        beginRemoveRows({}, i, i);
        items_.removeAt(i);
        shown_.removeAt(i);
        endRemoveRows();
        rows.prepend({0, i});
    }
    if (rows.isEmpty()) return;
    if (items_.isEmpty())
        reloadData();
    else
        deleteRowsAtIndexPaths(rows, kRowAnimationFade);
    if (hasMoreItems_ && items_.size() < 10) more();
}

}  // namespace lv::community
