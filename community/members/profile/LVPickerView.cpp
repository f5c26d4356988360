/*
 * Shows the picker model as up to three list wheels in a panel at the bottom of a dimmed overlay
 * on the host widget. A row change goes to the model first, then every wheel is refilled from it,
 * because one choice can change another wheel's rows. The done button emits the confirmed texts
 * and the type, while cancel or a press outside the panel just hides the overlay.
 */
#include "profile/LVPickerView.h"

#include "kit/Assets.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace lv::members {

LVPickerView::LVPickerView(QWidget* host, LVPickerModel model) : QWidget(host), model_(std::move(model))
{
    // The size is taken from the host once, here, and the panel and bar are laid out from it, so
    // the host needs its final size before construction.
    setGeometry(host->rect());
    container_ = new QWidget(this);
    container_->setGeometry(0, height() - kWheelHeight - 44, width(), kWheelHeight + 44);
    container_->setAttribute(Qt::WA_StyledBackground);
    container_->setStyleSheet(QStringLiteral("background:white;"));
    auto* bar = new QWidget(container_);
    bar->setGeometry(0, 0, width(), 44);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("background:#f7f7f5;border-bottom:1px solid #dedede;"));
    auto* cancel = new QPushButton(kit::tr(QStringLiteral("Cancel")), bar);
    cancel->setGeometry(8, 7, 70, 30);
    cancel->setStyleSheet(QStringLiteral("QPushButton{border:none;color:#666666;font-size:16px;}"));
    auto* done = new QPushButton(kit::tr(QStringLiteral("确定")), bar);
    done->setObjectName(QStringLiteral("confirm"));
    done->setGeometry(width() - 78, 7, 70, 30);
    done->setStyleSheet(QStringLiteral("QPushButton{border:none;color:#d490c3;font-size:16px;font-weight:bold;}"));
    connect(cancel, &QPushButton::clicked, this, &LVPickerView::hidden);
    connect(done, &QPushButton::clicked, this, &LVPickerView::confirmTheSelected);
    for (int c = 0; c < 3; ++c) {
        auto* w = new QListWidget(container_);
        w->setStyleSheet(QStringLiteral("QListWidget{border:none;font-size:17px;}"
                                        "QListWidget::item{height:36px;}"
                                        "QListWidget::item:selected{background:#f2e4ee;color:#333333;}"));
        w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(w, &QListWidget::currentRowChanged, this, [this, c](int row) {
            // Refilling a wheel changes its current row and would land here again; the flag stops
            // that from overwriting the model. A negative row means the list has no current item.
            if (reloading_ || row < 0) return;
            model_.selectRow(row, c);
            reloadWheels();
        });
        wheels_[c] = w;
    }
    // An explicit hide keeps the overlay from appearing together with its host before show is
    // called.
    QWidget::hide();
}

void LVPickerView::reloadWheels()
{
    reloading_ = true;
    const int n = model_.numberOfComponents();
    // Before a type is set the model has 0 components, so the division must be avoided.
    const int w = n > 0 ? width() / n : width();
    for (int c = 0; c < 3; ++c) {
        QListWidget* wheel = wheels_[c];
        wheel->setVisible(c < n);
        if (c >= n) continue;
        wheel->setGeometry(c * w, 44, w, kWheelHeight);
        QStringList titles;
        // Only the displayed text is translated; the model is addressed by row, so its own titles
        // stay untranslated.
        for (int r = 0; r < model_.numberOfRows(c); ++r) titles << kit::tr(model_.title(r, c));
        QStringList shown;
        for (int r = 0; r < wheel->count(); ++r) shown << wheel->item(r)->text();
        // Refills only when the titles differ. The wheel being used keeps its own titles, so it
        // isn't cleared inside its own signal; moving from month 1 to 4 rebuilds just the day
        // wheel.
        if (shown != titles) {
            wheel->clear();
            wheel->addItems(titles);
            for (int r = 0; r < wheel->count(); ++r) wheel->item(r)->setTextAlignment(Qt::AlignCenter);
        }
        const int row = model_.selectedRow(c);
        wheel->setCurrentRow(row);
        // An empty wheel still reports row 0 but has no item there, hence the null check.
        if (auto* item = wheel->item(row)) wheel->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    }
    reloading_ = false;
}

void LVPickerView::show(int type)
{
    // The model must switch type first, as reloadWheels takes the number of wheels, titles and
    // rows from it.
    model_.show(type);
    QWidget::show();
    raise();
    reloadWheels();
}

void LVPickerView::hidden()
{
    QWidget::hide();
}

void LVPickerView::confirmTheSelected()
{
    emit pickerViewSelected(model_.confirm(), model_.type());
    hidden();
}

void LVPickerView::mousePressEvent(QMouseEvent* e)
{
    // Presses that the panel's plain areas don't handle propagate up to here, so the position is
    // checked to keep them from closing the picker.
    if (!container_->geometry().contains(e->position().toPoint())) hidden();
}

void LVPickerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Alpha 51 of 255 darkens the host by 20 percent while leaving it visible.
    p.fillRect(rect(), QColor(0, 0, 0, 51));
}

}  // namespace lv::members
