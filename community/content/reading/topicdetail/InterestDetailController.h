/*
 * Acts as the row source of its own table: counts, heights, painting and taps look at the view
 * model's current topic through TopicDetailLayout. With no topic there are 0 sections. The table
 * keeps its own list of rows, so it must be reloaded when the topic changes.
 */
#pragma once
// The topic detail screen: the floors of a member topic over
// InterestDetailViewModel, the sort button in the bar, the reply, share and
// favourite bar.
#include "DetailRows.h"
#include "DetailScreen.h"
#include "ReadingScreen.h"
#include "TopicDetailLayout.h"
#include "topicdetail/InterestDetailViewModel.h"

#include <QPushButton>

namespace lv::community {

class InterestDetailController : public ReadingScreen, public RowSource {
    Q_OBJECT
public:
    InterestDetailController(ReadingServices services, QString courseId, QWidget* parent = nullptr);
    InterestDetailViewModel* model() const { return vm_; }
    ~InterestDetailController() override;
    InterestDetailViewModel* viewModel() const { return vm_; }
    ReadingTable* table() const { return table_; }
    QPushButton* sortButton() const { return titleButton_; }

    int sectionCount() const override { return TopicDetailLayout::sectionCount(vm_->topic().get()); }
    int rowCount(int section) const override { return TopicDetailLayout::rowCount(vm_->topic().get(), section); }
    double rowHeight(int section, int row) const override
    {
        return layout_.rowHeight(vm_->topic().get(), section, row, vm_->canLoadMore());
    }
    void paintRow(QPainter& p, const QRectF& rect, int section, int row) const override;
    void tapRow(int section, int row, QPointF pos) override;
    void longPressRow(int section, int row) override { vm_->reportAt(section, row); }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void showSortType();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    InterestDetailViewModel* vm_;
    // Must stay declared before layout_, which keeps a reference to it; members are built in this
    // order and destroyed in reverse.
    QtTextMeasure measure_;
    TopicDetailLayout layout_;
    ReadingTable* table_;
    RowImages* images_;
    QLabel* favoriteIcon_ = nullptr;
    QLabel* noContent_ = nullptr;
    // Guarded, so it turns null by itself if the button is deleted elsewhere.
    QPointer<QPushButton> titleButton_;
    // Mutable because paintRow is const yet stores the tappable areas for tapRow.
    mutable RowHits hits_;
};

}  // namespace lv::community
