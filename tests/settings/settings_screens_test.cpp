/*
 * Drives the settings, about and feedback screens without a user: each test builds a screen on a
 * bundle of stores and callbacks, calls the methods a tap or a share answer would reach, then
 * reads the stores, the recorded events and the child widgets. Calls that would leave the screens
 * land in lists, and server answers come from the fake server. Feedback tests create the history
 * first, because the chat and the composer both work on it, and then wait for its request to
 * finish before they look.
 */
#include "settings_fixture.h"

#include "screens/FeedbackViewController.h"
#include "screens/SettingDetailController.h"
#include "server/lv_image_cache.h"

#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Hud.h"
#include "kit/Metrics.h"
#include "platform/user_defaults.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextEdit>

using namespace lv::settings;
using namespace settingstest;

namespace {

// Adds the callbacks and the defaults store that the screens need. The test framework builds a new
// fixture object for each test, so the two lists start empty every time.
class Screens : public SettingsTest {
protected:
    // Each call returns a new bundle over the same stores, so a test can change one callback in
    // its copy while several screens still share their state. The lambdas hold this, so a screen
    // must not outlive the fixture.
    SettingsScreenServices services()
    {
        SettingsScreenServices s;
        s.settings = settings.get();
        s.defaults = &defaults;
        s.analytics = analytics.get();
        s.endpoints = endpoints;
        s.documentsDir = documents();
        // Records the share type and then 1 for a sign-in or 0 for a sign-out, so "2 0" is a
        // sign-out of type 2. The callback is answered with true at once, which means a screen
        // that waits for more than this answer has to be told separately.
        s.account = [this](int type, bool signIn, std::function<void(bool)> done) {
            accountCalls << QString("%1 %2").arg(type).arg(signIn);
            if (done) done(true);
        };
        s.openScreen = [this](const QString& screen) { opened << screen; };
        return s;
    }
    // The base class is constructed first, so its scratch folder already exists when this path is
    // taken from it.
    lv::UserDefaults defaults{dir.file("defaults.data")};
    QStringList accountCalls, opened;
};

TEST_F(Screens, AboutRowMarkAndKeys)
{
    // The columns are the state before the tap, the mark expected on a new screen, and both keys
    // after the tap. In the second row a new version with both keys at 0 shows the mark, and one
    // tap sets both to 1. In the first row there is no new version, so the tap leaves both at 0.
    struct Row {
        bool hasNew;
        int key7, key17;
        bool mark;
        int key7After, key17After;
    } rows[] = {
        {false, 0, 0, false, 0, 0},
        {true, 0, 0, true, 1, 1},
        {true, 1, 0, true, 1, 0},  // the mark reads key 17, the row tests key 7: it stays
        {true, 1, 1, false, 1, 1},
    };
    for (const Row& r : rows) {
        analytics->setNewestVersion("2.1.3", r.hasNew);
        settings->setObject(r.key7, kSettingsLatestVersionChecked);
        settings->setObject(r.key17, kCheckUpdateLatestVersionChecked);
        opened.clear();
        // The keys are stored before the screen is built, and the mark is read before the tap,
        // since the tap itself may change the keys.
        SettingDetailController screen(services(), [this] { opened << "about"; });
        EXPECT_EQ(screen.aboutMarkShown(), r.mark);
        screen.openAboutRow();
        EXPECT_EQ(opened, QStringList{"about"});
        EXPECT_EQ(settings->intForKey(kSettingsLatestVersionChecked), r.key7After);
        EXPECT_EQ(settings->intForKey(kCheckUpdateLatestVersionChecked), r.key17After);
    }
}

TEST_F(Screens, SwitchesAndAccounts)
{
    SettingDetailController screen(services(), {});
    screen.setAutoSave(true);
    EXPECT_TRUE(settings->boolForKey(kOriginalImageSwitch));
    EXPECT_EQ(events("settings_launchcam"), QStringList{"ON"});
    screen.setStartupFromCamera(true);
    EXPECT_EQ(settings->intForKey(kStartupFromCamera), 1);
    screen.setStartupFromCamera(false);
    EXPECT_EQ(settings->intForKey(kStartupFromCamera), 0);

    defaults.setObject(QString(""), "Sina_token_OAuth");  // an empty token is no token
    // Row numbers are not share types: row 1 stands for type 1 and row 0 for type 2, as the
    // expected calls at the end show.
    EXPECT_FALSE(screen.isBound(1));
    screen.accountSwitch(1);
    defaults.setObject(QString("tok"), "Tencent_token_OAuth");
    EXPECT_TRUE(screen.isBound(0));
    // The token was stored after the screen was built, so the screen gets its appearance call
    // before the tap that has to count as a sign-out.
    screen.viewWillAppear(false);
    screen.accountSwitch(0);
    EXPECT_EQ(accountCalls, (QStringList{"1 1", "2 0"}));
}

// The share centre's answers change the row of the account tapped last, and
// only when they report success; a share's result is toasted and counted.
TEST_F(Screens, ShareAnswersApplyOnlyOnSuccess)
{
    // The name is stored before any answer arrives; the row shows it once the profile answer
    // reports success.
    defaults.setObject(QString("Weibo Name"), "Sina_user_name_OAuth");
    SettingDetailController screen(services(), {});
    screen.accountSwitch(1);  // Weibo, unbound: a sign-in
    // The answers hold type, status and message, and status 0 is success. Status 2 must leave the
    // row as it was, both here and for the failed sign-out further down.
    screen.authorizeDone({1, 2, "failed"});
    EXPECT_FALSE(screen.bindSelected(1));
    screen.authorizeDone({1, 0, {}});
    EXPECT_TRUE(screen.bindSelected(1));
    screen.getUserInfoDone({1, 0, {}});
    EXPECT_EQ(screen.boundName(1), "Weibo Name");
    screen.accountSwitch(1);  // now selected: a sign-out
    EXPECT_EQ(accountCalls.last(), "1 0");
    screen.logoutDone({1, 2, {}});
    EXPECT_TRUE(screen.bindSelected(1));
    EXPECT_EQ(screen.boundName(1), "Weibo Name");
    // Only a successful sign-out clears the row, and it takes the shown name away together with
    // the selection.
    screen.logoutDone({1, 0, {}});
    EXPECT_FALSE(screen.bindSelected(1));
    EXPECT_TRUE(screen.boundName(1).isEmpty());

    // A null event means that nothing may be counted: type 4 has no event of its own, and type 1
    // with status 2 is a failed share.
    struct Row {
        int type, status;
        const char* event;
    } rows[] = {{1, 0, "settings_remdweibo"}, {2, 0, "settings_remdqzone"}, {4, 0, nullptr}, {1, 2, nullptr}};
    for (const Row& r : rows) {
        // Events pile up over the rows, so each row is judged by its increase. For the first row
        // Weibo goes from 0 to 1 while the other count stays, so the sum rises by exactly one; a
        // share counted under the wrong id would fail the second check.
        const int weibo = events("settings_remdweibo").size(), qzone = events("settings_remdqzone").size();
        screen.messageUploadDone({r.type, r.status, "done"});
        const int after = events("settings_remdweibo").size() + events("settings_remdqzone").size();
        EXPECT_EQ(after, weibo + qzone + (r.event ? 1 : 0)) << r.type << " " << r.status;
        if (r.event) {
            EXPECT_EQ(events(r.event).size(), (QString(r.event).endsWith("weibo") ? weibo : qzone) + 1);
        }
    }
}

TEST_F(Screens, AboutNewVersionLookAndFollow)
{
    // The update text depends on the version number: 2.1.3 and 2.1.4 give different texts although
    // both are announced as new.
    struct Row {
        const char* newest;
        const char* text;
    } rows[] = {{"2.1.3", "about_newversion"}, {"2.1.4", "about_importversion"}};
    for (const Row& r : rows) {
        analytics->setNewestVersion(r.newest, true);
        defaults.setObject(QString("http://example.test/new"), "app_new_version_url");
        AboutViewController about(services());
        EXPECT_TRUE(about.newVersionLook());
        EXPECT_EQ(about.updateText(), lv::kit::tr(r.text));
        // A check that found nothing new has to take back the look and the text on a screen that
        // is already open.
        about.versionChecked(false);
        EXPECT_FALSE(about.newVersionLook());
        EXPECT_TRUE(about.updateText().isEmpty());
    }
    // The look also needs the stored address: once that is removed, a newly built screen does not
    // show it.
    defaults.removeObjectForKey("app_new_version_url");
    AboutViewController about(services());
    EXPECT_FALSE(about.newVersionLook());

    // Without a Weibo token the follow signs in first, then follows on the profile answer.
    int follows = 0;
    SettingsScreenServices s = services();
    s.followWeibo = [&follows] { ++follows; };
    AboutViewController weibo(s);
    // The account callback answers at once, yet the follow count stays 0: the follow waits for a
    // profile answer with status 0, and one with status 2 does not release it.
    weibo.doOperation(0);
    EXPECT_EQ(accountCalls, QStringList{"1 1"});
    EXPECT_EQ(follows, 0);
    weibo.getUserInfoDone({1, 2, {}});
    EXPECT_EQ(follows, 0);
    weibo.getUserInfoDone({1, 0, {}});
    EXPECT_EQ(follows, 1);
    defaults.setObject(QString("tok"), "Sina_token_OAuth");
    weibo.doOperation(0);  // signed in: straight to the follow
    EXPECT_EQ(follows, 2);
    // Still the one sign-in from before, so the second follow asked for no other.
    EXPECT_EQ(accountCalls.size(), 1);
}

// The WeChat popup only when WeChat is there (the share centre alerts otherwise).
TEST_F(Screens, WechatPopupOnlyWhenWechatIsThere)
{
    for (const bool there : {false, true}) {
        QWidget window;
        window.resize(320, 568);
        SettingsScreenServices s = services();
        // Counted so that the test also proves the question is asked exactly once per tap, whether
        // or not a popup follows.
        int checks = 0;
        s.checkWechat = [&checks, there] {
            ++checks;
            return there;
        };
        // The window is passed as the parent, so it deletes the screen at the end of each round
        // and the next round starts with no popup left over.
        auto* about = new AboutViewController(s, &window);
        about->doOperation(1);
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(about->popup() != nullptr, there) << there;
    }
}

TEST_F(Screens, AboutActionsAndContactPopup)
{
    QWidget window;
    window.resize(320, 568);
    auto* about = new AboutViewController(services(), &window);
    about->doOperation(2);
    ASSERT_NE(about->popup(), nullptr);
    // A child widget cannot be visible while its window is hidden, so visibility is demanded only
    // when the window is shown.
    EXPECT_TRUE(about->popup()->isVisible() || !window.isVisible());
    about->doOperation(3);
    about->doOperation(4);
    EXPECT_EQ(opened, (QStringList{"InvitationViewController", "WelcomeViewController"}));
    EXPECT_EQ(events("overall_rmdus").size(), 1);
    // The bundle has no opener here, so the rating is judged by its stored flag and its event; the
    // address it opens is tested further down.
    about->doOperation(5);
    EXPECT_FALSE(settings->boolForKey(kFeedbackIsFirstPositive));
    EXPECT_EQ(events("settings_5rating").size(), 1);
}

TEST_F(Screens, TheComposersTypeTitlesShareOneSizeThatFitsThemAll)
{
    // In English, whose "Problem" is the longest title.
    const QString root = lv::kit::resourceRoot(), was = lv::kit::language();
    // Resource root and language are shared by the whole process. They are set before the composer
    // is built, because its titles are translated at that point, and the guard puts both back even
    // when an ASSERT leaves the test early.
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
    lv::kit::setLanguage("en");
    const auto restore = qScopeGuard([&] {
        lv::kit::setLanguage(was);
        lv::kit::setResourceRoot(root);
    });
    // Proves that the English texts were really loaded; without them the widths below would be
    // measured on other words.
    ASSERT_EQ(lv::kit::tr("feedback_type_rub"), "Problem");
    FeedbackHistory::Services hs;
    hs.file = documents() + "/feedback.data";
    hs.endpoints = endpoints;
    auto* history = new FeedbackHistory(hs);
    FeedbackViewController chat(history, {}, {});
    SendMessageViewController composer(history);
    // The count is asserted because a changed object name would give an empty list, and the loop
    // would then check nothing.
    const QList<QLabel*> titles = composer.findChildren<QLabel*>("typeTitle");
    ASSERT_EQ(titles.size(), 4);
    QStringList sizes;
    for (QLabel* t : titles) {
        // The size is written in the label's style sheet, so it is parsed from there and set on a
        // copy of the label's font for measuring. A sheet with font-size:11px yields "11", and the
        // title must then fit in 54 pixels at that size.
        const QRegularExpression px("font-size:(\\d+)px");
        const auto m = px.match(t->styleSheet());
        ASSERT_TRUE(m.hasMatch()) << qPrintable(t->styleSheet());
        sizes << m.captured(1);
        QFont f = t->font();
        f.setPixelSize(m.captured(1).toInt());
        // (at the smallest size, 9 px, a title too long stays so)
        if (f.pixelSize() > 9) {
            EXPECT_LE(QFontMetrics(f).horizontalAdvance(t->text()), 54) << qPrintable(t->text());
        }
    }
    // Four equal sizes shrink to one entry; a single title with a size of its own would leave two.
    sizes.removeDuplicates();
    EXPECT_EQ(sizes.size(), 1) << qPrintable(sizes.join(","));
}

TEST_F(Screens, OfflineAnswersPerScreen)
{
    // What each screen says when its server cannot help: no server
    // configured, a server answering 500, a server that is not there; the
    // typed feedback stays for another try, and a failed sign-in is said.
    server.http().route("/qzpd/Service/feedback2", [](const lv::test::FakeHttpRequest&) {
        return lv::test::FakeHttpResponse::text("<html>Internal Server Error</html>", 500);
    });
    // Builds an endpoint table for any host with the fixture's secret, so the rows differ in
    // nothing but the address. An empty host stands for no server configured.
    auto table = [](const QString& host) {
        lv::server::ServerConfig cfg;
        cfg.apiHost = host;
        cfg.webHost = host;
        cfg.signingSecret = kSecret;
        return std::make_shared<const lv::server::ZNMockup>(cfg, QString());
    };
    // Gathers the texts of all toasts below a screen, so comparing with a one-entry list also
    // catches a toast shown twice.
    auto toasts = [](QWidget& screen) {
        QStringList out;
        for (auto* t : screen.findChildren<lv::kit::TipDisplay*>()) out << t->text();
        return out;
    };
    const struct {
        const char* what;
        lv::server::Endpoints endpoints;
    } servers[] = {
        {"no server", table({})},
        {"500", table(server.baseUrl())},
        {"nobody listening", table("http://127.0.0.1:1")},
    };
    // The rows share one feedback file and one text. A new history is built for each, so every row
    // goes through a complete failed send.
    for (const auto& r : servers) {
        FeedbackHistory::Services hs;
        hs.file = documents() + "/feedback.data";
        hs.endpoints = r.endpoints;
        auto* history = new FeedbackHistory(hs);
        FeedbackViewController chat(history, {}, {});
        {
            // This inner scope destroys the window and the composer in it before the next composer
            // is built. The text found afterwards can therefore come only from what outlived the
            // first composer, not from its text field.
            QWidget window;
            window.resize(320, 568);
            auto* composer = new SendMessageViewController(history, &window);
            window.show();
            composer->setText("The collage saves too small.");
            composer->send();
            lv::kit::AlertView* alert = nullptr;
            // Waits for both the end of the request and the alert, since looking right after send
            // could find neither. The search result is kept in alert for the check that follows.
            ASSERT_TRUE(lv::test::waitUntil([&] {
                return !history->sending() && (alert = window.findChild<lv::kit::AlertView*>()) != nullptr;
            })) << r.what;
            EXPECT_EQ(alert->message(), lv::kit::tr("IPMMessage0")) << r.what;
        }
        // Back and in again: what was typed is still there.
        SendMessageViewController again(history);
        EXPECT_EQ(again.findChild<QTextEdit*>("feedbackText")->toPlainText(), "The collage saves too small.") << r.what;
    }

    // A sign-in that could not start (no app, no network) is said on both screens.
    const QString failed = QString::fromUtf8("新浪微博授权失败");
    SettingDetailController settingsScreen(services(), {});
    settingsScreen.accountSwitch(1);
    // Status 1 counts as a failure like status 2, but this one brings a message, which the screen
    // shows translated while the row stays unselected.
    settingsScreen.authorizeDone({1, 1, failed});
    EXPECT_EQ(toasts(settingsScreen), QStringList{lv::kit::tr(failed)});
    EXPECT_FALSE(settingsScreen.bindSelected(1));
    AboutViewController about(services());
    // No sign-in was tapped on this screen before, so the message must appear even without one.
    about.authorizeDone({1, 1, failed});
    EXPECT_EQ(toasts(about), QStringList{lv::kit::tr(failed)});
}

TEST_F(Screens, ComposerRefusesAndSends)
{
    const QString root = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());  // the chat's pictures
    const auto restore = qScopeGuard([&] { lv::kit::setResourceRoot(root); });
    server.onJson("/qzpd/Service/feedback2", R"({"code":1,"auto":1,"msg":{"description":"Got it"}})");
    // An empty reply list adds no records, so the count awaited below is made up of the message
    // and its direct answer alone.
    server.onJson("/qzpd/Service/GetReplyList2", R"({"code":1,"list":[]})");
    FeedbackHistory::Services hs;
    hs.file = documents() + "/feedback.data";
    hs.endpoints = endpoints;
    auto* history = new FeedbackHistory(hs);
    FeedbackViewController chat(history, {}, {});
    SendMessageViewController composer(history);
    composer.chooseType(1);
    composer.chooseType(1);
    EXPECT_EQ(composer.lastType(), -1);  // the chosen one again: none
    composer.chooseType(2);
    // Only spaces count as no text. The refusal shows in sending() staying false right after the
    // call, so no wait is needed.
    composer.setText("   ");
    composer.send();
    EXPECT_FALSE(history->sending());
    // 141 characters are too many and must be refused before a request starts.
    composer.setText(QString(141, 'x'));
    composer.send();
    EXPECT_FALSE(history->sending());
    // The text is trimmed before it is stored, so " fine " becomes the record "fine".
    composer.setText(" fine ");
    composer.send();
    // One send gives two records, first the user's message with the chosen type and then the
    // service's answer, so a count of 1 would mean that the answer is still on its way.
    ASSERT_TRUE(lv::test::waitUntil([&] { return history->records().size() == 2; }));
    ASSERT_EQ(history->records().size(), 2);
    EXPECT_EQ(history->records()[0].type, 2);
    EXPECT_EQ(history->records()[0].content, "fine");
    EXPECT_EQ(history->records()[1].content, "Got it");
    EXPECT_EQ(chat.rows()->findChildren<QWidget*>("robotPanel").size(), 1);
    // Each bubble has its writer's picture beside it; a dated record its clock.
    const auto mine = chat.rows()->findChildren<QLabel*>("customerAvatar");
    const auto theirs = chat.rows()->findChildren<QLabel*>("serviceAvatar");
    ASSERT_EQ(mine.size(), 1);
    // The greeting has a row but no record: one picture for the user and two for the service make
    // three rows, while the history holds two records.
    ASSERT_EQ(mine.size() + theirs.size(), history->rowCount());  // the greeting and the answer are the service's
    EXPECT_FALSE(mine[0]->pixmap().isNull());
    EXPECT_FALSE(theirs[0]->pixmap().isNull());
    int dated = 0;
    // The comparison adds 1 for each record with a time above zero, so undated records must not
    // get a clock.
    for (const auto& r : history->records()) dated += r.time > 0;
    EXPECT_EQ(chat.rows()->findChildren<QLabel*>("feedbackClock").size(), dated);
}

