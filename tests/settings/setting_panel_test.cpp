/*
 * Checks the settings panel from its view model outwards: badges, texts and page requests, then
 * the widgets that display them, the update alert, and finally the drawer inside a real navigation
 * controller. Every model gets its services from services(), which hands out pointers to the same
 * fixture objects, so two models in one test react to the same change. Taps do not open anything
 * themselves; they emit a ScreenRequest, which the tests collect in pushed or let a ScreenRouter
 * carry out.
 */
#include "settings_fixture.h"

#include "screens/SettingDetailController.h"
#include "screens/VersionUpdateAlertView.h"
#include "services/RemoteResources.h"
#include "setting/SettingViewController.h"
#include "setting/SettingViewModel.h"

#include "common/DataSourceController.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

using namespace lv::settings;
using namespace settingstest;

namespace {

class Panel : public SettingsTest {
protected:
    Panel()
    {
        RemoteResources::Services rs;
        rs.settings = settings.get();
        rs.workflow = &workflow;
        rs.documentsDir = documents();
        rs.endpoints = endpoints;
        content = std::make_unique<RemoteResources>(rs);
    }
    SettingViewModel::Services services()
    {
        SettingViewModel::Services s;
        s.settings = settings.get();
        s.content = content.get();
        s.workflow = &workflow;
        s.analytics = analytics.get();
        // The endpoint number becomes part of the path, so a test can read back which endpoint was
        // asked for: /page13 means 13.
        s.endpointUrl = [this](int e) { return QUrl(server.baseUrl() + QString("/page%1").arg(e)); };
        // Notes every address it is offered and accepts only the host store.example. Returning
        // true means the address has been dealt with and no page needs to open.
        s.openAppWithUrl = [this](const QUrl& u) {
            taken << u.toString();
            return u.host() == "store.example";
        };
        return s;
    }
    // The requests are gathered in the pushed member, and that is where the tests read them. With
    // the model as context, the connection ends when the model does.
    QVector<lv::shell::ScreenRequest> pushes(SettingViewModel& vm)
    {
        QVector<lv::shell::ScreenRequest> out;
        QObject::connect(&vm, &SettingViewModel::pushViewController, &vm,
                         [this](const lv::shell::ScreenRequest& r) { pushed.append(r); });
        return out;
    }
    // Sets the count the way the program gets it, through a server reply. Pass a number that
    // differs from the current count, otherwise the wait is over before the reply has come.
    bool feedbackCount(int n)
    {
        server.onJson("/qzpd/Service/Checkreply", QString(R"({"code":1,"num":%1})").arg(n).toUtf8());
        content->resetFeedbackNumber();
        return lv::test::waitUntil([this, n] { return content->replyNum() == n; });
    }
    DataSourceController workflow;
    std::unique_ptr<RemoteResources> content;
    QStringList taken;
    QVector<lv::shell::ScreenRequest> pushed;
};

TEST_F(Panel, FeedbackBadge)
{
    SettingViewModel vm(services());
    EXPECT_EQ(vm.feedbackBadge(), "");  // no replies: hidden
    struct Row {
        int num;
        const char* badge;
    } rows[] = {{9, "9"}, {12, "N"}, {1, "1"}, {10, "N"}};
    // Counts from 1 to 9 are shown as digits, and from 10 on the badge reads "N". The order 9, 12,
    // 1, 10 changes the count at each step and moves it both up and down.
    for (const Row& r : rows) {
        ASSERT_TRUE(feedbackCount(r.num)) << r.num;
        EXPECT_EQ(vm.feedbackBadge(), r.badge) << r.num;
    }
    // The view follows the count as it changes.
    auto* screen = new SettingViewController(new SettingViewModel(services()));
    // The count is still 10 from the last row, so a newly made screen must show it without waiting
    // for a change.
    EXPECT_EQ(screen->feedbackNumber()->text(), "N");
    EXPECT_FALSE(screen->feedbackNumber()->isHidden());
    content->clearFeedback();
    EXPECT_TRUE(screen->feedbackNumber()->isHidden());
    delete screen;
}

// The bottom bar's captions show whole in either language: each line fits
// its label's width and height, the letters' feet included.
TEST_F(Panel, BottomBarCaptionsShowWhole)
{
    // Language and resource root are global to the process, so both are put back at the end for
    // the tests that follow.
    const QString was = lv::kit::language(), root = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());  // the program's string tables
    for (const char* language : {"en", "zh-Hans"}) {
        lv::kit::setLanguage(language);
        auto* screen = new SettingViewController(new SettingViewModel(services()));
        screen->resize(320, 568);
        const QList<QLabel*> captions = screen->findChildren<QLabel*>("caption");
        EXPECT_EQ(captions.size(), 3);
        for (QLabel* caption : captions) {
            caption->ensurePolished();  // the style sheet's font applied
            const QFontMetrics fm(caption->font());
            // QFontInfo reports the font really in use, not the one requested. The lower limit
            // keeps the captions from fitting merely by becoming tiny.
            EXPECT_GE(QFontInfo(caption->font()).pixelSize(), 12) << language;
            EXPECT_LE(fm.height(), caption->height()) << language << " " << caption->text().toStdString();
            EXPECT_LE(fm.horizontalAdvance(caption->text()), caption->width()) << caption->text().toStdString();
            // QRect::bottom() is the last row inside the rectangle, one less than y plus height,
            // hence the + 1.
            EXPECT_LE(caption->geometry().bottom() + 1, SettingViewModel::kBarHeight);
        }
        delete screen;
    }
    lv::kit::setLanguage(was);
    lv::kit::setResourceRoot(root);
}

