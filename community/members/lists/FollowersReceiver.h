#pragma once
// The members a member follows (type 0) or his followers (type 1), page by
// page, each row with its follow button. A follow is tracked from the moment
// it is queued until its answer; the row shows the member's `followed` flag,
// which the facade changes only when the server accepts.
#include "content/services/ListViewReceiver.h"
#include "lists/MemberListHost.h"

#include <QHash>

namespace lv::members {

enum FollowingType : int32_t { kFollowing = 0, kFollowers = 1 };

class FollowersReceiver : public community::ListViewReceiver {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    static constexpr double kRowHeight = 70;
    // The follow button's tag of a row is row + kButtonTagBase.
    static constexpr int kButtonTagBase = 100;

    FollowersReceiver(server::LVSManager* manager, const QString& author, QObject* viewController, int32_t type,
                      QObject* parent = nullptr);
    ~FollowersReceiver() override;

    int32_t type() const { return type_; }
    void setHost(MemberListHost* host) { host_.set(host); }

    QString emptyText() const;
    double emptyRowHeight(double tableHeight) const { return tableHeight; }

    server::LVSAuthorDetailPtr memberAt(int row) const;
    // The signed-in member's own row has no follow button.
    bool showsFollowButton(int row) const;
    // What the row's button shows: followed only while someone is signed in.
    bool buttonFollowed(int row) const;
    bool isPending(const QString& aid) const { return mFollowingTaskInvertDict.contains(aid); }
    int pendingCount() const { return int(mFollowingTaskDict.size()); }

    void followedClicked(int row);
    void doFollowing(const server::LVSAuthorPtr& member);
    void didSelectRow(int row);

signals:
    // The row of a member whose follow state changed (the view redraws it).
    void rowReloaded(int row);

protected:
    int32_t onLoad() override;
    int32_t onLoadMore() override;
    void onStop() override;
    void onAuhtorizationChanged() override;
    void OnTaskRemoved(const server::LVSTaskPtr& task) override;
    void OnTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response) override;

private:
    struct Pending {
        QString aid;
        bool following = false;
    };
    void cancelPending();

    int32_t type_;
    community::WeakInterface<MemberListHost> host_;
    QHash<int32_t, Pending> mFollowingTaskDict;                     // task id -> member
    QHash<QString, server::LVSAuthorPtr> mFollowingTaskInvertDict;  // member id -> member
};

}  // namespace lv::members
