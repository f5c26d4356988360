/*
 * Runs a full-window picture editor from opening to result. showImage stores the picture and
 * animates it from a thumbnail rectangle into the area between the top bar and the rotate button;
 * rotateImage then swaps the stored picture for a turned one and shows it again. finishClicked and
 * closeClicked both leave through hideWindow and report through completedBlock. The flag open_
 * ties these together: it is set on showing and cleared before the fade-out, so late clicks and
 * late animation callbacks can tell that the editor has closed.
 */
#include "views/SocialImageEditor.h"

#include "common/ImageHelper.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/ZoomImageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace lv::community {

// The eight codes form two closed cycles of four, plain and mirrored, so four turns bring a known
// code back to itself: up, right, down, left, up.
int turnedClockwise(int orientation)
{
    switch (orientation) {
    case ImageOrientationUp:
        return ImageOrientationRight;
    case ImageOrientationRight:
        return ImageOrientationDown;
    case ImageOrientationDown:
        return ImageOrientationLeft;
    case ImageOrientationLeft:
        return ImageOrientationUp;
    case ImageOrientationUpMirrored:
        return ImageOrientationRightMirrored;
    case ImageOrientationRightMirrored:
        return ImageOrientationDownMirrored;
    case ImageOrientationDownMirrored:
        return ImageOrientationLeftMirrored;
    case ImageOrientationLeftMirrored:
        return ImageOrientationUpMirrored;
    default:
        return ImageOrientationUp;
    }
}

namespace {

// A bar button: the picture, or a drawn mark when it is missing.
class BarIcon : public QPushButton {
public:
    BarIcon(const QString& image, bool finish, QWidget* parent) : QPushButton(parent), image_(image), finish_(finish)
    {
        setFlat(true);
    }

protected:
    // Replaces the button's own painting entirely, so no frame or pressed look is drawn. For a 45
    // by 44 button the picture box is 25 by 25 at (10, 12). The fallback mark is inset further, to
    // 17 by 19 at (14, 15), which puts the low point of the tick at about (20.8, 34).
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // image insets: top 12, left 10, bottom 7, right 10
        const QRect box = rect().adjusted(10, 12, -10, -7);
        const QPixmap pic = kit::image(image_);
        if (!pic.isNull()) {
            p.drawPixmap(box, pic);
            return;
        }
        p.setPen(QPen(kit::colorWith("666666"), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QRectF r = QRectF(box).adjusted(4, 3, -4, -3);
        if (finish_) {
            p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.left() + r.width() * 0.4, r.bottom()));
            p.drawLine(QPointF(r.left() + r.width() * 0.4, r.bottom()), r.topRight());
        } else {
            p.drawLine(r.topLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomLeft());
        }
    }

private:
    QString image_;
    bool finish_;
};

}  // namespace

