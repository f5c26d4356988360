// The main road through the program's own screens: home -> Makeup tile ->
// album grid -> photo -> face detection -> makeup page -> whole look -> save
// -> result screen -> home. Every screen on the way has a way back; the look
// lands once in the product album, on the lips the engine found and nowhere
// outside the face.
#include "CameraScreen.h"
#include "CommunityScreens.h"
#include "DesktopServices.h"
#include "ProgramScreens.h"
#include "shell_fakes.h"

#include "PhotoScreens.h"
#include "beauty/FaceBeautyViewController.h"
#include "beauty/FaceBeautyViewModel.h"
#include "bridge/NivolaManager.h"
#include "capture/CameraViewController.h"
#include "capture/CameraViewModel.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "compose/SocialSendToViewController.h"
#include "compose/SocialSendToViewModel.h"
#include "crop/CutPicViewController.h"
#include "delegate/AppDelegate.h"
#include "delegate/PushService.h"
#include "delegate/ScreenRouter.h"
#include "facedetect/FaceDetectViewController.h"
#include "grid/PhotosInAlbumViewController.h"
#include "grid/PhotosInAlbumViewModel.h"
#include "home/HomeViewController.h"
#include "home/HomeViewModel.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "makeuppage/MakeupPageViewController.h"
#include "makeuppage/MakeupPageViewModel.h"
#include "platform/camera.h"
#include "platform/dispatch.h"
#include "platform/fake_web_view.h"
#include "platform/paths.h"
#include "platform/photo_library.h"
#include "platform/user_defaults.h"
#include "result/SaveAndShareController.h"
#include "services/AlbumPicking.h"
#include "services/NivolaFaceBridge.h"
#include "services/ResourceUpgrader.h"
#include "services/ResourceUtility.h"
#include "services/ShareCenter.h"
#include "sheet/MemberPhotoSheet.h"
#include "support/qt_test_util.h"
#include "tray/PhotoTrayModel.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPolygonF>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using FaceType = DataSourceController::FaceType;

// Both are sample images from two separate system packages, so a machine may lack either one; the
// fixture then skips its tests instead of failing them. The order matters: index 0 becomes
// IMG_0001.jpg and index 1 IMG_0002.jpg in each test's pictures folder.
const char* const kPhotos[] = {"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
                               "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"};

// Qt reports the class name with its namespaces; the last "::" section is kept, so
// "lv::share::SaveAndShareController" becomes "SaveAndShareController". A name without "::" comes
// back whole. A class that lacks Q_OBJECT reports the name of its nearest base that has it.
QString bare(const QObject* o)
{
    return QString::fromLatin1(o->metaObject()->className()).section("::", -1);
}

// A way back: a bar button that does something, or (screens that hide the
// bar) a visible button of the screen named "back".
bool hasWayBack(const lv::kit::ViewController* vc)
{
    // A controller outside any navigation controller counts as having its bar shown, so its bar
    // items are still looked at.
    const bool barShown = !vc->navigationController() || !vc->navigationController()->isBarHidden();
    if (barShown)
        for (const auto* side : {&vc->navigationItem().left, &vc->navigationItem().right})
            for (const lv::kit::BarButton& b : *side)
                if (b.action) return true;
    // Also reached when the bar is shown but none of its buttons has an action. isVisibleTo asks
    // whether the button would show if the screen itself did, so the answer does not depend on the
    // window being on screen.
    for (const QAbstractButton* b : vc->findChildren<QAbstractButton*>("back"))
        if (b->isVisibleTo(vc)) return true;
    return false;
}

// Mean absolute difference of two same-sized images over the pixels `inside` accepts.
template <class Inside> double meanDiff(const QImage& a0, const QImage& b0, Inside inside, int* count = nullptr)
{
    // RGB888 packs each pixel into three bytes without alpha, which the 3 * x offsets below rely
    // on. The loops run over the size of the first image, so the second must be at least as large;
    // the main test asserts equal sizes before calling.
    const QImage a = a0.convertToFormat(QImage::Format_RGB888), b = b0.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!inside(x, y)) continue;
            const uchar* p = a.constScanLine(y) + 3 * x;
            const uchar* q = b.constScanLine(y) + 3 * x;
            sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            ++n;
        }
    // The count lets a caller tell "no difference" from "nothing compared", since both give 0.0.
    if (count) *count = n;
    // The sum covers three channels per pixel, hence 3.0 * n. One accepted pixel with channel
    // differences 10, 20 and 30 gives 60 / 3 = 20 on the 0 to 255 scale.
    return n ? sum / (3.0 * n) : 0.0;
}

