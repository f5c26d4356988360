/*
 * Lays out a bold title and a grey note in a centred column, once, in the constructor. titleOf()
 * turns the screen name into a display title, which serves both setTitle() and the label on the
 * page, while screen_ keeps the name as given.
 */
#include "placeholder/PlaceholderViewController.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lv::shell {

QString PlaceholderViewController::titleOf(const QString& screen)
{
    // "screen_<class name>" in the string table, else the plain "coming soon".
    const QString key = QStringLiteral("screen_") + screen;
    const QString title = kit::tr(key);
    // A result equal to the key is taken to mean that the table has no entry, so the raw key never
    // reaches the user.
    return title == key || title.isEmpty() ? kit::tr(QStringLiteral("placeholder_title")) : title;
}

PlaceholderViewController::PlaceholderViewController(const QString& screen, QWidget* parent)
    : BaseViewController(parent), screen_(screen)
{
    const QString title = titleOf(screen);
    setTitle(title);
    setBackBarButtonItem();
    auto* v = new QVBoxLayout(this);
    // The page runs under the navigation bar, so the top margin adds the bar's height.
    v->setContentsMargins(24, kit::kNavigationHeight + 24, 24, 24);
    auto* name = new QLabel(title, this);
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
    // This stretch and the equal one at the end centre the column vertically.
    v->addStretch();
    v->addWidget(name);
    v->addSpacing(12);
    v->addWidget(note);
    v->addStretch();
    resize(kit::kScreenWidth, kit::kScreenHeight);
}

}  // namespace lv::shell
