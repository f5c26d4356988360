/*
 * Keeps a strip of part buttons in step with its model. A model reset runs rebuild, which makes a
 * new strip, while a data change runs restyle on the rows concerned and then showOpenPart. Buttons
 * are found through buttons_, whose index is the model row. A tap only emits the part's id; the
 * look of the strip changes when the model does.
 */
#include "MakeupPartBar.h"

#include "MakeupPartListModel.h"
#include "MakeupTemplateManager.h"
#include "kit/Assets.h"
#include "kit/ViewHelpers.h"
#include "services/MakeupParts.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace lv::makeup {

namespace {

const char* const kOnColour = "#d490c3";
const char* const kOffColour = "#333333";

QString partButtonTitle(int id)
{
    const MakeupPartInfo* p = makeupPart(id);
    return p ? lv::kit::tr(QString::fromLatin1(p->nameKey)) : makeupPartName(id);
}

}  // namespace

MakeupPartBar::MakeupPartBar(MakeupPartListModel* model, QWidget* parent) : QScrollArea(parent), model_(model)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet("background:white");
    connect(model_, &QAbstractItemModel::modelReset, this, &MakeupPartBar::rebuild);
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top, const QModelIndex& bottom) {
        for (int row = top.row(); row <= bottom.row(); ++row) restyle(row);
        showOpenPart();
    });
    rebuild();
}

void MakeupPartBar::rebuild()
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);
    // Drops only the pointers; the buttons belong to the former strip and live until setWidget
    // below.
    buttons_.clear();
    for (int i = 0; i < model_->rowCount(); ++i) {
        auto* b = new QToolButton(content);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFixedSize(60, 50);
        const int id = model_->part(i).id;
        // The captured id cannot go stale, because a changed id resets the model and the button is
        // made anew.
        connect(b, &QToolButton::clicked, this, [this, id] { emit partTapped(id); });
        row->addWidget(b);
        // Must come before restyle, which looks the button up by row.
        buttons_.push_back(b);
        restyle(i);
    }
    row->addStretch(1);
    setWidget(content);  // deletes the former strip
    kit::scrollSidewaysByWheelAndDrag(this);
    showOpenPart();
}

void MakeupPartBar::restyle(int row)
{
    QToolButton* b = buttons_.value(row);
    if (!b) return;
    const MakeupPartListModel::Part& part = model_->part(row);
    const QString colour = part.on || part.open ? kOnColour : kOffColour;
    b->setStyleSheet(QString("QToolButton{color:%1;font-size:12px;%2}")
                         .arg(colour, part.open ? "background:#f3e3ef;border-radius:6px" : ""));
    b->setText(part.badge ? partButtonTitle(part.id) + QStringLiteral(" ★") : partButtonTitle(part.id));
}

void MakeupPartBar::showOpenPart()
{
    // With no part open the row is -1, value() yields null and the strip stays where it is.
    QToolButton* open = buttons_.value(model_->openRow());
    if (!open) return;
    // Gives a fresh strip its size and button positions now; otherwise the scroll would work from
    // places not yet laid out.
    widget()->adjustSize();
    ensureWidgetVisible(open, 60, 0);
}

}  // namespace lv::makeup
