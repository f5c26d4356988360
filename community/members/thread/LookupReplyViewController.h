#pragma once
// "查看评论": what a message is about, in one scrolling table of three
// sections: the title with its "查看原文 >" link; the section's parts (text,
// pictures and makeups, loaded when the message names a section) and the
// comment; and "快速回复". Pictures open in the picture viewer.
#include "social/LargeImageView.h"
#include "social/SocialBaseViewController.h"
#include "thread/LookupReplyViewModel.h"

#include "ReadingTable.h"
#include "TextMeasure.h"

#include <QPointer>

namespace lv::members {

class LookupReplyViewController : public community::SocialBaseViewController, public community::RowSource {
    Q_OBJECT
public:
    LookupReplyViewController(community::CommunityServices services, server::LVSMyMessagePtr message,
                              QWidget* parent = nullptr);
    ~LookupReplyViewController() override;
    LookupReplyViewModel* model() const { return model_; }
    void loadViewIfNeeded();
    void lookupCourseClicked();
    void commentClicked();
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    community::ReadingTable* table() const { return table_; }
    community::LargeImageView* largeView() const { return largeView_; }
    // Hit areas in row coordinates for a row `width` wide.
    static QRectF replyButtonRect(double width) { return {width / 2 - 57, 15, 115, 30}; }
    static QRectF commentAloneReplyRect(double width) { return {width - 41, 7, 40, 32}; }
    static QRectF commentReplyRect(double width) { return {width - 41, 0, 40, 30}; }
    QRectF linkRect(double width) const;

    // RowSource
    int sectionCount() const override { return LookupReplyViewModel::kSectionCount; }
    int rowCount(int section) const override { return model_->rowCount(section); }
    double rowHeight(int section, int row) const override;
    void paintRow(QPainter& p, const QRectF& rect, int section, int row) const override;
    void tapRow(int section, int row, QPointF pos) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    double screenWidth() const;
    QString linkText() const;
    void paintTitle(QPainter& p, const QRectF& rect) const;
    void paintCommentAlone(QPainter& p, const QRectF& rect) const;
    void paintPart(QPainter& p, const QRectF& rect, int row) const;
    void paintComment(QPainter& p, const QRectF& rect) const;
    void paintReply(QPainter& p, const QRectF& rect) const;
    void openPicture(int row);

    LookupReplyViewModel* model_;
    community::QtTextMeasure measure_;
    community::RowImages* images_ = nullptr;
    community::ReadingTable* table_ = nullptr;
    bool loaded_ = false;
    QPointer<QWidget> noData_;
    QPointer<community::LargeImageView> largeView_;
};

}  // namespace lv::members
