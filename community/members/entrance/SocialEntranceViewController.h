#pragma once
// The community entrance: the "话题" (course feed) and "小组" (interest
// groups) tabs in the bar, the me button with its unread badge and the home
// button. The tab screens come from the program (makeTab).
#include "SocialEntranceViewModel.h"

#include "base/BaseViewController.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPointer>

#include <functional>

namespace lv::shell {
class ScreenRouter;
}

namespace lv::community {

class SocialEntranceViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    struct Services {
        server::LVSManager* manager = nullptr;
        shell::Analytics* analytics = nullptr;
        shell::ScreenRouter* router = nullptr;  // the me button's screen
        // The screen of tab 0 (course feed) or 1 (interest groups), or null.
        std::function<kit::ViewController*(int index)> makeTab;
    };
    SocialEntranceViewController(Services services, int type = 1, QWidget* parent = nullptr);
    ~SocialEntranceViewController() override;

    SocialEntranceViewModel* viewModel() const { return vm_; }
    kit::ViewController* tab(int index) const { return index == 0 || index == 1 ? tabs_[index] : nullptr; }
    QLabel* badgeLabel() const { return badge_; }
    void tabClicked(int index);

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showBadge(const BadgeText& b);
    void installBarControls();

    Services s_;
    SocialEntranceViewModel* vm_;
    QPointer<kit::ViewController> tabs_[2];
    QPointer<QWidget> segments_;
    QPointer<QWidget> me_;
    QPointer<QLabel> badge_;
};

}  // namespace lv::community
