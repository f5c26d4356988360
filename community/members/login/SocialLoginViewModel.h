#pragma once
// The sign-in: asks the share centre to authorise with WeChat, QQ or Weibo,
// takes the service profile it hands back, sends it to the community server
// as the account sync, keeps the member the server returns as the signed-in
// member (record and manager), and tells the caller through its completion:
// true once a member is signed in (after a first sign-in only when the
// profile editor was saved), false when the account sync failed, never when
// the member cancels. Main thread only.
#include "services/ShareCenter.h"

#include "server/lvs_manager.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace lv {
class Reachability;
class TokenStore;
}  // namespace lv

namespace lv::community {

class SocialLoginViewModel : public QObject, public share::ShareCenterDelegate {
    Q_OBJECT
public:
    struct Services {
        server::LVSManager* manager = nullptr;      // required
        share::ShareCenter* shareCenter = nullptr;  // required
        Reachability* reachability = nullptr;       // null: always online
        TokenStore* record = nullptr;               // where "social_author" is kept (null: not kept)
    };
    // The three services, in the order of the buttons.
    struct Service {
        const char* image;
        const char* title;
        share::ShareType type;
    };
    static const Service kServices[3];

    explicit SocialLoginViewModel(Services services, QObject* parent = nullptr);
    ~SocialLoginViewModel() override;

    void setCompletedBlock(std::function<void(bool)> block) { completedBlock_ = std::move(block); }
    const std::function<void(bool)>& completedBlock() const { return completedBlock_; }
    int32_t detailTaskId() const { return mDetailTaskId; }

    // The screen appears / disappears (the share centre's delegate and the
    // task events are held only while it is visible; leaving drops the sync).
    void willAppear();
    void willDisappear();

    // A service button; false when nothing was asked (no network, app missing).
    bool authorize(share::ShareType type);

    // ShareCenterDelegate
    void authorizeDone(const share::ShareResponse& response) override;
    void dealWithUserInfoResponse(const QVariantMap& profile) override;

signals:
    void noNetwork();
    void toast(const QString& text);
    // A first sign-in: the profile editor opens inside the sign-in stack with
    // the member and the completion.
    void openProfileEditor(server::LVSAuthorPtr member);
    // The sign-in is done: the sheet closes.
    void dismissRequested();

private:
    void onTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response);

    Services s_;
    std::function<void(bool)> completedBlock_;
    int32_t mDetailTaskId = -1;
    QMetaObject::Connection taskConnection_;
};

// The account data of a service profile ({"openid", "type", "name", "url", "gender"}).
server::LVS3rdPartyAccountInfoPtr accountInfoFromProfile(const QVariantMap& profile);

}  // namespace lv::community