TEST_F(Panel, PanelTapsClearFlagsAndOpenPages)
{
    SettingViewModel vm(services());
    pushes(vm);
    // No record: the built-in page of the endpoint; key 54 is cleared all the same.
    settings->setObject(true, kSettingFavouriteNew);
    vm.favouriteClicked();
    EXPECT_FALSE(settings->boolForKey(kSettingFavouriteNew));
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_EQ(pushed[0].screen, "WebViewController");
    EXPECT_EQ(pushed[0].url.path(), "/page13");
    EXPECT_EQ(pushed[0].title, lv::kit::tr("module_favourite"));
    // The built-in page carries flags 8, while a page taken from a record carries 1.
    EXPECT_EQ(pushed[0].flags, 8);
    EXPECT_EQ(events("overall_gift").size(), 1);
    EXPECT_EQ(events("overall_giftshow").size(), 1);

    // A record opens its page in the browser, titled by it.
    settings->setObject(QVariantMap{{"url", "http://example.test/r"}, {"title", "Picks"}}, kSettingRecommend);
    vm.recommendClicked();
    ASSERT_EQ(pushed.size(), 2);
    EXPECT_EQ(pushed[1].url, QUrl("http://example.test/r"));
    EXPECT_EQ(pushed[1].title, "Picks");
    EXPECT_EQ(pushed[1].flags, 1);
    EXPECT_EQ(events("overall_apprmdshow").size(), 1);

    // A redirect goes to the link rules first and never to the browser; a
    // declined address that is no web address is dropped.
    settings->setObject(QVariantMap{{"url", "https://store.example/app/id12"}, {"redirect", 1}}, kSettingModule);
    vm.moduleClicked();
    settings->setObject(QVariantMap{{"url", "file:///etc/passwd"}, {"redirect", 1}}, kSettingModule);
    vm.moduleClicked();
    EXPECT_EQ(taken, (QStringList{"https://store.example/app/id12", "file:///etc/passwd"}));
    // Both addresses were offered to the rules and neither led to a page, so the count stays at
    // the two from before.
    EXPECT_EQ(pushed.size(), 2);

    // The bottom bar by tag; other tags do nothing.
    for (int tag : {523460, 523465, 523463, 523461, 523464}) vm.settingDetail(tag);
    ASSERT_EQ(pushed.size(), 5);
    EXPECT_EQ(pushed[2].screen, "FeedbackViewController");
    EXPECT_EQ(pushed[3].screen, "SettingDetailController");
    EXPECT_EQ(pushed[4].screen, "AboutViewController");
    EXPECT_EQ(events("overall_talk").size(), 1);
    EXPECT_EQ(events("overall_aboutus").size(), 1);
}

