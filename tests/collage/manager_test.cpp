// The style manager screen and the large preview: listing rules, tabs and
// their "new" marks, rows checked against the current list, the preview's
// arrows and controls, the colour button.
#include "collage_fixture.h"

#include "kit/Assets.h"
#include "largeview/PuzzleLargeView.h"
#include "largeview/ZNColorButton.h"
#include "manager/PuzzleManagerViewController.h"
#include "manager/PuzzleManagerViewModel.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

using namespace collagetest;
using namespace lv::collage;

namespace {

class ManagerTest : public CollageTest {
protected:
    std::unique_ptr<PuzzleManagerViewModel> makeModel(int photos = 3)
    {
        return std::make_unique<PuzzleManagerViewModel>(
            PuzzleManagerViewModel::Services{manager.get(), settings.get(), photos}, 0);
    }
    void serveUpdate()
    {
        server.serveTemplates(collagebundle::catalogueReply("{BASE}", collagebundle::makeStylePackage()));
        server.serveFile("1021003.zip", collagebundle::makeStylePackage());
    }
};

QVariantMap st(qint64 id, QVariant templates, int publish, int expired = 0, bool package = false, bool promo = false)
{
    QVariantMap m{{"id", id}, {"publishdate", publish}, {"expireddate", expired}, {"ispromotion", promo}};
    if (templates.isValid()) m["templatelist"] = templates;
    if (package) m["packagename"] = "http://h/p.zip";
    return m;
}

TEST_F(ManagerTest, ListingFiltersByPhotoCountAndOrders)
{
    makeManager();
    const QVariantList items{
        st(1, QVariantList{2, 4}, 20260101),          // does not fit 3
        st(2, QVariantList{}, 20260101),              // empty list: not listed with photos in the tray
        st(3, QVariant(), 20260314),                  // installed, published today
        st(4, QVariant(), 20260313, 0, true),         // needs a download, published yesterday
        st(5, QVariant(), 20260314, 20261231),        // installed, same day, expiring
        st(6, QVariant(), 20260101, 0, false, true),  // promotion: never offered here
    };
    auto ids = [](const QVariantList& l) {
        QList<qint64> out;
        for (const QVariant& v : l) out << v.toMap().value("id").toLongLong();
        return out;
    };
    EXPECT_EQ(ids(PuzzleManagerViewModel::listedStyles(items, *manager, 3)), (QList<qint64>{4, 5, 3}));
    // An empty tray lists every non-promotion style.
    EXPECT_EQ(ids(PuzzleManagerViewModel::listedStyles(items, *manager, 0)), (QList<qint64>{4, 5, 3, 1, 2}));
}

TEST_F(ManagerTest, TabsNewMarksAndRowsAfterAnUpdate)
{
    serveUpdate();
    makeManager();
    ASSERT_EQ(settings->value<kPuzzleStyleNewTag>(), (QVariantMap{{"102", 1.0}}));
    auto vm = makeModel();
    EXPECT_EQ(vm->styleCategoryIndex(), 0);
    EXPECT_FALSE(vm->categoryIsNew(0));  // the open tab is never marked
    EXPECT_EQ(vm->styles()->rowCount(), 3);
    EXPECT_EQ(vm->styles()->items()[0].toMap().value("id").toLongLong(), collagebundle::kPackageStyleId);
    vm->styleCategoryClicked(0);
    EXPECT_TRUE(settings->value<kPuzzleStyleNewTag>().isEmpty());
    // Rows outside the list do nothing; an installed style is applied.
    QSignalSpy apply(vm.get(), &PuzzleManagerViewModel::applyStyle);
    vm->downloadStyle(7);
    vm->downloadStyle(-1);
    EXPECT_EQ(apply.count(), 0);
    vm->downloadStyle(1);
    ASSERT_EQ(apply.count(), 1);
    EXPECT_EQ(apply[0][1].toLongLong(), 102);
    // A style needing a download starts it, and the row follows its progress.
    QSignalSpy started(vm.get(), &PuzzleManagerViewModel::downloadStarted);
    vm->downloadStyle(0);
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(lv::test::waitUntil([&] { return count(kPuzzleDownloadFinished) == 1; }, 20));
    EXPECT_EQ(vm->styles()->data(vm->styles()->index(0), StyleGridModel::StateRole).toInt(), 0);
}

TEST_F(ManagerTest, LargeViewArrowsAndControls)
{
    serveUpdate();
    makeManager();
    auto* screen = new PuzzleManagerViewController(makeModel().release(), manager.get());
    screen->resize(320, 568);
    screen->show();
    screen->showLargeView(0);
    PuzzleLargeView* large = screen->largeView();
    ASSERT_TRUE(large);
    EXPECT_FALSE(large->leftArrowShown());
    EXPECT_TRUE(large->rightArrowShown());
    large->showNextLargeImage();
    large->showNextLargeImage();
    large->showNextLargeImage();  // stays on the last page
    EXPECT_EQ(large->currentIndex(), 2);
    EXPECT_TRUE(large->leftArrowShown());
    EXPECT_FALSE(large->rightArrowShown());
    EXPECT_EQ(large->mainControl()->text(), lv::kit::tr("puzzle_apply_template"));
    large->showPreviousLargeImage();
    large->showPreviousLargeImage();
    EXPECT_EQ(large->mainControl()->text(), lv::kit::tr("puzzle_manager_to_download_template"));
    EXPECT_FALSE(large->failureShown());
    screen->showLargeView(99);  // outside the list: nothing
    delete screen;
}

TEST_F(ManagerTest, LargeViewLoadsItsPreviewFillsTheProgressAndPagesByDrag)
{
    serveUpdate();
    QImage big(240, 320, QImage::Format_RGB32);
    big.fill(Qt::magenta);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    big.save(&buffer, "JPG");
    for (int n = 1; n <= 6; ++n)
        server.serveFile(QString("bigthumb_1021003_%1.jpg").arg(n), jpeg, 0.3);  // arrives a moment later
    server.serveFile("1021003.zip", collagebundle::makeStylePackage(), 0.5);
    makeManager();
    auto* model = makeModel().release();
    auto* screen = new PuzzleManagerViewController(model, manager.get());
    screen->resize(320, 568);
    screen->show();
    screen->showLargeView(0);
    PuzzleLargeView* large = screen->largeView();
    ASSERT_TRUE(large);
    // The new style's large preview is on its way: the loading box over the
    // small thumbnail (or the default picture) until it is there.
    EXPECT_TRUE(large->loadingShown());
    EXPECT_FALSE(large->shownImage().isNull());
    ASSERT_TRUE(lv::test::waitUntil([&] { return !large->loadingShown(); }));
    EXPECT_EQ(large->shownImage().size(), QSize(240, 320));
    EXPECT_EQ(large->shownImage().pixelColor(120, 160).red(), 255);

    // Over the cellular network large previews are not fetched: no loading box.
    reach.setStatus(lv::NetworkStatus::ReachableViaWWAN);
    large->setCurrentLargeImage(0, 5, model->styles()->items());  // a count whose preview is not cached
    EXPECT_FALSE(large->loadingShown());
    EXPECT_FALSE(large->shownImage().isNull());
    reach.setStatus(lv::NetworkStatus::ReachableViaWiFi);
    large->setCurrentLargeImage(0, model->styles()->photoCount, model->styles()->items());
    EXPECT_FALSE(large->loadingShown());

    // Downloading: the bar fills by the percent.
    emit large->mainControl()->clicked();
    ASSERT_TRUE(lv::test::waitUntil([&] { return manager->isDownloading(model->styles()->items()[0].toMap()); }));
    large->refreshCurrentPage();
    EXPECT_FALSE(large->mainControl()->isVisibleTo(large));
    EXPECT_EQ(large->progressFillWidth(),
              manager->isDownloadingPercent(model->styles()->items()[0].toMap()) * 213 / 100);
    ASSERT_TRUE(lv::test::waitUntil([&] { return count(kPuzzleDownloadFinished) == 1; }, 20));

    // A short drag springs back; a long one turns the page, either way.
    QTest::mousePress(large, Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseMove(large, QPoint(170, 100));
    QTest::mouseRelease(large, Qt::LeftButton, {}, QPoint(170, 100));
    EXPECT_EQ(large->currentIndex(), 0);
    QTest::mousePress(large, Qt::LeftButton, {}, QPoint(260, 100));
    QTest::mouseMove(large, QPoint(60, 100));
    QTest::mouseRelease(large, Qt::LeftButton, {}, QPoint(60, 100));
    EXPECT_EQ(large->currentIndex(), 1);
    EXPECT_TRUE(large->leftArrowShown());
    QTest::mousePress(large, Qt::LeftButton, {}, QPoint(60, 100));
    QTest::mouseMove(large, QPoint(260, 100));
    QTest::mouseRelease(large, Qt::LeftButton, {}, QPoint(260, 100));
    EXPECT_EQ(large->currentIndex(), 0);
    delete screen;
}

TEST(ZNColorButton, ColoursPerState)
{
    ZNColorButton b;
    b.setColors({Qt::red}, 0);
    EXPECT_EQ(b.appliedColors(), (QList<QColor>{Qt::red}));
    b.setDown(true);
    emit b.pressed();
    EXPECT_EQ(b.appliedColors(), (QList<QColor>{Qt::red}));  // no pressed colours: keeps state 0's
    b.setColors({Qt::blue, Qt::green}, 1);
    EXPECT_EQ(b.appliedColors(), (QList<QColor>{Qt::blue, Qt::green}));
    emit b.released();
    EXPECT_EQ(b.appliedColors(), (QList<QColor>{Qt::red}));
    b.setColors({}, 0);
    EXPECT_TRUE(b.appliedColors().isEmpty());
}

}  // namespace
