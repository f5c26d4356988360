// The camera screen's view model driven with the frame-file camera, a
// manual clock and fakes: shutter paths, countdown, still pipeline into the
// album, flash, settings panel, flip and routing; the view built offscreen.
#include "camera_fakes.h"

#include "capture/CameraViewController.h"
#include "capture/CameraViewModel.h"
#include "common/VolumeSpy.h"
#include "kit/Metrics.h"
#include "platform/photo_album.h"
#include "services/CamCaptureManager.h"
#include "services/FaceTrackingManager.h"
#include "services/StillImage.h"
#include "settings/CameraSettingsViewController.h"
#include "settings/CameraSettingsViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>

#include <cmath>

#include <gtest/gtest.h>

using namespace lv::camera;
using namespace cameratest;
using FaceType = DataSourceController::FaceType;

namespace {

// Members are destroyed in reverse order, so the view model goes before the capture manager,
// tracker, album and clock it points to. Keep vm below them, and settings above workflow, which
// takes the config pointer when it is built.
struct Rig {
    Settings settings;
    QTemporaryDir pictures;
    lv::ManualClock clock;
    lv::FrameFileCamera camera;
    DataSourceController workflow{settings.config.get()};
    RecordingAnalytics analytics;
    lv::PhotoAlbum album{pictures.path()};
    std::unique_ptr<CamCaptureManager> capture;
    FaceTrackingWorker tracker;
    std::unique_ptr<CameraViewModel> vm;
    int sounds = 0;

    explicit Rig(FaceType type = FaceType::Selfie, std::function<void(GlobalConfig&)> configure = {})
    {
        camera.setFrames({markedFrame(40, 30)});
        camera.setFrameRate(0);
        workflow.setNivolaFaceType(type);
        // Runs before the capture manager and the view model exist, so both start with the changed
        // settings.
        if (configure) configure(*settings.config);
        capture = std::make_unique<CamCaptureManager>(&camera, settings.config.get(), &clock);
        CameraViewModel::Services s;
        s.settings = settings.config.get();
        s.workflow = &workflow;
        s.capture = capture.get();
        s.tracker = &tracker;
        s.album = &album;
        s.analytics = &analytics;
        s.clock = &clock;
        // A bool adds 1 or 0, so calls with play set to false aren't counted.
        s.countdownSound = [this](bool play) { sounds += play; };
        vm = std::make_unique<CameraViewModel>(s);
        // A preview of the frames' own shape: the stills keep the whole frame.
        vm->setPreviewSize(QSizeF(400, 300));
        // The screen is brought to where a user could press the shutter: shown, entrance over, one
        // frame delivered.
        vm->viewWillAppear();
        vm->entranceFinished();
        camera.deliverNextFrame();
    }
};

TEST(CameraShutter, ButtonTakesOneStillAndRoutesByFaceType)
{
    struct Case {
        FaceType type;
        QString screen;
        // Whether the third argument of openScreen carries a name.
        bool named;
    } cases[] = {
        {FaceType::Selfie, "FaceBeautyViewController", false},
        {FaceType::Avatar, "FaceBeautyViewController", false},
        {FaceType::Post, "FaceBeautyViewController", false},
        {FaceType::Makeup, "FaceDetectViewController", true},
        {FaceType::Beautify, "FaceDetectViewController", true},
        {FaceType::MakeupFromTemplate, "FaceDetectViewController", true},
    };
    for (const Case& c : cases) {
        Rig rig(c.type);
        QSignalSpy routed(rig.vm.get(), &CameraViewModel::openScreen);
        rig.vm->OnBtnTakePhoto();
        EXPECT_TRUE(rig.vm->controlsLocked());
        // State 2 means a still is being taken, 1 that the screen is ready again.
        EXPECT_EQ(rig.vm->photoTakingState(), 2);
        rig.vm->OnBtnTakePhoto();  // a second press while busy is ignored
        // The still arrives through queued events, so nothing has been routed before this runs.
        drain();
        ASSERT_EQ(routed.count(), 1) << int(c.type);
        EXPECT_EQ(routed.at(0).at(0).toString(), c.screen);
        EXPECT_EQ(!routed.at(0).at(2).toString().isEmpty(), c.named);
        EXPECT_EQ(rig.workflow.nivolaPhotoSource(), DataSourceController::PhotoSource::Camera);
        EXPECT_EQ(rig.vm->photoTakingState(), 1);
        EXPECT_FALSE(rig.vm->controlsLocked());
        EXPECT_EQ(rig.analytics.events.count("selfcapture_frontcapture"), 1);
    }
}

// No camera at all is told as such; a refused permission keeps its walkthrough.
TEST(CameraEntrance, NoCameraIsNotARefusedPermission)
{
    struct Case {
        bool hasCamera, canAccess;
        int noCamera, warning;
    } cases[] = {{false, false, 1, 0}, {true, false, 0, 1}, {true, true, 0, 0}};
    for (const Case& c : cases) {
        Settings settings;
        DataSourceController workflow{settings.config.get()};
        // Capture, tracker, album and clock are left out, so entranceFinished has to cope without
        // them in all three cases.
        CameraViewModel::Services s;
        s.settings = settings.config.get();
        s.workflow = &workflow;
        s.hasCamera = c.hasCamera;
        s.canAccessCamera = c.canAccess;
        CameraViewModel vm(s);
        QSignalSpy none(&vm, &CameraViewModel::noCameraFound);
        QSignalSpy warning(&vm, &CameraViewModel::openAccessWarning);
        vm.entranceFinished();
        // With neither camera nor access just the missing camera is reported, so that question
        // comes before the one about permission.
        EXPECT_EQ(none.count(), c.noCamera) << c.hasCamera << c.canAccess;
        EXPECT_EQ(warning.count(), c.warning) << c.hasCamera << c.canAccess;
    }
}

TEST(CameraShutter, StillThatNeverComesRevertsWithAMessage)
{
    Rig rig;
    rig.camera.setDeliversStills(false);
    QSignalSpy toasts(rig.vm.get(), &CameraViewModel::showToast);
    rig.vm->OnBtnTakePhoto();
    // Moves the manual clock past the time limit in one go; no real time passes.
    rig.clock.advance(6);
    EXPECT_EQ(rig.vm->photoTakingState(), 1);
    EXPECT_FALSE(rig.vm->controlsLocked());
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), "FailedToTakePhoto");
    // Tracking has to be back on, or the preview would stay without face boxes after a failed
    // shot.
    EXPECT_TRUE(rig.vm->isTrackingEnabled());
}

