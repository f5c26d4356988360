/*
 * Builds and places the panel's widgets from the view model's current state, keeping no display
 * state of its own. A tap calls the view model, which updates itself and emits changed; rebuild
 * then discards the old child widgets and makes new ones for the bar and for whichever strip or
 * palette is open. attachCustomPanel pairs a new view with a new view model for a request and
 * removes both once closedChanged arrives. The view owns the view model and watches the page for
 * resizes.
 */
#include "CustomPanelView.h"

#include "kit/Assets.h"
#include "makeuppage/MakeupPageViewController.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>
#include <functional>

namespace lv::makeup {

namespace {

const QColor kPink(0xd4, 0x90, 0xc3);

// A named image, or `draw` painted on a w x h canvas when the image is missing.
QPixmap art(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw)
{
    // An image that is found comes back at its own size; w and h matter only for the painted
    // fallback.
    QPixmap pm = lv::kit::image(name);
    if (!pm.isNull()) return pm;
    // Twice the pixels at a ratio of 2, so draw works in w x h points and the result stays sharp
    // on dense screens.
    pm = QPixmap(w * 2, h * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return pm;
}

QPixmap tick(const QString& name, bool close)
{
    return art(name, 24, 24, [close](QPainter& p) {
        p.setPen(QPen(close ? QColor(0x99, 0x99, 0x99) : kPink, 2.5, Qt::SolidLine, Qt::RoundCap));
        if (close) {
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
        } else {
            p.drawPolyline(QPolygonF{QPointF(4, 12), QPointF(10, 18), QPointF(20, 6)});
        }
    });
}

// A template icon framed as selected or not (44 x 44).
QIcon templateIcon(const QImage& icon, bool selected)
{
    QPixmap pm(88, 88);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (!icon.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(2, 2, 40, 40), 3, 3);
        p.setClipPath(clip);
        p.drawImage(QRectF(2, 2, 40, 40), icon);
        // The frame runs from 1 to 43, outside the clip of 2 to 42, so clipping has to end before
        // it is drawn.
        p.setClipping(false);
    } else {
        p.setBrush(QColor(0xee, 0xee, 0xee));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(2, 2, 40, 40), 3, 3);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(selected ? kPink : QColor(0xdd, 0xdd, 0xdd), selected ? 2.5 : 1));
    p.drawRoundedRect(QRectF(1, 1, 42, 42), 4, 4);
    return QIcon(pm);
}

QToolButton* button(QWidget* parent, const QRect& r)
{
    auto* b = new QToolButton(parent);
    b->setGeometry(r);
    b->setAutoRaise(true);
    // A sheet without a selector, such as the bar's white background, also applies to child
    // widgets, so the button states its own transparent one.
    b->setStyleSheet("QToolButton{border:none;background:transparent}");
    return b;
}

}  // namespace

CustomPanelView::CustomPanelView(CustomPanelViewModel* model, QWidget* page) : QWidget(page), vm_(model)
{
    vm_->setParent(this);
    // Only stores the width; the view model uses it the next time a colour button opens the
    // palette.
    vm_->setPaletteWidth(page->width());
    page->installEventFilter(this);
    connect(vm_, &CustomPanelViewModel::changed, this, &CustomPanelView::rebuild);
    rebuild();
    show();
    raise();
}

// Only watches: the base class result lets the resize go on to the page.
bool CustomPanelView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        vm_->setPaletteWidth(parentWidget()->width());
        rebuild();
    }
    return QWidget::eventFilter(watched, event);
}

// Left edge that centres the template and colour buttons as one group: 54 per row, 45 per colour
// and a gap of 10. With one row, two colours and a page 320 wide that is 54 + 90 + 10 = 154, so
// the group starts at (320 - 154) / 2 = 83.
int CustomPanelView::barLeft() const
{
    const int R = int(vm_->rows().size()), K = int(vm_->colorList().size());
    return (parentWidget()->width() - (R * 54 + K * 45 + 10)) / 2;
}