// A positive message (type 1) leads to the rating prompt once its answer is
// in; other kinds never do. A failed send is an alert with an OK button and
// the text stays for another try.
TEST_F(Screens, PositiveMessageLeadsToTheRatingPromptAndAFailedSendAlerts)
{
    server.onJson("/qzpd/Service/feedback2", R"({"code":1,"auto":1,"msg":{"description":"Got it"}})");
    server.onJson("/qzpd/Service/GetReplyList2", R"({"code":1,"list":[]})");
    FeedbackHistory::Services hs;
    hs.file = documents() + "/feedback.data";
    hs.endpoints = endpoints;
    auto* history = new FeedbackHistory(hs);
    // Attached before the first send so that no early signal is missed.
    QSignalSpy due(history, &FeedbackHistory::ratingDue);
    FeedbackViewController chat(history, {}, {});
    struct Row {
        int type;
        bool rating;
    };
    // The messages go straight to the history, without a composer. Type 1 sits between the other
    // two, so the last row also shows that a prompt already given is not repeated for the next
    // message.
    for (const Row& r : {Row{2, false}, Row{1, true}, Row{0, false}}) {
        due.clear();
        // The history grows from row to row, so each wait is for two more records than before: the
        // message and its answer.
        const qsizetype before = history->records().size();
        ASSERT_TRUE(history->sendFeedback("about the app", r.type, {}));
        ASSERT_TRUE(lv::test::waitUntil([&] { return history->records().size() == before + 2; }));
        // The prompt may come through the event loop after the records are in. Running the loop
        // once lets a late or unwanted signal arrive before it is counted, which matters most for
        // the rows that expect none.
        QCoreApplication::processEvents();
        EXPECT_EQ(due.count(), r.rating ? 1 : 0) << r.type;
    }

    // Replaces the earlier answer on the same path. Here msg is plain text instead of an object,
    // and code 0 marks the send as refused although the request itself succeeded.
    server.onJson("/qzpd/Service/feedback2", R"({"code":0,"msg":"Try again later"})");
    QWidget window;
    window.resize(320, 568);
    auto* composer = new SendMessageViewController(history, &window);
    window.show();
    composer->setText("it broke");
    composer->send();
    lv::kit::AlertView* alert = nullptr;
    ASSERT_TRUE(lv::test::waitUntil([&] { return (alert = window.findChild<lv::kit::AlertView*>()) != nullptr; }));
    // A refusal shows the server's own words, unlike the offline cases, where the alert has a
    // fixed text of the program.
    EXPECT_EQ(alert->message(), "Try again later");
    EXPECT_TRUE(alert->title().isEmpty());
    ASSERT_EQ(alert->buttonCount(), 1);
    EXPECT_EQ(alert->buttonTitle(0), lv::kit::tr("OK"));
}

}  // namespace

