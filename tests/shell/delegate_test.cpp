// The application delegate: push table, foreground table, resource upgrade,
// device token, incoming URLs, start-up to the home screen.
#include "common/AppContext.h"
#include "common/GlobalConfig.h"
#include "delegate/AppDelegate.h"
#include "delegate/ScreenRouter.h"
#include "delegate/StartupRules.h"
#include "kit/Metrics.h"
#include "placeholder/PlaceholderViewController.h"
#include "platform/dispatch.h"
#include "platform/fake_web_view.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "platform/zip_archive.h"
#include "shell_fakes.h"
#include "support/qt_test_util.h"
#include "welcome/WelcomeViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <QJsonArray>
#include <QJsonDocument>

using namespace lv::shell;

namespace {

// decidePush() is checked without a delegate: it maps a payload and the background flag to an
// action and to whether the push counts as taken. The two differ: type 3, or type 4 in the
// foreground, is taken with nothing to do, while a refused link is neither acted on nor taken.
TEST(Push, DecisionTable)
{
    // The type may be a number or a text holding one, so "1" works like 1. A text such as "nine"
    // is refused; read as 0 it would mean PopToHome from the background. For type 6 the path must
    // be the whole word "go", in upper or lower case.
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
        {{{"type", 6}, {"param", "file:///go"}}, true, PushAction::None, false},  // the scheme counts too
        {{{"type", 6}, {"param", "https://evil.example/go"}}, true, PushAction::None, false},
        {{{"type", 6}}, true, PushAction::None, false},
        {{{"type", 9}}, true, PushAction::None, false},
        {{{"type", "nine"}}, true, PushAction::None, false},
    };
    for (const Case& c : cases) {
        const PushDecision d = decidePush(c.payload, c.fromBackground);
        EXPECT_EQ(d.action, c.action) << qPrintable(QVariant(c.payload).toJsonDocument().toJson());
        EXPECT_EQ(d.taken, c.taken);
    }
    // The parameter is split at "|": the first part is the address, the second the title, and
    // "extra" appears in neither. For type 2 a parameter without a title is refused, as the table
    // shows.
    const PushDecision page = decidePush({{"type", 2}, {"param", "https://web.lumvi.example/p|Title|extra"}}, true);
    EXPECT_EQ(page.url, QUrl("https://web.lumvi.example/p"));
    EXPECT_EQ(page.title, "Title");
}

