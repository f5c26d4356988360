// The compose page (limits, texts, sign-in on appearing, send and results)
// and the share sheet (targets, picture and page shares, thumbnail fallback).
#include "base/BaseViewController.h"
#include "compose/SNSShareViewController.h"
#include "compose/SNSShareViewModel.h"
#include "kit/Hud.h"
#include "kit/NavigationController.h"
#include "share_fakes.h"
#include "sheet/ShareActivity.h"
#include "sheet/ShareActivityViewModel.h"

#include "kit/Metrics.h"
#include "support/fake_http_server.h"
#include "support/qt_test_util.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace lv::share;
using namespace lv::share::test;
using lv::test::FakeHttpResponse;
using lv::test::FakeHttpServer;
using lv::test::waitUntil;

namespace {

// The services built here are lambdas that capture this environment's address, so it must outlive
// every view model made from it and must not be moved. They read online and sina when called, so a
// test can still change those after the view model exists.
struct ComposeEnv {
    Rig rig;
    QStringList events, alerts;
    int closed = 0, scored = 0;
    bool online = true;
    QString sina;
    // Each call builds a new set of services over the same counters and event list. Two view
    // models from one environment therefore add up: closed goes from 1 to 2 in the send test.
    SNSShareViewModel::Services services()
    {
        SNSShareViewModel::Services s;
        s.center = rig.center.get();
        s.isOnline = [this] { return online; };
        s.event = [this](const QString& e) { events << e; };
        // Only two keys have a real text, with %@ marking where the link goes. Any other key comes
        // back unchanged, so the tests can compare alert titles and sent texts with key names such
        // as "share_limittitle".
        s.tr = [](const QString& k) {
            if (k == "ShareMessage") return QStringLiteral("Look at this %@ now");
            if (k == "OtherInvitationMessage") return QStringLiteral("Join me %@");
            return k;
        };
        s.sinaShareMessage = [this] { return sina; };
        s.productSite = "https://site.example/";
        // Red for one file name and black for the rest: the colour of a single pixel tells which
        // picture the view model asked for.
        s.picture = [](const QString& name) {
            QImage i(8, 8, QImage::Format_RGB32);
            i.fill(name == "recommend_send.jpg" ? Qt::red : Qt::black);
            return lv::Image(i);
        };
        s.showScoreMessage = [this] { ++scored; };
        s.close = [this] { ++closed; };
        return s;
    }
    explicit ComposeEnv(ShareConfig c = {}) : rig(c) {}
};

// n copies of an emoji outside the basic plane (two UTF-16 code units each).
QString emoji(int n)
{
    // QString::size() counts code units, so emoji(70) has size 140 and sits exactly on the limit
    // with only 70 visible characters.
    QString out;
    for (int i = 0; i < n; ++i) out += QString::fromUtf8("\xF0\x9F\x98\x80");
    return out;
}

}  // namespace

TEST(ComposePage, CountsUtf16UnitsAndRefusesOverTheLimit)
{
    // The rows stand on both sides of the limit: 140 units pass and 141 do not, whether they are
    // letters, surrogate pairs or a mix. The Chinese row shows that a character inside the basic
    // plane counts as one: 2 + 138 = 140.
    const struct {
        QString text;
        QString counter;
        bool accepted;
    } cases[] = {
        {QString(140, 'a'), "140/140", true},
        {QString(141, 'a'), "141/140", false},
        {emoji(70), "140/140", true},
        {emoji(70) + "a", "141/140", false},
        {emoji(1), "2/140", true},
        {QString::fromUtf8("中文") + QString(138, 'x'), "140/140", true},
    };
    for (const auto& c : cases) {
        // A new environment and view model for each row, so neither alerts nor counter text carry
        // over from the row before.
        ComposeEnv env;
        env.online = false;  // an accepted text goes on to the network check, which stops it here
        SNSShareViewModel vm(env.services(), ShareTypeSinaWeibo, testPhoto());
        QString counter;
        bool red = false;
        QObject::connect(&vm, &SNSShareViewModel::counterChanged, [&](const QString& t, bool over) {
            counter = t;
            red = over;
        });
        QStringList alerts;
        QObject::connect(&vm, &SNSShareViewModel::alertRequested,
                         [&](const QString& title, const QString&, const QString&) { alerts << title; });
        // The counter text arrives only through the signal, so the connections have to be in place
        // before this call.
        vm.textChanged(c.text);
        EXPECT_EQ(counter, c.counter) << c.text.size();
        // The warning colour and the refusal to send must agree: a text is marked as over the
        // limit exactly when send() turns it down.
        EXPECT_EQ(red, !c.accepted);
        vm.send(c.text);
        // The comparison is with a one-element list, so a second alert, or one raised already by
        // textChanged(), fails the test too. An accepted text shows itself by the title of the
        // offline alert.
        EXPECT_EQ(alerts, QStringList{c.accepted ? "IPMMessage1" : "share_limittitle"}) << c.text.size();
    }
}