TEST_F(Panel, AboutBadgeAndCommunityPanel)
{
    analytics->setNewestVersion("2.0.1", true);
    // With a newer version known and 0 stored here, the badge is on.
    settings->setObject(0, kSettingsLatestVersionChecked);
    SettingViewModel vm(services());
    pushes(vm);
    EXPECT_TRUE(vm.aboutBadge());
    vm.aboutTamsu();  // key 7 becomes 1 and the badge goes
    EXPECT_EQ(settings->intForKey(kSettingsLatestVersionChecked), 1);
    EXPECT_FALSE(vm.aboutBadge());
    // Being told about the new version again does not bring the badge back, because the stored 1
    // records that it has been seen.
    vm.versionChecked(true);
    EXPECT_FALSE(vm.aboutBadge());

    EXPECT_FALSE(vm.socialShown());
    // The rows are 91 high. The community row adds one of them, 359 + 91 = 450, and pushes the
    // rows below it down: Favourite moves from 2 x 91 = 182 to 3 x 91 = 273.
    EXPECT_EQ(vm.contentHeight(), 359);
    EXPECT_EQ(vm.panelRect(SettingViewModel::Favourite).y(), 182);
    // Made while the community flag is off, so the screen has to cope with the row appearing later
    // in its life.
    auto* screen = new SettingViewController(new SettingViewModel(services()));
    EXPECT_EQ(screen->panelButton(SettingViewModel::Social), nullptr);
    // Both models share this workflow object, so the one change reaches vm and the model inside
    // the screen.
    workflow.setShownsxy(true);
    EXPECT_EQ(vm.contentHeight(), 450);
    EXPECT_EQ(vm.panelRect(SettingViewModel::Recommend).y(), 364);
    screen->viewWillAppear(false);  // the community panel is made on first need
    ASSERT_NE(screen->panelButton(SettingViewModel::Social), nullptr);
    EXPECT_EQ(screen->panelButton(SettingViewModel::Social)->title(), lv::kit::tr("LumviSocialTitle"));
    EXPECT_EQ(screen->panelButton(SettingViewModel::Favourite)->y(), 273);
    screen->model()->socialSchoolClicked();
    delete screen;
    EXPECT_EQ(events("overall_school").size(), 1);
}

TEST_F(Panel, ServerPanelShowsItsIconAndTexts)
{
    server.onResponse("/icons/fav.png", lv::test::FakeHttpResponse::bytes(pngBytes(Qt::blue), "image/png"));
    bool changed = false;
    // Connected before the update, so the signal cannot be missed. It comes once the icon has been
    // fetched, which is why the model below can rely on the file.
    QObject::connect(content.get(), &RemoteResources::hasFavouriteChanged, [&](bool v) { changed = v; });
    content->updateFavourites({QVariantMap{{"id", "7"},
                                           {"icon", server.baseUrl() + "/icons/fav.png"},
                                           {"title", "Saved looks"},
                                           {"description", "Everything you kept"}}});
    ASSERT_TRUE(lv::test::waitUntil([&] { return changed; }));
    SettingViewModel vm(services());
    const SettingViewModel::PanelContent c = vm.panel(SettingViewModel::Favourite);
    EXPECT_FALSE(c.iconFile.isEmpty());
    EXPECT_EQ(c.title, "Saved looks");
    EXPECT_EQ(c.description, "Everything you kept");
    // The recommendation has no slot: its own picture and texts.
    const SettingViewModel::PanelContent own = vm.panel(SettingViewModel::Recommend);
    EXPECT_TRUE(own.iconFile.isEmpty());
    EXPECT_EQ(own.image, "setting_xktj.jpg");
    EXPECT_EQ(own.title, lv::kit::tr("setting_popularize"));
}