TEST(CameraShutter, SavesTheMirroredSquareJpegIntoTheAlbum)
{
    Rig rig(FaceType::Selfie, [](GlobalConfig& s) {
        s.setObject(true, kOriginalImageSwitch);
        s.setObject(1, kCameraTakePhotoInSquare);
    });
    QSignalSpy saved(rig.vm.get(), &CameraViewModel::photoSaved);
    QSignalSpy routed(rig.vm.get(), &CameraViewModel::openScreen);
    rig.vm->OnBtnTakePhoto();
    drain();
    // The file may be saved during drain() or after it. wait() looks for a new signal and would
    // time out if the one expected had already come, so the count is asked first.
    ASSERT_TRUE(saved.count() == 1 || saved.wait(5000));
    const QString path = saved.at(0).at(0).toString();
    // Into the saved-photos album: the pictures folder itself.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(rig.pictures.path()).absoluteFilePath()) << qPrintable(path);
    const QImage jpeg(path);
    // The centre square of the 40 x 30 frame covers columns 5 to 34. Of the red block, columns 0
    // to 7, three remain, and mirroring moves them to columns 27 to 29.
    ASSERT_EQ(jpeg.size(), QSize(30, 30));
    // Front camera: mirrored, so the red corner is now at the top right.
    EXPECT_GT(qRed(jpeg.pixel(28, 2)), 200);
    // Qt::gray has a red value of 160, so 180 leaves some room for JPEG loss while still ruling
    // out the red block.
    EXPECT_LT(qRed(jpeg.pixel(1, 2)), 180);
    EXPECT_EQ(routed.count(), 0);  // routed half a second after the toast
    rig.clock.advance(0.5);
    EXPECT_EQ(routed.count(), 1);
}

TEST(CameraShutter, BackCameraStillIsNotMirrored)
{
    Rig rig(FaceType::Selfie, [](GlobalConfig& s) {
        s.setObject(true, kOriginalImageSwitch);
        s.setObject(2, kDefaultCameraDevice);
    });
    QSignalSpy saved(rig.vm.get(), &CameraViewModel::photoSaved);
    rig.vm->OnBtnTakePhoto();
    drain();
    ASSERT_TRUE(saved.count() == 1 || saved.wait(5000));
    const QImage jpeg(saved.at(0).at(0).toString());
    // The preview is 4:3 like the frame, so nothing is cut off.
    ASSERT_EQ(jpeg.size(), QSize(40, 30));
    EXPECT_GT(qRed(jpeg.pixel(2, 2)), 200);
    EXPECT_EQ(rig.analytics.events.count("selfcapture_backcapture"), 1);
}

