/*
 * Works out rectangles and zoom factors for showing a photo in a view, keeping no state between
 * calls. The zoom limits rest on faceZoom, which rests on the grown face rectangle, so changing
 * the margins also shifts the zoom range. The plain display and the magnifier points are computed
 * independently of that chain.
 */
#include "adjust/AdjustGeometry.h"

#include <algorithm>

namespace lv::photo {

QRectF getOutrect(const QRectF& face, QSizeF bounds, QSizeF image)
{
    if (!(face.width() > 0) || !(face.height() > 0)) return face;
    return getOutrect(face, 0.2 * face.width(), bounds, image);
}

QRectF getOutrect(const QRectF& rect, double sideMargin, QSizeF bounds, QSizeF image)
{
    const double bw = bounds.width(), bh = bounds.height(), iw = image.width(), ih = image.height();
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (!(bw > 0) || !(bh > 0) || !(w + 2 * sideMargin > 0)) return rect;
    double mx = sideMargin;
    // Solves (w + 2mx) / (h + 2my) = bw / bh: a 100 x 100 face with margin 20 in 280 x 400 bounds
    // gives my = 50. It turns negative for a rectangle too tall for the ratio, which is then cut.
    double my = (bh * (w + 2 * mx) / bw - h) / 2;
    if (x - mx < 0 || x + w + mx > iw || y - my < 0 || y + h + my > ih) {
        const double needX = std::max(mx - x, x + w + mx - iw), needY = std::max(my - y, y + h + my - ih);
        // Taking needX off mx takes needX * bh / bw off my, so the axis whose shortfall weighs
        // more is corrected and the other follows from the ratio.
        if (bh * needX >= bw * needY) {
            mx -= needX;
            my = (bh * (w + 2 * mx) / bw - h) / 2;
        } else {
            my -= needY;
            mx = (bw * (h + 2 * my) / bh - w) / 2;
        }
    }
    return QRectF(x - mx, y - my, w + 2 * mx, h + 2 * my);
}

double faceZoom(QSizeF bounds, QSizeF image, const QRectF& face)
{
    const QRectF o = getOutrect(face, bounds, image);
    if (!(o.width() > 0) || !(o.height() > 0)) return 1;
    return std::max(bounds.width() / o.width(), bounds.height() / o.height());
}

ZoomLimits faceZoomLimits(QSizeF bounds, QSizeF image, const QRectF& face, double zoomToRectScale)
{
    ZoomLimits z;
    if (!(image.width() > 0) || !(image.height() > 0) || !(bounds.width() > 0) || !(bounds.height() > 0)) return z;
    z.fit = std::min(bounds.width() / image.width(), bounds.height() / image.height());
    // With a fit of 0.5, a chosen zoom of 2 gives 4 and a maximum of at least 12.
    const double e = zoomToRectScale == 0 ? z.fit : zoomToRectScale / z.fit;
    const double f = faceZoom(bounds, image, face);
    z.maximum = std::max(3 * e, f);
    // Together with the maximum, this keeps the face zoom inside the limits.
    z.minimum = std::min(z.fit, f);
    return z;
}

PlainDisplay plainDisplay(QSizeF view, QSizeF image)
{
    PlainDisplay d;
    const double iw = image.width(), ih = image.height(), fw = view.width(), fh = view.height();
    if (!(iw > 0) || !(ih > 0)) return d;
    if (fw / iw > 1 && fh / ih > 1) {
        const double k = std::min(fw / iw, fh / ih);
        d.frame = QSizeF(k * iw, k * ih);
    } else {
        d.frame = QSizeF(iw, ih);
    }
    const double rx = fw / d.frame.width(), ry = fh / d.frame.height();
    // A 100 x 100 image in a 300 x 400 view gets a 300 x 300 frame and zoom 1; a 600 x 400 one
    // keeps its size and gets 0.5.
    d.zoom = (rx > 1 && ry > 1) ? 1.0 : std::min(rx, ry);
    d.maximum = 3 * d.zoom;
    return d;
}

QPointF magnifierCentre(QPointF p)
{
    return {p.x(), std::max(p.y() - 45, 0.0)};
}

QPointF magnifierSource(QPointF p, double frameHeight)
{
    return {p.x(), std::min(p.y(), frameHeight - 79)};
}

}  // namespace lv::photo
