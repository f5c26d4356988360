#pragma once
// Network reachability: none (0), Wi-Fi (1) or cellular (2), with change
// notifications "Reachability.Changed" (object: the monitor, user info
// {"status": int}) posted on the main queue while the notifier runs.
//
// The system monitor asks Qt's network information backend when one loads and
// otherwise looks at the network interfaces (any interface that is up, not a
// loopback and has an address counts as Wi-Fi; "wwan*"/"ppp*"/"rmnet*" as
// cellular). Tests install a FakeReachability with Reachability::setShared().
#include "platform/dispatch.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace lv {

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    static inline const QString kChangedNotification = QStringLiteral("Reachability.Changed");

    virtual ~Reachability();
    virtual NetworkStatus currentStatus() const = 0;
    bool isReachable() const { return currentStatus() != NetworkStatus::NotReachable; }
    bool isReachableViaWiFi() const { return currentStatus() == NetworkStatus::ReachableViaWiFi; }

    // Starts or stops posting change notifications (polling every `interval` seconds).
    virtual void startNotifier();
    virtual void stopNotifier();
    bool notifierRunning() const { return running_.load(); }

    // The process-wide monitor (the system one unless a test installed another).
    static std::shared_ptr<Reachability> shared();
    static void setShared(std::shared_ptr<Reachability> r);

protected:
    // Posts the change notification when `s` differs from the last status seen.
    void noteStatus(NetworkStatus s);
    // Records `s` as the last status seen without posting.
    void primeStatus(NetworkStatus s);
    double interval_ = 2.0;

private:
    void poll();
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    int lastStatus_ = -1;
    DelayedCall pending_;
};

class SystemReachability : public Reachability {
public:
    NetworkStatus currentStatus() const override;
};

class FakeReachability : public Reachability {
public:
    explicit FakeReachability(NetworkStatus s = NetworkStatus::ReachableViaWiFi) : status_(int(s)) {}
    NetworkStatus currentStatus() const override { return NetworkStatus(status_.load()); }
    // Changes the status and, while the notifier runs, posts the notification at once.
    void setStatus(NetworkStatus s);
    void startNotifier() override;
    void stopNotifier() override;
private:
    std::atomic<int> status_;
    std::atomic<bool> fakeRunning_{false};
};

} // namespace lv