TEST(CameraShutter, SavedJpegFollowsTheDeviceOrientation)
{
    // Stored 80 x 60: red block at the top left, blue at the bottom right.
    QImage frame(80, 60, QImage::Format_ARGB32);
    frame.fill(Qt::gray);
    // The blocks are large enough to survive the square crop: turned upright, the red one is 24
    // wide and 30 high, and cutting 60 x 80 to 60 x 60 takes 10 rows off each end. The sample
    // points, 4 pixels in, stay well inside.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 30; ++x) {
            frame.setPixel(x, y, qRgb(255, 0, 0));
            frame.setPixel(79 - x, 59 - y, qRgb(0, 0, 255));
        }
    // The order matters, as the values index the array of sample points further down.
    enum Corner { TL, TR, BL, BR };
    struct Case {
        int device;  // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left
        bool front, square;
        QSize size;
        Corner red, blue;
    } cases[] = {
        {1, false, false, {80, 60}, TL, BR},
        {2, false, false, {80, 60}, BR, TL},
        {3, false, false, {60, 80}, BL, TR},
        {4, false, false, {60, 80}, TR, BL},
        // The front camera's still is mirrored after it is turned upright.
        {1, true, false, {80, 60}, TR, BL},
        {2, true, false, {80, 60}, BL, TR},
        {3, true, false, {60, 80}, BR, TL},
        {4, true, false, {60, 80}, TL, BR},
        // Squared: the centre of the picture as shown.
        {3, false, true, {60, 60}, BL, TR},
        {3, true, true, {60, 60}, BR, TL},
    };
    for (const Case& c : cases) {
        Rig rig(FaceType::Selfie, [&](GlobalConfig& s) {
            s.setObject(true, kOriginalImageSwitch);
            s.setObject(c.front ? 1 : 2, kDefaultCameraDevice);
            s.setObject(c.square ? 1 : 2, kCameraTakePhotoInSquare);
        });
        rig.camera.setFrames({frame});
        // The rig has already delivered its own small frame, so this one has to follow for the
        // still to show it.
        rig.camera.deliverNextFrame();
        rig.capture->deviceOrientationDidChange(c.device);
        QSignalSpy saved(rig.vm.get(), &CameraViewModel::photoSaved);
        rig.vm->OnBtnTakePhoto();
        drain();
        ASSERT_TRUE(saved.count() == 1 || saved.wait(5000)) << c.device;
        const QImage jpeg(saved.at(0).at(0).toString());
        ASSERT_EQ(jpeg.size(), c.size) << c.device << c.front << c.square;
        const QPoint at[] = {
            {4, 4}, {c.size.width() - 5, 4}, {4, c.size.height() - 5}, {c.size.width() - 5, c.size.height() - 5}};
        const QColor red = jpeg.pixelColor(at[c.red]), blue = jpeg.pixelColor(at[c.blue]);
        // Red alone doesn't tell the block from grey, so blue has to be low as well; the blue
        // block is checked the same way round.
        EXPECT_TRUE(red.red() > 200 && red.blue() < 60) << c.device << c.front << c.square;
        EXPECT_TRUE(blue.blue() > 200 && blue.red() < 60) << c.device << c.front << c.square;
    }
}

TEST(CameraCountdown, MutedCountdownVibratesAndShoots)
{
    // Camera mode 2 puts a countdown before the shot.
    Rig rig(FaceType::Selfie, [](GlobalConfig& s) { s.setObject(2, kCameraMode); });
    QSignalSpy texts(rig.vm.get(), &CameraViewModel::countdownChanged);
    QSignalSpy routed(rig.vm.get(), &CameraViewModel::openScreen);
    rig.vm->isMuted(true);
    rig.vm->OnBtnTakePhoto();
    EXPECT_TRUE(rig.vm->countdownRunning());
    EXPECT_EQ(rig.vm->countdownText(), "ThreeSec");
    rig.clock.advance(1);
    EXPECT_EQ(rig.vm->countdownText(), "TwoSec");
    // Outside a countdown the volume key would shoot. Here it must not, or the single route
    // expected at the end would not hold.
    rig.vm->volumeChanged();  // during a countdown: only the tip
    rig.clock.advance(1);
    EXPECT_EQ(rig.vm->countdownText(), "OneSec");
    // One for each number shown. Two more follow, at 3 and at 3.3 seconds, and then the shot.
    EXPECT_EQ(rig.vm->vibrations(), 3);
    rig.clock.advance(1);
    EXPECT_EQ(rig.vm->vibrations(), 4);
    rig.clock.advance(0.3);
    EXPECT_EQ(rig.vm->vibrations(), 5);
    drain();
    EXPECT_EQ(routed.count(), 1);
    EXPECT_EQ(rig.sounds, 0);
}

