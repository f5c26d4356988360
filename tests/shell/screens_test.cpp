// The base screen's rules (links, back, loading, rating prompt), the
// privacy warning and the placeholders.
#include "base/BaseViewController.h"
#include "base/LinkRules.h"
#include "common/GlobalConfig.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "placeholder/PlaceholderViewController.h"
#include "platform/paths.h"
#include "rightwarning/RightWarningViewController.h"
#include "rightwarning/RightWarningViewModel.h"
#include "shell_fakes.h"
#include "support/qt_test_util.h"

#include <QApplication>

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace lv::shell;
namespace kit = lv::kit;

namespace {

const QString kStore = "store.lumvi.example";

TEST(LinkRules, OpenAppWithUrlTable)
{
    struct Case {
        QString url;
        LinkDecision decision;
    } cases[] = {
        {"https://web.lumvi.example/a?ep=OPENNEWWINDOW", LinkDecision::StoreOpener},
        {"https://web.lumvi.example/a?ep=opennewwindow&x=1", LinkDecision::StoreOpener},
        {"https://web.lumvi.example/a?ep=other", LinkDecision::NotTaken},
        {"https://store.lumvi.example/cn/app/id42?mt=8", LinkDecision::System},
        {"https://STORE.lumvi.example/x", LinkDecision::System},
        {"itms-services://?action=download-manifest", LinkDecision::System},
        // The store host named in a query or as part of another host does not count.
        {"https://evil.example/?next=store.lumvi.example", LinkDecision::NotTaken},
        {"https://store.lumvi.example.evil.example/", LinkDecision::NotTaken},
        {"https://web.lumvi.example/plain", LinkDecision::NotTaken},
        // A broken address on the store host is no store link.
        {"https://store.lumvi.example:cnpndow", LinkDecision::NotTaken},
        // A new window is asked for web addresses only: anything else is dropped, never opened.
        {"file:///etc/passwd?ep=opennewwindow", LinkDecision::Refused},
        {"smb://host/share?ep=opennewwindow", LinkDecision::Refused},
        {"javascript:x?ep=opennewwindow", LinkDecision::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(decideLink(QUrl(c.url), kStore), c.decision) << qPrintable(c.url);
    EXPECT_EQ(decideLinkWithoutNewWindow(QUrl("https://store.lumvi.example/x"), kStore), LinkDecision::System);
    EXPECT_EQ(decideLinkWithoutNewWindow(QUrl("https://web.lumvi.example/"), kStore), LinkDecision::StoreOpener);
    EXPECT_EQ(decideLinkWithoutNewWindow(QUrl("file:///etc/passwd"), kStore), LinkDecision::Refused);
    EXPECT_EQ(storePageUrl("42", kStore), QUrl("https://store.lumvi.example/cn/app/id42?mt=8"));
}

// One table for every link: scheme x origin -> load, command, open outside, refuse.
TEST(LinkRules, SchemeByOriginTable)
{
    using A = LinkAction;
    struct Case {
        QString url;
        A first, own, other;
    } cases[] = {
        {"https://web.lumvi.example/p", A::Load, A::Load, A::Load},
        {"HTTP://elsewhere.example/p", A::Load, A::Load, A::Load},
        {"lumvi://x/go?action=mlzp", A::Command, A::Command, A::Refuse},
        {"LUMVI://x/unlock", A::Command, A::Command, A::Refuse},
        {"https://store.lumvi.example/cn/app/id1", A::OpenOutside, A::OpenOutside, A::OpenOutside},
        {"itms-services://?action=download", A::OpenOutside, A::OpenOutside, A::OpenOutside},
        {"https://web.lumvi.example/p?ep=opennewwindow", A::OpenOutside, A::OpenOutside, A::OpenOutside},
        {"file:///etc/passwd", A::Refuse, A::Refuse, A::Refuse},
        {"file:///etc/passwd?ep=opennewwindow", A::Refuse, A::Refuse, A::Refuse},
        {"smb://host/share?ep=opennewwindow", A::Refuse, A::Refuse, A::Refuse},
        {"javascript:alert(1)", A::Refuse, A::Refuse, A::Refuse},
        {"data:text/html,<b>x</b>", A::Refuse, A::Refuse, A::Refuse},
        {"about:blank", A::Refuse, A::Refuse, A::Refuse},
        {"ftp://host/x", A::Refuse, A::Refuse, A::Refuse},
        {"http:///no-host", A::Refuse, A::Refuse, A::Refuse},
        {"https://store.lumvi.example:cnpndow", A::Refuse, A::Refuse, A::Refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linkAction(QUrl(c.url), LinkOrigin::FirstPage, kStore), c.first) << qPrintable(c.url);
        EXPECT_EQ(linkAction(QUrl(c.url), LinkOrigin::OwnPage, kStore), c.own) << qPrintable(c.url);
        EXPECT_EQ(linkAction(QUrl(c.url), LinkOrigin::OtherPage, kStore), c.other) << qPrintable(c.url);
    }
}

TEST(LinkRules, RatingPromptAfterSevenDays)
{
    const double last = 1.0e9;
    struct Case {
        bool first;
        double now;
        bool due;
    } cases[] = {
        {true, last + 604800 - 0.05, true},
        {true, last + 604800 - 0.2, false},
        {true, last + 604800 + 10, true},
        {false, last + 604800 * 3, false},
    };
    for (const Case& c : cases) EXPECT_EQ(scorePromptDue(c.first, last, c.now), c.due) << c.now - last;
}

TEST(Rating, PromptAnswersAreStored)
{
    lv::test::ScratchDir dir;
    GlobalConfig settings(dir.file("GlobalConfig.data"));
    settings.setObject(true, kFeedbackIsFirstPositive);
    settings.setObject(1.0e9, kFeedbackLastRejectScoreDate);
    settings.setObject("Rate us", kScoreTitle);
    settings.setObject("Later", kScoreCancelLabel);
    settings.setObject("Rate", kScoreOkLabel);
    lv::shell::test::RecordingAnalytics analytics;
    lv::shell::test::RecordingOpener opener;
    BaseViewController screen;
    screen.setLinkOpener(&opener);
    EXPECT_EQ(screen.showScoreMessage(settings, &analytics, 1.0e9 + 1000), nullptr);  // too soon
    const double now = 1.0e9 + 604800;
    kit::AlertView* no = screen.showScoreMessage(settings, &analytics, now);
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(no->title(), "Rate us");
    EXPECT_EQ(no->buttonTitle(1), "Rate");
    no->press(0);
    EXPECT_EQ(analytics.attributes.last().value("label"), "NO");
    EXPECT_DOUBLE_EQ(settings.doubleForKey(kFeedbackLastRejectScoreDate), now);
    EXPECT_EQ(screen.showScoreMessage(settings, &analytics, now + 10), nullptr);  // asked again in seven days
    kit::AlertView* yes = screen.showScoreMessage(settings, &analytics, now + 604800);
    ASSERT_NE(yes, nullptr);
    yes->press(1);
    EXPECT_EQ(analytics.attributes.last().value("label"), "YES");
    EXPECT_FALSE(settings.boolForKey(kFeedbackIsFirstPositive));
    EXPECT_EQ(opener.store.size(), 1);
    EXPECT_EQ(screen.showScoreMessage(settings, &analytics, now + 604800 * 5), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Loading, CountsObjectsAndEndsForDestroyedOnes)
{
    LoadingTracker t;
    int starts = 0, stops = 0;
    QObject::connect(&t, &LoadingTracker::started, [&] { ++starts; });
    QObject::connect(&t, &LoadingTracker::stopped, [&] { ++stops; });
    QObject a, b;
    t.update(&a, true);
    t.update(&a, true);  // already loading
    t.update(&b, true);
    EXPECT_EQ(t.count(), 2);
    t.update(&a, false);
    EXPECT_EQ(stops, 0);
    {
        auto* c = new QObject;
        t.update(c, true);
        delete c;  // gone while loading: its loading ends
    }
    EXPECT_EQ(t.count(), 1);
    t.update(&b, false);
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
}

class BackTarget : public BaseViewController {
    Q_OBJECT
public:
    using BaseViewController::BaseViewController;
};
class HomeViewController : public BaseViewController {
    Q_OBJECT
public:
    using BaseViewController::BaseViewController;
};

TEST(Back, BackToTable)
{
    lv::kit::setAnimationsEnabled(false);
    struct Case {
        const QMetaObject* a;
        const QMetaObject* b;
        bool result;
        int stack;
    } cases[] = {
        {&BackTarget::staticMetaObject, nullptr, true, 2},                  // found
        {&PlaceholderViewController::staticMetaObject, nullptr, false, 4},  // absent: nothing moves
        {&PlaceholderViewController::staticMetaObject, &HomeViewController::staticMetaObject, true, 1},
        {&PlaceholderViewController::staticMetaObject, &BackTarget::staticMetaObject, true, 2},
    };
    for (const Case& c : cases) {
        lv::kit::NavigationController nav(new BaseViewController);
        nav.show();
        nav.push(new BackTarget, false);
        nav.push(new BaseViewController, false);
        auto* top = new BaseViewController;
        nav.push(top, false);
        EXPECT_EQ(top->backTo(c.a, c.b), c.result);
        EXPECT_EQ(nav.viewControllers().size(), c.stack);
    }
}

TEST(Back, FirstScreenOfAPresentedStackDismissesIt)
{
    lv::kit::setAnimationsEnabled(false);
    lv::kit::NavigationController nav(new BaseViewController);
    nav.show();
    auto* first = new BaseViewController;
    auto* inner = new lv::kit::NavigationController(first);
    nav.present(inner, false);
    EXPECT_EQ(nav.presentedViewControllers().size(), 1);
    first->backAction();
    EXPECT_TRUE(nav.presentedViewControllers().isEmpty());
}

TEST(RightWarning, StepsTable)
{
    struct Case {
        int kind;
        int steps;
        int line;
        QString thirdKey;
        bool guide;
    } cases[] = {
        {1, 4, 231, "right_unlock_step_camera", false}, {0, 4, 231, "right_unlock_step_3", false}, {2, 0, 0, "", true},
        {7, 4, 231, "right_unlock_step_3", false},  // unknown kinds are the photo warning
        {-1, 4, 231, "right_unlock_step_3", false},
    };
    for (const Case& c : cases) {
        RightWarningViewModel m(c.kind, nullptr);
        EXPECT_EQ(m.steps().size(), c.steps) << c.kind;
        EXPECT_EQ(m.dashLineLength(), c.line);
        EXPECT_EQ(m.isNotificationGuide(), c.guide);
        if (c.steps) {
            EXPECT_EQ(m.steps()[2].key, c.thirdKey);
        }
    }
    EXPECT_EQ(RightWarningViewModel(1, nullptr).titleKey(), "camera_right_warning_title");
    EXPECT_TRUE(RightWarningViewModel(0, nullptr).titleKey().isEmpty());
}

TEST(RightWarning, BackClosesTheFlowForPresentedFeatures)
{
    lv::shell::test::FakeWorkflow wf;
    for (int f : {0, 1, 4, 5, 6, 7, 8, 9}) {
        wf.face = f;
        EXPECT_EQ(RightWarningViewModel(1, &wf).backClosesFlow(), f >= 5 && f <= 8) << f;
    }
    // In a presented picker (feature 6) back closes the whole picker.
    lv::kit::setAnimationsEnabled(false);
    lv::kit::NavigationController nav(new BaseViewController);
    nav.show();
    auto* inner = new lv::kit::NavigationController(new BaseViewController);
    nav.present(inner, false);
    wf.face = 6;
    auto* warning = new RightWarningViewController(new RightWarningViewModel(1, &wf));
    inner->push(warning, false);
    warning->backAction();
    EXPECT_TRUE(nav.presentedViewControllers().isEmpty());
}

TEST(Placeholder, TitleInTheUsersLanguageAndAWayBack)
{
    const QString rootBefore = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());  // the built string tables
    const auto restoreRoot = qScopeGuard([rootBefore] { lv::kit::setResourceRoot(rootBefore); });
    const QString before = lv::kit::language();
    for (const char* language : {"zh-Hans", "en"}) {
        lv::kit::setLanguage(language);
        for (const char* screen : {"PuzzleViewController", "SomeScreenNobodyNamed"}) {
            PlaceholderViewController p(screen);
            EXPECT_EQ(p.screen(), screen);
            const QString title = p.navigationItem().title;
            EXPECT_FALSE(title.isEmpty()) << language << screen;
            EXPECT_FALSE(title.contains("Controller")) << language << title.toStdString();
            EXPECT_NE(title, lv::kit::tr("screen_nothing_by_that_name")) << "never a bare key";
            ASSERT_EQ(p.navigationItem().left.size(), 1) << "a back button";
            EXPECT_TRUE(bool(p.navigationItem().left[0].action));
        }
    }
    lv::kit::setLanguage("en");
    EXPECT_EQ(PlaceholderViewController("PuzzleViewController").navigationItem().title, "Collage");
    lv::kit::setLanguage(before);
}

// A key written in Chinese is its own text in Chinese (never the English
// table's), its English text in English; a key the Chinese table leaves out
// falls back to English.
TEST(StringTable, ChineseKeysStayChineseInChinese)
{
    const QString rootBefore = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
    const auto restoreRoot = qScopeGuard([rootBefore] { lv::kit::setResourceRoot(rootBefore); });
    const QString before = lv::kit::language();
    const QString thanks = QString::fromUtf8("谢谢你的关注哦");
    lv::kit::setLanguage("zh-Hans");
    EXPECT_EQ(lv::kit::tr(thanks), thanks);
    EXPECT_EQ(lv::kit::tr("Pull to refresh"), QString::fromUtf8("下拉可以刷新"));
    lv::kit::setLanguage("en");
    EXPECT_EQ(lv::kit::tr(thanks), "Thanks for following us!");
    lv::kit::setLanguage(before);
}

// The screens' kit and the bundles have one language and one lookup: setting
// it on either side changes both, and the same key gives the same text.
TEST(StringTable, TheKitAndTheBundlesShareOneLanguageAndOneLookup)
{
    const QString rootBefore = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
    const auto restoreRoot = qScopeGuard([rootBefore] { lv::kit::setResourceRoot(rootBefore); });
    const QString before = lv::kit::language();
    const lv::Bundle resources(lv::kit::resourceRoot());
    const QString thanks = QString::fromUtf8("谢谢你的关注哦");
    for (const char* language : {"zh-Hans", "en"}) {
        lv::kit::setLanguage(language);
        EXPECT_EQ(lv::Bundle::preferredLanguage(), language);
        for (const QString& key : {thanks, QStringLiteral("Pull to refresh")})
            EXPECT_EQ(resources.localizedString(key, key), lv::kit::tr(key)) << language << key.toStdString();
    }
    lv::Bundle::setPreferredLanguage("zh-Hans");
    EXPECT_EQ(lv::kit::language(), "zh-Hans");
    EXPECT_EQ(lv::kit::tr(thanks), thanks);
    lv::kit::setLanguage(before);
}

// Texts built from a table pattern with a number ("3天前") come out in the
// user's language with their number; others as the table gives them.
TEST(StringTable, NumberedTextsFollowTheirPattern)
{
    const QString rootBefore = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
    const auto restoreRoot = qScopeGuard([rootBefore] { lv::kit::setResourceRoot(rootBefore); });
    const QString before = lv::kit::language();
    lv::kit::setLanguage("en");
    const struct {
        const char* text;
        const char* english;
    } cases[] = {
        {"3天前", "3 days ago"},    {"12分钟前", "12 min ago"}, {"昨天", "yesterday"},
        {"no number", "no number"}, {"7 unknown", "7 unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(lv::kit::trNumbered(QString::fromUtf8(c.text)), c.english) << c.text;
    lv::kit::setLanguage(before);
}

}  // namespace

#include "screens_test.moc"
