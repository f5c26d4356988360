// The album screens' view models and rules: grid routing by feature, month
// rows, the photo tray, the avatar crop geometry and the large-photo pager;
// then the screens over a scratch pictures folder.
#include "AlbumScreens.h"
#include "crop/CutPicViewController.h"
#include "crop/CutPicViewModel.h"
#include "grid/PhotosInAlbumViewController.h"
#include "grid/PhotosInAlbumViewModel.h"
#include "large/PhotoLargeView.h"
#include "list/AlbumViewController.h"
#include "services/AlbumRules.h"
#include "services/ThumbnailLoader.h"
#include "support/qt_test_util.h"
#include "tray/PhotoTrayModel.h"
#include "tray/PuzzlePhotoSelectorView.h"

#include "common/AppContext.h"
#include "common/GlobalConfig.h"
#include "delegate/ScreenRouter.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using lv::albums::PickAction;
using lv::test::ScratchDir;
using lv::test::waitUntil;
using FaceType = DataSourceController::FaceType;

// Texts from the source tree's string tables.
const bool kStrings = (lv::kit::setResourceRoot(QStringLiteral(LUMVI_TEST_RESOURCES)), true);

// Keeps each event as one string so that a whole list can be compared at once. An event with a
// "label" attribute becomes name:label, so a collage started with two photos reads
// "pintu_start:2"; one without stays the bare name. Other attributes are dropped, and no
// expectation can see them.
struct RecordingAnalytics : lv::shell::Analytics {
    QStringList events;
    void event(const QString& name, const QVariantMap& a) override
    {
        events << (a.contains("label") ? name + ":" + a.value("label").toString() : name);
    }
};

// Makes the parent folders first, because QImage::save does not create them and would just return
// false. Returns whether the JPEG was written. JPEG is lossy, so read the size back from such a
// file rather than an exact colour.
bool writeScreenPhoto(const QString& path, QSize size = QSize(64, 48), QColor colour = Qt::red)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path, "JPEG", 85);
}

// Makes an image in memory, with no file behind it. The tray tests give every photo its own width
// and later use the width to tell which photo stands at which place.
lv::Image solid(int w, int h, QColor c = Qt::green)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return lv::Image(img);
}

// ---- rules ---------------------------------------------------------------------

TEST(AlbumRules, PickRoutesByFeatureAndSelectionMode)
{
    // One row for a feature number and selection mode. closes and tray are answered by
    // closesPicker and showsTray, not by the route, so the row also ties the three functions
    // together: changing one of them for a feature means looking at the other two.
    struct Case {
        int faceType, mode;
        PickAction action;
        const char* event;
        bool closes, tray;
    };
    // Feature 3 appears with three modes because the mode alone changes its outcome: 0 adds to the
    // tray and stays open, 1 replaces and closes, 2 does nothing. Number 42 stands for an unknown
    // feature, which must fall through to no action, no event, no closing and no tray. Feature 6
    // is the row where the tray is shown and the picker closes as well.
    const Case cases[] = {
        {1, 0, PickAction::HandOverOrBeautify, "selfcapture_selectphoto", true, false},
        {2, 0, PickAction::FaceDetect, "beautify_selectphoto", false, false},
        {0, 0, PickAction::FaceDetect, "makeup_selectphoto", false, false},
        {8, 0, PickAction::FaceDetect, "", true, false},
        {7, 0, PickAction::HandOver, "", true, false},
        {3, 0, PickAction::TrayAdd, "", false, true},
        {3, 1, PickAction::TrayReplace, "", true, false},
        {3, 2, PickAction::None, "", false, false},
        {5, 0, PickAction::AvatarCrop, "", true, false},
        {6, 0, PickAction::TrayAdd, "", true, true},
        {4, 0, PickAction::None, "", false, false},
        {42, 0, PickAction::None, "", false, false},
    };
    for (const Case& c : cases) {
        const auto r = lv::albums::routeForPick(c.faceType, c.mode);
        EXPECT_EQ(r.action, c.action) << c.faceType << "/" << c.mode;
        // An empty expected event matches a null QString too, since Qt compares the two as equal,
        // so a route may leave its event unset.
        EXPECT_EQ(r.event, QString(c.event)) << c.faceType << "/" << c.mode;
        EXPECT_EQ(lv::albums::closesPicker(c.faceType, c.mode), c.closes) << c.faceType << "/" << c.mode;
        EXPECT_EQ(lv::albums::showsTray(c.faceType, c.mode), c.tray) << c.faceType << "/" << c.mode;
    }
}

TEST(AlbumRules, MonthRowsAndHeights)
{
    struct Case {
        int photos;
        QList<int> heights;
    };
    // Four photos go in a row, so 13 photos need four rows and 9 need three. The counts sit on
    // both sides of the row limit: 4 still fits one row, 5 starts a second. The height depends on
    // the place of the row and on the number of rows: a last row is 95 high with one, three or
    // four rows, but 80 with two.
    const Case cases[] = {{1, {95}},     {4, {95}},         {5, {79, 80}},
                          {8, {79, 80}}, {9, {79, 80, 95}}, {13, {79, 80, 79, 95}}};
    for (const Case& c : cases) {
        const int rows = lv::albums::rowsForMonth(c.photos);
        QList<int> heights;
        for (int r = 0; r < rows; ++r) heights << lv::albums::rowHeight(r, rows);
        EXPECT_EQ(heights, c.heights) << c.photos;
    }
    // Newest first by month; photos without a date fall into 1970, last.
    QList<lv::PhotoAsset> photos;
    // The strings carry no zone, so Qt reads them as local time.
    auto at = [](const char* iso) { return QDateTime::fromString(iso, Qt::ISODate); };
    photos << lv::PhotoAsset{"a", at("2025-03-10T12:00:00")} << lv::PhotoAsset{"b", QDateTime()}
           << lv::PhotoAsset{"c", at("2025-05-01T12:00:00")} << lv::PhotoAsset{"d", at("2025-03-20T12:00:00")};
    // The input is deliberately out of order. The result is May with c, then March with d and a,
    // then 1970 with b. Photos within a month are sorted as well: d of 20 March comes before a of
    // 10 March although a was given first.
    const auto sections = lv::albums::groupByMonth(photos);
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].key.month, 5);
    EXPECT_EQ(sections[1].photos.size(), 2);
    EXPECT_EQ(sections[1].photos[0].path, "d");
    EXPECT_EQ(sections[2].key.year, 1970);
    lv::albums::PhotoGridModel grid;
    grid.setPhotos(photos);
    // Section 1, photo 1 is a: one photo in May before it plus its own index 1 makes 2. This flat
    // index is what turns a place in the grid into a place in the whole list.
    EXPECT_EQ(grid.globalIndex(1, 1), 2) << "counts the photos of the newer months";
    // Each of the three months takes a header row and one row of photos, so 3 x 2 = 6. Rows of the
    // model are therefore not rows of photos, and the first row of photos is row 1.
    EXPECT_EQ(grid.rowCount(), 6);
    // The suffix is put in as passed, so the caller has to bring the leading space.
    EXPECT_EQ(lv::albums::PhotoGridModel::headerText(sections[1], " photos"), "2025-03 (2 photos)");
}