void CustomPanelView::rebuild()
{
    // Rebuilt from a tap of one of its own buttons: the old views go later.
    for (QObject* child : children())
        if (child->isWidgetType()) {
            // isWidgetType spares the view model, which is a child object too. Hiding works at
            // once while deletion waits for the event loop, so old widgets don't show among the
            // new ones.
            static_cast<QWidget*>(child)->hide();
            child->deleteLater();
        }
    // Closing emits changed before closedChanged, so the panel vanishes here first and is deleted
    // afterwards.
    if (vm_->closed()) {
        hide();
        return;
    }
    const int W = parentWidget()->width(), H = parentWidget()->height();
    int above = 0;
    if (vm_->open() == CustomPanelViewModel::Open::TemplateStrip) above = kStripHeight;
    if (vm_->open() == CustomPanelViewModel::Open::ColorPalette) above = int(std::ceil(vm_->palette().height()));
    // The panel stays on the page's bottom edge and grows upwards. On a page 600 high an open
    // strip gives y = 600 - 54 - 56 = 490 and a height of 110.
    setGeometry(0, H - kBarHeight - above, W, kBarHeight + above);
    // Everything in one holder, shown once built.
    auto* holder = new QWidget(this);
    holder->setGeometry(rect());
    auto* bar = new QWidget(holder);
    bar->setGeometry(0, above, W, kBarHeight);
    bar->setAutoFillBackground(true);
    bar->setStyleSheet("background:white");
    buildBar(bar);
    if (above > 0) {
        auto* over = new QWidget(holder);
        over->setGeometry(0, 0, W, above);
        over->setAttribute(Qt::WA_StyledBackground);
        if (vm_->open() == CustomPanelViewModel::Open::TemplateStrip) {
            over->setStyleSheet("background:rgba(0,0,0,128)");
            buildStrip(over);
        } else {
            over->setStyleSheet("background:rgba(0,0,0,166)");
            buildPalette(over);
        }
    }
    // Widgets added under a visible parent stay hidden until shown; this one call shows the whole
    // tree under the holder.
    holder->show();
}