// The bounds are not alike: 30 is exclusive, as 30 gives no report and 30.001 does, while 7200 and
// 43200 already count themselves. The effects add up, so at 43200 the full refresh, the report and
// the splash come together.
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
    // The older versions 20399 and 20300 have the built-in resources deleted, 20400 changes
    // nothing, and an unset value leads to unpacking. A missing entry must therefore reach the
    // function as a null QVariant and not as a number.
    EXPECT_EQ(decideResourceUpgrade(20399), ResourceUpgrade::DeleteBuiltIns);
    EXPECT_EQ(decideResourceUpgrade(20300), ResourceUpgrade::DeleteBuiltIns);
    EXPECT_EQ(decideResourceUpgrade(20400), ResourceUpgrade::None);
    EXPECT_EQ(decideResourceUpgrade(QVariant()), ResourceUpgrade::Unpack);
    // Just the outer angle brackets go; the spaces between the groups stay.
    EXPECT_EQ(deviceTokenText("<ab12cd34 ef56 7890>"), "ab12cd34 ef56 7890");
    EXPECT_EQ(deviceTokenText("plain"), "plain");
    EXPECT_TRUE(isAcceptedIncomingUrl(QUrl("https://web.lumvi.example/x")));
    EXPECT_TRUE(isAcceptedIncomingUrl(QUrl("lumvi://share/back")));
    EXPECT_FALSE(isAcceptedIncomingUrl(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(isAcceptedIncomingUrl(QUrl("javascript:alert(1)")));
    QVariantMap p;
    // A payload has to be a complete JSON object of limited size. An array and a cut-off text
    // fail; the third text is well-formed JSON of 5008 bytes, so its length is what makes it fail.
    EXPECT_FALSE(PushService::parsePayload("[1,2]", &p));
    EXPECT_FALSE(PushService::parsePayload("{\"type\":", &p));
    EXPECT_FALSE(PushService::parsePayload("{\"a\":\"" + QByteArray(5000, 'x') + "\"}", &p));
    EXPECT_TRUE(PushService::parsePayload("{\"type\":2}", &p));
}

// Builds an AppDelegate on fakes, a scratch folder and a clock that the tests advance. A test
// calls make() and then launch(); it may change settings or hand in pushes before launch() to see
// how start-up treats them.
class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv::kit::setAnimationsEnabled(false);
        lv::AppContext::Options co;
        co.settingsFile = dir.file("GlobalConfig.data");
        co.clock = &clock;
        context = std::make_unique<lv::AppContext>(co);
        // Introduction and launch animation are switched off, and 20400 is the version for which
        // decideResourceUpgrade() asks for nothing, so start-up neither unpacks nor deletes
        // resources.
        context->settings()->setObject(false, kShouldDisplayGuideView2_4);
        context->settings()->setObject(false, kAppLanchedAnimation);
        context->settings()->setObject(20400, kMakeupResourceVersion);
        defaults = std::make_unique<lv::UserDefaults>(dir.file("defaults.plist"));
        push = new PushService(dir.file("push-id"), &parent);
    }
    // Makes the delegate as a child of parent, which deletes it. The options hold no hooks, so
    // these tests show the behaviour without a content sync; tests with hooks fill in options of
    // their own.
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
    // Expects make() to have run. The spy is set up before the delegate starts, so a home screen
    // shown inside that call is counted as well.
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
    // Declared after the objects the delegate points at: members are destroyed in reverse order,
    // so parent deletes the delegate while the context, the defaults and the fakes still exist.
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
    // The token may come in later than the home screen, so the event loop has to run until it is
    // there. With no syncToken hook it goes to the defaults at once, without the angle brackets.
    ASSERT_TRUE(lv::test::waitUntil([&] { return !delegate->deviceToken().isEmpty(); }, 5));
    EXPECT_FALSE(delegate->deviceToken().startsWith('<'));
    EXPECT_EQ(defaults->stringForKey("apnsDeviceToken"), delegate->deviceToken());
    EXPECT_EQ(analytics.pages, QStringList({"begin lv::shell::HomeViewController"}));
    delegate->navigation()->push(delegate->makeScreen({"FeedbackViewController"}), false);
    // The new screen begins before the old one ends, and the order of the two entries is part of
    // the check.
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
    // A push before launch is stored and acted on during start-up. Both payloads would present a
    // page, so one modal with the title "Last" shows that the second replaced the first.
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
    // The alert is entered in the delegate's own list; a push of type 0 from the background has to
    // close it as well as pop to the home screen.
    auto* alert = new lv::kit::AlertView({}, "m", "OK", {});
    alert->showIn(nav, delegate->alerts());
    delegate->handlePush({{"type", 0}}, true);
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_TRUE(delegate->alerts()->shown().isEmpty());
    // Both pushes came from the background and both are counted, the link as well as the return
    // home.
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
    // Just under the 7200 s bound of planForeground(), so the pushed controller stays.
    clock.advance(7199.9);
    delegate->enterForeground();
    EXPECT_EQ(nav->viewControllers().size(), 2);
    auto* alert = new lv::kit::AlertView({}, "m", "OK", {});
    alert->showIn(nav, delegate->alerts());
    delegate->enterBackground();
    // The bound itself is enough: the stack goes back to the home screen and the open alert is
    // closed.
    clock.advance(7200);
    delegate->enterForeground();
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_TRUE(delegate->alerts()->shown().isEmpty());
}

