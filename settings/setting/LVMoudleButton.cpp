/*
 * Draws a settings panel on top of the kit's image button, which supplies the picture and the
 * clicks. The two labels have fixed places set in the constructor, and setMoudleTitle picks the
 * description's font size to suit its text. The rules and the arrow are painted at fixed positions
 * after the base class has drawn.
 */
#include "setting/LVMoudleButton.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLabel>
#include <QPainter>

namespace lv::settings {

LVMoudleButton::LVMoudleButton(QWidget* parent) : kit::ImageButton(QStringLiteral("setting_xksl.jpg"), parent)
{
    // In a panel 263 wide and 86 tall, the size the rules are drawn for, these margins leave a
    // square picture: 263 - 4 - 188 = 71 and 86 - 7 - 8 = 71.
    setImageInsets(QMargins(4, 7, 188, 8));
    const int w = kit::kScreenWidth - 179;
    title_ = new QLabel(this);
    title_->setGeometry(87, 24, w, 20);
    title_->setStyleSheet("color:#333333;font-size:16px;background:transparent;");
    description_ = new QLabel(this);
    description_->setGeometry(87, 47, w, 32);
    description_->setWordWrap(true);  // at most two lines
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description_->setStyleSheet("color:#808080;font-size:11px;background:transparent;");
}

void LVMoudleButton::setMoudleTitle(const QString& title, const QString& description)
{
    title_->setText(title);
    description_->setText(description);
    // Shrinks to fit: a smaller font when two lines do not hold the text.
    QFont f = description_->font();
    // Tries 12, 11, 10 and 9 pixels and stops at the first size whose wrapped text is at most 32
    // high, the label's height. If none fits, the font stays at 9 and the label cuts off the rest.
    for (int px = 12; px >= 9; --px) {
        f.setPixelSize(px);
        const QFontMetrics m(f);
        if (m.boundingRect(QRect(0, 0, description_->width(), 1000), Qt::TextWordWrap, description).height() <= 32)
            break;
    }
    // The size goes through the style sheet because a font size given there overrides one set with
    // setFont.
    description_->setStyleSheet(QString("color:#808080;font-size:%1px;background:transparent;").arg(f.pixelSize()));
}

void LVMoudleButton::setIconFile(const QString& file, const QString& ownImage)
{
    const QPixmap icon = file.isEmpty() ? QPixmap() : QPixmap(file);
    // A file that is missing or cannot be decoded gives a null pixmap too, so the panel falls back
    // to its own picture.
    if (icon.isNull()) {
        setImageName(ownImage);
        return;
    }
    setPixmaps(icon, icon);
}

QString LVMoudleButton::title() const
{
    return title_->text();
}

QString LVMoudleButton::description() const
{
    return description_->text();
}

void LVMoudleButton::paintEvent(QPaintEvent* e)
{
    {
        // This painter lives in its own block because a widget can have only one active painter,
        // and the base class may open its own next. The white goes first so that it lies under the
        // picture.
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
    }
    kit::ImageButton::paintEvent(e);
    QPainter p(this);
    QColor rule = kit::colorWith("cccccc");
    rule.setAlphaF(0.5);
    p.fillRect(QRect(0, 0, 263, 1), rule);
    p.fillRect(QRect(0, 85, 263, 1), rule);
    p.drawPixmap(QRect(241, 35, 9, 16), kit::image(QStringLiteral("setting_arrow")));
}

}  // namespace lv::settings
