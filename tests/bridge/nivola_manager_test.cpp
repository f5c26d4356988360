// The engine manager with the real engine: from a JPEG file to a rendered
// JPEG (detect, points, look, save), photos in every EXIF orientation and
// with the face turned, several faces, the display-point map, model lookup,
// presets, and renders requested asynchronously (the newest wins), with the
// outline service a fake on 127.0.0.1.
#include "bridge/NivolaManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTransform>

#include <thread>

#include "bridge_fixture.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/ImageHelper.h"
#include "manager_env.h"
#include "platform/keyed_archive.h"
#include "platform/reachability.h"
#include "support/fake_http_server.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

using namespace bridgetest;

namespace {

using Env = ManagerEnv;

// Mean absolute difference of two images over a box (normalised to the first image).
double Diff(const QImage& a0, const QImage& b0, QRectF box)
{
    // Both images become RGB888, three bytes per pixel in a fixed order, so 3 * x finds a pixel
    // and alpha plays no part.
    const QImage a = a0.convertToFormat(QImage::Format_RGB888), b = b0.convertToFormat(QImage::Format_RGB888);
    // The box is scaled by the size of the first image alone, and the second is read at the same
    // pixel positions, so it must be at least as large. int() rounds down: 0.3 of 512 pixels
    // starts at 153.
    const QRect r(int(box.x() * a.width()), int(box.y() * a.height()), int(box.width() * a.width()),
                  int(box.height() * a.height()));
    double sum = 0;
    int64_t n = 0;
    // QRect::bottom() and right() name the last row and column inside the box, hence <=. The
    // limits are clamped to the first image, so a box that sticks out is cut instead of read out
    // of bounds.
    for (int y = std::max(0, r.top()); y <= std::min(r.bottom(), a.height() - 1); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(r.right(), a.width() - 1); ++x) {
            const uint8_t* p = a.constScanLine(y) + 3 * x;
            const uint8_t* q = b.constScanLine(y) + 3 * x;
            sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            ++n;
        }
    // The sum of the three channel differences is divided by pixels, not by channels, so the
    // result runs from 0 to 765; a threshold of 20 means about 7 per channel. An empty box gives
    // 0, which fails the "greater than" checks but would satisfy an "equals 0" check.
    return n ? sum / n : 0;
}

// Bounds of outline points 75 to 94, as fractions of the image, which is the form Diff takes. The
// tests use it as the place where lipstick has to show.
QRectF MouthBox(const NivolaFace& f)
{
    // The dereference needs a face whose outline has been computed, with at least 95 points.
    const auto pts = *f.faceFeatureArray();
    // The box starts inside out, so the first point replaces all four limits. This works because
    // the coordinates lie between 0 and 1.
    double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
    for (int i = 75; i < 95; ++i) {
        x0 = std::min(x0, pts[i].x());
        y0 = std::min(y0, pts[i].y());
        x1 = std::max(x1, pts[i].x());
        y1 = std::max(y1, pts[i].y());
    }
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// Counts signals since the spy was made, including those that arrived before this call. It returns
// as soon as the count is reached, and false when the time runs out.
bool WaitFor(QSignalSpy& spy, int count = 1)
{
    return lv::test::waitUntil([&] { return spy.count() >= count; }, 30);
}

}  // namespace

// The outline service answers 503 throughout, so the outline that is rendered has to come from the
// engine itself, and outlineInacculate() stays true.
TEST(NivolaManager, JpegToRenderedJpeg)
{
    const lv::Image photo = Astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    Env env;
    env.server.setFallback(
        [](const lv::test::FakeHttpRequest&) { return lv::test::FakeHttpResponse::text("no", 503); });
    QTemporaryDir dir;
    const QString in = dir.path() + "/in.jpg", out = dir.path() + "/out.jpg";
    ASSERT_TRUE(photo.writeJpeg(in, 0.95));

    NivolaManager m(env.options());
    // The spies are made before the scan starts, because a QSignalSpy records nothing emitted
    // before it exists.
    QSignalSpy ok(&m, &NivolaManager::faceDetectSuccessed), failed(&m, &NivolaManager::faceDetectFailed);
    m.startFaceDetect(lv::Image::fromFile(in));
    ASSERT_TRUE(WaitFor(ok));
    EXPECT_EQ(failed.count(), 0);
    // The signal's first argument is the correction code; 0 means the face was upright already.
    // OrientationCases goes through the other codes.
    EXPECT_EQ(ok.first().first().toInt(), 0);
    EXPECT_EQ(env.workflow.faceDetectType(), 1);
    EXPECT_EQ(env.server.requestCount(), 1);  // the service was asked for the one face
    ASSERT_EQ(m.faceInfoArray().size(), 1);
    EXPECT_TRUE(m.face()->outlineInacculate());
    EXPECT_TRUE(m.hasNivolaParams());
    // display points in pixels and back
    const QList<QPointF> pts = m.obtainOutLine();
    // The 24 display points are a smaller set than the outline, of which MouthBox reads up to
    // index 94. configOutLine writes them back into that larger set.
    ASSERT_EQ(pts.size(), 24);
    m.configOutLine(pts);
    EXPECT_EQ(m.obtainOutLine().size(), 24);

    QSignalSpy rendered(&m, &NivolaManager::renderFinished);
    m.requestRender(Look());
    ASSERT_TRUE(WaitFor(rendered));
    // renderFinished carries the request's number first and the image second.
    const lv::Image result = rendered.first().at(1).value<lv::Image>();
    ASSERT_FALSE(result.isNull());
    ASSERT_TRUE(result.writeJpeg(out, 0.92));
    const lv::Image back = lv::Image::fromFile(out);
    ASSERT_FALSE(back.isNull());
    // The picture has been through JPEG twice by now, so some difference is there without any
    // make-up. The threshold has to stay above that share for the check to prove that the lipstick
    // was drawn.
    EXPECT_GT(Diff(photo.pixels(), back.pixels(), MouthBox(*m.face())), 20.0);
    // away from the face the render is the photo as the engine holds it
    const lv::Image off = m.makeupWithParam(NivolaParam());
    // The comparison is with an all-off render, not with the photo, because the engine holds
    // pixels decoded from the JPEG. Neither side is encoded again, so exact equality can be asked
    // for in this bottom left area.
    EXPECT_EQ(Diff(off.pixels(), result.pixels(), QRectF(0.0, 0.8, 0.15, 0.15)), 0.0);
    EXPECT_TRUE(m.nivolaParam(0));
    back.pixels().save(QStringLiteral(LUMVI_TEST_OUTPUT) + "/manager_astronaut_look.jpg");
}

// The photo stored with each EXIF orientation (pixels turned so that the
// upright image is the astronaut), and with the astronaut herself turned.
TEST(NivolaManager, OrientationCases)
{
    const lv::Image photo = Astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    Env env;
    // Without a network the outcome rests on the engine alone and not on what the fake service
    // answers.
    env.reach->setStatus(lv::NetworkStatus::NotReachable);
    const QImage upright = photo.pixels();
    struct Case {
        const char* name;
        int exif;
        int turnDegrees;
        // The correction codes accepted for the case. A quarter turn lists both 2 and 3, so the
        // test doesn't fix which direction has which code.
        std::vector<int> corrections;
    } cases[] = {
        {"exif 1", 1, 0, {0}},
        {"exif 2", 2, 0, {0}},
        {"exif 3", 3, 0, {0}},
        {"exif 4", 4, 0, {0}},
        {"exif 5", 5, 0, {0}},
        {"exif 6", 6, 0, {0}},
        {"exif 7", 7, 0, {0}},
        {"exif 8", 8, 0, {0}},
        // a face turned by 90 degrees one way or the other is brought upright with a quarter turn
        {"face at 90", 1, 90, {2, 3}},
        {"face at 180", 1, 180, {1}},
        {"face at 270", 1, 270, {2, 3}},
    };
    for (const auto& c : cases) {
        const int code = lv::Image::orientationFromExif(c.exif);
        // QTransform turns clockwise for positive angles, since y grows downwards. The image takes
        // the size of the turned picture, so width and height swap at 90 and 270.
        QImage turned = upright.transformed(QTransform().rotate(c.turnDegrees));
        // stored pixels: the inverse of what the orientation code draws
        const auto rot = [&](int d) { return turned.transformed(QTransform().rotate(d)); };
        QImage stored;
        switch (code) {
        case lv::ImageOrientationDown:
            stored = rot(180);
            break;
        case lv::ImageOrientationLeft:
            // Drawing a Left image turns it a quarter anticlockwise, so the stored pixels are
            // turned a quarter clockwise. Right, below, is the reverse.
            stored = rot(90);
            break;
        case lv::ImageOrientationRight:
            stored = rot(270);
            break;
        case lv::ImageOrientationUpMirrored:
            // A flip undoes itself, so the plain mirrored cases store the same flip that drawing
            // applies.
            stored = turned.mirrored(true, false);
            break;
        case lv::ImageOrientationDownMirrored:
            stored = turned.mirrored(false, true);
            break;
        case lv::ImageOrientationLeftMirrored:
            // A quarter turn anticlockwise and a vertical flip together swap rows and columns: the
            // top left corner stays and the top right one goes to the bottom left. Doing it twice
            // gives the picture back, so it is its own inverse.
            stored = rot(270).mirrored(false, true);
            break;
        case lv::ImageOrientationRightMirrored:
            // The same turn with a horizontal flip mirrors about the other diagonal: top left and
            // bottom right change places, top right stays. This too is its own inverse.
            stored = rot(270).mirrored(true, false);
            break;
        default:
            stored = turned;
        }
        const lv::Image image(stored, code);
        // These two checks test the set-up above before the manager is involved. On a square photo
        // a wrong turn keeps the size, so the pixels are compared as well.
        ASSERT_EQ(image.uprightPixels().size(), turned.size()) << c.name;
        ASSERT_LT(Diff(image.uprightPixels(), turned, QRectF(0.3, 0.1, 0.4, 0.4)), 25.0) << c.name;
        NivolaManager m(env.options());
        QSignalSpy ok(&m, &NivolaManager::faceDetectSuccessed), failed(&m, &NivolaManager::faceDetectFailed);
        m.faceDetectWithImage(image);
        // Waiting for either signal lets a failed detection end the case at once, with its name,
        // rather than after the full time.
        lv::test::waitUntil([&] { return ok.count() + failed.count() > 0; }, 5);
        ASSERT_EQ(ok.count(), 1) << c.name;
        const int corr = ok.first().first().toInt();
        EXPECT_NE(std::find(c.corrections.begin(), c.corrections.end(), corr), c.corrections.end())
            << c.name << " correction " << corr;
        // the detect image is upright: the face's eyes lie above its mouth
        const auto pts = *m.face()->faceFeatureArray();
        // Y grows downwards, so "less" means higher in the picture.
        EXPECT_LT(pts[39].y(), pts[75].y()) << c.name;
        EXPECT_LT(pts[57].y(), pts[81].y()) << c.name;
        EXPECT_FALSE(m.makeupWithParam(Look()).isNull()) << c.name;
        // Set to true beforehand, so that the upright cases fail if the call leaves the flag
        // alone.
        bool rotated = true;
        // A second manager, so that the check can't lean on the face the first one has already
        // found.
        NivolaManager b(env.options());
        EXPECT_TRUE(b.faceBeautyChecking(image, &rotated)) << c.name;
        // The flag tells of a turned face, not of EXIF: "exif 6" is drawn upright from its
        // orientation code and still expects false.
        EXPECT_EQ(rotated, c.turnDegrees != 0) << c.name;
    }
}

TEST(NivolaManager, SeveralFacesThroughThePerImageEngineAndTheManager)
{
    const lv::Image photo = Astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    Env env;
    env.reach->setStatus(lv::NetworkStatus::NotReachable);
    // two astronauts side by side
    QImage pair(photo.pixels().width() * 2, photo.pixels().height(), QImage::Format_RGB888);
    {
        // The inner scope ends the painter, so drawing is finished before pair is used. The two
        // copies cover the whole image, whose pixels are uninitialised until then.
        QPainter p(&pair);
        p.drawImage(0, 0, photo.pixels());
        p.drawImage(photo.pixels().width(), 0, photo.pixels().mirrored(true, false));
    }
    const lv::Image two(pair);
    auto e = NivolaEngine::engineWithImage(two);
    RecordingDelegate delegate;
    e->setDelegate(&delegate);
    auto faces = e->getAllFaces();
    ASSERT_TRUE(faces);
    // More than two is accepted, so an extra detection doesn't fail the test; the checks below
    // look at the first two.
    ASSERT_GE(faces->size(), 2);
    lv::Image img = two;
    for (int i = 0; i < 2; ++i) {
        // Each step binds a new engine to the result of the step before, so the make-up adds up.
        // The faces found on the first image still fit, as their points are fractions of an image
        // of unchanged size.
        auto step = NivolaEngine::engineWithImage(img);
        step->setDelegate(&delegate);
        // The outline has to be there before the make-up is applied, and MouthBox reads it again
        // below.
        ASSERT_TRUE(step->getOutlineinFace(*faces->at(i), {}));
        img = step->makeupWithFace(*faces->at(i), Look());
        ASSERT_FALSE(img.isNull());
    }
    // Both faces are compared with the untouched pair. Had the second step started from the
    // original again, face 0 would show no difference here.
    for (int i = 0; i < 2; ++i) EXPECT_GT(Diff(pair, img.pixels(), MouthBox(*faces->at(i))), 15.0) << i;
    img.pixels().save(QStringLiteral(LUMVI_TEST_OUTPUT) + "/engine_two_faces.png");

    NivolaManager m(env.options());
    QSignalSpy ok(&m, &NivolaManager::faceDetectSuccessed);
    m.faceDetectWithImage(two);
    lv::test::waitUntil([&] { return ok.count() > 0; }, 5);
    ASSERT_EQ(ok.count(), 1);
    ASSERT_GE(m.faceInfoArray().size(), 2);
    // One cropped picture for each face found.
    EXPECT_EQ(m.multiFaceImage().size(), m.faceInfoArray().size());
    const lv::Image all = m.makeupFacesWithParam(Look());
    ASSERT_FALSE(all.isNull());
    for (int i = 0; i < 2; ++i) EXPECT_GT(Diff(pair, all.pixels(), MouthBox(*m.faceInfoArray()[i])), 15.0) << i;
    // another face becomes current; an index beyond the list changes nothing
    m.setFaceIndex(1);
    EXPECT_EQ(m.faceIndex(), 1);
    EXPECT_EQ(m.face(), m.faceInfoArray()[1]);
    m.setFaceIndex(7);
    EXPECT_EQ(m.faceIndex(), 1);
}

TEST(NivolaManager, DisplayPointsModelsAndPresets)
{
    const lv::Image photo = Astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    Env env;
    env.reach->setStatus(lv::NetworkStatus::NotReachable);
    NivolaManager m(env.options());
    // no photo bound: point and box setters do nothing
    m.setFaceRect(QRectF(1, 2, 3, 4));
    m.configOutLine(QList<QPointF>(24, QPointF(1, 1)));
    EXPECT_TRUE(m.featurePoints().isEmpty());

    m.faceDetectWithImage(photo);
    // The face is set by the time faceDetectWithImage returns, so no wait is needed here, unlike
    // after startFaceDetect.
    ASSERT_TRUE(m.face());
    QList<QPointF> pts = m.featurePoints();
    ASSERT_EQ(pts.size(), 24);
    pts[19] = QPointF(0.3, 0.4);
    m.setFeaturePoints(pts);
    const auto outline = *m.face()->faceFeatureArray();
    // One display point can drive more than one outline point: 19 is written to both 21 and 26, so
    // x is checked on one and y on the other.
    EXPECT_NEAR(outline[21].x(), 0.3, 1e-6);
    EXPECT_NEAR(outline[26].y(), 0.4, 1e-6);
    EXPECT_NEAR(m.featurePoints()[19].x(), 0.3, 1e-6);

    // the resource folder wins over the engine model folder; other names are refused
    QDir().mkpath(env.home.path() + "/cng");
    QFile a(env.bundle.path() + "/x.cng"), b(env.home.path() + "/cng/x.cng"), c(env.home.path() + "/cng/y.cng");
    for (auto* f : {&a, &b, &c}) ASSERT_TRUE(f->open(QIODevice::WriteOnly));
    a.write("resource");
    b.write("cng");
    c.write("only-cng");
    // Closing flushes the buffered writes; the lookups below would otherwise find empty files.
    for (auto* f : {&a, &b, &c}) f->close();
    // x.cng lies in both folders with different contents, so the bytes show which one was read.
    EXPECT_EQ(m.dataForModel("x.cng", 0), "resource");
    EXPECT_EQ(m.dataForModel("y.cng", 0), "only-cng");
    // From the cng folder this path leads to a file that exists, so an empty answer shows that the
    // name was refused and not merely missing.
    EXPECT_TRUE(m.dataForModel("../cng/y.cng", 0).isEmpty());
    EXPECT_TRUE(m.dataForModel("/etc/passwd", 0).isEmpty());
    EXPECT_TRUE(m.dataForModel("missing.cng", 0).isEmpty());

    // presets: a missing one (or a path) renders all-off
    const lv::Image off = m.makeupWithParam(NivolaParam());
    EXPECT_EQ(m.configBeautyParam("missing.ini").pixels(), off.pixels());
    EXPECT_EQ(m.configBeautyParam("../../etc/passwd").pixels(), off.pixels());
    QDir().mkpath(env.home.path() + "/beauty");
    QFile preset(env.home.path() + "/beauty/soft.ini");
    ASSERT_TRUE(preset.open(QIODevice::WriteOnly));
    preset.write("[Lipstick]\nEnable=1\nnIntensity=70\nColor=#C0392B\n");
    preset.close();
    // -1 is no level the preset sets, so a callback that isn't called fails the check too.
    int seen = -1;
    const lv::Image soft = m.configBeautyParam("soft.ini", [&](NivolaParam& p) { seen = p.lipStickIntensity(); });
    EXPECT_EQ(seen, 70);
    EXPECT_GT(Diff(off.pixels(), soft.pixels(), MouthBox(*m.face())), 10.0);
    // Turns preset text into parameters without a file or a render.
    EXPECT_EQ(m.configMakeupParamWithData("[Smile]\nEnable=1\nnIntensity=5\n")->smileIntensity(), 5);

    // a rendered result bound again keeps the face
    const NivolaFacePtr face = m.face();
    m.replaceEngineImage(soft);
    EXPECT_EQ(m.face(), face);
    // Binding the result empties the list of faces while the current one stays, which is why the
    // next render works without another detection.
    EXPECT_TRUE(m.faceInfoArray().isEmpty());
    EXPECT_FALSE(m.makeupWithParam(Look()).isNull());
}

TEST(NivolaManager, NewerRenderSupersedesOlder)
{
    const lv::Image photo = Astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    Env env;
    env.reach->setStatus(lv::NetworkStatus::NotReachable);
    NivolaManager m(env.options());
    m.faceDetectWithImage(photo);
    ASSERT_TRUE(m.face());
    QSignalSpy rendered(&m, &NivolaManager::renderFinished);
    NivolaParam a = Look(), b = Look();
    // The last request differs from the older two in its lip colour alone.
    b.setLipStickColor(QColor(20, 20, 200));
    m.requestRender(a);
    m.requestRender(a);
    // The three calls follow each other without the event loop running in between. The number of
    // the last one is kept, since it is the one that must be answered.
    const quint64 last = m.requestRender(b);
    ASSERT_TRUE(WaitFor(rendered));
    // A condition that is never true uses up the whole time. It gives a late answer to an older
    // request the chance to arrive and be counted.
    lv::test::waitUntil([] { return false; }, 0.3);
    ASSERT_EQ(rendered.count(), 1);
    EXPECT_EQ(rendered.first().first().toULongLong(), last);
    EXPECT_EQ(rendered.first().at(1).value<lv::Image>().pixels(), m.resultImage().pixels());
}

TEST(NivolaManager, NoFaceAndCancel)
{
    Env env;
    NivolaManager m(env.options());
    QSignalSpy failed(&m, &NivolaManager::faceDetectFailed);
    QImage plain(320, 240, QImage::Format_RGB888);
    // A single flat colour holds nothing a detector could take for a face.
    plain.fill(QColor(90, 120, 150));
    m.faceDetectWithImage(lv::Image(plain));
    lv::test::waitUntil([&] { return failed.count() > 0; }, 5);
    EXPECT_EQ(failed.count(), 1);
    bool rotated = true;
    EXPECT_FALSE(m.faceBeautyChecking(lv::Image(plain), &rotated));
    EXPECT_FALSE(m.handFaceDetectWithImage(lv::Image(plain), 0));  // no donor photo in this bundle
    lv::test::waitUntil([&] { return failed.count() > 1; }, 5);
    // One more, not two: faceBeautyChecking tells of the missing face by its return value alone,
    // while the failed hand placement also emits the signal.
    EXPECT_EQ(failed.count(), 2);
    // after cancel the manager reports nothing more
    m.cancelBolock();
    m.faceDetectWithImage(lv::Image(plain));
    lv::test::waitUntil([] { return false; }, 0.1);
    EXPECT_EQ(failed.count(), 2);
}

// Scan a face photo, cancel, scan a face-less photo: the second scan ends
// with "no face", never with the first photo's faces.
TEST(NivolaManager, ACancelledScanNeverAnswersForTheNext)
{
    const lv::Image photo = Astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    Env env;
    env.reach->setStatus(lv::NetworkStatus::NotReachable);
    NivolaManager m(env.options());
    QSignalSpy ok(&m, &NivolaManager::faceDetectSuccessed);
    QSignalSpy failed(&m, &NivolaManager::faceDetectFailed);
    QImage plain(320, 240, QImage::Format_RGB888);
    plain.fill(QColor(90, 120, 150));
    for (int round = 0; round < 3; ++round) {
        m.startFaceDetect(photo);
        // Round 0 cancels at once, round 1 after 0.05 and round 2 after 0.1, so the cancel meets
        // the scan at different stages.
        if (round > 0) lv::test::waitUntil([] { return false; }, 0.05 * round);  // cancel at different moments
        m.cancelBolock();
        // The flag is still set when the next scan starts, and that scan has to answer all the
        // same.
        m.setForceStopFD(true);
        // (a scan that ended before the cancel has answered; only later answers count)
        ok.clear();
        failed.clear();
        m.startFaceDetect(lv::Image(plain));
        ASSERT_TRUE(lv::test::waitUntil([&] { return failed.count() > 0; }, 20)) << round;
        // Extra time after the right answer, in which a leftover one from the cancelled scan would
        // show up.
        lv::test::waitUntil([] { return false; }, 0.3);
        EXPECT_EQ(ok.count(), 0) << round;
        EXPECT_EQ(failed.count(), 1) << round;
    }
}

TEST(NivolaManager, ModelPhotoAndHandPlacedFaces)
{
    const lv::Image photo = Astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    Env env;
    env.reach->setStatus(lv::NetworkStatus::NotReachable);
    // With this photo in the bundle the hand placement further down succeeds; NoFaceAndCancel has
    // none and expects it to fail.
    ASSERT_TRUE(photo.writeJpeg(env.bundle.path() + "/model.jpg"));
    QVariantList stored;
    // Each point has its own coordinates, so a mix-up of indices shows: point 5 is (0.35, 0.225)
    // and point 19 is (0.49, 0.295).
    for (int k = 0; k < 24; ++k) stored.append(NivolaFace::pointText(QPointF(0.3 + 0.01 * k, 0.2 + 0.005 * k)));
    ASSERT_TRUE(lv::KeyedArchive::writeFile(env.bundle.path() + "/modelPoint.dat", stored));

    // the built-in model photo takes its stored display points
    env.workflow.setNivolaPhotoSource(DataSourceController::PhotoSource::Model);
    NivolaManager m(env.options());
    QSignalSpy ok(&m, &NivolaManager::faceDetectSuccessed);
    m.faceDetectWithImage(photo);
    lv::test::waitUntil([&] { return ok.count() > 0; }, 5);
    ASSERT_EQ(ok.count(), 1);
    const QList<QPointF> pts = m.featurePoints();
    ASSERT_EQ(pts.size(), 24);
    EXPECT_NEAR(pts[5].x(), 0.35, 1e-6);
    EXPECT_NEAR(pts[19].y(), 0.2 + 0.005 * 19, 1e-6);
    // Put back so that the managers made below treat their photos as ordinary ones and not as the
    // model.
    env.workflow.setNivolaPhotoSource(DataSourceController::PhotoSource::Album);

    // a photo without a detectable face, placed by hand on the donor's face record
    QImage plain(400, 300, QImage::Format_RGB888);
    plain.fill(QColor(200, 170, 150));
    NivolaManager h(env.options());
    QSignalSpy failed(&h, &NivolaManager::faceDetectFailed);
    EXPECT_TRUE(h.handFaceDetectWithImage(lv::Image(plain), 0));
    lv::test::waitUntil([] { return false; }, 0.05);
    EXPECT_EQ(failed.count(), 0);
    ASSERT_TRUE(h.face());
    h.setFaceRect(QRectF(100, 60, 200, 200));
    EXPECT_NEAR(h.faceRect().x(), 100, 1e-3);
    QList<QPointF> px95;
    const auto unit95 = *h.face()->faceFeatureArray();
    // Spreads the donor's outline, given in fractions, over the 200 pixel square at (100, 60): the
    // point (0.5, 0.5) lands on pixel (200, 160).
    for (const QPointF& p : unit95) px95.append(QPointF(100 + p.x() * 200, 60 + p.y() * 200));
    const QList<QPointF> n = h.setHandFaceArray(px95);
    ASSERT_EQ(n.size(), 95);
    // The points go in as pixels and come back as fractions of the 400 x 300 photo, so x = 200
    // returns as 0.5.
    EXPECT_NEAR(n[0].x(), px95[0].x() / 400, 1e-6);
    EXPECT_FALSE(h.makeupWithParam(Look()).isNull());

    // stored faces of a recent photo
    auto e = NivolaEngine::engineWithImage(photo);
    auto found = e->getAllFaces();
    // The outline is computed before encoding, so that the stored record carries it and the render
    // below needs no detection.
    ASSERT_TRUE(found && e->getOutlineinFace(*found->first(), {}));
    const NivolaFacePtr kept = NivolaFace::decode(found->first()->encode());  // as stored with the photo
    NivolaManager s(env.options());
    s.handFaceDetectWithFaceInfo(photo, {kept});
    // The very object passed in becomes the current face, not a copy of it.
    EXPECT_EQ(s.face(), kept);
    EXPECT_FALSE(s.makeupWithParam(Look()).isNull());
}

TEST(NivolaManager, BeautyCheckAsksTheServiceOnWifiOnly)
{
    const lv::Image photo = Astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    Env env;
    // The service answers, but with a response that holds no outline. The face therefore stays
    // marked as inaccurate even in the Wi-Fi case.
    env.server.setFallback(
        [](const lv::test::FakeHttpRequest&) { return lv::test::FakeHttpResponse::text("<response/>"); });
    struct Case {
        lv::NetworkStatus status;
        int requests;
    } cases[] = {{lv::NetworkStatus::ReachableViaWiFi, 1},
                 {lv::NetworkStatus::ReachableViaWWAN, 0},
                 {lv::NetworkStatus::NotReachable, 0}};
    for (const auto& c : cases) {
        env.reach->setStatus(c.status);
        // The server outlives the loop's managers, so its count has to start from zero for each
        // case.
        env.server.clearRequests();
        NivolaManager m(env.options());
        // Set to true first, so that the false expected below has to come from the check itself.
        m.setHadGetNetOutline(true);
        bool rotated = true;
        EXPECT_TRUE(m.faceBeautyChecking(photo, &rotated));
        EXPECT_FALSE(rotated);
        // Read straight after the call without waiting: the request is made and counted before
        // faceBeautyChecking returns.
        EXPECT_EQ(env.server.requestCount(), c.requests);
        EXPECT_FALSE(m.hadGetNetOutline());  // no seeds were used
        EXPECT_TRUE(m.face()->outlineInacculate());
        EXPECT_EQ(m.detectImage().size(), photo.size());
    }
}

TEST(NivolaManager, ManagerOfAContextUsesItsWorkflowAndMonitorWithoutOwningThem)
{
    QTemporaryDir dir;
    lv::AppContext::Options co;
    co.settingsFile = dir.filePath("GlobalConfig.data");
    // Not deleted here: the context becomes its parent, as the last check shows.
    auto* reach = new lv::test::FakeReachability;
    co.reachability = reach;
    lv::AppContext context(co);
    {
        // The scope ends both the options and the manager before the checks that follow. The
        // options hold the monitor in a smart pointer, which must not delete what the context
        // owns.
        const NivolaManager::Options o = NivolaManager::optionsFor(context);
        EXPECT_EQ(o.workflow, context.workflow());
        EXPECT_EQ(o.reachability.get(), reach);
        NivolaManager manager(o);
        EXPECT_TRUE(manager.faceInfoArray().isEmpty());
        EXPECT_FALSE(manager.hasNivolaParams());
    }
    EXPECT_EQ(context.reachability(), reach);  // still the context's, and alive
    // Reads through the pointer, so it also relies on the monitor having outlived the manager.
    EXPECT_EQ(reach->parent(), &context);
}

// The crop of a face turns with the face's roll: a quarter turn either way and
// a half turn each get their own orientation (the 180 and 270 degree faces
// used to come out turned left).
TEST(NivolaManager, FaceCropOrientationFollowsTheRoll)
{
    struct Case {
        int roll;  // 30-degree steps
        int display;
    } cases[] = {{0, lv::ImageOrientationUp},   {1, lv::ImageOrientationUp},    {3, lv::ImageOrientationLeft},
                 {6, lv::ImageOrientationDown}, {9, lv::ImageOrientationRight}, {11, lv::ImageOrientationUp},
                 {4, lv::ImageOrientationLeft}, {5, lv::ImageOrientationDown},  {8, lv::ImageOrientationRight}};
    // A roll goes to the nearest quarter turn. 1 and 11 are 30 degrees off upright and stay Up; 4
    // is 120 degrees, nearer to 90 than to 180, and gives Left; 5 is 150 degrees and gives Down; 8
    // is 240 degrees and gives Right.
    for (const Case& c : cases) EXPECT_EQ(NivolaManager::cropOrientation(c.roll), c.display) << c.roll;
}
