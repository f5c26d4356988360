/*
 * Supplies texts and pictures that have a substitute: a translation or the caller's own text, a
 * named image or one painted here. Painted pixmaps hold twice the asked size in each direction,
 * and the painter is scaled by 2 so that the drawing code can work in the asked units.
 */
#include "MakeupArt.h"

#include "kit/Assets.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace lv::makeup {

QString localized(const QString& key, const QString& fallback)
{
    const QString t = lv::kit::tr(key);
    // An empty result or the key itself counts as no translation.
    return t.isEmpty() || t == key ? fallback : t;
}

QString starImageName(StarKind kind)
{
    switch (kind) {
    case StarKind::Full:
        return QStringLiteral("icon_star1");
    case StarKind::Half:
        return QStringLiteral("icon_star3");
    case StarKind::Empty:
        break;
    }
    return QStringLiteral("icon_star2");
}

QPixmap starPixmap(StarKind kind, QSize size)
{
    const QPixmap named = lv::kit::image(starImageName(kind));
    // The aspect ratio is kept, so an image that is not of the asked shape comes out smaller than
    // twice the size in one direction.
    if (!named.isNull()) return named.scaled(size * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pm(size * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    QPainterPath star;
    // For 16 x 16 the centre is (8, 8.5) and the radius 7.5, so the tip is at 1. The half unit
    // down makes up for the star's lower points reaching less far than its top one.
    const QPointF c(size.width() / 2.0, size.height() / 2.0 + 0.5);
    const double r = std::min(size.width(), size.height()) / 2.0 - 0.5;
    for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart, beginning straight up; even ones are tips, odd ones the
        // notches at 0.45 of the radius.
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double rr = i % 2 ? r * 0.45 : r;
        const QPointF q(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
        i ? star.lineTo(q) : star.moveTo(q);
    }
    star.closeSubpath();
    const QColor gold("#ffc63a"), grey("#d8d8d8");
    p.setPen(Qt::NoPen);
    p.setBrush(kind == StarKind::Full ? gold : grey);
    p.drawPath(star);
    // A half star is the whole grey star with gold painted again over its left half, so both share
    // one outline.
    if (kind == StarKind::Half) {
        p.setClipRect(QRectF(0, 0, size.width() / 2.0, size.height()));
        p.setBrush(gold);
        p.drawPath(star);
    }
    return pm;
}

QPixmap namedOrGlyph(const QString& name, QSize size, const QString& glyph, const QColor& color)
{
    const QPixmap named = lv::kit::image(name);
    if (!named.isNull()) return named;
    QPixmap pm(size * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    // An invalid colour means no tile: the glyph then stands on a transparent ground in dark grey.
    if (color.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), size.width() / 4.0, size.width() / 4.0);
    }
    QFont f = p.font();
    // Longer texts get smaller so that they fit the square.
    const double side = std::min(size.width(), size.height()) * 0.6;
    // For a 40 x 40 square the side is 24: one character gets 24 px, two get 24 / 1.5 = 16, and 8
    // is the least. Counting in UCS-4 makes a character outside the basic plane count once.
    f.setPixelSize(std::max(8, int(side / std::max(1.0, glyph.toUcs4().size() * 0.75))));
    p.setFont(f);
    // White is used on darker tiles only; light ones get dark grey so that the glyph stays
    // readable.
    p.setPen(color.isValid() && color.lightness() < 160 ? Qt::white : QColor("#4c4c4c"));
    p.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter, glyph);
    return pm;
}

}  // namespace lv::makeup
