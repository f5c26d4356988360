#pragma once
// The pull-to-refresh header and load-more footer, drawn behind a transparent
// table from its RefreshHeaderModel: the arrow ("refresh01" / "refresh02"),
// the tip and last-refresh texts, the spinning "refresh03" while loading, and
// the footer under the last row with its spinner and stop text (or a footer
// view the delegate supplies instead).
#include "social/RefreshHeaderModel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace lv::community {

class LVRefreshTableHeaderView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeaderWidth = 130;
    // The widget reaches this far below the header, so a footer under the
    // last row at the table's bottom edge is drawn whole.
    static constexpr int kFooterRoom = 8;
    // Laid over the table's whole width, from 8 points below its top to its
    // bottom (the header itself ends 8 points above that).
    explicit LVRefreshTableHeaderView(QWidget* parent = nullptr);
    ~LVRefreshTableHeaderView() override;
    RefreshHeaderModel* model() { return &model_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void drawSpinner(QPainter& p, QRectF box) const;
    void drawArrow(QPainter& p, QRectF box, bool up) const;
    // Shows and places the footer view a delegate supplied, in place of the
    // built-in one.
    void layoutFooterView();

    RefreshHeaderModel model_;
    QTimer spin_;
    double angle_ = 0;
    QPointer<QWidget> footerView_;  // the delegate's footer now in the header
};

}  // namespace lv::community