TEST(CameraCountdown, SoundCountdownWaitsHalfASecondAndResignCancels)
{
    {
        Rig rig(FaceType::Selfie, [](GlobalConfig& s) { s.setObject(2, kCameraMode); });
        QSignalSpy routed(rig.vm.get(), &CameraViewModel::openScreen);
        rig.vm->OnBtnTakePhoto();
        // Small steps are needed because each part of the countdown schedules the next. After 3.1
        // seconds all three sounds have played but the picture is not yet taken.
        tick(rig.clock, 3.1);
        EXPECT_EQ(rig.sounds, 3);
        EXPECT_EQ(rig.vm->photoTakingState(), 1);
        tick(rig.clock, 0.6);  // the steps ran up to one tick late
        EXPECT_EQ(rig.vm->photoTakingState(), 2);
        drain();
        EXPECT_EQ(routed.count(), 1);
    }
    // Three moments to leave: in the first second, in the last one, and at 3.2, when the numbers
    // are over but the half second before the shot still runs.
    for (double at : {0.5, 2.5, 3.2}) {
        Rig rig(FaceType::Selfie, [](GlobalConfig& s) { s.setObject(2, kCameraMode); });
        QSignalSpy routed(rig.vm.get(), &CameraViewModel::openScreen);
        rig.vm->OnBtnTakePhoto();
        tick(rig.clock, at);
        rig.vm->applicationWillResignActive();
        EXPECT_FALSE(rig.vm->countdownRunning()) << at;
        EXPECT_FALSE(rig.vm->controlsLocked()) << at;
        // Well past the time of the shot, so a call that survived the cancel would show itself.
        tick(rig.clock, 5);
        drain();
        EXPECT_EQ(routed.count(), 0) << at;
        EXPECT_EQ(rig.vm->photoTakingState(), 1) << at;
    }
}

TEST(CameraShutter, TapAndVolumeKeyPaths)
{
    // With the touch setting at 1 a tap anywhere takes the picture, and no focus square appears.
    Rig tapShoots(FaceType::Selfie, [](GlobalConfig& s) { s.setObject(1, kCameraTouchScreen); });
    QSignalSpy focus(tapShoots.vm.get(), &CameraViewModel::focusSquare);
    tapShoots.vm->touchOnCameraPreView({100, 100});
    EXPECT_EQ(tapShoots.vm->photoTakingState(), 2);
    EXPECT_EQ(focus.count(), 0);

    Rig tapFocuses;
    QSignalSpy focus2(tapFocuses.vm.get(), &CameraViewModel::focusSquare);
    tapFocuses.vm->OnBtnSettings();
    tapFocuses.vm->touchOnCameraPreView({100, 100});  // only closes the panel
    EXPECT_FALSE(tapFocuses.vm->settingsPanelOpen());
    EXPECT_EQ(focus2.count(), 0);
    tapFocuses.vm->touchOnCameraPreView({100, 100});
    ASSERT_EQ(focus2.count(), 1);
    // The square has sides of 65.5 and is centred on the tap, so it starts at 100 - 32.75 = 67.25
    // on both axes.
    EXPECT_EQ(focus2.at(0).at(1).toRectF(), QRectF(100 - 32.75, 100 - 32.75, 65.5, 65.5));
    EXPECT_EQ(tapFocuses.vm->photoTakingState(), 1);

    Rig volume;
    // While the guide shows, the volume key is ignored, as the last rig in this test checks.
    volume.vm->removeGuide();
    volume.vm->volumeChanged();
    EXPECT_EQ(volume.vm->photoTakingState(), 2);
    EXPECT_EQ(volume.analytics.events.count("selfcapture_takebyvolume"), 1);

    Rig tip(FaceType::Selfie, [](GlobalConfig& s) { s.setObject(true, kCameraShootTipGuid); });
    EXPECT_TRUE(tip.vm->guideState());
    // The flag is cleared as soon as the tip is shown, so that it doesn't come back next time.
    EXPECT_FALSE(tip.settings.config->boolForKey(kCameraShootTipGuid));
    tip.vm->volumeChanged();  // ignored while the tip shows
    EXPECT_EQ(tip.vm->photoTakingState(), 1);
}

