#pragma once
// The list source of paged item lists: keeps the items (model objects as the
// server's results carry them), replaces them with a first page, appends later
// pages with row insertions, tells whether more pages can be asked for, and
// removes items on request (refilling a thinned list from the server).
// Concrete sources supply onLoad / onLoadMore (first page with no previous
// id, next page keyed by the last item) and their cells.
#include "content/services/TableViewReceiver.h"

#include <QVariantList>

#include <set>

namespace lv::community {

class ListViewReceiver : public TableViewReceiver {
    Q_OBJECT
public:
    // The role under which data() answers the item itself.
    static constexpr int kItemRole = Qt::UserRole + 1;

    using TableViewReceiver::TableViewReceiver;

    const QVariantList& items() const { return items_; }
    bool hasMoreItems() const override { return hasMoreItems_; }
    bool loadMoreSupported() const override { return loadMoreSupported_; }

    // Removes the items at the given rows and exactly their rows; reloads the
    // table when none remains; asks for more when the list may go on and
    // fewer than 10 remain.
    void removeItemsAtIndexes(const std::set<int>& indexes);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = kItemRole) const override;

protected:
    void onStop() override;
    void onLoadCompleted(const server::LVSTaskResponsePtr& response, const server::LVSTaskRequestPtr& request) override;

private:
    void showItems();

    QVariantList items_;
    QVariantList shown_;  // the rows the model presents
    bool hasMoreItems_ = false;
    bool loadMoreSupported_ = false;
};

}  // namespace lv::community
