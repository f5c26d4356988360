// The beautify and face-detection view models driven with a fake face
// engine (whose calls can be held), a manual clock and a recording analytics
// peer; the screens built offscreen once.
#include "adjust/ImageScrollViewForAdjust.h"
#include "beauty/FaceBeautyViewController.h"
#include "facedetect/FaceDetectViewController.h"
#include "facemanual/ManualPlacingView.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <mutex>

using namespace lv::photo;

namespace {

// Keeps the event loop running until pred holds or ms milliseconds pass. Results that workers post
// to this thread arrive only while events are processed, so a sleep would not do. A predicate that
// stays false turns the call into a plain timed wait.
template <class P> bool spin(P pred, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asks once more after the loop, so a condition met by the last round of events still counts
    // even if the time is up.
    return pred();
}

// A gate that holds a worker until the test opens it.
struct Gate {
    // Holds no permits at first, so a worker that finds the gate closed blocks in acquire until
    // open() releases some.
    QSemaphore s{0};
    std::atomic<bool> closed{false};
    void pass()
    {
        if (closed) s.acquire();
    }
    void open()
    {
        // The flag is cleared before the permits go out, so later callers pass without taking one.
        // The 100 permits cover every held worker, but the unused ones stay in the semaphore: a
        // gate closed again after open() would let that many calls through, so each test closes a
        // gate once.
        closed = false;
        s.release(100);
    }
};

// Stands in for the face engine. Each answer is a plain field that a test sets beforehand, and
// each argument worth checking is kept for reading afterwards. The render counter is atomic
// because renders run on pool workers while the test thread polls it.
class FakeBridge : public PhotoFaceBridge {
public:
    bool hasFace = false;
    QStringList names{"weak.ini", "middle.ini", "strong.ini"};
    std::atomic<int> renders{0};
    Gate gates[3];
    QString lastName;
    std::function<void(int)> report;
    // Starts at a value no test expects, so a check for orientation 0 passes only after handFace
    // has really been called.
    int handOrientation = -2;
    QRectF handRect;
    QList<QPointF> handPoints;
    bool cancelled = false;
    bool handTaken = true;

    bool faceBeautyChecking(const lv::Image&) override { return hasFace; }
    QStringList beautyNames() override { return names; }
    lv::Image configBeautyParam(const QString& name) override
    {
        const int i = names.indexOf(name);
        ++renders;  // counted on entry, so a test sees a held render in flight
        // A name outside the list has index -1 and skips the gates, which would otherwise be read
        // before their first element.
        if (i >= 0) gates[i].pass();
        return tinted(i);
    }
    // Keeps the callback instead of calling it, so the test decides when the engine reports and
    // with which code. It stays empty until detection starts, which also shows whether a photo was
    // let through.
    void startFaceDetect(const lv::Image&, QObject*, std::function<void(int)> r) override { report = std::move(r); }
    void cancel() override { cancelled = true; }
    bool handFace(const lv::Image&, int orientation, const QRectF& rect, const QList<QPointF>& points) override
    {
        handOrientation = orientation;
        handRect = rect;
        handPoints = points;
        return handTaken;
    }
    // Codes the strength in the red channel: level 0 gives 10, level 1 gives 50, level 2 gives 90.
    // shownLevel reads it back, for example (90 - 10) / 40 = 2, so a test can tell from the pixels
    // which render is on show.
    static lv::Image tinted(int level)
    {
        QImage im(8, 8, QImage::Format_RGB32);
        im.fill(qRgb(10 + 40 * level, 0, 0));
        return lv::Image(im);
    }
};

struct RecordingAnalytics : lv::shell::Analytics {
    QStringList events;
    QStringList labels;
    // An event without a label adds an empty string, so the two lists keep the same length and
    // their last entries belong together.
    void event(const QString& name, const QVariantMap& a) override
    {
        events << name;
        labels << a.value("label").toString();
    }
};

lv::Image photo(int w = 300, int h = 400)
{
    QImage im(w, h, QImage::Format_RGB32);
    // Red 200 decodes in shownLevel as (200 - 10) / 40 = 4, which is no strength, so the untouched
    // photo cannot be mistaken for a render.
    im.fill(qRgb(200, 160, 140));
    return lv::Image(im);
}

// Whole-image beautify that records its calls and can be held per level.
struct FakeQuick {
    // Gates and counter sit behind shared pointers because fn() hands out a copyable function.
    // Every copy then uses the same gates and adds to the same count, and a worker still inside
    // one keeps them alive.
    std::shared_ptr<Gate[]> gates{new Gate[3]};
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    FaceBeautyViewModel::QuickBeauty fn()
    {
        auto g = gates;
        auto c = calls;
        return [g, c](const lv::Image&, int level) {
            // Counted before the gate, as in FakeBridge, so a held call already shows in the
            // count.
            ++*c;
            g[level].pass();
            return FakeBridge::tinted(level);
        };
    }
};

int shownLevel(const FaceBeautyViewModel& m)
{
    return (qRed(m.shownImage().pixels().pixel(0, 0)) - 10) / 40;
}

// A beautify model with all its services faked. The model is declared last and so destroyed first,
// while the services it points to still exist. The destructor body runs before that and waits for
// the pool.
struct BeautyScene {
    FakeBridge bridge;
    FakeQuick quick;
    DataSourceController workflow;
    RecordingAnalytics analytics;
    std::unique_ptr<FaceBeautyViewModel> model;
    explicit BeautyScene(bool face)
    {
        bridge.hasFace = face;
        model = std::make_unique<FaceBeautyViewModel>(
            photo(), FaceBeautyViewModel::Services{&bridge, quick.fn(), &workflow, &analytics});
        // No screen plays the star flicker here, so the model is told that it has finished as soon
        // as it asks for it. The connection is direct, so the answer comes inside the emit.
        QObject::connect(model.get(), &FaceBeautyViewModel::starFlickerRequested, model.get(),
                         [m = model.get()] { m->flickerFinished(); });
    }
    // workers still holding the fakes finish before the fakes go
    ~BeautyScene() { lv::backgroundPool()->waitForDone(5000); }
    void appear()
    {
        // Starts the first render and waits for its result. The effect photo must be there as
        // well, since an idle model alone does not prove that a render took place. A failed ASSERT
        // leaves just this helper, and the calling test goes on.
        model->viewWillAppear();
        ASSERT_TRUE(spin([&] { return !model->busy() && !model->effectBeautyPhoto().isNull(); }));
    }
};

}  // namespace

