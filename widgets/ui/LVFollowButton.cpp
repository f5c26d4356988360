/*
 * Draws a flat two-state button from a painted rounded background, a caption label and a check
 * mark child. setState sets all three together; until its first call the caption is empty and the
 * background transparent. The children let the mouse through, so clicks reach the button itself.
 */
#include "ui/LVFollowButton.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace lv::ui {

// The picture "right" (a drawn check mark when it is missing).
class LVFollowButton::CheckMark : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPixmap pic = kit::image("right");
        if (!pic.isNull()) {
            // The picture is stretched to the widget, whereas the drawn mark below has fixed
            // coordinates that suit the 13 x 13 size set by the button.
            p.drawPixmap(rect(), pic);
            return;
        }
        p.setPen(QPen(kit::colorWith("666666"), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        path.moveTo(2, 7);
        path.lineTo(5.5, 10.5);
        path.lineTo(11, 3);
        p.drawPath(path);
    }
};

LVFollowButton::LVFollowButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    text_ = new QLabel(this);
    text_->setAlignment(Qt::AlignCenter);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_->setStyleSheet(QStringLiteral("background:transparent;"));
    // added after the caption: it lies over it
    image_ = new CheckMark(this);
    image_->setGeometry(7, 7, 13, 13);
    image_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_->setGeometry(rect());
}

LVFollowButton::LVFollowButton(const QRect& frame, QWidget* parent) : LVFollowButton(parent)
{
    // Delegating first matters: resizeEvent uses text_, which must exist by then.
    setGeometry(frame);
}

void LVFollowButton::setState(bool followed)
{
    QFont f = font();
    if (followed) {
        // The leading spaces push the centred words to the right, away from the check mark at the
        // left edge.
        text_->setText(kit::tr(QString::fromUtf8("   已关注")));
        f.setPixelSize(11);
        text_->setStyleSheet(QStringLiteral("background:transparent;color:#666666;"));
        image_->show();
        background_ = kit::colorWith("e5e5e5");
    } else {
        text_->setText(kit::tr(QString::fromUtf8("+关注")));
        f.setPixelSize(13);
        text_->setStyleSheet(QStringLiteral("background:transparent;color:white;"));
        image_->hide();
        background_ = kit::colorWith("d490c3");
    }
    text_->setFont(f);
    update();
}

QString LVFollowButton::caption() const
{
    return text_->text();
}

bool LVFollowButton::checkShown() const
{
    // isHidden tells what setState chose even while the button's window is not on screen;
    // isVisible would be false then.
    return !image_->isHidden();
}

void LVFollowButton::resizeEvent(QResizeEvent*)
{
    text_->setGeometry(rect());
}

void LVFollowButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = background_;
    // The pressed look is a slightly darker fill, and a transparent background is left as it is.
    // The base class paint is not called, so no native button frame or text appears.
    if (isDown() && c.alpha() > 0) c = c.darker(110);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // corners of radius 3, clipped
    p.drawRoundedRect(QRectF(rect()), 3, 3);
}

}  // namespace lv::ui