TEST(ComposePage, InitialTextAndMode)
{
    // The order of precedence: a message given by the caller wins over the server's text, and that
    // wins over the built-in one. Without a picture the page is an invitation, and its own text is
    // used even though a server text is present.
    const struct {
        ShareType type;
        bool picture;
        QString message, sina;
        QString text, title;
        bool recommend;
    } cases[] = {
        {ShareTypeSinaWeibo, true, {}, {}, "Look at this https://site.example/?f=wb now", "SNSShare", false},
        {ShareTypeQZone, true, {}, {}, "Look at this https://site.example/?f=qz now", "SNSShare", false},
        {ShareTypeSinaWeibo, true, {}, "server text", "server text", "SNSShare", false},
        {ShareTypeSinaWeibo, true, "given", "server text", "given", "SNSShare", false},
        {ShareTypeSinaWeibo, false, {}, "server text", "Join me https://site.example/?f=wb", "recommendtofriend", true},
    };
    for (const auto& c : cases) {
        ComposeEnv env;
        env.sina = c.sina;
        SNSShareViewModel vm(env.services(), c.type, c.picture ? testPhoto() : lv::Image(), c.message);
        EXPECT_EQ(vm.initialText(), c.text);
        EXPECT_EQ(vm.titleKey(), c.title);
        EXPECT_EQ(vm.isRecommend(), c.recommend);
        if (!c.picture) {
            // Red means that the invitation, which got no picture, loaded "recommend_send.jpg"
            // through the services.
            EXPECT_EQ(vm.shareImage().uprightPixels().pixelColor(0, 0), QColor(Qt::red));
        }
    }
}

TEST(ComposePage, SignsInWithoutTokenAndClosesOnFailure)
{
    ComposeEnv env;
    SNSShareViewModel vm(env.services(), ShareTypeSinaWeibo, testPhoto());
    int keyboard = 0;
    QObject::connect(&vm, &SNSShareViewModel::keyboardRequested, [&] { ++keyboard; });
    // The refusal has to be set before the page appears, because appearing without a stored token
    // starts the sign-in.
    env.rig.weibo->setRefuseAuthorize(true);
    vm.viewWillAppear();
    EXPECT_EQ(env.rig.center->delagate(), &vm);
    EXPECT_EQ(env.rig.weibo->authorizeRequests.size(), 1);
    // Running the queue first lets a refusal that is delivered as a posted event reach the page
    // before closed is checked.
    lv::test::processPostedEvents();
    EXPECT_EQ(env.closed, 1);  // a failed sign-in closes the page
    EXPECT_EQ(keyboard, 0);
    // With a stored token: straight into editing.
    env.rig.tokens->setString(tokens::SinaToken, "tok");
    // The same view model appears a second time. The token is looked up on each appearance, so the
    // one stored just now is enough to ask for the keyboard.
    vm.viewWillAppear();
    EXPECT_EQ(keyboard, 1);
    vm.viewWillDisappear();
    // The page gives up its place as delegate when it goes, so the centre does not keep a pointer
    // to a view model that may be deleted next.
    EXPECT_EQ(env.rig.center->delagate(), nullptr);
}

