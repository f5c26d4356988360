// The home screen's view model (layout, paging, badge, tiles, introduction
// and launch animation flags, tip sweep) and its view built once offscreen.
#include "common/GlobalConfig.h"
#include "home/HomeViewController.h"
#include "home/HomeViewModel.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "shell_fakes.h"
#include "support/qt_test_util.h"
#include "welcome/ApplicationIntroduceView.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace lv::shell;
using lv::shell::test::FakeCamera;
using lv::shell::test::FakeShare;
using lv::shell::test::FakeWorkflow;
using lv::shell::test::RecordingAnalytics;

namespace {

// Gives the tests a HomeViewModel on fakes, with settings and Documents in a scratch folder. Tests
// change settings, content or a fake and then call make(); the model's signals are watched with
// spies, which needs no view.
class HomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv::kit::setAnimationsEnabled(false);
        settings = std::make_unique<GlobalConfig>(dir.file("GlobalConfig.data"));
        settings->setObject(false, kShouldDisplayGuideView2_4);
        settings->setObject(false, kAppLanchedAnimation);
        settings->setObject(0, kMakeupNewTemplateNumber);
    }
    // May be called again in one test: the earlier model stays alive under parent, and the field
    // points at the newest.
    HomeViewModel* make()
    {
        HomeViewModel::Services s;
        s.settings = settings.get();
        s.content = &content;
        s.analytics = &analytics;
        s.workflow = &workflow;
        s.camera = &camera;
        s.share = &share;
        // The address carries the endpoint number, so a test can see which endpoint was asked for.
        s.endpointUrl = [](int e) { return QUrl(QString("https://web.lumvi.example/endpoint/%1").arg(e)); };
        s.documentsDir = dir.path();
        s.refreshMakeups = [this] { ++makeupRefreshes; };
        model = new HomeViewModel(s, &parent);
        return model;
    }
    lv::test::ScratchDir dir;
    std::unique_ptr<GlobalConfig> settings;
    HomeContent content;
    RecordingAnalytics analytics;
    FakeWorkflow workflow;
    FakeCamera camera;
    FakeShare share;
    // Declared after the settings, the content and the fakes, so parent and with it the models are
    // destroyed before them.
    QObject parent;
    HomeViewModel* model = nullptr;
    int makeupRefreshes = 0;
};

TEST(HomeLayout, BadgeTable)
{
    EXPECT_EQ(HomeViewModel::badgeText(-3), "");
    EXPECT_EQ(HomeViewModel::badgeText(0), "");
    EXPECT_EQ(HomeViewModel::badgeText(1), "1");
    EXPECT_EQ(HomeViewModel::badgeText(9), "9");
    EXPECT_EQ(HomeViewModel::badgeText(10), "N");
    EXPECT_EQ(HomeViewModel::badgeText(250), "N");
}

// Worked through for width 320: two columns of 125 leave (320 - 250) / 2 = 35 at the side, the
// second column starts at 160, and the third row at top + 250. Favourite sits at 320 + 35 = 355,
// on the second page. The top margin of 106 belongs to height 568, as 569 already gets 70.
TEST(HomeLayout, GridAndButtonsByScreenHeight)
{
    struct Case {
        int h, top, buttonY, dotsY;
    } cases[] = {{568, 106, 514, 539}, {480, 70, 430, 455}, {569, 70, 519, 544}};
    for (const Case& c : cases) {
        EXPECT_EQ(HomeViewModel::tileRect(HomeViewModel::Camera, 320, c.h), QRect(35, c.top, 125, 125));
        EXPECT_EQ(HomeViewModel::tileRect(HomeViewModel::Module, 320, c.h), QRect(160, c.top + 250, 125, 125));
        EXPECT_EQ(HomeViewModel::tileRect(HomeViewModel::Favourite, 320, c.h), QRect(355, c.top, 125, 125));
        EXPECT_EQ(HomeViewModel::feedbackButtonRect(320, c.h), QRect(211, c.buttonY, 44, 44));
        EXPECT_EQ(HomeViewModel::settingsButtonRect(320, c.h), QRect(263, c.buttonY, 44, 44));
        // The dots are centred 25 below the top of the buttons: 514 + 25 = 539.
        EXPECT_EQ(HomeViewModel::pageControlCenter(320, c.h), QPoint(160, c.dotsY));
    }
    EXPECT_EQ(HomeViewModel::arrowRect(true, 320, 568), QRect(280, 260, 40, 47));
}

