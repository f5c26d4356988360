// The camera's services: point-of-interest and preview-box arithmetic, the
// session set-up from the settings, the still's treatment, face-box
// geometry, the volume-key watcher, the face-box follower and live tracking
// on a moving face.
#include "camera_fakes.h"

#include "common/VolumeSpy.h"
#include "platform/deployment_config.h"
#include "platform/photo_album.h"
#include "services/CamCaptureManager.h"
#include "services/CamUtility.h"
#include "services/FaceBoxFollower.h"
#include "services/FaceTrackingManager.h"
#include "services/StillImage.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace lv::camera;
using namespace cameratest;
using lv::CameraPosition;

namespace {

constexpr double kEps = 1e-9;

// The wanted points swap the axes: x comes from the height and y from the width counted backwards.
// In the first row (80, 120) in 320 x 480 gives 120 / 480 = 0.25 and 1 - 80 / 320 = 0.75.
// Mirroring first turns x = 80 into 240, so y becomes 1 - 240 / 320 = 0.25.
TEST(CamUtility, PointOfInterestTable)
{
    // A point on a bar, an empty aperture, a zero frame and an unknown gravity all want the centre
    // (0.5, 0.5) and no division by zero. For "aspect inside" the picture is 400 * 0.75 = 300 wide
    // and starts at x = 50, so x = 160 lies 110 into it.
    struct Case {
        const char* name;
        QPointF p;
        QSizeF frame, aperture;
        VideoGravity g;
        bool mirrored;
        QPointF want;
    } cases[] = {
        {"resize", {80, 120}, {320, 480}, {640, 480}, VideoGravity::Resize, false, {0.25, 0.75}},
        {"resize mirrored", {80, 120}, {320, 480}, {640, 480}, VideoGravity::Resize, true, {0.25, 0.25}},
        // aspect, view wider than the picture (v = 1 > a = 0.75): bars of 40 at the sides.
        {"aspect inside",
         {160, 100},
         {400, 400},
         {400, 300},
         VideoGravity::ResizeAspect,
         false,
         {0.25, 1 - 110.0 / 300}},
        {"aspect left bar", {20, 100}, {400, 400}, {400, 300}, VideoGravity::ResizeAspect, false, {0.5, 0.5}},
        // aspect, view narrower (v = 0.5 <= a = 0.75): picture 320 / 0.75 high, bars top and bottom.
        {"aspect tall inside",
         {80, 320},
         {320, 640},
         {400, 300},
         VideoGravity::ResizeAspect,
         false,
         {(320 - (640 - 320 / 0.75) / 2) / (320 / 0.75), 0.75}},
        {"aspect tall bar", {80, 10}, {320, 640}, {400, 300}, VideoGravity::ResizeAspect, false, {0.5, 0.5}},
        // aspect fill, v = 1 > a = 0.75: picture height H = 400 * 400 / 300.
        {"fill wide",
         {100, 200},
         {400, 400},
         {400, 300},
         VideoGravity::ResizeAspectFill,
         false,
         {(200 + (400.0 * 400 / 300 - 400) / 2) / (400.0 * 400 / 300), 0.75}},
        // aspect fill, v = 0.75 <= a = 0.75: picture width W = 300 * 400 / 400.
        {"fill portrait", {150, 100}, {300, 400}, {400, 300}, VideoGravity::ResizeAspectFill, false, {0.25, 0.5}},
        {"fill portrait mirrored",
         {50, 100},
         {300, 400},
         {400, 300},
         VideoGravity::ResizeAspectFill,
         true,
         {0.25, 1 - 250.0 / 300}},
        {"no video port", {10, 10}, {300, 400}, {}, VideoGravity::ResizeAspectFill, false, {0.5, 0.5}},
        {"zero frame", {10, 10}, {0, 0}, {400, 300}, VideoGravity::Resize, false, {0.5, 0.5}},
        {"other gravity", {10, 10}, {300, 400}, {400, 300}, VideoGravity::Unknown, false, {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        const QPointF got = CamUtility::convertToPointOfInterest(c.p, c.frame, c.aperture, c.g, c.mirrored);
        // The wanted values go through fractions such as 320 / 0.75, so they are compared within
        // 1e-6, and the row's name tells which case failed.
        EXPECT_NEAR(got.x(), c.want.x(), 1e-6) << c.name;
        EXPECT_NEAR(got.y(), c.want.y(), 1e-6) << c.name;
    }
}

// The aperture is given lying down while the preview stands upright, so the height over the width
// of the aperture is the picture's shape on screen. Filling and plain resizing both want the whole
// frame, whatever the aperture.
TEST(CamUtility, PreviewBoxTable)
{
    // In the 400 x 400 row the picture is 300 wide and starts at (400 - 300) / 2 = 50. In the 200
    // x 400 row it is about 266.67 high and starts about 66.67 down. An unknown gravity wants an
    // empty box at the middle of the frame, not one at the origin.
    struct Case {
        VideoGravity g;
        QSizeF frame, aperture;
        QRectF want;
    } cases[] = {
        {VideoGravity::ResizeAspectFill, {320, 427}, {640, 480}, {0, 0, 320, 427}},
        {VideoGravity::Resize, {320, 427}, {1, 1}, {0, 0, 320, 427}},
        // fw / fh = 1 > ah / aw = 0.75: (fh * 0.75, fh) centred.
        {VideoGravity::ResizeAspect, {400, 400}, {400, 300}, {50, 0, 300, 400}},
        // 0.5 <= 0.75: (fw, fw * aw / ah).
        {VideoGravity::ResizeAspect, {200, 400}, {400, 300}, {0, (400 - 200 * 4.0 / 3) / 2, 200, 200 * 4.0 / 3}},
        {VideoGravity::Unknown, {200, 400}, {400, 300}, {100, 200, 0, 0}},
    };
    for (const Case& c : cases) {
        const QRectF got = CamUtility::videoPreviewBox(c.g, c.frame, c.aperture);
        EXPECT_NEAR(got.x(), c.want.x(), 1e-6);
        EXPECT_NEAR(got.y(), c.want.y(), 1e-6);
        EXPECT_NEAR(got.width(), c.want.width(), 1e-6);
        EXPECT_NEAR(got.height(), c.want.height(), 1e-6);
    }
}

// Key 8 picks the camera (1 front, 2 back) and key 9 the flash, with the flash mode one below the
// key: 1, 2, 3 give 0, 1, 2. With both cameras present, a 0 in either key is replaced by 1 in the
// settings. Values outside the range are used but not corrected: 7 picks the back camera, 9 gives
// mode 0, and both stay stored.
TEST(CaptureManager, SessionSetUpFromKeys8And9)
{
    // The single-camera rows show when key 8 is rewritten: a stored 1 or 2 that names the absent
    // camera changes to the one present, while a stored 0 stays 0.
    struct Case {
        QVector<CameraPosition> cameras;
        int key8, key9;
        CameraPosition chosen;
        int key8After, key9After, flashMode;
    } cases[] = {
        {{CameraPosition::Front, CameraPosition::Back}, 0, 0, CameraPosition::Front, 1, 1, 0},
        {{CameraPosition::Front, CameraPosition::Back}, 1, 1, CameraPosition::Front, 1, 1, 0},
        {{CameraPosition::Front, CameraPosition::Back}, 2, 2, CameraPosition::Back, 2, 2, 1},
        {{CameraPosition::Front, CameraPosition::Back}, 7, 3, CameraPosition::Back, 7, 3, 2},
        {{CameraPosition::Front, CameraPosition::Back}, 1, 9, CameraPosition::Front, 1, 9, 0},
        {{CameraPosition::Back}, 1, 3, CameraPosition::Back, 2, 3, 2},
        {{CameraPosition::Back}, 0, 3, CameraPosition::Back, 0, 3, 2},
        {{CameraPosition::Front}, 2, 3, CameraPosition::Front, 1, 3, 2},
        {{CameraPosition::Front}, 1, 3, CameraPosition::Front, 1, 3, 2},
    };
    for (const Case& c : cases) {
        Settings s;
        s.config->setObject(c.key8, kDefaultCameraDevice);
        s.config->setObject(c.key9, kCameraFlashMode);
        lv::FrameFileCamera cam;
        cam.setCameras(c.cameras);
        // With two cameras this selects the back one beforehand, so the rows that want the front
        // camera pass only if setupSession really switches.
        cam.selectCamera(c.cameras.last());
        CamCaptureManager m(&cam, s.config.get());
        EXPECT_TRUE(m.setupSession());
        EXPECT_EQ(cam.position(), c.chosen) << c.key8 << "/" << c.key9;
        EXPECT_EQ(s.config->intForKey(kDefaultCameraDevice), c.key8After) << c.key8;
        EXPECT_EQ(s.config->intForKey(kCameraFlashMode), c.key9After) << c.key9;
        EXPECT_EQ(m.flashModeValue(), c.flashMode) << c.key9;
    }
}

TEST(CaptureManager, ToggleWritesKey8FirstAndRefusesOneCamera)
{
    Settings s;
    lv::FrameFileCamera cam;
    CamCaptureManager m(&cam, s.config.get());
    m.setupSession();
    // Device positions count the other way round from key 8: the front camera is position 2 but
    // key 1, the back camera position 1 but key 2. The test stops here if the session does not
    // start at the front, since the later numbers depend on it.
    ASSERT_EQ(m.getCaptureDevicePosition(), 2);
    EXPECT_TRUE(m.toggleCamera());
    EXPECT_EQ(m.getCaptureDevicePosition(), 1);
    EXPECT_EQ(s.config->intForKey(kDefaultCameraDevice), 2);
    // Taking a camera away after set-up shows that the toggle looks at the cameras present at the
    // time of the call. The refused toggle must also leave key 8 at 2.
    cam.setCameras({CameraPosition::Back});
    EXPECT_FALSE(m.toggleCamera());
    EXPECT_EQ(s.config->intForKey(kDefaultCameraDevice), 2);
}

TEST(CaptureManager, StartStopApplyInCallOrder)
{
    Settings s;
    lv::FrameFileCamera cam;
    CamCaptureManager m(&cam, s.config.get());
    m.setupSession();
    // A flip while starting: start, stop, toggle, start; then leaving stops.
    m.changeSessionState(true);
    m.changeSessionState(false);
    m.toggleCamera();
    m.changeSessionState(true);
    // The last request was a start, so the session must be on here. If the earlier stop were
    // applied late, after the second start, this check would find it off.
    EXPECT_TRUE(m.isRunning());
    m.changeSessionState(false);
    // The stop is checked only after drain, so the test does not need it to be finished when
    // changeSessionState returns.
    drain();
    EXPECT_FALSE(m.isRunning());
}

TEST(CaptureManager, StillThatNeverComesResetsTheShutter)
{
    Settings s;
    lv::ManualClock clock;
    lv::FrameFileCamera cam;
    cam.setFrames({markedFrame()});
    cam.setFrameRate(0);
    // The camera accepts the request but never answers, which leaves the timeout as the one way
    // out of the shutter state set below.
    cam.setDeliversStills(false);
    CamCaptureManager m(&cam, s.config.get(), &clock);
    m.setupSession();
    m.changeSessionState(true);
    QSignalSpy stills(&m, &CamCaptureManager::stillImageCaptured);
    m.setPhotoTakingState(2);
    m.captureStillImage(1.0);
    // The manual clock puts the limit between two points without real waiting: nothing may happen
    // at 4.9 s, and by 4.9 + 0.2 = 5.1 s the capture must have given up.
    clock.advance(4.9);
    EXPECT_EQ(stills.count(), 0);
    EXPECT_EQ(m.photoTakingState(), 2);
    clock.advance(0.2);
    ASSERT_EQ(stills.count(), 1);
    // A failed capture still reports once, with a null image and the reason as the third argument.
    // Listeners must therefore test the image for null before using it. The state also returns to
    // 1, so that the shutter does not stay stuck.
    EXPECT_TRUE(stills.at(0).at(0).value<QImage>().isNull());
    EXPECT_EQ(stills.at(0).at(2).toString(), "timed out");
    EXPECT_EQ(m.photoTakingState(), 1);
}

TEST(CaptureManager, ZoomBeyondTheDeviceCropsTheStill)
{
    Settings s;
    lv::FrameFileCamera cam;
    cam.setFrames({markedFrame(40, 30)});
    cam.setFrameRate(0);
    CamCaptureManager m(&cam, s.config.get());
    m.setupSession();
    m.changeSessionState(true);
    cam.deliverNextFrame();
    QSignalSpy stills(&m, &CamCaptureManager::stillImageCaptured);
    // The whole factor of 2 ends up in the crop: 40 x 30 becomes 20 x 15, with the pixels cut out
    // and not scaled back up.
    m.captureStillImage(2.0);
    drain();
    // The assertion guards the at(0) on the next line, which would be out of range if no still had
    // arrived.
    ASSERT_EQ(stills.count(), 1);
    EXPECT_EQ(stills.at(0).at(0).value<QImage>().size(), QSize(20, 15));
}

// ---- the still ---------------------------------------------------------------------------

TEST(StillImage, MirrorThenSquareOnAnAsymmetricPicture)
{
    // The marked frame has different corners and unequal sides, so a wrong flip, a half turn or
    // swapped axes each change a checked pixel or the size.
    const lv::Image src(markedFrame(40, 30));
    const lv::Image mirrored = flipImageLeftRight(src);
    // The flip hands back a picture tagged as upside down, so its stored pixels are not what a
    // viewer sees. That is why the colours are read through uprightPixels.
    EXPECT_EQ(mirrored.orientation(), lv::ImageOrientationDown);
    QImage shown = mirrored.uprightPixels();
    ASSERT_EQ(shown.size(), QSize(40, 30));
    EXPECT_EQ(QColor(shown.pixel(39, 0)), QColor(Qt::red));   // red now top right
    EXPECT_EQ(QColor(shown.pixel(0, 29)), QColor(Qt::blue));  // blue bottom left
    // The crop comes after the flip. Column 29 of the square is column 34 of the mirrored picture,
    // still inside the red patch, while column 0 is column 5, already past the blue one.
    const lv::Image square = clipImage(mirrored, 1.0);
    shown = square.uprightPixels();
    ASSERT_EQ(shown.size(), QSize(30, 30));
    EXPECT_EQ(QColor(shown.pixel(29, 2)), QColor(Qt::red));  // crop keeps the centred 30 columns (5..34)
    EXPECT_EQ(QColor(shown.pixel(0, 29)), QColor(Qt::gray));
}

TEST(StillImage, SquareCropSwapsAxesForQuarterTurns)
{
    // Stored 40 x 30, shown 30 x 40 for the quarter turns.
    for (int o : {2, 3, 6, 7}) {
        const lv::Image img(markedFrame(40, 30), o);
        // The crop cuts the stored pixels and keeps the orientation code, so the turn is still to
        // be applied when the picture is shown. Losing the code here would leave the photo lying
        // on its side.
        const lv::Image sq = clipImage(img, 1.0);
        EXPECT_EQ(sq.pixels().size(), QSize(30, 30)) << o;
        EXPECT_EQ(sq.orientation(), o);
    }
    // The ratio is width over height: 0.5 at a height of 30 gives 15 columns. A null picture goes
    // through and stays null.
    const lv::Image wide(markedFrame(40, 30), 0);
    EXPECT_EQ(clipImage(wide, 0.5).pixels().size(), QSize(15, 30));
    EXPECT_TRUE(clipImage(lv::Image(), 1.0).isNull());
}

// Device orientations 1 to 4 map to codes 0 to 3, and the other values tried, 0 and 5, fall back
// to code 0. Codes 2 and 3 are quarter turns, so the 40 x 30 frame is shown as 30 x 40.
TEST(StillImage, OrientationForEachDeviceOrientation)
{
    struct Case {
        int device;
        int code;
        QSize shown;
    } cases[] = {{1, 0, {40, 30}}, {2, 1, {40, 30}}, {3, 2, {30, 40}},
                 {4, 3, {30, 40}}, {5, 0, {40, 30}}, {0, 0, {40, 30}}};
    for (const Case& c : cases) {
        EXPECT_EQ(CamUtility::stillOrientation(c.device), c.code) << c.device;
        const lv::Image img(markedFrame(40, 30), CamUtility::stillOrientation(c.device));
        EXPECT_EQ(img.uprightPixels().size(), c.shown) << c.device;
    }
    // Upside down: the red corner comes out at the bottom right.
    const QImage down = lv::Image(markedFrame(40, 30), CamUtility::stillOrientation(2)).uprightPixels();
    EXPECT_EQ(QColor(down.pixel(39, 29)), QColor(Qt::red));
}

TEST(FaceBoxes, GeometryMirroredAndNot)
{
    // For turned pictures the face's y and height give the box's x and width. Both scales are
    // 0.625, so the mirrored face lands at x = 0.625 * 50 = 31.25, and the unmirrored one at 300 -
    // 0.625 * 270 = 131.25.
    const QSizeF aperture(640, 480);
    const QRectF face(100, 50, 200, 220);
    // Sensor pictures turned into a portrait preview of 300 x 400 (box = whole preview).
    const QRectF b(0, 0, 300, 400);
    const double sx = 300.0 / 480, sy = 400.0 / 640;
    // The drawn box is larger than the face by fixed margins in sensor pixels, scaled like the
    // face itself. The mirrored, turned case moves left by 60 * 0.625 = 37.5 to x = -6.25, so a
    // box may reach outside the preview and is not clamped.
    const auto grow = [&](QRectF f, double gx, double gy) {
        return QRectF(f.x() - 60 * gx, f.y() - 60 * gy, f.width() + 108 * gx, f.height() + 113 * gy);
    };
    // Without the turn, mirroring measures from the other side of the box: the face's right edge
    // at 300 * 0.5 = 150 gives 10 + 320 - 150 = 180 before the margins.
    struct Case {
        bool mirrored, turned;
        QRectF want;
    } cases[] = {
        {true, true, grow(QRectF(sx * 50, sy * 100, sx * 220, sy * 200), sx, sy)},
        {false, true, grow(QRectF(300 - sx * (50 + 220), sy * 100, sx * 220, sy * 200), sx, sy)},
        // Upright frames filling a 320 x 240 box at (10, 20): scale 0.5.
        {false, false, grow(QRectF(10 + 50, 20 + 25, 100, 110), 0.5, 0.5)},
        {true, false, grow(QRectF(10 + 320 - 150, 20 + 25, 100, 110), 0.5, 0.5)},
    };
    for (const Case& c : cases) {
        const QRectF box = c.turned ? b : QRectF(10, 20, 320, 240);
        const QVector<QRectF> got = faceBoxFrames({face}, aperture, box, c.mirrored, c.turned);
        ASSERT_EQ(got.size(), 1);
        EXPECT_NEAR(got[0].x(), c.want.x(), 1e-6) << c.mirrored << c.turned;
        EXPECT_NEAR(got[0].y(), c.want.y(), 1e-6);
        EXPECT_NEAR(got[0].width(), c.want.width(), 1e-6);
        EXPECT_NEAR(got[0].height(), c.want.height(), 1e-6);
    }
    // A face without width comes back as it is, neither scaled nor grown, whereas an empty
    // aperture gives no boxes at all because there is no scale to compute.
    const QRectF flat(5, 6, 0, 9);
    EXPECT_EQ(faceBoxFrames({flat}, aperture, b, false, true).value(0), flat);
    EXPECT_TRUE(faceBoxFrames({face}, QSizeF(0, 0), b, false, true).isEmpty());
}

// ---- volume keys -------------------------------------------------------------------------

TEST(VolumeSpyTest, KeysReportAndPutTheLevelBack)
{
    lv::ManualClock clock;
    double level = 1.0;
    bool silent = true;
    // The spy reaches the clock, the volume and the mute probe only through these hooks, so the
    // test plays the device with two local variables. The lambdas capture them by reference, so
    // they must outlive the spy.
    VolumeSpy::Services s;
    s.clock = &clock;
    s.readVolume = [&] { return level; };
    s.writeVolume = [&](double v) { level = v; };
    s.probeSoundSeconds = [&] { return silent ? 0.0 : 0.4; };
    VolumeSpy spy(s);
    QSignalSpy presses(&spy, &VolumeSpy::volumeChanged);
    QSignalSpy muted(&spy, &VolumeSpy::isMuted);
    spy.startObserve();
    EXPECT_DOUBLE_EQ(spy.launchVolume(), 0.95);  // full volume: a volume-up press still counts
    QObject controller, other;
    // The first sender to report becomes the one that counts. Its level differs from the launch
    // level of 0.95, so this is a press, and the spy writes 0.95 back to leave room for the next
    // one.
    spy.volumeChangeNotification(&controller, 1.0);
    EXPECT_EQ(presses.count(), 1);
    EXPECT_DOUBLE_EQ(level, 0.95);
    // Writing the level back causes a notification of its own. It is told apart by being equal to
    // the launch level; counting it would turn each press into two.
    spy.volumeChangeNotification(&controller, 0.95);  // the reset itself
    EXPECT_EQ(presses.count(), 1);
    spy.volumeChangeNotification(&other, 0.5);  // not the first sender
    EXPECT_EQ(presses.count(), 1);
    spy.volumeChangeNotification(&controller, 0.9);
    EXPECT_EQ(presses.count(), 2);
    // Mute probe once at start and every second.
    ASSERT_EQ(muted.count(), 1);
    // A probe sound that ends after 0 seconds means the device is muted, and one that lasts 0.4
    // seconds means it is not.
    EXPECT_TRUE(muted.at(0).at(0).toBool());
    silent = false;
    clock.advance(1.0);
    ASSERT_EQ(muted.count(), 2);
    EXPECT_FALSE(muted.at(1).at(0).toBool());
    // Suspend and resume: one watch again, no doubled probes.
    spy.suspendObserveVolumeChangeEvents();
    EXPECT_TRUE(spy.suspended());
    EXPECT_FALSE(spy.isSpyingVolumeButtons());
    spy.volumeChangeNotification(&controller, 0.2);
    EXPECT_EQ(presses.count(), 2);
    spy.resumeObserveVolumeButtonEvents();
    EXPECT_FALSE(spy.suspended());
    EXPECT_TRUE(spy.isSpyingVolumeButtons());
    // The count is taken after resuming, so a probe made by the resume itself does not matter.
    // Exactly one more in the next second shows that the old timer is not running beside a new
    // one.
    const int before = muted.count();
    clock.advance(1.0);
    EXPECT_EQ(muted.count(), before + 1);
    spy.stopObserve();
    clock.advance(3.0);
    EXPECT_EQ(muted.count(), before + 1);
}

TEST(VolumeSpyTest, LowLevelClampsTo005)
{
    double level = 0.0;
    VolumeSpy::Services s;
    s.readVolume = [&] { return level; };
    s.writeVolume = [&](double v) { level = v; };
    VolumeSpy spy(s);
    spy.startObserve();
    // At level 0 a volume-down press could not change anything, so the launch level is raised to
    // 0.05, the counterpart of the 0.95 used at full volume.
    EXPECT_DOUBLE_EQ(spy.launchVolume(), 0.05);
    spy.stopObserve();
}

// ---- camera choice and album -------------------------------------------------------------

TEST(CameraDevice, ChosenByFlagOrConfiguration)
{
    QTemporaryDir dir;
    const QString conf = dir.filePath("lumvi.conf");
    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[camera]\nsource=" + dir.filePath("frames").toUtf8() + "\n");
    // The file is closed before the configuration reads it, since buffered text might otherwise
    // not be on disk yet.
    f.close();
    QDir().mkpath(dir.filePath("frames"));
    // The two pictures differ in size so that the first frame delivered reveals the order. Sorted
    // as text, 10.png would come first and give 20 x 10.
    markedFrame(40, 30).save(dir.filePath("frames/2.png"));
    markedFrame(20, 10).save(dir.filePath("frames/10.png"));
    // An empty first argument leaves the choice to the configuration file; the later calls name
    // the source directly.
    auto fromConf = lv::makeCameraDevice({}, lv::DeploymentConfig(conf));
    auto* frames = qobject_cast<lv::FrameFileCamera*>(fromConf.get());
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->frameCount(), 2);
    QSignalSpy shown(frames, &lv::CameraDevice::frameReady);
    frames->setFrameRate(0);
    frames->start();
    frames->deliverNextFrame();
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).value<QImage>().size(), QSize(40, 30));  // numeric order: 2 before 10
    auto generated = lv::makeCameraDevice("generated");
    EXPECT_EQ(qobject_cast<lv::FrameFileCamera*>(generated.get())->frameCount(), 120);
    auto missing = lv::makeCameraDevice(dir.filePath("none"));
    // A missing folder still gives a device object, one with no cameras, so callers must ask for
    // access instead of testing the pointer.
    EXPECT_EQ(missing->cameraCount(), 0);
    EXPECT_FALSE(CamUtility::canAccessCamera(missing.get()));
}

