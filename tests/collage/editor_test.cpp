// The collage editor: its view model over the real library (start style,
// builds, the style panel, downloads, cell edits, save) and its screen built
// offscreen once (hit tests by shape, the swap by drag, the cell menu).
#include "collage_fixture.h"

#include "editor/PathClipView.h"
#include "editor/PuzzleViewController.h"
#include "editor/PuzzleViewModel.h"
#include "manager/PuzzleManagerViewController.h"

#include "kit/Assets.h"

#include <QDir>
#include <QSignalSpy>

using namespace collagetest;
using namespace lv::collage;

namespace {

// One flat colour per photo lets a single pixel tell which photo sits in a cell.
QImage photo(QColor c, int w = 400, int h = 300)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

class EditorTest : public CollageTest {
protected:
    void SetUp() override
    {
        CollageTest::SetUp();
        tray = {photo(Qt::red), photo(Qt::green), photo(Qt::blue)};
        // The library asks for the number of tray photos separately from the editor's tray, so
        // this must match the size of the list above.
        trayCount = 3;
    }
    // Needs makeManager to have run, since the model is handed the library's plain pointer. The
    // model reads and swaps the tray through callbacks, so tests see its changes directly in tray.
    std::unique_ptr<PuzzleViewModel> makeModel()
    {
        PuzzleViewModel::Services s;
        s.library = manager.get();
        s.settings = settings.get();
        s.trayPhotos = [this] { return tray; };
        s.exchangeTrayPhotos = [this](int a, int b) { tray.swapItemsAt(a, b); };
        s.analytics = [this](const QString& e, const QString& l) { analytics << e + ":" + l; };
        return std::make_unique<PuzzleViewModel>(s);
    }
    bool waitBuilt(PuzzleViewModel& vm)
    {
        // The loading mode alone is not enough, because an editor that found no style also ends in
        // None. After a change of style the old description is still set, so tests that switch
        // styles wait for the new id or the layout instead.
        return lv::test::waitUntil([&] { return vm.description() && vm.loadingMode() == LoadingMode::None; });
    }
    QList<QImage> tray;
    QStringList analytics;
};

TEST_F(EditorTest, StartsWithTheStartStyleAndSavesA720x960Collage)
{
    makeManager();
    auto vm = makeModel();
    vm->start();
    ASSERT_TRUE(waitBuilt(*vm));
    EXPECT_EQ(vm->style().value("id").toLongLong(), collagebundle::kStartStyleId);
    EXPECT_EQ(vm->photoArray().size(), 3);
    EXPECT_EQ(vm->styleCategoryIndex(), 0);
    EXPECT_EQ(vm->styles()->rowCount(), 2);
    QSignalSpy saved(vm.get(), &PuzzleViewModel::saved);
    const QImage out = vm->save();
    ASSERT_EQ(out.size(), QSize(720, 960));
    EXPECT_FALSE(out.hasAlphaChannel());
    // The signal is counted without running the event loop, so it has to be emitted inside save()
    // itself.
    EXPECT_EQ(saved.count(), 1);
    // Event and label are joined with a colon by the fixture. Comparing the whole list also proves
    // that nothing else was reported since the start.
    EXPECT_EQ(analytics, QStringList{"pintu_save:1021001"});
    // The first cell (a rectangle at the top) shows the first photo.
    EXPECT_EQ(out.pixelColor(360, 200), QColor(Qt::red));
}

TEST_F(EditorTest, WithoutAStartStyleTheEditorSaysSoInsteadOfLoadingForEver)
{
    // The library has no category with this id, so start() finds no style to build.
    settings->setValue<kPuzzleCurrentStyleCategoryKey>(999);
    makeManager();
    auto vm = makeModel();
    vm->start();
    EXPECT_EQ(vm->loadingMode(), LoadingMode::None);
    EXPECT_EQ(vm->noStyleMessage(), "puzzle_no_style");
    EXPECT_TRUE(vm->save().isNull());

    // The same when the library was still being read when the editor started.
    manager.reset();
    auto s = services();
    // With the copy flag set and no archive at this path, the library has nothing to unpack and
    // comes up empty. It is built by hand because makeManager would use the normal seed archive.
    s.seedArchive = scratch.path() + "/none.zip";
    settings->setValue<kPuzzleNeedCopyResourceV1_2>(true);
    manager = std::make_unique<PuzzleManager>(s);
    auto vm2 = makeModel();
    // Started before the wait below, so the editor meets a library that may still be reading and
    // has to learn later that there is nothing to show.
    vm2->start();
    ASSERT_TRUE(lv::test::waitUntil([&] { return manager->isInitialized(); }));
    lv::test::processPostedEvents();
    // An empty library posts no "Initialized"; the editor still ends its loading.
    EXPECT_EQ(vm2->loadingMode(), LoadingMode::None);
    EXPECT_EQ(vm2->noStyleMessage(), "puzzle_no_style");
}

TEST_F(EditorTest, SwapRotateAndReplaceKeepIndicesInBounds)
{
    makeManager();
    auto vm = makeModel();
    vm->start();
    ASSERT_TRUE(waitBuilt(*vm));
    // Cells 0 and 2 trade photos, so the order red, green, blue becomes blue, green, red. An index
    // out of range, or the same index twice, is refused with false.
    EXPECT_TRUE(vm->exchange(0, 2));
    EXPECT_EQ(vm->photoArray()[0].pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(tray[0].pixelColor(0, 0), QColor(Qt::blue));  // the tray follows
    EXPECT_FALSE(vm->exchange(0, 3));
    EXPECT_FALSE(vm->exchange(-1, 0));
    EXPECT_FALSE(vm->exchange(1, 1));
    // Four quarter turns bring the orientation back to 0, and the next turn from 0 gives 3. The
    // codes therefore do not count upwards with each turn.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(vm->rotate(1));
    EXPECT_EQ(vm->cellViews()[1].orientation, 0);
    EXPECT_TRUE(vm->rotate(1));
    EXPECT_EQ(vm->cellViews()[1].orientation, 3);
    EXPECT_FALSE(vm->rotate(7));
    EXPECT_TRUE(vm->replace(1, photo(Qt::yellow)));
    EXPECT_FALSE(vm->replace(5, photo(Qt::yellow)));
    // A new photo starts unturned: the 3 left by the last rotation is cleared, and the refused
    // replace of cell 5 changed nothing.
    EXPECT_EQ(vm->cellViews()[1].orientation, 0);
    // A row beyond the panel's list does nothing.
    vm->selectStyleRow(99);
    vm->selectStyleRow(-1);
    EXPECT_EQ(vm->style().value("id").toLongLong(), collagebundle::kStartStyleId);
}

TEST_F(EditorTest, DownloadingAStyleFromThePanelThenCancellingRestoresThePreviousStyle)
{
    const QByteArray package = collagebundle::makeStylePackage();
    QVariantMap reply = collagebundle::catalogueReply("{BASE}", package);
    // Qt's variant containers are values, so each level is copied out, changed and written back
    // into its parent. Leaving out one of the write-backs would serve the unchanged record.
    QVariantList list = reply.value("list").toList();
    QVariantMap cat = list[0].toMap();
    QVariantList items = cat.value("items").toList();
    QVariantMap rec = items[2].toMap();
    rec["ispromotion"] = true;  // listed in the panel although not downloaded
    items[2] = rec;
    cat["items"] = items;
    list[0] = cat;
    reply["list"] = list;
    server.serveTemplates(reply);
    // The delayed answer keeps the download running long enough for the test to see the
    // Downloading mode and cancel it.
    server.serveFile("1021003.zip", package, 3.0);
    makeManager();
    auto vm = makeModel();
    vm->start();
    ASSERT_TRUE(waitBuilt(*vm));
    const int row = vm->styles()->rowOf(collagebundle::kPackageStyleId);
    ASSERT_EQ(row, 0);  // promotions first
    vm->selectStyleRow(row);
    // The chosen style becomes current at once, before its package has arrived. The cancel
    // therefore has to put the earlier style back.
    EXPECT_EQ(vm->style().value("id").toLongLong(), collagebundle::kPackageStyleId);
    ASSERT_TRUE(lv::test::waitUntil([&] { return vm->loadingMode() == LoadingMode::Downloading; }));
    vm->cancelDownload();
    ASSERT_TRUE(lv::test::waitUntil([&] { return vm->loadingMode() == LoadingMode::None; }));
    EXPECT_EQ(vm->style().value("id").toLongLong(), collagebundle::kStartStyleId);

    // Downloaded this time: built with the new style.
    server.serveFile("1021003.zip", package);
    // The row is looked up again instead of reusing the earlier number, as the panel's order
    // depends on what the library holds at the moment.
    vm->selectStyleRow(vm->styles()->rowOf(collagebundle::kPackageStyleId));
    // The start style's description is still there, so only the id shows that the build of the new
    // style has finished.
    ASSERT_TRUE(lv::test::waitUntil(
        [&] { return vm->description() && vm->description()->id == collagebundle::kPackageStyleId; }, 20));
    EXPECT_EQ(settings->value<kPuzzleCurrentStyleKey>(), collagebundle::kPackageStyleId);
}

TEST_F(EditorTest, ScreenRoutesTouchesByShapeAndSwapsByDrag)
{
    makeManager();
    // The model is released because the controller takes a plain pointer; the unique_ptr would
    // otherwise delete it at the end of this line.
    auto* vc = new PuzzleViewController(makeModel().release());
    vc->resize(320, 524);
    vc->show();
    // No navigation drives the screen in this test, so the appearance call that normally comes
    // with it is made by hand.
    vc->viewWillAppear(false);
    ASSERT_TRUE(waitBuilt(*vc->model()));
    // Lets queued layout work run, so that the canvas and its cells exist before they are used.
    lv::test::processPostedEvents();
    ASSERT_TRUE(vc->canvas());
    PathClipImageView* top = vc->cell(0);
    PathClipImageView* circle = vc->cell(1);
    ASSERT_TRUE(top && circle);
    // The mask cell's corner lies outside its disc: it belongs to no cell.
    const QPointF corner = circle->pos() + QPointF(3, 3);
    // The corner is inside the cell's rectangle, so a hit test by rectangle would answer 1 here.
    // For a disc filling a square box, the point (3, 3) lies outside it once the box is wider than
    // about 20.5.
    EXPECT_EQ(vc->cellAt(corner), -1);
    const QPointF centre = circle->pos() + QPointF(circle->width() / 2.0, circle->height() / 2.0);
    EXPECT_EQ(vc->cellAt(centre), 1);
    // A tap opens the menu, a second tap closes it.
    vc->tapAt(centre);
    EXPECT_TRUE(vc->isMenuShown());
    vc->tapAt(centre);
    EXPECT_FALSE(vc->isMenuShown());
    // Drag the top photo onto the circle: the two swap.
    vc->pickUp(0);
    // A drag is three calls in order: pickUp names the start cell, dragTo moves the photo, and
    // drop swaps with the cell under the last position.
    vc->dragTo(centre);
    vc->drop();
    EXPECT_EQ(vc->model()->photoArray()[0].pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(vc->model()->photoArray()[1].pixelColor(0, 0), QColor(Qt::red));
    // Dropped on the start cell: nothing changes.
    vc->pickUp(0);
    // With no dragTo in between, the photo is still over its own cell.
    vc->drop();
    EXPECT_EQ(vc->model()->photoArray()[0].pixelColor(0, 0), QColor(Qt::green));
    // Deleted inside the test, because the screen and its model use the library that TearDown
    // destroys.
    delete vc;
}

}  // namespace

namespace {

// With LUMVI_COLLAGE_SHOTS=<folder>, writes the editor and the style manager
// as a user sees them, for people to look at (nothing is checked).
TEST_F(EditorTest, ScreensForPeopleToLookAt)
{
    const QString out = qEnvironmentVariable("LUMVI_COLLAGE_SHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "LUMVI_COLLAGE_SHOTS not set";
    lv::kit::setResourceRoot(lv::kit::defaultResourceRoot());
    lv::kit::setLanguage("en");
    // The run needs the sample pictures of the scikit-image package at this path.
    const QString data = "/usr/lib/python3/dist-packages/skimage/data/";
    tray = {fitImage(QImage(data + "astronaut.png")), fitImage(QImage(data + "coffee.png")),
            fitImage(QImage(data + "chelsea.png"))};
    server.serveTemplates(collagebundle::catalogueReply("{BASE}", collagebundle::makeStylePackage()));
    server.serveFile("1021003.zip", collagebundle::makeStylePackage());
    QTemporaryDir packages;
    ASSERT_TRUE(collagebundle::writePackages(packages.path()));
    // Serves both preview sizes for the counts 2 to 6 under names such as thumb_1021003_2.jpg,
    // which is where the style manager's pictures come from.
    for (int n = 2; n <= 6; ++n)
        for (const QString& kind : {QString("thumb"), QString("bigthumb")}) {
            const QString name = QString("%1_1021003_%2.jpg").arg(kind).arg(n);
            QFile f(packages.path() + "/collage/" + name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            server.serveFile(name, f.readAll());
        }
    makeManager();
    auto* vc = new PuzzleViewController(makeModel().release());
    vc->resize(320, 524);
    vc->show();
    vc->viewWillAppear(false);
    ASSERT_TRUE(waitBuilt(*vc->model()));
    lv::test::processPostedEvents();
    // grab() paints the widget into a pixmap, so each picture shows the state at that moment; the
    // order of the steps below decides what is in it.
    vc->grab().save(out + "/editor.png");
    vc->model()->styleCategoryClicked(0);
    lv::test::processPostedEvents();
    vc->grab().save(out + "/editor_panel.png");
    vc->tapAt(vc->cell(0)->pos() + QPointF(40, 40));
    vc->grab().save(out + "/editor_menu.png");
    auto* screen = new PuzzleManagerViewController(new PuzzleManagerViewModel({manager.get(), settings.get(), 3}, 0),
                                                   manager.get());
    screen->resize(320, 568);
    screen->show();
    // The condition never holds, so the call lasts its full time limit and the replies can come in
    // meanwhile.
    lv::test::waitUntil([] { return false; }, 1.0);  // thumbnails arrive
    screen->grab().save(out + "/manager.png");
    screen->showLargeView(0);
    screen->grab().save(out + "/largeview.png");
    vc->model()->save().save(out + "/saved.png");
    delete screen;
    delete vc;
}

}  // namespace

namespace {

TEST_F(EditorTest, OnlyTheLatestBuildIsLaidOut)
{
    makeManager();
    auto vm = makeModel();
    // The spy is attached before start(), so a layout from the first build would be counted as
    // well.
    QSignalSpy laid(vm.get(), &PuzzleViewModel::layoutChanged);
    vm->start();
    // A second style right after: the first build's result is dropped.
    const QVariantMap second = style(collagebundle::kSecondStyleId);
    // Opens the category so that the panel's list holds the row to select. There is no wait
    // between start() and the selection, which lets the second build overtake the first.
    vm->changeStyleCategory(0);
    vm->selectStyleRow(vm->styles()->rowOf(collagebundle::kSecondStyleId));
    ASSERT_TRUE(lv::test::waitUntil([&] { return vm->loadingMode() == LoadingMode::None; }));
    // Gives a late result of the first build the chance to arrive, so that a count of one means it
    // was really dropped.
    lv::test::processPostedEvents();
    EXPECT_EQ(laid.count(), 1);
    ASSERT_TRUE(vm->description());
    EXPECT_EQ(vm->description()->id, collagebundle::kSecondStyleId);
    EXPECT_FALSE(second.isEmpty());
}

}  // namespace

namespace {

TEST_F(EditorTest, TheLongPressGuideShowsOncePerInstallation)
{
    makeManager();
    auto vm = makeModel();
    // Asking for the guide also uses it up: the first call answers true and clears the setting.
    // The answer lives in the settings and not in the model, which is why a second model gets
    // false too.
    EXPECT_TRUE(vm->takeLongPressGuide());
    EXPECT_FALSE(settings->value<kPuzzleLongPressTip>());
    EXPECT_FALSE(vm->takeLongPressGuide());
    EXPECT_FALSE(makeModel()->takeLongPressGuide());
}

}  // namespace

namespace {

TEST_F(EditorTest, PanelListsPromotionsThenTheLatestDownloaded)
{
    // With the copy turned off, the library reads the files written below instead of unpacking the
    // seed archive over them. They must be in place before makeManager.
    settings->setValue<kPuzzleNeedCopyResourceV1_2>(false);
    settings->setValue<kPuzzleResourceVersion>(1);
    QDir().mkpath(root);
    auto st = [](qint64 id, bool promo) {
        return QVariantMap{
            {"id", id}, {"name", QString::number(id)}, {"packagename", "http://h/p.zip"}, {"ispromotion", promo}};
    };
    const QVariantList cats{
        QVariantMap{{"id", 102},
                    {"name", "classic"},
                    {"items", QVariantList{st(1, false), st(2, false), st(3, true), st(4, false)}}}};
    ASSERT_TRUE(lv::test::writeFile(root + "/styleCategories.json", QJsonDocument::fromVariant(cats).toJson()));
    // Maps style ids to download times, with the ids as text because JSON keys are strings.
    ASSERT_TRUE(lv::test::writeFile(root + "/stylesExtension.json",
                                    QJsonDocument::fromVariant(QVariantMap{{"1", 100.0}, {"2", 200.0}}).toJson()));
    makeManager();
    auto vm = makeModel();
    vm->start();
    vm->changeStyleCategory(0);
    QList<qint64> ids;
    for (const QVariant& v : vm->styles()->items()) ids << v.toMap().value("id").toLongLong();
    // Style 3 leads as a promotion although it has no download time. Then come 2 (200) and 1
    // (100), latest first, and 4 is left out because it is neither promoted nor downloaded.
    EXPECT_EQ(ids, (QList<qint64>{3, 2, 1}));
}

}  // namespace

TEST_F(EditorTest, ANewLibraryVersionRefreshesThePanelsLastRow)
{
    makeManager();
    auto vm = makeModel();
    vm->start();
    ASSERT_TRUE(waitBuilt(*vm));
    vm->changeStyleCategory(0);
    const int rows = vm->styles()->rowCount();
    ASSERT_GT(rows, 0);
    QSignalSpy changed(vm->styles(), &QAbstractItemModel::dataChanged);
    // Clearing this flag makes tryUpdate do a new check instead of taking the library as current.
    settings->setValue<kCurrentPuzzleLibraryChecked>(false);  // the content sync saw a newer version
    manager->tryUpdate();
    ASSERT_TRUE(lv::test::waitUntil([&] { return !manager->isUpdating(); }));
    ASSERT_GE(changed.size(), 1);
    // The two arguments of dataChanged are the first and last changed index. Both being rows - 1
    // means that this one row is refreshed and not the whole list.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), rows - 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), rows - 1);
}