TEST(FaceBeautyViewModel, FacelessPhotoCachesPerStrengthAndForgetsOnMemoryWarning)
{
    BeautyScene s(false);
    s.appear();
    EXPECT_EQ(s.model->detectFaceState(), FaceBeautyViewModel::FaceState::None);
    EXPECT_EQ(s.analytics.events, QStringList{"selfcapture_fdfailed"});
    // The first render uses the middle strength, which accounts for one quick call before the
    // table starts.
    EXPECT_EQ(shownLevel(*s.model), 1);
    struct Step {
        int strength, callsAfter;
    };
    // callsAfter is the running total including that first call: weak makes it 2, strong 3, and
    // the two revisits leave it at 3.
    const Step steps[] = {{0, 2}, {2, 3}, {0, 3}, {1, 3}};  // weak, strong, weak again (cached), middle (cached)
    for (Step st : steps) {
        s.model->effectTouchAction(st.strength);
        ASSERT_TRUE(spin([&] { return !s.model->busy(); }));
        EXPECT_EQ(shownLevel(*s.model), st.strength);
        EXPECT_EQ(s.quick.calls->load(), st.callsAfter) << st.strength;
    }
    // The warning drops the kept results, so choosing weak, which was cached a moment ago, costs a
    // fourth call.
    s.model->didReceiveMemoryWarning();
    s.model->effectTouchAction(0);
    ASSERT_TRUE(spin([&] { return !s.model->busy(); }));
    EXPECT_EQ(s.quick.calls->load(), 4);  // rendered again
}

TEST(FaceBeautyViewModel, SameStrengthDoesNothing)
{
    BeautyScene s(false);
    s.appear();
    // The reference marks the latest effect request. If it is unchanged after choosing the
    // strength already in use, no new request was made.
    const int token = s.model->lastEffectReference();
    s.model->effectTouchAction(1);
    EXPECT_EQ(s.model->lastEffectReference(), token);
    EXPECT_FALSE(s.model->busy());
}

