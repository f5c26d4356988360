#include "social/LVRefreshTableHeaderView.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QPainter>
#include <QPainterPath>

namespace lv::community {

LVRefreshTableHeaderView::LVRefreshTableHeaderView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&model_, &RefreshHeaderModel::changed, this, [this] {
        // one turn in 0.8 s while something loads
        const bool spinning = model_.loadState() == 2 || (model_.footerSpinning() && !model_.currentFooter());
        if (spinning && !spin_.isActive() && kit::animationsEnabled()) spin_.start(40);
        if (!spinning) spin_.stop();
        layoutFooterView();
        update();
    });
    connect(&spin_, &QTimer::timeout, this, [this] {
        angle_ = std::fmod(angle_ + 18.0, 360.0);
        update();
    });
}

LVRefreshTableHeaderView::~LVRefreshTableHeaderView()
{
    // a delegate's footer is the delegate's to delete
    if (footerView_) {
        footerView_->hide();
        footerView_->setParent(nullptr);
    }
}

void LVRefreshTableHeaderView::layoutFooterView()
{
    QWidget* current = model_.currentFooter();
    if (current != footerView_) {
        // the one it replaces leaves the header (its owner is the delegate)
        if (footerView_) {
            footerView_->hide();
            footerView_->setParent(nullptr);
        }
        footerView_ = current;
        if (current) {
            current->hide();
            current->setParent(this);
        }
    }
    if (!footerView_) return;
    if (model_.footerShown()) {
        footerView_->setGeometry(model_.footerFrame().translated((width() - kHeaderWidth) / 2.0, 0).toRect());
        footerView_->show();
    } else {
        footerView_->hide();
    }
}

void LVRefreshTableHeaderView::resizeEvent(QResizeEvent*)
{
    // The header is 130 points wide, centred; the widget spans the table so
    // texts wider than the header are not cut.
    model_.setSize(QSizeF(kHeaderWidth, height() - kFooterRoom));
}

void LVRefreshTableHeaderView::drawSpinner(QPainter& p, QRectF box) const
{
    const QPixmap pic = kit::image("refresh03");
    p.save();
    p.translate(box.center());
    p.rotate(angle_);
    if (!pic.isNull()) {
        p.drawPixmap(QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()).toRect(), pic);
    } else {
        p.setPen(QPen(kit::colorWith("d490c3"), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(-9, -9, 18, 18), 30 * 16, 280 * 16);
    }
    p.restore();
}

void LVRefreshTableHeaderView::drawArrow(QPainter& p, QRectF box, bool up) const
{
    const QPixmap pic = kit::image(up ? "refresh02" : "refresh01");
    if (!pic.isNull()) {
        p.drawPixmap(box.toRect(), pic);
        return;
    }
    p.save();
    p.translate(box.center());
    if (up) p.rotate(180);
    p.setPen(QPen(kit::colorWith("999999"), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(0, -9), QPointF(0, 9));
    p.drawLine(QPointF(-5, 4), QPointF(0, 9));
    p.drawLine(QPointF(5, 4), QPointF(0, 9));
    p.restore();
}

void LVRefreshTableHeaderView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate((width() - kHeaderWidth) / 2.0, 0);
    QFont f13 = font();
    f13.setPixelSize(13);
    QFont f10 = font();
    f10.setPixelSize(10);
    if (model_.topShown()) {
        if (model_.loadState() == 2) {
            drawSpinner(p, QRectF(0, 1, 25, 25));
            p.setFont(f13);
            p.setPen(kit::colorWith("808080"));
            p.drawText(QRectF(27, 7, width() - 27, 14), Qt::AlignLeft | Qt::AlignVCenter, model_.tipText());
        } else {
            drawArrow(p, QRectF(0, 1, 25, 25), model_.loadState() == 1);
            p.setFont(f13);
            p.setPen(kit::colorWith("808080"));
            p.drawText(QRectF(27, 0, width() - 27, 14), Qt::AlignLeft | Qt::AlignVCenter, model_.tipText());
            p.setFont(f10);
            p.setPen(kit::colorWith("b2b2b2"));
            // the time text may be wider than the header: it runs on to the right as on the phone
            p.drawText(QRectF(27, 15, 200, 12), Qt::AlignLeft | Qt::AlignVCenter, model_.timeText());
        }
    }
    if (model_.footerShown() && !model_.currentFooter()) {
        const QRectF footer = model_.footerFrame();
        p.setFont(f13);
        const QFontMetricsF fm(f13);
        const double textW = std::min(fm.horizontalAdvance(model_.footerText()), double(width()));
        p.setPen(kit::colorWith("808080"));
        if (model_.footerSpinning()) {
            const double x = footer.x() + (footer.width() - (textW + 2 + 25)) / 2;
            drawSpinner(p, QRectF(x, footer.y() + 1, 25, 25));
            p.drawText(QRectF(x + 27, footer.y(), textW + 4, footer.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       model_.footerText());
        } else {
            p.drawText(QRectF(footer.center().x() - textW / 2 - 2, footer.y(), textW + 4, footer.height()),
                       Qt::AlignCenter, model_.footerText());
        }
    }
}

}  // namespace lv::community