TEST(AlbumRules, CollageFitShrinksLargePhotosUpright)
{
    // 2048 x 1536 is halved, while 800 x 600 comes back at its own size: the fit shrinks and does
    // not enlarge.
    EXPECT_EQ(lv::albums::collageFit(solid(2048, 1536)).pixels().size(), QSize(1024, 768));
    EXPECT_EQ(lv::albums::collageFit(solid(800, 600)).pixels().size(), QSize(800, 600));
    // The pixels are left unfilled because the checks look at size and orientation alone. Stored
    // as 2000 x 1000 and turned right, the photo is 1000 x 2000 when upright, and a scale of 0.48
    // gives 480 x 960. Fitting before turning would give other numbers, so the turn has to count
    // first.
    const lv::Image turned(QImage(2000, 1000, QImage::Format_RGB32), lv::ImageOrientationRight);
    const lv::Image fit = lv::albums::collageFit(turned);
    EXPECT_EQ(fit.orientation(), lv::ImageOrientationUp);
    EXPECT_EQ(fit.pixels().size(), QSize(480, 960));
}

// ---- the grid's routing through its view model ------------------------------------------

TEST(PhotosInAlbumViewModel, RoutesAPickedPhotoByTheWorkflow)
{
    // receiver says whether someone is waiting for the picked photo. trayCount is the count after
    // the pick, not the number added, so a replacement that starts with one photo still expects 1.
    struct Case {
        FaceType type;
        int mode;
        bool receiver;
        QString screen;  // the screen opened, or empty
        bool handOver;
        int trayCount;
        QStringList events;
    };
    // The selfie rows show what the receiver changes: with one, the photo is handed over and no
    // event is logged; without one, the beauty screen opens and the event is logged. A makeup
    // design without a receiver has nowhere to go, so nothing happens. The avatar opens the crop
    // screen and hands nothing over here, since the cropped picture is the one to deliver.
    const Case cases[] = {
        {FaceType::Selfie, 0, true, "", true, 0, {}},
        {FaceType::Selfie, 0, false, "FaceBeautyViewController", false, 0, {"selfcapture_selectphoto"}},
        {FaceType::Beautify, 0, false, "FaceDetectViewController", false, 0, {"beautify_selectphoto"}},
        {FaceType::Makeup, 0, false, "FaceDetectViewController", false, 0, {"makeup_selectphoto"}},
        {FaceType::MakeupFromTemplate, 0, true, "FaceDetectViewController", false, 0, {}},
        {FaceType::MakeupDesign, 0, true, "", true, 0, {}},
        {FaceType::MakeupDesign, 0, false, "", false, 0, {}},
        {FaceType::Collage, 0, false, "", false, 1, {}},
        {FaceType::Collage, 1, true, "", true, 1, {}},
        {FaceType::Avatar, 0, true, "CutPicViewController", false, 0, {}},
        {FaceType::Post, 0, false, "", false, 1, {}},
        {FaceType::Preview, 0, true, "", false, 0, {}},
    };
    for (const Case& c : cases) {
        // Workflow, tray, analytics and model are made anew for each row, so no count, event or
        // mode leaks from one case into the next.
        DataSourceController workflow;
        workflow.setNivolaFaceType(c.type);
        workflow.setPuzzlePhotoSelectMode(c.mode);
        // Starts from Model on purpose: the check for Album at the end of the loop then proves
        // that the pick changed it. It holds for the preview row too, where the pick has no other
        // visible effect.
        workflow.setNivolaPhotoSource(DataSourceController::PhotoSource::Model);
        RecordingAnalytics analytics;
        lv::collage::PhotoTrayModel tray(&workflow);
        // A replacement needs a photo in the tray and the remembered index of the one to replace.
        // Without that index the tray leaves everything as it was and does not call back.
        if (c.mode == 1) {
            tray.addPhoto(solid(10, 10));
            tray.setPreviousPhotoIndex(0);
        }
        ScratchDir dir;
        lv::PhotoLibraryManager lib(dir.path(), false);
        lv::albums::PhotosInAlbumViewModel model(dir.path(), {&lib, &workflow, &analytics, nullptr, &tray});
        // The model asks this callback instead of holding an answer, which lets the test play both
        // situations without a real picker. The capture by reference is fine because c outlives
        // the model within the loop body.
        model.setHasReceiver([&] { return c.receiver; });
        QString screen, fileName;
        bool handed = false;
        QObject::connect(&model, &lv::albums::PhotosInAlbumViewModel::openScreen,
                         [&](const lv::shell::ScreenRequest& r) { screen = r.screen, fileName = r.fileName; });
        QObject::connect(&model, &lv::albums::PhotosInAlbumViewModel::handOver,
                         [&](const lv::Image&, const QString&, bool) { handed = true; });
        // Passes an image already decoded, so the path need not exist and no background work is
        // involved. The expectations right below rely on the routing being finished when this call
        // returns.
        model.imageSelected(solid(30, 20), dir.file("IMG_1.jpg"));
        const QString label = QString("type %1 mode %2").arg(int(c.type)).arg(c.mode);
        EXPECT_EQ(screen, c.screen) << label.toStdString();
        EXPECT_EQ(handed, c.handOver) << label.toStdString();
        EXPECT_EQ(tray.count(), c.trayCount) << label.toStdString();
        EXPECT_EQ(analytics.events, c.events) << label.toStdString();
        EXPECT_EQ(workflow.nivolaPhotoSource(), DataSourceController::PhotoSource::Album) << label.toStdString();
    }
    // The name is cut at the first dot, not the last, so IMG_0001.tar.jpg gives IMG_0001 and not
    // IMG_0001.tar.
    EXPECT_EQ(lv::albums::PhotosInAlbumViewModel::fileNameOf("/a/IMG_0001.tar.jpg"), "IMG_0001");
}

