// The program's makeup page: made over an application context in each mode,
// with back routing through the navigation stack.
#include "MakeupScreens.h"
#include "MakeupTemplateManager.h"
#include "makeup_fixture.h"
#include "makeuppage/MakeupPageViewController.h"
#include "makeuppage/MakeupPageViewModel.h"

#include "bridge/NivolaManager.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "delegate/ScreenRouter.h"
#include "kit/NavigationController.h"
#include "kit/ViewController.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "server/lvs_makeup_records.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

TEST(MakeupPageProgram, PageIsMadeInEachModeAndBackGoesHomeWithoutASourceScreen)
{
    QTemporaryDir dir;
    lv::AppContext::Options o;
    // A settings file in a temporary folder, so nothing from an earlier run comes into the test.
    o.settingsFile = dir.filePath("GlobalConfig.data");
    lv::AppContext context(o);
    NivolaManager engine;
    for (auto type : {DataSourceController::FaceType::Makeup, DataSourceController::FaceType::Beautify,
                      DataSourceController::FaceType::MakeupDesign}) {
        // The page takes its mode from the workflow, so the face type and the photo source are set
        // before it is made.
        context.workflow()->setNivolaFaceType(type);
        context.workflow()->setNivolaPhotoSource(DataSourceController::PhotoSource::Camera);
        auto* root = new lv::kit::ViewController;
        // The root stands for home: a stack of one after going back means that the page has left
        // and nothing was put in its place.
        lv::kit::NavigationController nav(root);
        QStringList opened;
        // static_cast does not check, so this relies on makeMakeupPage() returning this controller
        // type. The test needs it to reach the model.
        auto* page = static_cast<lv::makeup::MakeupPageViewController*>(lv::makeup::makeMakeupPage(
            &context, engine, &nav, [&](const QString& screen, const QUrl&) { opened << screen; }));
        nav.push(page, false);
        EXPECT_EQ(page->model()->faceType(), int(type));
        if (type != DataSourceController::FaceType::MakeupDesign) {
            page->model()->saveToSandBox();
            EXPECT_EQ(opened, QStringList{"SaveAndShareController"});
            page->model()->backForNivolaPhotoSource();  // no camera screen on the stack: home
            EXPECT_EQ(nav.viewControllers().size(), 1);
        } else {
            page->model()->continuousDIYMakeup();  // nothing designed: an alert, the page stays
            EXPECT_TRUE(opened.isEmpty());
        }
    }
    // A post's makeup: the rate-and-share bar instead of the part menus.
    auto post = std::make_shared<LVSMakeupTemplate>();
    post->mid = "m1";
    // The look travels as ini text inside the post. Its nIntensity=60 must come back as the
    // lipstick strength of the page's look, which shows that the text was read. The post is put
    // into the workflow before the page is made.
    post->templateData = "[Lipstick]\r\nEnable=1\r\nnIntensity=60\r\nColor=#a02040\r\n";
    context.workflow()->setMakeupTemplate(post);
    context.workflow()->setNivolaFaceType(DataSourceController::FaceType(8));
    {
        auto* root = new lv::kit::ViewController;
        lv::kit::NavigationController nav(root);
        auto* page =
            static_cast<lv::makeup::MakeupPageViewController*>(lv::makeup::makeMakeupPage(&context, engine, &nav, {}));
        nav.push(page, false);
        EXPECT_EQ(page->model()->faceType(), 8);
        EXPECT_NE(page->postTemplateBar(), nullptr);
        EXPECT_EQ(page->model()->param().lipStickIntensity(), 60);
        while (page->model()->rendering()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Back leaves to the screen the photo came from when it is on the stack:
// screens are found by the name the program opened them by.
TEST(MakeupPageProgram, BackReturnsToTheScreenThePhotoCameFrom)
{
    using Source = DataSourceController::PhotoSource;
    struct Case {
        const char* name;
        DataSourceController::FaceType type;
        Source source;
        QStringList below;  // screens between home and the page, by name
        // Home is counted too. In the first case the grid is the second of the three screens
        // below, so home, AlbumViewController and PhotosInAlbumViewController remain, which makes
        // 3.
        int expectedDepth;  // screens left on the stack
    };
    const Case cases[] = {
        {"beautify from the album grid",
         DataSourceController::FaceType::Beautify,
         Source::Album,
         {"AlbumViewController", "PhotosInAlbumViewController", "FaceDetectViewController"},
         3},
        {"makeup from the album grid",
         DataSourceController::FaceType::Makeup,
         Source::Album,
         {"AlbumViewController", "PhotosInAlbumViewController", "FaceDetectViewController"},
         3},
        {"makeup from the camera",
         DataSourceController::FaceType::Makeup,
         Source::Camera,
         {"CameraViewController", "FaceDetectViewController"},
         2},
        {"makeup from the own album",
         DataSourceController::FaceType::Makeup,
         Source(4),
         {"TamAlbumViewController", "PhotosInAlbumViewController"},
         2},
        {"the grid is gone: home",
         DataSourceController::FaceType::Beautify,
         Source::Album,
         {"FaceDetectViewController"},
         1},
    };
    QTemporaryDir dir;
    lv::AppContext::Options o;
    o.settingsFile = dir.filePath("GlobalConfig.data");
    lv::AppContext context(o);
    NivolaManager engine;
    lv::shell::ScreenRouter router;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.workflow()->setNivolaFaceType(c.type);
        context.workflow()->setNivolaPhotoSource(c.source);
        lv::kit::NavigationController nav(new lv::kit::ViewController);
        for (const QString& screen : c.below) nav.push(router.make(lv::shell::ScreenRequest{screen}), false);
        // Going back takes the page off the stack and may destroy it; a QPointer becomes null then
        // instead of dangling.
        QPointer<lv::makeup::MakeupPageViewController> page = static_cast<lv::makeup::MakeupPageViewController*>(
            lv::makeup::makeMakeupPage(&context, engine, &nav, [](const QString&, const QUrl&) {}));
        // Renders are run to their end below, so that the page is not taken away while the engine
        // still works for it.
        nav.push(page, false);
        while (page->model()->rendering()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        page->model()->backToHome();  // nothing changed: no question
        EXPECT_EQ(nav.viewControllers().size(), c.expectedDepth);
        // At depth 1 only home is left and there is no screen to name. In the own album's case the
        // grid on top of it is passed over as well, so TamAlbumViewController must be on top.
        if (c.expectedDepth > 1) {
            const QString top = lv::shell::ScreenRouter::nameOf(nav.topViewController());
            // The cases that do not end at home come from the camera, from source 4 or from
            // Source::Album, so the last branch stands for the album grid.
            EXPECT_EQ(top, c.source == Source::Camera ? "CameraViewController"
                           : c.source == Source(4)    ? "TamAlbumViewController"
                                                      : "PhotosInAlbumViewController");
        }
    }
}

// The launch-time manager and the page's own over one index: whichever of
// them takes the pending unlock on return from the store, the page's lists
// learn of it and the template is applied, not the promotion page reopened.
class MakeupPageUnlock : public MakeupTest {};

TEST_F(MakeupPageUnlock, TemplateUnlockedAfterTheStoreIsAppliedOnThePage)
{
    using lv::makeup::MakeupPageViewModel;
    using lv::makeup::MakeupTemplateManager;
    ASSERT_TRUE(lv::makeup::ResourceUtility::saveTemplatesUnderPath(
        "eye_shadow", {builtIn("shadow_1"), server("s2", 22, true, false)}));
    // Time stands still until the test moves it, so the absence of more than five seconds costs no
    // waiting.
    lv::ManualClock clock{1.0e9};
    lv::AppContext::Options o;
    o.settingsFile = home.path() + "/Documents/GlobalConfig.data";
    o.clock = &clock;
    lv::AppContext context(o);
    context.workflow()->setNivolaFaceType(DataSourceController::FaceType::Makeup);
    NivolaManager engine;
    // The runs differ only in which manager is made first, and with that in who takes the unlock.
    for (const bool launchFirst : {true, false}) {
        SCOPED_TRACE(launchFirst ? "the launch-time manager takes the unlock" : "the page's manager takes it");
        // Written anew for each run, because the first one leaves s2 unlocked.
        ASSERT_TRUE(lv::makeup::ResourceUtility::saveTemplatesUnderPath(
            "eye_shadow", {builtIn("shadow_1"), server("s2", 22, true, false)}));
        MakeupTemplateManager::Services ms;
        // These come from the context that the page is made over too, so the launch-time manager
        // works on the same settings, workflow, notifications and index lock as the page's side.
        ms.settings = context.settings();
        ms.workflow = context.workflow();
        ms.notifications = context.notifications();
        ms.indexLock = context.templateIndexLock();
        ms.clock = &clock;
        std::unique_ptr<MakeupTemplateManager> launch;
        if (launchFirst) {
            launch = std::make_unique<MakeupTemplateManager>(ms);
            launch->start();
        }
        auto* root = new lv::kit::ViewController;
        lv::kit::NavigationController nav(root);
        QStringList opened;
        auto* page = static_cast<lv::makeup::MakeupPageViewController*>(lv::makeup::makeMakeupPage(
            &context, engine, &nav, [&](const QString& screen, const QUrl&) { opened << screen; }));
        nav.push(page, false);
        if (!launchFirst) {
            launch = std::make_unique<MakeupTemplateManager>(ms);
            launch->start();
        }
        MakeupPageViewModel* vm = page->model();
        vm->openPart(lv::makeup::part::kEyeShadow);
        // The page numbers its parts from the whole look, so the place is the part's id minus
        // kEntire.
        const int k = lv::makeup::part::kEyeShadow - MakeupPageViewModel::kEntire;
        ASSERT_GE(vm->templateItems().size(), 2);
        // Row 1 is the locked s2: the tap opens its promotion and applies nothing yet.
        ASSERT_EQ(vm->selectTemplate(1), MakeupPageViewModel::TapResult::PromotionOpened);
        EXPECT_EQ(opened.size(), 1) << "the promotion page";
        // To the store and back after more than five seconds.
        launch->tryUnlockTemplate("eye_shadow", 22);
        // The order matters: the unlock is asked for, then 10 seconds pass, then the return is
        // announced. Announced before the clock moves, the time away would be zero.
        clock.advance(10);
        context.notifications()->post(lv::makeup::kWillEnterForeground);
        // Lets work queued by the notification run before the page is looked at.
        QCoreApplication::processEvents();
        EXPECT_EQ(vm->templateIndex(k), 1) << "the unlocked look is applied";
        EXPECT_EQ(opened.size(), 1) << "the promotion page is not opened again";
        EXPECT_EQ(vm->selectTemplate(1), MakeupPageViewModel::TapResult::Applied);
        EXPECT_EQ(opened.size(), 1);
        // Asks the launch-time manager and not the page, so in the run where the page's manager
        // took the unlock this shows that the other one learned of it.
        EXPECT_FALSE(MakeupTemplateManager::locked(launch->allTemplatesForType("eye_shadow")->at(1).toMap()));
        while (vm->rendering()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Background tasks are waited for, up to 10 seconds, and what they queued is delivered
        // before the page and the manager of this run go away.
        lv::backgroundPool()->waitForDone(10000);
        QCoreApplication::processEvents();
    }
}

}  // namespace