void CustomPanelView::buildBar(QWidget* bar)
{
    const int W = bar->width();
    auto* undo = button(bar, QRect(0, 0, 45, kBarHeight));
    undo->setIcon(QIcon(tick("beauty_close", true)));
    undo->setIconSize(QSize(24, 24));
    undo->setObjectName("undo");
    connect(undo, &QToolButton::clicked, vm_, &CustomPanelViewModel::undo);
    auto* save = button(bar, QRect(W - 45, 0, 45, kBarHeight));
    save->setIcon(QIcon(tick("beauty_sure", false)));
    save->setIconSize(QSize(24, 24));
    save->setObjectName(QString::number(vm_->entryPosition() + 10007));
    connect(save, &QToolButton::clicked, vm_, &CustomPanelViewModel::save);

    const int left = barLeft(), R = int(vm_->rows().size());
    // Stays -1 while nothing is open; otherwise the centre of the open row or colour button, where
    // the arrow goes.
    int markerX = -1;
    for (int r = 0; r < R; ++r) {
        // openIndex counts rows or colour buttons depending on open, so both are compared: index 1
        // alone could mean either.
        const bool open = vm_->open() == CustomPanelViewModel::Open::TemplateStrip && vm_->openIndex() == r;
        auto* b = button(bar, QRect(left + 54 * r, 5, 44, 44));
        b->setIcon(templateIcon(vm_->rows()[r].icon, open));
        b->setIconSize(QSize(44, 44));
        b->setObjectName(QString::number(35008 + r));
        connect(b, &QToolButton::clicked, vm_, [this, r] { vm_->toggleTemplateStrip(r); });
        if (R == 2) {
            auto* badge = new QLabel(b);
            badge->setGeometry(28, 0, 16, 16);
            const QPixmap img = lv::kit::image(r == 0 ? "tag_up" : "tag_down");
            if (!img.isNull())
                badge->setPixmap(img.scaled(16, 16));
            else
                badge->setText(r == 0 ? QStringLiteral("▲") : QStringLiteral("▼"));
            badge->setAlignment(Qt::AlignCenter);
            badge->setStyleSheet("background:rgba(212,144,195,220);color:white;border-radius:8px;font-size:8px");
        }
        if (open) markerX = b->geometry().center().x();
    }
    for (int i = 0; i < vm_->colorButtonCount(); ++i) {
        const bool open = vm_->open() == CustomPanelViewModel::Open::ColorPalette && vm_->openIndex() == i;
        // Colour buttons follow the rows after a gap of 10, at a pitch of 45. With left = 83 and
        // one row they start at 147 and 192.
        const QRect r(left + 54 * R + 10 + 45 * i, 12, 30, 30);
        if (open) {
            auto* ring = new QLabel(bar);
            // QRect::center() rounds down for an even width, hence the + 1. A button covering 147
            // to 176 has its centre at 161, so the ring covers 144 to 179, 3 beyond it on both
            // sides. The ring is created before the button and so lies beneath it.
            ring->setGeometry(r.center().x() - 18 + 1, r.center().y() - 18 + 1, 36, 36);
            ring->setStyleSheet(QString("border:2px solid %1;border-radius:18px").arg(kPink.name()));
            markerX = r.center().x();
        }
        auto* b = new QToolButton(bar);
        b->setGeometry(r);
        b->setObjectName(QString::number(35018 + i));
        b->setStyleSheet(QString("QToolButton{background:#%1;border-radius:15px;border:1px solid #dddddd}")
                             .arg(vm_->colorList()[i]));
        auto* number = new QLabel(QString::number(i + 1), b);
        number->setGeometry(7, 7, 16, 16);
        number->setAlignment(Qt::AlignCenter);
        // Lets a tap on the digit reach the colour button under it.
        number->setAttribute(Qt::WA_TransparentForMouseEvents);
        number->setStyleSheet("color:white;background:rgba(0,0,0,26);border-radius:8px;font-size:13px");
        connect(b, &QToolButton::clicked, vm_, [this, i] { vm_->toggleColorPalette(i); });
    }
    if (markerX >= 0) {
        auto* arrow = new QLabel(bar);
        arrow->setGeometry(markerX - 6, 0, 13, 4);
        arrow->setPixmap(art("color_arrow", 13, 4, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 140));
            p.drawPolygon(QPolygonF{QPointF(0, 0), QPointF(13, 0), QPointF(6.5, 4)});
        }));
    }
}

// Lays the templates out on a content widget that may be wider than the strip, then shifts it left
// to bring the selected one into view; the strip clips what hangs over. The pitch of 52 from 8 has
// to match stripScrollOffset, or the shift lands in the wrong place.
void CustomPanelView::buildStrip(QWidget* strip)
{
    const CustomPanelViewModel::Strip s = vm_->strip();
    const int count = int(s.templates.size());
    auto* content = new QWidget(strip);
    content->setGeometry(0, 0, std::max(52 * count, strip->width()), kStripHeight);
    const int offset = int(stripScrollOffset(s.selected, count, strip->width()));
    content->move(-offset, 0);
    for (int i = 0; i < count; ++i) {
        auto* b = button(content, QRect(8 + 52 * i, 5, 44, 44));
        b->setIcon(templateIcon(s.icons.value(i), i == s.selected));
        b->setIconSize(QSize(44, 44));
        b->setObjectName(QString::number(35158 + i));
        connect(b, &QToolButton::clicked, vm_, [this, i] { vm_->selectTemplate(i); });
    }
}