TEST(PhotosInAlbumViewModel, ListsTheAlbumAndDecodesAPickOffTheMainThread)
{
    ScratchDir dir;
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(writeScreenPhoto(dir.file(QString("A/%1.jpg").arg(i))));
    // Has a picture's extension but cannot be decoded. It is still listed, which makes 25 + 1 = 26
    // photos below: the listing does not weed out bad files, and the failure shows up when the
    // photo is picked.
    lv::test::writeFile(dir.file("A/broken.jpg"), "not a picture");
    DataSourceController workflow;
    workflow.setNivolaFaceType(FaceType::Beautify);
    lv::PhotoLibraryManager lib(dir.path(), false);
    lv::albums::PhotosInAlbumViewModel model(dir.file("A"), {&lib, &workflow, nullptr, nullptr, nullptr});
    EXPECT_EQ(model.title(), "A");
    bool toTop = false;
    // Has to be connected before the load starts, or the signal carrying the scroll flag could be
    // missed.
    QObject::connect(&model, &lv::albums::PhotosInAlbumViewModel::photosLoaded, [&](int, bool top) { toTop = top; });
    model.viewDidLoad();
    model.viewWillAppear();
    // The list is filled in the background, so the counts mean nothing until isLoaded turns true.
    ASSERT_TRUE(waitUntil([&] { return model.isLoaded(); }));
    EXPECT_EQ(model.grid()->photoCount(), 26);
    EXPECT_TRUE(toTop) << "more than 20 photos: back to the top";

    QStringList alerts;
    lv::shell::ScreenRequest opened;
    QList<bool> busy;
    QObject::connect(&model, &lv::albums::PhotosInAlbumViewModel::alertRequested,
                     [&](const QString& k) { alerts << k; });
    QObject::connect(&model, &lv::albums::PhotosInAlbumViewModel::openScreen,
                     [&](const lv::shell::ScreenRequest& r) { opened = r; });
    QObject::connect(&model, &lv::albums::PhotosInAlbumViewModel::busyChanged, [&](bool b) { busy << b; });
    // Looks the broken file up by path, because its place follows the photo order and is not fixed
    // by the order in which the files were written.
    int broken = -1;
    for (int i = 0; i < model.grid()->photoCount(); ++i)
        if (model.grid()->allPhotos()[i].path.endsWith("broken.jpg")) broken = i;
    // pickAt must be busy by the time it returns. Otherwise the wait on the next line would end at
    // once, before the decoder has reported the failure.
    model.pickAt(broken);
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    EXPECT_EQ(alerts, QStringList({"InvalidImage"}));
    EXPECT_EQ(busy, QList<bool>({true, false})) << "the screen takes touches again after a failure too";
    // Takes some photo other than the broken one: index 0, or 1 when the broken file happens to be
    // first. The decoded picture keeps the 64 x 48 it was written with.
    model.pickAt(broken == 0 ? 1 : 0);
    ASSERT_TRUE(waitUntil([&] { return !opened.screen.isEmpty(); }));
    EXPECT_EQ(opened.screen, "FaceDetectViewController");
    EXPECT_EQ(opened.photo.pixels().size(), QSize(64, 48));
    EXPECT_FALSE(opened.fileName.isEmpty());

    // The album deleted: the grid empties.
    bool deleted = false;
    QObject::connect(&model, &lv::albums::PhotosInAlbumViewModel::albumDeleted, [&] { deleted = true; });
    // Posts a notice that names the album as deleted while its files stay on disk. The grid
    // therefore empties because of the notice and not because a fresh listing found nothing.
    lib.postChange(lv::PhotoLibraryChange{{}, {dir.file("A")}});
    ASSERT_TRUE(waitUntil([&] { return deleted; }));
    EXPECT_EQ(model.grid()->photoCount(), 0);
}

// ---- the tray ----------------------------------------------------------------------------

TEST(PhotoTrayModel, CapacityTagsAndStrip)
{
    struct Case {
        FaceType type;
        int capacity;
    };
    // The limit belongs to the feature and not to the tray: the same class takes six photos for a
    // collage and three for a post. Each case fills the tray to its limit and then tries one more.
    for (const Case& c : {Case{FaceType::Collage, 6}, Case{FaceType::Post, 3}}) {
        DataSourceController workflow;
        workflow.setNivolaFaceType(c.type);
        lv::collage::PhotoTrayModel tray(&workflow);
        QStringList alerts;
        QObject::connect(&tray, &lv::collage::PhotoTrayModel::alertRequested, [&](const QString& m) { alerts << m; });
        EXPECT_FALSE(tray.addPhoto(lv::Image())) << "a missing image: no message";
        EXPECT_TRUE(alerts.isEmpty());
        for (int i = 0; i < c.capacity; ++i) EXPECT_TRUE(tray.addPhoto(solid(10, 10)));
        EXPECT_TRUE(alerts.isEmpty());
        // Both this call and canAddPhoto below raise the message about the full tray, which is why
        // two alerts are expected. canAddPhoto is thus more than a query: calling it on a full
        // tray shows something to the user.
        EXPECT_FALSE(tray.addPhoto(solid(10, 10)));
        EXPECT_FALSE(tray.canAddPhoto());
        EXPECT_EQ(tray.count(), c.capacity);
        ASSERT_EQ(alerts.size(), 2);
        EXPECT_TRUE(alerts[0].contains(QString::number(c.capacity))) << alerts[0].toStdString();
        // Thumbnail tags run from 1 to the capacity and delete tags follow after them, so the
        // first delete tag is 7 for a collage and 4 for a post. The two ranges must not overlap,
        // since a tag alone tells which control was touched.
        EXPECT_EQ(tray.deleteTag(0), c.capacity + 1);
    }

    DataSourceController workflow;
    workflow.setNivolaFaceType(FaceType::Collage);
    lv::collage::PhotoTrayModel tray(&workflow);
    const QSize strip(313, 85);
    QList<lv::Image> photos;
    // Widths 10, 11, 12 and 13 serve as names for the four photos in the checks on order.
    for (int i = 0; i < 4; ++i) photos << solid(10 + i, 10);
    for (const lv::Image& p : photos) tray.addPhoto(p);
    EXPECT_EQ(tray.contentSize(strip), strip) << "4 x 73 = 292 fits";
    tray.addPhoto(solid(50, 10));
    // Five photos take 5 x 73 = 365, more than the 313 of the strip, so the content grows past the
    // view. The scroll offset after adding is the difference, 52, which brings the new photo into
    // sight at the right end.
    EXPECT_EQ(tray.contentSize(strip), QSize(365, 85));
    EXPECT_EQ(tray.offsetAfterAdd(strip), 365 - 313);
    // Takes the fifth photo away again, so the steps below start from the widths 10 to 13.
    tray.removeAt(4);
    // Removing the 2nd of 4: the others keep their order, tags follow positions.
    EXPECT_TRUE(tray.removeByDeleteTag(tray.deleteTag(1)));
    ASSERT_EQ(tray.count(), 3);
    // With 11 gone, the widths are 10, 12 and 13, so 12 has moved up to index 1. Its tags are
    // worked out from the new index; a view that kept the old tags would delete the wrong photo.
    EXPECT_EQ(tray.photoAt(1).pixels().width(), 12);
    EXPECT_EQ(tray.thumbnailTag(2), 3);
    EXPECT_EQ(tray.deleteTag(2), 6 + 3);
    // Each slot is 73 wide after a left margin of 5, so the third thumbnail starts at 5 + 146 =
    // 151. Its delete button starts 5 to the left and 5 above, at 146 and 10, and so overlaps the
    // thumbnail's corner.
    EXPECT_EQ(lv::collage::PhotoTrayModel::thumbnailFrame(2), QRect(5 + 2 * 73, 15, 60, 60));
    EXPECT_EQ(lv::collage::PhotoTrayModel::deleteFrame(2), QRect(5 + 2 * 73 - 5, 10, 30, 30));
    // Three photos need 219 and fit into 313, so an old offset of 40 has to fall back to 0;
    // keeping it would leave the strip scrolled with nothing to scroll.
    EXPECT_EQ(tray.offsetAfterRemove(strip, 40), 0);

    // Replace: nothing without a previous index; then in place, with the block.
    int calls = 0;
    tray.replacePhoto(solid(99, 9), [&](const lv::Image&) { ++calls; });
    EXPECT_EQ(calls, 0);
    tray.setPreviousPhotoIndex(1);
    tray.replacePhoto(solid(99, 9), [&](const lv::Image&) { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tray.photoAt(1).pixels().width(), 99);
    // The replacement left the widths 10, 99, 13, and the exchange makes them 99, 10, 13. An index
    // outside the tray, as in the next exchange, is ignored and changes nothing.
    tray.exchange(0, 1);
    EXPECT_EQ(tray.photoAt(0).pixels().width(), 99);
    tray.exchange(-1, 1);
    EXPECT_EQ(tray.photoAt(0).pixels().width(), 99);

    // Badges only for photos in the makeup list when added.
    const lv::Image withMakeup = solid(7, 7);
    // The list has to be set before the photo is added, because the badge is decided at that
    // moment. The new photo becomes the fourth, index 3, and gets the badge; the one at index 0
    // was never in the list.
    tray.setImagesWithMakeup({withMakeup});
    tray.addPhoto(withMakeup);
    EXPECT_TRUE(tray.hasBadge(3));
    EXPECT_FALSE(tray.hasBadge(0));
}

TEST(PhotoTrayModel, StartButtonByWorkflow)
{
    DataSourceController workflow;
    workflow.setNivolaFaceType(FaceType::Collage);
    RecordingAnalytics analytics;
    lv::collage::PhotoTrayModel tray(&workflow, &analytics);
    QStringList alerts;
    int opened = 0;
    QObject::connect(&tray, &lv::collage::PhotoTrayModel::alertRequested, [&](const QString& m) { alerts << m; });
    QObject::connect(&tray, &lv::collage::PhotoTrayModel::openCollageRequested, [&] { ++opened; });
    tray.addPhoto(solid(10, 10));
    // One photo is below the collage minimum of two. The tray raises the message, logs no event
    // and opens nothing, so a failed start leaves no trace in the analytics.
    EXPECT_EQ(tray.start(), lv::collage::PhotoTrayModel::StartResult::MinimumAlert);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains("2"));
    EXPECT_TRUE(analytics.events.isEmpty());
    tray.addPhoto(solid(10, 10));
    EXPECT_EQ(tray.start(), lv::collage::PhotoTrayModel::StartResult::OpenCollage);
    EXPECT_EQ(analytics.events, QStringList({"pintu_start:2"}));
    EXPECT_EQ(opened, 1);

    // The same tray is used on with another feature: start and startTitle ask the workflow at each
    // call, so the tray need not be built again when the feature changes. A post calls the
    // completion callback and asks for no screen, so opened is not touched.
    workflow.setNivolaFaceType(FaceType::Post);
    int done = 0;
    tray.setCompletion([&] { ++done; });
    EXPECT_EQ(tray.start(), lv::collage::PhotoTrayModel::StartResult::Completion);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(tray.startTitle(), lv::kit::tr("puzzle_done"));
    // Makeup has no use for the tray, so the button does nothing, although the tray holds two
    // photos and a completion callback is still set.
    workflow.setNivolaFaceType(FaceType::Makeup);
    EXPECT_EQ(tray.start(), lv::collage::PhotoTrayModel::StartResult::Nothing);
    // Placeholders are filled in order; argument text is never read as a format.
    EXPECT_EQ(lv::collage::fillPlaceholders("%d of %d", {"3", "%d"}), "3 of %d");
    EXPECT_EQ(lv::collage::fillPlaceholders("%2$d/%1$d", {"1", "2"}), "2/1");
}

