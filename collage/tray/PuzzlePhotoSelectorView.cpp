/*
 * Shows the tray model as a title, a start button and a horizontally scrolling row of thumbnails
 * with delete buttons. The view keeps no photo list of its own: each photosChanged deletes the
 * row's widgets and builds them again from the model. Taps go back to the model by tag, and its
 * signals bring the result round to the rebuild. The only state carried between signals is the
 * flag telling that a photo was just added, which decides where the strip scrolls.
 */
#include "tray/PuzzlePhotoSelectorView.h"

#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/ImageButton.h"
#include "kit/Metrics.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace lv::collage {

namespace {
// A thumbnail: the photo aspect-filled and cut, with the makeup badge.
class TrayThumbnail : public QWidget {
public:
    TrayThumbnail(const QImage& photo, bool badge, QWidget* parent) : QWidget(parent), badge_(badge)
    {
        // Scaled once here, to twice the 60 point frame, so that painting does not work on the
        // full photo.
        pixmap_ =
            QPixmap::fromImage(photo.scaled(QSize(120, 120), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The overhang is split evenly and clipped: a 240x120 pixmap in a 60x60 widget is drawn
        // 120x60 from x = -30.
        const QSizeF s = QSizeF(pixmap_.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.setClipRect(rect());
        p.drawPixmap(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), pixmap_,
                     pixmap_.rect());
        if (badge_) {
            const QPixmap b = kit::image("icon_small_zhuang");
            if (!b.isNull())
                p.drawPixmap(QRect(35, 35, 25, 25), b);
            else {
                p.setBrush(kit::colorWith("d490c3"));
                p.setPen(Qt::NoPen);
                p.drawEllipse(QRect(37, 37, 21, 21));
            }
        }
    }

private:
    QPixmap pixmap_;
    bool badge_;
};
// The delete button drawn: a dark circle with a cross in the button's top-left 19 points.
class DeleteBadge : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x55, 0x55, 0x55, isDown() ? 255 : 220));
        p.drawEllipse(QRectF(0.5, 0.5, 18, 18));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(6, 6), QPointF(13, 13));
        p.drawLine(QPointF(13, 6), QPointF(6, 13));
    }
};

}  // namespace

PuzzlePhotoSelectorView::PuzzlePhotoSelectorView(PhotoTrayModel* model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    resize(kit::kScreenWidth, PhotoTrayModel::kHeight);
    title_ = new QLabel(this);
    title_->setStyleSheet(QStringLiteral("color: #4c4c4c; font-size: 16px; background: transparent;"));
    start_ = new QPushButton(this);
    start_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #d490c3; color: white; font-size: 16px; border-radius: 12px; border: none; }"));
    strip_ = new QScrollArea(this);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setStyleSheet(QStringLiteral("background: transparent;"));
    content_ = new QWidget;
    strip_->setWidget(content_);
    // rebuild sizes the content itself; a resizable widget would be sized by the scroll area
    // instead.
    strip_->setWidgetResizable(false);
    connect(start_, &QPushButton::clicked, this, [this] {
        if (model_) model_->start();
    });
    if (model_) {
        connect(model_, &PhotoTrayModel::photosChanged, this, &PuzzlePhotoSelectorView::rebuild);
        // Only notes the addition; the photosChanged that follows does the rebuilding.
        connect(model_, &PhotoTrayModel::photoAdded, this, [this] { added_ = true; });
        connect(model_, &PhotoTrayModel::alertRequested, this, [this](const QString& message) {
            // Several views may share the model, and each receives this signal, so hidden ones
            // stay silent.
            if (!isVisible()) return;
            auto* alert = new kit::AlertView(QString(), message, kit::tr("OK"), {});
            alert->showIn(window());
        });
    }
    // The parts are placed first because rebuild reads the strip's size.
    layoutParts();
    rebuild();
}

// The returned widget lives only until the next rebuild, so callers should look it up again rather
// than keep it.
QWidget* PuzzlePhotoSelectorView::viewWithTag(int tag) const
{
    for (QObject* o : content_->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->property("tag").toInt() == tag) return w;
    return nullptr;
}

void PuzzlePhotoSelectorView::layoutParts()
{
    const int w = width(), h = height();
    // The title ends at 12 + (w - 102) = w - 90, exactly where the start button begins.
    title_->setGeometry(12, 0, w - 102, 40);
    start_->setGeometry(w - 90, 7, 80, 25);
    strip_->setGeometry(7, 40, w - 7, h - 40);
}

void PuzzlePhotoSelectorView::rebuild()
{
    if (!model_) return;
    // Read before the content changes size, since a shorter scroll range would clamp the value.
    const int offset = strip_->horizontalScrollBar()->value();
    qDeleteAll(content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    const int cap = model_->capacity();
    for (int i = 0; i < model_->count(); ++i) {
        auto* thumb = new TrayThumbnail(model_->photoAt(i).uprightPixels(), model_->hasBadge(i), content_);
        thumb->setGeometry(PhotoTrayModel::thumbnailFrame(i));
        thumb->setProperty("tag", i + 1);
        QAbstractButton* del = nullptr;
        if (!kit::image("common_btn_delete").isNull()) {
            auto* b = new kit::ImageButton(QStringLiteral("common_btn_delete"), content_);
            // Insets of 11 at the right and bottom leave the top-left 19 of the 30 points, the
            // same place the drawn badge uses.
            b->setImageInsets(QMargins(0, 0, 11, 11));
            del = b;
        } else {
            del = new DeleteBadge(content_);  // without the artwork: a drawn badge
        }
        del->setGeometry(PhotoTrayModel::deleteFrame(i));
        // Same numbering as the model's deleteTag, which removeByDeleteTag reverses.
        del->setProperty("tag", cap + i + 1);
        del->setToolTip(kit::tr("album_delete_photo"));
        connect(del, &QAbstractButton::clicked, this, [this, del] {
            if (model_) model_->removeByDeleteTag(del->property("tag").toInt());
        });
        // Children added to a parent that is already visible stay hidden until shown.
        thumb->show();
        del->show();
    }
    const QSize viewport = strip_->size();
    content_->resize(model_->contentSize(viewport));
    // The range is set before the value because setValue clamps to the range in force.
    strip_->horizontalScrollBar()->setRange(0, std::max(0, content_->width() - viewport.width()));
    strip_->horizontalScrollBar()->setValue(added_ ? model_->offsetAfterAdd(viewport)
                                                   : model_->offsetAfterRemove(viewport, offset));
    // Cleared so that a later removal, swap or resize keeps the scroll position instead of jumping
    // to the end.
    added_ = false;
    title_->setText(model_->title());
    start_->setText(model_->startTitle());
}

void PuzzlePhotoSelectorView::resizeEvent(QResizeEvent*)
{
    layoutParts();
    // The content is at least as large as the strip, so a new strip size needs new content and a
    // new scroll range.
    rebuild();
}

void PuzzlePhotoSelectorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The line lies at the strip's top edge and shows through its transparent background.
    p.fillRect(QRect(0, 40, width(), 1), kit::colorWith("eed3e7"));
}

}  // namespace lv::collage