TEST(CameraControls, FlashCycle)
{
    struct Case {
        int stored, next;
        QString image;
    } cases[] = {{1, 2, "camera_btn_flash"},
                 {2, 3, "camera_btn_autoflash"},
                 {3, 1, "camera_btn_disableflash"},
                 {0, 0, "camera_btn_disableflash"},
                 {7, 7, "camera_btn_disableflash"}};
    for (const Case& c : cases) {
        Rig rig;
        rig.settings.config->setObject(c.stored, kCameraFlashMode);
        rig.capture->flashMode(0);
        rig.vm->onBtnFlash();
        EXPECT_EQ(rig.settings.config->intForKey(kCameraFlashMode), c.next) << c.stored;
        EXPECT_EQ(rig.vm->flashImage(), c.image) << c.stored;
    }
    Rig noFlash;
    noFlash.camera.setHasFlash(false);
    // The flash was taken away after the view model had looked at the camera, so it has to look
    // again.
    noFlash.vm->checkFlash();
    EXPECT_FALSE(noFlash.vm->flashVisible());
}

TEST(CameraControls, ZoomBoundsAndBarTimer)
{
    Rig rig;
    rig.vm->pinchBegan();
    EXPECT_FALSE(rig.vm->zoomBarHidden());
    rig.vm->pinchChanged(9);
    // The pinch factor multiplies the scale the pinch began with and the result is held between 1
    // and 5. 1 x 9 gives 5; the next pinch starts there, and 5 x 0.1 = 0.5 gives 1.
    EXPECT_DOUBLE_EQ(rig.vm->effectiveScale(), 5);
    rig.vm->pinchBegan();
    rig.vm->pinchChanged(0.1);
    EXPECT_DOUBLE_EQ(rig.vm->effectiveScale(), 1);
    rig.vm->zoomButtonPressed(true);
    tick(rig.clock, 1.0);
    // The held button zooms by about 1 per second, give or take a clock step. Another 4.5 seconds
    // would lead to 6.5 and stop at 5.
    EXPECT_NEAR(rig.vm->effectiveScale(), 2.0, 0.04);
    tick(rig.clock, 4.5);
    rig.vm->zoomButtonReleased();
    EXPECT_DOUBLE_EQ(rig.vm->effectiveScale(), 5);
    EXPECT_FALSE(rig.vm->zoomBarHidden());
    // Letting go starts the time after which the bar hides, about three seconds.
    rig.clock.advance(3.1);
    EXPECT_TRUE(rig.vm->zoomBarHidden());
}

TEST(CameraSettingsPanel, SwitchTable)
{
    struct Case {
        int key, stored;
        bool shownOn;
        // The meaning of the numbers depends on the key: for the camera mode 2 is on, for the
        // other two 1 is. A touch setting of 0 shows as off like 2, yet a tap stores 2 and not 1.
        int afterTap;
    } cases[] = {{kCameraMode, 1, false, 2},
                 {kCameraMode, 2, true, 1},
                 {kCameraTouchScreen, 2, false, 1},
                 {kCameraTouchScreen, 1, true, 2},
                 {kCameraTouchScreen, 0, false, 2},
                 {kCameraTakePhotoInSquare, 1, true, 2},
                 {kCameraTakePhotoInSquare, 2, false, 1}};
    for (const Case& c : cases) {
        Settings s;
        s.config->setObject(c.stored, GlobalConfigKey(c.key));
        auto* vm = new CameraSettingsViewModel(s.config.get());
        CameraSettingsViewController panel(vm, 48, 320);
        ZNImageSwitch* sw = panel.switchForKey(c.key);
        ASSERT_TRUE(sw);
        EXPECT_EQ(sw->isOn(), c.shownOn) << c.key << "/" << c.stored;
        QSignalSpy activated(vm, &CameraSettingsViewModel::activated);
        sw->click();
        EXPECT_EQ(s.config->intForKey(GlobalConfigKey(c.key)), c.afterTap) << c.key << "/" << c.stored;
        EXPECT_EQ(sw->isOn(), !c.shownOn);  // the picture flips whatever was stored
        ASSERT_EQ(activated.count(), 1);
        EXPECT_EQ(activated.at(0).at(0).toInt(), c.key);
    }
}