// ---- the avatar crop ----------------------------------------------------------------------

TEST(CutPicViewModel, CropGeometry)
{
    // displayed is the size at zoom 1. The shorter side is scaled to the 320 of the crop window so
    // the photo covers it: 640 x 480 is scaled by 320 / 480, which gives 426.667 x 320.
    struct Case {
        QSize photo;
        QSizeF displayed;
    };
    for (const Case& c :
         {Case{{640, 480}, {426.667, 320}}, Case{{480, 640}, {320, 426.667}}, Case{{500, 500}, {320, 320}}}) {
        lv::albums::CutPicViewModel m(QSizeF(320, 568));
        m.setHeadPic(solid(c.photo.width(), c.photo.height()));
        EXPECT_NEAR(m.displayedSize().width(), c.displayed.width(), 0.01) << c.photo.width();
        EXPECT_NEAR(m.displayedSize().height(), c.displayed.height(), 0.01) << c.photo.width();
        // Opening centres the photo: the cut is the centre square.
        const QRectF r = m.cropRect();
        const double side = std::min(c.photo.width(), c.photo.height());
        EXPECT_NEAR(r.width(), side, 0.5);
        EXPECT_NEAR(r.center().x(), c.photo.width() / 2.0, 0.5);
        EXPECT_NEAR(r.center().y(), c.photo.height() / 2.0, 0.5);
    }
    // A square photo has no room to pan at zoom 1.
    lv::albums::CutPicViewModel sq(QSizeF(320, 568));
    sq.setHeadPic(solid(500, 500));
    // At zoom 1 the photo is shown at 320 x 320, exactly as large as the window. Any movement
    // would uncover an edge, so the pan is clamped to nothing and the offset stays equal.
    const QPointF before = sq.offset();
    sq.pan(QPointF(40, -30));
    EXPECT_EQ(sq.offset(), before);

    // A portrait photo on a 320 x 480 screen: centre square.
    lv::albums::CutPicViewModel portrait(QSizeF(320, 480));
    portrait.setHeadPic(solid(480, 640));
    // The window covers the full width of 480 pixels, and (640 - 480) / 2 = 80 rows are left above
    // it.
    EXPECT_NEAR(portrait.cropRect().y(), 80, 0.5);

    // Zoom 2: half the photo's width, centred; pans stay on the photo.
    portrait.setZoom(2.0);
    EXPECT_NEAR(portrait.cropRect().width(), 240, 0.5);
    // Dragging the photo right and down moves the window towards its top left corner. The distance
    // is far too large on purpose: the clamp has to stop at 0, 0 and not let the window leave the
    // photo.
    portrait.pan(QPointF(5000, 5000));
    EXPECT_NEAR(portrait.cropRect().x(), 0, 0.5);
    EXPECT_NEAR(portrait.cropRect().y(), 0, 0.5);
    // The zoom is held at an upper limit of 3; a larger value is cut to it and not refused.
    portrait.setZoom(9);
    EXPECT_DOUBLE_EQ(portrait.zoom(), 3.0);

    // Four turns bring the photo back; each turn resets the zoom.
    QImage marked(300, 200, QImage::Format_RGB32);
    marked.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is copied into the model below.
    QPainter(&marked).fillRect(QRect(0, 0, 100, 200), Qt::red);  // left third red
    lv::albums::CutPicViewModel turn(QSizeF(320, 568));
    turn.setHeadPic(lv::Image(marked, lv::ImageOrientationLeft));  // the orientation is dropped
    EXPECT_EQ(turn.shownImage().orientation(), lv::ImageOrientationUp);
    turn.setZoom(2);
    QList<int> seen;
    // The turns are recorded as orientations of the shown image: right, down, left and up again.
    // The image must count as upright at the start for this sequence to hold, which is why the
    // incoming orientation was dropped.
    for (int i = 0; i < 4; ++i) {
        turn.rotateImage();
        seen << turn.shownImage().orientation();
        EXPECT_DOUBLE_EQ(turn.zoom(), 1.0);
    }
    EXPECT_EQ(seen, QList<int>({lv::ImageOrientationRight, lv::ImageOrientationDown, lv::ImageOrientationLeft,
                                lv::ImageOrientationUp}));
    // After one turn the red third lies on top: the cut is taken where the window lies.
    turn.rotateImage();
    turn.pan(QPointF(0, 5000));  // window at the top of the shown photo
    const lv::Image avatar = turn.croppedImage();
    ASSERT_EQ(avatar.pixels().size(), QSize(100, 100));
    // At zoom 1 the window covers 200 x 200 pixels, scaled down to 100 x 100, so the red fills
    // about the upper half of the avatar. Row 10 comes from near row 20, far from the colour edge
    // at 100, so smoothing cannot mix in white and exact red can be expected.
    EXPECT_EQ(QColor(avatar.pixels().pixel(50, 10)), QColor(Qt::red));
    // The picture handed over is always 100 x 100.
    lv::albums::CutPicViewModel tiny(QSizeF(320, 568));
    // Narrower than the avatar on purpose: the cut is at most 30 pixels wide and has to be
    // enlarged to 100, not handed over as it is.
    tiny.setHeadPic(solid(30, 90));
    lv::Image got;
    QObject::connect(&tiny, &lv::albums::CutPicViewModel::imageSelected, [&](const lv::Image& i) { got = i; });
    tiny.makeSure();
    EXPECT_EQ(got.pixels().size(), QSize(100, 100));
}