// The device token is kept only once the content sync took it; a failed
// registration is reported without one. A push with "aps" clears the reply
// count; a feedback reply opened from the background goes back to the chat
// already open, which refreshes, instead of opening a second one. A return
// after more than 30 s reports the splash promotion the sync named.
TEST_F(DelegateTest, DeviceTokenFeedbackPushesAndPromotionReports)
{
    QStringList calls;
    // Keeps the completion the delegate passes in, so the test decides when the sync has taken the
    // token.
    std::function<void(bool)> tokenTaken;
    AppDelegate::Options::Hooks h;
    h.syncToken = [&](const QString& token, std::function<void(bool)> completed) {
        calls << "token " + token;
        if (completed) tokenTaken = completed;
    };
    h.clearFeedback = [&] { calls << "clear"; };
    h.refreshFeedback = [&] { calls << "refresh"; };
    AppDelegate::Options o;
    o.context = context.get();
    o.defaults = defaults.get();
    o.analytics = &analytics;
    o.camera = &camera;
    o.push = push;
    o.splashSeconds = 0;
    o.hooks = h;
    delegate = new AppDelegate(o, &parent);
    launch();
    ASSERT_TRUE(lv::test::waitUntil([&] { return bool(tokenTaken); }, 5));
    EXPECT_TRUE(calls.contains("token " + delegate->deviceToken()));
    EXPECT_TRUE(defaults->stringForKey("apnsDeviceToken").isEmpty()) << "not before the sync took it";
    tokenTaken(true);
    EXPECT_EQ(defaults->stringForKey("apnsDeviceToken"), delegate->deviceToken());
    calls.clear();
    // A failed registration still calls the sync, with an empty token, hence the blank after the
    // word in the expected text.
    emit push->registrationFailed("no service");
    EXPECT_EQ(calls, QStringList{"token "});

    calls.clear();
    auto* nav = delegate->navigation();
    const QVariantMap reply{{"aps", QVariantMap{{"alert", "A reply"}}}, {"type", 1}};
    delegate->handlePush(reply, true);
    EXPECT_EQ(calls, QStringList{"clear"});
    ASSERT_EQ(nav->viewControllers().size(), 2);
    auto* chat = nav->topViewController();
    EXPECT_EQ(lv::shell::ScreenRouter::nameOf(chat), "FeedbackViewController");
    // Covers the chat, giving home, chat and one more. The next reply has to pop to the saved chat
    // pointer; pushing a new chat would make four controllers.
    nav->push(new lv::kit::ViewController, false);
    calls.clear();
    delegate->handlePush(reply, true);
    EXPECT_EQ(calls, (QStringList{"clear", "refresh"}));
    ASSERT_TRUE(lv::test::waitUntil([&] { return nav->viewControllers().size() == 2; }, 5));
    EXPECT_EQ(nav->topViewController(), chat) << "back to the open chat, not a second one";

    delegate->homeContent()->setHasPromotion(true);
    // The bound of 30 s is exclusive, so an absence of 30.0 expects no event and 31.0 expects one.
    // The list is cleared on each pass, so the counts do not add up.
    for (const double away : {30.0, 31.0}) {
        analytics.events.clear();
        delegate->enterBackground();
        clock.advance(away);
        delegate->enterForeground();
        EXPECT_EQ(analytics.events.count("overall_splashshow"), away > 30 ? 1 : 0) << away;
    }
}

