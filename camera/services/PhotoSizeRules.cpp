/*
 * Decides whether a photo must be redrawn to fit a size box or to stand upright, and does the
 * redraw.
 */
#include "services/PhotoSizeRules.h"

#include "common/ImageHelper.h"

#include <cmath>

namespace lv::photo {

QSizeF sizeRuleBox(QSizeF s)
{
    return s.width() > s.height() ? QSizeF(1280, 960) : QSizeF(960, 1280);
}

SizeDecision decideSize(QSizeF s, int orientation, SizeRule rule)
{
    const QSizeF box = sizeRuleBox(s);
    const bool wide = s.width() > box.width(), tall = s.height() > box.height();
    // An upright 3000 x 900 photo is over in width only: EitherSide shrinks it, BothSides leaves
    // it alone.
    const bool over = rule == SizeRule::EitherSide ? (wide || tall) : (wide && tall);
    if (over || orientation != lv::ImageOrientationUp) return {true, ImageHelper::fitSize(s, box)};
    return {false, s};
}

lv::Image applySizeRule(const lv::Image& photo, SizeRule rule)
{
    if (photo.isNull()) return photo;
    const SizeDecision d = decideSize(photo.size(), photo.orientation(), rule);
    if (!d.redraw) return photo;
    // Rounding a very thin photo could give a side of 0, and scaling to that would yield a null
    // image.
    const QSize px(std::max(1, int(std::lround(d.size.width()))), std::max(1, int(std::lround(d.size.height()))));
    QImage up = photo.uprightPixels();
    if (up.size() != px) up = up.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return lv::Image(up);
}

}  // namespace lv::photo