SocialImageEditor::SocialImageEditor(QWidget* host) : PopupWindow(host)
{
    imageView_ = new kit::ZoomImageView(this);
    imageView_->maximumScale = 3.0;
    imageView_->background = Qt::transparent;
    // The filter sees the view's mouse events before the view does, which lets eventFilter
    // recognise taps.
    imageView_->installEventFilter(this);
    topBar_ = new QWidget(this);
    topBar_->setAttribute(Qt::WA_StyledBackground);
    // Presses on the bar beside its buttons stop here instead of travelling up to the editor.
    topBar_->setAttribute(Qt::WA_NoMousePropagation);
    topBar_->setStyleSheet(QStringLiteral("background:#fdf7fb;border-bottom:1px solid #e6dde3;"));
    auto* close = new BarIcon(QStringLiteral("beauty_close"), false, topBar_);
    close->setGeometry(0, 0, 45, 44);
    connect(close, &QPushButton::clicked, this, &SocialImageEditor::closeClicked);
    auto* finish = new BarIcon(QStringLiteral("beauty_sure"), true, topBar_);
    // showImage looks the button up by this name to place it at the right edge once the width is
    // known; the two strings must match.
    finish->setObjectName(QStringLiteral("finish"));
    connect(finish, &QPushButton::clicked, this, &SocialImageEditor::finishClicked);
    // the rotate button: icon and title as one centred group
    rotate_ = new QPushButton(this);
    rotate_->setStyleSheet(QStringLiteral("QPushButton{background:#cf6fb7;border:none;}"
                                          "QPushButton:pressed{background:#b95ca1;}"));
    auto* row = new QHBoxLayout(rotate_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch();
    auto* icon = new QLabel(rotate_);
    icon->setFixedSize(27, 27);
    const QPixmap pic = kit::image("xuanzhuan");
    if (!pic.isNull()) {
        icon->setPixmap(pic.scaled(27, 27, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        icon->setText(QString::fromUtf8("\u21BB"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("color:white;font-size:22px;background:transparent;"));
    }
    auto* title = new QLabel(kit::tr("Rotate"), rotate_);
    title->setStyleSheet(QStringLiteral("color:white;font-size:16px;background:transparent;"));
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch();
    // Mouse events pass through both labels to the button beneath, so the whole group acts as one
    // click target.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(rotate_, &QPushButton::clicked, this, &SocialImageEditor::rotateImage);
}

// Leaves 44 for the top bar and 60 below for the rotate button: its height of 40 with 10 above and
// 10 under it. A 320 by 568 editor gives 320 by 464 at y 44, ending at 508, and the button starts
// at 518. The screen size stands in while the editor has no size yet.
QRect SocialImageEditor::containerRect() const
{
    const int w = width() > 0 ? width() : kit::kScreenWidth;
    const int h = height() > 0 ? height() : kit::kScreenHeight;
    return QRect(0, 44, w, h - 44 - 60);
}

QRect SocialImageEditor::contentRect() const
{
    // a tap anywhere closes; the bars and buttons take their own taps
    return QRect();
}

void SocialImageEditor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPixmap bg = kit::image("common_background.jpg");
    p.setOpacity(std::clamp(fade(), 0.0, 1.0));
    if (!bg.isNull())
        p.drawPixmap(rect(), bg);
    else
        p.fillRect(rect(), kit::colorWith("f6f1f4"));
}

double SocialImageEditor::zoomScale() const
{
    return imageView_->scale();
}

// Centres the fitted size: 320 by 160 in a container of 320 by 464 at y 44 lands at y 44 + 152 =
// 196.
QRectF SocialImageEditor::imageFrame() const
{
    // the fitted picture inside the container
    const QRect c = containerRect();
    const QSizeF fitted = ImageHelper::fitSize(image_.size(), QSizeF(c.size()));
    return QRectF(c.x() + (c.width() - fitted.width()) / 2, c.y() + (c.height() - fitted.height()) / 2, fitted.width(),
                  fitted.height());
}

// The rectangle is in the editor's coordinates, which match the parent's because the editor covers
// it from its origin.
void SocialImageEditor::showImage(const lv::Image& image, const QRect& rect)
{
    image_ = image;
    open_ = true;
    if (parentWidget()) setGeometry(parentWidget()->rect());
    const int w = width();
    topBar_->setGeometry(0, -44, w, 44);
    topBar_->findChild<QPushButton*>(QStringLiteral("finish"))->setGeometry(w - 45, 0, 45, 44);
    rotate_->setGeometry((w - 130) / 2, height() - 10 - 40, 130, 40);
    rotate_->hide();
    imageView_->setImage(image_.uprightPixels());
    imageView_->setGeometry(rect);
    setFade(0.2);
    QWidget::show();
    raise();
    const QRectF from(rect);
    const QRectF to = imageFrame();
    // The editor may be destroyed before the animation ends; the finishing callback checks this
    // pointer first.
    QPointer<SocialImageEditor> self(this);
    animate(
        1, kit::duration(300),
        [this, from, to](double t) {
            imageView_->setGeometry(QRectF(from.topLeft() + (to.topLeft() - from.topLeft()) * t,
                                           from.size() + (to.size() - from.size()) * t)
                                        .toRect());
            topBar_->move(0, int(-44 + 44 * t));
        },
        [self] {
            // If the editor was closed while still opening, the rotate button must stay hidden.
            // Otherwise the view grows from the fitted frame to the whole container, giving
            // zooming and panning the full area.
            if (!self || !self->open_) return;
            self->imageView_->setGeometry(self->containerRect());
            self->topBar_->move(0, 0);
            self->rotate_->show();
            self->rotate_->raise();
        });
}

void SocialImageEditor::rotateImage()
{
    if (image_.isNull()) return;
    // The stored pixels are handed on untouched with only the next orientation code, so repeated
    // turns cost no quality.
    image_ = lv::Image(image_.pixels(), turnedClockwise(image_.orientation()), image_.scale());
    // back to 1x, refitted: a portrait picture turned once fits as a landscape one
    imageView_->setImage(image_.uprightPixels());
    imageView_->setGeometry(containerRect());
}

void SocialImageEditor::hideWindow()
{
    open_ = false;
    QPointer<SocialImageEditor> self(this);
    animate(0, kit::duration(200), {}, [self] {
        // A showImage call during the fade-out sets open_ again, and this check then keeps the
        // reopened editor visible.
        if (self && !self->open_) self->hide();
    });
}

void SocialImageEditor::finishClicked()
{
    // hideWindow clears open_ at once, so a second click during the fade-out cannot report twice.
    if (!open_) return;
    hideWindow();
    if (completedBlock && !image_.isNull()) completedBlock(image_);
}

void SocialImageEditor::closeClicked()
{
    if (!open_) return;
    hideWindow();
    if (completedBlock) completedBlock(std::nullopt);
}

bool SocialImageEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imageView_) {
        if (event->type() == QEvent::MouseButtonPress)
            pressAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (event->type() == QEvent::MouseButtonRelease) {
            // Movement is the sum of the horizontal and vertical distance from press to release:
            // (3, 2) gives 5 and counts as a tap, (3, 3) gives 6 and counts as a drag.
            const QPoint d = static_cast<QMouseEvent*>(event)->position().toPoint() - pressAt_;
            if (d.manhattanLength() < 6) closeClicked();  // a tap closes without change
        }
    }
    return PopupWindow::eventFilter(watched, event);
}

}  // namespace lv::community
