/*
 * Draws the share sheet and slides its panel. The view keeps no shown flag of its own: clicks go
 * to the model, and the model's `shownChanged` leads to `animateTo`, which moves the panel in or
 * out. An event filter follows the host's resizes and again asks the model where the panel
 * belongs.
 */
#include "sheet/ShareActivity.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

namespace lv::share {

namespace {

constexpr int kPanelHeight = 270;

// A 54 x 54 target: the service's picture on the round background, inset by
// 7; without artwork a coloured disc with the caption's first letter.
class TargetButton : public QAbstractButton {
public:
    TargetButton(QString image, QColor fallback, QString glyph, QWidget* parent)
        : QAbstractButton(parent), image_(std::move(image)), fallback_(fallback), glyph_(std::move(glyph))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap bg = kit::image("share_icon_bg");
        if (!bg.isNull()) p.drawPixmap(rect(), bg);
        const QRect r = rect().adjusted(7, 7, -7, -7);
        const QPixmap pm = kit::image(image_);
        if (!pm.isNull()) {
            p.drawPixmap(r, pm);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(isDown() ? fallback_.darker(120) : fallback_);
            p.drawEllipse(r);
            p.setPen(Qt::white);
            QFont f = font();
            f.setPixelSize(r.height() / 2);
            f.setBold(true);
            p.setFont(f);
            p.drawText(r, Qt::AlignCenter, glyph_);
        }
    }

private:
    QString image_;
    QColor fallback_;
    QString glyph_;
};

// Matched by position with `ShareActivityViewModel::targets()`: the constructor uses one index for
// both, so a new target needs a colour here.
const char* const kColours[] = {"#58b947", "#f3b92c", "#e6162d", "#3cb034", "#1a9de0"};

}  // namespace

ShareActivity::ShareActivity(ShareActivityViewModel* model, QWidget* host) : QWidget(host), model_(model)
{
    // As a child of the sheet the model is deleted with it; nobody else may delete it.
    model_->setParent(this);
    setGeometry(host->rect());
    host->installEventFilter(this);
    hide();

    panel_ = new QWidget(this);
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet("background: white;");
    // Starts just below the visible area, so that the first opening slides up from the edge.
    panel_->setGeometry(0, height(), width(), kPanelHeight);

    const auto targets = ShareActivityViewModel::targets();
    for (int i = 0; i < targets.size(); ++i) {
        const QString caption = kit::tr(targets[i].caption);
        auto* b = new TargetButton(targets[i].image, QColor(kColours[i]), caption.left(1), panel_);
        // Three columns 92 apart, rows 89 apart: index 4 falls in column 1 of row 1 and lands at x
        // 132, y 113.
        b->setGeometry(40 + 92 * (i % 3), 24 + 89 * (i / 3), 54, 54);
        b->setProperty("tag", targets[i].shareType);
        b->setAccessibleName(caption);
        auto* label = new QLabel(caption, panel_);
        QFont f = label->font();
        f.setPixelSize(12);
        label->setFont(f);
        label->setStyleSheet("color: #666666; background: transparent;");
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The caption reaches 10 past the button on both sides and begins 10 below its lower edge
        // (64 - 54).
        label->setGeometry(b->x() - 10, b->y() + 64, 54 + 20, 14);
        connect(b, &QAbstractButton::clicked, model_,
                [this, type = targets[i].shareType] { model_->shareButtonClicked(type); });
        targets_.append(b);
    }
    auto* cancel = new QPushButton(kit::tr("Cancel"), panel_);
    cancel->setGeometry(27, 211, 266, 35);
    QFont cf = cancel->font();
    cf.setPixelSize(14);
    cancel->setFont(cf);
    cancel->setStyleSheet("QPushButton { background: #e5e5e5; color: #333333; border: none; border-radius: 3px; }"
                          "QPushButton:pressed { background: #d0d0d0; }");
    connect(cancel, &QAbstractButton::clicked, this, &ShareActivity::hidden);
    cancel_ = cancel;

    connect(model_, &ShareActivityViewModel::shownChanged, this, &ShareActivity::animateTo);
}

QAbstractButton* ShareActivity::targetButton(int position) const
{
    // `value` answers a position outside the list with null, where plain indexing would not be
    // allowed.
    return targets_.value(position, nullptr);
}

void ShareActivity::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // An alpha of 51 out of 255 darkens the host by one fifth.
    p.fillRect(rect(), QColor(0, 0, 0, 51));
}

bool ShareActivity::eventFilter(QObject* o, QEvent* e)
{
    if (o == parentWidget() && e->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // Comes after the sheet's own `setGeometry`, because `height()` and `width()` must already
        // be the new ones.
        panel_->setGeometry(0, model_->isShown() ? height() - kPanelHeight : height(), width(), kPanelHeight);
    }
    return QWidget::eventFilter(o, e);
}

void ShareActivity::animateTo(bool shown)
{
    // In a sheet 640 high the panel rests at y 640 when out and at y 370 when in.
    const QRect out(0, height(), width(), kPanelHeight);
    const QRect in(0, height() - kPanelHeight, width(), kPanelHeight);
    if (shown) {
        // Shown before the slide, which would otherwise run unseen, and raised above siblings the
        // host may have gained since.
        show();
        raise();
    }
    const int ms = kit::duration(shown ? 300 : 100);
    // Without a duration the panel jumps to its end place, and the sheet is hidden here because no
    // `finished` signal will come.
    if (ms <= 0) {
        panel_->setGeometry(shown ? in : out);
        if (!shown) hide();
        return;
    }
    auto* a = new QPropertyAnimation(panel_, "geometry", this);
    a->setDuration(ms);
    // Starts from where the panel is now, so reversing a slide halfway does not make it jump.
    a->setStartValue(panel_->geometry());
    a->setEndValue(shown ? in : out);
    if (!shown)
        connect(a, &QPropertyAnimation::finished, this, [this] {
            // The sheet may have been opened again during the slide out, so the model's present
            // state decides, not the end of the animation.
            if (!model_->isShown()) hide();
        });
    // Each slide makes a new animation; deleting it when it stops keeps them from piling up under
    // the sheet.
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace lv::share
