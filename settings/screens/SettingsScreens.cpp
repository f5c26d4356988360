/*
 * Registers the factories that build the feedback, settings, drawer and about screens when the
 * router is asked for them, and decides how an update address is opened. Each factory holds its
 * own copy of the services and wires a new screen to its models and to the navigation on every
 * request. Screens reach one another by name through a hook set up here, so they need not know the
 * router. The router is captured as a plain pointer and has to outlive the screens.
 */
#include "screens/SettingsScreens.h"

#include "screens/FeedbackViewController.h"
#include "screens/SettingDetailController.h"
#include "services/RemoteResources.h"
#include "services/StoreKitHelper.h"
#include "setting/SettingViewController.h"

#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "server/zn_json_codec.h"

#include <QDateTime>

namespace lv::settings {

void openUpdateAddress(const QUrl& url, const QString& storeHost, shell::LinkOpener* opener)
{
    // The helper lives only for this call and gets no web views. It has the first say; an address
    // it does not take goes to the system only as http or https, and other schemes are dropped.
    StoreKitHelper::Services ks;
    ks.opener = opener;
    ks.storeHost = storeHost;
    StoreKitHelper store(ks);
    if (store.openAppWithUrl(url)) return;
    const QString scheme = url.scheme().toLower();
    if ((scheme == "http" || scheme == "https") && opener) opener->openSystem(url);
}

void registerSettingsScreens(shell::ScreenRouter* router, SettingsScreenServices s)
{
    // Must be set before the factories below copy the services, or their copies would lack the
    // hook. Only the router and the navigation getter are captured, and the getter is asked on
    // each call, so a request without a controller is dropped.
    s.openScreen = [router, nav = s.navigation](const QString& screen) {
        kit::NavigationController* n = nav ? nav() : nullptr;
        if (!n) return;
        // The drawer lies over the screen as it is, without a bar of its own.
        if (screen == QLatin1String("SettingViewController"))
            n->present(router->make(shell::ScreenRequest(screen)), true);
        else
            router->open(n, shell::ScreenRequest(screen));
    };
    router->add(QStringLiteral("FeedbackViewController"), [router, s](const shell::ScreenRequest&) {
        FeedbackHistory::Services hs;
        hs.file = s.documentsDir + "/feedback.data";
        hs.endpoints = s.endpoints;
        hs.welcomeText = kit::tr("FeedbackFirstTips");
        hs.clearFeedback = [content = s.content] {
            if (content) content->clearFeedback();
        };
        // The chat and the composer work on this one history, so a message sent from the composer
        // belongs to the conversation on display.
        auto* history = new FeedbackHistory(hs);
        auto* chat = new FeedbackViewController(
            history,
            [s, history] {
                auto* composer = new SendMessageViewController(history);
                if (s.navigation && s.navigation()) s.navigation()->push(composer, true);
            },
            [router, s] {
                shell::ScreenRequest r(QStringLiteral("WebViewController"));
                // The address table is fetched at the tap, not when the screen is built.
                const server::Endpoints table = server::ZNMockup::orBuiltIn(s.endpoints);
                r.url = QUrl(table->url(server::kEndpointQuestions));
                r.title = kit::tr("Feedback_QuestionsTitle");
                r.flags = 4;
                r.buttonFlags = 2;
                r.modal = true;
                if (s.navigation) router->open(s.navigation(), r);
            });
        // A positive message sent: the rating prompt, under its own conditions.
        QObject::connect(history, &FeedbackHistory::ratingDue, chat, [chat, s] {
            if (s.settings) chat->showScoreMessage(*s.settings, s.analytics, QDateTime::currentSecsSinceEpoch());
        });
        // A card opens its page as it is: no identifiers go to a server-given address.
        chat->setCardServices(new CardPictures(s.diskImages, s.memoryImages, chat), [router, s](const FeedbackInfo& f) {
            shell::ScreenRequest r(QStringLiteral("WebViewController"));
            r.url = QUrl(f.url);
            r.title = f.title;
            r.flags = 4;
            r.buttonFlags = 2;
            r.modal = true;
            if (s.navigation) router->open(s.navigation(), r);
        });
        return chat;
    });
    router->add(QStringLiteral("SettingDetailController"), [s](const shell::ScreenRequest&) {
        return new SettingDetailController(s, [s] {
            if (s.openScreen) s.openScreen(QStringLiteral("AboutViewController"));
        });
    });
    router->add(QStringLiteral("SettingViewController"), [router, s](const shell::ScreenRequest&) {
        SettingViewModel::Services vs;
        vs.settings = s.settings;
        vs.content = s.content;
        vs.workflow = s.workflow;
        vs.analytics = s.analytics;
        vs.opener = s.opener;
        vs.endpointUrl = [table = server::ZNMockup::orBuiltIn(s.endpoints)](int endpoint) {
            // An endpoint without an address yields an empty QUrl and never reaches the request
            // builder.
            const QString base = table->url(endpoint);
            return base.isEmpty() ? QUrl() : QUrl(server::ZNJsonCodec::buildGetRequestUrl({}, base));
        };
        // The base screen's link rules decide first where a server link goes.
        auto holder = std::make_shared<QPointer<SettingViewController>>();
        // The model needs this function before the screen exists, and the screen needs the model.
        // The shared holder breaks the circle: it is empty now and is filled once the screen is
        // made. Its guarded pointer turns null with the screen, and the function then answers
        // false.
        vs.openAppWithUrl = [holder](const QUrl& u) { return *holder && (*holder)->openAppWithUrl(u); };
        auto* model = new SettingViewModel(vs);
        auto* screen = new SettingViewController(model);
        screen->setLinkOpener(s.opener);
        *holder = screen;
        QPointer<SettingViewController> self(screen);
        // The drawer's delegate: the drawer closes and the screen is pushed on
        // the stack below it (the settings screen it was opened from is not
        // pushed a second time).
        QObject::connect(
            model, &SettingViewModel::pushViewController, screen, [router, s, self](const shell::ScreenRequest& r) {
                kit::NavigationController* nav = s.navigation ? s.navigation() : nullptr;
                if (!nav || !self) return;
                // The drawer is dismissed before the top screen is read and before anything is
                // opened on the stack.
                nav->dismiss(self, true);
                kit::ViewController* top = nav->topViewController();
                // The class name includes the namespace: "SettingDetailController" is compared as
                // "lv::settings::SettingDetailController". The test therefore works only for
                // screens registered under their class name in this namespace.
                if (top && top->metaObject()->className() == QByteArray("lv::settings::") + r.screen.toLatin1()) return;
                router->open(nav, r);
            });
        return screen;
    });
    router->add(QStringLiteral("AboutViewController"),
                [s](const shell::ScreenRequest&) { return new AboutViewController(s); });
}

}  // namespace lv::settings