// The offset is divided by the width and rounded: 160 / 320 = 0.5 goes up to 1 and 159 stays at 0.
// Then it is limited to 0 and 1, so 900 gives 1 and -200 gives 0.
TEST(HomeLayout, PageForOffsetRoundsAndStaysWithinTwoPages)
{
    struct Case {
        double x;
        int page;
    } cases[] = {{0, 0}, {159, 0}, {160, 1}, {320, 1}, {900, 1}, {-200, 0}};
    for (const Case& c : cases) EXPECT_EQ(HomeViewModel::pageForOffset(c.x, 320), c.page) << c.x;
}

TEST_F(HomeTest, ArrowsFollowThePage)
{
    make();
    EXPECT_TRUE(model->rightArrowVisible());
    EXPECT_FALSE(model->leftArrowVisible());
    QSignalSpy scroll(model, &HomeViewModel::scrollToPage);
    // The model asks the view to scroll and waits for its reports: didScroll() hides the right
    // arrow during the movement, and didEndScrollingAnimation() shows the arrow for the page
    // reached.
    model->changeCurrentPage();
    ASSERT_EQ(scroll.count(), 1);
    EXPECT_EQ(scroll[0][0].toInt(), 1);
    model->didScroll();
    EXPECT_FALSE(model->rightArrowVisible());
    model->didEndScrollingAnimation();
    EXPECT_TRUE(model->leftArrowVisible());
    EXPECT_FALSE(model->rightArrowVisible());
    model->didEndDecelerating(100, 320);  // a half-hearted swipe back settles on page 1
    EXPECT_EQ(model->page(), 0);
    EXPECT_TRUE(model->rightArrowVisible());
}

TEST_F(HomeTest, TileTable)
{
    // screen "picker": the photo picker on the camera roll.
    struct Case {
        HomeViewModel::Tile tile;
        bool cameraAllowed;
        bool makeupGuide;
        QString event;
        QString screen;
        int type;
        // Face and source are what the fake workflow was given; -1 means it was not set. A refused
        // camera still sets face 1 and logs the event, but opens the warning screen.
        int face;
        int source;
    } cases[] = {
        {HomeViewModel::Camera, true, false, "overall_selfcapture", "CameraViewController", 0, 1, -1},
        {HomeViewModel::Camera, false, false, "overall_selfcapture", "RightWarningViewController", 1, 1, -1},
        {HomeViewModel::Social, true, false, "overall_school", "SocialEntranceViewController", 0, -1, -1},
        {HomeViewModel::Beauty, true, false, "overall_beautify", "picker", 0, 2, -1},
        {HomeViewModel::Makeup, true, false, "overall_makeup", "picker", 0, 0, 0},
        {HomeViewModel::Makeup, true, true, "overall_makeup", "AlbumViewController", 0, 0, 1},
        {HomeViewModel::Puzzle, true, false, "overall_pintu", "picker", 0, 3, -1},
    };
    for (const Case& c : cases) {
        // The fakes are shared by the rows, so their records are reset; otherwise a value from the
        // row before could pass for a new one.
        analytics.events.clear();
        workflow.face = -1;
        workflow.source = -1;
        makeupRefreshes = 0;
        camera.allowed = c.cameraAllowed;
        // The two guide settings are switched together. With them on, makeup goes to the album
        // with source 1 instead of the picker with source 0.
        settings->setObject(c.makeupGuide, kShouldDisplayMakeupGuid);
        settings->setObject(c.makeupGuide, kMakeupGuide);
        make();
        QSignalSpy open(model, &HomeViewModel::openScreen);
        QSignalSpy picker(model, &HomeViewModel::openPhotoPicker);
        model->tileClicked(c.tile);
        if (c.screen == "picker") {
            EXPECT_EQ(picker.count(), 1);
            EXPECT_EQ(open.count(), 0);
        } else {
            ASSERT_EQ(open.count(), 1);
            const auto r = open[0][0].value<ScreenRequest>();
            EXPECT_EQ(r.screen, c.screen);
            EXPECT_EQ(r.type, c.type);
        }
        EXPECT_EQ(analytics.events.value(0), c.event);
        EXPECT_EQ(workflow.face, c.face);
        EXPECT_EQ(workflow.source, c.source);
        // Only the makeup tile asks for the recommended makeups again.
        EXPECT_EQ(makeupRefreshes, c.tile == HomeViewModel::Makeup ? 1 : 0) << c.event.toStdString();
    }
}

