#include "social/TableViewController.h"

#include "common/AppContext.h"
#include "kit/Metrics.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <QPainter>

namespace lv::community {

TableViewController::TableViewController(CommunityServices services, QWidget* parent)
    : SocialBaseViewController(std::move(services), parent)
{
    setBackground(QString());
}

void TableViewController::loadViewIfNeeded()
{
    if (loaded_) return;
    loaded_ = true;
    viewDidLoad();
}

void TableViewController::viewDidLoad()
{
    setBackBarButtonItem();
    container_ = new QWidget(this);
    container_->setGeometry(0, kit::kNavigationHeight, kit::kScreenWidth,
                            kit::kScreenHeight - kit::kNavigationHeight - bottomBarHeight());
    table_ = new CommunityTableView(container_);
    table_->setGeometry(container_->rect());
    container_->show();
    table_->show();
}

void TableViewController::viewWillAppear(bool animated)
{
    loadViewIfNeeded();
    SocialBaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setBarHidden(false);
}

void TableViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kit::colorWith("f7f7f5"));
}

TableViewReceiverViewController::TableViewReceiverViewController(CommunityServices services, QWidget* parent)
    : TableViewController(std::move(services), parent)
{
    // The notice may be posted on any thread; the screen answers on its own.
    if (NotificationCenter* center = this->services().context ? this->services().context->notifications() : nullptr) {
        center->addObserver(
            this, QStringLiteral("Application.DidReceiveMemoryWarning"), nullptr,
            [guard = QPointer<TableViewReceiverViewController>(this), home = thread()](const Notification&) {
                runOnTheDispatch(home, guard, [guard] { guard->didReceiveMemoryWarning(); });
            });
    }
}

TableViewReceiverViewController::~TableViewReceiverViewController()
{
    if (NotificationCenter* center = services().context ? services().context->notifications() : nullptr)
        center->removeObserversOwnedBy(this);
    endWording();
}

void TableViewReceiverViewController::didReceiveMemoryWarning()
{
    if (receiver_) receiver_->didReceiveMemoryWarning();
}

void TableViewReceiverViewController::endWording()
{
    if (receiver_) {
        receiver_->setDelegate(nullptr);
        receiver_->setStateDelegate(nullptr);
        receiver_->setTableView(nullptr);
    }
    if (CommunityTableView* table = contentView()) {
        table->setScrollDelegate(nullptr);
        table->setModel(nullptr);
    }
}

void TableViewReceiverViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    receiver_ = beginWorking();
    CommunityTableView* table = contentView();
    refreshView_ = new LVRefreshTableHeaderView(containerView());
    refreshView_->setGeometry(0, 8, table->width(), table->height() - 16 + LVRefreshTableHeaderView::kFooterRoom);
    refreshView_->model()->setDelegate(this);
    refreshView_->show();
    refreshView_->lower();  // the transparent table scrolls over it
    if (QAbstractItemDelegate* cells = makeCellDelegate()) table->setItemDelegate(cells);
    if (!receiver_) return;
    receiver_->setStateDelegate(this);
    receiver_->setDelegate(this);
    receiver_->setTableView(table);
    table->setModel(receiver_);
    table->setScrollDelegate(receiver_);
    connect(table, &QListView::clicked, this, [this](const QModelIndex& index) { emit rowSelected(index.row()); });
    receiver_->start();
}

void TableViewReceiverViewController::viewWillAppear(bool animated)
{
    TableViewController::viewWillAppear(animated);
    if (receiver_) receiver_->resume();
}

void TableViewReceiverViewController::viewWillDisappear(bool animated)
{
    if (receiver_) receiver_->pause();
    TableViewController::viewWillDisappear(animated);
}

void TableViewReceiverViewController::receiverStatechanged(int32_t state)
{
    if (!receiver_) return;
    if (receiver_->isFirstLoading())
        startSoicalWaiting();
    else
        stopSoicalWaiting();
    RefreshHeaderModel* header = refreshView_->model();
    CommunityTableView* table = contentView();
    switch (state) {
    case kReceiverLoadStarted:
        if (receiver_->isLoading())
            header->startLoading(table);
        else if (receiver_->isLoadingMore())
            header->startLoadingMore(table);
        break;
    case kReceiverLoadFinished:
        header->refreshLastUpdatedState(table, true);
        break;
    case kReceiverLoadFailed:
        header->refreshLastUpdatedState(table, false);
        break;
    case kReceiverMoreFinished:
        header->stopLoadingMore(table, receiver_->loadMoreSupported() && receiver_->hasMoreItems() ? kLoadMoreMayGoOn
                                                                                                   : kLoadMoreNoMore);
        break;
    case kReceiverMoreFailed:
        header->stopLoadingMore(table, receiver_->lastError() ? kLoadMoreNetworkError : kLoadMoreCancelled);
        break;
    default:
        break;
    }
}

void TableViewReceiverViewController::refreshTableViewData(RefreshHeaderModel* header, bool clearOld)
{
    if (!receiver_) {
        if (clearOld) header->refreshLastUpdatedState(contentView(), false);
        return;
    }
    if (clearOld) {
        receiver_->start();
        if (!receiver_->isLoading()) header->refreshLastUpdatedState(contentView(), false);
    } else {
        receiver_->more();
        if (!receiver_->isLoadingMore()) header->stopLoadingMore(contentView(), kLoadMoreCancelled);
    }
}

std::optional<bool> TableViewReceiverViewController::canLoadMore(RefreshHeaderModel*)
{
    return receiver_ && receiver_->hasMoreItems() && receiver_->canMore();
}

std::optional<bool> TableViewReceiverViewController::loadMoreSupported(RefreshHeaderModel*)
{
    return receiver_ && receiver_->loadMoreSupported();
}

void TableViewReceiverViewController::scrollViewWillBeginDragging(ZNScrollView* v)
{
    refreshView_->model()->refreshScrollViewWillBeginDragging(v);
}

void TableViewReceiverViewController::scrollViewDidScroll(ZNScrollView* v)
{
    refreshView_->model()->refreshScrollViewDidScroll(v);
}

void TableViewReceiverViewController::scrollViewDidEndDragging(ZNScrollView* v, bool decelerate)
{
    refreshView_->model()->refreshScrollViewDidEndDragging(v, decelerate);
}

}  // namespace lv::community