// A held strong render finishes after the newer weak one: it is dropped and
// not cached, the weak result stays.
TEST(FaceBeautyViewModel, StaleResultNeverReplacesNewer)
{
    // Faceless photos go through the quick beautify and face photos through the bridge, and both
    // paths must drop a late result, so the same scenario runs on each.
    for (bool face : {false, true}) {
        BeautyScene s(face);
        s.appear();
        // Closed after the first render and for strong alone, so the weak render that follows can
        // overtake the held one. Closing both fakes spares the test from choosing by path.
        s.quick.gates[2].closed = true;
        s.bridge.gates[2].closed = true;
        auto entered = [&] { return face ? s.bridge.renders.load() : s.quick.calls->load(); };
        s.model->effectTouchAction(2);
        // Two means the middle render from appear() plus the strong one now waiting at its gate.
        // Without this wait the weak choice might come before strong had started, and nothing
        // would be overtaken.
        ASSERT_TRUE(spin([&] { return entered() == 2; })) << face;  // the strong render is held in flight
        s.model->effectTouchAction(0);
        ASSERT_TRUE(spin([&] { return shownLevel(*s.model) == 0 && !s.model->busy(); })) << face;
        s.quick.gates[2].open();
        s.bridge.gates[2].open();
        // the held render finishes (first, strong, weak: three calls), its result arrives and is dropped
        EXPECT_EQ(entered(), 3) << face;
        // The predicate is never true, so events run for the full 100 ms and the late strong
        // result has time to arrive and, if the model were wrong, to replace the weak one.
        spin([] { return false; }, 100);
        EXPECT_EQ(shownLevel(*s.model), 0) << face;
        EXPECT_FALSE(s.model->hasCached(2)) << face;
    }
}

TEST(FaceBeautyViewModel, FacePhotoRendersPresetsEveryTime)
{
    BeautyScene s(true);
    s.appear();
    EXPECT_EQ(s.analytics.events, QStringList{"selfcapture_fdsuccess"});
    EXPECT_EQ(shownLevel(*s.model), 1);
    s.model->effectTouchAction(2);
    ASSERT_TRUE(spin([&] { return !s.model->busy(); }));
    s.model->effectTouchAction(1);
    ASSERT_TRUE(spin([&] { return !s.model->busy(); }));
    // Middle, strong and middle again make three renders. On the faceless path the second middle
    // would have come from the cache.
    EXPECT_EQ(s.bridge.renders.load(), 3);
    EXPECT_EQ(s.quick.calls->load(), 0);
}

TEST(FaceBeautyViewModel, PresetListNotThreeShowsThePhoto)
{
    BeautyScene s(true);
    // One preset cannot serve three strengths. The list is replaced before viewWillAppear asks for
    // the first render, and the model must still finish with a photo rather than stay busy or
    // empty.
    s.bridge.names = {"one.ini"};
    s.model->viewWillAppear();
    ASSERT_TRUE(spin([&] { return !s.model->busy() && !s.model->effectBeautyPhoto().isNull(); }));
    EXPECT_EQ(s.model->effectBeautyPhoto().pixels(), s.model->photoForBeauty().pixels());
}

TEST(FaceBeautyViewModel, CompareAndHandOnAndSavedFlag)
{
    BeautyScene s(false);
    s.appear();
    // Comparing swaps the shown image and leaves the effect alone: after displayBeautyImage the
    // middle render is back without a new request.
    s.model->displayOriginImage();
    EXPECT_EQ(s.model->shownImage().pixels(), s.model->photoForBeauty().pixels());
    s.model->displayBeautyImage();
    EXPECT_EQ(shownLevel(*s.model), 1);

    using HandOn = FaceBeautyViewModel::HandOn;
    using FT = DataSourceController::FaceType;
    struct Case {
        FT type;
        HandOn where;
    };
    for (Case c : {Case{FT::Avatar, HandOn::CropAvatar},
                   {FT::Post, HandOn::ImageSelected},
                   {FT::Selfie, HandOn::SaveAndShare}}) {
        // The face type alone decides where the result goes. It is changed on the shared workflow
        // between calls, so the model has to read it at each hand-on and not keep an early copy.
        s.workflow.setNivolaFaceType(c.type);
        EXPECT_EQ(s.model->turnToSaveView(), c.where);
    }
    // saved at middle, then strong: not saved; back to middle: saved
    s.model->saveAndShareDataUpdateWithSave(true);
    EXPECT_EQ(s.analytics.events.last(), "selfcapture_savephoto");
    // The label repeats the detection outcome, here a scene without a face. last() is used because
    // the detection event is already in the list.
    EXPECT_EQ(s.analytics.labels.last(), "fdfailed");
    s.model->effectTouchAction(2);
    ASSERT_TRUE(spin([&] { return !s.model->busy(); }));
    // turnToSaveView runs before each read of isImgSaved, so the flag is checked for the strength
    // being handed on: strong was not saved, middle was.
    s.model->turnToSaveView();
    EXPECT_FALSE(s.model->isImgSaved());
    s.model->effectTouchAction(1);
    ASSERT_TRUE(spin([&] { return !s.model->busy(); }));
    s.model->turnToSaveView();
    EXPECT_TRUE(s.model->isImgSaved());
}

