/*
 * Builds and adjusts widgets for the screens: free functions make a button or an underline,
 * animate a geometry or pick a font size, and a label paints its own text. Sideways scrolling is
 * the part with lasting state: an event filter, owned by the scroll area, turns wheel and drag
 * events on the viewport and its child widgets into scroll bar values. zoomIn() and setUnderline()
 * read sizes when called, so text and geometry must be set before them.
 */
#include "kit/ViewHelpers.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>

#include <cstdlib>

namespace lv::kit {

QPushButton* pictureButton(QWidget* parent, const QString& picture, QSize iconSize, const QString& fallbackText)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    const QPixmap pic = image(picture);
    if (!pic.isNull()) {
        button->setIcon(pic);
        button->setIconSize(iconSize);
        button->setStyleSheet(QStringLiteral("border: none;"));
    } else {
        button->setText(fallbackText);
        button->setStyleSheet(QStringLiteral("QPushButton { background: #d490c3; color: white; border: none; "
                                             "border-radius: 6px; font-size: 14px; }"));
    }
    return button;
}

void zoomIn(QWidget* w, double seconds)
{
    if (!w) return;
    const QRect end = w->geometry();
    const int ms = duration(int(seconds * 1000));
    // The widget is already at its final geometry, so with no time to run there is nothing to do.
    if (ms <= 0) return;
    // Scales about the fixed centre: a 100x50 widget starts at 10x5 and peaks at 120x60 without
    // drifting sideways.
    auto scaled = [end](double s) {
        QRect r(0, 0, int(end.width() * s), int(end.height() * s));
        r.moveCenter(end.center());
        return r;
    };
    auto* a = new QPropertyAnimation(w, "geometry", w);
    a->setDuration(ms);
    a->setEasingCurve(QEasingCurve::InOutQuad);
    a->setKeyValueAt(0.0, scaled(0.1));
    a->setKeyValueAt(1.0 / 3, scaled(1.2));
    a->setKeyValueAt(2.0 / 3, scaled(0.9));
    a->setKeyValueAt(1.0, end);
    // The animation frees itself at the end, and as a child of `w` it also goes if the widget is
    // deleted midway.
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* setUnderline(QLabel* label, const QColor& color)
{
    if (!label) return nullptr;
    // Only the text before the first line break is measured; without a break that is the whole
    // text. A 200 wide label with 80 pixels of text gets an 80 pixel line, and longer text is cut
    // to the label's width.
    const QString firstLine = label->text().section('\n', 0, 0);
    const int width = qMin(label->width(), label->fontMetrics().horizontalAdvance(firstLine));
    auto* line = new QWidget(label);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QString("background: %1;").arg(color.name()));
    line->setGeometry(0, label->height() - 1, width, 1);
    line->show();
    return line;
}

IndentedLabel::IndentedLabel(double indent, QWidget* parent) : QLabel(parent), indent_(indent) {}

void IndentedLabel::setFirstLineIndent(double indent)
{
    indent_ = indent;
    update();
}

// Lays the text out afresh in a temporary document on each paint, in place of QLabel's own
// drawing. The text is set as plain text, so markup shows literally, and it wraps at the label's
// current width.
void IndentedLabel::paintEvent(QPaintEvent*)
{
    QTextDocument doc;
    doc.setDefaultFont(font());
    doc.setDocumentMargin(0);
    doc.setPlainText(text());
    doc.setTextWidth(width());
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        QTextBlockFormat f = b.blockFormat();
        f.setAlignment(Qt::AlignHCenter);
        f.setTextIndent(indent_);
        c.setBlockFormat(f);
    }
    QPainter p(this);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    // The document layout draws with the Text role while a label's colour is WindowText; without
    // this copy the label's own colour would be lost.
    ctx.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    doc.documentLayout()->draw(&p, ctx);
}

QFont fontFitting(QFont font, const QString& text, int width, int pixelSize, int minimumPixelSize)
{
    font.setPixelSize(pixelSize);
    // Shrinks one pixel at a time. From 8 with a minimum of 6 it measures 8 and 7, then returns 6
    // unmeasured, so the text can still be too wide at the minimum. A start size at or below the
    // minimum comes back unchanged.
    while (pixelSize > minimumPixelSize && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPixelSize(--pixelSize);
    return font;
}

namespace {

// One filter serves the viewport and all the widgets it is installed on, so the press state is
// shared between them. The area is its parent, which keeps area_ valid for as long as the filter
// is in use.
class SidewaysScroll : public QObject {
public:
    explicit SidewaysScroll(QAbstractScrollArea* area) : QObject(area), area_(area) {}

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Only the wheel and the mouse are looked at: other events also come
        // while the area is being taken down, when it is no scroll area any more.
        switch (e->type()) {
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            break;
        default:
            return false;
        }
        QScrollBar* bar = area_->horizontalScrollBar();
        switch (e->type()) {
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(e);
            const QPoint d = w->angleDelta();
            if (d.y() == 0 || d.x() != 0) return false;  // a sideways wheel scrolls by itself
            // One usual wheel notch of 120 moves the strip by 60; setValue() keeps the result
            // within the bar's range.
            bar->setValue(bar->value() - d.y() / 2);
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() != Qt::LeftButton) return false;
            pressed_ = true;
            dragging_ = false;
            // Global coordinates, because a child widget moves with the strip and its local
            // positions would shift during the drag.
            from_ = m->globalPosition().toPoint();
            start_ = bar->value();
            // The press is passed on, so a button still goes down and a plain click works.
            return false;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (!pressed_ || !(m->buttons() & Qt::LeftButton)) return false;
            const int dx = m->globalPosition().toPoint().x() - from_.x();
            // Under 8 pixels the movement still counts as a tap. Past that, a press at x 100 with
            // the bar at 40, moved to x 90, gives dx -10 and sets the bar to 50.
            if (!dragging_ && std::abs(dx) < 8) return false;
            if (!dragging_) {
                dragging_ = true;
                // The press becomes a drag: the button under it lets go without a tap.
                if (auto* b = qobject_cast<QAbstractButton*>(watched)) b->setDown(false);
            }
            bar->setValue(start_ - dx);
            // Swallowing the moves keeps the button from going down again under the cursor.
            return true;
        }
        case QEvent::MouseButtonRelease:
            pressed_ = false;
            if (dragging_) {
                dragging_ = false;
                // The button must be up before the release reaches it, or it would count as a
                // click.
                if (auto* b = qobject_cast<QAbstractButton*>(watched)) b->setDown(false);
            }
            return false;
        default:
            return false;
        }
    }

private:
    QAbstractScrollArea* area_;
    bool pressed_ = false, dragging_ = false;
    QPoint from_;
    int start_ = 0;
};

}  // namespace

void scrollSidewaysByWheelAndDrag(QAbstractScrollArea* area)
{
    if (!area) return;
    // The object name marks the area's filter, so repeated calls reuse one instead of stacking
    // several that would each scroll.
    QObject* filter = area->findChild<QObject*>(QStringLiteral("sidewaysScroll"), Qt::FindDirectChildrenOnly);
    if (!filter) {
        filter = new SidewaysScroll(area);
        filter->setObjectName(QStringLiteral("sidewaysScroll"));
    }
    area->viewport()->removeEventFilter(filter);
    area->viewport()->installEventFilter(filter);
    // Buttons accept mouse events themselves, so the viewport alone would not see a drag that
    // starts on one. The search covers nested children, but only those that exist at this moment.
    for (QWidget* w : area->viewport()->findChildren<QWidget*>()) {
        w->removeEventFilter(filter);
        w->installEventFilter(filter);
    }
}

}  // namespace lv::kit
