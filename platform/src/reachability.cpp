/*
 * Tells whether the network is reachable and over which kind of link, and reports changes.
 * Reachability polls currentStatus() on a timer while started, and noteStatus emits statusChanged
 * only when the value differs from the last one. SystemReachability answers from Qt's network
 * information and falls back to the list of interfaces. ReachabilityNotice passes the signal on to
 * a notification center.
 */
#include "platform/reachability.h"
#include "platform/notification_center.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QPointer>

#include <mutex>

namespace lv {

namespace {
NetworkStatus statusFromInterfaces()
{
    NetworkStatus best = NetworkStatus::NotReachable;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        auto f = i.flags();
        if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning) ||
            (f & QNetworkInterface::IsLoopBack))
            continue;
        if (i.addressEntries().isEmpty()) continue;
        QString n = i.name();
        if (n.startsWith("wwan") || n.startsWith("ppp") || n.startsWith("rmnet")) {
            // Cellular is only remembered, because a later interface may be better. Any other
            // usable one, wired included, ends the search as WiFi.
            if (best == NetworkStatus::NotReachable) best = NetworkStatus::ReachableViaWWAN;
        } else {
            return NetworkStatus::ReachableViaWiFi;
        }
    }
    return best;
}
}  // namespace

Reachability::Reachability(QObject* parent) : QObject(parent)
{
    pollTimer_.setInterval(2000);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { noteStatus(currentStatus()); });
}

Reachability::~Reachability() = default;

void Reachability::noteStatus(NetworkStatus s)
{
    if (!running_ || lastStatus_ == int(s)) return;
    lastStatus_ = int(s);
    emit statusChanged(s);
}

void Reachability::startNotifier()
{
    if (running_) return;
    running_ = true;
    // The starting status is recorded without a signal, so listeners hear only of later changes.
    lastStatus_ = int(currentStatus());
    if (polling_) pollTimer_.start();
}

void Reachability::stopNotifier()
{
    running_ = false;
    pollTimer_.stop();
}

SystemReachability::SystemReachability(QObject* parent) : Reachability(parent)
{
    setPolling(true);
}

NetworkStatus SystemReachability::currentStatus() const
{
    static std::once_flag once;
    static bool backend = false;
    // Loading waits for the application object. It is then tried once per process, and after a
    // failure each call uses the interfaces.
    if (QCoreApplication::instance()) {
        std::call_once(once, [] { backend = QNetworkInformation::loadDefaultBackend(); });
        if (backend) {
            if (QNetworkInformation* ni = QNetworkInformation::instance()) {
                switch (ni->reachability()) {
                case QNetworkInformation::Reachability::Disconnected:
                    return NetworkStatus::NotReachable;
                case QNetworkInformation::Reachability::Online:
                    return ni->transportMedium() == QNetworkInformation::TransportMedium::Cellular
                               ? NetworkStatus::ReachableViaWWAN
                               : NetworkStatus::ReachableViaWiFi;
                default:
                    break;  // unknown, local or site: look at the interfaces
                }
            }
        }
    }
    return statusFromInterfaces();
}

ReachabilityNotice::ReachabilityNotice(Reachability* monitor, NotificationCenter* center, QObject* parent)
    : QObject(parent)
{
    QPointer<Reachability> m(monitor);
    // The connection ends with this notice. The center is held as a plain pointer and must live as
    // long as the notice does.
    connect(monitor, &Reachability::statusChanged, this, [m, center](NetworkStatus s) {
        if (m) center->post(Reachability::kChangedNotification, m.data(), {{"status", int(s)}});
    });
}

}  // namespace lv
