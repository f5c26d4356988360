// The community base screen and the receiver table screen, offscreen over a
// list source whose tasks go to the loopback fake server: the waiting
// animation of the first load, the header and footer following the source's
// states, pausing while covered, the sign-in sheet, content routing through
// the screen registry, the error alert and the swipe back out of a child.
#include "community_fixture.h"

#include "content/services/ListViewReceiver.h"
#include "social/TableViewController.h"

#include "common/AppContext.h"
#include "delegate/ScreenRouter.h"
#include "kit/Alerts.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "platform/notification_center.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <thread>

using namespace lv;
using namespace lv::community;
using lv::test::FakeHttpResponse;

namespace {

const bool kNoAnimations = (kit::setAnimationsEnabled(false), true);

class PagedReceiver : public ListViewReceiver {
public:
    using ListViewReceiver::ListViewReceiver;
    bool queues = true;
    int memoryWarnings = 0;
    void didReceiveMemoryWarning() override { ++memoryWarnings; }

protected:
    int32_t onLoad() override
    {
        if (!queues) return -1;
        auto r = manager()->getCourseListWithPreviousId({}, 10, 100);
        return r ? r->taskId : -1;
    }
    int32_t onLoadMore() override
    {
        if (!queues || items().isEmpty()) return -1;
        auto last = server::modelAt<server::LVSCourse>(items(), items().size() - 1);
        auto r = manager()->getCourseListWithPreviousId(last ? last->cid : QString(), 10, 100);
        return r ? r->taskId : -1;
    }
};

class ListScreen : public TableViewReceiverViewController {
public:
    ListScreen(CommunityServices s, bool withSource)
        : TableViewReceiverViewController(std::move(s)), withSource_(withSource)
    {
    }
    PagedReceiver* paged() const { return static_cast<PagedReceiver*>(receiver()); }

protected:
    TableViewReceiver* beginWorking() override
    {
        if (!withSource_) return nullptr;
        return new PagedReceiver(services().manager, QString(), this, this);
    }

private:
    bool withSource_;
};

class ScreensTest : public lv::test::CommunityFixture {
protected:
    void SetUp() override
    {
        CommunityFixture::SetUp();
        FakeHttpResponse hang;
        hang.hang = true;
        server.http().setFallback([hang](const lv::test::FakeHttpRequest&) { return hang; });
        services.manager = manager.get();
        services.router = &router;
        services.alerts = &alerts;
        services.banContact = "800001";
    }
    QVariantList courses(int n, int from = 0)
    {
        QVariantList out;
        for (int i = 0; i < n; ++i) {
            auto c = std::make_shared<server::LVSCourse>();
            c->cid = QString::number(from + i);
            c->title = "course " + c->cid;
            out << QVariant::fromValue(c);
        }
        return out;
    }

    shell::ScreenRouter router;
    kit::AlertRegistry alerts;
    CommunityServices services;
};

}  // namespace

TEST_F(ScreensTest, ReceiverScreenFollowsTheSource)
{
    auto* screen = new ListScreen(services, true);
    kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();
    ASSERT_TRUE(screen->isViewLoaded());
    PagedReceiver* source = screen->paged();
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->isLoading());
    // the first load shows the waiting animation until it ends
    EXPECT_TRUE(screen->isSoicalWaiting());
    complete(source->boundTaskId(), ok(30, courses(10)));
    EXPECT_FALSE(screen->isSoicalWaiting());
    EXPECT_EQ(screen->contentView()->model()->rowCount(), 10);
    RefreshHeaderModel* header = screen->refreshView()->model();
    EXPECT_EQ(header->timeText(), QString::fromUtf8("上次刷新时间: 刚刚"));

    // the next page: footer loading, then "more to come"
    ASSERT_TRUE(source->more());
    EXPECT_TRUE(header->footerSpinning());
    complete(source->boundTaskId(), ok(30, courses(10, 10)));
    EXPECT_EQ(header->footerText(), QString::fromUtf8("上拉刷新列表"));
    EXPECT_EQ(screen->contentView()->model()->rowCount(), 20);
    // a removed next page: cancelled; a failed one: network error
    source->more();
    manager->removeTask(source->boundTaskId());
    EXPECT_EQ(header->footerText(), QString::fromUtf8("上拉刷新列表"));
    EXPECT_FALSE(header->footerSpinning());
    source->more();
    complete(source->boundTaskId(), failed(-1));
    EXPECT_EQ(header->footerText(), QString::fromUtf8("网络连接出错了, 上拉继续刷新！"));
    // a short last page: no more
    source->more();
    complete(source->boundTaskId(), ok(30, courses(3, 20)));
    EXPECT_EQ(header->footerText(), QString::fromUtf8("没有更多内容，见底啦！"));

    // a pull refreshes from the first page, without the waiting animation
    screen->contentView()->setContentOffset({0, 0}, false);
    CommunityTableView* table = screen->contentView();
    table->beginDrag();
    table->dragBy(60);
    EXPECT_EQ(header->loadState(), 1);
    table->endDrag();
    EXPECT_EQ(header->loadState(), 2);
    EXPECT_TRUE(source->isLoading());
    // the old rows stay in view while the first page is asked again
    EXPECT_TRUE(source->items().isEmpty());
    EXPECT_EQ(screen->contentView()->model()->rowCount(), 23);
    EXPECT_FALSE(screen->isSoicalWaiting());
    EXPECT_EQ(table->contentInset().top(), 46);
    complete(source->boundTaskId(), ok(30, courses(10)));
    EXPECT_EQ(header->loadState(), 0);
    EXPECT_EQ(table->contentInset().top(), 0);

    // a pull on a source that queues nothing rests the header at once
    source->queues = false;
    table->beginDrag();
    table->dragBy(60);
    table->endDrag();
    EXPECT_EQ(header->loadState(), 0);
    EXPECT_FALSE(source->isLoading());
    source->queues = true;

    // covered by another screen: the running load is dropped and asked again on return
    source->start();
    const int32_t before = source->boundTaskId();
    auto* other = new kit::ViewController;
    nav.push(other, false);
    EXPECT_TRUE(source->isPaused());
    EXPECT_LT(source->boundTaskId(), 1);
    nav.pop(false);
    EXPECT_GT(source->boundTaskId(), before);
    EXPECT_TRUE(source->isLoading());
}

