/*
 * Shows the templates of the open part as a strip of icon buttons that follows its model. A reset
 * of the model, or a new afterFirst_ callback, runs rebuild; a data change runs restyle, which
 * paints the row's icon afresh from the model's state. Button and model row share one index, while
 * a tap reports the template's own index in the part's list. Nothing is marked as selected here on
 * a tap: that comes back through the model.
 */
#include "MakeupTemplateBar.h"

#include "MakeupTemplateListModel.h"
#include "MakeupTemplateManager.h"
#include "kit/Assets.h"
#include "kit/ViewHelpers.h"
#include "services/MakeupParts.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

namespace lv::makeup {

namespace {

const char* const kPink = "#d490c3";
const char* const kText = "#333333";

// A template's square icon: the template's own icon, else a swatch with its initial.
QPixmap templateIcon(const QString& part, const MakeupTemplateListModel::Template& item)
{
    // The custom entry skips the lookup and leaves the icon null, which leads to the palette
    // drawing below.
    QImage icon = item.custom ? QImage() : MakeupTemplateManager::GetMakeupTemplateIcon(part, item.node);
    QPixmap pm(44, 44);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (!icon.isNull()) {
        p.drawImage(QRect(0, 0, 44, 44), icon);
    } else if (item.custom) {
        // Your own colours: a palette of dots around a plus on a soft tile.
        QLinearGradient g(0, 2, 0, 42);
        g.setColorAt(0, QColor("#fbe3f0"));
        g.setColorAt(1, QColor("#ecd6f5"));
        p.setBrush(g);
        p.setPen(QPen(QColor(kPink), 1.2, Qt::DashLine));
        p.drawRoundedRect(QRectF(2.5, 2.5, 39, 39), 7, 7);
        const QColor dots[] = {QColor("#e8707f"), QColor("#f2a65a"), QColor("#9a7fd1"), QColor("#5fb3a9")};
        const QPointF at[] = {QPointF(10, 10), QPointF(34, 10), QPointF(10, 34), QPointF(34, 34)};
        p.setPen(Qt::NoPen);
        // dots and at are parallel arrays: the colour at i goes to the corner at i.
        for (int i = 0; i < 4; ++i) {
            p.setBrush(dots[i]);
            p.drawEllipse(at[i], 3.5, 3.5);
        }
        p.setBrush(QColor(kPink));
        p.drawEllipse(QPointF(22, 22), 10, 10);
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(22, 16.5), QPointF(22, 27.5));
        p.drawLine(QPointF(16.5, 22), QPointF(27.5, 22));
    } else {
        // Steps the hue by 47 degrees a template so that neighbours differ, wrapping at 360: index
        // 1 gives 47, index 8 gives 376 % 360 = 16.
        const QColor c = QColor::fromHsv((item.index * 47) % 360, 90, 230);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRect(2, 2, 40, 40), 6, 6);
        p.setPen(QColor(kText));
        // Up to two characters of the translated title; a shorter title is drawn whole.
        p.drawText(QRect(0, 0, 44, 44), Qt::AlignCenter, lv::kit::tr(item.title).left(2));
    }
    // The state marks are painted after the icon, whichever kind it was, so they lie on top of it:
    // first the lock's shade, then the selection ring, then the new mark.
    if (item.locked) {
        p.setBrush(QColor(0, 0, 0, 120));
        p.setPen(Qt::NoPen);
        p.drawRect(QRect(0, 0, 44, 44));
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 44, 44), Qt::AlignCenter, QStringLiteral("🔒"));
    }
    if (item.selected) {
        // The 3 wide pen is centred on the outline, so the rectangle is inset to keep the ring
        // within the 44 pixel icon.
        p.setPen(QPen(QColor(kPink), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRect(1, 1, 42, 42), 6, 6);
        // The number is of use only where there are variants to step through; a selected template
        // with a single one gets just the ring.
        if (item.variantCount > 1) {
            p.setBrush(QColor(kPink));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRect(28, 28, 15, 15));
            p.setPen(Qt::white);
            p.drawText(QRect(28, 28, 15, 15), Qt::AlignCenter, QString::number(item.variant));
        }
    }
    if (item.isNew) {
        p.setBrush(QColor("#f5a623"));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(34, 0, 9, 9));
    }
    return pm;
}

}  // namespace

MakeupTemplateBar::MakeupTemplateBar(MakeupTemplateListModel* model, QWidget* parent)
    : QScrollArea(parent), model_(model)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet("background:#fafafa");
    connect(model_, &QAbstractItemModel::modelReset, this, &MakeupTemplateBar::rebuild);
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top, const QModelIndex& bottom) {
        // top and bottom are both inclusive, so a change of one row runs this once.
        for (int row = top.row(); row <= bottom.row(); ++row) restyle(row);
    });
    rebuild();
}

void MakeupTemplateBar::setAfterFirst(std::function<void(QBoxLayout*, QWidget*)> addWidgets)
{
    afterFirst_ = std::move(addWidgets);
    // The extra widgets are made only during a rebuild, so a new callback needs one to show.
    rebuild();
}

void MakeupTemplateBar::rebuild()
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);
    // The old buttons are children of the former strip, which setWidget deletes; clearing first
    // keeps restyle from reaching them.
    buttons_.clear();
    const bool wholeLook = model_->part() == makeupPartName(part::kEntire);
    for (int i = 0; i < model_->rowCount(); ++i) {
        auto* b = new QToolButton(content);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setIconSize(QSize(44, 44));
        b->setFixedSize(wholeLook ? 60 : 52, 64);
        // The list index may differ from the row. It stays right for the button's life because a
        // changed index resets the model.
        const int index = model_->at(i).index;
        connect(b, &QToolButton::clicked, this, [this, index] { emit templateTapped(index); });
        row->addWidget(b);
        // restyle finds the button through buttons_, so it has to be stored first.
        buttons_.push_back(b);
        restyle(i);
        // Runs while the strip is being filled, so the added widgets land between the first and
        // second templates. With no templates, or for another part, the callback is not called.
        if (i == 0 && wholeLook && afterFirst_) afterFirst_(row, content);
    }
    row->addStretch(1);
    setWidget(content);  // deletes the former strip
    kit::scrollSidewaysByWheelAndDrag(this);
}

void MakeupTemplateBar::restyle(int row)
{
    QToolButton* b = buttons_.value(row);
    // A row without a button is skipped.
    if (!b) return;
    const MakeupTemplateListModel::Template& item = model_->at(row);
    b->setText(lv::kit::tr(item.title));  // a template's name is a key of the string table
    b->setIcon(QIcon(templateIcon(model_->part(), item)));
    b->setStyleSheet(QString("QToolButton{color:%1;font-size:10px}").arg(item.selected ? kPink : kText));
}

}  // namespace lv::makeup
