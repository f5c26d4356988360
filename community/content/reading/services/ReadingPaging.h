#pragma once
// The paged tables of the reading screens: a pull at the top refreshes, the
// end of the list loads the next page while there is one, and a first page
// that did not come leaves a retry view instead of an empty screen. `Model`
// is a list's view model with refresh(bool first), canLoadMore() and the
// signals refreshEnded(bool ok) and loadMoreStopped(int reason).
#include "ReadingScreen.h"
#include "ReadingTable.h"

#include <functional>

namespace lv::community {

// The next page at the end of `table` while `vm` has one; the model's stop
// ends the table's spinner.
template <class Model> void followPaging(Model* vm, ReadingTable* table)
{
    QObject::connect(vm, &Model::loadMoreStopped, table, [table](int reason) { table->stopLoadingMore(reason); });
    QObject::connect(table, &kit::ListView::loadMoreRequested, vm, [vm, table] {
        if (vm->canLoadMore())
            vm->refresh(false);
        else
            table->stopLoadingMore(kit::ListView::NoMore);
    });
}

// A pull at the top of `table` refreshes `vm`; when its first page did not
// come and `nothingShown`, the retry view over `screen` offers another try.
// `afterRefresh` runs when a refresh ended, before that.
template <class Model>
void followRefresh(ReadingScreen* screen, Model* vm, ReadingTable* table, std::function<bool()> nothingShown,
                   std::function<void()> afterRefresh = {})
{
    QObject::connect(vm, &Model::refreshEnded, table, [screen, vm, table, nothingShown, afterRefresh](bool ok) {
        table->endRefreshing();
        if (afterRefresh) afterRefresh();
        if (ok)
            screen->hideRetryView();
        else if (nothingShown())
            screen->showRetryView([screen, vm] {
                screen->hideRetryView();
                vm->refresh(true);
            });
    });
    QObject::connect(table, &kit::ListView::refreshRequested, vm, [vm] { vm->refresh(true); });
}

}  // namespace lv::community