// Builds the app on a scratch folder, a hand-moved clock and fakes for web views, opener,
// analytics, sharing and camera. GoogleTest makes a new fixture for each test, so no test sees
// photos saved by another. SetUp stops short of launch(), which leaves tests free to register more
// screens first.
class MainRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest still runs TearDown after a skip or a failed assertion here. That works
        // because delegate starts as nullptr and the smart pointers start empty.
        for (const char* p : kPhotos)
            if (!QFileInfo::exists(p)) GTEST_SKIP() << p << " is not installed";
        lv::kit::setAnimationsEnabled(false);
        lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
        // The environment variable is filled from the root set just above, so both name the same
        // folder.
        qputenv("LUMVI_RESOURCES", lv::kit::resourceRoot().toUtf8());
        pictures = dir.file("Pictures");
        QDir().mkpath(pictures);
        // Two real photos, as a user's pictures folder holds them.
        ASSERT_TRUE(QImage(kPhotos[0]).save(pictures + "/IMG_0001.jpg", "JPEG", 95));
        // The second source is a PNG, re-encoded here so that both files match the *.jpg filter
        // with which the first test counts the folder.
        ASSERT_TRUE(QImage(kPhotos[1]).save(pictures + "/IMG_0002.jpg", "JPEG", 95));

        lv::AppContext::Options co;
        co.settingsFile = dir.file("GlobalConfig.data");
        // The context keeps time by this clock, so app time moves only when a test advances it.
        // That is why the waits below call clock.advance from inside their predicates.
        co.clock = &clock;
        context = std::make_unique<lv::AppContext>(co);
        GlobalConfig* settings = context->settings();
        settings->setObject(false, kShouldDisplayGuideView2_4);
        settings->setObject(false, kAppLanchedAnimation);
        settings->setObject(false, kMakeupGuide);  // the album, not the model photo
        defaults = std::make_unique<lv::UserDefaults>(dir.file("defaults.data"));
        library = std::make_unique<lv::PhotoLibraryManager>(pictures, false);
        cameraRoll = std::make_unique<lv::albums::LibraryCameraRoll>(library.get());
        push = new lv::shell::PushService(dir.file("push-id"), &parent);
        engine = std::make_unique<NivolaManager>(NivolaManager::optionsFor(*context));
        // The bridge works on the engine through a plain pointer and must go before it. The beauty
        // names are passed as a function, so they are looked up when asked for and not while the
        // fixture is being built.
        bridge = std::make_unique<lv::photo::NivolaFaceBridge>(
            engine.get(), [] { return lv::makeup::ResourceUtility::GetBeautyNames(); });

        lv::shell::AppDelegate::Options o;
        o.context = context.get();
        o.defaults = defaults.get();
        o.webViews = [](QObject* p) -> lv::WebView* { return new lv::FakeWebView(p); };
        o.opener = &opener;
        o.analytics = &analytics;
        o.share = &share;
        o.camera = &camera;
        o.push = push;
        o.cameraRoll = cameraRoll.get();
        // The paths are captured by value because the delegate runs this function after SetUp has
        // returned, when local variables would be gone.
        o.upgradeResources = [root = lv::Sandbox::documentsDir() + "/res/makeup",
                              zip = lv::kit::resourceRoot() + "/makeupIndices.zip"](int stored) {
            return lv::makeup::ResourceUpgrader(root, zip).run(stored);
        };
        o.splashSeconds = 0;
        // The hook reaches the engine through the fixture, so the delegate must be deleted while
        // the engine still exists. The first test checks its effect: back at home the engine holds
        // neither face nor image.
        o.hooks.releaseEngine = [this] { engine->releaseState(); };
        delegate = new lv::shell::AppDelegate(o, &parent);

        lv::app::ProgramServices program;
        program.context = context.get();
        program.engine = engine.get();
        program.analytics = &analytics;
        program.shareCenter = &shareCenter;
        program.library = library.get();
        program.defaults = defaults.get();
        program.camera = &camera;
        // Screens are registered with the delegate's router, so this has to follow the delegate's
        // creation, and it has to come before a test opens any of them.
        lv::app::registerProgramScreens(delegate, program);
        lv::photo::registerPhotoScreens(delegate->router(), {bridge.get(), context.get(), &analytics});
    }
    void TearDown() override
    {
        // The delegate goes first because its hook and screens use the engine. Deleting it by hand
        // also takes it off the child list of parent, so it is not deleted a second time there.
        delete delegate;
        delegate = nullptr;
        // Background jobs may still be using the engine, so they get up to 20 seconds to finish.
        // Events they posted to this thread are then delivered while bridge and engine are still
        // alive; only after that are the two released, the bridge before the engine it points to.
        lv::backgroundPool()->waitForDone(20000);
        QCoreApplication::sendPostedEvents();
        bridge.reset();
        engine.reset();
    }

    lv::kit::NavigationController* nav() const { return delegate->navigation(); }
    lv::kit::ViewController* top() const { return nav()->topViewController(); }
    // Waits for the top screen of a class, moving the clock on while it waits;
    // every screen that was on top on the way is checked for a way back.
    bool waitForTop(const QString& screen, double seconds = 60)
    {
        return lv::test::waitUntil(
            [&] {
                // Each poll moves app time on by a quarter of a second, so timers on this clock
                // run out without real waiting. How far app time gets depends on the number of
                // polls, not on the seconds limit.
                clock.advance(0.25);
                // The root screen is exempt, having nothing to go back to. Each other controller
                // is checked once, on the first poll that finds it on top; a screen that comes and
                // goes between two polls is not recorded.
                if (top() && top() != nav()->viewControllers().first() && !seen.contains(top())) {
                    seen << top();
                    // A missing way back is noted and not failed at once, so the check at the end
                    // of a test can name every offending screen in one message.
                    if (!hasWayBack(top())) noWayBack << bare(top());
                }
                return top() && bare(top()) == screen;
            },
            seconds);
    }

    // Members are destroyed in reverse order of declaration, so this order is part of the design:
    // the scratch folder outlives everything that may write into it, the clock outlives the
    // context that points to it, and the engine outlives the bridge.
    lv::test::ScratchDir dir;
    QString pictures;
    lv::ManualClock clock{1.0e9};
    std::unique_ptr<lv::AppContext> context;
    std::unique_ptr<lv::UserDefaults> defaults;
    std::unique_ptr<lv::PhotoLibraryManager> library;
    std::unique_ptr<lv::albums::LibraryCameraRoll> cameraRoll;
    std::unique_ptr<NivolaManager> engine;
    std::unique_ptr<lv::photo::NivolaFaceBridge> bridge;
    lv::shell::test::RecordingAnalytics analytics;
    lv::shell::test::RecordingOpener opener;
    lv::shell::test::FakeShare share;
    lv::shell::test::FakeCamera camera;
    lv::share::ShareCenter shareCenter;
    QObject parent;
    // Both raw pointers are children of parent, which would delete them; TearDown deletes only the
    // delegate early.
    lv::shell::PushService* push = nullptr;
    lv::shell::AppDelegate* delegate = nullptr;
    QList<lv::kit::ViewController*> seen;
    QStringList noWayBack;
};

