/*
 * Turns the program's wiring into the services a community screen is handed, and registers the
 * member screens with them. Each call of communityServices builds a new set, but its pointers are
 * borrowed from the wiring, so what they point to must outlive the screens. A function whose parts
 * are missing stays unset.
 */
#include "CommunityScreens.h"

#include "postpickers/ModelSelectorPresenter.h"
#include "services/PhotoSaveHelper.h"

#include "common/AppContext.h"
#include "delegate/AppDelegate.h"
#include "kit/Assets.h"
#include "platform/deployment_config.h"

#include <QDesktopServices>

namespace lv::app {

community::MemberServices communityServices(const CommunityWiring& wiring)
{
    community::MemberServices m;
    // A reference into `m`, so whatever is set through `c` is part of the returned value.
    community::CommunityServices& c = m.community;
    c.context = wiring.context;
    c.manager = wiring.context ? wiring.context->communityManager() : nullptr;
    c.router = wiring.delegate ? wiring.delegate->router() : nullptr;
    c.alerts = wiring.delegate ? wiring.delegate->alerts() : nullptr;
    c.opener = wiring.opener;
    c.analytics = wiring.analytics;
    // The desktop has no application for an app scheme of the phone.
    c.canOpenUrl = [](const QUrl&) { return false; };
    c.banContact = lv::DeploymentConfig::string(QStringLiteral("community/ban_contact"), QStringLiteral("800018810"));
    if (wiring.library) {
        c.savePicture = [library = wiring.library, defaults = wiring.defaults,
                         home = wiring.context](const lv::Image& image, std::function<void(int)> done) {
            // one saver per picture, gone with its answer
            auto* saver = new albums::PhotoSaveHelper(library, defaults, home);
            // Connected before the save starts, so an answer given during addPhotoToAlbum is not
            // lost.
            QObject::connect(saver, &albums::PhotoSaveHelper::addToAlbumResult, saver,
                             [saver, done](int result, const QString&) {
                                 if (done) done(result);
                                 // This runs inside the saver's own signal, so the saver may only
                                 // be deleted once control is back in the event loop.
                                 saver->deleteLater();
                             });
            saver->addPhotoToAlbum(image);
        };
    }
    m.shareCenter = wiring.shareCenter;
    m.reachability = wiring.context ? wiring.context->reachability() : nullptr;
    m.record = wiring.record;
    // The post composer's makeup: the model sheet of the makeup studio over the composer.
    if (wiring.engine && wiring.delegate) {
        makeup::ModelSelectorServices ms;
        ms.workflow = wiring.context ? wiring.context->workflow() : nullptr;
        ms.engine = wiring.engine;
        ms.router = wiring.delegate->router();
        // A function rather than a pointer, so the stack is looked up when it is needed and not
        // when the services are built.
        ms.navigation = [delegate = wiring.delegate] { return delegate->navigation(); };
        ms.resourceDir = kit::resourceRoot();
        m.openMakeupModels = [ms](QWidget* host) { makeup::presentModelSelector(host, ms); };
    }
    // the sign-in sheet over the same services
    c.makeLogin = [m](std::function<void(bool)> completed) mutable {
        community::MemberServices inner = m;
        return community::makeLoginScreen(inner, std::move(completed));
    };
    return m;
}

void registerCommunityScreens(const CommunityWiring& wiring)
{
    const community::MemberServices services = communityServices(wiring);
    community::registerMemberScreens(services.community.router, services);
}

}  // namespace lv::app
