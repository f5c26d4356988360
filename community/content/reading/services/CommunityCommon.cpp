/*
 * Turns the optional services of a screen into calls that work without them, and classifies
 * finished tasks. observeTasks() wraps the manager's three signals into one TaskNotice handler;
 * that handler can then judge the response with responseSucceeded() and report its duration
 * through timingLabel() and sendTimingEvent().
 */
#include "CommunityCommon.h"

#include "services/ShellPorts.h"

#include "platform/dispatch.h"
#include "platform/reachability.h"

#include <algorithm>
#include <cmath>

namespace lv::community {

using server::LVSTaskResponsePtr;

double CommunityEnv::now() const
{
    return (clock ? clock : Clock::system())->now();
}

int CommunityEnv::networkStatus() const
{
    return reachability ? reachability->statusCode() : 1;
}

void CommunityEnv::event(const QString& name, const QString& label) const
{
    if (!analytics || name.isEmpty()) return;
    // A null label sends the event bare, while an empty but non-null one is still sent as a label.
    if (label.isNull())
        analytics->event(name);
    else
        analytics->event(name, {{QStringLiteral("label"), label}});
}

bool responseSucceeded(const LVSTaskResponsePtr& response)
{
    if (!response) return false;
    if (!response->error) return true;
    // has_value() tests that a list is present, not that it has entries: an empty list with code 0
    // is a success.
    return response->error->code == 0 && response->result.has_value();
}

int timingLabel(const LVSTaskResponsePtr& response, double elapsedSeconds, int cap)
{
    if (!response) return 0;
    if (response->error) {
        const auto& e = *response->error;
        if (e.code != 0 && e.domain == QLatin1String(server::kBrisoltRequestErrorDomain)) return e.code;
        if (responseFailed(response)) return 0;
    }
    // A clock set back during the request would give a negative time, which counts as 0. For
    // example 1.2 s gives floor(1200 / 500 + 1) = 3, and a cap of 10 is reached from 4.5 s on.
    const double ms = std::max(0.0, elapsedSeconds * 1000.0);
    const double v = std::floor(ms / 500.0 + 1.0);
    // Compared as a double before the conversion, so a huge elapsed time cannot overflow the int.
    return v >= cap ? cap : int(v);
}

void sendTimingEvent(const CommunityEnv& env, const QString& family, int label)
{
    switch (env.networkStatus()) {
    case 2:
        env.event(family + QStringLiteral("3g"), QString::number(label));
        break;
    case 1:
        env.event(family + QStringLiteral("wifi"), QString::number(label));
        break;
    case 0:
        env.event(family + QStringLiteral("wifi"), QStringLiteral("0"));
        break;
    default:
        break;
    }
}

void observeTasks(server::LVSManager* manager, QObject* receiver, std::function<void(const TaskNotice&)> handler)
{
    if (!manager) return;
    // The three connections share one handler, so state captured in it is common to all kinds of
    // notice. `receiver` is the connection context: Qt drops the connections when it is destroyed.
    // Signals without a task are not passed on.
    auto h = std::make_shared<std::function<void(const TaskNotice&)>>(std::move(handler));
    QObject::connect(manager, &server::LVSManager::taskStarting, receiver, [h](server::LVSTaskPtr t) {
        if (t) (*h)(TaskNotice{TaskNotice::Starting, t, nullptr});
    });
    QObject::connect(manager, &server::LVSManager::taskCompleted, receiver,
                     [h](server::LVSTaskPtr t, server::LVSTaskResponsePtr r) {
                         if (t) (*h)(TaskNotice{TaskNotice::Completed, t, r});
                     });
    QObject::connect(manager, &server::LVSManager::taskRemoved, receiver, [h](server::LVSTaskPtr t) {
        if (t) (*h)(TaskNotice{TaskNotice::Removed, t, nullptr});
    });
}

bool isCurrentUser(const server::LVSManager* m, const QString& aid)
{
    return m && !aid.isEmpty() && !m->loginUserId().isNull() && m->loginUserId() == aid;
}

QString favoriteIcon(bool signedIn, bool favorited)
{
    return signedIn && favorited ? QStringLiteral("icon_favorite_push") : QStringLiteral("icon_favorite");
}

}  // namespace lv::community