TEST_F(Panel, UpdateAlertLinesAndDismissal)
{
    QWidget window;
    window.resize(320, 568);
    VersionUpdateAlerts alerts;
    QStringList opened;
    auto open = [&opened](const QUrl& u) { opened << u.toString(); };
    struct Row {
        const char* description;
        int lines;
    } rows[] = {{"one\r\ntwo\r\nthree", 3}, {"one\ntwo\nthree", 1}, {"", 0}};
    // Only "\r\n" separates lines; a bare "\n" stays inside one line, so the second row gives a
    // single label. An empty description gives none.
    for (const Row& r : rows) {
        auto* alert = new VersionUpdateAlertView("t", r.description, "http://example.test/get", &alerts, open, &window);
        EXPECT_EQ(alert->lines().size(), r.lines) << r.description;
        // The text area ends 20 below the last label, or at 52 when there are no lines, and the
        // panel is 50 taller than that.
        const int bottom = r.lines ? alert->lines().last()->geometry().bottom() + 1 + 20 : 52;
        EXPECT_EQ(alert->panel()->height(), bottom + 50);
        delete alert;
    }
    auto* never = new VersionUpdateAlertView("t", "x", "http://example.test/get", &alerts, open, &window);
    never->dismissWithClickedButtonIndex(1, false);  // never shown: nothing
    EXPECT_TRUE(opened.isEmpty());
    auto* alert = new VersionUpdateAlertView("t", "x", "http://example.test/get", &alerts, open, &window);
    alert->show();
    EXPECT_EQ(alerts.shown().size(), 1);
    // The update button dismisses the alert and opens the address, so the dismissal below arrives
    // at an alert that is already finished.
    alert->updateButtonClicked();
    alert->dismissWithClickedButtonIndex(1, true);  // the second dismissal does nothing
    // The address is opened after the call has returned, hence the wait. Running the posted events
    // afterwards gives a second opening the chance to show before the list is compared.
    ASSERT_TRUE(lv::test::waitUntil([&] { return !opened.isEmpty(); }));
    lv::test::processPostedEvents();
    EXPECT_EQ(opened, QStringList{"http://example.test/get"});
    EXPECT_TRUE(alerts.shown().isEmpty());
    delete never;
}

}  // namespace

namespace {

// The drawer is presented over the settings screen; a screen it opens is
// pushed once it closed, and "system settings" does not push the settings
// screen it was opened from a second time.
TEST_F(Panel, DrawerOpensOverTheSettingsScreenAndHandsScreensOn)
{
    lv::shell::ScreenRouter router;
    // The navigation starts with one plain controller, so the settings screen makes two and the
    // about screen three.
    lv::kit::NavigationController nav(new lv::kit::ViewController);
    nav.resize(320, 568);
    SettingsScreenServices s;
    s.settings = settings.get();
    s.analytics = analytics.get();
    s.content = content.get();
    s.workflow = &workflow;
    s.endpoints = endpoints;
    s.documentsDir = documents();
    s.navigation = [&nav] { return &nav; };
    // Screens have to be registered before the router is asked to open one by name.
    registerSettingsScreens(&router, s);
    router.open(&nav, lv::shell::ScreenRequest("SettingDetailController"));
    auto* detail = qobject_cast<SettingDetailController*>(nav.topViewController());
    ASSERT_NE(detail, nullptr);
    detail->navigationItem().right.value(0).action();  // "More"
    ASSERT_EQ(nav.presentedViewControllers().size(), 1);
    auto* drawer = qobject_cast<SettingViewController*>(nav.presentedViewControllers().first());
    ASSERT_NE(drawer, nullptr);
    // This asks for the very screen that lies under the drawer. The drawer closes and the stack
    // stays at two, with the same detail controller on top.
    drawer->model()->systemManager();
    // Closing and pushing go through posted events, so the result is visible only after these have
    // run.
    lv::test::processPostedEvents();
    EXPECT_TRUE(nav.presentedViewControllers().isEmpty());
    EXPECT_EQ(nav.viewControllers().size(), 2);
    EXPECT_EQ(nav.topViewController(), detail);

    detail->navigationItem().right.value(0).action();
    // The first drawer was closed, so the pointer is read again from the navigation and not
    // reused.
    drawer = qobject_cast<SettingViewController*>(nav.presentedViewControllers().value(0));
    ASSERT_NE(drawer, nullptr);
    drawer->model()->aboutTamsu();
    lv::test::processPostedEvents();
    EXPECT_TRUE(nav.presentedViewControllers().isEmpty());
    ASSERT_EQ(nav.viewControllers().size(), 3);
    EXPECT_NE(qobject_cast<AboutViewController*>(nav.topViewController()), nullptr);
}

}  // namespace