// ---- the pager ---------------------------------------------------------------------------

TEST(PhotoLargeViewModel, PagesLabelAndPick)
{
    lv::albums::PhotoLargeViewModel m;
    QStringList photos;
    for (int i = 0; i < 12; ++i) photos << QString::number(i);
    // Pages count from 0 and the label from 1, so page 4 of 12 reads 5/12.
    m.setPhotoSource(photos, 4);
    EXPECT_EQ(m.labelText(), "5/12");
    int picked = -1, closed = 0;
    QObject::connect(&m, &lv::albums::PhotoLargeViewModel::selectedPhoto, [&](int i) { picked = i; });
    QObject::connect(&m, &lv::albums::PhotoLargeViewModel::removeLargeView, [&] { ++closed; });
    // The offset is 2710, and 2710 / 320 is about 8.47, which belongs to page 8: a page dragged
    // less than half way still counts as the current one.
    EXPECT_EQ(lv::albums::PhotoLargeViewModel::pageAt(320 * 8 + 150, 320), 8);
    // Despite its name this sets the current page; the label and the next pick follow it.
    m.pageIndexForCurrentCell(8);
    EXPECT_EQ(m.labelText(), "9/12");
    m.selectPhoto();
    EXPECT_EQ(picked, 8);
    // Two ways out that must stay apart: selectPhoto reports the current page and does not ask for
    // the view to close, while a tap asks for closing. The count of 1 here covers both steps.
    m.tapPhoto();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(picked, 8);
}

// ---- the screens -------------------------------------------------------------------------

struct ScreenEnv {
    ScratchDir dir;
    DataSourceController workflow;
    std::unique_ptr<lv::PhotoLibraryManager> lib;
    ScreenEnv()
    {
        for (int i = 0; i < 9; ++i) writeScreenPhoto(dir.file(QString("%1.jpg").arg(i)), QSize(80, 60), Qt::blue);
        for (int i = 0; i < 3; ++i)
            writeScreenPhoto(dir.file(QString("Trip/%1.jpg").arg(i)), QSize(60, 80), Qt::darkGreen);
        // Created after the photos are written, so that its first listing already finds them.
        lib = std::make_unique<lv::PhotoLibraryManager>(dir.path(), false);
    }
};

// The collage's replacement picker: Close on the album list leaves replace
// mode, so the album screens opened later show the tray again, not "Close".
TEST(AlbumScreens, ClosingTheReplacementPickerLeavesReplaceMode)
{
    ScreenEnv env;
    env.workflow.setNivolaFaceType(FaceType::Collage);
    env.workflow.setPuzzlePhotoSelectMode(1);
    auto* home = new lv::kit::ViewController;
    lv::kit::NavigationController nav(home);
    nav.resize(320, 568);
    nav.show();
    auto* list = new lv::albums::AlbumViewController(
        new lv::albums::AlbumViewModel({env.lib.get(), &env.workflow, nullptr, nullptr, nullptr, {}}));
    // A guarded pointer, because the picker may be deleted once it has been dismissed; the
    // QPointer then turns null and does not dangle.
    QPointer<lv::kit::NavigationController> picker = new lv::kit::NavigationController(list);
    nav.present(picker, false);
    // In replace mode Close is the sole button on the right. In the makeup flow of the next test
    // there are two.
    ASSERT_EQ(list->navigationItem().right.size(), 1);
    EXPECT_EQ(list->navigationItem().right[0].title, lv::kit::tr("NavigationItem_Close"));
    list->navigationItem().right[0].action();
    // The mode has to be reset as part of the button's action, so it is checked at once; the
    // dismissal may take a few turns of the event loop and is waited for.
    EXPECT_EQ(env.workflow.puzzlePhotoSelectMode(), 0);
    EXPECT_TRUE(waitUntil([&] { return nav.presentedViewControllers().isEmpty(); }));

    auto* later = new lv::albums::AlbumViewController(
        new lv::albums::AlbumViewModel({env.lib.get(), &env.workflow, nullptr, nullptr, nullptr, {}}));
    EXPECT_FALSE(later->model()->showsCloseItem());
    // This controller was never put on a navigation stack, so nothing else would delete it.
    delete later;
}

