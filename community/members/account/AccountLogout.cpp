/*
 * Signs the member out in a set order: the stored record first, then the share service's login and
 * tokens, and last the manager's login user, since its source field picks the service.
 */
#include "account/AccountLogout.h"

#include "services/ShareCenter.h"

namespace lv::members {

int32_t shareTypeOfSource(const QString& source)
{
    if (source == QLatin1String("qq")) return share::ShareTypeQQFriend;
    if (source == QLatin1String("weibo")) return share::ShareTypeSinaWeibo;
    if (source == QLatin1String("weixin")) return share::ShareTypeWechatChat;
    return share::ShareTypeNone;
}

void logoutMember(const LogoutServices& s)
{
    if (s.removeStoredAuthor) s.removeStoredAuthor();
    // The stored record is already removed here, so one left behind still goes when nobody is
    // signed in; the share services are then left alone.
    if (!s.manager || !s.manager->loginUser()) return;
    const auto member = s.manager->loginUser();
    const int32_t type = shareTypeOfSource(member->source);
    if (s.shareCenter) {
        if (type != share::ShareTypeNone) {
            s.shareCenter->logout(type);
            s.shareCenter->deleteShareInfo(type);
        } else {
            // A record that names no service (a fresh sign-in) still leaves
            // the service's tokens behind: clear every service's.
            for (int32_t t : {share::ShareTypeSinaWeibo, share::ShareTypeQQFriend, share::ShareTypeWechatChat})
                s.shareCenter->deleteShareInfo(t);
        }
    }
    s.manager->setLoginUser(nullptr);
}

}  // namespace lv::members