TEST(CameraDevice, QtAdapterAnswersWithoutACamera)
{
    // Whatever the machine has: the adapter lists its cameras and, when it has
    // none, refuses stills and reports no position.
    auto qt = lv::makeQtCameraDevice();
    ASSERT_TRUE(qt);
    EXPECT_FALSE(qt->isRunning());
    if (qt->cameraCount() == 0) {
        EXPECT_EQ(qt->position(), CameraPosition::Unknown);
        EXPECT_FALSE(qt->captureStill());
        EXPECT_FALSE(qt->selectCamera(CameraPosition::Back));
    }
}

TEST(PhotoAlbumTest, WritesIntoTheAlbumFolderOnly)
{
    QTemporaryDir dir;
    lv::PhotoAlbum album(dir.path());
    const QString path = album.writeImage(lv::Image(markedFrame()), "Lumvi");
    EXPECT_TRUE(path.startsWith(dir.path() + "/Lumvi/IMG_")) << qPrintable(path);
    EXPECT_EQ(QImage(path).size(), QSize(40, 30));
    // A second photo must get a path of its own, or it would overwrite the first.
    EXPECT_NE(album.writeImage(lv::Image(markedFrame()), "Lumvi"), path);
    // The album name becomes a folder name, so one with a slash or two dots could lead out of the
    // root. Such names are refused with an empty path.
    for (const char* bad : {"../out", "a/b", "..", ""})
        EXPECT_TRUE(album.writeImage(lv::Image(markedFrame()), bad).isEmpty()) << bad;
    EXPECT_TRUE(album.writeImage(lv::Image(), "Lumvi").isEmpty());
    // The saved-photos album is the root itself.
    const QString saved = album.writeImage(lv::Image(markedFrame()), lv::PhotoAlbum::kSavedPhotos);
    EXPECT_EQ(QFileInfo(saved).absolutePath(), QFileInfo(dir.path()).absoluteFilePath()) << qPrintable(saved);
}

