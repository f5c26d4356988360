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
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include <QApplication>

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace lv::shell;
namespace kit = lv::kit;

namespace {

// The host treated as the store in the rule tables below. The rule functions take it as an
// argument, so the tables do not depend on the configured storeHost(), which the screen-level link
// test uses instead.
const QString kStore = "store.lumvi.example";

// decideLink() only picks the way out. System and StoreOpener name the two openers a screen can
// call, NotTaken leaves the address to the caller, and Refused drops it. NotTaken is therefore not
// permission to load: the broken store address is NotTaken here, yet linkAction() refuses it in
// the next table.
TEST(LinkRules, OpenAppWithUrlTable)
{
    // The ep value is matched without regard to case, and so is the host, since QUrl keeps hosts
    // in lower case. In the broken row "cnpndow" is not a port number, so QUrl treats the whole
    // address as invalid and its store host does not count.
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
    // This variant acts as if a new window had been asked for: a plain web address with no ep goes
    // to the store opener, where decideLink() gives NotTaken. Store links still go to the system,
    // and schemes outside the web are still refused.
    EXPECT_EQ(decideLinkWithoutNewWindow(QUrl("https://store.lumvi.example/x"), kStore), LinkDecision::System);
    EXPECT_EQ(decideLinkWithoutNewWindow(QUrl("https://web.lumvi.example/"), kStore), LinkDecision::StoreOpener);
    EXPECT_EQ(decideLinkWithoutNewWindow(QUrl("file:///etc/passwd"), kStore), LinkDecision::Refused);
    // The identifier lands in the path after "id", so "42" on the store host gives /cn/app/id42
    // with the fixed query mt=8.
    EXPECT_EQ(storePageUrl("42", kStore), QUrl("https://store.lumvi.example/cn/app/id42?mt=8"));
}

// One table for every link: scheme x origin -> load, command, open outside, refuse.
TEST(LinkRules, SchemeByOriginTable)
{
    using A = LinkAction;
    // The three results belong to the page the link comes from: the first address given, a page on
    // an own host, or a page on another host. Only the command rows depend on it, with another
    // host's page getting Refuse. OpenOutside covers both ways out of decideLink(), so a store
    // link and an ep=opennewwindow link look the same here.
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

// The limit is 7 * 24 * 3600 = 604800 seconds since the last rejection, with a small tolerance:
// 0.05 seconds early is already due, 0.2 seconds early is not. The first flag outranks the time,
// so once it is false even three weeks are not enough. A double near 1.0e9 still resolves well
// below a microsecond, so these fractions survive the addition.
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

// Walks the prompt through its life: too soon, refused, too soon again, accepted, then silent for
// good. The time is passed in as an argument, so weeks go by without waiting.
TEST(Rating, PromptAnswersAreStored)
{
    // The directory is declared before the settings, so it is destroyed after them and the file's
    // place exists as long as the settings do.
    lv::test::ScratchDir dir;
    GlobalConfig settings(dir.file("GlobalConfig.data"));
    // These two values decide whether the prompt is due: the flag must be true and seven days must
    // have passed since the stored date. The three texts after them are what the alert shows.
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
    // Button 0 is the refusal and button 1 the rating. Refusing reports NO and stores the current
    // time as the new rejection date, but leaves the flag true, so the prompt comes back after
    // another full seven days counted from this answer.
    no->press(0);
    EXPECT_EQ(analytics.attributes.last().value("label"), "NO");
    EXPECT_DOUBLE_EQ(settings.doubleForKey(kFeedbackLastRejectScoreDate), now);
    EXPECT_EQ(screen.showScoreMessage(settings, &analytics, now + 10), nullptr);  // asked again in seven days
    // Two weeks after the seeded date but exactly one week after the refusal. The call ten seconds
    // after the refusal gave no alert, which shows that the count restarted.
    kit::AlertView* yes = screen.showScoreMessage(settings, &analytics, now + 604800);
    ASSERT_NE(yes, nullptr);
    // Accepting opens the store once and clears the flag. From then on the date no longer matters:
    // five weeks later there is still no alert.
    yes->press(1);
    EXPECT_EQ(analytics.attributes.last().value("label"), "YES");
    EXPECT_FALSE(settings.boolForKey(kFeedbackIsFirstPositive));
    EXPECT_EQ(opener.store.size(), 1);
    EXPECT_EQ(screen.showScoreMessage(settings, &analytics, now + 604800 * 5), nullptr);
    // No event loop runs in this test, so deletions queued with deleteLater() are carried out
    // here, while the screen and the settings still exist.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One place asks for the network: the screen's own check with the one alert.
TEST(Network, TheCheckShowsTheOneAlertWhenOffline)
{
    // The screen sits in a shown navigation controller because the alert is looked for among that
    // controller's children, not among the screen's own.
    lv::kit::NavigationController nav(new BaseViewController);
    nav.show();
    auto* screen = qobject_cast<BaseViewController*>(nav.topViewController());
    EXPECT_TRUE(screen->checkNetworkAvailable()) << "no monitor: online";
    // A mobile connection counts as available just like a screen without any monitor. Neither
    // check may leave an alert behind, or the count of one further down would be wrong.
    lv::test::FakeReachability net(lv::NetworkStatus::ReachableViaWWAN);
    screen->setReachability(&net);
    EXPECT_TRUE(screen->checkNetworkAvailable());
    EXPECT_TRUE(nav.findChildren<kit::AlertView*>().isEmpty());
    net.setStatus(lv::NetworkStatus::NotReachable);
    EXPECT_FALSE(screen->checkNetworkAvailable());
    const auto alerts = nav.findChildren<kit::AlertView*>();
    // ASSERT stops the test here if the alert is missing or doubled, since the lines below read
    // alerts[0]. The whole text is in the title, the message stays empty, and the single button
    // only acknowledges it.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0]->title(), kit::tr("IPMMessage1"));
    EXPECT_TRUE(alerts[0]->message().isEmpty());
    EXPECT_EQ(alerts[0]->buttonCount(), 1);
    EXPECT_EQ(alerts[0]->buttonTitle(0), kit::tr("OK"));
    EXPECT_TRUE(alerts[0]->isVisible());
}

// The progress display's forms: mode, offset, minimum size and the view it covers.
TEST(Progress, FormsSetModeOffsetSizeAndHost)
{
    // With animations off, the display's state can be read right after each call instead of after
    // a transition.
    lv::kit::setAnimationsEnabled(false);
    lv::kit::NavigationController nav(new BaseViewController);
    nav.resize(320, 568);
    nav.show();
    auto* screen = qobject_cast<BaseViewController*>(nav.topViewController());
    // A second host inside the screen, smaller than it and moved down by 100, so covering it
    // cannot be mistaken for covering the screen. As a stack object declared after nav it is
    // destroyed first and leaves its parent's child list, so it is not deleted twice.
    QWidget other(screen);
    other.setGeometry(0, 100, 320, 200);
    other.show();
    using Mode = kit::Hud::Mode;
    // Each row calls one overload and lists the full state afterwards. What a call leaves out goes
    // back to its default: spinner, offset 0, minimum 200 by 30, the screen as host. The order
    // matters, as row "e" follows one with offset 10 and size 120 by 80, and row "f" follows one
    // on another host, so a value that stuck would show.
    struct Case {
        std::function<kit::Hud*()> show;
        Mode mode;
        int yOffset;
        QSize minSize;
        QWidget* host;
    } cases[] = {
        {[&] { return screen->showProgressHUD("a"); }, Mode::Spinner, 0, {200, 30}, screen},
        {[&] { return screen->showProgressHUD("b", 40); }, Mode::Spinner, 40, {200, 30}, screen},
        {[&] { return screen->showProgressHUD("c", -20, Mode::Text); }, Mode::Text, -20, {200, 30}, screen},
        {[&] { return screen->showProgressHUD("d", 10, QSize(120, 80)); }, Mode::Spinner, 10, {120, 80}, screen},
        {[&] { return screen->showProgressHUD("e", &other); }, Mode::Spinner, 0, {200, 30}, &other},
        {[&] { return screen->showProgressHUD("f"); }, Mode::Spinner, 0, {200, 30}, screen},
    };
    kit::Hud* first = nullptr;
    for (const Case& c : cases) {
        kit::Hud* hud = c.show();
        ASSERT_NE(hud, nullptr);
        // The first row's display is the reference for the others. Later calls must set up and
        // re-parent this same object rather than create a second one, even when the host changes.
        if (!first) first = hud;
        EXPECT_EQ(hud, first) << "one display per screen";
        EXPECT_EQ(hud->mode(), c.mode);
        EXPECT_EQ(hud->yOffset(), c.yOffset);
        EXPECT_EQ(hud->minSize(), c.minSize);
        EXPECT_EQ(hud->parentWidget(), c.host);
        // The display fills its host in the host's own coordinates, so for the second widget the
        // rectangle starts at 0, 0 and not at 0, 100.
        EXPECT_EQ(hud->geometry(), c.host->rect());
        EXPECT_TRUE(hud->isVisible());
    }
    // Hidden and asked for again at once: the new display stays.
    QPointer<kit::Hud> going(first);
    // Hiding lets the old display go later, while the next call has to hand out a new one at once.
    // QPointer turns null when its object is deleted, so going becoming null while again does not
    // proves that they are two objects. The late end of the old one must not clear the screen's
    // record of the new one, which progressHud() confirms.
    screen->hideHud();
    QPointer<kit::Hud> again(screen->showProgressHUD("g"));
    ASSERT_FALSE(again.isNull());
    EXPECT_TRUE(lv::test::waitUntil([&] { return going.isNull(); }));
    ASSERT_FALSE(again.isNull());
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(screen->progressHud(), again.data());
    // A screen that is not shown shows no display.
    BaseViewController hidden;
    EXPECT_EQ(hidden.showProgressHUD("x"), nullptr);
}

TEST(Progress, ToastWithOffsetDelayAndMinimumSize)
{
    lv::kit::setAnimationsEnabled(false);
    BaseViewController screen;
    screen.resize(320, 568);
    screen.show();
    // The arguments after the text are the vertical offset and the delay before the toast goes
    // away. "Hi" is far narrower than 200 pixels, so the width check really tests the minimum
    // size.
    kit::TipDisplay* tip = screen.showToast("Hi", 60, 0.05);
    ASSERT_NE(tip, nullptr);
    const QRect box = tip->boxRect();
    EXPECT_GE(box.width(), 200);
    EXPECT_GE(box.height(), 30);
    // The offset counts downwards from the middle of the display: 60 puts the box's centre 60
    // pixels below it.
    EXPECT_EQ(box.center().y(), tip->rect().center().y() + 60);
    QPointer<kit::TipDisplay> gone(tip);
    // The toast may either be hidden or already deleted when the delay ends. The null test comes
    // first, because a deleted one cannot be asked whether it is visible.
    EXPECT_TRUE(lv::test::waitUntil([&] { return gone.isNull() || !gone->isVisible(); }));
}

TEST(Bar, ButtonsSitOnTheirSides)
{
    BaseViewController screen;
    int presses = 0;
    auto count = [&] { ++presses; };
    // Each row names one setter, the side it fills, and the title and image it must give. Only the
    // other-album button has both; the rest have one and leave the other empty.
    struct Case {
        std::function<void()> install;
        bool right;
        QString title;
        QString image;
    } cases[] = {
        {[&] { screen.setHomeBarButtonItem(); }, true, {}, "home_icon"},
        {[&] { screen.setCancelBarButtonItem(); }, true, kit::tr("NavigationItem_Cancel"), {}},
        {[&] { screen.setBackBarButtonItem(); }, false, {}, "album_back_icon"},
        {[&] { screen.setOtherAlbumButtonItem(count); }, false, kit::tr("NavigationItem_OtherAlbum"),
         "album_back_icon"},
        {[&] { screen.setLeftBarButtonItem("L", count); }, false, "L", {}},
        {[&] { screen.setRightBarButtonItem("R", count); }, true, "R", {}},
        {[&] { screen.setSaveBarButtonItem(count); }, true, kit::tr("NavigationItem_Save"), {}},
    };
    for (const Case& c : cases) {
        // Both sides are emptied before each row. A button left from the row before would
        // otherwise count on its own side or make the opposite side look used.
        screen.setLeftButtons({});
        screen.setRightButtons({});
        c.install();
        const auto& item = screen.navigationItem();
        const auto& side = c.right ? item.right : item.left;
        const auto& other = c.right ? item.left : item.right;
        ASSERT_EQ(side.size(), 1) << qPrintable(c.title + c.image);
        EXPECT_TRUE(other.isEmpty());
        EXPECT_EQ(side[0].title, c.title);
        EXPECT_EQ(side[0].image, c.image);
        // The home, cancel and back setters take no callback, yet their buttons must have an
        // action as well, supplied by the screen itself.
        ASSERT_TRUE(bool(side[0].action));
    }
    // The table only checks that actions exist and runs none, so presses is still 0 here. One call
    // raising it to 1 shows that the button runs the very callback it was given.
    screen.setLeftBarButtonItem("L", count);
    screen.navigationItem().left[0].action();
    EXPECT_EQ(presses, 1);
    // Hiding does not empty the left side. It leaves one item without title, image or action, so
    // code that wants to know whether a button is shown cannot go by the size of the list alone.
    screen.hideLeftBarButton();
    ASSERT_EQ(screen.navigationItem().left.size(), 1);
    EXPECT_TRUE(screen.navigationItem().left[0].title.isEmpty());
    EXPECT_TRUE(screen.navigationItem().left[0].image.isEmpty());
    EXPECT_FALSE(bool(screen.navigationItem().left[0].action));
}

TEST(LinkRules, WithoutNewWindowAndByIdentifier)
{
    lv::shell::test::RecordingOpener opener;
    BaseViewController screen;
    screen.setLinkOpener(&opener);
    // The result means that the link was dealt with, not that something opened: the refused file
    // address returns true as well. Of the four calls two reach the system opener (store page and
    // itms-services), one the store opener (web page) and one neither.
    EXPECT_TRUE(screen.openAppWithUrlWithOutNewWindow(QUrl("https://store.lumvi.example/cn/app/id7?mt=8")));
    EXPECT_TRUE(screen.openAppWithUrlWithOutNewWindow(QUrl("itms-services://?action=download-manifest")));
    EXPECT_TRUE(screen.openAppWithUrlWithOutNewWindow(QUrl("https://web.lumvi.example/page")));
    EXPECT_TRUE(screen.openAppWithUrlWithOutNewWindow(QUrl("file:///etc/passwd")));  // taken, goes nowhere
    EXPECT_EQ(opener.system.size(), 2);
    EXPECT_EQ(opener.store, (QList<QUrl>{QUrl("https://web.lumvi.example/page")}));
    // The page address is built from the configured store host and goes through openStore(),
    // whereas a full store address given as a link goes through openSystem().
    screen.openAppWithIdentifier("12345");
    EXPECT_EQ(opener.store.last(), storePageUrl("12345", storeHost()));
}

TEST(Waiting, OneSpinningImageOverTheNavigationView)
{
    lv::kit::NavigationController nav(new BaseViewController);
    nav.resize(320, 568);
    nav.show();
    auto* screen = qobject_cast<BaseViewController*>(nav.topViewController());
    // The image belongs to the navigation view rather than to the screen that asked for it. With
    // nav at 320 by 568 the centre is (159, 283), so the 35 by 35 image has its corner at (142,
    // 266).
    kit::WaitingView* w = screen->showWaitingView();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), &nav);
    EXPECT_EQ(w->size(), QSize(35, 35));
    EXPECT_EQ(w->geometry().center(), nav.rect().center());
    EXPECT_TRUE(w->isSpinning());
    const int a0 = w->angle();
    // The angle moves on with time, so the test waits for a change instead of comparing at once.
    EXPECT_TRUE(lv::test::waitUntil([&] { return w->angle() != a0; }));
    EXPECT_EQ(screen->showWaitingView(), w) << "one image, brought to the front";
    QPointer<kit::WaitingView> gone(w);
    // Hiding works in two steps. The screen forgets the image at once, and the image stops and
    // disappears, but the object lives on until its deferred deletion runs. That is why gone is
    // still valid here and null only after the posted events are sent.
    screen->hideWaitingView();
    EXPECT_EQ(screen->waitingView(), nullptr);
    ASSERT_FALSE(gone.isNull());
    EXPECT_FALSE(gone->isVisible());
    EXPECT_FALSE(gone->isSpinning());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST(Loading, CountsObjectsAndEndsForDestroyedOnes)
{
    // The tracker counts distinct objects, not calls, and signals only at the edges: started when
    // the first object begins, stopped when the last one ends. The count here runs 1, 1, 2, 1, 2,
    // 1, 0, which gives one start and one stop.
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
    // b is still loading, so the end of a alone must not stop the display.
    EXPECT_EQ(stops, 0);
    {
        auto* c = new QObject;
        t.update(c, true);
        delete c;  // gone while loading: its loading ends
    }
    // Deleting c took its entry out without a call to update(). Had it stayed, the count would
    // never get back to 0 and stopped would not be sent after b ends.
    EXPECT_EQ(t.count(), 1);
    t.update(&b, false);
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
}

// Adds nothing but a meta-object of its own. backTo() is given meta-objects, and without Q_OBJECT
// this class would share its base's, so it could not be told apart from the plain screens on the
// stack. Since it is declared in a .cpp file, the .moc include at the end is needed.
class BackTarget : public BaseViewController {
    Q_OBJECT
public:
    using BaseViewController::BaseViewController;
};
// The second choice in one row below. It is not put on the stack: naming it leads back to the
// first screen, which there is a plain BaseViewController.
class HomeViewController : public BaseViewController {
    Q_OBJECT
public:
    using BaseViewController::BaseViewController;
};

TEST(Back, BackToTable)
{
    lv::kit::setAnimationsEnabled(false);
    // a is the screen to go back to and b the second choice if a is not on the stack. The stack
    // starts with four screens, BackTarget being the second, so reaching it leaves 2 and reaching
    // the first screen leaves 1. With a absent and no b the call returns false and all 4 stay.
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
        // A fresh stack for each row, because a successful call removes screens.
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
    // The first screen has nothing below it to return to, so going back removes the whole
    // presented stack from the controller that presented it.
    first->backAction();
    EXPECT_TRUE(nav.presentedViewControllers().isEmpty());
}

TEST(RightWarning, StepsTable)
{
    // Kind 1 is the camera warning and differs from the photo warning only in its third step and
    // its title. Kind 2 is the notification guide, which has no steps and no dashed line. Values
    // outside these, negative ones included, fall back to the photo warning, so a caller cannot
    // get an empty page by passing one.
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
        // The guide's step list is empty, so reading its third entry would be out of range.
        if (c.steps) {
            EXPECT_EQ(m.steps()[2].key, c.thirdKey);
        }
    }
    // Only the camera warning is asked for and given a title key; the photo warning's is empty,
    // which a caller must expect.
    EXPECT_EQ(RightWarningViewModel(1, nullptr).titleKey(), "camera_right_warning_title");
    EXPECT_TRUE(RightWarningViewModel(0, nullptr).titleKey().isEmpty());
}

TEST(RightWarning, BackClosesTheFlowForPresentedFeatures)
{
    lv::shell::test::FakeWorkflow wf;
    // Back closes the flow for features 5 to 8, and the list tests both edges: 4 and 9 must not.
    // The feature comes from the workflow, not from the model's kind.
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
    // Set before the model is made, so the result holds whether the model reads the feature at
    // once or only when back is pressed.
    wf.face = 6;
    auto* warning = new RightWarningViewController(new RightWarningViewModel(1, &wf));
    // The warning is the second screen of the presented stack, so an ordinary back would only
    // return to the picker's first screen and leave the stack presented.
    inner->push(warning, false);
    warning->backAction();
    EXPECT_TRUE(nav.presentedViewControllers().isEmpty());
}

TEST(Placeholder, TitleInTheUsersLanguageAndAWayBack)
{
    const QString rootBefore = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());  // the built string tables
    // The resource root is shared by the whole process. The guard puts it back on every way out,
    // including the early return of a failed ASSERT.
    const auto restoreRoot = qScopeGuard([rootBefore] { lv::kit::setResourceRoot(rootBefore); });
    const QString before = lv::kit::language();
    for (const char* language : {"zh-Hans", "en"}) {
        lv::kit::setLanguage(language);
        // The first name has a title of its own in the string tables, the second has none. Both
        // must still give readable text, so an unlisted screen may show neither its class name nor
        // a key.
        for (const char* screen : {"PuzzleViewController", "SomeScreenNobodyNamed"}) {
            // A new screen is made after each language change and is not shown, so title and back
            // button must be there once the constructor has run.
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
    // The Chinese sentence is itself the key. The English table has an entry for it too, so the
    // Chinese lookup must settle on the key's own text before it turns to English.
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
    // Opened before any language is set and then used for both, so its lookup has to follow the
    // language current at each call and not the one at construction.
    const lv::Bundle resources(lv::kit::resourceRoot());
    const QString thanks = QString::fromUtf8("谢谢你的关注哦");
    for (const char* language : {"zh-Hans", "en"}) {
        lv::kit::setLanguage(language);
        EXPECT_EQ(lv::Bundle::preferredLanguage(), language);
        for (const QString& key : {thanks, QStringLiteral("Pull to refresh")})
            EXPECT_EQ(resources.localizedString(key, key), lv::kit::tr(key)) << language << key.toStdString();
    }
    // Now the other direction: the loop left the language at "en", so the kit can only report
    // "zh-Hans" if it reads the same setting.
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
    // "3天前" is looked up by its pattern and the number is put back, giving "3 days ago"; "12分钟前"
    // shows that a number of two digits stays whole. "昨天" has no number and is translated as it
    // is. The last two match nothing in the table and come back unchanged, with the 7 still in
    // place.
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
