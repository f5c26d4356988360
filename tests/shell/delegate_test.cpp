// The application delegate: push table, foreground table, resource upgrade,
// device token, incoming URLs, start-up to the home screen.
#include "common/AppContext.h"
#include "common/GlobalConfig.h"
#include "delegate/AppDelegate.h"
#include "delegate/ResourceUpgrader.h"
#include "delegate/StartupRules.h"
#include "kit/Metrics.h"
#include "placeholder/PlaceholderViewController.h"
#include "platform/dispatch.h"
#include "platform/fake_web_view.h"
#include "platform/user_defaults.h"
#include "platform/zip_archive.h"
#include "shell_fakes.h"
#include "support/qt_test_util.h"
#include "welcome/WelcomeViewController.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "services/ResourceUtility.h"

using namespace lv::shell;

namespace {

TEST(Push, DecisionTable)
{
    struct Case {
        QVariantMap payload;
        bool fromBackground;
        PushAction action;
        bool taken;
    } cases[] = {
        {{}, true, PushAction::PopToHome, true},  // no "type": 0
        {{{"type", 0}}, false, PushAction::None, true},
        {{{"type", "1"}}, true, PushAction::OpenFeedback, true},
        {{{"type", 1}}, false, PushAction::RefreshFeedback, true},
        {{{"type", 2}, {"param", "https://web.lumvi.example/p|Title|extra"}}, true, PushAction::PresentWebPage, true},
        {{{"type", 2}, {"param", "https://web.lumvi.example/p"}}, true, PushAction::None, false},
        {{{"type", 2}, {"param", "file:///etc/passwd|T"}}, true, PushAction::None, false},
        {{{"type", 2}, {"param", "lumvi://x|T"}}, true, PushAction::None, false},
        {{{"type", 2}, {"param", "https://web.lumvi.example/p|T"}}, false, PushAction::None, false},
        {{{"type", 3}}, true, PushAction::None, true},
        {{{"type", 4}, {"param", "https://web.lumvi.example/t|x"}}, true, PushAction::ShowNewTemplate, true},
        {{{"type", 4}}, false, PushAction::None, true},
        {{{"type", 5}}, true, PushAction::CheckVersion, true},
        {{{"type", 6}, {"param", "lumvi://host/GO"}}, true, PushAction::HandInLink, true},
        {{{"type", 6}, {"param", "lumvi://host/gox"}}, true, PushAction::None, false},
        {{{"type", 6}}, true, PushAction::None, false},
        {{{"type", 9}}, true, PushAction::None, false},
        {{{"type", "nine"}}, true, PushAction::None, false},
    };
    for (const Case& c : cases) {
        const PushDecision d = decidePush(c.payload, c.fromBackground);
        EXPECT_EQ(d.action, c.action) << qPrintable(QVariant(c.payload).toJsonDocument().toJson());
        EXPECT_EQ(d.taken, c.taken);
    }
    const PushDecision page = decidePush({{"type", 2}, {"param", "https://web.lumvi.example/p|Title|extra"}}, true);
    EXPECT_EQ(page.url, QUrl("https://web.lumvi.example/p"));
    EXPECT_EQ(page.title, "Title");
}

TEST(Foreground, IntervalTable)
{
    struct Case {
        double t;
        bool full, report, splash;
    } cases[] = {
        {7199.9, false, true, false}, {7200, true, true, false}, {30, false, false, false},
        {30.001, false, true, false}, {43200, true, true, true}, {0, false, false, false},
    };
    for (const Case& c : cases) {
        const ForegroundPlan p = planForeground(c.t);
        EXPECT_EQ(p.fullRefresh, c.full) << c.t;
        EXPECT_EQ(p.reportShows, c.report) << c.t;
        EXPECT_EQ(p.offerSplash, c.splash) << c.t;
    }
}

TEST(Startup, ResourceVersionTableAndTokenText)
{
    EXPECT_EQ(decideResourceUpgrade(20399), ResourceUpgrade::DeleteBuiltIns);
    EXPECT_EQ(decideResourceUpgrade(20300), ResourceUpgrade::DeleteBuiltIns);
    EXPECT_EQ(decideResourceUpgrade(20400), ResourceUpgrade::None);
    EXPECT_EQ(decideResourceUpgrade(QVariant()), ResourceUpgrade::Unpack);
    EXPECT_EQ(deviceTokenText("<ab12cd34 ef56 7890>"), "ab12cd34 ef56 7890");
    EXPECT_EQ(deviceTokenText("plain"), "plain");
    EXPECT_TRUE(isAcceptedIncomingUrl(QUrl("https://web.lumvi.example/x")));
    EXPECT_TRUE(isAcceptedIncomingUrl(QUrl("lumvi://share/back")));
    EXPECT_FALSE(isAcceptedIncomingUrl(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(isAcceptedIncomingUrl(QUrl("javascript:alert(1)")));
    QVariantMap p;
    EXPECT_FALSE(PushService::parsePayload("[1,2]", &p));
    EXPECT_FALSE(PushService::parsePayload("{\"type\":", &p));
    EXPECT_FALSE(PushService::parsePayload("{\"a\":\"" + QByteArray(5000, 'x') + "\"}", &p));
    EXPECT_TRUE(PushService::parsePayload("{\"type\":2}", &p));
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ResourceUpgrade, UnpackKeepsTheUsersTemplatesAndAFailureIsRetried)
{
    lv::test::ScratchDir dir;
    const QString root = dir.file("Documents/res/makeup");
    writeFile(root + "/blush/mine/style.ini", "user");  // the user's own template
    writeFile(root + "/blush/index.json", "old");
    GlobalConfig settings(dir.file("GlobalConfig.data"));
    settings.setObject(QVariant(), kMakeupResourceVersion);

    // A broken archive: nothing changes, the version stays, the next start tries again.
    writeFile(dir.file("broken.zip"), "not a zip");
    ResourceUpgrader broken(root, dir.file("broken.zip"));
    UpgradeResult r = broken.run(0);
    EXPECT_FALSE(r.ok);
    ResourceUpgrader::store(settings, r, 0);
    EXPECT_FALSE(settings.objectForKey(kMakeupResourceVersion).isValid());
    EXPECT_EQ(readFile(root + "/blush/index.json"), "old");
    EXPECT_EQ(readFile(root + "/blush/mine/style.ini"), "user");

    // A good archive (with the "__MACOSX" folder left out).
    writeFile(dir.file("src/blush/index.json"), "[{\"name\":\"pink\"}]");
    writeFile(dir.file("src/blush/pink/style.ini"), "built-in");
    writeFile(dir.file("src/__MACOSX/blush/._x"), "junk");
    ASSERT_TRUE(lv::ZipArchive::createZipFileOfFolder(dir.file("good.zip"), dir.file("src")));
    ResourceUpgrader good(root, dir.file("good.zip"));
    r = good.run(0);
    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    ResourceUpgrader::store(settings, r, 0);
    EXPECT_EQ(settings.intForKey(kMakeupResourceVersion), 20400);
    EXPECT_EQ(settings.intForKey(kMakeupNewTemplateNumber), 9);
    EXPECT_EQ(readFile(root + "/blush/pink/style.ini"), "built-in");
    EXPECT_EQ(readFile(root + "/blush/mine/style.ini"), "user");
    EXPECT_FALSE(QFileInfo::exists(root + "/__MACOSX"));
    EXPECT_FALSE(QFileInfo::exists(root + ".staging"));
}

TEST(ResourceUpgrade, DeletingBuiltInsLeavesTheOthers)
{
    lv::test::ScratchDir dir;
    const QString root = dir.file("makeup");
    ASSERT_TRUE(lv::makeup::ResourceUtility::WriteIndexFile(
        root + "/lipstick/index.jz",
        QJsonDocument::fromJson(
            R"([{"name":"red"},{"name":"mine","id":12},{"name":"zero","id":"0"},{"name":"../../escape"}])")
            .array()
            .toVariantList()));
    writeFile(root + "/lipstick/red/a", "x");
    writeFile(root + "/lipstick/mine/a", "x");
    writeFile(root + "/lipstick/zero/a", "x");
    writeFile(dir.file("escape/a"), "x");
    ResourceUpgrader up(root, {});
    EXPECT_EQ(up.builtInNames("lipstick"), QStringList({"red", "zero"}));
    const UpgradeResult r = up.run(20350);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(QFileInfo::exists(root + "/lipstick/red"));
    EXPECT_FALSE(QFileInfo::exists(root + "/lipstick/zero"));
    EXPECT_TRUE(QFileInfo::exists(root + "/lipstick/mine/a"));
    EXPECT_TRUE(QFileInfo::exists(dir.file("escape/a")));
}

class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv::kit::setAnimationsEnabled(false);
        lv::AppContext::Options co;
        co.settingsFile = dir.file("GlobalConfig.data");
        co.clock = &clock;
        context = std::make_unique<lv::AppContext>(co);
        context->settings()->setObject(false, kShouldDisplayGuideView2_4);
        context->settings()->setObject(false, kAppLanchedAnimation);
        context->settings()->setObject(20400, kMakeupResourceVersion);
        defaults = std::make_unique<lv::UserDefaults>(dir.file("defaults.plist"));
        push = new PushService(dir.file("push-id"), &parent);
    }
    AppDelegate* make()
    {
        AppDelegate::Options o;
        o.context = context.get();
        o.defaults = defaults.get();
        o.webViews = [](QObject* p) -> lv::WebView* { return new lv::FakeWebView(p); };
        o.opener = &opener;
        o.analytics = &analytics;
        o.share = &share;
        o.camera = &camera;
        o.push = push;
        o.splashSeconds = 0;
        delegate = new AppDelegate(o, &parent);
        return delegate;
    }
    void launch(const QVariantMap& payload = {})
    {
        QSignalSpy shown(delegate, &AppDelegate::homeShown);
        delegate->launch(payload);
        ASSERT_TRUE(lv::test::waitUntil([&] { return shown.count() > 0; }, 5));
    }
    lv::test::ScratchDir dir;
    lv::ManualClock clock{1.0e9};
    std::unique_ptr<lv::AppContext> context;
    std::unique_ptr<lv::UserDefaults> defaults;
    lv::shell::test::RecordingAnalytics analytics;
    lv::shell::test::RecordingOpener opener;
    lv::shell::test::FakeShare share;
    lv::shell::test::FakeCamera camera;
    QObject parent;
    PushService* push = nullptr;
    AppDelegate* delegate = nullptr;
};

TEST_F(DelegateTest, StartsIntoTheHomeScreenAndKeepsTheDeviceToken)
{
    make();
    launch();
    ASSERT_NE(delegate->navigation(), nullptr);
    EXPECT_EQ(QString(delegate->navigation()->topViewController()->metaObject()->className()),
              "lv::shell::HomeViewController");
    EXPECT_TRUE(delegate->navigation()->isBarHidden());
    ASSERT_TRUE(lv::test::waitUntil([&] { return !delegate->deviceToken().isEmpty(); }, 5));
    EXPECT_FALSE(delegate->deviceToken().startsWith('<'));
    EXPECT_EQ(defaults->stringForKey("apnsDeviceToken"), delegate->deviceToken());
    EXPECT_EQ(analytics.pages, QStringList({"begin lv::shell::HomeViewController"}));
    delegate->navigation()->push(delegate->makeScreen({"FeedbackViewController"}), false);
    EXPECT_EQ(analytics.pages.mid(1),
              QStringList({"begin lv::shell::PlaceholderViewController", "end lv::shell::HomeViewController"}));
    QStringList steps;
    for (const auto& s : delegate->steps()) steps << s.name;
    EXPECT_TRUE(steps.contains("home screen built"));
}

TEST_F(DelegateTest, OnlyTheLastPayloadBeforeLaunchIsKept)
{
    make();
    delegate->handlePush({{"type", 2}, {"param", "https://web.lumvi.example/first|First"}}, true);
    delegate->handlePush({{"type", 2}, {"param", "https://web.lumvi.example/last|Last"}}, true);
    launch();
    const auto modals = delegate->navigation()->presentedViewControllers();
    ASSERT_EQ(modals.size(), 1);
    auto* inner = qobject_cast<lv::kit::NavigationController*>(modals[0]);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->topViewController()->navigationItem().title, "Last");
}