TEST_F(HomeTest, NoCameraIsToldNotAskedForPermission)
{
    const QString rootBefore = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());  // the built string tables
    // The resource root is global, so it is put back even when an ASSERT leaves the test early.
    const auto restoreRoot = qScopeGuard([rootBefore] { lv::kit::setResourceRoot(rootBefore); });
    // Absent and not allowed at the same time: the check for a camera has to come first, or the
    // warning screen would open.
    camera.present = false;
    camera.allowed = false;
    make();
    QSignalSpy open(model, &HomeViewModel::openScreen);
    QSignalSpy message(model, &HomeViewModel::messageRequested);
    model->tileClicked(HomeViewModel::Camera);
    EXPECT_EQ(open.count(), 0) << "no permission walkthrough without a camera";
    ASSERT_EQ(message.count(), 1);
    EXPECT_EQ(message[0][0].toString(), lv::kit::tr("no_camera_found"));
    // The comparison above would also hold if tr() gave back the key itself; this one rules that
    // out.
    EXPECT_NE(message[0][0].toString(), "no_camera_found") << "a text of the string table";
    camera.present = true;
}

// redirect 1 hands a web link out and drops file and javascript links without a signal; redirect 0
// opens the page inside, unless its scheme is lumvi, which goes to the share layer.
TEST_F(HomeTest, ServerTilesOpenTheirPageTheShareLayerOrOnlyWebLinks)
{
    struct Case {
        QVariantMap item;
        QString screen;  // opened screen, or empty
        QString link;    // link handed out, or empty
        bool shareTook;
    } cases[] = {
        {{}, "WebViewController", "", false},
        {{{"url", "https://web.lumvi.example/a"}, {"redirect", 0}, {"title", "A"}}, "WebViewController", "", false},
        {{{"url", "lumvi://unlock"}, {"redirect", 0}}, "", "", true},
        {{{"url", "https://other.example/x"}, {"redirect", 1}}, "", "https://other.example/x", false},
        {{{"url", "file:///etc/passwd"}, {"redirect", 1}}, "", "", false},
        {{{"url", "javascript:alert(1)"}, {"redirect", "1"}}, "", "", false},
    };
    for (const Case& c : cases) {
        // An empty row stores a null value, as if the server had named no item; the tile then
        // opens endpoint 8 with flags 8 instead of flags 1.
        settings->setObject(c.item.isEmpty() ? QVariant() : QVariant(c.item), kHomeFunction);
        share.taken.clear();
        make();
        QSignalSpy open(model, &HomeViewModel::openScreen);
        QSignalSpy link(model, &HomeViewModel::openLink);
        model->tileClicked(HomeViewModel::Module);
        EXPECT_EQ(open.count(), c.screen.isEmpty() ? 0 : 1);
        if (!c.screen.isEmpty()) {
            const auto r = open[0][0].value<ScreenRequest>();
            EXPECT_EQ(r.screen, c.screen);
            EXPECT_EQ(r.flags, c.item.isEmpty() ? 8 : 1);
            EXPECT_EQ(r.buttonFlags, 8);
            if (c.item.isEmpty()) {
                EXPECT_EQ(r.url, QUrl("https://web.lumvi.example/endpoint/8"));
            }
        }
        EXPECT_EQ(link.count(), c.link.isEmpty() ? 0 : 1);
        if (!c.link.isEmpty()) {
            EXPECT_EQ(link[0][0].toUrl(), QUrl(c.link));
        }
        EXPECT_EQ(share.taken.size(), c.shareTook ? 1 : 0);
    }
}