TEST_F(DelegateTest, ServiceHooksAtStartAndOnReturnAndPushes)
{
    QStringList calls;
    // The promotion's callbacks are kept and called by hand, which holds start-up at the promotion
    // for as long as the test needs.
    std::function<void()> promotionsReady, willEnd, didEnd;
    AppDelegate::Options::Hooks h;
    h.beginTrack = [&] { calls << "track"; };
    // A bool prints as 1 or 0, so "sync 1 2" means a sync with reset set and operation 2.
    h.sync = [&](const QString&, bool reset, std::function<void()> ready, int op) {
        calls << QString("sync %1 %2").arg(reset).arg(op);
        if (ready) promotionsReady = ready;
    };
    h.presentPromotion = [&](std::function<void()> none, std::function<void()> we, std::function<void()> de) {
        calls << "promotion";
        willEnd = we;
        didEnd = de;
        Q_UNUSED(none);
    };
    // "version" is the check made with the background flag, at start and after a long absence;
    // "version asked" is the one a type 5 push brings.
    h.checkVersion = [&](bool background) { calls << (background ? "version" : "version asked"); };
    h.refreshFeedback = [&] { calls << "feedback"; };
    h.showNewTemplate = [&](const QUrl& u) { calls << "template " + u.toString(); };
    h.didEnterBackground = [&] { calls << "background"; };
    h.willEnterForeground = [&] { calls << "foreground"; };
    int foregroundNotices = 0;
    context->notifications()->addObserver(&parent, "Application.WillEnterForeground", nullptr,
                                          [&](const lv::Notification&) { ++foregroundNotices; });
    make();
    // the hooks are read when the delegate is made
    delete delegate;
    AppDelegate::Options o;
    o.context = context.get();
    o.defaults = defaults.get();
    o.analytics = &analytics;
    o.camera = &camera;
    o.splashSeconds = 0;
    o.hooks = h;
    delegate = new AppDelegate(o, &parent);
    // The delegate is launched directly: the fixture's helper waits for homeShown, which does not
    // come while the promotion is open.
    delegate->launch();
    EXPECT_EQ(calls.mid(0, 2), (QStringList{"track", "sync 1 2"}));
    // a promotion holds the home screen back until it ends
    ASSERT_TRUE(lv::test::waitUntil([&] { return calls.contains("promotion"); }, 5));
    EXPECT_FALSE(delegate->isLaunchFinished());
    willEnd();
    EXPECT_TRUE(delegate->isLaunchFinished());
    didEnd();
    EXPECT_TRUE(calls.contains("version"));
    calls.clear();
    delegate->handlePush({{"type", 4}, {"param", "https://web.lumvi.example/t|x"}}, true);
    delegate->handlePush({{"type", 5}}, true);
    delegate->handlePush({{"type", 1}}, false);
    // For type 4 the part after "|" is cut off the address. The type 1 push arrives in the
    // foreground, so it refreshes and opens no chat.
    EXPECT_EQ(calls, (QStringList{"template https://web.lumvi.example/t", "version asked", "feedback"}));
    calls.clear();
    delegate->enterBackground();
    clock.advance(10);
    delegate->enterForeground();
    EXPECT_EQ(calls, (QStringList{"background", "foreground", "feedback"}));
    EXPECT_EQ(foregroundNotices, 1);
    calls.clear();
    delegate->enterBackground();
    // 43200 s reaches both the 7200 and the 43200 bound: version check and sync for the full
    // refresh, promotion for the splash. The feedback refresh of the short return is absent.
    clock.advance(43200);
    delegate->enterForeground();
    EXPECT_EQ(calls, (QStringList{"background", "foreground", "version", "sync 1 2", "promotion"}));
    // The observer writes to a local counter but belongs to parent, which lives longer than this
    // test body, so it has to be removed here.
    context->notifications()->removeObserversOwnedBy(&parent);
}

}  // namespace

namespace {

// The single-instance channel: lines of a second start arrive as signals; a
// peer that sends a line without end is cut off instead of growing a buffer.
TEST(InstanceChannelTest, DeliversLinesAndCutsOffAnEndlessLine)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    InstanceChannel server(home.path());
    ASSERT_TRUE(server.listen());
    QSignalSpy urls(&server, &InstanceChannel::urlReceived);
    QSignalSpy pushes(&server, &InstanceChannel::pushReceived);

    // Sender and receiver are the same class on the same home; this one sends without calling
    // listen(). The first word of a line selects the signal, and the rest is its argument.
    InstanceChannel client(home.path());
    ASSERT_TRUE(client.send({QStringLiteral("url https://example.invalid/a"), QStringLiteral("push {\"type\":0}")}));
    ASSERT_TRUE(lv::test::waitUntil([&] { return urls.size() == 1 && pushes.size() == 1; }));
    EXPECT_EQ(urls.at(0).at(0).toUrl(), QUrl("https://example.invalid/a"));
    EXPECT_EQ(pushes.at(0).at(0).toByteArray(), QByteArray("{\"type\":0}"));

