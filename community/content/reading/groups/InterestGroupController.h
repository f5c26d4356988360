/*
 * Declares two screens that each serve as the RowSource of a ReadingTable they create. Counts and
 * heights are computed from the view model on every call, so the table must be reloaded whenever
 * the model's lists change.
 */
#pragma once
// The interest-group tab: the banner row over the groups in titled sections.
#include "ReadingScreen.h"
#include "ReadingTable.h"
#include "groups/InterestGroupViewModel.h"
#include "groups/InterestListViewModel.h"

namespace lv::community {

class BannerRow;

class InterestGroupController : public ReadingScreen, public RowSource {
    Q_OBJECT
public:
    explicit InterestGroupController(ReadingServices services, QWidget* parent = nullptr);
    InterestGroupViewModel* viewModel() const { return vm_; }

    // Each section's footer (the next section's title) is drawn as its last row.
    int sectionCount() const override { return int(vm_->sections().size()); }
    int rowCount(int section) const override;
    double rowHeight(int section, int row) const override;
    void paintRow(QPainter& p, const QRectF& rect, int section, int row) const override;
    void tapRow(int section, int row, QPointF pos) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // The view model counts rows without the footer, so the first row after them is the footer:
    // with 2 groups, row 2. The answer has meaning only for rows below this class's own
    // rowCount().
    bool isFooter(int section, int row) const { return row == vm_->rowCount(section); }
    InterestGroupViewModel* vm_;
    ReadingTable* table_;
    RowImages* images_;
    BannerRow* banner_;
};

class InterestListController : public ReadingScreen, public RowSource {
    Q_OBJECT
public:
    InterestListController(ReadingServices services, server::LVSArticleGroupPtr group, QWidget* parent = nullptr);
    ~InterestListController() override;
    InterestListViewModel* viewModel() const { return vm_; }

    // Row 0 is the group's header.
    int sectionCount() const override { return 1; }
    int rowCount(int) const override { return 1 + int(vm_->items().size()); }
    // The header's 70 and the articles' 74 have to match what paintRow draws.
    double rowHeight(int, int row) const override { return row == 0 ? 70 : 74; }
    void paintRow(QPainter& p, const QRectF& rect, int section, int row) const override;
    void tapRow(int section, int row, QPointF pos) override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    InterestListViewModel* vm_;
    ReadingTable* table_;
    // Lives on the navigation controller, which may destroy it first, so the pointer is a guarded
    // one. It is null while the screen is out of view.
    QPointer<QPushButton> titleButton_;
};

}  // namespace lv::community
