#pragma once
// Named notifications ("Class.Event") with a sender object and user info,
// delivered synchronously on the posting thread, and observable properties.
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

    static NotificationCenter& defaultCenter();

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
    ScopedObserver& operator=(ScopedObserver&& o) noexcept {
        reset(); center_ = o.center_; id_ = o.id_; o.center_ = nullptr; return *this;
    }
    ~ScopedObserver() { reset(); }
    void reset() { if (center_) center_->removeObserver(id_); center_ = nullptr; }
private:
    NotificationCenter* center_ = nullptr;
    ObserverId id_ = 0;
};

// A value with change observers (key-value observation of one property).
// Observers are called on the setting thread after the value changed, with
// the old and new value; every set() notifies, as key-value observation does.
template <class T>
class Observable {
public:
    using Observer = std::function<void(const T& oldValue, const T& newValue)>;
    Observable() = default;
    explicit Observable(T v) : value_(std::move(v)) {}

    T get() const { std::lock_guard<std::mutex> lk(mutex_); return value_; }
    void set(T v) {
        T old;
        std::vector<std::shared_ptr<Observer>> obs;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            old = value_;
            value_ = std::move(v);
            for (auto& o : observers_) obs.push_back(o.second);
        }
        T now = get();
        for (auto& o : obs) (*o)(old, now);
    }
    int observe(Observer o) {
        std::lock_guard<std::mutex> lk(mutex_);
        int id = nextId_++;
        observers_.emplace_back(id, std::make_shared<Observer>(std::move(o)));
        return id;
    }
    void unobserve(int id) {
        std::lock_guard<std::mutex> lk(mutex_);
        std::erase_if(observers_, [id](const auto& p) { return p.first == id; });
    }
private:
    mutable std::mutex mutex_;
    T value_{};
    std::vector<std::pair<int, std::shared_ptr<Observer>>> observers_;
    int nextId_ = 1;
};

} // namespace lv
