// The course feed against the fake community server: paging by the server's
// total, the pull toast, the cache file, failures and foreign task ids.
#include "reading_fixture.h"

#include "BannerRow.h"
#include "CourseFeedCache.h"
#include "feed/CourseListViewController.h"
#include "feed/CourseListViewModel.h"

#include "kit/Assets.h"
#include "kit/NavigationController.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;
using namespace lv::community;

namespace {

QVariantList courses(int from, int n)
{
    QVariantList l;
    for (int i = from; i < from + n; ++i)
        l << QVariantMap{{"cid", QString("c%1").arg(i)}, {"title", QString("课程 %1 🌸").arg(i)}, {"stype", i % 2}};
    return l;
}

class FeedTest : public ReadingTest {
protected:
    QString folder() { return scratch.file("Library/lumViSocail"); }
    QStringList preids() const
    {
        QStringList out;
        for (const auto& r : server.requestsTo("/qzpd/Service/CourseList")) out << r.params.value("preid").toString();
        return out;
    }
};

}  // namespace

TEST_F(FeedTest, PagesUntilTheServersTotal)
{
    const QVariantMap banners{
        {"bannerlist", QVariantList{QVariantMap{{"bid", "b1"}, {"type", 2}, {"url", "http://x"}}}}};
    script("/qzpd/Service/CourseList",
           {listReply(courses(0, 10), 25, banners), listReply(courses(10, 10), 25), listReply(courses(20, 5), 25)});
    CourseListViewModel vm(env, folder());
    QSignalSpy waiting(&vm, &CourseListViewModel::waitingChanged);
    QSignalSpy stops(&vm, &CourseListViewModel::loadMoreStopped);
    QSignalSpy inserted(&vm, &CourseListViewModel::rowsInserted);
    QSignalSpy written(&vm, &CourseListViewModel::cacheWritten);
    vm.load();
    EXPECT_TRUE(vm.courses().empty());  // no cache yet
    EXPECT_TRUE(vm.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    EXPECT_EQ(vm.courses().size(), 10u);
    EXPECT_EQ(vm.banners().size(), 1u);
    EXPECT_TRUE(vm.takeBannerRebuild());
    EXPECT_EQ(vm.totalNumber(), 25);
    EXPECT_TRUE(vm.loadMoreSupported());
    EXPECT_TRUE(vm.canLoadMore());
    EXPECT_EQ(waiting.size(), 2);  // on, then off with the first answer
    EXPECT_EQ(vm.rowCount(), 11);
    EXPECT_EQ(vm.rowHeightAt(0), 127);
    EXPECT_EQ(vm.rowHeightAt(1), 105);  // stype 0
    EXPECT_EQ(vm.rowHeightAt(2), 259);  // stype 1

    vm.refresh(false);
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    EXPECT_EQ(vm.courses().size(), 20u);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][0].toInt(), 11);  // after the banner row
    EXPECT_EQ(inserted[0][1].toInt(), 10);
    vm.refresh(false);
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    EXPECT_EQ(vm.courses().size(), 25u);
    EXPECT_FALSE(vm.canLoadMore());
    ASSERT_GE(stops.size(), 2);
    EXPECT_EQ(stops.last()[0].toInt(), 2);
    // Holding the total already: no request, the footer says there is no more.
    vm.refresh(false);
    EXPECT_FALSE(vm.isLoading());
    EXPECT_EQ(stops.last()[0].toInt(), 2);
    EXPECT_EQ(preids(), (QStringList{"", "c9", "c19"}));

    // The first page was cached; a new feed shows it before the server answers.
    ASSERT_TRUE(waitUntil([&] { return written.size() >= 1; }));
    const auto cached = readCourseFeedCache(courseFeedCachePath(folder(), 100));
    ASSERT_EQ(cached.size(), 10u);
    EXPECT_EQ(cached[0]->title, QString::fromUtf8("课程 0 🌸"));
    script("/qzpd/Service/CourseList", {codeReply(-2)});
    CourseListViewModel again(env, folder());
    QSignalSpy toasts(&again, &CourseListViewModel::toast);
    again.load();
    EXPECT_EQ(again.courses().size(), 10u);
    ASSERT_TRUE(waitUntil([&] { return !again.isLoading(); }));
    // A failed first page keeps the cached courses.
    EXPECT_EQ(again.courses().size(), 10u);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), QString::fromUtf8("网络很不给力噢，再刷新下试试！"));
    EXPECT_FALSE(again.firstLoad());
}

TEST_F(FeedTest, PullToastAndFullFirstPage)
{
    script("/qzpd/Service/CourseList", {listReply(courses(0, 10), 10), listReply(courses(0, 10), 13)});
    CourseListViewModel vm(env, folder());
    QSignalSpy news(&vm, &CourseListViewModel::newItemsToast);
    QSignalSpy stops(&vm, &CourseListViewModel::loadMoreStopped);
    vm.load();
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    // 10 of 10: no load-more at all, the footer hidden.
    EXPECT_FALSE(vm.loadMoreSupported());
    EXPECT_FALSE(vm.canLoadMore());
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops[0][0].toInt(), 0);
    EXPECT_EQ(news.size(), 0);  // the first load after start tells nothing
    vm.refresh(true);
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    ASSERT_EQ(news.size(), 1);
    EXPECT_EQ(news[0][0].toInt(), 3);
}

