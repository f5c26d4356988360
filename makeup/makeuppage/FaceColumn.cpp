/*
 * Mirrors the face model as round buttons, with the index in buttons_ equal to the model's row. A
 * reset runs rebuild; a data change restyles the rows named and then calls place, since a closed
 * box has to show another button when the current face changes; opening or closing needs place
 * alone. Taps go the other way: a closed box opens through the model, an open one emits faceTapped
 * and leaves the choice to the listener.
 */
#include "FaceColumn.h"

#include "FaceListModel.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>

namespace lv::makeup {

FaceColumn::FaceColumn(FaceListModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    // A plain QWidget subclass paints its style sheet background only when asked to.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet("background:rgba(255,255,255,200);border-radius:6px");
    connect(model_, &QAbstractItemModel::modelReset, this, &FaceColumn::rebuild);
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top, const QModelIndex& bottom) {
        for (int row = top.row(); row <= bottom.row(); ++row) restyle(row);
        place();
    });
    connect(model_, &FaceListModel::openChanged, this, &FaceColumn::place);
    // The model may hold faces already, and no reset will announce those.
    rebuild();
}

void FaceColumn::rebuild()
{
    qDeleteAll(buttons_);
    buttons_.clear();
    const int n = model_->rowCount();
    for (int i = 0; i < n; ++i) {
        auto* b = new QToolButton(this);
        b->setGeometry(5, 49 * (n - 1 - i) + 5, 34, 34);
        // A row without a thumbnail falls back to its display text, the face's number.
        const QImage thumb = model_->data(model_->index(i), Qt::DecorationRole).value<QImage>();
        if (!thumb.isNull())
            b->setIcon(QIcon(QPixmap::fromImage(thumb)));
        else
            b->setText(model_->data(model_->index(i)).toString());
        b->setIconSize(QSize(32, 32));
        // The row captured here stays right because a reset replaces the buttons. Whether the box
        // is open is asked at the tap.
        connect(b, &QToolButton::clicked, this, [this, i] {
            if (model_->isOpen())
                emit faceTapped(i);
            else
                model_->setOpen(true);
        });
        buttons_.push_back(b);
        restyle(i);
    }
    delete badge_;
    auto* badge = new QLabel(QString::number(n), this);
    badge->setObjectName(QStringLiteral("faceCount"));
    badge->setAlignment(Qt::AlignCenter);
    // The badge covers a corner of the current button; without this a tap there would not reach
    // the button and open the column.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setStyleSheet("background:#d490c3;color:white;border-radius:8px;font-size:12px;font-weight:bold");
    badge->setGeometry(27, 0, 17, 17);
    badge_ = badge;
    place();
}

// Open: every face in its row; closed: the current face in the top place
// with the count over its corner.
void FaceColumn::place()
{
    const int n = buttons_.size();
    const bool open = model_->isOpen();
    for (int i = 0; i < n; ++i) {
        QToolButton* b = buttons_[i];
        const bool current = model_->data(model_->index(i), FaceListModel::CurrentRole).toBool();
        // With three faces open, row 0 sits at y 103, row 1 at 54 and row 2 at 5. Closed, they all
        // share y 5.
        b->setGeometry(5, open ? 49 * (n - 1 - i) + 5 : 5, 34, 34);
        // Also needed to show new buttons: Qt keeps a child hidden when it is added to a parent
        // already on screen.
        b->setVisible(open || current);
    }
    if (badge_) {
        badge_->setVisible(!open && n >= 2);
        badge_->raise();
    }
}

void FaceColumn::restyle(int row)
{
    // value() gives null for a row that has no button, where a plain index would read out of
    // range.
    QToolButton* b = buttons_.value(row);
    if (!b) return;
    const bool current = model_->data(model_->index(row), FaceListModel::CurrentRole).toBool();
    b->setStyleSheet(QString("QToolButton{background:white;border:%1px solid %2;border-radius:17px}")
                         .arg(current ? 2 : 1)
                         .arg(current ? "#d490c3" : "white"));
}

}  // namespace lv::makeup
