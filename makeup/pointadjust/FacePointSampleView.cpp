/*
 * Paints a sample face photo with 24 dots over it and zooms to the dot, or group of dots, being
 * picked. Both constructors end in build, which scales the points to the view and sets the resting
 * zoom. selectSamplePointWith recolours a dot, sets the target trans_ and animates shown_ towards
 * it; paintEvent reads shown_ alone. Dots and photo are painted under the same transform, so they
 * stay aligned at every zoom.
 */
#include "FacePointSampleView.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "platform/paths.h"

#include <QFile>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace lv::makeup {

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // 192 bytes hold the 24 points at 8 bytes each. An empty path or a failed open gives an empty
    // array, which readPoints turns into points at (0, 0).
    return !path.isEmpty() && f.open(QIODevice::ReadOnly) ? f.read(192) : QByteArray();
}

// A move by `move` followed by a scale of k, about the view's middle.
QTransform moveThenScale(QPointF move, double k)
{
    // The move is scaled as well, because painting applies the offset outside the scale: a move of
    // 5 at 1.2 is stored as 6.
    return QTransform(k, 0, 0, k, k * move.x(), k * move.y());
}

QTransform mix(const QTransform& a, const QTransform& b, double t)
{
    // Gives x at t = 0 and y at t = 1; halfway from scale 1.2 to 3 is 2.1.
    auto l = [t](double x, double y) { return x + (y - x) * t; };
    return QTransform(l(a.m11(), b.m11()), 0, 0, l(a.m22(), b.m22()), l(a.dx(), b.dx()), l(a.dy(), b.dy()));
}

void drawDot(QPainter& p, const QRectF& r, bool red)
{
    const QPixmap art = lv::kit::image(red ? QStringLiteral("red_point") : QStringLiteral("blue_point"));
    if (!art.isNull()) {
        // scale to fit, keeping the aspect ratio
        const QSizeF s = QSizeF(art.size()).scaled(r.size(), Qt::KeepAspectRatio);
        // Centres the fitted art in the frame: art of 20 by 10 in a 7.2 square becomes 7.2 by 3.6.
        p.drawPixmap(QRectF(r.center() - QPointF(s.width() / 2, s.height() / 2), s), art, art.rect());
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(red ? QColor(228, 60, 84) : QColor(0, 171, 225));
    p.drawEllipse(r);
}

}  // namespace

FacePointSampleView::FacePointSampleView(const QSizeF& size, QWidget* parent) : QWidget(parent), size_(size)
{
    const lv::Bundle bundle = lv::Bundle::main();
    const QString photo = bundle.pathForResource(QStringLiteral("mm"), QStringLiteral("jpg"));
    build(photo.isEmpty() ? QImage() : QImage(photo),
          readFile(bundle.pathForResource(QStringLiteral("mm"), QStringLiteral("dat"))));
}

FacePointSampleView::FacePointSampleView(const QSizeF& size, const QImage& photo, const QByteArray& points,
                                         QWidget* parent)
    : QWidget(parent), size_(size)
{
    build(photo, points);
}

std::array<QPointF, 24> FacePointSampleView::readPoints(const QByteArray& bytes)
{
    std::array<QPointF, 24> out{};
    // Counts whole points only: 20 bytes give 2, the last 4 are ignored and the other points stay
    // at (0, 0).
    const int n = int(std::min<qsizetype>(bytes.size(), 192)) / 8;
    auto word = [&](int at) {
        quint32 v = 0;
        // Little-endian: bytes 44, 1, 0, 0 give 44 + 256 = 300. The quint8 cast stops a byte above
        // 127 from being sign-extended over the higher bits.
        for (int b = 0; b < 4; ++b) v |= quint32(quint8(bytes[at + b])) << (8 * b);
        return v;
    };
    for (int i = 0; i < n; ++i) out[size_t(i)] = QPointF(word(8 * i), word(8 * i + 4));
    return out;
}

void FacePointSampleView::build(const QImage& photo, const QByteArray& bytes)
{
    resize(int(std::ceil(size_.width())), int(std::ceil(size_.height())));
    // Clicks pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    photo_ = photo;
    // Both start equal, so the first paint shows the resting zoom without an animation.
    trans_ = shown_ = moveThenScale(QPointF(0, 5), 1.2);
    const std::array<QPointF, 24> raw = readPoints(bytes);
    // Scales from a 640 by 640 space to the view and cuts off the fraction: in a view 320 wide, x
    // = 101 gives 50.5 and is kept as 50.
    for (size_t i = 0; i < raw.size(); ++i)
        points_[i] = QPointF(double(quint32(raw[i].x() * size_.width() / 640)),
                             double(quint32(raw[i].y() * size_.height() / 640)));
    dotSize_ = std::ceil(size_.width() / 100) * 1.8;
    animation_ = new QVariantAnimation(this);
    // The animation carries progress from 0 to 1; the transforms to mix are bound anew for each
    // selection.
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
}

