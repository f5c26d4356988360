#pragma once
// Named notifications ("Class.Event") with a sender object and user info,
// delivered synchronously on the posting thread. Services speak through typed
// Qt signals; one small notice object per service posts the names here, for
// code that must observe them by name. Each AppContext has its own center.
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lv {

struct Notification {
    QString name;
    const void* object = nullptr;  // the sender; compared by identity only
    QVariantMap userInfo;
};

using ObserverId = quint64;

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // Observes `name` (empty: every name) from `object` (null: any sender).
    // Returns an id for removeObserver().
    ObserverId addObserver(const QString& name, const void* object, Handler handler);
    void removeObserver(ObserverId id);
    // Removes every observer registered with this owner tag.
    ObserverId addObserver(const void* owner, const QString& name, const void* object, Handler handler);
    void removeObserversOwnedBy(const void* owner);

    // Calls every matching observer on this thread, in registration order,
    // before returning. Observers may add or remove observers while called.
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& n) { post(n.name, n.object, n.userInfo); }

private:
    struct Entry {
        ObserverId id;
        const void* owner;
        QString name;
        const void* object;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<bool> alive;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    ObserverId nextId_ = 1;
};

// Removes its observer when destroyed.
class ScopedObserver {
public:
    ScopedObserver() = default;
    ScopedObserver(NotificationCenter& c, ObserverId id) : center_(&c), id_(id) {}
    ScopedObserver(ScopedObserver&& o) noexcept : center_(o.center_), id_(o.id_) { o.center_ = nullptr; }
    ScopedObserver& operator=(ScopedObserver&& o) noexcept
    {
        reset();
        center_ = o.center_;
        id_ = o.id_;
        o.center_ = nullptr;
        return *this;
    }
    ~ScopedObserver() { reset(); }
    void reset()
    {
        if (center_) center_->removeObserver(id_);
        center_ = nullptr;
    }

private:
    NotificationCenter* center_ = nullptr;
    ObserverId id_ = 0;
};

}  // namespace lv