TEST_F(MainRoad, MakeupFromTheAlbumToTheResultScreenAndHome)
{
    // The spy must be in place before launch(), or a homeShown emitted during the call would be
    // missed and the wait below would time out.
    QSignalSpy shown(delegate, &lv::shell::AppDelegate::homeShown);
    delegate->launch({});
    ASSERT_TRUE(lv::test::waitUntil(
        [&] {
            clock.advance(0.25);
            return shown.count() > 0;
        },
        30));
    auto* home = qobject_cast<lv::shell::HomeViewController*>(nav()->viewControllers().first());
    ASSERT_TRUE(home);

    // Makeup tile -> the album grid of the saved photos.
    home->model()->tileClicked(lv::shell::HomeViewModel::Makeup);
    ASSERT_TRUE(waitForTop("PhotosInAlbumViewController")) << bare(top()).toStdString();
    auto* grid = static_cast<lv::albums::PhotosInAlbumViewController*>(top());
    // Picking goes by index into the loaded photo list, so the list has to be there first.
    ASSERT_TRUE(lv::test::waitUntil([&] { return grid->model()->isLoaded(); }, 30));
    grid->model()->pickAt(0);

    // -> face detection -> the makeup page.
    ASSERT_TRUE(waitForTop("MakeupPageViewController", 120)) << bare(top()).toStdString();
    auto* page = static_cast<lv::makeup::MakeupPageViewController*>(top());
    ASSERT_TRUE(engine->face());
    // Taken before any look is applied, as the reference for the pixel comparison further down.
    // The upright pixels are used so that size and orientation can be compared with the saved
    // file.
    const QImage before = engine->detectImage().uprightPixels();
    // Copied by value, since the engine drops its face once home is shown again.
    const auto points = *engine->face()->faceFeatureArray();
    ASSERT_EQ(points.size(), 95);
    const QRectF faceBox = engine->faceRect();
    ASSERT_FALSE(faceBox.isEmpty());
    // The first-use makeup guide shows over a photo of the user's own.
    EXPECT_TRUE(page->makeupGuide()) << "the makeup guide";

    // A whole look.
    lv::makeup::MakeupPageViewModel* vm = page->model();
    vm->openPart(lv::makeup::MakeupPageViewModel::kEntire);
    ASSERT_FALSE(vm->templateItems().isEmpty()) << "built-in whole looks";
    // Applied is demanded explicitly because a tap can have other results, and with those the lip
    // comparison below would be measuring an unchanged photo.
    ASSERT_EQ(vm->selectTemplate(1), lv::makeup::MakeupPageViewModel::TapResult::Applied);
    EXPECT_GT(vm->param().lipStickIntensity(), 0) << "the look colours the lips";
    // Rendering goes on after selectTemplate returns; the save below is started only when it has
    // finished.
    ASSERT_TRUE(lv::test::waitUntil([&] { return !vm->rendering(); }, 60));

    // Save -> the result screen saves into the product album, once.
    vm->saveToSandBox();
    ASSERT_TRUE(waitForTop("SaveAndShareController"));
    auto* result = static_cast<lv::share::SaveAndShareController*>(top());
    // Saving completes after the screen appears, so the flag is awaited before the status text and
    // the album folder are read.
    ASSERT_TRUE(lv::test::waitUntil([&] { return result->model()->isImageSaved(); }, 30));
    EXPECT_EQ(result->statusText(), lv::kit::tr("SaveSuccessTip"));
    // The makeup page is still in the stack under the result screen, so its model can be asked
    // here and used again for the second save.
    EXPECT_TRUE(vm->isSaved()) << "the page heard that the look is saved";
    const QString album = pictures + "/" + lv::PhotoLibraryManager::kProductAlbumName;
    const QStringList files = QDir(album).entryList({"*.jpg"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << album.toStdString();
    // The product album is a subfolder and this listing does not descend into it, so the two
    // originals are the only files expected here.
    EXPECT_EQ(QDir(pictures).entryList({"*.jpg"}, QDir::Files).size(), 2) << "nothing else written";

    // The look is on the lips the engine found, and nowhere outside the face.
    const QImage saved(album + "/" + files[0]);
    ASSERT_EQ(saved.size(), before.size());
    QPolygonF lips;
    // Points 75 to 94, twenty of the 95, outline the lips. They are fractions of the image size,
    // so x = 0.5 on an image 400 pixels wide becomes 200.
    for (int i = 75; i < 95; ++i) lips << QPointF(points[i].x() * before.width(), points[i].y() * before.height());
    int lipPixels = 0;
    // Each pixel is tested at its centre, hence the added 0.5. With odd-even filling, an area that
    // the outline encloses twice counts as outside.
    const double onLips = meanDiff(
        before, saved, [&](int x, int y) { return lips.containsPoint(QPointF(x + 0.5, y + 0.5), Qt::OddEvenFill); },
        &lipPixels);
    ASSERT_GT(lipPixels, 50);
    EXPECT_GT(onLips, 8.0);
    // The face box is widened by 15 percent of its size on each side, so changes close to the face
    // edge are tolerated. A box of 200 by 240 at (100, 100) grows by 30 and 36, and then runs from
    // (70, 64) to (330, 376).
    const QRectF around = faceBox.adjusted(-faceBox.width() * 0.15, -faceBox.height() * 0.15, faceBox.width() * 0.15,
                                           faceBox.height() * 0.15);
    int outsidePixels = 0;
    const double outside = meanDiff(
        before, saved, [&](int x, int y) { return !around.contains(QPointF(x + 0.5, y + 0.5)); }, &outsidePixels);
    // Needed because meanDiff returns 0.0 when no pixel is accepted: a face box covering the whole
    // image would otherwise pass the next check without comparing anything.
    ASSERT_GT(outsidePixels, 1000);
    EXPECT_LT(outside, 2.5) << "only the JPEG's own noise outside the face";

    // A second save of the same look is not written again.
    result->model()->backAction();
    ASSERT_TRUE(waitForTop("MakeupPageViewController"));
    vm->saveToSandBox();
    ASSERT_TRUE(waitForTop("SaveAndShareController"));
    // The predicate is never true, so this simply keeps the event loop running for half a second.
    // An unwanted second write gets time to land before the files are counted.
    lv::test::waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(QDir(album).entryList({"*.jpg"}, QDir::Files).size(), 1);

    // Home.
    auto* again = static_cast<lv::share::SaveAndShareController*>(top());
    // Guards the index on the next line; the first right-hand button is the one that leads home,
    // while backAction went back one screen.
    ASSERT_FALSE(again->navigationItem().right.isEmpty());
    again->navigationItem().right[0].action();
    ASSERT_TRUE(lv::test::waitUntil([&] { return nav()->viewControllers().size() == 1; }, 10));
    EXPECT_EQ(top(), home);
    // Home shown: the next edit starts from an empty engine.
    EXPECT_TRUE(lv::test::waitUntil([&] { return !engine->face() && engine->detectImage().isNull(); }, 10));

    EXPECT_TRUE(noWayBack.isEmpty()) << noWayBack.join(", ").toStdString();
    QStringList names;
    for (auto* vc : seen) names << bare(vc);
    // Face detection is never waited for by name, as it moves on by itself. Its place in the list
    // of seen screens is the proof that the photo went through it.
    for (const char* s : {"PhotosInAlbumViewController", "FaceDetectViewController", "MakeupPageViewController",
                          "SaveAndShareController"})
        EXPECT_TRUE(names.contains(s)) << s << " not seen: " << names.join(",").toStdString();
}

// The Collage tile: the grid fills the tray, its start button opens the
// collage editor (titled, with a way back).
TEST_F(MainRoad, CollageTileFillsTheTrayAndStartsTheEditor)
{
    QSignalSpy shown(delegate, &lv::shell::AppDelegate::homeShown);
    delegate->launch({});
    ASSERT_TRUE(lv::test::waitUntil(
        [&] {
            clock.advance(0.25);
            return shown.count() > 0;
        },
        30));
    auto* home = qobject_cast<lv::shell::HomeViewController*>(nav()->viewControllers().first());
    ASSERT_TRUE(home);
    home->model()->tileClicked(lv::shell::HomeViewModel::Puzzle);
    ASSERT_TRUE(waitForTop("PhotosInAlbumViewController"));
    auto* grid = static_cast<lv::albums::PhotosInAlbumViewController*>(top());
    ASSERT_TRUE(lv::test::waitUntil([&] { return grid->model()->isLoaded(); }, 30));
    // The tray hangs on the workflow, not on the grid, so the test can watch the same tray that
    // the grid fills.
    lv::collage::PhotoTrayModel* tray = lv::albums::trayOf(context->workflow());
    ASSERT_TRUE(tray);
    grid->model()->pickAt(0);
    // A pick reaches the tray some time later. Waiting for each count before the next pick keeps
    // the two photos in a known order and shows that each adds exactly one.
    ASSERT_TRUE(lv::test::waitUntil([&] { return tray->count() == 1; }, 30));
    grid->model()->pickAt(1);
    ASSERT_TRUE(lv::test::waitUntil([&] { return tray->count() == 2; }, 30));
    EXPECT_EQ(tray->start(), lv::collage::PhotoTrayModel::StartResult::OpenCollage);
    ASSERT_TRUE(waitForTop("PuzzleViewController"));
    const QString title = top()->navigationItem().title;
    EXPECT_EQ(title, lv::kit::tr("puzzle_editor_title"));
    EXPECT_FALSE(title.contains("Controller"));
    EXPECT_TRUE(noWayBack.isEmpty()) << noWayBack.join(", ").toStdString();
    top()->navigationItem().left[0].action();
    ASSERT_TRUE(waitForTop("PhotosInAlbumViewController"));
}

// The camera (a generated one): its album button opens the picker and a
// picked photo goes to one-tap beautify; its still goes where the face type
// asks (selfie: one-tap beautify; makeup: face detection, then the makeup page).
TEST_F(MainRoad, CameraAlbumButtonAndStillsByFaceType)
{
    lv::app::CameraServices cameraServices("generated", *context);
    cameraServices.registerScreens(delegate);
    QSignalSpy shown(delegate, &lv::shell::AppDelegate::homeShown);
    delegate->launch({});
    ASSERT_TRUE(lv::test::waitUntil(
        [&] {
            clock.advance(0.25);
            return shown.count() > 0;
        },
        30));
    auto openCamera = [&](FaceType type) {
        // Going back to home first gives each run the same stack. The face type is set before the
        // camera opens because it decides where a photo goes next.
        nav()->popToRoot(false);
        context->workflow()->setNivolaFaceType(type);
        delegate->router()->open(nav(), lv::shell::ScreenRequest("CameraViewController"));
        return waitForTop("CameraViewController");
    };
    // The album button.
    ASSERT_TRUE(openCamera(FaceType::Selfie));
    auto* camera = static_cast<lv::camera::CameraViewController*>(top());
    camera->model()->jumpToAlbumView();
    ASSERT_TRUE(waitForTop("PhotosInAlbumViewController"));
    auto* grid = static_cast<lv::albums::PhotosInAlbumViewController*>(top());
    ASSERT_TRUE(lv::test::waitUntil([&] { return grid->model()->isLoaded(); }, 30));
    grid->model()->pickAt(0);
    ASSERT_TRUE(waitForTop("FaceBeautyViewController"));

    // Stills.
    struct Case {
        FaceType type;
        const char* next;
    } cases[] = {{FaceType::Selfie, "FaceBeautyViewController"}, {FaceType::Makeup, "MakeupPageViewController"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(openCamera(c.type));
        auto* cam = static_cast<lv::camera::CameraViewController*>(top());
        ASSERT_TRUE(lv::test::waitUntil(
            [&] {
                // State 1 is what the tests wait for before pressing the shutter; generated frames
                // need the clock to move before the camera gets there.
                clock.advance(0.1);
                return cam->model()->photoTakingState() == 1;
            },
            10));
        cam->model()->OnBtnTakePhoto();
        ASSERT_TRUE(waitForTop(c.next, 120)) << c.next << " after " << bare(top()).toStdString();
    }
    EXPECT_TRUE(noWayBack.isEmpty()) << noWayBack.join(", ").toStdString();
    // Leaves only home in the stack before cameraServices goes out of scope; the delegate itself
    // lives on until TearDown.
    nav()->popToRoot(false);
}

// The camera opened from a picker lives in the stack presented over the
// composer: its close button closes that stack, and a photo taken there goes
// through one-tap beautify (and, for the profile picture, the crop) back to
// the screen that asked for it.
TEST_F(MainRoad, CameraInAPickerHandsItsPhotoBackAndCloses)
{
    lv::app::CameraServices cameraServices("generated", *context);
    cameraServices.registerScreens(delegate);
    lv::app::registerCommunityScreens({context.get(), delegate, &opener, &analytics, &shareCenter, nullptr,
                                       library.get(), defaults.get(), engine.get()});
    QSignalSpy shown(delegate, &lv::shell::AppDelegate::homeShown);
    delegate->launch({});
    ASSERT_TRUE(lv::test::waitUntil(
        [&] {
            clock.advance(0.25);
            return shown.count() > 0;
        },
        30));
    lv::shell::ScreenRequest r("SocialSendToViewController");
    r.type = lv::members::SocialSendToViewModel::TopicMode;
    delegate->router()->open(nav(), r);
    ASSERT_TRUE(waitForTop("SocialSendToViewController"));
    auto* composer = static_cast<lv::members::SocialSendToViewController*>(top());
    // The picture button is looked up by name below, so the composer's view has to be built by
    // then.
    composer->loadViewIfNeeded();

    // The presented stack's top screen, once it is `screen`.
    auto presented = [&](const QString& screen) -> lv::kit::ViewController* {
        // Only the last presented controller counts, as it lies in front. If nothing is presented,
        // it is not a navigation stack, or another screen is on top of it, the result is null, so
        // the same helper serves as a wait condition and as a getter.
        const auto modals = nav()->presentedViewControllers();
        auto* stack = modals.isEmpty() ? nullptr : qobject_cast<lv::kit::NavigationController*>(modals.last());
        lv::kit::ViewController* vc = stack ? stack->topViewController() : nullptr;
        return vc && bare(vc) == screen ? vc : nullptr;
    };
    // waitForTop cannot be used here: it watches the main stack, where the composer stays on top
    // while the picker is open. Screens found this way are therefore not checked for a way back.
    auto waitPresented = [&](const QString& screen) {
        return lv::test::waitUntil(
            [&] {
                clock.advance(0.1);
                return presented(screen) != nullptr;
            },
            120);
    };
    auto openCamera = [&] {
        auto* picture = composer->findChild<QAbstractButton*>("pictureButton");
        if (!picture) return false;
        picture->click();
        auto* sheet = composer->findChild<lv::members::MemberPhotoSheet*>();
        if (!sheet) return false;
        // The sheet's signal is emitted directly, standing for the user's choice of the camera.
        emit sheet->cameraChosen();
        return waitPresented("CameraViewController");
    };
    // Call it only after a successful wait for the camera, since the cast result is used without a
    // null check. It uses EXPECT because the ASSERT macros return without a value and do not
    // compile in a function that returns one.
    auto readyCamera = [&](FaceType type) {
        auto* cam = static_cast<lv::camera::CameraViewController*>(presented("CameraViewController"));
        EXPECT_EQ(context->workflow()->nivolaFaceType(), type);
        EXPECT_TRUE(lv::test::waitUntil(
            [&] {
                clock.advance(0.1);
                return cam->model()->photoTakingState() == 1;
            },
            10));
        return cam;
    };

    // Close: the presented stack goes, the composer is in front again.
    ASSERT_TRUE(openCamera());
    readyCamera(FaceType::Post)->model()->OnBtnClose();
    ASSERT_TRUE(lv::test::waitUntil(
        [&] {
            clock.advance(0.1);
            return nav()->presentedViewControllers().isEmpty();
        },
        10))
        << "the camera did not close";
    EXPECT_EQ(top(), composer);

    // A photo: one-tap beautify opens in the same stack; its tick hands the
    // photo to the composer and closes the stack.
    ASSERT_TRUE(openCamera());
    readyCamera(FaceType::Post)->model()->OnBtnTakePhoto();
    ASSERT_TRUE(waitPresented("FaceBeautyViewController")) << "one-tap beautify over the composer";
    EXPECT_EQ(top(), composer) << "nothing pushed under the picker";
    auto* beauty = static_cast<lv::photo::FaceBeautyViewController*>(presented("FaceBeautyViewController"));
    ASSERT_TRUE(lv::test::waitUntil([&] { return !beauty->model()->busy(); }, 60));
    beauty->model()->turnToSaveView();
    ASSERT_TRUE(lv::test::waitUntil([&] { return composer->model()->photos().size() == 1; }, 10))
        << "the photo did not reach the composer";
    EXPECT_FALSE(composer->model()->photos()[0].image.isNull());
    EXPECT_TRUE(lv::test::waitUntil([&] { return nav()->presentedViewControllers().isEmpty(); }, 10));

    // The profile picture: the tick opens the crop in the same stack, whose
    // confirm hands the avatar back.
    lv::Image avatar;
    // The callback writes to avatar by reference, so the variable has to live until the picker has
    // handed its picture back.
    lv::members::presentPhotoPicker(composer, lv::app::communityServices({context.get(), delegate}).community,
                                    FaceType::Avatar, true, [&](const lv::Image& image) { avatar = image; });
    ASSERT_TRUE(waitPresented("CameraViewController"));
    readyCamera(FaceType::Avatar)->model()->OnBtnTakePhoto();
    ASSERT_TRUE(waitPresented("FaceBeautyViewController"));
    beauty = static_cast<lv::photo::FaceBeautyViewController*>(presented("FaceBeautyViewController"));
    ASSERT_TRUE(lv::test::waitUntil([&] { return !beauty->model()->busy(); }, 60));
    beauty->model()->turnToSaveView();
    ASSERT_TRUE(waitPresented("CutPicViewController")) << "the crop in the picker's stack";
    // The avatar arrives during this call, which is why it is checked right after without a wait;
    // only the closing of the stack is awaited.
    static_cast<lv::albums::CutPicViewController*>(presented("CutPicViewController"))->makeSure();
    EXPECT_FALSE(avatar.isNull()) << "the avatar did not come back";
    EXPECT_TRUE(lv::test::waitUntil([&] { return nav()->presentedViewControllers().isEmpty(); }, 10));
    EXPECT_EQ(top(), composer);
}

// The Beautify tile: album -> detection -> the page in beautify mode -> save
// -> result screen, whose "makeup" step puts the makeup page over home with
// the saved picture.
TEST_F(MainRoad, BeautifyTileThenMakeupFromTheResultScreen)
{
    QSignalSpy shown(delegate, &lv::shell::AppDelegate::homeShown);
    delegate->launch({});
    ASSERT_TRUE(lv::test::waitUntil(
        [&] {
            clock.advance(0.25);
            return shown.count() > 0;
        },
        30));
    auto* home = qobject_cast<lv::shell::HomeViewController*>(nav()->viewControllers().first());
    ASSERT_TRUE(home);
    home->model()->tileClicked(lv::shell::HomeViewModel::Beauty);
    ASSERT_TRUE(waitForTop("PhotosInAlbumViewController"));
    auto* grid = static_cast<lv::albums::PhotosInAlbumViewController*>(top());
    ASSERT_TRUE(lv::test::waitUntil([&] { return grid->model()->isLoaded(); }, 30));
    grid->model()->pickAt(0);
    ASSERT_TRUE(waitForTop("MakeupPageViewController", 120)) << bare(top()).toStdString();
    auto* page = static_cast<lv::makeup::MakeupPageViewController*>(top());
    EXPECT_EQ(page->model()->faceType(), int(FaceType::Beautify));
    // No look has been chosen, yet saving must still lead to the result screen.
    page->model()->saveToSandBox();
    ASSERT_TRUE(waitForTop("SaveAndShareController"));
    auto* result = static_cast<lv::share::SaveAndShareController*>(top());
    ASSERT_TRUE(lv::test::waitUntil([&] { return result->model()->isImageSaved(); }, 30));
    const auto steps = result->model()->stepButtons();
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].step, lv::share::SaveAndShareViewModel::GoMakeup);
    result->model()->stepClicked(steps[0].step);
    ASSERT_TRUE(waitForTop("MakeupPageViewController"));
    // Size 2 shows that the grid, the first page and the result screen have left the stack;
    // pushing the new page on top of them would give a larger count.
    EXPECT_EQ(nav()->viewControllers().size(), 2) << "home and the makeup page";
    EXPECT_EQ(context->workflow()->nivolaFaceType(), FaceType::Makeup);
    auto* next = static_cast<lv::makeup::MakeupPageViewController*>(top());
    EXPECT_EQ(next->model()->faceType(), int(FaceType::Makeup));
    EXPECT_TRUE(noWayBack.isEmpty()) << noWayBack.join(", ").toStdString();
}

// One-tap beautify: the tick saves the photo once; ticking again without a
// change does not write another copy into the album.
TEST_F(MainRoad, OneTapBeautifySavesTheSamePhotoOnce)
{
    QSignalSpy shown(delegate, &lv::shell::AppDelegate::homeShown);
    delegate->launch({});
    ASSERT_TRUE(lv::test::waitUntil(
        [&] {
            clock.advance(0.25);
            return shown.count() > 0;
        },
        30));
    // No tile was tapped in this test, so the face type that a tile or the camera would set is set
    // by hand.
    context->workflow()->setNivolaFaceType(FaceType::Selfie);
    lv::shell::ScreenRequest r("FaceBeautyViewController");
    r.photo = lv::Image::fromFile(pictures + "/IMG_0001.jpg");
    ASSERT_FALSE(r.photo.isNull());
    delegate->router()->open(nav(), r);
    ASSERT_TRUE(waitForTop("FaceBeautyViewController"));
    auto* beauty = static_cast<lv::photo::FaceBeautyViewController*>(top());
    ASSERT_TRUE(lv::test::waitUntil([&] { return !beauty->model()->busy(); }, 60));
    const QString album = pictures + "/" + lv::PhotoLibraryManager::kProductAlbumName;
    // Tick 0 writes the file; ticks 1 and 2 must still report the photo as saved while the count
    // stays at 1. Going back returns to the same beautify screen, so its pointer stays good across
    // the rounds.
    for (int tick = 0; tick < 3; ++tick) {
        beauty->model()->turnToSaveView();
        ASSERT_TRUE(waitForTop("SaveAndShareController")) << tick;
        auto* result = static_cast<lv::share::SaveAndShareController*>(top());
        // Waits for saving to end and not for success, so a failed save shows up at once in the
        // next check instead of as a timeout.
        ASSERT_TRUE(lv::test::waitUntil([&] { return !result->model()->isSaving(); }, 30)) << tick;
        EXPECT_TRUE(result->model()->isImageSaved()) << tick;
        EXPECT_EQ(QDir(album).entryList({"*.jpg"}, QDir::Files).size(), 1) << "tick " << tick;
        result->model()->backAction();
        ASSERT_TRUE(waitForTop("FaceBeautyViewController")) << tick;
    }
    EXPECT_TRUE(noWayBack.isEmpty()) << noWayBack.join(", ").toStdString();
}

// No camera, an empty camera folder or a folder of unreadable frames: no
// camera at all (told as "no camera found"), not a refused permission.
// The result screen's community buttons: the makeup lessons' group from the
// makeup flow's "learn makeup", the photo group's post page with the picture
// from the community button; both over home and the entrance's groups tab.
TEST_F(MainRoad, ResultScreenOpensTheMakeupLessonsAndThePhotoGroupsPostPage)
{
    // Takes the place of the community screens and keeps the request it was opened with, so the
    // test can read what the buttons asked for. It has no Q_OBJECT, so it is found with
    // dynamic_cast and not by class name.
    struct Made : lv::kit::ViewController {
        explicit Made(const lv::shell::ScreenRequest& r) : request(r) {}
        lv::shell::ScreenRequest request;
    };
    for (const char* name : {"SocialEntranceViewController", "InterestListController", "SocialSendToViewController"})
        delegate->router()->add(name, [](const lv::shell::ScreenRequest& r) { return new Made(r); });
    QSignalSpy shown(delegate, &lv::shell::AppDelegate::homeShown);
    delegate->launch({});
    ASSERT_TRUE(lv::test::waitUntil(
        [&] {
            clock.advance(0.25);
            return shown.count() > 0;
        },
        30));
    context->workflow()->setNivolaFaceType(FaceType::Makeup);
    const lv::Image picture{QImage(kPhotos[0])};
    auto requests = [&] {
        QList<lv::shell::ScreenRequest> out;
        const auto stack = nav()->viewControllers();
        // Starts at 1 to leave out home and runs from bottom to top, so entry 0 is the screen
        // directly over home. Screens that are not Made, such as the result screen, are passed
        // over.
        for (int i = 1; i < stack.size(); ++i)
            if (auto* m = dynamic_cast<Made*>(stack[i])) out << m->request;
        return out;
    };
    auto openResult = [&] {
        lv::shell::ScreenRequest r("SaveAndShareController");
        r.photo = picture;
        r.flags = 1;  // saved already
        delegate->router()->open(nav(), r);
        EXPECT_TRUE(waitForTop("SaveAndShareController"));
        return static_cast<lv::share::SaveAndShareController*>(top());
    };

    auto* result = openResult();
    const auto steps = result->model()->stepButtons();
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].step, lv::share::SaveAndShareViewModel::LearnMakeup);
    result->model()->stepClicked(steps[0].step);
    ASSERT_TRUE(lv::test::waitUntil([&] { return requests().size() == 2; }, 10));
    EXPECT_EQ(nav()->viewControllers().size(), 3) << "home, the entrance and the group";
    QList<lv::shell::ScreenRequest> made = requests();
    EXPECT_EQ(made[0].screen, "SocialEntranceViewController");
    EXPECT_EQ(made[0].type, 1) << "the groups tab";
    EXPECT_EQ(made[1].screen, "InterestListController");
    EXPECT_EQ(made[1].type, 203);
    EXPECT_TRUE(analytics.events.contains("school_learnmakeup"));

    // This result screen opens on top of the lessons' group. The community button must replace
    // that group: home, entrance, photo group and post page make 4 controllers, with type 202 now
    // where 203 was.
    result = openResult();
    result->model()->shareToShowbar();
    ASSERT_TRUE(lv::test::waitUntil([&] { return requests().size() == 3; }, 10));
    made = requests();
    EXPECT_EQ(nav()->viewControllers().size(), 4);
    EXPECT_EQ(made[1].type, 202);
    EXPECT_EQ(made[2].screen, "SocialSendToViewController");
    EXPECT_EQ(made[2].type, 1) << "a new topic";
    EXPECT_EQ(made[2].flags, 202) << "in the photo group";
    // Equal cache keys mean that both images share the same pixel data, so the picture was handed
    // on as it was and not encoded or copied on the way.
    EXPECT_EQ(made[2].photo.pixels().cacheKey(), picture.pixels().cacheKey());
    EXPECT_TRUE(analytics.events.contains("school_sharephoto"));
}

