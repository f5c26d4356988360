/*
 * Serves the table as its own RowSource: counts and heights are asked of CourseDetailLayout with
 * the view model's current course, so the row structure follows whatever course is loaded at that
 * moment. Section and row pairs are the shared language: the pair that is measured and painted is
 * also the one a long press hands to the view model.
 */
#pragma once
// The course detail screen: the course table (CourseDetailLayout) over
// CourseDetailViewModel, the comment, share and favourite bar, and the
// composer, user pages, share sheet and report popup it opens.
#include "CourseDetailLayout.h"
#include "DetailRows.h"
#include "DetailScreen.h"
#include "ReadingScreen.h"
#include "coursedetail/CourseDetailViewModel.h"

#include <optional>

namespace lv::ui {
class LVFollowButton;
}

namespace lv::community {

class CourseDetailViewController : public ReadingScreen, public RowSource {
    Q_OBJECT
public:
    CourseDetailViewController(ReadingServices services, QString courseId, QWidget* parent = nullptr);
    CourseDetailViewModel* viewModel() const { return vm_; }
    ReadingTable* table() const { return table_; }

    // The course may be null before a reply has been stored, so CourseDetailLayout has to accept a
    // null pointer in this call and the two below.
    int sectionCount() const override { return CourseDetailLayout::sectionCount(vm_->course().get()); }
    int rowCount(int section) const override { return CourseDetailLayout::rowCount(vm_->course().get(), section); }
    double rowHeight(int section, int row) const override
    {
        return layout_.rowHeight(vm_->course().get(), section, row);
    }
    void paintRow(QPainter& p, const QRectF& rect, int section, int row) const override;
    void tapRow(int section, int row, QPointF pos) override;
    void longPressRow(int section, int row) override { vm_->reportAt(section, row); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    HitAreas paintHeader(QPainter& p, const QRectF& rect, const server::LVSCourseDetail& c) const;
    void paintRelatedCourse(QPainter& p, const QRectF& rect, const server::LVSCourseDetail& c, int index) const;
    void paintPromotion(QPainter& p, double W, const server::LVSCourse& rc) const;
    HitAreas paintLatestComment(QPainter& p, const QRectF& rect, const server::LVSComment& cm, int index) const;
    std::optional<QRectF> paintLatestClosing(QPainter& p, const QRectF& rect, const server::LVSCourseDetail& c) const;

    CourseDetailViewModel* vm_;
    // Declared ahead of layout_, so it is constructed before it and destroyed after it.
    QtTextMeasure measure_;
    CourseDetailLayout layout_;
    ReadingTable* table_;
    RowImages* images_;
    QLabel* favoriteIcon_ = nullptr;
    // Mutable because paintRow is const, yet the touch areas the helpers return as HitAreas become
    // known during painting.
    mutable RowHits hits_;
    ui::LVFollowButton* followButton_;
};

// Opens the composer a course detail screen asks for.
void wireDetailRequests(ReadingScreen* screen, QObject* vm);

}  // namespace lv::community
