#pragma once
// The signed-in member record "social_author": the dictionary form of the
// signed-in member, kept in the protected token store (sealed, owner-only),
// never in the clear user defaults. Every writer also hands the same member
// to the community manager (setLoginUser), so record and manager agree.
#include "server/lvs_models.h"

#include <QVariant>

namespace lv {
class TokenStore;
class UserDefaults;
}  // namespace lv

namespace lv::community {

class MemberRecord {
public:
    static constexpr const char* kKey = "social_author";

    // The stored record (a dictionary), or an invalid variant. A record left
    // in the clear user defaults by an earlier version moves into the store
    // (and leaves the defaults) on the way.
    static QVariant read(TokenStore& store, UserDefaults* defaults = nullptr);
    // Writes the member's dictionary form at once; false when it could not be written.
    static bool write(TokenStore& store, const server::LVSAuthor& member);
    static void remove(TokenStore& store);
};

}  // namespace lv::community
