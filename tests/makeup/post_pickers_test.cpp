// The post-makeup sheets and the confirm screen: the workflow state each
// choice sets before its screen, recent photos (with and without stored
// faces, unreadable, deleted), the model sheet with and without its points
// file, and the confirm screen's rotation, reset and hand-over.
#include "kit/Assets.h"
#include "post_flows_fixture.h"

#include "makeupconfirm/DIYMakeupConfirmViewController.h"
#include "makeupconfirm/DIYMakeupConfirmViewModel.h"
#include "postpickers/LVSMakeupImageSourceSelector.h"
#include "postpickers/PostMakeupSheets.h"

#include "common/DataSourceController.h"
#include "platform/keyed_archive.h"

#include <QBuffer>
#include <QDir>
#include <QPushButton>
#include <QTest>

using lv::makeup::DIYMakeupConfirmViewModel;
using lv::makeup::LVSMakeupImageSourceSelector;
using lv::makeup::LVSMakeupModelSelector;

namespace {

// Replaces real navigation with a log of one entry per screen or alert. The workflow state is read
// at the moment of the call, so a selector that sets the workflow only after opening its screen
// shows up as wrong numbers in the entry. The two hand-over methods leave the log alone and keep
// just a count.
class RecordingRoutes : public lv::makeup::PostMakeupRoutes {
public:
    explicit RecordingRoutes(DataSourceController& w) : workflow(w) {}
    DataSourceController& workflow;
    QStringList log;
    // Holds the size of the last list handed over, not a running total, and clearing the log does
    // not reset it.
    int facesGiven = 0;
    int pointsGiven = 0;
    // Each screen records the workflow state it was opened with.
    QString state() const
    {
        // Face type first, then photo source: "8/2" is face type 8 with source 2.
        return QString("%1/%2").arg(int(workflow.nivolaFaceType())).arg(int(workflow.nivolaPhotoSource()));
    }
    void presentCamera() override { log << "camera " + state(); }
    void presentAlbum() override { log << "album " + state(); }
    void presentFaceDetection(const lv::Image& p, const QString& name) override
    {
        // An empty name leaves two spaces in a row, as in "detect 8/1  photo", and the expected
        // strings rely on that. The last word tells whether the screen was given a picture.
        log << QString("detect %1 %2 %3").arg(state(), name).arg(p.isNull() ? "null" : "photo");
    }
    void presentMakeupPage(const QString& name) override { log << "page " + state() + " " + name; }
    void handFaceDetectWithFaceInfo(const lv::Image&, const QList<NivolaFacePtr>& f) override { facesGiven = f.size(); }
    void handFaceDetectWithFeaturePoints(const lv::Image&, const QList<QPointF>& p) override { pointsGiven = p.size(); }
    void alert(const QString& t) override { log << "alert " + t; }
};

QByteArray jpeg()
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG");
    return bytes;
}

class PickersTest : public PostFlowsTest {
protected:
    DataSourceController workflow;
    // Refers to the same workflow that services() gives the selector, so the log shows what the
    // selector set.
    RecordingRoutes routes{workflow};
    LVSMakeupImageSourceSelector::Services services()
    {
        LVSMakeupImageSourceSelector::Services s;
        s.workflow = &workflow;
        s.manager = manager.get();
        s.routes = &routes;
        // Copies the shared pointer, so a fetch still running after TearDown's reset keeps the
        // store alive.
        s.fetchRecentFiles = [db = recent] { return db->fetchRecentFiles(); };
        // Makes the picture in memory, so the Model choice needs no resource file here.
        s.modelPhoto = [] {
            QImage img(4, 4, QImage::Format_RGB32);
            img.fill(Qt::gray);
            return lv::Image(img);
        };
        return s;
    }
};

TEST_F(PickersTest, ChoicesSetTheWorkflowBeforeTheirScreen)
{
    auto post = std::make_shared<LVSMakeupTemplate>();
    post->mid = "m1";
    // Face type is 8 with a makeup template and 7 without; the source is 2 for the camera, 0 for
    // the album and 1 for the model. All rows share one workflow, so the last row also checks that
    // a null template clears the one left by the rows before it.
    const struct {
        bool withMakeup;
        LVSMakeupImageSourceSelector::Choice choice;
        QString expected;
    } cases[] = {
        {true, LVSMakeupImageSourceSelector::Camera, "camera 8/2"},
        {true, LVSMakeupImageSourceSelector::Album, "album 8/0"},
        {true, LVSMakeupImageSourceSelector::Model, "detect 8/1  photo"},
        {false, LVSMakeupImageSourceSelector::Camera, "camera 7/2"},
    };
    for (const auto& c : cases) {
        routes.log.clear();
        LVSMakeupImageSourceSelector selector(services());
        selector.startWithTemplate(c.withMakeup ? post : nullptr);
        EXPECT_EQ(workflow.makeupTemplate(), c.withMakeup ? post : nullptr);
        EXPECT_EQ(selector.faceType(), c.withMakeup ? 8 : 7);
        EXPECT_TRUE(selector.sheetShown());
        selector.choose(c.choice);
        selector.choose(c.choice);  // the sheet is gone: nothing twice
        EXPECT_FALSE(selector.sheetShown());
        // Comparing the whole list, not just its last entry, is what proves that the second
        // choose() opened nothing.
        EXPECT_EQ(routes.log, QStringList{c.expected});
    }
    // A second start while the sheet is up only replaces the makeup.
    LVSMakeupImageSourceSelector selector(services());
    int shows = 0;
    // Adds 1 for a shown sheet and 0 for a hidden one, so the total counts showings only.
    QObject::connect(&selector, &LVSMakeupImageSourceSelector::sheetChanged, [&](bool on) { shows += on; });
    selector.startWithTemplate(post);
    selector.startWithTemplate(nullptr);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(workflow.makeupTemplate(), nullptr);
}

