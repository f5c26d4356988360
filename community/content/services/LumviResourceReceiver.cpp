/*
 * Ties a list source to one member and to the manager's events. The constructor subscribes, and
 * each event then goes to a virtual step that subclasses fill in. A login change is also checked
 * against the target id, which keeps isMe_ current.
 */
#include "content/services/LumviResourceReceiver.h"

namespace lv::community {

LumviResourceReceiver::LumviResourceReceiver(server::LVSManager* manager, const QString& userId, QObject* parent)
    : QAbstractListModel(parent), manager_(manager), targetId_(userId)
{
    // Without a manager currentIsMe answers false, and with no connections made it stays so.
    isMe_ = currentIsMe();
    if (!manager) return;
    // Direct connections: the events reach the source inside the manager's
    // call that causes them (a removal arrives inside removeTask), in the
    // order the manager sends them.
    connect(manager, &server::LVSManager::loginUserIdChanged, this, [this] { loginUserIdChanged(); });
    connect(manager, &server::LVSManager::taskStarting, this,
            [this](const server::LVSTaskPtr& task) { OnTaskStarted(task); });
    connect(manager, &server::LVSManager::taskRemoved, this,
            [this](const server::LVSTaskPtr& task) { OnTaskRemoved(task); });
    connect(manager, &server::LVSManager::taskCompleted, this,
            [this](const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response) {
                OnTaskCompleted(task, response);
            });
}

LumviResourceReceiver::~LumviResourceReceiver() = default;

bool LumviResourceReceiver::currentIsMe() const
{
    // Empty ids never match, so a signed-out user and a source without a target do not pass as the
    // same member.
    if (!manager_ || targetId_.isEmpty()) return false;
    const QString me = manager_->loginUserId();
    return !me.isEmpty() && me == targetId_;
}

void LumviResourceReceiver::loginUserIdChanged()
{
    const bool now = currentIsMe();
    if (now != isMe_) {
        // Stored before the signal, so listeners that call isMe() already read the new answer.
        isMe_ = now;
        emit isMeChanged(now);
        onIsMeChanged();
    }
    onAuhtorizationChanged();
}

int LumviResourceReceiver::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return 0;
}

QVariant LumviResourceReceiver::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(index);
    Q_UNUSED(role);
    return {};
}

}  // namespace lv::community