TEST(FaceBeautyViewModel, SizeRuleAndUnusablePhoto)
{
    FakeBridge bridge;
    // Beautify shrinks a photo when either side is over the box: 1300 becomes 1280 and 900 becomes
    // 900 * 1280 / 1300 = 886.15, which rounds to 886. The workflow and analytics may be null
    // here.
    FaceBeautyViewModel big(photo(1300, 900), {&bridge, {}, nullptr, nullptr});
    EXPECT_EQ(big.photoForBeauty().size().toSize(), QSize(1280, 886));
    FaceBeautyViewModel none(lv::Image(), {&bridge, {}, nullptr, nullptr});
    EXPECT_FALSE(none.isPhotoUsable());
}

// ---- face detection ----

namespace {
// A detection model on a manual clock, so the scan time passes only through advance() and no test
// waits for real seconds. The lists collect what the model signals: the photo names it opens and
// the angles it turns by.
struct DetectScene {
    FakeBridge bridge;
    DataSourceController workflow;
    RecordingAnalytics analytics;
    lv::ManualClock clock;
    std::unique_ptr<FaceDetectViewModel> model;
    QStringList opened;
    QList<double> turns;
    explicit DetectScene(lv::Image p = photo(),
                         DataSourceController::FaceType type = DataSourceController::FaceType::Makeup)
    {
        // Set before the model is built, so the model finds the right face type from its first
        // call on.
        workflow.setNivolaFaceType(type);
        model = std::make_unique<FaceDetectViewModel>(
            p, FaceDetectViewModel::Services{&bridge, &workflow, &analytics, &clock});
        model->setImageFileName("photo-1");
        QObject::connect(model.get(), &FaceDetectViewModel::turnToMakeUpView, model.get(),
                         [this](const QString& f) { opened << f; });
        QObject::connect(model.get(), &FaceDetectViewModel::rotateDisplayedImage, model.get(),
                         [this](double a) { turns << a; });
    }
};
}  // namespace

// The engine reports at `reportAt` seconds; the route shows at max(reportAt, 3).
TEST(FaceDetectViewModel, MinimumScanTimeAndRouting)
{
    using S = FaceDetectViewModel::State;
    // Times are in seconds from the start. Code 0 is a face found as the photo stands, -1 is no
    // face, and a positive code is a face found after turning the photo: 2 by a quarter, 1 by a
    // half.
    struct Case {
        const char* name;
        double reportAt;
        int code;
        double shownAt;
        S state;
        double turn;
    };
    const Case cases[] = {
        {"fast success", 1.0, 0, 3.0, S::Done, 0},
        {"slow success", 5.0, 0, 5.0, S::Done, 0},
        {"fast failure", 0.5, -1, 3.0, S::Manual, 0},
        {"turned a quarter", 1.0, 2, 3.0, S::Done, 3.14159265358979323846 / 2},
        {"turned half", 4.0, 1, 4.0, S::Done, 3.14159265358979323846},
    };
    for (const Case& c : cases) {
        DetectScene s;
        s.model->start();
        ASSERT_TRUE(s.bridge.report) << c.name;
        double t = 0;
        // Takes a time since the start, not a step length, and advances the clock by the
        // difference, so the table's times can be used directly. Events run afterwards to deliver
        // whatever fell due.
        auto step = [&](double to) {
            s.clock.advance(to - t);
            t = to;
            QApplication::processEvents();
        };
        step(c.reportAt);
        s.bridge.report(c.code);
        // A report before the minimum time must leave the scan on show until just before it ends:
        // reported at 1.0, the state is still Scanning at 2.95. A report at 4.0 or 5.0 has no such
        // gap, so the check is skipped.
        if (c.shownAt - 0.05 > c.reportAt) {
            step(c.shownAt - 0.05);
            EXPECT_EQ(s.model->state(), S::Scanning) << c.name;
        }
        // The extra millisecond keeps rounding in the summed clock steps from stopping just short
        // of the deadline.
        step(std::max(c.shownAt, c.reportAt) + 0.001);
        EXPECT_EQ(s.model->state(), c.state) << c.name;
        if (c.code > 0) {
            ASSERT_EQ(s.turns.size(), 1) << c.name;
            EXPECT_DOUBLE_EQ(s.turns[0], c.turn);
            EXPECT_TRUE(s.opened.isEmpty()) << c.name;  // the page follows the turn by 0.6 s
            // t already stands at the moment of the turn, so this moves to 0.6 s later, for
            // example from 3.001 to 3.601, when the makeup page may open.
            step(t + 0.6);
        }
        if (c.state == S::Done)
            EXPECT_EQ(s.opened, QStringList{"photo-1"}) << c.name;
        else
            EXPECT_TRUE(s.opened.isEmpty()) << c.name;
    }
}

