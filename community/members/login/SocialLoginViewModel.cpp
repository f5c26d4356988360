/*
 * Carries a sign-in from the chosen service to a signed-in member. authorize() sends the request
 * through the share centre, which reports to this object as its delegate; the returned profile is
 * sent to the server by dealWithUserInfoResponse(), and onTaskCompleted() stores the member.
 * willAppear() has to run first, as it sets the delegate and the task connection that
 * willDisappear() takes away. A first sign-in continues in the profile editor, a later one calls
 * the completion block and asks to be dismissed.
 */
#include "login/SocialLoginViewModel.h"

#include "services/MemberRecord.h"

#include "common/StringHelper.h"
#include "platform/reachability.h"
#include "platform/token_store.h"

namespace lv::community {

// The sign-in screen pairs these entries by index with its own colours and badges, so a change of
// order or number must be made there too.
const SocialLoginViewModel::Service SocialLoginViewModel::kServices[3] = {
    {"login_weixin", "微信", share::ShareTypeWechatChat},
    {"login_qq", "QQ", share::ShareTypeQQFriend},
    {"login_weibo", "微博", share::ShareTypeSinaWeibo},
};

server::LVS3rdPartyAccountInfoPtr accountInfoFromProfile(const QVariantMap& profile)
{
    auto info = std::make_shared<server::LVS3rdPartyAccountInfo>();
    // A key absent from the profile gives an empty string, not an error.
    info->openid = profile.value(QStringLiteral("openid")).toString();
    info->nickName = profile.value(QStringLiteral("name")).toString();
    info->icon = profile.value(QStringLiteral("url")).toString();
    info->gender = StringHelper::convertToGender(profile.value(QStringLiteral("gender")).toString());
    info->source = profile.value(QStringLiteral("type")).toString();
    return info;
}

SocialLoginViewModel::SocialLoginViewModel(Services services, QObject* parent) : QObject(parent), s_(services) {}

SocialLoginViewModel::~SocialLoginViewModel()
{
    // Another object may have become the delegate since, and its registration must stay.
    if (s_.shareCenter && s_.shareCenter->delagate() == this) s_.shareCenter->setDelagate(nullptr);
}

void SocialLoginViewModel::willAppear()
{
    if (s_.shareCenter) s_.shareCenter->setDelagate(this);
    // Appearing twice without disappearing would otherwise connect twice and handle each answer
    // two times.
    QObject::disconnect(taskConnection_);
    if (s_.manager)
        taskConnection_ =
            connect(s_.manager, &server::LVSManager::taskCompleted, this, &SocialLoginViewModel::onTaskCompleted);
    mDetailTaskId = -1;
}

void SocialLoginViewModel::willDisappear()
{
    if (s_.shareCenter && s_.shareCenter->delagate() == this) s_.shareCenter->setDelagate(nullptr);
    QObject::disconnect(taskConnection_);
    if (mDetailTaskId >= 1) {
        const int32_t kept = mDetailTaskId;
        // Cleared before the removal, so nothing that happens during removeTask() can match the
        // old id.
        mDetailTaskId = -1;
        if (s_.manager) s_.manager->removeTask(kept);
    }
}

bool SocialLoginViewModel::authorize(share::ShareType type)
{
    // The network comes first, so being offline is reported before any check of a service. QQ and
    // WeChat have a check of their own; Weibo goes straight to the request.
    if (s_.reachability && s_.reachability->statusCode() == 0) {
        emit noNetwork();
        return false;
    }
    if (!s_.shareCenter) return false;
    if (type == share::ShareTypeQQFriend && !s_.shareCenter->checkQQApi()) return false;
    if (type == share::ShareTypeWechatChat && !s_.shareCenter->checkWXApi()) return false;
    s_.shareCenter->sendAuthorizeRequest(type);
    return true;
}

void SocialLoginViewModel::authorizeDone(const share::ShareResponse& response)
{
    if (!response.promptMessage.isEmpty()) emit toast(response.promptMessage);
}

void SocialLoginViewModel::dealWithUserInfoResponse(const QVariantMap& profile)
{
    if (!s_.manager) return;
    // A newer sync replaces an older one, whose answer is then ignored.
    const auto r = s_.manager->accountSync(accountInfoFromProfile(profile));
    // A request that was not accepted leaves the earlier id in place, so an older sync can still
    // complete.
    if (r && r->result == 0) mDetailTaskId = r->taskId;
}

void SocialLoginViewModel::onTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response)
{
    // The manager announces all its tasks here, so anything but the current sync is passed over.
    if (!task || mDetailTaskId < 1 || task->tid() != mDetailTaskId) return;
    // A copy, so a callback that sets another block does not destroy the function while it runs.
    const auto block = completedBlock_;
    if (!response || response->error) {
        if (block) block(false);
        return;
    }
    const QVariantList results = response->result.value_or(QVariantList{});
    if (results.isEmpty()) return;
    const auto member = server::modelAt<server::LVSAuthor>(results, 0);
    if (!member) return;
    if (s_.record) MemberRecord::write(*s_.record, *member);
    auto user = std::make_shared<server::LVSAuthorDetail>();
    // Copies just the LVSAuthor part; the fields that LVSAuthorDetail adds keep their defaults.
    // The manager needs no check, since this slot is connected to its signal.
    static_cast<server::LVSAuthor&>(*user) = *member;
    s_.manager->setLoginUser(user);
    if (member->isFirst) {
        // The block is not called on this path; the screen hands it to the editor, which calls it
        // after a successful save.
        emit openProfileEditor(member);
        return;
    }
    if (block) block(true);
    emit dismissRequested();
}

}  // namespace lv::community
