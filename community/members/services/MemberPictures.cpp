/*
 * Draws head pictures, or a coloured tile with the member's initial in their place.
 * paintHeadPicture gets its target rectangle from coverRect and cuts off the overflow with a
 * rounded clip.
 */
#include "services/MemberPictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace lv::members {

namespace {
const QColor kTile(0xe5, 0xc3, 0xdc);
}

QImage initialPicture(const QString& nick, int side)
{
    QImage img(std::max(1, side), std::max(1, side), QImage::Format_ARGB32_Premultiplied);
    img.fill(kTile);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = p.font();
    f.setPixelSize(std::max(1, side / 2));
    p.setFont(f);
    p.setPen(Qt::white);
    // The nickname " anna " gives "A"; with a side of 84 it is drawn 42 pixels high. An empty
    // nickname leaves a bare tile.
    p.drawText(img.rect(), Qt::AlignCenter, nick.trimmed().left(1).toUpper());
    return img;
}

void paintHeadPicture(QPainter* p, const QRect& r, const QPixmap& picture, const QString& nick, int radius)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(r), radius, radius);
    // Intersecting keeps any clip the caller has already set, and the restore at the end brings
    // back its painter state.
    p->setClipPath(clip, Qt::IntersectClip);
    if (picture.isNull()) {
        p->fillRect(r, kTile);
        p->setPen(Qt::white);
        QFont f = p->font();
        f.setPixelSize(std::max(1, r.height() / 2));
        p->setFont(f);
        p->drawText(r, Qt::AlignCenter, nick.trimmed().left(1).toUpper());
    } else {
        p->drawPixmap(coverRect(r, picture.size()), picture);
    }
    p->restore();
}

QRect coverRect(const QRect& view, const QSize& picture)
{
    // An empty size would lead to a division by zero below.
    if (picture.isEmpty() || view.isEmpty()) return view;
    QRect out = view;
    if (picture.width() > picture.height()) {
        // In a 90 x 90 view at 0,0 a 200 x 100 picture becomes 180 wide and starts at -45.
        const int w = int(double(view.height()) * picture.width() / picture.height());
        out.setWidth(w);
        out.moveLeft(view.left() - (w - view.width()) / 2);
    } else {
        const int h = int(double(view.width()) * picture.height() / picture.width());
        out.setHeight(h);
        out.moveTop(view.top() - (h - view.height()) / 2);
    }
    return out;
}

}  // namespace lv::members
