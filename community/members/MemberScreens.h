#pragma once
// The member screens the program registers with its screen router, and the
// sign-in sheet the community base screen presents.
#include "social/CommunityServices.h"

class QWidget;

namespace lv {
class Reachability;
class TokenStore;
}  // namespace lv
namespace lv::share {
class ShareCenter;
}

namespace lv::community {

struct MemberServices {
    CommunityServices community;
    share::ShareCenter* shareCenter = nullptr;
    Reachability* reachability = nullptr;
    TokenStore* record = nullptr;  // the protected store of "social_author"
    // Opens the model-face selector of the post composer's makeup over a
    // screen (null: composers show no makeup button).
    std::function<void(QWidget* host)> openMakeupModels;
};

// The sign-in screen with its completion.
kit::ViewController* makeLoginScreen(const MemberServices& services, std::function<void(bool)> completed);
// Adds "SocialLoginViewController" (its completion in the request's `saved`).
void registerMemberScreens(shell::ScreenRouter* router, const MemberServices& services);

}  // namespace lv::community