TEST(FaceDetectViewModel, EventsByFaceType)
{
    using FT = DataSourceController::FaceType;
    struct Case {
        FT type;
        int code;
        QStringList events;
    };
    // MakeupDesign logs nothing even on success, so its expected list is empty.
    const Case cases[] = {
        {FT::Makeup, 0, {"makeup_fdsuccess"}},
        {FT::Makeup, -1, {"makeup_fdfailed"}},
        {FT::Beautify, 0, {"beautify_fdsuccess"}},
        {FT::MakeupDesign, 0, {}},
    };
    for (const Case& c : cases) {
        DetectScene s(photo(), c.type);
        s.model->start();
        s.bridge.report(c.code);
        // Past the three-second minimum, so the outcome has been acted on by the time the events
        // are compared.
        s.clock.advance(3.1);
        QApplication::processEvents();
        EXPECT_EQ(s.analytics.events, c.events);
    }
}

TEST(FaceDetectViewModel, CancelDropsTheLateReport)
{
    DetectScene s;
    s.model->start();
    s.model->cancelButtonClicked();
    EXPECT_TRUE(s.bridge.cancelled);
    // The fake keeps the callback after cancel, as an engine already finishing its work might.
    // Calling it must be harmless and must not bring the scan back.
    s.bridge.report(0);
    s.clock.advance(5);
    QApplication::processEvents();
    EXPECT_EQ(s.model->state(), FaceDetectViewModel::State::Cancelled);
    EXPECT_TRUE(s.opened.isEmpty());
}

TEST(FaceDetectViewModel, RefusedPhotos)
{
    struct Case {
        lv::Image p;
        QString key;
    };
    // An empty key means the photo is accepted. The last case is there to show that the refusals
    // come from the photo and not from the scene.
    const Case cases[] = {
        {lv::Image(), "Warning_lowmemory"}, {photo(199, 400), "Warning_smallimage"}, {photo(300, 400), ""}};
    for (const Case& c : cases) {
        DetectScene s(c.p);
        EXPECT_EQ(s.model->refusalKey(), c.key);
        s.model->start();
        // start() must not reach the engine for a refused photo; the fake's callback shows whether
        // it did.
        EXPECT_EQ(bool(s.bridge.report), c.key.isEmpty());
    }
    // size rule: an upright photo over the box on one side only keeps its size
    DetectScene wide(photo(1300, 900));
    // The beautify model shrinks this same size to 1280 x 886, because its rule acts when either
    // side is over.
    EXPECT_EQ(wide.model->imageForDetect().size().toSize(), QSize(1300, 900));
}

TEST(FaceDetectViewModel, ManualPlacingHandsThe95PointsOn)
{
    DetectScene s(photo(400, 500));
    s.model->start();
    s.bridge.report(-1);
    s.clock.advance(3.1);
    QApplication::processEvents();
    ASSERT_EQ(s.model->state(), FaceDetectViewModel::State::Manual);
    ManualPlacingModel* m = s.model->manual();
    // The markers start at fixed shares of the photo: (0.3, 0.3) of 400 x 500 is (120, 150), and
    // (0.5, 0.7) is (200, 350).
    EXPECT_EQ(m->featurePoints()[0], QPointF(120, 150));
    EXPECT_EQ(m->featurePoints()[2], QPointF(200, 350));
    // pick the right eye from a press near it and drag it by (10, 20)
    EXPECT_EQ(m->pick(QPointF(275, 145)), 1);
    // A drag moves the marker by the finger's travel and does not centre it on the finger. The
    // press at (275, 145) was 5 off the marker at (280, 150) on both axes; moving by (10, 20) puts
    // the marker at (290, 170).
    m->moveTo(QPointF(285, 165));
    EXPECT_EQ(m->featurePoints()[1], QPointF(290, 170));
    m->release();
    m->moveTo(QPointF(10, 10));  // nothing chosen: nothing moves
    EXPECT_EQ(m->featurePoints()[1], QPointF(290, 170));
    s.model->manualAdjustPointEnd();
    // The engine's answer does not come back inside manualAdjustPointEnd, so events must run
    // before the page opens.
    ASSERT_TRUE(spin([&] { return !s.opened.isEmpty(); }));
    EXPECT_EQ(s.bridge.handPoints.size(), 95);
    EXPECT_EQ(s.bridge.handOrientation, 0);
    EXPECT_GT(s.bridge.handRect.width(), 0);
    EXPECT_EQ(s.workflow.faceDetectType(), 0);
    // The failed detection is logged first and the manual placing after it; neither replaces the
    // other.
    EXPECT_EQ(s.analytics.events, (QStringList{"makeup_fdfailed", "makeup_manual"}));
}