TEST_F(PickersTest, RecentPhotosOpenThePageOrDetectionAndDeleteRemovesThem)
{
    auto me = std::make_shared<lv::server::LVSAuthorDetail>();
    me->aid = "u1";
    manager->setLoginUser(me);
    NivolaFace face;
    face.setFaceRect(QRectF(0.2, 0.2, 0.5, 0.5));
    // The third argument is an archived list of encoded faces. This file stores one face and the
    // next an empty list, which must lead to detection just as if no face were known.
    ASSERT_TRUE(
        manager->addTopicRecentFile(jpeg(), "withFaces", lv::KeyedArchive::archive(QVariantList{face.encode()})));
    ASSERT_TRUE(manager->addTopicRecentFile(jpeg(), "noFaces", lv::KeyedArchive::archive(QVariantList{})));
    LVSMakeupImageSourceSelector selector(services());
    QWidget host;
    host.resize(320, 568);
    // Declared after host and therefore destroyed before it. In the opposite order host would
    // delete its child, which lives on the stack.
    lv::makeup::ImageSourceSheet sheet(&selector, &host);
    selector.startWithTemplate(nullptr);
    // The recent names arrive some time after the start, so wait for both before looking at the
    // buttons.
    ASSERT_TRUE(waitUntil([&] { return selector.recentNames().size() == 2; }));
    EXPECT_EQ(sheet.recentButtons().size(), 2);
    EXPECT_EQ(sheet.choiceButtons().size(), 3);

    selector.fileSelected("missing");          // unreadable: alert, the sheet stays
    selector.fileSelected("../../withFaces");  // no file name: refused the same way
    EXPECT_EQ(routes.log, QStringList(2, "alert " + LVSMakeupImageSourceSelector::corruptText()));
    EXPECT_TRUE(selector.sheetShown());
    routes.log.clear();
    selector.fileSelected("withFaces");
    // Source 3 marks a recent photo. The stored face is handed over and the makeup page opens
    // directly, without detection.
    EXPECT_EQ(routes.log, QStringList{"page 7/3 withFaces"});
    EXPECT_EQ(routes.facesGiven, 1);

    routes.log.clear();
    selector.startWithTemplate(nullptr);
    ASSERT_TRUE(waitUntil([&] { return selector.recentNames().size() == 2; }));
    selector.fileSelected("noFaces");
    EXPECT_EQ(routes.log, QStringList{"detect 7/3 noFaces photo"});

    selector.startWithTemplate(nullptr);
    ASSERT_TRUE(waitUntil([&] { return selector.recentNames().size() == 2; }));
    // Copied before the removals, because a deleted name is still needed for the lookup below.
    const QStringList names = selector.recentNames();
    selector.removeRecentFile(5);  // out of range: nothing
    // Index 0 is used twice because the remaining name moves up to it after the first removal.
    selector.removeRecentFile(0);
    selector.removeRecentFile(0);
    EXPECT_TRUE(selector.recentNames().isEmpty());
    EXPECT_TRUE(sheet.recentButtons().isEmpty());
    // Removal must reach past the selector's own list: the manager no longer finds the picture and
    // the store has no entries left.
    EXPECT_FALSE(manager->topicRecentSourceImageFromName(names[0]).has_value());
    EXPECT_TRUE(recent->fetchRecentFiles().isEmpty());
    // Cancel and a tap on the dimmed layer above the sheet close it.
    sheet.cancelButton()->click();
    EXPECT_FALSE(selector.sheetShown());
    selector.startWithTemplate(nullptr);
    QTest::mouseClick(&sheet, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(selector.sheetShown());
}

// Runs the model sheet against a small resource folder that has just one points file, so model 1
// can go straight to the page while model 0 has to go through detection.
TEST_F(PickersTest, ModelSheetUsesStoredPointsOrFallsBackToDetection)
{
    QDir res(scratch.path());
    res.mkpath("res/makeup.bundle/models");
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::gray);
    ASSERT_TRUE(img.save(res.filePath("res/model.jpg")));
    ASSERT_TRUE(img.save(res.filePath("res/makeup.bundle/models/model_one.jpg")));
    QVariantList points;
    // Each point is an x, y pair; i = 2 gives (3, 2). The count of 95 is what pointsGiven must
    // report after the hand-over.
    for (int i = 0; i < 95; ++i) points << QVariant(QVariantList{i * 1.5, i});
    ASSERT_TRUE(lv::KeyedArchive::writeFile(res.filePath("res/modelPoint.dat"), points));
    LVSMakeupModelSelector::Services s;
    s.workflow = &workflow;
    s.routes = &routes;
    s.resourceDir = res.filePath("res");
    LVSMakeupModelSelector selector(s);
    selector.start();
    selector.modelSelected(1);
    // The source is 3 here, not the 1 that the Model choice of the image source sheet sets. The
    // trailing space comes from the empty name.
    EXPECT_EQ(routes.log, QStringList{"page 7/3 "});
    EXPECT_EQ(routes.pointsGiven, 95);
    routes.log.clear();
    selector.start();
    selector.modelSelected(0);  // no points file: detection instead of a crash
    EXPECT_EQ(routes.log, QStringList{"detect 7/3  photo"});
    routes.log.clear();
    selector.start();
    // An index without a model opens no screen and raises no alert, and the sheet stays up for
    // another choice.
    selector.modelSelected(3);  // no such model
    EXPECT_TRUE(routes.log.isEmpty());
    EXPECT_TRUE(selector.sheetShown());
}

