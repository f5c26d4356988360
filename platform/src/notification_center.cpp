/*
 * Keeps a list of observers and calls the matching ones, in the order they were added, on the
 * thread that posts. post copies the targets under the mutex and calls them without it, so a
 * handler may itself add, remove or post. An observer added meanwhile gets the next post, not this
 * one.
 */
#include "platform/notification_center.h"

namespace lv {

ObserverId NotificationCenter::addObserver(const QString& name, const void* object, Handler handler)
{
    return addObserver(nullptr, name, object, std::move(handler));
}

ObserverId NotificationCenter::addObserver(const void* owner, const QString& name, const void* object, Handler handler)
{
    std::lock_guard<std::mutex> lk(mutex_);
    ObserverId id = nextId_++;
    // The handler and the flag are shared so that a delivery under way can still use them after
    // the entry is erased.
    entries_.push_back(
        {id, owner, name, object, std::make_shared<Handler>(std::move(handler)), std::make_shared<bool>(true)});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::lock_guard<std::mutex> lk(mutex_);
    std::erase_if(entries_, [id](Entry& e) {
        if (e.id != id) return false;
        *e.alive = false;
        return true;
    });
}

void NotificationCenter::removeObserversOwnedBy(const void* owner)
{
    // Observers added without an owner store null, so a null owner here would remove them
    // together.
    if (!owner) return;
    std::lock_guard<std::mutex> lk(mutex_);
    std::erase_if(entries_, [owner](Entry& e) {
        if (e.owner != owner) return false;
        *e.alive = false;
        return true;
    });
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    std::vector<std::pair<std::shared_ptr<Handler>, std::shared_ptr<bool>>> targets;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        for (const Entry& e : entries_) {
            // An empty name or a null object in the entry matches whatever is posted.
            if (!e.name.isEmpty() && e.name != name) continue;
            if (e.object && e.object != object) continue;
            targets.emplace_back(e.handler, e.alive);
        }
    }
    Notification n{name, object, userInfo};
    for (auto& [handler, alive] : targets) {
        // An observer removed by an earlier one in this delivery is skipped.
        bool stillAlive;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            stillAlive = *alive;
        }
        if (stillAlive) (*handler)(n);
    }
}

}  // namespace lv