    QLocalSocket flood;
    flood.connectToServer(server.serverName());
    ASSERT_TRUE(flood.waitForConnected(1000));
    QSignalSpy gone(&flood, &QLocalSocket::disconnected);
    const QByteArray chunk(64 * 1024, 'x');
    // At most four chunks of 64 KiB, 256 KiB together, go out; the loop ends early once the server
    // has closed the connection.
    for (int i = 0; i < 4 && flood.state() == QLocalSocket::ConnectedState; ++i) {
        flood.write(chunk);
        flood.flush();
        // Server and socket share this thread, so the wait has to run the event loop for the
        // server to read and to cut off.
        lv::test::waitUntil([&] { return flood.bytesToWrite() == 0 || !gone.isEmpty(); }, 0.5);
    }
    EXPECT_TRUE(lv::test::waitUntil([&] { return !gone.isEmpty(); }));
    EXPECT_EQ(urls.size(), 1);
    EXPECT_EQ(pushes.size(), 1);
}

// Two starts on one home: the second finds the first, hands its link over and
// does not listen; the first keeps its channel for every later start. Another
// home is another instance; a home whose instance ended is taken over.
TEST(InstanceChannelTest, SecondStartOnOneHomeHandsOverAndTheFirstKeepsItsChannel)
{
    QTemporaryDir home, other;
    ASSERT_TRUE(home.isValid() && other.isValid());
    // The folder has to exist for "sub/.." to lead back to the home when the path is resolved.
    QDir(home.path()).mkpath(QStringLiteral("sub"));
    auto first = std::make_unique<InstanceChannel>(home.path());
    ASSERT_TRUE(first->listen());
    EXPECT_TRUE(first->isListening());
    QSignalSpy urls(first.get(), &InstanceChannel::urlReceived);
    QSignalSpy pushes(first.get(), &InstanceChannel::pushReceived);
    EXPECT_TRUE(QFileInfo(InstanceChannel::lockPath(home.path())).isFile());

    {
        // The same home spelled another way.
        InstanceChannel second(home.path() + QStringLiteral("/sub/.."));
        EXPECT_EQ(second.serverName(), first->serverName());
        // listen() returns false when the home already has a listening instance; that is how a
        // second start learns to hand over its link. send() works all the same.
        EXPECT_FALSE(second.listen());
        EXPECT_FALSE(second.isListening());
        ASSERT_TRUE(second.send({QStringLiteral("url lumvi://app/go?to=1")}));
        ASSERT_TRUE(lv::test::waitUntil([&] { return urls.size() == 1; }));
        EXPECT_EQ(urls.at(0).at(0).toUrl(), QUrl("lumvi://app/go?to=1"));
    }
    // The second start is gone; the first still listens on the same name.
    EXPECT_TRUE(first->isListening());
    // The second channel's destructor must leave the first one's name and lock alone, or the
    // listen() of this one would succeed.
    InstanceChannel third(home.path());
    EXPECT_FALSE(third.listen());
    ASSERT_TRUE(third.send({QStringLiteral("push {\"type\":2}")}));
    ASSERT_TRUE(lv::test::waitUntil([&] { return pushes.size() == 1; }));
    EXPECT_EQ(pushes.at(0).at(0).toByteArray(), QByteArray("{\"type\":2}"));
    EXPECT_EQ(urls.size(), 1);

    // Another home is another instance.
    InstanceChannel elsewhere(other.path());
    EXPECT_NE(elsewhere.serverName(), first->serverName());
    EXPECT_TRUE(elsewhere.listen());

    // The first ends: the next start on the home takes it over.
    const QString name = first->serverName();
    // The name was read before this, as the object is gone afterwards. Destroying the channel
    // frees the home, so the next listen() succeeds at once.
    first.reset();
    InstanceChannel next(home.path());
    ASSERT_TRUE(next.listen());
    QSignalSpy nextUrls(&next, &InstanceChannel::urlReceived);
    // The third channel was made while the first still ran; its link reaches the new instance
    // because both go by the name derived from the home.
    ASSERT_TRUE(third.send({QStringLiteral("url lumvi://app/go?to=2")}));
    ASSERT_TRUE(lv::test::waitUntil([&] { return nextUrls.size() == 1; }));
    EXPECT_EQ(next.serverName(), name);
}

}  // namespace
