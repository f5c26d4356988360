// The settings side as the program wires it, against the fake server: the
// start-up content sync sets the home background, the feedback badge and the
// function tile; a type-4 push shows the new-template popup; the feedback
// chat sends a message and shows the server's automatic reply.
#include "DesktopServices.h"
#include "SettingsServices.h"
#include "shell_fakes.h"

#include "common/AppContext.h"
#include "common/GlobalConfig.h"
#include "delegate/AppDelegate.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "platform/fake_web_view.h"
#include "platform/user_defaults.h"
#include "screens/FeedbackViewController.h"
#include "server/server_config.h"
#include "services/AnalyticsHelper.h"
#include "services/RemoteResources.h"
#include "services/StoreKitHelper.h"
#include "support/fake_community_server.h"
#include "support/qt_test_util.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The fake server and the client's ServerConfig both get this one value, so the two ends share a
// signing secret; changing it on one side only would break that.
const QString kSecret = "00112233445566778899AABBCCDDEEFF";

// Encodes a plain one-colour picture in memory, so the server can hand out a real, decodable PNG
// without a fixture on disk.
QByteArray png(QColor c, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

TEST(SettingsRoad, ContentSyncPushPopupAndFeedbackChat)
{
    lv::kit::setAnimationsEnabled(false);
    lv::test::FakeCommunityServer server(kSecret);
    const QString base = server.baseUrl();
    server.onResponse("/files/bg.png", lv::test::FakeHttpResponse::bytes(png(Qt::yellow, 32, 56), "image/png"));
    server.onResponse("/files/fn.png", lv::test::FakeHttpResponse::bytes(png(Qt::blue, 8, 8), "image/png"));
    // The picture addresses are built from the server's own base, so following them leads back to
    // the two file routes registered above.
    const QVariantMap info{
        {"functions", QVariantList{QVariantMap{{"id", 1}, {"icon", base + "/files/fn.png"}}}},
        {"background", QVariantList{QVariantMap{{"url", base + "/files/bg.png"}, {"begindate", 20200101}}}}};
    server.onJson("/qzpd/Service/UpdateDeviceToken2",
                  QJsonDocument::fromVariant(QVariantMap{{"code", 1}, {"info", info}}).toJson());
    server.onJson("/qzpd/Service/Checkreply", R"({"code":1,"num":2})");
    // An empty list keeps the server from adding earlier messages to the chat, which the record
    // count checked at the end relies on.
    server.onJson("/qzpd/Service/GetReplyList2", R"({"code":1,"list":[]})");
    server.onJson("/qzpd/Service/ClearMsgBadge", R"({"code":1})");
    server.onJson("/qzpd/Service/feedback2", R"({"code":1,"auto":1,"msg":{"description":"An automatic answer"}})");
    lv::server::ServerConfig cfg;
    cfg.apiHost = base;
    cfg.webHost = base;
    cfg.signingSecret = kSecret;
    auto endpoints = std::make_shared<const lv::server::ZNMockup>(cfg, QString());

    // Declared ahead of everything that keeps a file in it, so it is destroyed after them.
    lv::test::ScratchDir dir;
    lv::AppContext::Options co;
    co.settingsFile = dir.file("GlobalConfig.data");
    lv::AppContext context(co);
    context.settings()->setObject(false, kShouldDisplayGuideView2_4);
    context.settings()->setObject(false, kAppLanchedAnimation);
    context.settings()->setObject(20400, kMakeupResourceVersion);
    lv::UserDefaults defaults(dir.file("defaults.data"));
    lv::shell::test::RecordingOpener opener;
    lv::shell::test::FakeCamera camera;
    // Both option sets receive this factory, so pages made through it are fakes that a test can
    // drive.
    auto webViews = [](QObject* p) -> lv::WebView* { return new lv::FakeWebView(p); };

    lv::app::SettingsServices::Options so;
    so.context = &context;
    so.opener = &opener;
    so.webViews = webViews;
    so.recorderFile = dir.file("analytics.jsonl");
    so.defaults = &defaults;
    so.endpoints = endpoints;
    lv::app::SettingsServices services(so);

    lv::shell::AppDelegate::Options o;
    o.context = &context;
    o.defaults = &defaults;
    o.webViews = webViews;
    o.opener = &opener;
    // The recorder and the hooks come from the services, which therefore have to exist before
    // these options are filled; attach() below closes the circle by giving the services the
    // finished delegate.
    o.analytics = services.analytics();
    o.camera = &camera;
    o.splashSeconds = 0;
    o.hooks = services.hooks();
    // Owns the delegate. Being declared last of the long-lived objects, it is destroyed first, so
    // the delegate goes while the context, defaults, opener and services it points to are still
    // alive.
    QObject parent;
    auto* delegate = new lv::shell::AppDelegate(o, &parent);
    services.attach(delegate);
    // The spy is connected before launch(), so a homeShown emitted during that call is counted
    // too.
    QSignalSpy shown(delegate, &lv::shell::AppDelegate::homeShown);
    delegate->launch();
    ASSERT_TRUE(lv::test::waitUntil([&] { return shown.count() > 0; }, 10));

    lv::shell::HomeContent* home = delegate->homeContent();
    // The background comes from the content sync and the 2 from the Checkreply answer; waiting for
    // both together leaves their order open.
    ASSERT_TRUE(lv::test::waitUntil([&] { return !home->background().isEmpty() && home->replyNum() == 2; }, 10));
    // background() is checked as a local path: the picture must have been saved to disk, not
    // merely named by its address.
    EXPECT_TRUE(QFileInfo::exists(home->background()));
    ASSERT_TRUE(lv::test::waitUntil([&] { return home->hasFunction(); }, 10));
    auto* recorder = services.analytics()->recorder();
    EXPECT_FALSE(recorder->find("beginLogPageView", "lv::shell::HomeViewController").isEmpty());
    // Passes when at least one of the three network events was recorded, since a single non-empty
    // result makes the whole conjunction false. Which one appears may depend on the machine
    // running the test.
    EXPECT_FALSE(recorder->find("event", "monitor_brisolt_wifi").isEmpty() &&
                 recorder->find("event", "monitor_brisolt_3g").isEmpty() &&
                 recorder->find("event", "monitor_brisolt_nonetwork").isEmpty());

    // a type-4 push opened from the background: the new-template popup
    delegate->handlePush({{"type", 4}, {"param", "https://web.lumvi.example/t.html|x"}}, true);
    // There is no wait here, so the popup has to exist by the time handlePush() returns.
    QWidget* popup = delegate->window()->findChild<QWidget*>("PushNewTemplate");
    ASSERT_NE(popup, nullptr);
    // isVisibleTo() asks whether the popup would show if the window did, so the window itself need
    // not be on screen.
    EXPECT_TRUE(popup->isVisibleTo(delegate->window()));

    // the feedback chat: a message and the automatic reply
    delegate->router()->open(delegate->navigation(), lv::shell::ScreenRequest("FeedbackViewController"));
    auto* chat = qobject_cast<lv::settings::FeedbackViewController*>(delegate->navigation()->topViewController());
    ASSERT_NE(chat, nullptr);
    // opening the chat refreshes it and clears the count
    ASSERT_TRUE(lv::test::waitUntil([&] { return home->replyNum() == 0; }, 10));
    // The composer works on the chat's own history, which is why the sent message and its answer
    // can be read back through chat.
    lv::settings::SendMessageViewController composer(chat->history());
    composer.setText("The collage saves too small.");
    composer.send();
    // From an empty history, the sent message becomes record 0 and the automatic answer record 1,
    // giving 2.
    ASSERT_TRUE(lv::test::waitUntil([&] { return chat->history()->records().size() == 2; }, 10));
    EXPECT_EQ(chat->history()->records()[1].content, "An automatic answer");
    EXPECT_TRUE(chat->history()->showsRobotPanel(2));
    EXPECT_FALSE(recorder->find("beginLogPageView", "lv::settings::FeedbackViewController").isEmpty());
}

}  // namespace

// A promotion link for the store opener is followed in the hidden page (not
// in the desktop's browser); a load that fails says so.
TEST(SystemLinkOpener, PromotionLinksFollowTheHiddenPageAndAFailedLoadSaysSo)
{
    lv::app::SystemLinkOpener opener;
    lv::FakeWebView* web = nullptr;
    int failed = 0;
    // The factory also stores the page it makes in web, so the test can finish loads by hand; web
    // stays null until the opener asks for a page.
    opener.setStorePages([&web](QObject* p) { return web = new lv::FakeWebView(p); }, [&failed] { ++failed; });
    const QUrl promotion("https://promo.example/a?ep=opennewwindow");
    opener.openStore(promotion);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->url(), promotion);
    EXPECT_EQ(opener.storePages()->navigationUrl(), promotion);
    // A successful load leaves the failure count at 0; the failed one after it raises it to 1.
    web->finish(true);
    EXPECT_EQ(failed, 0);
    web->finish(false);
    EXPECT_EQ(failed, 1);
    // Anything but a web address never loads.
    opener.openStore(QUrl("file:///etc/passwd"));
    // Had the file address been loaded, in this page or a newly made one, web would no longer show
    // the promotion address.
    EXPECT_EQ(web->url(), promotion);
}