// The engine cannot take the placed face: placing goes on, no makeup page.
TEST(FaceDetectViewModel, RefusedHandPlacedFaceStaysOnPlacing)
{
    DetectScene s(photo(400, 500));
    s.bridge.handTaken = false;
    s.model->start();
    s.bridge.report(-1);
    s.clock.advance(3.1);
    QApplication::processEvents();
    s.model->manualAdjustPointEnd();
    // The state changes inside the call itself, before the engine has answered.
    EXPECT_EQ(s.model->state(), FaceDetectViewModel::State::Placing);
    ASSERT_TRUE(spin([&] { return s.model->state() == FaceDetectViewModel::State::Manual; }));
    // The points did reach the engine, so the return to Manual comes from its refusal and not from
    // a call that was skipped.
    EXPECT_EQ(s.bridge.handPoints.size(), 95);
    EXPECT_TRUE(s.opened.isEmpty());
}

TEST(ManualPlacingModel, UsableAreaAndClamping)
{
    ManualPlacingModel m(QSizeF(1000, 1000), 568);
    struct Case {
        QPointF p;
        bool usable;
    };
    // The cases sit on both sides of the limits: x = 2 is out and 3 is in, y = 523 is in and 524
    // is out. The height 568 given to the model belongs to the view, not to the photo.
    for (Case c :
         {Case{{2, 100}, false}, {{3, 100}, true}, {{318, 100}, false}, {{100, 524}, false}, {{100, 523}, true}})
        EXPECT_EQ(m.isUsable(c.p), c.usable) << c.p.x() << "," << c.p.y();
    // all markers off the usable area: none is picked
    ManualPlacingModel far(QSizeF(4000, 4000), 568);
    // With starting shares of 0.3 and more, the markers of a 4000-pixel photo begin at 1200, far
    // outside the view. pick must return -1 then, not the nearest marker.
    EXPECT_EQ(far.pick(QPointF(100, 100)), -1);
    // A point set outside the photo is pulled back to its edge on each axis separately: -5 becomes
    // 0 and 2000 becomes 1000.
    m.setFeaturePoint(0, QPointF(-5, 2000));
    EXPECT_EQ(m.featurePoints()[0], QPointF(0, 1000));
}

// The manual placing tip: "drag the eyes and mouth into place" fits its panel
// in both languages (the English words are longer than the fixed labels).
TEST(ManualPlacingView, TipFitsItsPanel)
{
    // Language and resource root are global to the program, so they are kept here and put back at
    // the end for the tests that follow.
    const QString language = lv::kit::language(), root = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
    for (const char* l : {"zh-Hans", "en"}) {
        lv::kit::setLanguage(l);
        QWidget screen;
        screen.resize(320, 568);
        auto* photoView = new ImageScrollViewForAdjust(&screen);
        auto* model = new ManualPlacingModel(QSizeF(1000, 1000), 568, &screen);
        ManualPlacingView view(model, photoView, &screen);
        const QList<QLabel*> labels = view.tipPanel()->findChildren<QLabel*>();
        // Without this check a panel with no labels would pass, since the loop below would have
        // nothing to test.
        ASSERT_GE(labels.size(), 2) << l;
        for (QLabel* label : labels) {
            // A label takes its style sheet font when it is polished, normally at first show. The
            // size hint of an unpolished label would be measured in the wrong font.
            label->ensurePolished();
            EXPECT_LE(label->sizeHint().width(), label->width()) << l << " " << label->text().toStdString();
            EXPECT_LE(label->geometry().right(), view.tipPanel()->width()) << l;
        }
    }
    lv::kit::setLanguage(language);
    lv::kit::setResourceRoot(root);
}

TEST(PhotoScreens, BuildOffscreen)
{
    lv::kit::setAnimationsEnabled(false);
    FakeBridge bridge;
    auto* beauty = new FaceBeautyViewController(new FaceBeautyViewModel(photo(), {&bridge, {}, nullptr, nullptr}));
    ASSERT_NE(beauty->strengthButton(1), nullptr);
    // The middle button is checked from the start, in line with the strength the model renders
    // first.
    EXPECT_TRUE(beauty->strengthButton(1)->isChecked());
    EXPECT_FALSE(beauty->grab().isNull());
    delete beauty;
    DetectScene s;
    // release() gives up the scene's hold on the model, so that it is not deleted a second time
    // after passing to the controller. The scene outlives the controller, because the model still
    // points at its bridge and clock.
    auto* detect = new FaceDetectViewController(s.model.release());
    EXPECT_NE(detect->scanBackdrop(), nullptr);
    EXPECT_FALSE(detect->grab().isNull());
    delete detect;
}

// ---- the adjustable image view ----

