/*
 * Paints a push button over a gradient picked by a state number. Press and release flip bit 0 of
 * that number, setColors fills a table keyed by it, and applyState copies the matching list into
 * applied_, which is all paintEvent looks at for the background.
 */
#include "largeview/ZNColorButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace lv::collage {

ZNColorButton::ZNColorButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    connect(this, &QPushButton::pressed, this, [this] {
        state_ |= 1u;
        applyState();
    });
    connect(this, &QPushButton::released, this, [this] {
        state_ &= ~1u;
        applyState();
    });
}

// An empty list removes the entry, which hands the state over to the fallback in applyState.
// Colours for a state not in force wait in the table.
void ZNColorButton::setColors(const QList<QColor>& colors, unsigned state)
{
    if (colors.isEmpty())
        stateColors_.remove(state);
    else
        stateColors_.insert(state, colors);
    if (state == state_) applyState();
}

void ZNColorButton::applyState()
{
    // Pressed without colours of its own keeps the normal colours; released without any: none.
    if (stateColors_.contains(state_))
        applied_ = stateColors_.value(state_);
    else
        applied_ = (state_ & 1u) ? stateColors_.value(0) : QList<QColor>();
    update();
}

void ZNColorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 6, 6);
    if (!applied_.isEmpty()) {
        QLinearGradient g(0, 0, 0, height());
        // Handled apart because the stop positions divide by size minus one. Three colours land at
        // 0, 0.5 and 1.
        if (applied_.size() == 1) {
            g.setColorAt(0, applied_[0]);
            g.setColorAt(1, applied_[0]);
        } else {
            for (int i = 0; i < applied_.size(); ++i) g.setColorAt(double(i) / (applied_.size() - 1), applied_[i]);
        }
        p.fillPath(clip, g);
    }
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace lv::collage