TEST(ComposePage, SendsTextOrPlaceholderAndReportsBySuccess)
{
    FakeHttpServer server;
    // An empty JSON object with the default status counts as a successful send here; the same
    // route answers with status 500 further down.
    server.route("/2/statuses/upload.json",
                 [](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::json("{}"); });
    ShareConfig config;
    // Both Weibo addresses point to the local server, so the test needs no network and can read
    // the request bodies.
    config.weiboUpload = server.url("/").toString();
    config.weiboApi = server.url("/").toString();
    ComposeEnv env(config);
    // With a token in the store, appearing leads straight to editing and no sign-in gets in the
    // way of the send.
    env.rig.tokens->setString(tokens::SinaToken, "tok");
    // Invitation mode, emptied text: the placeholder's text goes out with the invitation picture.
    SNSShareViewModel vm(env.services(), ShareTypeSinaWeibo, lv::Image());
    bool cbRan = false;
    // Appearing makes this view model the centre's delegate, so the answer to the send comes back
    // to it.
    vm.viewWillAppear();
    // send() returns true when the text was accepted. The test stops here otherwise, since waiting
    // for a close that cannot come would only run into the timeout.
    ASSERT_TRUE(vm.send(QString()));
    ASSERT_TRUE(waitUntil([&] { return env.closed == 1; }));
    ASSERT_EQ(server.requests().size(), 1u);
    // The placeholder's text is its key, because the translation service returns unknown keys
    // unchanged.
    EXPECT_TRUE(server.requests()[0].body.contains("share_defaulttext"));
    EXPECT_EQ(env.events, QStringList{"settings_remdweibo"});
    EXPECT_EQ(env.scored, 1);  // no callback: the rating prompt

    // Share mode with a success callback: the callback runs instead of the prompt.
    env.events.clear();
    // This view model shares the environment with the first one, so the close count has to reach 2
    // while the rating count has to stay at 1.
    SNSShareViewModel share(env.services(), ShareTypeSinaWeibo, testPhoto());
    share.setShareSuccessfulCB([&] { cbRan = true; });
    // The delegate passes from the first view model to this one; the centre has a single delegate
    // at a time.
    share.viewWillAppear();
    ASSERT_TRUE(share.send("hello"));
    ASSERT_TRUE(waitUntil([&] { return env.closed == 2; }));
    EXPECT_TRUE(server.requests()[1].body.contains("hello"));
    EXPECT_TRUE(cbRan);
    EXPECT_EQ(env.scored, 1);
    EXPECT_EQ(env.events, QStringList{"selfcapture_sharetosina"});

    // A failed send keeps the page open.
    server.route("/2/statuses/upload.json",
                 [](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::json("{}", 500); });
    // The send is accepted again although the page already finished once; only the server's answer
    // differs this time.
    ASSERT_TRUE(share.send("again"));
    // A close that must not happen cannot be waited for. The test waits for the third request to
    // arrive, runs the pending events and then checks that the count did not move.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 3; }));
    lv::test::processPostedEvents();
    EXPECT_EQ(env.closed, 2);
}

TEST(ComposePageView, CounterClearButtonAndPlaceholderFollowTheText)
{
    // Without animations each change to the page takes effect at once, and the checks can follow
    // directly.
    lv::kit::setAnimationsEnabled(false);
    ComposeEnv env;
    auto* vm = new SNSShareViewModel(env.services(), ShareTypeSinaWeibo, testPhoto(), "hi");
    SNSShareViewController view(vm);
    view.resize(320, 568);
    // The given message "hi" is counted when the page is built, before any edit: 2 of 140.
    EXPECT_EQ(view.counter()->text(), "2/140");
    // The page is not shown in this test, so isVisible() would be false for each child. isHidden()
    // reports only whether the widget itself was hidden.
    EXPECT_FALSE(view.clearButton()->isHidden());
    EXPECT_TRUE(view.placeholder()->isHidden());
    // Setting the text from code makes the text edit emit the same change signal as typing, so
    // this takes the path of a real edit.
    view.textView()->setPlainText(QString(141, 'b'));
    EXPECT_EQ(view.counter()->text(), "141/140");
    EXPECT_TRUE(view.counter()->styleSheet().contains("#ff0000"));
    // Clearing also goes through the text's change handling: the counter falls to 0, the button
    // hides and the placeholder returns.
    view.clearTextView();
    EXPECT_EQ(view.counter()->text(), "0/140");
    EXPECT_TRUE(view.clearButton()->isHidden());
    EXPECT_FALSE(view.placeholder()->isHidden());
}

