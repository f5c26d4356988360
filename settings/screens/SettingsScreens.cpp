#include "screens/SettingsScreens.h"

#include "screens/FeedbackViewController.h"
#include "screens/SettingDetailController.h"
#include "services/RemoteResources.h"

#include "kit/Assets.h"
#include "kit/NavigationController.h"

namespace lv::settings {

void registerSettingsScreens(shell::ScreenRouter* router, SettingsScreenServices s)
{
    s.openScreen = [router, nav = s.navigation](const QString& screen) {
        if (nav) router->open(nav(), shell::ScreenRequest(screen));
    };
    router->add(QStringLiteral("FeedbackViewController"), [router, s](const shell::ScreenRequest&) {
        FeedbackHistory::Services hs;
        hs.file = s.documentsDir + "/feedback.data";
        hs.endpoints = s.endpoints;
        hs.welcomeText = kit::tr("FeedbackFirstTips");
        hs.clearFeedback = [content = s.content] {
            if (content) content->clearFeedback();
        };
        auto* history = new FeedbackHistory(hs);
        auto* chat = new FeedbackViewController(
            history,
            [s, history] {
                auto* composer = new SendMessageViewController(history);
                if (s.navigation && s.navigation()) s.navigation()->push(composer, true);
            },
            [router, s] {
                shell::ScreenRequest r(QStringLiteral("WebViewController"));
                const server::Endpoints table = s.endpoints ? s.endpoints : server::ZNMockup::process();
                r.url = QUrl(table->url(server::kEndpointQuestions));
                r.title = kit::tr("Feedback_QuestionsTitle");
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
    router->add(QStringLiteral("AboutViewController"),
                [s](const shell::ScreenRequest&) { return new AboutViewController(s); });
}

}  // namespace lv::settings