TEST(DIYMakeupConfirm, RotationResetAndHandOver)
{
    // Four quarter turns give the first orientation back; mirrored stays mirrored.
    for (int code = 0; code < 8; ++code) {
        // Codes 0 to 3 are plain and 4 to 7 mirrored. A quarter turn must stay within its group of
        // four, which the check against 4 below verifies for each code.
        int c = code;
        for (int i = 0; i < 4; ++i) c = DIYMakeupConfirmViewModel::rotatedOrientation(c);
        EXPECT_EQ(c, code);
        EXPECT_EQ(DIYMakeupConfirmViewModel::rotatedOrientation(code) >= 4, code >= 4);
    }
    // Codes outside 0 to 7 fall back to 0, the unrotated orientation.
    EXPECT_EQ(DIYMakeupConfirmViewModel::rotatedOrientation(9), 0);
    EXPECT_EQ(DIYMakeupConfirmViewModel::rotatedOrientation(-1), 0);
    // A picture smaller than the view is centred on the middle of the view, 320/2 and 400/2. A
    // larger one is centred on its own middle, 600/2 and 900/2.
    EXPECT_EQ(DIYMakeupConfirmViewModel::centredImage({100, 50}, {320, 400}), QPointF(160, 200));
    EXPECT_EQ(DIYMakeupConfirmViewModel::centredImage({600, 900}, {320, 400}), QPointF(300, 450));

    QImage look(6, 4, QImage::Format_RGB32);
    look.fill(Qt::red);
    // The makeupFinished callback returns composers, captured by reference so that the test can
    // change the answer between two calls: 0 keeps the screen, 1 lets it be dismissed.
    int composers = 0, dismissed = 0, albums = 0;
    QList<QByteArray> handed;
    DIYMakeupConfirmViewModel::Services s;
    s.makeupFinished = [&](const lv::Image&, const QByteArray& d) {
        handed << d;
        return composers;
    };
    s.dismiss = [&] { ++dismissed; };
    s.openAlbum = [&] { ++albums; };
    auto* vm = new DIYMakeupConfirmViewModel(lv::Image(look), "[Style]", s);
    lv::makeup::DIYMakeupConfirmViewController screen(vm);
    screen.resize(320, 568);
    QStringList toasts;
    QObject::connect(vm, &DIYMakeupConfirmViewModel::toastRequested, [&](const QString& t) { toasts << t; });
    // Nothing has been changed yet, so reset only shows a toast.
    screen.resetButton()->click();
    EXPECT_EQ(toasts, QStringList{lv::kit::tr("makeup_confirm_already_result")});
    screen.rotateButton()->click();
    // One turn takes the orientation from 0 to 3, and the 6x4 look becomes 4x6 once its pixels are
    // upright.
    EXPECT_EQ(vm->selectedImage().orientation(), 3);
    EXPECT_EQ(vm->selectedImage().uprightPixels().size(), QSize(4, 6));
    screen.resetButton()->click();
    EXPECT_EQ(vm->selectedImage().orientation(), 0);
    screen.changeButton()->click();
    EXPECT_EQ(albums, 1);
    vm->imageSelected(lv::Image());  // a failed pick changes nothing
    EXPECT_TRUE(vm->showingLook());
    vm->finishedMakeup();  // no composer: the screen stays
    EXPECT_EQ(dismissed, 0);
    composers = 1;
    vm->finishedMakeup();
    EXPECT_EQ(dismissed, 1);
    // The style bytes given to the constructor must come out unchanged at the hand-over.
    EXPECT_EQ(handed.last(), "[Style]");
}

}  // namespace