TEST(AlbumScreens, ListAndGridShowTheLibraryWithTitlesAndAWayBack)
{
    ScreenEnv env;
    env.workflow.setNivolaFaceType(FaceType::Makeup);
    auto* list = new lv::albums::AlbumViewController(
        new lv::albums::AlbumViewModel({env.lib.get(), &env.workflow, nullptr, nullptr, nullptr, {}}));
    lv::kit::NavigationController nav(list);
    nav.resize(320, 568);
    nav.show();
    ASSERT_TRUE(waitUntil([&] { return list->model()->albums()->rowCount() == 2; }));
    EXPECT_FALSE(list->navigationItem().title.isEmpty());
    EXPECT_FALSE(list->navigationItem().left.isEmpty()) << "a way back";
    EXPECT_EQ(list->model()->albums()->groupAt(0).type, lv::PhotoGroupSavedPhotos);
    EXPECT_EQ(list->cameraButton(), nullptr) << "no camera service: no camera button";

    QString openedUrl, openedScreen;
    QObject::connect(list, &lv::albums::AlbumViewController::openScreen, [&](const lv::shell::ScreenRequest& r) {
        // The request carries the chosen album's folder path in its title field. The grid screen
        // is given the path and works out the shown title from it.
        openedUrl = r.title;
        openedScreen = r.screen;
    });
    // Row 0 is the saved photos, so row 1 is Trip. No router is connected here: the request is
    // recorded and no screen opens.
    list->model()->chooseAlbum(1);
    EXPECT_EQ(openedUrl, env.dir.file("Trip"));
    // Outside the tray flows the bar's second right button opens the own album.
    ASSERT_EQ(list->navigationItem().right.size(), 2);
    list->navigationItem().right[1].action();
    EXPECT_EQ(openedScreen, "TamAlbumViewController");

    // An empty album path means the saved photos. That gives the nine photos of the root, without
    // the three in Trip, and the translated camera roll title in place of a folder name.
    auto* grid = new lv::albums::PhotosInAlbumViewController(
        new lv::albums::PhotosInAlbumViewModel({}, {env.lib.get(), &env.workflow, nullptr, nullptr, nullptr}));
    nav.push(grid, false);
    ASSERT_TRUE(waitUntil([&] { return grid->model()->isLoaded(); }));
    EXPECT_EQ(grid->model()->grid()->photoCount(), 9);
    EXPECT_EQ(grid->navigationItem().title, lv::kit::tr("album_camera_roll"));
    EXPECT_FALSE(grid->navigationItem().left.isEmpty());
    EXPECT_FALSE(grid->navigationItem().right.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return grid->thumbnails()->isCached(grid->model()->grid()->allPhotos()[0].path); }));
    // The first thumbnail lies under its frame in the first row.
    const QModelIndex firstRow = grid->model()->grid()->index(1);
    const QRect r = grid->gridView()->visualRect(firstRow);
    const auto at = grid->photoAt(r.topLeft() + QPoint(10, 10));
    EXPECT_EQ(at, qMakePair(0, 0));

    // Long press, large view, tap closes it.
    grid->longPressPhoto(0, 5);
    ASSERT_NE(grid->largeViewButton(), nullptr);
    EXPECT_TRUE(grid->largeViewButton()->isVisible());
    grid->showLargeView();
    ASSERT_NE(grid->largeView(), nullptr);
    EXPECT_EQ(grid->largeView()->model()->labelText(), "6/9");
    grid->removeLargeView();
    EXPECT_EQ(grid->largeView(), nullptr);
}

TEST(AlbumScreens, PickerHandsTheAvatarBackThroughTheReceiver)
{
    // Home stack presenting a picker whose receiver waits for the avatar.
    auto* home = new lv::kit::ViewController;
    lv::kit::NavigationController root(home);
    root.resize(320, 568);
    root.show();
    auto* crop = new lv::albums::CutPicViewController(new lv::albums::CutPicViewModel);
    crop->model()->setHeadPic(solid(400, 300));
    auto* picker = new lv::kit::NavigationController(crop);
    lv::albums::ImagePickReceiver receiver;
    // Attaches the receiver to the picker's navigation controller and not to the crop screen, so a
    // screen inside the picker can reach it from its stack. It is in place before the picker is
    // presented.
    lv::albums::ImagePickReceiver::attach(picker, &receiver);
    ASSERT_TRUE(root.present(picker, false));
    lv::Image got;
    QObject::connect(&receiver, &lv::albums::ImagePickReceiver::imageSelected,
                     [&](const lv::Image& i, const QString&) { got = i; });
    EXPECT_FALSE(crop->navigationItem().left.isEmpty());
    // The picture arrives during this call, which is why it is checked directly. Closing the
    // picker is waited for, as it may finish later.
    crop->makeSure();
    EXPECT_EQ(got.pixels().size(), QSize(100, 100));
    EXPECT_TRUE(waitUntil([&] { return root.presentedViewControllers().isEmpty(); }));
}

}  // namespace