TEST_F(FeedTest, ForeignTasksAndRemoval)
{
    script("/qzpd/Service/CourseList", {listReply(courses(0, 3), 3)}, 0.5);
    server.onJson("/qzpd/Service/BannerList", listReply({}));
    CourseListViewModel vm(env, folder());
    QSignalSpy ended(&vm, &CourseListViewModel::refreshEnded);
    vm.load();
    // Another screen's task ends first: nothing changes here.
    const auto other = manager->bannerOfInterestGroup();
    ASSERT_TRUE(other);
    ASSERT_TRUE(waitUntil([&] { return schedule->runningTasks().size() == 1; }));
    EXPECT_TRUE(vm.isLoading());
    EXPECT_EQ(ended.size(), 0);
    // The feed's own task removed by someone else: the load ends without a page.
    manager->removeTask(schedule->runningTasks().front()->tid());
    EXPECT_FALSE(vm.isLoading());
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended[0][0].toBool());
    EXPECT_FALSE(vm.firstLoad());
    // A feed that goes away while loading gives its task up.
    {
        CourseListViewModel gone(env, folder());
        gone.load();
        EXPECT_EQ(schedule->runningTasks().size() + schedule->queuedTasks().size(), 1u);
    }
    EXPECT_TRUE(schedule->runningTasks().empty() && schedule->queuedTasks().empty());
}

// The feed's banner row is the carousel of every banner; a tap opens the
// banner in view, and an upright drag on it pulls the list.
TEST_F(FeedTest, BannerCarouselShowsEveryBannerAndOpensTheTappedOne)
{
    const QVariantList banners{QVariantMap{{"bid", "b0"}, {"type", 1}, {"url", "http://x/0"}},
                               QVariantMap{{"bid", "b1"}, {"type", 1}, {"url", "http://x/1"}},
                               QVariantMap{{"bid", "b2"}, {"type", 1}, {"url", "http://x/2"}}};
    script("/qzpd/Service/CourseList", {listReply(courses(0, 3), 3, {{"bannerlist", banners}})});
    ReadingServices rs;
    rs.env = env;
    rs.cacheFolder = folder();
    auto* screen = new CourseListViewController(rs);
    kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();
    ASSERT_TRUE(waitUntil([&] { return !screen->viewModel()->isLoading(); }));
    BannerRow* row = screen->bannerRow();
    ASSERT_TRUE(waitUntil([&] { return row->cell() && row->cell()->isVisible(); }));
    SocialBannerCell* cell = row->cell();
    EXPECT_EQ(cell->carousel()->pageCount(), 5);  // the three banners with the two end copies
    EXPECT_EQ(cell->pageControl()->numberOfPages(), 3);
    EXPECT_EQ(cell->geometry(), screen->table()->rowRect(0, 0).adjusted(0, 0, 0, -2));
    EXPECT_TRUE(cell->carousel()->timerRunning());

    // The second banner in view, then tapped: that one opens.
    QSignalSpy opened(screen->viewModel(), &CourseListViewModel::openBanner);
    cell->carousel()->scrollTopic();
    ASSERT_TRUE(waitUntil([&] { return cell->currentIndex() == 1; }));
    QTest::mouseClick(cell->carousel(), Qt::LeftButton, {}, QPoint(160, 60));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].value<server::LVSBannerItemPtr>()->bid, "b1");
    EXPECT_EQ(analytics.events.last(), "school_banner_rmd:b1");

    // An upright drag that starts on the banner pulls the list to refresh;
    // the two new courses the server counts slide in as a toast.
    script("/qzpd/Service/CourseList", {listReply(courses(0, 3), 5, {{"bannerlist", banners}})});
    QSignalSpy refresh(screen->table(), &kit::ListView::refreshRequested);
    QSignalSpy loads(screen->viewModel(), &CourseListViewModel::startLoading);
    QTest::mousePress(cell->carousel(), Qt::LeftButton, {}, QPoint(160, 20));
    QTest::mouseMove(cell->carousel(), QPoint(162, 40));
    QTest::mouseMove(cell->carousel(), QPoint(162, 90));
    ASSERT_TRUE(waitUntil([&] { return !cell->isVisible(); }));  // steps aside while the header shows
    QTest::mouseRelease(screen->table()->viewport(), Qt::LeftButton, {},
                        screen->table()->viewport()->mapFromGlobal(cell->carousel()->mapToGlobal(QPoint(162, 90))));
    EXPECT_EQ(refresh.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return !screen->viewModel()->isLoading() && !screen->table()->isRefreshing(); }));
    ASSERT_TRUE(waitUntil([&] { return row->cell() && row->cell()->isVisible(); }));
    ASSERT_EQ(loads.size(), 1);
    EXPECT_FALSE(loads[0][0].toBool());  // the first page again
    EXPECT_EQ(screen->lastRefreshToastText(), QString::fromUtf8("为你更新了2条精彩推荐"));
    // A later page the screen asks for itself: the footer says it loads.
    screen->table()->startLoading(true);
    EXPECT_EQ(screen->table()->footerText(), kit::tr(QStringLiteral("正在加载中...")));
}