QRectF FacePointSampleView::dotFrame(int i) const
{
    const QPointF p = points_[size_t(i)];
    if (dotsReset_) return QRectF(p.x(), p.y(), 1.8, 1.8);
    return QRectF(p.x() - dotSize_ / 2, p.y() - dotSize_ / 2, dotSize_, dotSize_);
}

void FacePointSampleView::selectSamplePointWith(int index, int status)
{
    const double w = size_.width() / 2, h = size_.height() / 2;
    auto c = [this](int i) { return dotCentre(i); };
    double dx = 0, dy = 0;
    // A negative index turns into a huge unsigned value and matches no range below, leaving the
    // move at zero.
    const unsigned u = unsigned(index);
    if (u <= 1) {
        dx = w - c(int(u)).x();
        dy = h - c(int(u)).y();
    } else if ((u >= 2 && u <= 5) || (u >= 18 && u <= 20)) {
        // A group is centred as a whole, so picking any of its points gives the same view. With
        // point 2 at x = 40 and point 4 at x = 60, the middle is 50.
        dx = w - (c(2).x() + (c(4).x() - c(2).x()) / 2);
        dy = h - (c(20).y() + c(5).y()) / 2;
    } else if ((u >= 6 && u <= 9) || (u >= 21 && u <= 23)) {
        dx = w - (c(6).x() + (c(8).x() - c(6).x()) / 2);
        dy = h - (c(23).y() + c(9).y()) / 2;
    } else if (u == 10 || u == 11) {
        dx = w - (c(10).x() + (c(11).x() - c(10).x()) / 2);
        dy = h - (c(10).y() + (c(11).y() - c(10).y()) / 2);
    } else if (u >= 12 && u <= 17) {
        dx = w - (c(12).x() + (c(14).x() - c(12).x()) / 2);
        dy = h - (c(12).y() + (c(15).y() - c(13).y()) / 2);
    }
    const bool dot = index >= 0 && index < 24;
    if (status == 0) {
        if (dot) marked_[size_t(index)] = true;
        // Status 0 marks the dot red and zooms to 3. The extra 1 is scaled too, so the target
        // rests 3 pixels below the middle.
        trans_ = moveThenScale(QPointF(dx, dy + 1), 3);
    } else if (status == 1) {
        if (dot) marked_[size_t(index)] = false;
        // Status 1 returns to the resting zoom that build set.
        trans_ = moveThenScale(QPointF(0, 5), 1.2);
    }
    // Starts from what is on screen, so a selection made during an animation carries on from there
    // without a jump.
    const QTransform from = shown_, to = trans_;
    animation_->stop();
    // Removes the previous selection's handler; left connected, it would go on writing shown_ with
    // its old end points.
    animation_->disconnect(this);
    const int ms = lv::kit::duration(300);
    if (ms <= 0) {
        // With no duration the target is shown at once and the animation stays stopped.
        shown_ = to;
    } else {
        animation_->setDuration(ms);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this, from, to](const QVariant& v) {
            shown_ = mix(from, to, v.toDouble());
            update();
        });
        animation_->start();
    }
    dotsReset_ = true;
    update();
}

void FacePointSampleView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(QRectF(QPointF(0, 0), size_));
    const QPointF mid(size_.width() / 2, size_.height() / 2);
    // Scales about the view's middle. In a view 100 wide, a target at 30 has a move of 20, stored
    // as 60 at scale 3, and lands at 50 + 60 + 3 * (30 - 50) = 50.
    p.translate(mid + QPointF(shown_.dx(), shown_.dy()));
    p.scale(shown_.m11(), shown_.m22());
    p.translate(-mid);
    if (!photo_.isNull())
        p.drawImage(QRectF(QPointF(0, 0), size_), photo_);
    else
        p.fillRect(QRectF(QPointF(0, 0), size_), QColor("#e8d8cc"));
    // Drawn after the photo to lie on top, and inside the zoom, so the dots grow with it.
    for (int i = 0; i < 24; ++i) drawDot(p, dotFrame(i), marked_[size_t(i)]);
}

}  // namespace lv::makeup