TEST_F(HomeTest, FirstStartShowsTheIntroductionThenTheLaunchAnimationOnce)
{
    settings->setObject(true, kShouldDisplayGuideView2_4);
    settings->setObject(true, kAppLanchedAnimation);
    make();
    QSignalSpy intro(model, &HomeViewModel::showIntroduction);
    QSignalSpy run(model, &HomeViewModel::runLaunchAnimation);
    model->load();
    EXPECT_EQ(intro.count(), 1);
    // The appearing screen must not start the launch animation under the introduction; it waits
    // for introductionFinished(), which clears the introduction's setting and starts the
    // animation.
    model->didAppear();
    EXPECT_EQ(run.count(), 0);  // nothing prepared while the introduction shows
    model->introductionFinished();
    EXPECT_FALSE(settings->boolForKey(kShouldDisplayGuideView2_4));
    EXPECT_EQ(run.count(), 1);
    // Touches are off from the start of the animation until launchAnimationFinished(), which also
    // clears its setting, so a later didAppear() does not run it again.
    EXPECT_FALSE(model->touchesEnabled());
    model->launchAnimationFinished();
    EXPECT_FALSE(settings->boolForKey(kAppLanchedAnimation));
    EXPECT_TRUE(model->touchesEnabled());
    model->didAppear();
    EXPECT_EQ(run.count(), 1);
}

TEST_F(HomeTest, TipShowsWhileNewTemplatesExistAndSweepsOneAtATime)
{
    settings->setObject(4, kMakeupNewTemplateNumber);
    make();
    QSignalSpy sweep(model, &HomeViewModel::startTipSweep);
    // willAppear() reads the number of new templates and starts the first sweep; a sweep that ran
    // to its end starts the next one, which gives the count of 2.
    model->willAppear();
    EXPECT_TRUE(model->makeupTipVisible());
    EXPECT_TRUE(model->tipSweepRunning());
    model->tipSweepFinished(false);  // cut short: no new loop
    EXPECT_EQ(sweep.count(), 1);
    model->tipSweepFinished(true);
    EXPECT_EQ(sweep.count(), 2);
    settings->setObject(0, kMakeupNewTemplateNumber);
    model->willAppear();
    EXPECT_FALSE(model->makeupTipVisible());
}

