#pragma once
// The course feed screen: the banner carousel and the course cards over
// CourseListViewModel, with pull-to-refresh and load-more.
#include "ReadingScreen.h"
#include "ReadingTable.h"
#include "feed/CourseListViewModel.h"

namespace lv::community {

class BannerRow;

class CourseListViewController : public ReadingScreen, public RowSource {
    Q_OBJECT
public:
    explicit CourseListViewController(ReadingServices services, QWidget* parent = nullptr);
    CourseListViewModel* viewModel() const { return vm_; }
    ReadingTable* table() const { return table_; }
    BannerRow* bannerRow() const { return banner_; }

    int sectionCount() const override { return 1; }
    int rowCount(int) const override { return vm_->rowCount(); }
    double rowHeight(int, int row) const override { return vm_->rowHeightAt(row); }
    void paintRow(QPainter& p, const QRectF& rect, int section, int row) const override;
    void tapRow(int section, int row, QPointF pos) override;

    void viewWillAppear(bool animated) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void paintBanner(QPainter& p, const QRectF& rect) const;
    void paintCourse(QPainter& p, const QRectF& rect, const server::LVSCourse& c) const;

    CourseListViewModel* vm_;
    ReadingTable* table_;
    RowImages* images_;
    BannerRow* banner_;
};

// The card of a course by its display type (0 thumbnail right, 1 large
// picture, 2 promotion), as the feed and the related courses draw it.
void paintCourseCard(QPainter& p, const QRectF& rect, const server::LVSCourse& c, const RowImages* images);
// "just now", "%d minutes ago" ... of a post or comment.
QString commentDateText(const std::optional<QDateTime>& date, double now);

}  // namespace lv::community
