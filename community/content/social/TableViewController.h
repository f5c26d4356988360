#pragma once
// Community screens with one plain table under the navigation bar
// (TableViewController), and those whose table is driven by a list source
// showing its loading states in the pull-to-refresh header and load-more
// footer (TableViewReceiverViewController): a concrete list screen only says
// which list source it wants (beginWorking) and how its rows look.
#include "social/CommunityTableView.h"
#include "social/LVRefreshTableHeaderView.h"
#include "social/SocialBaseViewController.h"

#include "content/services/TableViewReceiver.h"

#include <QPointer>

class QAbstractItemDelegate;

namespace lv::community {

class TableViewController : public SocialBaseViewController {
    Q_OBJECT
public:
    explicit TableViewController(CommunityServices services, QWidget* parent = nullptr);

    // Builds the screen once (the first appearance does it too).
    void loadViewIfNeeded();
    bool isViewLoaded() const { return loaded_; }
    CommunityTableView* contentView() const { return table_; }
    QWidget* containerView() const { return container_; }

    void viewWillAppear(bool animated) override;

protected:
    // The container at (0, 44) over the rest of the screen less the bottom
    // bar, the table filling it. Overrides call the base first.
    virtual void viewDidLoad();
    void paintEvent(QPaintEvent*) override;

private:
    bool loaded_ = false;
    QWidget* container_ = nullptr;
    CommunityTableView* table_ = nullptr;
};

class TableViewReceiverViewController : public TableViewController,
                                        public LVRefreshTableViewDelegate,
                                        public ZNTableViewDelegate,
                                        public ReceiverDelegate {
    Q_OBJECT
public:
    explicit TableViewReceiverViewController(CommunityServices services, QWidget* parent = nullptr);
    ~TableViewReceiverViewController() override;

    TableViewReceiver* receiver() const { return receiver_; }
    LVRefreshTableHeaderView* refreshView() const { return refreshView_; }
    // Unwires the source from the screen and the table.
    void endWording();

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The program runs short of memory ("Application.DidReceiveMemoryWarning"
    // of the context's notices): passed on to the list source.
    virtual void didReceiveMemoryWarning();

    // ReceiverDelegate
    void receiverStatechanged(int32_t state) override;
    // LVRefreshTableViewDelegate
    void refreshTableViewData(RefreshHeaderModel* header, bool clearOld) override;
    std::optional<bool> canLoadMore(RefreshHeaderModel* header) override;
    std::optional<bool> loadMoreSupported(RefreshHeaderModel* header) override;
    // Scroll callbacks from the source, fed to the header.
    void scrollViewWillBeginDragging(ZNScrollView* v) override;
    void scrollViewDidScroll(ZNScrollView* v) override;
    void scrollViewDidEndDragging(ZNScrollView* v, bool decelerate) override;

signals:
    // A row was picked (the model's index).
    void rowSelected(int row);

protected:
    void viewDidLoad() override;
    // The list source (a child of the screen, or null: an empty table).
    virtual TableViewReceiver* beginWorking() { return nullptr; }
    // How the rows look (null: one line of the row's text).
    virtual QAbstractItemDelegate* makeCellDelegate() { return nullptr; }

private:
    QPointer<TableViewReceiver> receiver_;
    LVRefreshTableHeaderView* refreshView_ = nullptr;
};

}  // namespace lv::community
