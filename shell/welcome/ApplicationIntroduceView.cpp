/*
 * Shows the welcome pictures as a row of pages that slide sideways, with page dots and a finish
 * button on the last page. page_ is the settled page and offset_ the scroll position in pixels;
 * painting follows offset_, so a drag moves the pictures while page_ waits for the release. Keys,
 * clicks and finished drags all settle through showPage(), which brings the two back in line.
 */
#include "welcome/ApplicationIntroduceView.h"

#include "kit/Assets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace lv::shell {

ApplicationIntroduceView::ApplicationIntroduceView(QWidget* parent) : QWidget(parent)
{
    if (parent) setGeometry(parent->rect());
    // Without a focus policy the widget would get no key presses; showEvent() then takes the focus
    // so that keys work at once.
    setFocusPolicy(Qt::StrongFocus);
}

void ApplicationIntroduceView::showEvent(QShowEvent*)
{
    setFocus(Qt::OtherFocusReason);
}

void ApplicationIntroduceView::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Right:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
    case Qt::Key_Down:
        showPage(page_ + 1);
        break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
    case Qt::Key_Backspace:
    case Qt::Key_Up:
        showPage(page_ - 1);
        break;
    case Qt::Key_Home:
        showPage(0);
        break;
    case Qt::Key_End:
        showPage(kPages - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return pages forward like the arrow keys, but on the last page it finishes the
        // introduction.
        if (page_ == kPages - 1)
            finishClicked();
        else
            showPage(page_ + 1);
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

int ApplicationIntroduceView::pageForOffset(double x, double w)
{
    // A widget without width has no pages to divide by, so it counts as the first page.
    if (w <= 0) return 0;
    // Rounds to the nearest page: at width 320 an offset of 150 gives 0.97 and stays on page 0,
    // while 170 gives 1.03 and goes to page 1.
    return std::clamp(int(std::floor(x / w + 0.5)), 0, kPages - 1);
}

void ApplicationIntroduceView::showPage(int page)
{
    // The clamp lets callers pass page_ + 1 or page_ - 1 without checking for the ends.
    page_ = std::clamp(page, 0, kPages - 1);
    offset_ = page_ * width();
    update();
}

QRect ApplicationIntroduceView::finishButtonRect() const
{
    // In a 320 by 480 widget the button's corner is at x = 92, y = 274, leaving 71 pixels below
    // it.
    return QRect((width() - 135) / 2, height() - 71 - 135, 135, 135);
}

void ApplicationIntroduceView::resizeEvent(QResizeEvent*)
{
    // The offset is in pixels, so a new width would leave the view between two pages unless it is
    // worked out again.
    offset_ = page_ * width();
}

void ApplicationIntroduceView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    for (int i = 0; i < kPages; ++i) {
        const QRect r(int(i * width() - offset_), 0, width(), height());
        if (!r.intersects(rect())) continue;
        QPixmap pm = kit::image(QString("welcome_%1.jpg").arg(i + 1, 2, 10, QChar('0')));
        if (!pm.isNull()) {
            // The picture fills the page and its overflow is cut evenly: 640 by 960 in a 320 by
            // 568 page becomes 378 by 568, drawn from x = -29. The clip keeps the overflow off the
            // neighbouring page.
            QSize s = pm.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.save();
            p.setClipRect(r);
            p.drawPixmap(QRect(r.topLeft() + QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), pm);
            p.restore();
        }
        if (i == kPages - 1) {
            // The button's rectangle is given for a settled last page, so it is shifted along with
            // the page during a drag.
            QRect b = finishButtonRect().translated(r.left(), 0);
            p.drawPixmap(b, kit::image(buttonDown_ ? "btn_welcome_push" : "btn_welcome_normal"));
        }
    }
    // Page dots centred at (W/2, H - 20).
    p.setRenderHint(QPainter::Antialiasing);
    // Taken from the offset rather than page_, so the lit dot changes as soon as a drag passes the
    // halfway point.
    const int shown = pageForOffset(offset_, width());
    for (int i = 0; i < kPages; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(i == shown ? QColor(0xd4, 0x90, 0xc3) : QColor(0xcc, 0xcc, 0xcc));
        // Subtracting 1.5 centres four dots, placing them at -24, -8, 8 and 24 pixels from the
        // middle.
        p.drawEllipse(QPointF(width() / 2.0 + (i - 1.5) * 16, height() - 20), 3.5, 3.5);
    }
}

void ApplicationIntroduceView::mousePressEvent(QMouseEvent* e)
{
    pressX_ = int(e->position().x());
    pressOffset_ = offset_;
    dragged_ = false;
    buttonDown_ = page_ == kPages - 1 && finishButtonRect().contains(e->position().toPoint());
    update();
}

void ApplicationIntroduceView::mouseMoveEvent(QMouseEvent* e)
{
    // A negative pressX_ means no press is in progress, as after a release.
    if (pressX_ < 0) return;
    const double dx = e->position().x() - pressX_;
    // Movement up to 8 pixels still counts as a click. Beyond that the press stays a drag, even if
    // the pointer returns, and the button is let go.
    if (std::abs(dx) > 8) {
        buttonDown_ = false;
        dragged_ = true;
    }
    // Dragging left raises the offset towards later pages, and the clamp stops it at the first and
    // last page.
    offset_ = std::clamp(pressOffset_ - dx, 0.0, double((kPages - 1) * width()));
    update();
}

void ApplicationIntroduceView::mouseReleaseEvent(QMouseEvent* e)
{
    pressX_ = -1;
    const bool tap = buttonDown_ && finishButtonRect().contains(e->position().toPoint());
    buttonDown_ = false;
    if (tap) {
        // A tap may have moved the page by a few pixels, so it is settled before finishing.
        showPage(page_);
        finishClicked();
        return;
    }
    if (!dragged_) {
        // A click pages: the right half forward, the left half back.
        showPage(e->position().x() >= width() / 2.0 ? page_ + 1 : page_ - 1);
        return;
    }
    showPage(pageForOffset(offset_, width()));
}

}  // namespace lv::shell