// Pictures of the screens for people to look at: set LUMVI_ALBUM_SHOTS to a
// folder (and LUMVI_ALBUM_PHOTOS to a folder of photos to show; the
// pictures root is made there).
TEST(AlbumScreens, Pictures)
{
    const QString out = qEnvironmentVariable("LUMVI_ALBUM_SHOTS");
    const QString photos = qEnvironmentVariable("LUMVI_ALBUM_PHOTOS");
    // Without both folders the test is skipped and not failed, so ordinary runs need no sample
    // photos.
    if (out.isEmpty() || photos.isEmpty()) GTEST_SKIP() << "LUMVI_ALBUM_SHOTS / LUMVI_ALBUM_PHOTOS not set";
    if (!qEnvironmentVariable("LUMVI_RESOURCES").isEmpty())
        lv::kit::setResourceRoot(qEnvironmentVariable("LUMVI_RESOURCES"));
    if (!qEnvironmentVariable("LUMVI_LANG").isEmpty()) lv::kit::setLanguage(qEnvironmentVariable("LUMVI_LANG"));
    QDir().mkpath(out);
    // The condition is never true, so the wait runs its full 0.6 while events are still handled.
    // That gives thumbnails loaded in the background and layout changes time to arrive before the
    // widget is grabbed.
    auto shoot = [&](QWidget* w, const QString& name) {
        lv::test::waitUntil([] { return false; }, 0.6);
        w->grab().save(out + "/" + name + ".png");
    };
    lv::PhotoLibraryManager lib(photos, false);
    DataSourceController workflow;
    lv::collage::PhotoTrayModel tray(&workflow);
    // Supplies a camera that may be used, because the album list leaves out its camera button when
    // it has no camera service.
    struct Camera : lv::shell::CameraAccess {
        bool canAccessCamera() const override { return true; }
    } camera;
    for (FaceType type : {FaceType::Makeup, FaceType::Collage}) {
        workflow.setNivolaFaceType(type);
        const QString tag = type == FaceType::Makeup ? "makeup" : "collage";
        auto* list = new lv::albums::AlbumViewController(
            new lv::albums::AlbumViewModel({&lib, &workflow, nullptr, nullptr, &camera, {}}),
            type == FaceType::Collage ? &tray : nullptr);
        lv::kit::NavigationController nav(list);
        nav.resize(320, 568);
        nav.show();
        waitUntil([&] { return list->model()->isLoaded(); });
        shoot(&nav, "album_list_" + tag);
        auto* grid = new lv::albums::PhotosInAlbumViewController(
            new lv::albums::PhotosInAlbumViewModel(
                {}, {&lib, &workflow, nullptr, &camera, type == FaceType::Collage ? &tray : nullptr}),
            type == FaceType::Collage ? &tray : nullptr);
        nav.push(grid, false);
        waitUntil([&] { return grid->model()->isLoaded(); });
        // Five picks stay below the collage limit of six, so no message about a full tray gets
        // into the picture. Each pick is decoded before the next begins, since the model handles a
        // pick in the background.
        if (type == FaceType::Collage)
            for (int i = 0; i < 5 && i < grid->model()->grid()->photoCount(); ++i) {
                grid->model()->pickAt(i);
                waitUntil([&] { return !grid->model()->isBusy(); });
            }
        shoot(&nav, "album_grid_" + tag);
        if (type == FaceType::Makeup) {
            // The min keeps the index at 0 when the library has a single photo.
            grid->longPressPhoto(0, std::min(1, grid->model()->grid()->photoCount() - 1));
            shoot(&nav, "album_grid_longpress");
            grid->showLargeView();
            shoot(&nav, "album_large");
            grid->removeLargeView();
        }
    }
    // The avatar crop on the first photo.
    const auto all = lib.photos(lib.savedPhotosUrl());
    // Stops here when the folder has no photos, because first() must not be called on an empty
    // list.
    ASSERT_FALSE(all.isEmpty());
    auto* crop = new lv::albums::CutPicViewController(new lv::albums::CutPicViewModel);
    crop->model()->setHeadPic(lv::PhotoLibraryManager::decodeFitted(all.first().path, QSize(2000, 2000)));
    lv::kit::NavigationController nav(crop);
    nav.resize(320, 568);
    nav.show();
    shoot(&nav, "album_crop");
    crop->model()->rotateImage();
    // Comes after the turn on purpose: rotating sets the zoom back to 1, so the other order would
    // show the photo without the zoom.
    crop->model()->setZoom(1.6);
    shoot(&nav, "album_crop_turned");
    // The model-photo panel of the makeup flow.
    {
        // Both settings are needed. The panel is due for makeup or selfie with the model source;
        // the other source shows the plain list.
        workflow.setNivolaFaceType(FaceType::Makeup);
        workflow.setNivolaPhotoSource(DataSourceController::PhotoSource::Model);
        // value(0) gives an empty asset when Faces holds no photos, where first() would be
        // invalid. The path is captured by value below, so the callback does not depend on this
        // block's variables.
        const QString face = lib.photos(lib.root() + "/Faces").value(0).path;
        auto* panel = new lv::albums::AlbumViewController(new lv::albums::AlbumViewModel(
            {&lib, &workflow, nullptr, nullptr, &camera, [face] { return lv::Image::fromFile(face); }}));
        lv::kit::NavigationController nav3(panel);
        nav3.resize(320, 568);
        nav3.show();
        shoot(&nav3, "album_model_panel");
        // the circle keeps its ring all round, whatever the photo shows at its edge
        auto* photo = panel->findChild<QLabel*>("modelPhoto");
        ASSERT_NE(photo, nullptr);
        const QImage round = photo->pixmap().toImage();
        ASSERT_EQ(round.size(), QSize(252, 252));
        // One point near each edge, in the order right, top, left, bottom, each a pixel or two
        // inside the 252 square. The colour is checked by ranges, as smoothing along the ring
        // shifts the exact values.
        for (const QPoint at : {QPoint(250, 126), QPoint(126, 1), QPoint(1, 126), QPoint(126, 250)}) {
            const QColor c = round.pixelColor(at);
            EXPECT_TRUE(c.red() > 180 && c.green() < 175 && c.blue() > 160 && c.alpha() > 200)
                << at.x() << "," << at.y() << " " << c.name(QColor::HexArgb).toStdString();
        }
    }
    // The photo-access explanation.
    lib.setAccessDenied(true);
    workflow.setNivolaFaceType(FaceType::Beautify);
    auto* denied = new lv::albums::AlbumViewController(
        new lv::albums::AlbumViewModel({&lib, &workflow, nullptr, nullptr, nullptr, {}}));
    lv::kit::NavigationController nav2(denied);
    nav2.resize(320, 568);
    nav2.show();
    waitUntil([&] { return denied->model()->isLoaded(); });
    shoot(&nav2, "album_list_denied");
}

// The screens as the program makes them: registered with the router, routed
// on their own stack, the tray made by the workflow's hook.
TEST(AlbumScreens, RegisteredScreensOpenEachOtherThroughTheRouter)
{
    ScreenEnv env;
    lv::AppContext::Options o;
    // Keeps the settings in the scratch folder, so a run neither reads nor changes settings kept
    // elsewhere.
    o.settingsFile = env.dir.file("GlobalConfig.data");
    lv::AppContext context(o);
    lv::shell::ScreenRouter router;
    QStringList faceDetect;
    // Notes the file name and returns a blank controller. The photo flow can then be followed up
    // to the point where the next screen opens, without building the real face detection.
    router.add("FaceDetectViewController", [&](const lv::shell::ScreenRequest& r) -> lv::kit::ViewController* {
        faceDetect << r.fileName;
        return new lv::kit::ViewController;
    });
    lv::albums::registerAlbumScreens(&router, {env.lib.get(), &context, nullptr, nullptr, {}});
    DataSourceController::Hooks hooks;
    // The hook has to be in place before the collage part below asks for the tray, because the
    // workflow makes its tray through it.
    hooks.makeTray = lv::albums::trayMaker(context.workflow(), nullptr);
    context.workflow()->setHooks(hooks);

    context.workflow()->setNivolaFaceType(FaceType::Beautify);
    auto* list = qobject_cast<lv::albums::AlbumViewController*>(router.make({"AlbumViewController"}));
    ASSERT_NE(list, nullptr);
    lv::kit::NavigationController nav(list);
    nav.resize(320, 568);
    nav.show();
    ASSERT_TRUE(waitUntil([&] { return list->model()->albums()->rowCount() == 2; }));
    list->model()->chooseAlbum(1);  // "Trip"
    // Read straight after choosing the album: the grid is already on the stack then, though its
    // photos are still loading.
    auto* grid = qobject_cast<lv::albums::PhotosInAlbumViewController*>(nav.topViewController());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->navigationItem().title, "Trip");
    ASSERT_TRUE(waitUntil([&] { return grid->model()->isLoaded(); }));
    EXPECT_EQ(grid->model()->grid()->photoCount(), 3);
    // The photo is decoded first and the router is called afterwards, hence the wait. The stack
    // then holds the album list, the grid and the blank face detection screen.
    grid->tapPhoto(0, 0);
    ASSERT_TRUE(waitUntil([&] { return !faceDetect.isEmpty(); }));
    EXPECT_EQ(nav.viewControllers().size(), 3);

    // The collage flow: the workflow's tray is the screens' tray.
    context.workflow()->setNivolaFaceType(FaceType::Collage);
    lv::collage::PhotoTrayModel* tray = lv::albums::trayOf(context.workflow());
    ASSERT_NE(tray, nullptr);
    lv::shell::ScreenRequest r("PhotosInAlbumViewController");
    // The folder path travels in the title, just as the album list sends it.
    r.title = env.dir.file("Trip");
    auto* collageGrid = qobject_cast<lv::albums::PhotosInAlbumViewController*>(router.make(r));
    ASSERT_NE(collageGrid, nullptr);
    nav.push(collageGrid, false);
    ASSERT_NE(collageGrid->trayView(), nullptr);
    EXPECT_TRUE(collageGrid->trayView()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return collageGrid->model()->isLoaded(); }));
    // Counts on the tray fetched from the workflow. If the grid had been given a tray of its own,
    // the photo would land there and this count would stay 0.
    collageGrid->tapPhoto(0, 1);
    ASSERT_TRUE(waitUntil([&] { return tray->count() == 1; }));

    // The camera roll for the shell's picker: the root's photos.
    lv::albums::LibraryCameraRoll roll(env.lib.get());
    QStringList groups;
    // Results other than a group are skipped. The root alone is reported as a group and Trip is
    // not, and the groups are there when enumerate returns.
    roll.enumerate([&](lv::shell::CameraRoll::Result res, const QString& g) {
        if (res == lv::shell::CameraRoll::Result::Group) groups << g;
    });
    EXPECT_EQ(groups, QStringList({env.lib->root()}));
    auto* crop = router.make([] {
        lv::shell::ScreenRequest c("CutPicViewController");
        c.photo = solid(300, 200);
        return c;
    }());
    EXPECT_NE(qobject_cast<lv::albums::CutPicViewController*>(crop), nullptr);
    // The router hands over a new controller that was not pushed onto a stack, so the caller has
    // to delete it.
    delete crop;
}

