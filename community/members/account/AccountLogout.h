#pragma once
// Logging the signed-in member out of the community: the stored record goes,
// the social service the member signed in with is logged out, its stored
// tokens are cleared (every service's when the record names none), and the
// facade forgets the member.
#include "server/lvs_manager.h"

#include <QString>

#include <functional>

namespace lv::share {
class ShareCenter;
}

namespace lv::members {

struct LogoutServices {
    server::LVSManager* manager = nullptr;
    share::ShareCenter* shareCenter = nullptr;  // may be null
    // Removes the stored "social_author" record.
    std::function<void()> removeStoredAuthor;
};

// The share type of a member record's "source": "qq" 2, "weibo" 1, "weixin" 4, else 0.
int32_t shareTypeOfSource(const QString& source);

void logoutMember(const LogoutServices& services);

}  // namespace lv::members
