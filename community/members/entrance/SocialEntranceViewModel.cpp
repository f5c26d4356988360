/*
 * Holds the chosen entrance tab, turns the manager's unread count into badge text and follows one
 * profile request by its task id. The constructor subscribes to the manager, so a changed count
 * goes out as badgeChanged. load() stores the id of the request, and its completion or its removal
 * sets that id back to -1.
 */
#include "SocialEntranceViewModel.h"

#include "services/ShellPorts.h"

namespace lv::community {

BadgeText badgeFor(int n)
{
    if (n >= 10) return {QStringLiteral("N"), true};
    return {QString::number(n), n != 0};
}

SocialEntranceViewModel::SocialEntranceViewModel(server::LVSManager* manager, shell::Analytics* analytics, int type,
                                                 QObject* parent)
    : QObject(parent), manager_(manager), analytics_(analytics), current_(type == 0 || type == 1 ? type : 1)
{
    if (analytics_) analytics_->event(QStringLiteral("school_display"));
    if (manager_) {
        // The number in the signal is ignored; badge() reads the count from the manager again.
        connect(manager_, &server::LVSManager::messageBadgeNumberChanged, this,
                [this](int) { emit badgeChanged(badge()); });
        // The id must be positive because 0 and -1 both mean that no request is running.
        const auto ends = [this](server::LVSTaskPtr t) {
            if (t && userInfoTask_ > 0 && t->tid() == userInfoTask_) endUserInfo();
        };
        connect(manager_, &server::LVSManager::taskCompleted, this,
                [ends](server::LVSTaskPtr t, server::LVSTaskResponsePtr) { ends(t); });
        connect(manager_, &server::LVSManager::taskRemoved, this, ends);
    }
}

SocialEntranceViewModel::~SocialEntranceViewModel() = default;

BadgeText SocialEntranceViewModel::badge() const
{
    return badgeFor(manager_ ? manager_->messageBadgeNumber() : 0);
}

void SocialEntranceViewModel::load()
{
    if (!manager_) return;
    const auto r = manager_->userProfile();
    userInfoTask_ = r ? r->taskId : 0;
}

void SocialEntranceViewModel::endUserInfo()
{
    userInfoTask_ = -1;
}

bool SocialEntranceViewModel::selectTab(int index)
{
    // Choosing the current tab again stops here, before the event, so analytics counts changes and
    // not taps.
    if (index == current_ || (index != 0 && index != 1)) return false;
    if (analytics_) analytics_->event(index == 0 ? QStringLiteral("school_recommend") : QStringLiteral("school_group"));
    current_ = index;
    return true;
}

}  // namespace lv::community