TEST(AlbumViewModel, ReloadRulesPanelAndWaysOut)
{
    ScreenEnv env;
    lv::AppContext::Options o;
    o.settingsFile = env.dir.file("GlobalConfig.data");
    lv::AppContext context(o);
    DataSourceController* workflow = context.workflow();
    RecordingAnalytics analytics;
    auto face = [] { return solid(50, 60); };
    lv::albums::AlbumViewModel model({env.lib.get(), workflow, context.settings(), &analytics, nullptr, face});
    bool onTop = false;
    // The model asks at the moment a change arrives whether its screen is on top. Switching onTop
    // later in the test is therefore enough to change how it reacts.
    model.setOnTopQuery([&] { return onTop; });
    model.viewDidLoad();
    model.viewWillAppear();
    ASSERT_TRUE(waitUntil([&] { return model.isLoaded(); }));
    EXPECT_EQ(model.albums()->rowCount(), 2);

    // A change while another screen is on top waits for the next appearance.
    writeScreenPhoto(env.dir.file("New/1.jpg"));
    // A change without details can concern any album, so the list has to be read again as a whole.
    env.lib->postChange(std::nullopt);
    // Delivers the posted change. With the screen not on top, the model sets needReload and leaves
    // the rows alone.
    lv::test::processPostedEvents();
    EXPECT_TRUE(model.needReload());
    // The flag is cleared as soon as the reload is started, while the third row, for New, arrives
    // later. That is why the flag is checked directly and the row count is waited for.
    model.viewWillAppear();
    EXPECT_FALSE(model.needReload());
    ASSERT_TRUE(waitUntil([&] { return model.albums()->rowCount() == 3; }));
    // On top: at once.
    onTop = true;
    QDir(env.dir.file("New")).removeRecursively();
    env.lib->postChange(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return model.albums()->rowCount() == 2; }));

    // The model panel: only for the model photo source with makeup or selfie;
    // either button turns the guide key off.
    struct PanelCase {
        FaceType type;
        DataSourceController::PhotoSource source;
        bool due;
    };
    for (const PanelCase& c : {PanelCase{FaceType::Makeup, DataSourceController::PhotoSource::Model, true},
                               PanelCase{FaceType::Selfie, DataSourceController::PhotoSource::Model, true},
                               PanelCase{FaceType::Beautify, DataSourceController::PhotoSource::Model, false},
                               PanelCase{FaceType::Makeup, DataSourceController::PhotoSource::Album, false}}) {
        workflow->setNivolaFaceType(c.type);
        workflow->setNivolaPhotoSource(c.source);
        EXPECT_EQ(model.modelPanelDue(), c.due) << int(c.type);
    }
    workflow->setNivolaFaceType(FaceType::Makeup);
    workflow->setNivolaPhotoSource(DataSourceController::PhotoSource::Model);
    // Turned on first, so the false read after using the model photo proves that the button
    // cleared it.
    context.settings()->setValue<kMakeupGuide>(true);
    model.viewWillAppear();
    lv::shell::ScreenRequest opened;
    QObject::connect(&model, &lv::albums::AlbumViewModel::openScreen,
                     [&](const lv::shell::ScreenRequest& r) { opened = r; });
    model.useModelPhoto();
    EXPECT_EQ(opened.screen, "FaceDetectViewController");
    EXPECT_EQ(opened.photo.pixels().size(), QSize(50, 60));
    EXPECT_FALSE(context.settings()->value<kMakeupGuide>());
    // The whole list is compared, so this also shows that loading, reloading and the panel queries
    // before it logged nothing.
    EXPECT_EQ(analytics.events, QStringList({"makeup_usexiaoduo:1"}));
    // Turned on again, because the first button has just cleared it and the check on the second
    // would otherwise pass without any work being done.
    context.settings()->setValue<kMakeupGuide>(true);
    bool rolled = false;
    QObject::connect(&model, &lv::albums::AlbumViewModel::openCameraRoll, [&] { rolled = true; });
    model.removeModelPanel(true);
    EXPECT_TRUE(rolled);
    EXPECT_FALSE(context.settings()->value<kMakeupGuide>());
    // Leaving the panel for the camera roll also switches the source from Model to Album, so the
    // panel is no longer due at the next appearance.
    EXPECT_EQ(workflow->nivolaPhotoSource(), DataSourceController::PhotoSource::Album);

    // Back: the pickers of features that asked for a photo close, the others go home.
    struct BackCase {
        FaceType type;
        int mode;
        lv::albums::AlbumViewModel::Leave leave;
    };
    using L = lv::albums::AlbumViewModel::Leave;
    for (const BackCase& c : {BackCase{FaceType::Makeup, 0, L::Home}, BackCase{FaceType::Selfie, 0, L::Dismiss},
                              BackCase{FaceType::Collage, 1, L::Dismiss}, BackCase{FaceType::Collage, 0, L::Home},
                              BackCase{FaceType::Avatar, 0, L::Dismiss}}) {
        workflow->setNivolaFaceType(c.type);
        workflow->setPuzzlePhotoSelectMode(c.mode);
        // backAction also sets the selection mode back to 0, so the answer has to be worked out
        // from the mode before the reset. Calling it twice for a collage replacement would give
        // Dismiss and then Home, so keep the result and do not ask again.
        EXPECT_EQ(model.backAction(), c.leave) << int(c.type);
        EXPECT_EQ(workflow->puzzlePhotoSelectMode(), 0);
    }
}
