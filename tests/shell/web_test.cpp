// The in-app web page with the fake web view: what loads, what the share
// layer and the link rules take, signed requests, share results, back.
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "platform/fake_web_view.h"
#include "shell_fakes.h"
#include "web/WebViewController.h"
#include "web/WebViewModel.h"

#include <QLabel>
#include <QSignalSpy>

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace lv::shell;
using lv::shell::test::FakeShare;
using lv::shell::test::RecordingAnalytics;
using lv::shell::test::RecordingOpener;

namespace {

// The host that the services list as the program's own. Signing and commands depend on it.
const QString kOwn = "web.lumvi.example";

class WebTest : public ::testing::Test {
protected:
    // Builds a new view and model and points the fixture at them. Flags of 8 gives a plain first
    // page, and the tests pass 1 for a signed one. The model owns the view and parent owns the
    // model, so models from earlier rows live until the test ends. As parent is declared after the
    // fakes it is destroyed before them, and no model outlives the services it points to.
    WebViewModel* make(const QUrl& url, int flags = 8)
    {
        view = new lv::FakeWebView;
        WebViewModel::Services s{&share,
                                 &opener,
                                 &analytics,
                                 {kOwn},
                                 [](const QUrl& u) {
                                     // Keeps the address and adds a fixed body, so a signed
                                     // request can be recognised by its text.
                                     return SignedRequest{u, "signed-body", {{"X-Sign", "1"}}}; },
                                 {}};
        model = new WebViewModel(view, s, url, "title", flags, 8, &parent);
        view->setParent(model);
        return model;
    }
    FakeShare share;
    RecordingOpener opener;
    RecordingAnalytics analytics;
    QObject parent;
    lv::FakeWebView* view = nullptr;
    WebViewModel* model = nullptr;
};

TEST_F(WebTest, NavigationDecisionTable)
{
    // Each row says whether the view may load the address and how many links the share layer and
    // the two openers get. An address goes to one place at most: rows that load have three zeros,
    // and the last five reach nothing at all.
    struct Case {
        QString url;
        bool loads;
        int shareTook, system, store;
    } cases[] = {
        {"lumvi://upload?x=1", false, 1, 0, 0},                      // command
        {"https://store.lumvi.example/cn/app/id1", false, 0, 1, 0},  // store host
        {"itms-services://?action=download", false, 0, 1, 0},
        {"https://web.lumvi.example/p?ep=OpenNewWindow", false, 0, 0, 1},  // new window, any case
        {"https://web.lumvi.example/p?ep=other", true, 0, 0, 0},
        {"https://evil.example/?u=store.lumvi.example", true, 0, 0, 0},  // host named only in the query
        {"https://web.lumvi.example/next", true, 0, 0, 0},
        // A trusted page navigating to anything but the web loads nothing and opens nothing.
        {"file:///etc/passwd", false, 0, 0, 0},
        {"file:///etc/passwd?ep=opennewwindow", false, 0, 0, 0},
        {"smb://host/share?ep=opennewwindow", false, 0, 0, 0},
        {"javascript:alert(1)", false, 0, 0, 0},
        {"data:text/html,x", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The fakes are shared by all rows while the view and model are new, so the counts have to
        // start from zero here.
        share.taken.clear();
        opener.system.clear();
        opener.store.clear();
        make(QUrl("https://web.lumvi.example/start"));
        // Loading the start page gives the view an own https address. Without it the command row
        // would be turned down, as a command needs a known page.
        model->start();
        const bool loaded = view->navigate(QUrl(c.url));
        EXPECT_EQ(loaded, c.loads) << qPrintable(c.url);
        EXPECT_EQ(share.taken.size(), c.shareTook) << qPrintable(c.url);
        EXPECT_EQ(opener.system.size(), c.system) << qPrintable(c.url);
        EXPECT_EQ(opener.store.size(), c.store) << qPrintable(c.url);
    }
}

TEST_F(WebTest, TheFirstPageGoesThroughTheRulesToo)
{
    make(QUrl("lumvi://unlock"));
    // The address the page is opened with is judged before anything loads. A command is accepted
    // here although no page has been shown yet, because it comes from the program and not from a
    // page.
    model->start();
    EXPECT_TRUE(view->loaded.isEmpty());
    EXPECT_EQ(share.taken.size(), 1);
}

TEST_F(WebTest, OnlyWebPagesLoadFirst)
{
    for (const char* first : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "about:blank"}) {
        make(QUrl(first));
        model->start();
        EXPECT_TRUE(view->loaded.isEmpty()) << first;
        EXPECT_TRUE(view->posted.isEmpty()) << first;
        EXPECT_TRUE(opener.system.isEmpty() && opener.store.isEmpty()) << first;
    }
    // Asking for a signed request does not get round the scheme rule: nothing is posted either.
    make(QUrl("file:///etc/passwd"), 1);  // signed or not
    model->start();
    EXPECT_TRUE(view->loaded.isEmpty() && view->posted.isEmpty());
}

TEST_F(WebTest, CommandsFromAnotherHostsPageAreNotRun)
{
    make(QUrl("https://web.lumvi.example/start"));
    model->start();
    // An ordinary link to another host loads, and from then on that host's page is the one whose
    // links are judged.
    ASSERT_TRUE(view->navigate(QUrl("https://elsewhere.example/page")));
    EXPECT_FALSE(view->navigate(QUrl("lumvi://upload")));
    // The fake notes each URL before it looks at the scheme, so its absence here shows that the
    // command was stopped before the share layer was asked at all.
    EXPECT_FALSE(share.offered.contains(QUrl("lumvi://upload")));
    EXPECT_TRUE(view->navigate(QUrl("https://web.lumvi.example/back-home")));
}

// A command counts only from a page whose address is known and is one of
// the program's own over https (plain http only from a server on this
// machine the configuration names).
TEST_F(WebTest, CommandsNeedAKnownOwnPageOverHttps)
{
    // start() is not called and the address is empty, so the view has no page to judge the command
    // by.
    make(QUrl());
    EXPECT_FALSE(view->navigate(QUrl("lumvi://upload?unknown=1")));  // no address yet
    EXPECT_TRUE(share.taken.isEmpty());

    struct Case {
        const char* page;
        QStringList hosts;
        bool takes;
    } cases[] = {
        {"https://web.lumvi.example/p", {kOwn}, true},
        {"http://web.lumvi.example/p", {kOwn}, false},
        {"http://127.0.0.1:8080/p", {"127.0.0.1"}, true},
        {"http://localhost/p", {"localhost"}, true},
        {"http://127.0.0.1/p", {kOwn}, false},  // a loopback page the configuration does not name
    };
    for (const Case& c : cases) {
        share.taken.clear();
        view = new lv::FakeWebView;
        // Built by hand because make() fixes the host list. The signer and the share answers are
        // left empty, as no row needs them.
        WebViewModel::Services s{&share, &opener, &analytics, c.hosts, {}, {}};
        model = new WebViewModel(view, s, QUrl(c.page), "title", 8, 8, &parent);
        view->setParent(model);
        model->start();
        view->navigate(QUrl("lumvi://upload?x=1"));
        EXPECT_EQ(share.taken.size(), c.takes ? 1 : 0) << c.page;
    }
}

TEST_F(WebTest, SignedFirstPageOnlyForOwnHosts)
{
    make(QUrl("https://web.lumvi.example/activity"), 1);
    model->start();
    // The own host gets one post with the signer's body. For the other host the same flag gives a
    // plain load, so the signed body does not leave the own hosts.
    ASSERT_EQ(view->posted.size(), 1);
    EXPECT_EQ(view->lastBody, "signed-body");
    make(QUrl("https://elsewhere.example/activity"), 1);
    model->start();
    EXPECT_TRUE(view->posted.isEmpty());
    EXPECT_EQ(view->loaded.size(), 1);  // a plain load instead
}

TEST_F(WebTest, ShareResultTable)
{
    // Status 0 is success. Types 1 and 3 report an event of their own before the general
    // activity_success, and type 2 only the general one. A failed share reports nothing and leaves
    // the page alone, but its message is still shown, so the toast count is 1 in each row.
    struct Case {
        int type, status;
        QStringList events;
        bool callbackLoads;
    } cases[] = {
        {1, 0, {"selfcapture_sharetosina", "activity_success"}, true},
        {3, 0, {"selfcapture_sharetoqzone", "activity_success"}, true},
        {2, 0, {"activity_success"}, true},
        {1, 5, {}, false},
    };
    for (const Case& c : cases) {
        analytics.events.clear();
        share.callback = QUrl("https://web.lumvi.example/callback");
        make(QUrl("https://web.lumvi.example/start"));
        model->start();
        // Makes "share" the fake's last action, as if the page had sent that command before the
        // result arrived.
        share.handleUrl(QUrl("lumvi://share"));
        QSignalSpy toast(model, &WebViewModel::toast);
        model->messageUploadDone(c.type, c.status, "done");
        EXPECT_EQ(toast.count(), 1);
        EXPECT_EQ(analytics.events, c.events);
        // The callback is posted, thus signed, although the page was opened with flags 8: for a
        // callback the host decides.
        EXPECT_EQ(view->posted.contains(share.callback), c.callbackLoads);
    }
}

// Shown, the page takes the share centre's answers (a successful share shows
// its message, is reported and reloads the callback page); left, it takes
// them no more.
TEST_F(WebTest, ThePageShownTakesTheShareAnswers)
{
    lv::kit::setAnimationsEnabled(false);
    // Holds whatever the page registers for the share results, so the test can play the share
    // centre by calling it.
    std::function<void(int, int, const QString&)> answers;
    int sets = 0;
    view = new lv::FakeWebView;
    WebViewModel::Services s{
        &share, &opener, &analytics, {kOwn}, {}, [&](std::function<void(int, int, const QString&)> a) {
            answers = std::move(a);
            ++sets;
        }};
    model = new WebViewModel(view, s, QUrl("https://web.lumvi.example/start"), "title", 8, 8);
    view->setParent(model);
    lv::kit::NavigationController nav(new lv::kit::ViewController);
    nav.resize(320, 568);
    nav.show();
    auto* vc = new WebViewController(model);
    nav.push(vc, false);
    ASSERT_TRUE(bool(answers)) << "the shown page takes the answers";
    share.callback = QUrl("https://web.lumvi.example/callback");
    share.handleUrl(QUrl("lumvi://share"));
    QSignalSpy toast(model, &WebViewModel::toast);
    answers(1, 0, "Shared");
    EXPECT_EQ(toast.count(), 1);
    EXPECT_EQ(analytics.events, (QStringList{"selfcapture_sharetosina", "activity_success"}));
    EXPECT_TRUE(view->posted.contains(share.callback) || view->loaded.contains(share.callback));
    nav.pop(false);
    EXPECT_FALSE(bool(answers)) << "a page left takes them no more";
    // One call when the page was shown and one with an empty function when it was left. More would
    // mean that the page registers repeatedly.
    EXPECT_EQ(sets, 2);
}

// A command's download: the page takes no touches and the upload display
// shows until it ends; a page left stops the download and the reports.
TEST_F(WebTest, ACommandsDownloadShowsTheUploadDisplayOverAStillPage)
{
    lv::kit::setAnimationsEnabled(false);
    make(QUrl("https://web.lumvi.example/start"));
    lv::kit::NavigationController nav(new lv::kit::ViewController);
    nav.resize(320, 568);
    nav.show();
    auto* vc = new WebViewController(model);
    nav.push(vc, false);
    ASSERT_TRUE(bool(share.downloads)) << "the shown page hears the downloads";
    // The fake only stores the observer, so calling it with true and false plays the start and the
    // end of a download.
    share.downloads(true);
    ASSERT_NE(vc->progressHud(), nullptr);
    EXPECT_EQ(vc->progressHud()->message(), lv::kit::tr("upload_loading"));
    EXPECT_FALSE(view->widget()->isEnabled());
    share.downloads(false);
    EXPECT_EQ(vc->progressHud(), nullptr);
    EXPECT_TRUE(view->widget()->isEnabled());
    // A second download is started and not ended, so the page is left in the middle of one.
    // Leaving must both drop the observer and cancel, or the download would go on reporting to a
    // page that is gone.
    share.downloads(true);
    nav.pop(false);
    EXPECT_FALSE(bool(share.downloads)) << "a page left hears no more";
    EXPECT_EQ(share.cancels, 1);
}

TEST_F(WebTest, CallbackToAnotherHostIsNotSigned)
{
    share.callback = QUrl("https://elsewhere.example/cb");
    make(QUrl("https://web.lumvi.example/start"));
    model->start();
    model->shareSucceeded();
    // A successful share reloads the callback page, but an address on another host gets a plain
    // load without the signed body.
    EXPECT_TRUE(view->posted.isEmpty());
    EXPECT_EQ(view->loaded.last(), share.callback);
}

TEST_F(WebTest, BackStepsThroughHistoryThenCloses)
{
    make(QUrl("https://web.lumvi.example/start"));
    model->start();
    view->navigate(QUrl("https://web.lumvi.example/2"));
    QSignalSpy close(model, &WebViewModel::closeRequested);
    // The history holds two pages, so the first step returns to the start page and the second
    // finds nothing earlier. The model then only asks to be closed; removing the screen is left to
    // whoever listens.
    model->goBack();
    EXPECT_EQ(view->url(), QUrl("https://web.lumvi.example/start"));
    EXPECT_EQ(close.count(), 0);
    model->goBack();
    EXPECT_EQ(close.count(), 1);
}

TEST_F(WebTest, LoadFailuresOtherThanCancelShowTheAlert)
{
    make(QUrl("https://web.lumvi.example/start"));
    QSignalSpy alert(model, &WebViewModel::failureAlert);
    // Codes -999 and 102 are passed over without a word, while -1009 raises exactly one alert.
    model->loadFailed(-999);
    model->loadFailed(102);
    EXPECT_EQ(alert.count(), 0);
    model->loadFailed(-1009);
    EXPECT_EQ(alert.count(), 1);
}

TEST_F(WebTest, AnUnreachablePageShowsTheOfflineMessage)
{
    lv::kit::setAnimationsEnabled(false);
    lv::kit::NavigationController nav(new lv::kit::ViewController);
    nav.resize(320, 568);
    nav.show();
    const QString rootBefore = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());  // the built string tables
    const auto restoreRoot = qScopeGuard([rootBefore] { lv::kit::setResourceRoot(rootBefore); });
    auto* vc = new WebViewController(make(QUrl("https://web.lumvi.example/start")));
    nav.push(vc, false);
    // The label exists from the start and is merely hidden, so it is found by its object name
    // before any failure.
    auto* offline = vc->findChild<QLabel*>("offline");
    ASSERT_TRUE(offline);
    EXPECT_FALSE(offline->isVisible());
    view->finish(false);
    EXPECT_TRUE(offline->isVisible());
    EXPECT_EQ(offline->text(), lv::kit::tr("web_offline"));
    // A lookup that fails gives back the key, so this makes sure that the text really comes from
    // the table.
    EXPECT_NE(offline->text(), "web_offline");
    emit view->loadStarted();
    view->finish(true);
    EXPECT_FALSE(offline->isVisible()) << "a page that loads takes its place again";
}