TEST(ImageScrollViewForAdjust, DisplayKeepsTheUsersZoomAfterTheFirst)
{
    ImageScrollViewForAdjust v;
    v.resize(320, 400);
    QImage big(2000, 1500, QImage::Format_RGB32);
    big.fill(Qt::gray);
    v.displayImage(big);
    // The first display fits the whole image: the smaller of 320 / 2000 = 0.16 and 400 / 1500 =
    // 0.267. The maximum is three times that, 0.48, so the 0.4 set below is within range.
    EXPECT_DOUBLE_EQ(v.zoomScale(), 0.16);
    EXPECT_DOUBLE_EQ(v.maximumZoomScale(), 0.48);
    v.setZoomScale(0.4);
    v.setContentOffset(QPointF(100, 50));
    QImage other(2000, 1500, QImage::Format_RGB32);
    other.fill(Qt::white);
    // Same size as the first image, like a new render of the same photo, so the zoom and offset
    // still make sense for it and must be left alone.
    v.displayImage(other);
    EXPECT_DOUBLE_EQ(v.zoomScale(), 0.4);
    EXPECT_EQ(v.contentOffset(), QPointF(100, 50));
    // photo pixels round-trip through the view's coordinates
    const QPointF p(700, 300);
    EXPECT_NEAR((v.mapToImageView(v.mapFromImageView(p)) - p).manhattanLength(), 0, 1e-9);
    // frozen zoom
    v.setViewMode(false);
    v.setZoomScale(0.2);
    EXPECT_DOUBLE_EQ(v.zoomScale(), 0.4);
}

TEST(ImageScrollViewForAdjust, ZoomViewZoomsThenOnlyMoves)
{
    ImageScrollViewForAdjust v;
    v.resize(320, 480);
    QImage im(1000, 1000, QImage::Format_RGB32);
    im.fill(Qt::gray);
    v.displayImage(im, QRectF(400, 400, 100, 100));
    v.ZoomView();
    const double z = v.zoomScale();
    // The face rectangle is widened by a fifth of its width on each side, 100 + 2 * 20 = 140, and
    // that width fills the 320 of the view.
    EXPECT_NEAR(z, 320.0 / 140, 1e-9);
    const QPointF o = v.contentOffset();
    // Moves the view away, so the second ZoomView has something to restore. It brings back the
    // offset without multiplying the zoom again.
    v.setContentOffset(QPointF(0, 0));
    v.ZoomView();
    EXPECT_DOUBLE_EQ(v.zoomScale(), z);
    EXPECT_EQ(v.contentOffset(), o);
}