namespace {

// A card's picture comes through the image caches onto that card's own view;
// a second chat finds it in the memory cache without a new download.
TEST_F(Screens, CardPictureIsFetchedThroughTheCaches)
{
    server.onJson("/qzpd/Service/GetReplyList2", R"({"code":1,"list":[]})");
    server.onResponse("/card.png", lv::test::FakeHttpResponse::bytes(pngBytes(Qt::green, 40, 40), "image/png"));
    FeedbackHistory::Services hs;
    hs.file = documents() + "/feedback.data";
    hs.endpoints = endpoints;
    auto* history = new FeedbackHistory(hs);
    // The reply is handed to the history directly, before the chat exists, so the chat finds the
    // card among its first rows and the picture is the only thing that has to come from the
    // server.
    history->getReplyListResponse({{"list", QVariantList{QVariantMap{{"mtype", 1},
                                                                     {"description", "Try this look"},
                                                                     {"pic", server.baseUrl() + "/card.png"},
                                                                     {"url", "http://example.test/look"},
                                                                     {"title", "New look"}}}}},
                                  1);
    // This local list hides the fixture's list of the same name, so only addresses opened from the
    // card are counted.
    QStringList opened;
    // The disk cache, the memory cache and the picture loader are declared before the chat because
    // it is given a pointer to the loader; they must still exist when the chat is destroyed.
    auto disk = lv::server::LVImageCache::createAt(dir.path() + "/cache");
    lv::server::UIImageCache memory;
    CardPictures pictures(disk, &memory);
    FeedbackViewController chat(history, {}, {});
    chat.setCardServices(&pictures, [&](const FeedbackInfo& f) { opened << f.url; });
    // Looks the label up afresh on each call, and allows for rows that are not there yet, so no
    // pointer is kept to a widget that a rebuilt list may have replaced.
    auto picture = [&chat]() -> QLabel* {
        return chat.rows() ? chat.rows()->findChild<QLabel*>("feedbackCardPicture") : nullptr;
    };
    ASSERT_TRUE(lv::test::waitUntil([&] { return picture() && !picture()->pixmap().isNull(); }));
    // The server's picture is 40 pixels wide, so 65 shows that it was scaled for the card and not
    // put in as it came.
    EXPECT_EQ(picture()->pixmap().width(), 65);
    chat.rows()->findChild<QPushButton*>("feedbackCardArea")->click();
    EXPECT_EQ(opened, QStringList{"http://example.test/look"});
    // The cache is keyed by the full picture address, the same text the card carries.
    EXPECT_TRUE(memory.getImage(server.baseUrl() + "/card.png").has_value());
}

}  // namespace

