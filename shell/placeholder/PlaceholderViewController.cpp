#include "placeholder/PlaceholderViewController.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lv::shell {

PlaceholderViewController::PlaceholderViewController(const QString& screen, QWidget* parent)
    : BaseViewController(parent), screen_(screen)
{
    setTitle(screen);
    setBackBarButtonItem();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, kit::kNavigationHeight + 24, 24, 24);
    auto* name = new QLabel(screen, this);
    QFont f = name->font();
    f.setPixelSize(18);
    f.setBold(true);
    name->setFont(f);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    auto* note = new QLabel(kit::tr("placeholder_not_built"), this);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setStyleSheet("color: #666666; font-size: 15px;");
    v->addStretch();
    v->addWidget(name);
    v->addSpacing(12);
    v->addWidget(note);
    v->addStretch();
    resize(kit::kScreenWidth, kit::kScreenHeight);
}

}  // namespace lv::shell