// ---- box following -----------------------------------------------------------------------

// A textured scene (soft blobs) drawn at an offset.
QImage blobScene(QPointF offset, QSize size = QSize(200, 160))
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(QColor(120, 110, 100));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The seed is fixed and the offset is added after the random draws, so each call draws the
    // same blobs and two scenes differ only by the shift.
    QRandomGenerator rng(3);
    for (int i = 0; i < 60; ++i) {
        p.setBrush(QColor(rng.bounded(256), rng.bounded(256), rng.bounded(256)));
        const double r = 4 + rng.bounded(10);
        p.drawEllipse(QPointF(rng.bounded(size.width()), rng.bounded(size.height())) + offset, r, r);
    }
    return img;
}

TEST(FaceBoxFollowerTest, MovesAHeldBoxWithThePicture)
{
    const QRectF box(60, 40, 80, 80);
    // The offsets count from the first frame, not from the frame before, so "drifts" moves by (3,
    // -2) each time. A total of 9 pixels is followed, but in the last row, 24 pixels on, the
    // follower gives up and returns the tracker's box.
    struct Case {
        const char* name;
        QVector<QPointF> moves;  // the scene's offset in the frames after the first
        bool boxChanges;         // the tracker reports a new box on the last frame
        QPointF want;            // the drawn box's move on the last frame
    } cases[] = {
        {"still", {{0, 0}, {0, 0}, {0, 0}}, false, {0, 0}},
        {"drifts", {{3, -2}, {6, -4}, {9, -6}}, false, {9, -6}},
        {"sub-pixel steps", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, false, {5, 5}},
        {"tracker moves the box", {{3, 0}, {6, 0}}, true, {0, 0}},
        {"picture replaced", {{3, 0}, {500, 500}}, false, {0, 0}},
        {"beyond the tracker's hold", {{8, 0}, {16, 0}, {24, 0}}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        // The follower remembers earlier frames, so each case needs a fresh one. On its first
        // frame there is nothing to compare with, and the box must come back unchanged.
        FaceBoxFollower follower;
        EXPECT_EQ(follower.follow(blobScene({}), {box}).value(0), box) << c.name;
        QRectF got;
        for (int i = 0; i < c.moves.size(); ++i) {
            const bool last = i + 1 == c.moves.size();
            QImage frame = blobScene(c.moves[i]);
            // An offset above 100 is only a mark for the replaced picture. With nothing left to
            // match, the shift of 3 gained before must be dropped too.
            if (c.moves[i].x() > 100) frame.fill(Qt::white);  // another picture altogether
            const QRectF tracked = last && c.boxChanges ? box.translated(5, 0) : box;
            got = follower.follow(frame, {tracked}).value(0);
            // The tracker's own step of 5 is taken off again, which leaves just what the follower
            // added. For a box the tracker has just moved that must be 0, or the movement would be
            // counted twice.
            if (last) got.translate(-(tracked.x() - box.x()), 0);
        }
        EXPECT_NEAR(got.x() - box.x(), c.want.x(), 1.0) << c.name;
        EXPECT_NEAR(got.y() - box.y(), c.want.y(), 1.0) << c.name;
        // Following only moves a box: the position may be off by a pixel, but the size must stay
        // exactly the tracker's.
        EXPECT_EQ(got.size(), box.size()) << c.name;
    }
    // Frames of another pixel format pass the tracker's boxes through.
    FaceBoxFollower follower;
    const QImage rgb = blobScene({}).convertToFormat(QImage::Format_RGB888);
    // The list must keep its length and order here, and even the box without any size is passed
    // on.
    EXPECT_EQ(follower.follow(rgb, {box, QRectF(1, 2, 0, 0)}), (QVector<QRectF>{box, QRectF(1, 2, 0, 0)}));
}

// ---- live tracking -----------------------------------------------------------------------

QImage astronaut()
{
    return QImage(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
}

TEST(FaceTracking, BoxesFollowTheAstronautOverABackground)
{
    const QImage photo = astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage sample photos not installed";
    // The face drifts around the frame centre, about 2.6 pixels a frame.
    const lv::MovingFaceSequence seq =
        lv::makeMovingFaceSequence(photo, QRect(178, 65, 94, 94), QSize(640, 480), 240, 240);
    // The limits below are plain counts out of 240 (216 is 90%), so they hold only for this
    // length. The truth list is read with the same index as the frames.
    ASSERT_EQ(seq.frames.size(), 240);
    // The tracker's own boxes and the boxes drawn (followed between the
    // tracker's updates), on the same frames.
    FaceTrackingManager tracker;
    FaceBoxFollower follower;
    // Per frame with a box: is its centre within `k` of the face side from
    // the true centre (each axis) and its side within twice that?
    struct Score {
        // A frame without a box adds to no counter, so it counts as a miss against the fixed
        // limits. Only the first box is judged, and its height is not compared.
        int found = 0, within10 = 0, within15 = 0;
        void add(const QVector<QRectF>& faces, const QRectF& t)
        {
            if (faces.isEmpty()) return;
            ++found;
            const QRectF f = faces.first();
            auto within = [&](double k) {
                // For a face 100 pixels wide and k = 0.10, the centre may be off by 10 pixels on
                // each axis and the width by 20.
                const double tol = k * t.width();
                return std::fabs(f.center().x() - t.center().x()) <= tol &&
                       std::fabs(f.center().y() - t.center().y()) <= tol && std::fabs(f.width() - t.width()) <= 2 * tol;
            };
            within10 += within(0.10);
            within15 += within(0.15);
        }
    } raw, drawn;
    for (int i = 0; i < seq.frames.size(); ++i) {
        const QVector<QRectF> faces = tracker.funcforFaceTracking(seq.frames[i]);
        raw.add(faces, seq.truth[i]);
        // The follower gets the same boxes that were just scored, on the same frame, so any
        // difference between the two scores comes from the following alone.
        drawn.add(follower.follow(seq.frames[i], faces), seq.truth[i]);
    }
    // The figures are printed before the checks, so they appear in the log whether or not a limit
    // is missed.
    for (const auto& [name, s] : {std::pair{"tracker", raw}, std::pair{"drawn", drawn}})
        std::printf("%s: boxes on %d of %d frames; within 10%%: %d, within 15%%: %d\n", name, s.found,
                    int(seq.frames.size()), s.within10, s.within15);
    EXPECT_GE(raw.found, 236);
    EXPECT_GE(raw.within15, 216);  // 90%: the tracker holds a box until the face moved a tenth of its size
    // The follower may neither lose a box nor invent one. It has to meet the tighter 10% limit as
    // often as the tracker meets 15%, because it makes up for the tracker's lag between updates.
    EXPECT_EQ(drawn.found, raw.found);
    EXPECT_GE(drawn.within10, 216);  // 90%
}

TEST(FaceTracking, WorkerTracksOffTheMainThreadNewestFrameOnly)
{
    const QImage photo = astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage sample photos not installed";
    const lv::MovingFaceSequence seq =
        lv::makeMovingFaceSequence(photo, QRect(178, 65, 94, 94), QSize(640, 480), 260, 8);
    FaceTrackingWorker worker;
    QSignalSpy results(&worker, &FaceTrackingWorker::facesTracked);
    EXPECT_FALSE(worker.offerFrame(seq.frames[0]));  // off
    worker.setEnabled(true);
    EXPECT_TRUE(worker.offerFrame(seq.frames[0]));
    EXPECT_FALSE(worker.offerFrame(seq.frames[1]));  // busy: dropped, not queued
    // Both refusals count as dropped: the frame offered while the worker was off and the one
    // offered while it was busy.
    EXPECT_EQ(worker.droppedFrames(), 2);
    // Waiting runs the event loop, which lets a result from the other thread arrive; it ends at
    // the signal or after 5 seconds.
    ASSERT_TRUE(results.wait(5000));
    EXPECT_EQ(results.count(), 1);
    EXPECT_FALSE(worker.isBusy());
    // Switched off while a frame is tracked: its result is dropped.
    EXPECT_TRUE(worker.offerFrame(seq.frames[2]));
    worker.setEnabled(false);
    // Here wait is expected to run its full 300 ms and return false, since a late result would
    // draw boxes after tracking was switched off.
    EXPECT_FALSE(results.wait(300));
    EXPECT_EQ(results.count(), 1);
}

TEST(FaceTracking, NewFrameSizeMakesANewTracker)
{
    FaceTrackingManager tracker;
    QImage small(320, 240, QImage::Format_ARGB32), big(640, 480, QImage::Format_ARGB32);
    // A plain grey frame holds no face, so an empty list is the right answer and does not tell
    // whether tracking ran. That is why the engine is checked as well.
    small.fill(Qt::gray);
    big.fill(Qt::gray);
    EXPECT_TRUE(tracker.funcforFaceTracking(small).isEmpty());
    EXPECT_TRUE(tracker.hasEngine());
    EXPECT_TRUE(tracker.funcforFaceTracking(big).isEmpty());
    EXPECT_TRUE(tracker.hasEngine());
    EXPECT_TRUE(tracker.funcforFaceTracking(QImage(10, 10, QImage::Format_RGB888)).isEmpty());
}

}  // namespace
