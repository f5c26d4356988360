#include "platform/reachability.h"
#include "platform/notification_center.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QNetworkInterface>

namespace lv {

namespace {
std::mutex g_sharedMutex;
std::shared_ptr<Reachability> g_shared;

NetworkStatus statusFromInterfaces() {
    NetworkStatus best = NetworkStatus::NotReachable;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        auto f = i.flags();
        if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning) ||
            (f & QNetworkInterface::IsLoopBack))
            continue;
        if (i.addressEntries().isEmpty()) continue;
        QString n = i.name();
        if (n.startsWith("wwan") || n.startsWith("ppp") || n.startsWith("rmnet")) {
            if (best == NetworkStatus::NotReachable) best = NetworkStatus::ReachableViaWWAN;
        } else {
            return NetworkStatus::ReachableViaWiFi;
        }
    }
    return best;
}
} // namespace

Reachability::~Reachability() { pending_.cancel(); }

std::shared_ptr<Reachability> Reachability::shared() {
    std::lock_guard<std::mutex> lk(g_sharedMutex);
    if (!g_shared) g_shared = std::make_shared<SystemReachability>();
    return g_shared;
}

void Reachability::setShared(std::shared_ptr<Reachability> r) {
    std::lock_guard<std::mutex> lk(g_sharedMutex);
    g_shared = std::move(r);
}

void Reachability::noteStatus(NetworkStatus s) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (lastStatus_ == int(s)) return;
        lastStatus_ = int(s);
    }
    NotificationCenter::defaultCenter().postOnMain(kChangedNotification, this, {{"status", int(s)}});
}

void Reachability::primeStatus(NetworkStatus s) {
    std::lock_guard<std::mutex> lk(mutex_);
    lastStatus_ = int(s);
}

void Reachability::startNotifier() {
    if (running_.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        lastStatus_ = int(currentStatus());
    }
    poll();
}

void Reachability::stopNotifier() {
    running_ = false;
    std::lock_guard<std::mutex> lk(mutex_);
    pending_.cancel();
}

void Reachability::poll() {
    std::weak_ptr<Reachability> weak = weak_from_this();
    std::lock_guard<std::mutex> lk(mutex_);
    pending_ = DispatchQueue::global()->after(interval_, [weak] {
        auto self = weak.lock();
        if (!self || !self->running_) return;
        self->noteStatus(self->currentStatus());
        self->poll();
    });
}

NetworkStatus SystemReachability::currentStatus() const {
    static std::once_flag once;
    static bool backend = false;
    if (QCoreApplication::instance()) {
        std::call_once(once, [] { backend = QNetworkInformation::loadDefaultBackend(); });
        if (backend) {
            if (QNetworkInformation* ni = QNetworkInformation::instance()) {
                switch (ni->reachability()) {
                case QNetworkInformation::Reachability::Disconnected: return NetworkStatus::NotReachable;
                case QNetworkInformation::Reachability::Online:
                    return ni->transportMedium() == QNetworkInformation::TransportMedium::Cellular
                               ? NetworkStatus::ReachableViaWWAN
                               : NetworkStatus::ReachableViaWiFi;
                default: break;  // unknown, local or site: look at the interfaces
                }
            }
        }
    }
    return statusFromInterfaces();
}

void FakeReachability::setStatus(NetworkStatus s) {
    status_ = int(s);
    if (fakeRunning_) noteStatus(s);
}

void FakeReachability::startNotifier() {
    if (fakeRunning_.exchange(true)) return;
    primeStatus(currentStatus());
}

void FakeReachability::stopNotifier() { fakeRunning_ = false; }

} // namespace lv