// From a photo file, with the real whole-image beautify: the photo is shown,
// each strength changes it, and the result handed on writes as a file.
TEST(FaceBeautyViewModel, PhotoFileThroughTheRealQuickBeautify)
{
    const QString path = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    const lv::Image file = lv::Image::fromFile(path);
    // The sample is not part of the project, so a machine without it skips the test instead of
    // failing it.
    if (file.isNull()) GTEST_SKIP() << "no sample photo";
    // a small copy keeps the test quick
    const lv::Image small(file.pixels().scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    FakeBridge bridge;  // finds no face
    DataSourceController workflow;
    // The quick beautify is left empty, where other tests pass FakeQuick, so the renders here are
    // real ones.
    FaceBeautyViewModel model(small, {&bridge, {}, &workflow, nullptr});
    QObject::connect(&model, &FaceBeautyViewModel::starFlickerRequested, &model, [&] { model.flickerFinished(); });
    EXPECT_EQ(model.shownImage().pixels(), model.photoForBeauty().pixels());
    model.viewWillAppear();
    ASSERT_TRUE(spin([&] { return !model.busy() && !model.effectBeautyPhoto().isNull(); }));
    const QImage middle = model.effectBeautyPhoto().pixels();
    // QImage equality also compares the format, so two formats would differ even with equal
    // pixels. Converting both sides makes the check depend on the picture alone.
    EXPECT_NE(middle.convertToFormat(QImage::Format_RGB32), small.pixels().convertToFormat(QImage::Format_RGB32));
    model.effectTouchAction(2);
    ASSERT_TRUE(spin([&] { return !model.busy(); }));
    EXPECT_NE(model.effectBeautyPhoto().pixels(), middle);
    lv::Image handed;
    // Connected before turnToSaveView, which emits the signal. Both ends live on this thread, so
    // the image is in handed when the call returns.
    QObject::connect(&model, &FaceBeautyViewModel::handOnRequested, &model,
                     [&](FaceBeautyViewModel::HandOn, const lv::Image& image, bool) { handed = image; });
    model.turnToSaveView();
    ASSERT_FALSE(handed.isNull());
    QTemporaryDir dir;
    const QString out = dir.filePath("result.jpg");
    ASSERT_TRUE(handed.writeJpeg(out));
    // JPEG does not keep exact pixels, so only the size is compared.
    EXPECT_EQ(lv::Image::fromFile(out).size(), QSizeF(128, 128));
}

// The screen binds its compare button and strength buttons to the model.
TEST(PhotoScreens, CompareButtonShowsTheOriginalWhileHeld)
{
    lv::kit::setAnimationsEnabled(false);
    const QString language = lv::kit::language(), root = lv::kit::resourceRoot();
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());  // the program's string tables
    lv::kit::setLanguage("en");                                // the longer word
    FakeBridge bridge;
    FakeQuick quick;
    auto* model = new FaceBeautyViewModel(photo(), {&bridge, quick.fn(), nullptr, nullptr});
    FaceBeautyViewController screen(model);
    // The words are taken while the screen is built, so the globals can go back at once. A failing
    // ASSERT further down then cannot leave them changed.
    lv::kit::setLanguage(language);
    lv::kit::setResourceRoot(root);
    screen.viewWillAppear(false);
    ASSERT_TRUE(spin([&] { return !model->busy() && !model->effectBeautyPhoto().isNull(); }));
    const QImage original = model->photoForBeauty().uprightPixels();
    EXPECT_NE(screen.photoScrollView()->image(), original);
    // its word fits the button, in whatever language, at a readable 12
    // points: the disc stretches into a pill rather than shrink the word
    QPushButton* compare = screen.compareButton();
    compare->ensurePolished();  // the style sheet's font applied
    EXPECT_GE(QFontInfo(compare->font()).pixelSize(), 12);
    EXPECT_LE(QFontMetrics(compare->font()).horizontalAdvance(compare->text()), compare->width() - 8)
        << compare->text().toStdString();
    EXPECT_GE(compare->width(), 34);
    // QRect::right() is x + width - 1, so one is added to get the true edge.
    EXPECT_EQ(compare->geometry().right() + 1, lv::kit::kScreenWidth - 11) << "the disc's right edge stays";
    // The signals are emitted directly to hold the button down without real mouse events. The
    // original must stay until released() comes.
    emit screen.compareButton()->pressed();
    EXPECT_EQ(screen.photoScrollView()->image(), original);
    emit screen.compareButton()->released();
    EXPECT_NE(screen.photoScrollView()->image(), original);
    screen.strengthButton(0)->click();
    ASSERT_TRUE(spin([&] { return !model->busy(); }));
    EXPECT_TRUE(screen.strengthButton(0)->isChecked());
    EXPECT_FALSE(screen.strengthButton(1)->isChecked());
    EXPECT_EQ(screen.photoScrollView()->image(), FakeBridge::tinted(0).pixels());
    // A tap on the chosen strength keeps it chosen; a strength the model takes
    // without a tap shows on the buttons too.
    screen.strengthButton(0)->click();
    EXPECT_TRUE(screen.strengthButton(0)->isChecked());
    // The buttons are checked before the render is awaited: they follow the choice at once, not
    // the finished photo.
    model->effectTouchAction(2);
    EXPECT_TRUE(screen.strengthButton(2)->isChecked());
    EXPECT_FALSE(screen.strengthButton(0)->isChecked());
    // Lets the last render finish before the bridge and the other locals go out of scope.
    ASSERT_TRUE(spin([&] { return !model->busy(); }));
}

// The loupe floats over part of what it magnifies: it shows the view under
// it there, never its own white fill.
TEST(MagnifierView, ShowsTheViewUnderItselfNotItself)
{
    QWidget screen;
    screen.resize(320, 480);
    auto* photo = new QWidget(&screen);
    photo->setGeometry(screen.rect());
    // A plain child widget does not paint its palette's background unless told to, and the test
    // needs a solid colour under the loupe.
    photo->setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(200, 40, 40));
    photo->setPalette(pal);
    auto* loupe = new MagnifierView(&screen);
    // The magnified view is the screen that also holds the loupe, so a careless grab would include
    // the loupe in its own picture.
    loupe->setViewToMagnify(&screen);
    loupe->setTouchPoint(QPointF(160, 240));  // the loupe's lower half covers the point
    loupe->show();
    const QImage shot = screen.grab().toImage();
    const QPoint c = loupe->geometry().center();
    // The backdrop is a single colour, so whatever spot is magnified must show exactly that
    // colour; anything else comes from the loupe itself. The second point, 40 lower, is checked
    // the same way.
    EXPECT_EQ(QColor(shot.pixel(c)).rgb(), QColor(200, 40, 40).rgb());
    EXPECT_EQ(QColor(shot.pixel(c.x(), c.y() + 40)).rgb(), QColor(200, 40, 40).rgb());
}
