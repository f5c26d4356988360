/*
 * Hosts two tab screens, switched by a segmented control that sits in the navigation bar next to a
 * me button with a badge. The view model keeps the current tab and the badge, while the tab
 * widgets come from the makeTab service on first use and are then kept. The bar controls are
 * children of the bar, not of this screen, so they are built or shown on each appearance, hidden
 * on each disappearance and deleted in the destructor.
 */
#include "SocialEntranceViewController.h"

#include "delegate/ScreenRouter.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace lv::community {

SocialEntranceViewController::SocialEntranceViewController(Services services, int type, QWidget* parent)
    : shell::BaseViewController(parent), s_(std::move(services))
{
    setPageViews(s_.analytics);
    vm_ = new SocialEntranceViewModel(s_.manager, s_.analytics, type, this);
    // The home button on the right (the me button takes the left).
    setRightButtons({kit::BarButton{{}, QStringLiteral("home_icon"), {44, 44}, {}, 0, [this] { backAction(); }}});
    // Connected before load(), so a badge change during loading is not lost.
    connect(vm_, &SocialEntranceViewModel::badgeChanged, this, [this](BadgeText b) { showBadge(b); });
    vm_->load();
    const int first = vm_->currentTab();
    // Only the current tab is made now; the other waits for its first click in tabClicked.
    if (s_.makeTab) tabs_[first] = s_.makeTab(first);
    if (tabs_[first]) {
        tabs_[first]->setParent(this);
        tabs_[first]->setGeometry(rect());
        tabs_[first]->show();
    }
}

SocialEntranceViewController::~SocialEntranceViewController()
{
    // The bar is the parent of both controls, so destroying this screen would not remove them.
    if (segments_) segments_->deleteLater();
    if (me_) me_->deleteLater();
}

void SocialEntranceViewController::resizeEvent(QResizeEvent* e)
{
    shell::BaseViewController::resizeEvent(e);
    // Hidden tabs are resized too, so they already fit when shown.
    for (auto& t : tabs_)
        if (t) t->setGeometry(rect());
}

void SocialEntranceViewController::installBarControls()
{
    auto* nav = navigationController();
    // Without a navigation controller there is no bar yet; the next appearance tries again.
    if (!nav) return;
    QWidget* bar = nav->bar();
    if (!segments_) {
        auto* box = new QWidget(bar);
        // Centres a 150x29 box in a bar 44 high: a bar 320 wide gives x = 85 and y = 7.
        box->setGeometry((bar->width() - 150) / 2, (44 - 29) / 2, 150, 29);
        box->setStyleSheet(QStringLiteral("QWidget{border:1px solid #d490c3;border-radius:5px;background:white;}"));
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* group = new QButtonGroup(box);
        const QStringList names{kit::tr(QStringLiteral("话题")), kit::tr(QStringLiteral("小组"))};
        for (int i = 0; i < 2; ++i) {
            auto* b = new QPushButton(names[i], box);
            b->setCheckable(true);
            b->setChecked(i == vm_->currentTab());
            b->setStyleSheet(
                QStringLiteral("QPushButton{border:none;border-radius:0;font-size:14px;color:#666666;background:white;}"
                               "QPushButton:checked{color:white;background:#d490c3;}"));
            // The button id is the tab index that tabClicked receives.
            group->addButton(b, i);
            layout->addWidget(b);
        }
        // idClicked reports user clicks only, so the setChecked calls above do not switch tabs.
        connect(group, &QButtonGroup::idClicked, this, &SocialEntranceViewController::tabClicked);
        segments_ = box;
    }
    if (!me_) {
        auto* me = new QPushButton(bar);
        me->setObjectName(QStringLiteral("meButton"));
        me->setGeometry(4, 2, 40, 40);
        const QPixmap icon = kit::image(QStringLiteral("icon_my"));
        if (icon.isNull())
            me->setText(kit::tr(QStringLiteral("我"))),
                me->setStyleSheet(QStringLiteral("color:#666666;font-size:15px;border:none;"));
        else
            me->setIcon(QIcon(icon)), me->setFlat(true);
        connect(me, &QPushButton::clicked, this, [this] {
            if (s_.router && navigationController())
                s_.router->open(navigationController(),
                                shell::ScreenRequest(QStringLiteral("SocialAccountViewController")));
        });
        badge_ = new QLabel(me);
        // Puts the centre of the 12-pixel badge at (32, 11) in the button. As a child of the
        // button it is hidden and deleted with it.
        badge_->setGeometry(40 - 8 - 6, 11 - 6, 12, 12);
        badge_->setAlignment(Qt::AlignCenter);
        badge_->setStyleSheet(
            QStringLiteral("background:red;color:white;font-size:11px;border-radius:6px;border:none;"));
        me_ = me;
    }
    // Catches up with badge changes that came before the label existed, which showBadge ignores.
    showBadge(vm_->badge());
    segments_->show();
    me_->show();
}

void SocialEntranceViewController::showBadge(const BadgeText& b)
{
    if (!badge_) return;
    badge_->setText(b.text);
    badge_->setVisible(b.visible);
}

void SocialEntranceViewController::viewWillAppear(bool animated)
{
    shell::BaseViewController::viewWillAppear(animated);
    installBarControls();
    for (auto& t : tabs_)
        if (t && t->isVisible()) t->viewWillAppear(animated);
}

void SocialEntranceViewController::viewWillDisappear(bool animated)
{
    // Left visible, the controls would stay in the bar after this screen is gone.
    if (segments_) segments_->hide();
    if (me_) me_->hide();
    for (auto& t : tabs_)
        if (t && t->isVisible()) t->viewWillDisappear(animated);
    shell::BaseViewController::viewWillDisappear(animated);
}

void SocialEntranceViewController::tabClicked(int index)
{
    // Read before selectTab, because the old tab is still needed for hiding at the end.
    const int old = vm_->currentTab();
    if (index == old || (index != 0 && index != 1)) return;
    // The tab is made before the view model switches, so a missing widget leaves the old tab
    // selected and on screen.
    if (!tabs_[index] && s_.makeTab) tabs_[index] = s_.makeTab(index);
    if (!tabs_[index]) return;
    if (!vm_->selectTab(index)) return;
    tabs_[index]->setParent(this);
    tabs_[index]->setGeometry(rect());
    tabs_[index]->show();
    tabs_[index]->raise();
    // Hidden last, once the new tab already covers it, so no empty area shows in between.
    if (tabs_[old]) tabs_[old]->hide();
}

}  // namespace lv::community
