/*
 * Shows the model's three points as marker widgets on the screen and turns touches on the photo
 * view into model gestures. A press is mapped from the photo view to the screen and offered to
 * pick(); moves go to the model, whose pointsChanged signal brings the markers to their new
 * places; the release gives scrolling back to the photo. The same update runs when the photo
 * view's layout changes, because the points are stored in photo pixels and their screen places
 * depend on that layout.
 */
#include "facemanual/ManualPlacingView.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

namespace lv::photo {
namespace {

// An eye marker (a ringed dot) or the mouth marker (a lip-shaped bar), with its label.
class Marker : public QWidget {
public:
    // The label is a child of the marker's parent, not of the marker, so the marker's small
    // rectangle does not clip it. In return it has to be moved, raised and hidden together with
    // the marker by the methods below.
    Marker(QWidget* parent, bool mouth, const QString& text) : QWidget(parent), mouth_(mouth)
    {
        // Presses pass through the marker and its label to the widget underneath, so a touch on a
        // marker can still reach the photo view.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(mouth ? QSize(40, 15) : QSize(23, 23));
        label_ = new QLabel(text, parent);
        label_->setAlignment(Qt::AlignCenter);
        label_->setStyleSheet(
            QStringLiteral("background: rgba(0,0,0,128); color: white; border-radius: 10px; font-size: 12px;"));
        label_->resize(mouth ? QSize(42, 20) : QSize(55, 20));
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void centreOn(QPointF c)
    {
        move(int(c.x() - width() / 2.0), int(c.y() - height() / 2.0));
        // The offsets centre the label under the marker with a gap of 5: for an eye (23 - 55) / 2
        // = -16 and 23 + 5 = 28, for the mouth (40 - 42) / 2 = -1 and 15 + 5 = 20. They must
        // change with the sizes set in the constructor.
        label_->move(x() + (mouth_ ? -1 : -16), y() + (mouth_ ? 20 : 28));
        raise();
        label_->raise();
    }
    // The label needs a visible marker, so a position update after hideMarkers() does not bring
    // labels back.
    void setLabelShown(bool on) { label_->setVisible(on && isVisible()); }
    void setMarkerShown(bool on, bool label)
    {
        setVisible(on);
        label_->setVisible(on && label);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor pink(0xd4, 0x90, 0xc3);
        if (mouth_) {
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(pink);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
        } else {
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(QColor(0xd4, 0x90, 0xc3, 160));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(rect()).center(), 2.5, 2.5);
        }
    }

private:
    bool mouth_;
    QLabel* label_;
};

QLabel* tipLabel(QWidget* parent, const QString& text, QRect r, int px, bool bold = false)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(r);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: white; background: transparent; font-size: %1px; %2")
                         .arg(px)
                         .arg(bold ? QStringLiteral("font-weight: bold;") : QString()));
    return l;
}

// The tip's line "<head> <body, bold> <end>": in the three fixed labels when
// each word fits its own, else (a longer language) as one centred line, its
// sizes scaled down until it fits the panel.
void tipLine(QWidget* parent, const QString& head, const QString& body, const QString& end, int width)
{
    auto textWidth = [](const QString& text, int px, bool bold) {
        QFont f;
        f.setPixelSize(px);
        f.setBold(bold);
        return QFontMetrics(f).horizontalAdvance(text);
    };
    // The limits are the widths of the three labels below, and the measured sizes are the ones
    // those labels use; change them together.
    if (textWidth(head, 16, false) <= 112 && textWidth(body, 18, true) <= 154 && textWidth(end, 16, false) <= 35) {
        tipLabel(parent, head, QRect(10, 50, 112, 40), 16);
        tipLabel(parent, body, QRect(125, 50, 154, 40), 18, true);
        tipLabel(parent, end, QRect(272, 50, 35, 40), 16);
        return;
    }
    const int room = width - 20;
    // Both sizes drop by one per step until the line fits or the small one reaches 9 and the large
    // one 11. A line that is still too long is left to the label's word wrap.
    int small = 16, large = 18;
    auto lineWidth = [&] {
        return textWidth(head + ' ', small, false) + textWidth(body, large, true) + textWidth(' ' + end, small, false);
    };
    while (small > 9 && lineWidth() > room) --small, --large;
    auto* l = tipLabel(parent, QString(), QRect(10, 50, room, 40), small);
    l->setAlignment(Qt::AlignCenter);
    l->setTextFormat(Qt::RichText);
    // Rich text lets one label hold two sizes. The words are escaped so that a "<" or "&" in a
    // translation shows as itself.
    l->setText(QStringLiteral("%1 <span style=\"font-size:%2px; font-weight:bold\">%3</span> %4")
                   .arg(head.toHtmlEscaped())
                   .arg(large)
                   .arg(body.toHtmlEscaped(), end.toHtmlEscaped()));
}

}  // namespace