TEST_F(WebTest, ScreenSpinnerEndsWithTheScreen)
{
    lv::kit::setAnimationsEnabled(false);
    lv::kit::NavigationController nav(new lv::kit::ViewController);
    nav.resize(320, 568);
    nav.show();
    auto* vc = new WebViewController(make(QUrl("https://web.lumvi.example/start")));
    nav.push(vc, false);
    // Pushing the screen is enough to begin loading; the test does not call start() itself.
    EXPECT_TRUE(vc->loading()->isActive());  // loading started
    view->finish(true);
    EXPECT_FALSE(vc->loading()->isActive());
    // Closing takes the page off the stack, and only the first screen is left.
    vc->closeView();
    EXPECT_EQ(nav.viewControllers().size(), 1);
}

TEST_F(WebTest, APageWithoutAnAddressSaysItCannotBeReached)
{
    // No server configured: the page has no address. It is not left blank:
    // the offline text takes the page's place and the network alert comes.
    // (a server-less endpoint table gives only the page's path)
    for (const QUrl& url : {QUrl(), QUrl("/res/nsmj/index.htm")}) {
        make(url);
        // Both spies are connected before start(), because the signals are already counted right
        // after that call.
        QSignalSpy unreachable(model, &WebViewModel::unreachable);
        QSignalSpy alert(model, &WebViewModel::failureAlert);
        model->start();
        EXPECT_EQ(unreachable.count(), 1) << qPrintable(url.toString());
        ASSERT_EQ(alert.count(), 1) << qPrintable(url.toString());
        EXPECT_EQ(alert.at(0).at(0).toString(), lv::kit::tr("IPMMessage1"));
        EXPECT_TRUE(view->loaded.isEmpty());
    }
}

}  // namespace
