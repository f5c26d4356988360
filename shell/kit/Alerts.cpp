#include "kit/Alerts.h"

#include "kit/Metrics.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv::kit {

void AlertRegistry::add(AlertView* alert)
{
    alerts_.removeAll(nullptr);
    alerts_.append(alert);
    connect(alert, &AlertView::dismissed, this, [this, alert] { alerts_.removeAll(alert); });
}

QVector<AlertView*> AlertRegistry::shown() const
{
    QVector<AlertView*> out;
    for (const auto& a : alerts_)
        if (a) out.append(a);
    return out;
}

void AlertRegistry::dismissAll()
{
    for (AlertView* a : shown()) a->dismiss();
    alerts_.clear();
}

AlertView::AlertView(const QString& title, const QString& message, const QString& cancelTitle,
                     const QStringList& otherTitles, QWidget* parent)
    : QWidget(parent), title_(title), message_(message)
{
    titles_.append(cancelTitle);
    for (const QString& t : otherTitles) {
        if (t.isEmpty()) break;
        titles_.append(t);
    }
    if (titles_.first().isEmpty() && titles_.size() == 1) titles_[0] = QStringLiteral("OK");

    box_ = new QWidget(this);
    box_->setObjectName("alertBox");
    box_->setStyleSheet("#alertBox { background: #f7f7f7; border-radius: 10px; }"
                        "QLabel { color: #222222; background: transparent; }"
                        "QPushButton { border: none; border-top: 1px solid #d0d0d0; color: #d490c3;"
                        " font-size: 16px; min-height: 42px; background: transparent; }");
    auto* v = new QVBoxLayout(box_);
    v->setContentsMargins(0, 16, 0, 0);
    v->setSpacing(6);
    if (!title.isEmpty()) {
        auto* t = new QLabel(title, box_);
        QFont f = t->font();
        f.setPixelSize(17);
        f.setBold(true);
        t->setFont(f);
        t->setAlignment(Qt::AlignCenter);
        t->setWordWrap(true);
        t->setContentsMargins(14, 0, 14, 0);
        v->addWidget(t);
    }
    if (!message.isEmpty()) {
        auto* m = new QLabel(message, box_);
        QFont f = m->font();
        f.setPixelSize(14);
        m->setFont(f);
        m->setAlignment(Qt::AlignCenter);
        m->setWordWrap(true);
        m->setContentsMargins(14, 0, 14, 8);
        v->addWidget(m);
    }
    // Two buttons side by side (cancel left); more stack with cancel last.
    auto makeButton = [this](int index) {
        auto* b = new QPushButton(titles_[index], box_);
        connect(b, &QPushButton::clicked, this, [this, index] { press(index); });
        return b;
    };
    if (titles_.size() == 2) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(makeButton(0));
        row->addWidget(makeButton(1));
        v->addLayout(row);
    } else {
        for (int i = 1; i < titles_.size(); ++i) v->addWidget(makeButton(i));
        v->addWidget(makeButton(0));
    }
    box_->setFixedWidth(270);
    hide();
}

void AlertView::showIn(QWidget* host, AlertRegistry* registry)
{
    QWidget* win = host ? host->window() : nullptr;
    if (win) {
        setParent(win);
        win->installEventFilter(this);
        setGeometry(win->rect());
    } else {
        resize(kScreenWidth, kScreenHeight);
    }
    box_->adjustSize();
    // Wrapped titles and messages take the height their lines need at the box's width.
    if (QLayout* l = box_->layout(); l && l->hasHeightForWidth())
        box_->resize(box_->width(), std::max(box_->height(), l->totalHeightForWidth(box_->width())));
    box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
    if (registry) registry->add(this);
    show();
    raise();
}

bool AlertView::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Resize && o == parentWidget()) {
        setGeometry(parentWidget()->rect());
        box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
    }
    return false;
}

void AlertView::press(int index)
{
    if (index < 0 || index >= titles_.size()) return;
    emit clicked(index);
    dismiss();
}

void AlertView::dismiss()
{
    if (done_) return;
    done_ = true;
    hide();
    emit dismissed();
    deleteLater();
}

void AlertView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 100));
}

}  // namespace lv::kit
