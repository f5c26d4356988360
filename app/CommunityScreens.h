#pragma once
// The community as the program wires it: the services every community screen
// is handed (the context's community facade against the configured server,
// the screen registry, the link opener, alerts, the sign-in sheet) and the
// registration of the community's screens with the delegate's router.
#include "MemberScreens.h"

class NivolaManager;

namespace lv {
class PhotoLibraryManager;
class UserDefaults;
}  // namespace lv
namespace lv::shell {
class AppDelegate;
}
namespace lv::share {
class ShareCenter;
}

namespace lv::app {

struct CommunityWiring {
    lv::AppContext* context = nullptr;           // required, with its server services installed
    shell::AppDelegate* delegate = nullptr;      // required: router and alerts
    shell::LinkOpener* opener = nullptr;         // may be null
    shell::Analytics* analytics = nullptr;       // may be null
    share::ShareCenter* shareCenter = nullptr;   // required for the sign-in
    lv::TokenStore* record = nullptr;            // the protected store of "social_author"
    lv::PhotoLibraryManager* library = nullptr;  // where pictures are saved (null: not saved)
    lv::UserDefaults* defaults = nullptr;        // the product album's URL
    NivolaManager* engine = nullptr;             // the post composer's model makeup (null: no makeup button)
};

// What a community screen is handed (the sign-in sheet included).
community::MemberServices communityServices(const CommunityWiring& wiring);
// Registers the community screens built so far.
void registerCommunityScreens(const CommunityWiring& wiring);

}  // namespace lv::app
