#pragma once
// What the community's reading screens share: the services a view model is
// handed, the rule that tells a finished task from a failed one, the network
// timing events, and the look-ups of a task notification.
#include "server/lvs_manager.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace lv {
class Clock;
class Reachability;
}  // namespace lv
namespace lv::shell {
class Analytics;
}

namespace lv::community {

// The services of a reading screen's view model; none is owned. Only the
// manager is required.
struct CommunityEnv {
    server::LVSManager* manager = nullptr;
    shell::Analytics* analytics = nullptr;
    Reachability* reachability = nullptr;  // null: always reachable over Wi-Fi
    Clock* clock = nullptr;                // null: the system clock
    // Asks the member to sign in; the callback gets true once signed in
    // (never called when the member cancels). Null: nobody can sign in.
    std::function<void(std::function<void(bool)>)> signIn;

    double now() const;
    // 0 none, 1 Wi-Fi, 2 cellular.
    int networkStatus() const;
    bool networkAvailable() const { return networkStatus() != 0; }
    void event(const QString& name, const QString& label = {}) const;

    // Runs `action` on `owner` at once when a member is signed in, else after
    // the member signs in (never when they cancel or `owner` is gone by then).
    template <class T> void whenSignedIn(T* owner, void (T::*action)()) const
    {
        if (manager && manager->loginUser()) {
            (owner->*action)();
        } else if (signIn) {
            QPointer<T> self(owner);
            signIn([self, action](bool ok) {
                if (ok && self) (self.data()->*action)();
            });
        }
    }
};

// A response counts as a success when it carries no error. An error whose
// code is 0 counts as a success only when the server's list came with it
// (a result list is present): a transport failure, which has no result
// list, is never read as a success whatever its code.
bool responseSucceeded(const server::LVSTaskResponsePtr& response);
inline bool responseFailed(const server::LVSTaskResponsePtr& response)
{
    return !responseSucceeded(response);
}

// The label of a timed network operation: the server's result code when the
// server refused (a non-zero code in "BrisoltRequest.ErrorDomain"), 0 for any
// other failure, else min(cap, elapsed ms / 500 + 1).
int timingLabel(const server::LVSTaskResponsePtr& response, double elapsedSeconds, int cap);
// The event of a timing family ("monitor_page_open_", "monitor_getlist_") by
// the network status: cellular "<family>3g" with the label, Wi-Fi
// "<family>wifi" with the label, none "<family>wifi" with 0. Sent through env.
void sendTimingEvent(const CommunityEnv& env, const QString& family, int label);

// The task and response of a manager notice.
struct TaskNotice {
    enum Kind { Starting, Completed, Removed };
    Kind kind = Starting;
    server::LVSTaskPtr task;
    server::LVSTaskResponsePtr response;
    int32_t tid() const { return task ? task->tid() : -1; }
    template <class R> std::shared_ptr<R> request() const
    {
        return task ? std::dynamic_pointer_cast<R>(task->request()) : nullptr;
    }
};

// Connects the manager's three task signals to `handler` for as long as
// `receiver` lives.
void observeTasks(server::LVSManager* manager, QObject* receiver, std::function<void(const TaskNotice&)> handler);

// The model at the last position of a result list (detail replies carry it there).
template <class T> std::shared_ptr<T> lastModel(const server::LVSTaskResponsePtr& response)
{
    if (!response || !response->result || response->result->isEmpty()) return nullptr;
    return server::modelAt<T>(*response->result, response->result->size() - 1);
}
// Every model of type T in a result list, in order (other entries skipped).
template <class T> std::vector<std::shared_ptr<T>> models(const server::LVSTaskResponsePtr& response)
{
    std::vector<std::shared_ptr<T>> out;
    if (!response || !response->result) return out;
    for (qsizetype i = 0; i < response->result->size(); ++i)
        if (auto m = server::modelAt<T>(*response->result, i)) out.push_back(m);
    return out;
}

// True when `aid` is the signed-in member's id (both present).
bool isCurrentUser(const server::LVSManager* manager, const QString& aid);

// The favourite icon of a course: "icon_favorite_push" when a member is
// signed in and the course is a favourite, else "icon_favorite".
QString favoriteIcon(bool signedIn, bool favorited);

}  // namespace lv::community
