/*
 * Draws the invitation screen and passes its events on: a tapped row goes to the model as an
 * index, and the model's answers come back as alert and toast signals. The rows are built once, in
 * the constructor, from InvitationViewModel::rows(), so one index ties together a row's data, its
 * colour and its button. Appearing and disappearing are forwarded so that the model can take and
 * release the share center's delegate slot.
 */
#include "invite/InvitationViewController.h"

#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"

#include <QAbstractButton>
#include <QPainter>

namespace lv::share {

namespace {

// Indexed by row, without a bounds check, so it needs at least as many entries as rows() returns;
// both have six.
const char* const kRowColours[] = {"#3cb034", "#58b947", "#1a9de0", "#f3b92c", "#e6162d", "#7ac943"};

// One row: white cell, the icon at (13, 11.25) 26 x 25.5, the title at 51,
// the disclosure arrow, a line under it.
class RowButton : public QAbstractButton {
public:
    RowButton(QString icon, QColor fallback, QWidget* parent)
        : QAbstractButton(parent), icon_(std::move(icon)), fallback_(fallback)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), isDown() ? QColor("#d9d9d9") : Qt::white);
        const QRectF ir(13, 11.25, 26, 25.5);
        const QPixmap pm = kit::image(icon_);
        if (!pm.isNull()) {
            p.drawPixmap(ir.toRect(), pm);
        } else {
            // Without artwork the icon becomes a rounded tile in the row's colour with the title's
            // first letter.
            p.setPen(Qt::NoPen);
            p.setBrush(fallback_);
            p.drawRoundedRect(ir, 6, 6);
            p.setPen(Qt::white);
            QFont f = font();
            f.setPixelSize(13);
            f.setBold(true);
            p.setFont(f);
            p.drawText(ir, Qt::AlignCenter, text().left(1));
        }
        QFont f = font();
        f.setPixelSize(16);
        p.setFont(f);
        p.setPen(QColor("#333333"));
        // The 80 is the 51 to the left plus 29 kept free for the arrow: in a row 292 wide the
        // title ends at 263 and the arrow starts at 270.
        p.drawText(QRect(51, 0, width() - 80, 45), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(text(), Qt::ElideRight, width() - 80));
        p.setPen(QPen(QColor("#b3b3b3"), 2));
        const int x = width() - 18, y = 22;
        p.drawLine(x - 4, y - 5, x + 1, y);
        p.drawLine(x + 1, y, x - 4, y + 5);
        // This is the last pixel line of the 46-high row, so neighbouring rows are divided without
        // a gap.
        p.fillRect(0, 45, width(), 1, QColor("#e0e0e0"));
    }

private:
    QString icon_;
    QColor fallback_;
};

}  // namespace

InvitationViewController::InvitationViewController(InvitationViewModel* model, QWidget* parent)
    : shell::BaseViewController(parent), model_(model)
{
    model_->setParent(this);
    setTitle(kit::tr("recommendtofriend"));
    setBackBarButtonItem();
    setRightButtons({kit::BarButton{{}, "home_icon", {44, 44}, {}, 0, [this] { backToHomePage(); }}});
    const int w = kit::kScreenWidth - 28;
    const auto rows = InvitationViewModel::rows();
    for (int i = 0; i < rows.size(); ++i) {
        auto* b = new RowButton(rows[i].icon, QColor(kRowColours[i]), this);
        b->setText(kit::tr(rows[i].title));
        // Rows are stacked from 10 below the bar; the third one (i = 2) starts 102 below it.
        b->setGeometry(14, kit::kNavigationHeight + 10 + InvitationViewModel::kRowHeight * i, w,
                       InvitationViewModel::kRowHeight);
        connect(b, &QAbstractButton::clicked, this, [this, i] { model_->didSelectRow(i, this); });
        rows_ << b;
    }
    connect(model_, &InvitationViewModel::alertRequested, this,
            [this](const QString& t, const QString& m, const QString& b) {
                (new kit::AlertView(t, m, b, {}, this))->showIn(this);
            });
    connect(model_, &InvitationViewModel::toastRequested, this, [this](const QString& t) {
        // The model localizes its alert texts itself, but toasts carry the share service's
        // message, which is looked up here; an empty one shows nothing.
        if (!t.isEmpty()) showToast(kit::tr(t));
    });
}

void InvitationViewController::viewWillAppear(bool animated)
{
    shell::BaseViewController::viewWillAppear(animated);
    if (kit::NavigationController* nav = navigationController()) nav->setBarHidden(false);
    model_->viewWillAppear();
}

void InvitationViewController::viewWillDisappear(bool animated)
{
    model_->viewWillDisappear();
    shell::BaseViewController::viewWillDisappear(animated);
}

}  // namespace lv::share