TEST(ComposePageView, AFailedSignInClosesThePageAndKeepsTheScreenUnderIt)
{
    // Pushed over the result screen with a sign-in that fails at once (no
    // app, no network): the page goes and the result screen stays on top.
    lv::kit::setAnimationsEnabled(false);
    ComposeEnv env;
    env.rig.weibo->setRefuseAuthorize(true);
    lv::kit::NavigationController nav;
    nav.resize(320, 568);
    auto* result = new lv::kit::ViewController;
    nav.push(result, false);
    nav.show();
    SNSShareViewModel::Services s = env.services();
    // The close service captures this pointer by reference, so it is declared first and filled in
    // later. It is null while the page is being built and turns null again once the page is
    // deleted.
    QPointer<SNSShareViewController> page;
    // Both checks are needed: close may be called while the pointer is still null, or when the
    // page is no longer in a navigation controller. In either case it must not pop the screen
    // underneath.
    s.close = [&page] {
        if (page && page->navigationController()) page->navigationController()->pop(true);
    };
    page = new SNSShareViewController(new SNSShareViewModel(s, ShareTypeSinaWeibo, testPhoto()));
    // The push makes the page appear, which starts the sign-in that is refused at once, so the
    // request to close can come while the push is still under way.
    nav.push(page, true);
    ASSERT_TRUE(waitUntil([&] { return nav.viewControllers().size() == 1; }));
    lv::test::processPostedEvents();
    EXPECT_EQ(nav.topViewController(), result);
    EXPECT_TRUE(result->isVisible());
    // Either outcome is accepted: the page may already be deleted, or it may still exist out of
    // sight.
    EXPECT_TRUE(!page || !page->isVisible());
}

// ---------------------------------------------------------------- share sheet

namespace {

struct SheetEnv {
    Rig rig;
    QStringList downloads;
    QList<lv::Image> pictures;  // pictures of page shares as the centre got them
    int waitingOn = 0, waitingOff = 0;
    QByteArray thumbnail;
    std::vector<std::unique_ptr<ShareApi>> apis;
    // Overrides nothing, so calls to the host get the base class's behaviour. The share actions
    // hold a pointer to it, so the environment has to outlive them.
    struct NullHost : ShareApiHost {
    } host;
    ShareActivityViewModel::Services services()
    {
        ShareActivityViewModel::Services s;
        // Each call makes a new share action for the given picture and passes on the caller's
        // parent; the environment keeps no pointer to it.
        s.makeShareApi = [this](const lv::Image& image, QObject* parent) {
            ShareApi::Services as;
            as.center = rig.center.get();
            as.host = &host;
            return new ShareApi(as, image, parent);
        };
        // thumbnail is empty unless a test fills it, and an empty result stands for a fetch that
        // brought nothing.
        s.download = [this](const QUrl& u) {
            downloads << u.toString();
            return thumbnail;
        };
        // The picture that takes the thumbnail's place when a page share could not fetch one.
        s.sharePicture = [] {
            QImage i(4, 4, QImage::Format_RGB32);
            i.fill(Qt::green);
            return lv::Image(i);
        };
        // On and off are counted separately, so a test can tell a waiting view that was never
        // shown from one that was shown and taken away.
        s.waiting = [this](bool on) { (on ? waitingOn : waitingOff)++; };
        return s;
    }
};

}  // namespace