TEST_F(DelegateTest, CameraAtLaunchUnlessAPushWasTaken)
{
    context->settings()->setObject(1, kStartupFromCamera);
    make();
    launch();
    EXPECT_EQ(delegate->navigation()->viewControllers().size(), 2);  // the camera screen (placeholder)
    const QString title = delegate->navigation()->topViewController()->navigationItem().title;
    EXPECT_EQ(title, lv::shell::PlaceholderViewController::titleOf("CameraViewController"));
    EXPECT_NE(title, "CameraViewController") << "a title, never the class name";
}

TEST_F(DelegateTest, PushesAfterLaunchAndIncomingUrls)
{
    make();
    launch();
    auto* nav = delegate->navigation();
    nav->push(new WelcomeViewController, false);
    delegate->handlePush({{"type", 6}, {"param", "lumvi://promo/go"}}, true);
    EXPECT_EQ(share.taken.size(), 1);
    EXPECT_EQ(nav->viewControllers().size(), 1);  // the welcome screen went first
    nav->push(new lv::kit::ViewController, false);
    auto* alert = new lv::kit::AlertView({}, "m", "OK", {});
    alert->showIn(nav, delegate->alerts());
    delegate->handlePush({{"type", 0}}, true);
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_TRUE(delegate->alerts()->shown().isEmpty());
    EXPECT_EQ(analytics.events.count("overall_pushlaunch"), 2);
    EXPECT_FALSE(delegate->openUrl(QUrl("file:///etc/passwd")));
    EXPECT_TRUE(delegate->openUrl(QUrl("https://web.lumvi.example/page")));
    EXPECT_EQ(nav->viewControllers().size(), 2);
}

TEST_F(DelegateTest, ForegroundBeforeLaunchDoesNothingAndAfterLongAwayReturnsHome)
{
    make();
    delegate->enterForeground();  // under the launch screen: the start-up steps do it
    launch();
    auto* nav = delegate->navigation();
    nav->push(new lv::kit::ViewController, false);
    delegate->enterBackground();
    clock.advance(7199.9);
    delegate->enterForeground();
    EXPECT_EQ(nav->viewControllers().size(), 2);
    auto* alert = new lv::kit::AlertView({}, "m", "OK", {});
    alert->showIn(nav, delegate->alerts());
    delegate->enterBackground();
    clock.advance(7200);
    delegate->enterForeground();
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_TRUE(delegate->alerts()->shown().isEmpty());
}

}  // namespace