TEST_F(HomeTest, ServerBackgroundOnlyFromInsideDocuments)
{
    make();
    QFile inside(dir.file("bg.jpg"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    // The content is no picture, and the path is still accepted: for the background it is the
    // location that counts here.
    inside.write("x");
    inside.close();
    content.setBackground(dir.file("bg.jpg"));
    EXPECT_EQ(model->backgroundImage(568), dir.file("bg.jpg"));
    // A path that leaves Documents by ".." or is absolute elsewhere falls back to the built-in
    // picture, whose name depends on the height: 568 and 480 have different files.
    content.setBackground(dir.file("../../etc/passwd"));
    EXPECT_EQ(model->backgroundImage(568), "home_background.jpg");
    content.setBackground("/etc/hostname");
    EXPECT_EQ(model->backgroundImage(480), "home_background960.jpg");
}

// The collage tile: the library looks for updates first, then the event; the
// tray is emptied once the feature is the collage (the tray is the collage's).
TEST_F(HomeTest, CollageTileUpdatesTheLibraryAndEmptiesTheTray)
{
    QStringList steps;
    HomeViewModel::Services s;
    s.settings = settings.get();
    s.analytics = &analytics;
    s.workflow = &workflow;
    // The text records how many events were logged by then: "update 0" shows that the library
    // update ran before the event, and "empty 3" that the face type was already set.
    s.updateCollageLibrary = [&] { steps << "update " + QString::number(analytics.events.size()); };
    s.emptyCollageTray = [&] { steps << "empty " + QString::number(workflow.face); };
    HomeViewModel m(s);
    QSignalSpy picker(&m, &HomeViewModel::openPhotoPicker);
    m.tileClicked(HomeViewModel::Puzzle);
    EXPECT_EQ(steps, (QStringList{"update 0", "empty 3"}));
    EXPECT_EQ(analytics.events, QStringList{"overall_pintu"});
    EXPECT_EQ(workflow.puzzle, 0);
    EXPECT_EQ(picker.count(), 1);
    steps.clear();
    m.tileClicked(HomeViewModel::Beauty);
    EXPECT_TRUE(steps.isEmpty()) << "only the collage tile";
}

// The function and favourites tiles show the icons the content sync
// downloaded; a missing or broken file leaves the tile as it was.
TEST_F(HomeTest, ServerTilesShowTheDownloadedIcons)
{
    // The odd size of 7 by 5 lets a button's pixmap be recognised as this file.
    QImage red(7, 5, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.file("fn.png")));
    ASSERT_TRUE(red.save(dir.file("rec.png")));
    ASSERT_TRUE(lv::test::writeFile(dir.file("broken.png"), "not a picture"));
    // The model reports canonical paths, so the expected ones are resolved too; the scratch folder
    // may lie behind a symbolic link.
    const QString fn = QFileInfo(dir.file("fn.png")).canonicalFilePath();
    const QString rec = QFileInfo(dir.file("rec.png")).canonicalFilePath();
    auto* vc = new HomeViewController(make());
    // Deletes the view before the fixture's parent deletes the model, also when an ASSERT ends the
    // test early.
    auto cleanup = qScopeGuard([vc] { delete vc; });
    EXPECT_EQ(model->functionTileImage(), "home_module");
    EXPECT_EQ(model->favouriteTileImage(), "home_favourite");
    EXPECT_FALSE(analytics.events.contains("overall_promotionshow"));

    content.setFunctionIcon(dir.file("fn.png"));
    content.setHasFunction(true);
    EXPECT_EQ(model->functionTileImage(), fn);
    EXPECT_TRUE(analytics.events.contains("overall_promotionshow"));
    EXPECT_EQ(vc->tileButton(HomeViewModel::Module)->normalPixmap().size(), QSize(7, 5));
    // Not there yet, not a picture, or outside Documents: the tile stays.
    for (const QString& bad : {dir.file("later.png"), dir.file("broken.png"), QString("/etc/hostname")}) {
        // The function tile keeps the last icon that loaded, so the path of fn.png stays after a
        // bad one is set.
        content.setFunctionIcon(bad);
        EXPECT_EQ(model->functionTileImage(), fn) << qPrintable(bad);
    }
    content.setFunctionIcon({});
    content.setHasFunction(false);
    EXPECT_EQ(model->functionTileImage(), "home_module");

    content.setRecommendIcon(dir.file("rec.png"));
    EXPECT_EQ(model->favouriteTileImage(), "home_favourite") << "no item, no icon";
    content.setHasRecommend(true);
    EXPECT_EQ(model->favouriteTileImage(), rec);
    EXPECT_EQ(vc->tileButton(HomeViewModel::Favourite)->normalPixmap().size(), QSize(7, 5));
    // Unlike the function tile, the favourites tile goes back to its built-in icon when the new
    // file cannot be read.
    content.setRecommendIcon(dir.file("broken.png"));
    EXPECT_EQ(model->favouriteTileImage(), "home_favourite");
}

// The first-start introduction covers the whole home screen, the feedback
// badge too, however often the screen lays itself out.
TEST_F(HomeTest, IntroductionCoversTheBadge)
{
    settings->setObject(true, kShouldDisplayGuideView2_4);
    content.setReplyNum(2);
    auto* vc = new HomeViewController(make());
    auto cleanup = qScopeGuard([vc] { delete vc; });
    vc->resize(320, 568);
    vc->show();
    // The introduction is searched from the window, as it lies over the whole screen and need not
    // be a child of this view.
    auto* intro = vc->window()->findChild<lv::shell::ApplicationIntroduceView*>();
    ASSERT_NE(intro, nullptr);
    auto* badge = vc->findChild<QLabel*>("feedbackNumber");
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(badge->isVisibleTo(vc));
    // Two size changes force new layouts, in which the badge could come to lie on top again.
    vc->resize(320, 480);
    vc->resize(320, 568);
    const QPoint at = badge->mapTo(vc->window(), badge->rect().center());
    // childAt() gives the topmost child at the badge's centre; it has to be the introduction or
    // something inside it.
    QWidget* top = vc->window()->childAt(at);
    EXPECT_TRUE(top == intro || intro->isAncestorOf(top)) << (top ? top->metaObject()->className() : "nothing");
}

TEST_F(HomeTest, ViewFollowsTheModel)
{
    content.setReplyNum(12);
    auto* vc = new HomeViewController(make());
    vc->resize(320, 568);
    vc->show();
    auto* badge = vc->findChild<QLabel*>("feedbackNumber");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), "N");
    // The view listens to the content: a count of 0 hides the badge without a reload.
    content.setReplyNum(0);
    EXPECT_TRUE(badge->isHidden());
    QSignalSpy open(model, &HomeViewModel::openScreen);
    vc->tileButton(HomeViewModel::Social)->click();
    EXPECT_EQ(open.count(), 1);
    model->changeCurrentPage();
    // With animations off the scroll is over at once, so the offset is one full page of 320.
    EXPECT_EQ(vc->contentOffset(), 320);
    delete vc;
}

}  // namespace