TEST(DesktopCamera, EmptyOrUnreadableFoldersHaveNoCamera)
{
    lv::test::ScratchDir dir;
    QDir().mkpath(dir.file("empty"));
    QDir().mkpath(dir.file("broken"));
    ASSERT_TRUE(lv::test::writeFile(dir.file("broken/1.png"), "not a picture"));
    ASSERT_TRUE(lv::test::writeFile(dir.file("broken/2.jpg"), QByteArray(100, '\xff')));
    // The "missing" folder is never created. In "broken" the files have picture extensions but
    // contents that cannot be decoded, so an extension alone must not count as a camera frame.
    for (const QString& source : {dir.file("missing"), dir.file("empty"), dir.file("broken")}) {
        // The access object gets a plain pointer, so the device is declared first and thereby
        // outlives it.
        auto device = lv::makeCameraDevice(source);
        lv::app::DesktopCameraAccess access(device.get());
        EXPECT_FALSE(access.hasCamera()) << source.toStdString();
        EXPECT_FALSE(access.canAccessCamera()) << source.toStdString();
    }
    // The counterpart to the loop: a working source must report a camera, or an access class that
    // always said no would pass.
    auto generated = lv::makeCameraDevice("generated");
    EXPECT_TRUE(lv::app::DesktopCameraAccess(generated.get()).hasCamera());
}

}  // namespace