TEST(ShareSheet, TargetsInOrderAndThumbnailAddress)
{
    const auto t = ShareActivityViewModel::targets();
    ASSERT_EQ(t.size(), 5);
    const ShareType order[] = {ShareTypeWechatMoments, ShareTypeQZone, ShareTypeSinaWeibo, ShareTypeWechatChat,
                               ShareTypeQQFriend};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i].shareType, order[i]);
    EXPECT_EQ(t[0].image, "icon_circle");
    // The size suffix belongs to the path, not to the end of the address: "a.jpg?x=1#f" becomes
    // "a.jpg@100w?x=1#f", with query and fragment left in place. An empty address stays empty
    // instead of turning into a bare suffix.
    const struct {
        const char* in;
        const char* out;
    } urls[] = {
        {"http://img.example/a.jpg", "http://img.example/a.jpg@100w"},
        {"http://img.example/a.jpg?x=1#f", "http://img.example/a.jpg@100w?x=1#f"},
        {"", ""},
    };
    for (const auto& u : urls) EXPECT_EQ(ShareActivityViewModel::thumbnailAddress(u.in).toString(), u.out);
}

TEST(ShareSheet, PageSharesFetchThumbnailOnlyForWeiboAndWechat)
{
    SheetEnv env;
    ShareActivityViewModel vm(env.services());
    // The third string is the thumbnail's address and the fourth is the page that gets shared, as
    // the checks on downloads and on the sent url show.
    vm.showPage({"Course", "About it", "http://img.example/t.jpg", "http://site.example/c/1"});
    EXPECT_TRUE(vm.isShown());
    // QQ and QZone: at once, no waiting view, no fetch.
    vm.shareButtonClicked(ShareTypeQQFriend);
    vm.shareButtonClicked(ShareTypeQZone);
    EXPECT_EQ(env.waitingOn, 0);
    EXPECT_TRUE(env.downloads.isEmpty());
    // No event loop ran between the clicks and this check, so both shares were handed over inside
    // shareButtonClicked() itself.
    EXPECT_EQ(env.rig.qq->sent.size(), 2);
    EXPECT_EQ(env.rig.qq->sent[0].url, "http://site.example/c/1");
    // WeChat with a thumbnail that answers nothing: the share picture instead.
    vm.shareButtonClicked(ShareTypeWechatChat);
    // The waiting view comes on within the click and goes off only after the fetch has ended,
    // which needs the event loop.
    EXPECT_EQ(env.waitingOn, 1);
    ASSERT_TRUE(waitUntil([&] { return env.waitingOff == 1; }));
    EXPECT_EQ(env.downloads, QStringList{"http://img.example/t.jpg@100w"});
    ASSERT_EQ(env.rig.wechat->sent.size(), 1);
    // The thumbnail was empty, so a preview or image in the sent content can only come from the
    // fallback picture.
    EXPECT_FALSE(env.rig.wechat->sent[0].preview.isEmpty() && env.rig.wechat->sent[0].image.isEmpty());
    // A picture share goes through performSNS with the picture.
    vm.showImage(testPhoto());
    // showImage() replaced the page set before, so the same view model now sends a picture and not
    // the link.
    vm.shareButtonClicked(ShareTypeQQFriend);
    EXPECT_EQ(env.rig.qq->sent.size(), 3);
    EXPECT_EQ(env.rig.qq->sent.last().kind, lv::social::Content::Kind::Image);
    vm.hide();
    EXPECT_FALSE(vm.isShown());
}

TEST(ShareSheetView, SlidesUpAndCancelHides)
{
    lv::kit::setAnimationsEnabled(false);
    SheetEnv env;
    QWidget host;
    host.resize(320, 568);
    // Declared after its parent widget and therefore destroyed before it. In the other order the
    // parent would try to delete a child that lives on the stack.
    ShareActivity sheet(new ShareActivityViewModel(env.services()), &host);
    host.show();
    sheet.showImage(testPhoto());
    EXPECT_TRUE(sheet.isVisible());
    // The panel is 270 high and stands on the lower edge of the host: 568 - 270 = 298.
    EXPECT_EQ(sheet.panel()->geometry(), QRect(0, 568 - 270, 320, 270));
    // Buttons in a row are 92 apart, so the third one starts at 40 + 2 * 92 = 224. The fourth
    // starts a second row, back at x 40 and 89 further down (24 + 89 = 113).
    EXPECT_EQ(sheet.targetButton(2)->geometry(), QRect(40 + 184, 24, 54, 54));
    EXPECT_EQ(sheet.targetButton(3)->geometry(), QRect(40, 113, 54, 54));
    sheet.cancelButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    // After hiding, the panel's top lies at the host's height, just below the visible area, from
    // where it can slide up again.
    EXPECT_EQ(sheet.panel()->y(), 568);
}

