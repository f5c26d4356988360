#pragma once
// The front door of the community: two tabs (0 the course feed, 1 the
// interest groups), the unread-message badge of the me button, and the
// profile request that lets the manager refresh the badge.
#include "server/lvs_manager.h"

#include <QObject>

namespace lv::shell {
class Analytics;
}

namespace lv::community {

// The badge: below 10 the number ("%d", hidden at 0), from 10 on "N".
struct BadgeText {
    QString text;
    bool visible = false;
};
BadgeText badgeFor(int number);

class SocialEntranceViewModel : public QObject {
    Q_OBJECT
public:
    // type 0 or 1 opens on that tab; any other value on tab 1.
    SocialEntranceViewModel(server::LVSManager* manager, shell::Analytics* analytics, int type = 1,
                            QObject* parent = nullptr);
    ~SocialEntranceViewModel() override;

    int currentTab() const { return current_; }
    int32_t userInfoTask() const { return userInfoTask_; }
    BadgeText badge() const;

    // The view loaded: the profile request (signed in only).
    void load();
    // The segmented control chose `index`: true when the tab changes.
    bool selectTab(int index);

signals:
    void badgeChanged(lv::community::BadgeText badge);

private:
    void endUserInfo();

    server::LVSManager* manager_;
    shell::Analytics* analytics_;
    int current_ = 1;
    int32_t userInfoTask_ = -1;
};

}  // namespace lv::community