TEST(CameraSettingsPanel, AutoCloseAndActivation)
{
    Rig rig;
    rig.vm->OnBtnSettings();
    EXPECT_TRUE(rig.vm->settingsPanelOpen());
    rig.clock.advance(4);
    // The settings are stored before the activation is reported, because the view model reads them
    // then. Reporting the mode alone is enough to bring up the cover bars of the square setting
    // too.
    rig.settings.config->setObject(1, kCameraTakePhotoInSquare);
    rig.settings.config->setObject(2, kCameraMode);
    rig.vm->settingsActivated(kCameraMode);
    EXPECT_EQ(rig.vm->shutterImage(), "camera_btn_delaycapture");
    EXPECT_FALSE(rig.vm->coverBarsHidden());
    // Eight seconds after opening the panel is still there, so the activation restarted its time.
    // It closes about five seconds after that, not after the opening.
    rig.clock.advance(4);
    EXPECT_TRUE(rig.vm->settingsPanelOpen());
    rig.clock.advance(1.1);
    EXPECT_FALSE(rig.vm->settingsPanelOpen());
}

TEST(CameraFlip, ChainWithAndWithoutFrames)
{
    Rig rig;
    QSignalSpy flips(rig.vm.get(), &CameraViewModel::flipStarted);
    rig.vm->switchCamera();
    EXPECT_TRUE(rig.vm->isSwitchingCamera());
    EXPECT_FALSE(rig.vm->isTrackingEnabled());
    EXPECT_TRUE(rig.vm->controlsLocked());
    // The flip waits for one more frame before its animation starts.
    rig.camera.deliverNextFrame();
    ASSERT_EQ(flips.count(), 1);
    EXPECT_EQ(flips.at(0).at(1).toInt(), -1);  // leaving the front camera
    // Two numberings meet here: the capture position is 1 for back and 2 for front, while the
    // stored kDefaultCameraDevice is 2 for back and 1 for front.
    EXPECT_EQ(rig.capture->getCaptureDevicePosition(), 1);
    EXPECT_TRUE(rig.capture->isRunning());
    EXPECT_EQ(rig.settings.config->intForKey(kDefaultCameraDevice), 2);
    rig.vm->flipAnimationFinished();
    EXPECT_TRUE(rig.vm->isTrackingEnabled());
    EXPECT_FALSE(rig.vm->controlsLocked());
    // Touches stay blocked for a tenth of a second beyond the animation, although the controls are
    // free again.
    EXPECT_FALSE(rig.vm->viewTouchable());
    rig.clock.advance(0.1);
    EXPECT_TRUE(rig.vm->viewTouchable());

    // A camera that sends nothing: the flip goes on after 2 s.
    rig.camera.stop();
    rig.vm->switchCamera();
    rig.clock.advance(2.0);
    ASSERT_EQ(flips.count(), 2);
    EXPECT_EQ(flips.at(1).at(1).toInt(), 1);
    EXPECT_EQ(rig.capture->getCaptureDevicePosition(), 2);

    Rig single;
    single.camera.setCameras({lv::CameraPosition::Back});
    EXPECT_FALSE(single.vm->flipVisible());
    single.vm->switchCamera();
    EXPECT_FALSE(single.vm->isSwitchingCamera());
}

TEST(CameraScreen, LifecycleAndVisibility)
{
    Rig rig(FaceType::Makeup);
    EXPECT_FALSE(rig.vm->albumVisible());
    EXPECT_TRUE(rig.vm->outlineGuideVisible());
    QSignalSpy closes(rig.vm.get(), &CameraViewModel::closeScreen);
    rig.vm->OnBtnClose();
    EXPECT_FALSE(rig.vm->isTrackingEnabled());
    rig.vm->closeAnimationFinished();
    // The screen closes 0.3 seconds after its animation. The signal's argument is false for Makeup
    // and true for Avatar, checked below.
    rig.clock.advance(0.3);
    ASSERT_EQ(closes.count(), 1);
    EXPECT_FALSE(closes.at(0).at(0).toBool());
    rig.vm->viewWillDisappear();
    EXPECT_FALSE(rig.capture->isRunning());

    Rig avatar(FaceType::Avatar);
    QSignalSpy closes2(avatar.vm.get(), &CameraViewModel::closeScreen);
    avatar.vm->closeAnimationFinished();
    avatar.clock.advance(0.3);
    EXPECT_TRUE(closes2.at(0).at(0).toBool());

    Rig album;
    QSignalSpy routed(album.vm.get(), &CameraViewModel::openScreen);
    album.vm->imageSelected(lv::Image(markedFrame()));
    EXPECT_EQ(album.workflow.nivolaPhotoSource(), DataSourceController::PhotoSource::Album);
    EXPECT_EQ(routed.count(), 1);
    EXPECT_EQ(album.analytics.events.count("selfcapture_selectphoto"), 1);
}