#include "ShareScreens.h"

#include <QPointer>

// The sheet other screens show for a picture: shared through a fresh action
// with that picture, gone after it was hidden; no sheet without a picture.
TEST(ShareSheetView, PictureSheetSharesThePictureAndGoesAway)
{
    lv::kit::setAnimationsEnabled(false);
    SheetEnv env;
    QWidget host;
    host.resize(320, 568);
    host.show();
    QList<QSizeF> made;
    // Notes the size of each picture an action is made for. The services object is a temporary,
    // but its lambda captures the environment, so the call does not depend on the temporary's
    // lifetime.
    auto make = [&](const lv::Image& image, QObject* parent) {
        made << image.size();
        return env.services().makeShareApi(image, parent);
    };
    EXPECT_EQ(showImageShareSheet(&host, lv::Image(), make), nullptr);
    const lv::Image picture = testPhoto();
    // The sheet deletes itself after it was hidden, so the test follows it with a QPointer that
    // turns null then.
    QPointer<QWidget> shown = showImageShareSheet(&host, picture, make);
    auto* sheet = qobject_cast<ShareActivity*>(shown.data());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->model()->isShown());
    sheet->model()->shareButtonClicked(ShareTypeQQFriend);
    // One action in total, so the call with the empty picture above made none.
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0], picture.size());
    EXPECT_EQ(env.rig.qq->sent.size(), 1);
    sheet->cancelButton()->click();
    // Deletion comes after the click has returned, so the event loop has to run. From here on the
    // raw sheet pointer must not be used.
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));
}

// With the share centre, the sheet closes when the centre answers the share
// and the answer shows as a toast on the screen on top; the centre's earlier
// delegate answers again afterwards.
TEST(ShareSheetView, PictureSheetClosesOnTheCentresAnswer)
{
    lv::kit::setAnimationsEnabled(false);
    SheetEnv env;
    auto* screen = new lv::shell::BaseViewController;
    lv::kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();
    auto make = [&](const lv::Image& image, QObject* parent) { return env.services().makeShareApi(image, parent); };
    // The centre as fourth argument makes the sheet listen for the share's answer; the test before
    // leaves it out and has to press Cancel.
    QPointer<QWidget> shown = showImageShareSheet(&nav, testPhoto(), make, env.rig.center.get());
    auto* sheet = qobject_cast<ShareActivity*>(shown.data());
    ASSERT_TRUE(sheet);
    // While the sheet is up it has taken the place of the rig's delegate, which has to be put back
    // at the end.
    EXPECT_NE(env.rig.center->delagate(), &env.rig.delegate);
    sheet->model()->shareButtonClicked(ShareTypeQQFriend);
    ASSERT_EQ(env.rig.qq->sent.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return shown.isNull(); }));  // closed without Cancel
    // The toast is looked up among the screen's children, not the sheet's: the sheet is gone by
    // now and would have taken its own children with it.
    const auto tips = screen->findChildren<lv::kit::TipDisplay*>();
    ASSERT_EQ(tips.size(), 1);
    EXPECT_FALSE(tips[0]->text().isEmpty());
    EXPECT_EQ(env.rig.center->delagate(), &env.rig.delegate);
}

// ---------------------------------------------------------------- invitation

#include "invite/InvitationViewModel.h"

namespace {

// Stands in for the system's text message page and calls done before compose() returns, so the
// tests can check the outcome without waiting.
struct RecordingSms : lv::SmsComposer {
    bool can = true;
    QStringList bodies;
    int answer = Sent;
    bool canSendText() const override { return can; }
    void compose(QWidget*, const QString& body, std::function<void(int)> done) override
    {
        bodies << body;
        done(answer);
    }
};

}  // namespace

