#pragma once
// The root of the community's list sources: the member a list is about
// (`targetId`), whether that member is the signed-in one (`isMe`, kept
// current while members sign in and out) and the community manager's task
// events, handed to the overridable OnTask... steps. A list model (rows come
// from the concrete sources). Main thread only.
#include "server/lvs_manager.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>

namespace lv::community {

class LumviResourceReceiver : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool isMe READ isMe NOTIFY isMeChanged)
public:
    // manager: the community facade (may be null: a source that never loads).
    LumviResourceReceiver(server::LVSManager* manager, const QString& userId, QObject* parent = nullptr);
    ~LumviResourceReceiver() override;

    const QString& targetId() const { return targetId_; }
    bool isMe() const { return isMe_; }
    server::LVSManager* manager() const { return manager_; }

    // Overridable steps; the root's do nothing and answer false.
    virtual bool start() { return false; }
    virtual void stop() {}
    virtual bool canMore() { return false; }
    virtual bool more() { return false; }
    virtual void pause() {}
    virtual void resume() {}
    virtual void didReceiveMemoryWarning() {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    void isMeChanged(bool isMe);

protected:
    // The signed-in member changed (every time, also when isMe stayed).
    virtual void onAuhtorizationChanged() {}
    // isMe changed (sent before onAuhtorizationChanged).
    virtual void onIsMeChanged() {}
    virtual void OnTaskStarted(const server::LVSTaskPtr& task) { Q_UNUSED(task); }
    virtual void OnTaskRemoved(const server::LVSTaskPtr& task) { Q_UNUSED(task); }
    virtual void OnTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response)
    {
        Q_UNUSED(task);
        Q_UNUSED(response);
    }

private:
    void loginUserIdChanged();
    bool currentIsMe() const;

    QPointer<server::LVSManager> manager_;
    QString targetId_;
    bool isMe_ = false;
};

}  // namespace lv::community
