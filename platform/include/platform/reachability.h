#pragma once
// Network reachability: none (0), Wi-Fi (1) or cellular (2).
//
// A Reachability is a QObject with the status as a property; while its
// notifier runs it signals every change (statusChanged). ReachabilityNotice
// posts those changes by name ("Reachability.Changed", object: the monitor,
// user info {"status": int}) for code that observes notifications.
//
// The system monitor asks Qt's network information backend when one loads and
// otherwise looks at the network interfaces (any interface that is up, not a
// loopback and has an address counts as Wi-Fi; "wwan*"/"ppp*"/"rmnet*" as
// cellular), polling every pollInterval() seconds while the notifier runs.
#include <QObject>
#include <QString>
#include <QTimer>

namespace lv {

class NotificationCenter;

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

class Reachability : public QObject {
    Q_OBJECT
    Q_PROPERTY(int status READ statusCode NOTIFY statusChanged)
public:
    static inline const QString kChangedNotification = QStringLiteral("Reachability.Changed");

    explicit Reachability(QObject* parent = nullptr);
    ~Reachability() override;

    virtual NetworkStatus currentStatus() const = 0;
    int statusCode() const { return int(currentStatus()); }
    bool isReachable() const { return currentStatus() != NetworkStatus::NotReachable; }
    bool isReachableViaWiFi() const { return currentStatus() == NetworkStatus::ReachableViaWiFi; }

    // Starts or stops signalling changes.
    virtual void startNotifier();
    virtual void stopNotifier();
    bool notifierRunning() const { return running_; }
    double pollInterval() const { return pollTimer_.interval() / 1000.0; }

signals:
    void statusChanged(lv::NetworkStatus status);

protected:
    // Signals the change when `s` differs from the last status seen.
    void noteStatus(NetworkStatus s);
    // Polls currentStatus() while the notifier runs (the system monitor does).
    void setPolling(bool on) { polling_ = on; }

private:
    bool running_ = false;
    bool polling_ = false;
    int lastStatus_ = -1;
    QTimer pollTimer_;
};

class SystemReachability : public Reachability {
    Q_OBJECT
public:
    explicit SystemReachability(QObject* parent = nullptr);
    NetworkStatus currentStatus() const override;
};

// Posts the changes of a monitor as "Reachability.Changed" on a notification
// center (which must outlive it), for as long as both live.
class ReachabilityNotice : public QObject {
    Q_OBJECT
public:
    ReachabilityNotice(Reachability* monitor, NotificationCenter* center, QObject* parent = nullptr);
};

}  // namespace lv