TEST(Invitation, RowsLinksAndTextMessages)
{
    const auto rows = InvitationViewModel::rows();
    ASSERT_EQ(rows.size(), 6);
    // The last row has no share target: ShareTypeNone marks the text message, which goes through
    // the composer and not through the share centre.
    const ShareType types[] = {ShareTypeWechatChat, ShareTypeWechatMoments, ShareTypeQQFriend,
                               ShareTypeQZone,      ShareTypeSinaWeibo,     ShareTypeNone};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rows[i].shareType, types[i]);
    EXPECT_EQ(rows[5].title, "recommend_sms");

    Rig rig;
    RecordingSms sms;
    QStringList events;
    bool online = true;
    struct NullHost : ShareApiHost {
    } host;
    InvitationViewModel::Services s;
    s.center = rig.center.get();
    // The lambdas capture the test's locals by reference; those are declared before the view model
    // and so outlive it.
    s.isOnline = [&] { return online; };
    s.event = [&](const QString& e) { events << e; };
    s.makeShareApi = [&](const lv::Image& image, QObject* parent) {
        ShareApi::Services as;
        as.center = rig.center.get();
        as.host = &host;
        return new ShareApi(as, image, parent);
    };
    s.recommendIcon = [] { return testPhoto(40, 40); };
    s.sms = &sms;
    s.productSite = "https://site.example/";
    s.downloadSite = "https://dl.example";
    s.wechatPlatform = "https://mp.example/a?x=1&y=2";
    InvitationViewModel vm(s);
    // The platform address travels as a parameter of another address, so it is percent-encoded.
    // Without that, its own "&y=2" would be read as a parameter of the outer link.
    EXPECT_EQ(vm.linkFor(0), "https://dl.example/qzpd/dl.ashx?f=wx&a=https%3A%2F%2Fmp.example%2Fa%3Fx%3D1%26y%3D2");
    EXPECT_EQ(vm.linkFor(1), "https://site.example/?f=f");
    EXPECT_EQ(vm.linkFor(2), "https://site.example/?f=qq");
    // QZone and Weibo rows get the plain site without a tag, and the trailing slash of productSite
    // is dropped.
    EXPECT_EQ(vm.linkFor(3), "https://site.example");
    EXPECT_EQ(vm.linkFor(4), "https://site.example");

    // Text message: the default text without one given; only a sent one is logged.
    vm.didSelectRow(5, nullptr);
    EXPECT_EQ(sms.bodies, QStringList{"SMSInvitationMessage"});
    EXPECT_EQ(events, QStringList{"settings_remdsms"});
    // The answer is read at each compose(), so the next message counts as cancelled and the event
    // list has to stay at one entry.
    sms.answer = lv::SmsComposer::Cancelled;
    vm.didSelectRow(5, nullptr);
    EXPECT_EQ(events.size(), 1);
    QStringList alerts;
    QObject::connect(&vm, &InvitationViewModel::alertRequested,
                     [&](const QString& t, const QString& m, const QString&) { alerts << t + "|" + m; });
    sms.can = false;
    vm.didSelectRow(5, nullptr);
    EXPECT_EQ(alerts, QStringList{"Title|SMSNotSupportMsg"});
    // Without network nothing goes out.
    online = false;
    vm.didSelectRow(2, nullptr);
    EXPECT_EQ(alerts.last(), "IPMMessage1|");
    EXPECT_TRUE(rig.qq->sent.isEmpty());
    // QQ: a recommendation with the QQ row's link.
    online = true;
    vm.didSelectRow(2, nullptr);
    // Exactly one item, so the attempt without network was dropped and not kept for later.
    ASSERT_EQ(rig.qq->sent.size(), 1);
    EXPECT_EQ(rig.qq->sent[0].url, "https://site.example/?f=qq");
    // Given text goes into the text message.
    InvitationViewModel given(s, "T", "come along");
    // The services hold a pointer to this composer, so switching it back on also affects the view
    // model that was just made.
    sms.can = true;
    given.didSelectRow(5, nullptr);
    EXPECT_EQ(sms.bodies.last(), "come along");
}