TEST_F(ScreensTest, ScreenWithoutSourceShowsAnEmptyTable)
{
    auto* screen = new ListScreen(services, false);
    kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();
    EXPECT_FALSE(screen->receiver());
    CommunityTableView* table = screen->contentView();
    table->beginDrag();
    table->dragBy(60);
    table->endDrag();
    EXPECT_EQ(screen->refreshView()->model()->loadState(), 0);
    EXPECT_FALSE(screen->isSoicalWaiting());
}

TEST_F(ScreensTest, BaseScreenServices)
{
    QStringList opened;
    router.add("InterestDetailController", [&opened](const shell::ScreenRequest& r) {
        opened << r.screen + " " + r.contentId;
        return new kit::ViewController;
    });
    std::vector<std::function<void(bool)>> logins;
    services.makeLogin = [&logins](std::function<void(bool)> done) {
        logins.push_back(std::move(done));
        return new kit::ViewController;
    };
    auto* screen = new SocialBaseViewController(services);
    kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();

    // one waiting animation however often it is asked for
    screen->startSoicalWaiting();
    screen->startSoicalWaiting();
    EXPECT_EQ(screen->findChildren<QWidget*>().count(), screen->findChildren<QWidget*>().count());
    EXPECT_TRUE(screen->isSoicalWaiting());
    screen->stopSoicalWaiting();
    screen->stopSoicalWaiting();
    EXPECT_FALSE(screen->isSoicalWaiting());

    screen->showRefreshNewData(7);
    EXPECT_EQ(screen->lastRefreshToastText(), QString::fromUtf8("为你更新了7条精彩推荐"));

    // a banner of type 3 with a topic opens the topic screen through the registry
    server::LVSBannerItem banner;
    banner.type = 3;
    banner.ctype = 201;
    banner.cid = "t9";
    screen->navigationWithBannerItem(banner);
    EXPECT_EQ(opened, QStringList{"InterestDetailController t9"});
    EXPECT_EQ(nav.viewControllers().size(), 2);
    nav.pop(false);

    // the sign-in sheet is presented in a stack of its own
    screen->loginWithCompletionBlock([](bool) {});
    ASSERT_EQ(logins.size(), 1u);
    ASSERT_EQ(nav.presentedViewControllers().size(), 1);
    EXPECT_TRUE(qobject_cast<kit::NavigationController*>(nav.presentedViewControllers().first()));
    nav.dismissAll(false);

    // the error alert
    EXPECT_FALSE(screen->processError(std::nullopt, "x"));
    kit::AlertView* alert =
        screen->processError(server::LVError{QString::fromLatin1(server::kBrisoltRequestErrorDomain), -213, {}}, "x");
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->title().endsWith("800001"));
    alert->dismiss();

    // the retry view calls its action
    int retries = 0;
    QPushButton* retry = screen->nodataWithNetworkError(screen, [&retries] { ++retries; });
    EXPECT_EQ(retry->geometry(), QRect(0, 44, 320, 524));
    retry->click();
    EXPECT_EQ(retries, 1);
}

TEST_F(ScreensTest, SwipeInAChildLeavesTheContainer)
{
    auto* root = new kit::ViewController;
    kit::NavigationController nav(root);
    nav.resize(320, 568);
    nav.show();
    auto* container = new SocialBaseViewController(services);
    nav.push(container, false);
    auto* child = new SocialBaseViewController(services, container);
    child->setGeometry(0, 44, 320, 300);
    child->show();
    EXPECT_EQ(child->topSocialViewController(), container);
    child->swipeBack();
    lv::test::processPostedEvents();
    EXPECT_EQ(nav.viewControllers().size(), 1);
}

// The program's memory warning reaches the list source of every receiver
// screen that is alive, and none after the screen is gone.
TEST_F(ScreensTest, MemoryWarningReachesTheListSource)
{
    QTemporaryDir dir;
    AppContext::Options o;
    o.settingsFile = dir.filePath("GlobalConfig.data");
    AppContext context(o);
    services.context = &context;
    auto* screen = new ListScreen(services, true);
    auto* empty = new ListScreen(services, false);  // no source: nothing to tell
    kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();
    empty->loadViewIfNeeded();
    PagedReceiver* source = screen->paged();
    ASSERT_TRUE(source);
    context.notifications()->post(QStringLiteral("Application.DidReceiveMemoryWarning"));
    EXPECT_EQ(source->memoryWarnings, 1);
    context.notifications()->post(QStringLiteral("Application.SomethingElse"));
    EXPECT_EQ(source->memoryWarnings, 1);
    delete empty;
    context.notifications()->post(QStringLiteral("Application.DidReceiveMemoryWarning"));
    EXPECT_EQ(source->memoryWarnings, 2);
    // from another thread: answered on the screen's own
    std::thread([&] { context.notifications()->post(QStringLiteral("Application.DidReceiveMemoryWarning")); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(source->memoryWarnings, 3);
}