// The view, its markers and the tip panel are children of the screen and are deleted with it.
ManualPlacingView::ManualPlacingView(ManualPlacingModel* model, ImageScrollViewForAdjust* photoView, QWidget* screen)
    : QObject(screen), model_(model), photo_(photoView), screen_(screen)
{
    // The order follows the model's point indices: 0 left eye, 1 right eye, 2 mouth.
    const char* keys[3] = {"adjustpoint_lefteye", "adjustpoint_righteye", "facedetect_mouth"};
    for (int i = 0; i < 3; ++i) {
        markers_[i] = new Marker(screen, i == 2, kit::tr(QString::fromLatin1(keys[i])));
        markers_[i]->show();
    }
    const int W = kit::kScreenWidth, H = screen->height();
    tip_ = new QWidget(screen);
    tip_->setGeometry(0, H - 95, W, 95);
    tip_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,219);"));
    tip_->setAttribute(Qt::WA_StyledBackground);
    auto* warn = new QLabel(QStringLiteral("\u26a0"), tip_);
    warn->setGeometry(55, 8, 27, 27);
    warn->setStyleSheet(QStringLiteral("color: #f5c542; background: transparent; font-size: 20px;"));
    tipLabel(tip_, kit::tr(QStringLiteral("FailContent")), QRect(86, 0, 234, 45), 13);
    tipLine(tip_, kit::tr(QStringLiteral("ManualTipHead")), kit::tr(QStringLiteral("ManualTipBody")),
            kit::tr(QStringLiteral("ManualTipEnd")), W);
    tip_->show();
    magnifier_ = new MagnifierView(screen);
    magnifier_->setViewToMagnify(screen);

    // The mapping is set before pointsChanged is connected, so the signal it emits does not reach
    // this view; the updatePointView() at the end of the constructor does the first placing.
    model->setMapping([this](QPointF p) { return toScreen(p); }, [this](QPointF p) { return toPhoto(p); });
    connect(model, &ManualPlacingModel::pointsChanged, this, &ManualPlacingView::updatePointView);
    connect(photoView, &ImageScrollViewForAdjust::myLayoutChanged, this, &ManualPlacingView::updatePointView);
    connect(photoView, &ImageScrollViewForAdjust::imageTouchesBegan, this, [this](QPointF pos, int taps) {
        if (taps != 1 || !model_) return;
        const QPointF s = photo_->mapTo(screen_, pos);
        if (model_->pick(s) >= 0) {
            // Scrolling stays off until the release, otherwise the photo could move under the
            // marker being dragged. The tip goes away with the first successful pick, and
            // showMarkers() does not show it again.
            photo_->setScrollEnabled(false);
            tip_->hide();
            // pick() clears the marker's label flag without emitting pointsChanged, so the label
            // would stay visible without this call.
            updatePointView();
            magnifier_->setTouchPoint(model_->screenPoint(model_->currentPoint()));
            magnifier_->show();
            magnifier_->raise();
        }
    });
    connect(photoView, &ImageScrollViewForAdjust::imageTouchesMoved, this, [this](QPointF pos) {
        if (!model_ || model_->currentPoint() < 0) return;
        model_->moveTo(photo_->mapTo(screen_, pos));
        // The magnifier follows the marker's place as the model accepted it, not the finger, so it
        // stays with the marker when a move is clamped or ignored.
        magnifier_->setTouchPoint(model_->screenPoint(model_->currentPoint()));
    });
    connect(photoView, &ImageScrollViewForAdjust::imageTouchesEnded, this, [this](QPointF) {
        if (!model_) return;
        // This also runs after a press that picked nothing, where it leaves no marker chosen and
        // scrolling on.
        model_->release();
        photo_->setScrollEnabled(true);
        magnifier_->hide();
    });
    updatePointView();
}

QPointF ManualPlacingView::toScreen(QPointF p) const
{
    const QSizeF img = photo_->image().size(), frame = photo_->imageFrameSize();
    // Shown size per photo pixel: a photo 1000 wide shown 500 wide gives 0.5, so photo point (200,
    // 100) lies at (100, 50) in the image view. The width alone sets the scale for both axes. A
    // photo without width uses 1.
    const double k = img.width() > 0 ? frame.width() / img.width() : 1;
    return photo_->mapTo(screen_, photo_->mapFromImageView(p * k));
}

QPointF ManualPlacingView::toPhoto(QPointF s) const
{
    const QSizeF img = photo_->image().size(), frame = photo_->imageFrameSize();
    const double k = img.width() > 0 ? frame.width() / img.width() : 1;
    // Undoes toScreen() step by step in reverse order; a scale of zero is replaced by 1 to avoid
    // dividing by it.
    return photo_->mapToImageView(photo_->mapFrom(screen_, s)) / (k > 0 ? k : 1);
}

void ManualPlacingView::updatePointView()
{
    if (!model_) return;
    for (int i = 0; i < 3; ++i) {
        auto* m = static_cast<Marker*>(markers_[i]);
        m->centreOn(model_->screenPoint(i));
        m->setLabelShown(model_->labelShown(i));
    }
}

void ManualPlacingView::hideMarkers()
{
    for (auto* m : markers_) static_cast<Marker*>(m)->setMarkerShown(false, false);
    tip_->hide();
}

void ManualPlacingView::showMarkers()
{
    // The markers are shown before the update, because setLabelShown() hides the label of a marker
    // that is not visible.
    for (int i = 0; i < 3; ++i)
        static_cast<Marker*>(markers_[i])->setMarkerShown(true, model_ && model_->labelShown(i));
    updatePointView();
}

}  // namespace lv::photo