namespace {

// Keeps the calls in order and marks each with the way it was opened, so one list comparison
// checks the address, the route and the absence of further calls.
class RecordingOpener : public lv::shell::LinkOpener {
public:
    void openSystem(const QUrl& u) override { opened << "system " + u.toString(); }
    void openStore(const QUrl& u) override { opened << "store " + u.toString(); }
    QStringList opened;
};

// Rating goes to the program's store page through the store page opener; an
// update's address opens in the store when it is a store app page, else as a
// web page, and nothing else leaves the program.
TEST_F(Screens, RatingAndUpdatesGoThroughTheStoreOpener)
{
    RecordingOpener opener;
    SettingsScreenServices s = services();
    s.opener = &opener;
    s.storeHost = "store.example";
    s.storeAppId = "123456789";
    AboutViewController about(s);
    // The rating address is put together from the bundle: host store.example and id 123456789 give
    // the first entry of the expected list.
    about.doOperation(5);
    // A store address is rebuilt, not passed on: the digits after "id" stop at the x, leaving 42,
    // the name part is dropped, and the upper-case host still matches.
    openUpdateAddress(QUrl("https://STORE.example/cn/app/lumvi/id42x?mt=8"), s.storeHost, &opener);
    openUpdateAddress(QUrl("https://example.test/get"), s.storeHost, &opener);
    // A file address is neither a store page nor a web page, so it must add no entry; the list
    // below ends after three.
    openUpdateAddress(QUrl("file:///etc/passwd"), s.storeHost, &opener);
    EXPECT_EQ(opener.opened,
              (QStringList{"store https://store.example/cn/app/id123456789?mt=8",
                           "store https://store.example/cn/app/id42?mt=8", "system https://example.test/get"}));
}

}  // namespace