void CustomPanelView::buildPalette(QWidget* palette)
{
    const PaletteGeometry& g = vm_->palette();
    const int W = palette->width();
    if (g.categoryBar) {
        for (int i = 0; i < g.categoryButtons.size(); ++i) {
            auto* b = new QToolButton(palette);
            b->setGeometry(g.categoryButtons[i].toRect().translated(0, 1));
            b->setText(g.groups[i].name);
            b->setObjectName(QString::number(35368 + i + 1));
            b->setStyleSheet(QString("QToolButton{color:white;font-size:13px;border-radius:3px;background:%1}")
                                 .arg(i == vm_->category() ? kPink.name() : "transparent"));
            connect(b, &QToolButton::clicked, vm_, [this, i] { vm_->selectCategory(i); });
        }
    }
    const int group = vm_->category();
    // Also catches an empty palette, where the category is 0 but there is no group 0.
    if (group < 0 || group >= g.groups.size()) return;
    const PaletteGeometry::Group& grp = g.groups[group];
    const int page = vm_->groupPage(group);
    const int remembered = vm_->rememberedSwatch(vm_->openIndex());
    for (int k = 0; k < grp.swatches.size(); ++k) {
        // Pages lie side by side in the geometry, so turning to a page is a shift by whole widths.
        // With W = 320 and page 1 open, a swatch at x = 330 lands at 10, while those of page 0 end
        // up left of the edge and get no button.
        const QRectF r = grp.swatches[k].translated(-page * W, g.gridTop);
        if (r.right() < 0 || r.left() > W) continue;
        // A tag encodes group and index together, so one comparison finds the swatch remembered
        // for the open colour button.
        const bool selected = CustomPanelViewModel::swatchTag(group, k) == remembered;
        auto* b = new QToolButton(palette);
        b->setGeometry(r.toRect());
        b->setObjectName(QString::number(CustomPanelViewModel::swatchTag(group, k)));
        b->setStyleSheet(QString("QToolButton{background:#%1;border-radius:14px;border:%2}")
                             .arg(grp.colors[k], selected ? "2px solid white" : "1px solid rgba(255,255,255,77)"));
        connect(b, &QToolButton::clicked, vm_, [this, group, k] { vm_->selectColor(group, k); });
    }
    // pageControls reserves height for the dots as soon as one group needs several pages; a group
    // with a single page leaves that space empty.
    if (g.pageControls && grp.pages > 1) {
        // The page control: one dot per page, tapping a dot turns to it.
        const int y = int(g.height() - PaletteGeometry::kPageControlHeight);
        // The 25 taken off here is added back below, so the row of dots is centred on W / 2. Each
        // dot is 8 wide in a cell of 14: with W = 320 and two pages the dots start at 149 and 163.
        const int x0 = W / 2 - 25;
        for (int p = 0; p < grp.pages; ++p) {
            auto* dot = new QToolButton(palette);
            dot->setGeometry(x0 + 25 - 7 * grp.pages + 14 * p + 3, y + 6, 8, 8);
            dot->setStyleSheet(QString("QToolButton{border-radius:4px;border:none;background:%1}")
                                   .arg(p == page ? "white" : "rgba(255,255,255,90)"));
            connect(dot, &QToolButton::clicked, vm_, [this, group, p] { vm_->selectPage(group, p); });
        }
    }
}

void attachCustomPanel(MakeupPageViewController* page)
{
    QObject::connect(page->model(), &MakeupPageViewModel::customPanelRequested, page, [page](int position) {
        // Has no parent yet, so it must be deleted by hand unless a view adopts it.
        auto* panelModel = new CustomPanelViewModel(page->model(), position);
        if (panelModel->closed()) {  // the open part has no custom panel
            delete panelModel;
            return;
        }
        auto* panel = new CustomPanelView(panelModel, page);
        QObject::connect(panelModel, &CustomPanelViewModel::closedChanged, page, [page, panel] {
            // The signal comes from the view model the panel owns, so an immediate delete would
            // destroy the sender while it is still emitting.
            panel->deleteLater();
            page->customPanelClosed();
        });
        page->customPanelOpened(CustomPanelView::kBarHeight);
    });
}

}  // namespace lv::makeup
