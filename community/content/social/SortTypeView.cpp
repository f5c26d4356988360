/*
 * Shows a drop-down list of sort choices as a popup and reports the choice through
 * selectedSortType. show() marks the current value and fades in; a tap on an entry or on the
 * backdrop first runs the block and then fades out through hidden(). The open_ flag settles what
 * happens when the popup is shown again during that fade.
 */
#include "social/SortTypeView.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace lv::community {

namespace {
// The list picture "tanchu_list_bg", stretched between its caps (a drawn
// card with a notch when the picture is missing).
class ListBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPixmap pic = kit::image("tanchu_list_bg");
        if (!pic.isNull()) {
            // The top 20 and bottom 8 rows keep their height and the middle is stretched; the
            // minimum of 1 keeps a source row for pictures of 28 rows or fewer.
            const int top = 20, bottom = 8;
            const int ph = pic.height();
            p.drawPixmap(QRect(0, 0, width(), top), pic, QRect(0, 0, pic.width(), top));
            p.drawPixmap(QRect(0, top, width(), height() - top - bottom), pic,
                         QRect(0, top, pic.width(), std::max(1, ph - top - bottom)));
            p.drawPixmap(QRect(0, height() - bottom, width(), bottom), pic, QRect(0, ph - bottom, pic.width(), bottom));
            return;
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 8.5, width() - 1, height() - 9), 4, 4);
        QPolygonF notch;
        notch << QPointF(width() / 2.0 - 7, 9) << QPointF(width() / 2.0, 1) << QPointF(width() / 2.0 + 7, 9);
        path.addPolygon(notch);
        // Merges card and notch into one outline, so no border line runs between them.
        path = path.simplified();
        p.setPen(QPen(kit::colorWith("dedede"), 1));
        p.setBrush(Qt::white);
        p.drawPath(path);
    }
};
}  // namespace

SortTypeView::SortTypeView(QList<SortEntry> list, QWidget* host) : PopupWindow(host), list_(std::move(list))
{
    imageView_ = new ListBackground(this);
    for (int i = 0; i < list_.size(); ++i) {
        auto* b = new QPushButton(kit::tr(QString::fromUtf8(list_[i].title)), imageView_);
        // Three entries start at 14, 48 and 82 and end at 114, inside the 3 * 32 + 24 = 120 of
        // listFrame(); change both formulas together.
        b->setGeometry(0, i * 34 + 14, 102, 32);
        b->setCheckable(true);
        b->setProperty("tag", list_[i].value);
        b->setStyleSheet(QStringLiteral("QPushButton{color:#666666;background:transparent;border:none;font-size:15px;}"
                                        "QPushButton:pressed,QPushButton:checked{color:#d490c3;}"));
        connect(b, &QPushButton::clicked, this, [this, b] { sortTypeSelected(b); });
        mButtons << b;
    }
    imageView_->setGeometry(listFrame());
}

QRect SortTypeView::listFrame() const
{
    const int w = width() > 0 ? width() : kit::kScreenWidth;
    return QRect((w - 102) / 2, 44, 102, int(list_.size()) * 32 + 24);
}

void SortTypeView::resizeEvent(QResizeEvent*)
{
    imageView_->setGeometry(listFrame());
}

void SortTypeView::show(int32_t value)
{
    // setChecked() does not emit clicked(), so marking the entry makes no choice.
    for (QPushButton* b : mButtons) b->setChecked(b->property("tag").toInt() == value);
    open_ = true;
    if (parentWidget()) setGeometry(parentWidget()->rect());
    // Cleared before showing, so the backdrop does not flash at its last fade.
    setFade(0);
    setWindowOpacity(1);
    QWidget::show();
    raise();
    animate(1, kit::duration(300));
}

void SortTypeView::hidden()
{
    open_ = false;
    QPointer<SortTypeView> self(this);
    animate(0, kit::duration(100), {}, [self] {
        // show() may be called again during the fade out; open_ is then true and the popup stays.
        if (self && !self->open_) self->hide();
    });
}

void SortTypeView::sortTypeSelected(QPushButton* button)
{
    if (selectedSortType) selectedSortType(button->property("tag").toInt());
    hidden();
}

void SortTypeView::handleTapGesture()
{
    // Closing without a choice is reported too, with the list's length: 3 for three entries.
    if (selectedSortType) selectedSortType(int32_t(list_.size()));
    hidden();
}

}  // namespace lv::community
