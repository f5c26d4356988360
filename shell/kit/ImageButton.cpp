#include "kit/ImageButton.h"

#include "kit/Assets.h"

#include <QPainter>

namespace lv::kit {

ImageButton::ImageButton(const QString& name, QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setImageName(name);
}

void ImageButton::setImageName(const QString& name)
{
    name_ = name;
    normal_ = name.isEmpty() ? QPixmap() : image(name);
    pushed_ = name.isEmpty() ? QPixmap() : image(name + "_push");
    update();
}

void ImageButton::setPixmaps(const QPixmap& normal, const QPixmap& pushed)
{
    normal_ = normal;
    pushed_ = pushed;
    update();
}

void ImageButton::paintEvent(QPaintEvent*)
{
    const QPixmap& pm = isDown() && !pushed_.isNull() ? pushed_ : normal_;
    if (pm.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect area = rect().marginsRemoved(insets_);
    QSize s = pm.size().scaled(area.size(), Qt::KeepAspectRatio);
    p.drawPixmap(QRect(area.center() - QPoint(s.width() / 2, s.height() / 2), s), pm);
}

}  // namespace lv::kit
