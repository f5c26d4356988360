/*
 * Shows a list of photos one page at a time, turned by dragging or by the arrow keys. Input
 * reaches the model as a page number; the model clamps it and emits currentIndexChanged, and
 * showPage answers by updating the label and decoding the picture in the background. Picking and
 * closing are only announced through the model's signals, and whoever listens must act on them.
 * pictureIndex_ prevents a second decode of the same page, and token_ discards pictures of pages
 * already left.
 */
#include "large/PhotoLargeView.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "platform/dispatch.h"
#include "platform/photo_library.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace lv::albums {

void PhotoLargeViewModel::setPhotoSource(const QStringList& photos, int index)
{
    photos_ = photos;
    // The empty list is handled apart because std::clamp needs an upper bound not below the lower
    // one, and here it would be -1. Index 7 among 5 photos becomes 4.
    current_ = photos_.isEmpty() ? 0 : std::clamp(index, 0, int(photos_.size()) - 1);
    emit currentIndexChanged(current_);
}

void PhotoLargeViewModel::pageIndexForCurrentCell(int page)
{
    if (photos_.isEmpty()) return;
    // Turning past either end stays on that end page. The signal is still emitted, and showPage
    // then finds the picture already current.
    current_ = std::clamp(page, 0, int(photos_.size()) - 1);
    emit currentIndexChanged(current_);
}

int PhotoLargeViewModel::pageAt(double offset, double pageWidth)
{
    // Rounds down for positive offsets: 639 over a width of 320 is page 1. A width of zero gives
    // page 0 instead of a division by zero.
    return pageWidth > 0 ? int(offset / pageWidth) : 0;
}

QString PhotoLargeViewModel::labelText() const
{
    return QStringLiteral("%1/%2").arg(current_ + 1).arg(photos_.size());
}

void PhotoLargeViewModel::selectPhoto()
{
    // With no photos current_ is 0 and the size is 0, so OK does nothing.
    if (current_ < photos_.size()) emit selectedPhoto(current_);
}

void PhotoLargeViewModel::tapPhoto()
{
    emit removeLargeView();
}

void PhotoLargeViewModel::clearData()
{
    photos_.clear();
    current_ = 0;
}

PhotoLargeView::PhotoLargeView(PhotoLargeViewModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    // The view takes ownership, so the model is deleted with it.
    model_->setParent(this);
    // Needed for the view to receive the keys handled in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(
        QStringLiteral("background: rgba(0,0,0,128); color: white; font-size: 18px; border-radius: 10px;"));
    ok_ = new QPushButton(kit::tr("OK"), this);
    ok_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #d490c3; color: white; border-radius: 5px; border: none; font-size: 16px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(ok_);
    shadow->setColor(QColor(0, 0, 0, 178));
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(6);
    ok_->setGraphicsEffect(shadow);
    connect(ok_, &QPushButton::clicked, model_, &PhotoLargeViewModel::selectPhoto);
    connect(model_, &PhotoLargeViewModel::currentIndexChanged, this, &PhotoLargeView::showPage);
    resize(kit::kScreenWidth, kit::kScreenHeight);
    // Qt holds back the resize event while a widget is hidden, so the parts are placed here
    // directly.
    layoutParts();
    // A model filled before this point has already emitted its signal, so the first page is
    // requested by hand.
    showPage();
}

void PhotoLargeView::layoutParts()
{
    const QString text = model_ ? model_->labelText() : QString();
    // The text is measured at the 18 pixels set in the style sheet; the extra 20 leave 10 on each
    // side.
    QFont f = label_->font();
    f.setPixelSize(18);
    const int w = QFontMetrics(f).horizontalAdvance(text) + 20;
    label_->setText(text);
    label_->setGeometry(width() / 2 - w / 2, 30 - 10, w, 20);
    ok_->setGeometry((width() - 215) / 2, height() - 39 - 15, 215, 39);
}

void PhotoLargeView::showPage()
{
    layoutParts();
    if (!model_ || model_->count() == 0) return;
    const int index = model_->currentIndex();
    if (index == pictureIndex_) return;
    pictureIndex_ = index;
    // Dropping the old picture leaves the plain background until the new one is decoded, rather
    // than the previous photo under the new number.
    picture_ = QImage();
    update();
    // With quick swipes several decodes may run at once; only the one carrying the latest token is
    // shown.
    const int token = ++token_;
    const QString path = model_->photos().value(index);
    lv::runInBackground(
        this,
        [path] {
            // The full-screen picture: upright, fitted to the 320 x 568 point screen at scale 2.
            lv::Image img = lv::PhotoLibraryManager::decodeFitted(path, QSize(1136, 1136));
            QImage up = img.uprightPixels();
            // Only shrinks, never enlarges. A picture of 1136 x 852 is too wide and becomes 640 x
            // 480.
            if (!up.isNull() && (up.width() > 640 || up.height() > 1136))
                up = up.scaled(QSize(640, 1136), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return up;
        },
        [this, token](QImage picture) {
            if (token != token_) return;
            picture_ = picture;
            update();
        },
        lv::QueuePriority::High);
}

void PhotoLargeView::swipe(int direction)
{
    if (!model_) return;
    model_->pageIndexForCurrentCell(model_->currentIndex() + (direction > 0 ? 1 : -1));
}

void PhotoLargeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kit::colorWith("333333"));
    if (picture_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is fitted whole and centred; drag_ shifts it sideways while the background stays
    // in place.
    const QSizeF s = QSizeF(picture_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    p.drawImage(QRectF((width() - s.width()) / 2 + drag_, (height() - s.height()) / 2, s.width(), s.height()),
                picture_);
}

void PhotoLargeView::resizeEvent(QResizeEvent*)
{
    layoutParts();
}

void PhotoLargeView::mousePressEvent(QMouseEvent* e)
{
    pressed_ = true;
    pressAt_ = e->position().toPoint();
    drag_ = 0;
}

void PhotoLargeView::mouseMoveEvent(QMouseEvent* e)
{
    if (!pressed_) return;
    drag_ = e->position().toPoint().x() - pressAt_.x();
    update();
}

void PhotoLargeView::mouseReleaseEvent(QMouseEvent* e)
{
    if (!pressed_) return;
    pressed_ = false;
    // On a view 320 wide, a move under 8 pixels is a tap, 8 to 64 springs back, and 65 or more
    // turns the page. Dragging left gives a negative value and leads to the next photo.
    const int dx = e->position().toPoint().x() - pressAt_.x();
    drag_ = 0;
    if (std::abs(dx) < 8) {
        if (model_) model_->tapPhoto();
        return;
    }
    // The page at rest: past a fifth of the page the swipe turns it.
    if (std::abs(dx) > width() / 5) swipe(dx < 0 ? 1 : -1);
    // Repaints with drag_ back at 0, which is also needed when the page did not change.
    update();
}

void PhotoLargeView::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Right)
        swipe(1);
    else if (e->key() == Qt::Key_Left)
        swipe(-1);
    else if (e->key() == Qt::Key_Escape && model_)
        model_->tapPhoto();
    else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && model_)
        model_->selectPhoto();
    else
        QWidget::keyPressEvent(e);
}

}  // namespace lv::albums