TEST(CameraScreen, BoxesOnScreenFollowTheGeneratedFace)
{
    const QImage photo(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage sample photos not installed";
    const lv::MovingFaceSequence seq =
        lv::makeMovingFaceSequence(photo, QRect(178, 65, 94, 94), QSize(640, 480), 240, 240);
    Rig rig(FaceType::Selfie, [](GlobalConfig& s) {
        s.setObject(true, kOriginalImageSwitch);
        s.setObject(1, kCameraTakePhotoInSquare);
    });
    rig.camera.setFrames(seq.frames);
    rig.camera.setFrameRate(0);
    // The rig has already delivered one frame; stopping and starting makes the sequence begin at
    // its first frame, so that frame i matches seq.truth[i].
    rig.camera.stop();
    rig.camera.start();
    rig.vm->setPreviewSize(QSizeF(320, 426));
    QSignalSpy boxes(rig.vm.get(), &CameraViewModel::faceBoxesChanged);
    int good = 0, shown = 0;
    const int frames = 80;
    for (int i = 0; i < frames; ++i) {
        // Each round must see just its own signal. A frame that brings none in time is skipped and
        // counts as a miss.
        boxes.clear();
        rig.camera.deliverNextFrame();  // frame i, tracked off the main thread
        if (!boxes.wait(3000)) continue;
        const QVector<QRectF> got = rig.vm->faceBoxes();
        if (got.isEmpty()) continue;
        ++shown;
        // Where the true face's box lies on the (mirrored, aspect-filled) preview.
        const QRectF box = aspectFillRect(QSizeF(320, 426), QSizeF(640, 480));
        const QRectF want = faceBoxFrames({QRectF(seq.truth[i])}, QSizeF(640, 480), box, true, false).first();
        // The expected box is wider than the face, so 108 frame pixels, 95.85 on the preview, are
        // taken off first. The tolerance is a tenth of what is left.
        const double tol = 0.1 * (want.width() - 108 * box.width() / 640);
        good += std::fabs(got[0].center().x() - want.center().x()) <= tol &&
                std::fabs(got[0].center().y() - want.center().y()) <= tol;
    }
    EXPECT_GE(shown, frames - 2);
    // Of 80 frames 78 must show a box and 72 must have it in the right place. Frames without one
    // count against the second figure as well.
    EXPECT_GE(good, frames * 9 / 10);
    // The shutter saves the last frame mirrored (front camera) and squared:
    // the square the cover bars leave in the middle of the 320 x 426 preview,
    // 361 frame pixels across.
    QSignalSpy saved(rig.vm.get(), &CameraViewModel::photoSaved);
    rig.vm->OnBtnTakePhoto();
    ASSERT_TRUE(saved.wait(5000));
    const QImage jpeg = QImage(saved.at(0).at(0).toString()).convertToFormat(QImage::Format_RGB32);
    // 320 preview points divided by 0.8875 are 360.6 frame pixels, rounded up to 361. Centred,
    // that starts at (640 - 361) / 2 = 139.5 and (480 - 361) / 2 = 59.5, rounded to 140 and 60.
    const QImage want =
        seq.frames[frames - 1].copy(140, 60, 361, 361).mirrored(true, false).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(jpeg.size(), want.size());
    double diff = 0;
    for (int y = 0; y < 360; y += 4)
        for (int x = 0; x < 360; x += 4) {
            const QRgb a = jpeg.pixel(x, y), b = want.pixel(x, y);
            diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    // Every fourth pixel of 360 gives 90 samples each way with three channels each, so the limit
    // is a mean difference of 4 out of 255 per channel, to allow for JPEG loss.
    EXPECT_LT(diff / (90 * 90 * 3), 4.0);
}

TEST(CameraScreen, PreviewAndStillShowTheSamePicture)
{
    // A landscape frame, red on its left half, grey on the right, with a blue
    // band at the far left that a portrait preview cuts away.
    QImage frame(640, 480, QImage::Format_ARGB32);
    frame.fill(qRgb(128, 128, 128));
    // A 300 x 400 preview shows 360 of the 640 columns, 140 to 499, so the blue band, columns 0 to
    // 99, is cut away. A 400 x 300 preview shows the whole frame, blue included.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x) frame.setPixel(x, y, x < 100 ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
    auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60; };
    struct Case {
        bool front;
        QSize preview;
    } cases[] = {{true, {300, 400}}, {false, {300, 400}}, {true, {400, 300}}, {false, {400, 300}}};
    for (const Case& c : cases) {
        Rig rig(FaceType::Selfie, [&](GlobalConfig& s) {
            s.setObject(true, kOriginalImageSwitch);
            s.setObject(c.front ? 1 : 2, kDefaultCameraDevice);
        });
        rig.vm->setPreviewSize(QSizeF(c.preview));
        PreviewView preview;
        preview.resize(c.preview);
        // Connected before the frame is delivered, or the preview would have nothing to draw.
        QObject::connect(rig.vm.get(), &CameraViewModel::previewFrameChanged, &preview, &PreviewView::setFrame);
        rig.camera.setFrames({frame});
        rig.camera.deliverNextFrame();
        const QImage shown = preview.grab().toImage();
        ASSERT_EQ(shown.size(), c.preview);

        QSignalSpy saved(rig.vm.get(), &CameraViewModel::photoSaved);
        rig.vm->OnBtnTakePhoto();
        drain();
        ASSERT_TRUE(saved.count() == 1 || saved.wait(5000)) << c.front;
        const QImage still(saved.at(0).at(0).toString());
        ASSERT_FALSE(still.isNull());
        // Same shape as the preview.
        EXPECT_NEAR(double(still.width()) / still.height(), double(c.preview.width()) / c.preview.height(), 0.01)
            << c.front << c.preview.width();
        // Same picture, left and right alike: red on the left for the back
        // camera, on the right (mirrored) for the front camera.
        const int ys = still.height() / 2, yp = c.preview.height() / 2;
        for (double fx : {0.05, 0.25, 0.75, 0.95}) {
            const QColor s = still.pixelColor(int(fx * still.width()), ys);
            const QColor p = shown.pixelColor(int(fx * c.preview.width()), yp);
            EXPECT_EQ(isRed(s), isRed(p)) << c.front << c.preview.width() << " at " << fx;
            EXPECT_EQ(isBlue(s), isBlue(p)) << c.front << c.preview.width() << " at " << fx;
            // The outer two points are left out here because the blue band lies under one of them
            // in the wide preview. At 0.25 and 0.75 it is red against grey in both shapes.
            if (fx == 0.25 || fx == 0.75) {
                // The back camera has red on the left, the front camera on the right: != turns the
                // expectation round when front is true.
                EXPECT_EQ(isRed(s), (fx < 0.5) != c.front) << c.front << c.preview.width() << " at " << fx;
            }
        }
    }
}

TEST(CameraScreen, ViewBuildsAndShowsFaceBoxes)
{
    lv::kit::setAnimationsEnabled(false);
    Rig rig;
    // The rig gives up the view model, so rig.vm is null from here on. The view is declared after
    // the rig and so is destroyed before the services that the model uses.
    auto* vm = rig.vm.release();
    CameraViewController view(vm, rig.settings.config.get());
    view.resize(320, 568);
    view.viewWillAppear(false);
    drain();
    EXPECT_TRUE(view.isTallLayout());
    EXPECT_EQ(view.preview()->geometry(), QRect(0, 48, 320, 426));
    // Face boxes are handed in directly, without the tracker, so nothing has to be waited for.
    vm->onFacesTracked({QRectF(10, 5, 20, 20)}, QSizeF(40, 30));
    EXPECT_EQ(view.preview()->faceBoxes().size(), 1);
    vm->OnBtnSettings();
    ASSERT_TRUE(view.settingsPanel());
    EXPECT_EQ(view.settingsPanel()->geometry(), QRect(0, 48, 320, 120));
    EXPECT_FALSE(view.grab().isNull());
    // A countdown lays a shield over the screen: a click shows the tip, nothing shoots.
    rig.settings.config->setObject(2, kCameraMode);
    QSignalSpy tips(vm, &CameraViewModel::tipDisplay);
    vm->OnBtnTakePhoto();
    auto shields = view.findChildren<QPushButton*>();
    QPushButton* shield = nullptr;
    // The shield has no name to look for; it is recognised as the one button that covers the whole
    // view.
    for (QPushButton* b : shields)
        if (b->geometry() == view.rect()) shield = b;
    ASSERT_TRUE(shield);
    shield->click();
    EXPECT_EQ(tips.count(), 1);
    vm->applicationWillResignActive();
    // A widget released with deleteLater stays among the view's children until its deferred delete
    // event runs, so those events are sent before looking again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QPushButton* b : view.findChildren<QPushButton*>()) EXPECT_NE(b->geometry(), view.rect());
    view.viewWillDisappear(false);
}

}  // namespace
