// The topic detail against the fake community server: floors ten at a time,
// the foundation row, the sorts, the opening floor without comments, the
// no-data view, comment pages and the timing event.
#include "reading_fixture.h"

#include "topicdetail/InterestDetailController.h"
#include "topicdetail/InterestDetailViewModel.h"

#include "social/LargeImageView.h"

#include "delegate/ScreenRouter.h"
#include "kit/NavigationController.h"

#include <QLabel>
#include <QSignalSpy>

using namespace lv;
using namespace lv::community;

namespace {

const char* kTopicInfo = "/qzpd/Service/CourseInfo";

QByteArray floors(int from, int n, int total = 0)
{
    QVariantList sections;
    for (int i = from; i < from + n; ++i)
        sections << QVariantMap{
            {"sectionid", i},
            {"comments", i == 0 ? 4 : 3},
            {"author", QVariantMap{{"userid", "u"}, {"nickname", "楼主"}}},
            {"list", QVariantList{QVariantMap{{"type", "text"}, {"content", "第 " + QString::number(i)}}}},
            {"commentlist", QVariantList{QVariantMap{{"commentid", QString("k%1").arg(i)}}}}};
    Q_UNUSED(total);
    return listReply({QVariantMap{{"cid", "t1"}, {"title", "Topic 话题 🎀"}, {"section", sections}}});
}

}  // namespace

TEST_F(ReadingTest, TopicPagesFloorsAndEndsWithTheFoundation)
{
    script(kTopicInfo, {floors(0, 10), floors(10, 0)});
    script("/qzpd/Service/CommentList",
           {listReply({QVariantMap{{"commentid", "k9b"}}, QVariantMap{{"commentid", "k9c"}}})});
    InterestDetailViewModel vm(env, "t1");
    QSignalSpy stops(&vm, &InterestDetailViewModel::loadMoreStopped);
    QSignalSpy foundation(&vm, &InterestDetailViewModel::reloadSection);
    vm.load();
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    ASSERT_TRUE(vm.topic());
    EXPECT_EQ(vm.topic()->sections.size(), 10u);
    EXPECT_TRUE(vm.canLoadMore());  // a full page: the footer loads more
    ASSERT_EQ(foundation.size(), 1);
    EXPECT_EQ(analytics.events, QStringList{"monitor_page_open_wifi:1"});  // no time passed on the clock
    // The opening floor never shows comments.
    EXPECT_EQ(vm.topic()->sections[0]->comments, 0);
    EXPECT_TRUE(vm.topic()->sections[0]->commentList->empty());
    EXPECT_EQ(vm.topic()->sections[1]->commentList->size(), 1u);

    vm.refresh(false);
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    const auto reqs = server.requestsTo(kTopicInfo);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].params.value("preid").toString(), "");
    EXPECT_EQ(reqs[1].params.value("preid").toString(), "9");
    EXPECT_EQ(reqs[1].params.value("pagesize").toInt(), 10);
    EXPECT_FALSE(vm.canLoadMore());  // an empty page: the foundation row shows
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops[0][0].toInt(), 2);
    EXPECT_EQ(analytics.events.size(), 1);  // once per first load

    // Comment pages of floor 9: two taps, one request; the page appends after the listed comment.
    QSignalSpy inserted(&vm, &InterestDetailViewModel::insertRows);
    vm.selectRow(10, 5);  // k = 1, c = 1: the foot is row 5
    vm.selectRow(10, 5);
    ASSERT_TRUE(idle());
    EXPECT_EQ(server.count("/qzpd/Service/CommentList"), 1);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].value<QList<int>>(), (QList<int>{5, 6}));
    EXPECT_EQ(vm.topic()->sections[9]->commentList->size(), 3u);
}

TEST_F(ReadingTest, TopicSortsNoDataAndSignInChanges)
{
    script(kTopicInfo, {codeReply(-213), floors(0, 2)});
    InterestDetailViewModel vm(env, "t1");
    QSignalSpy noData(&vm, &InterestDetailViewModel::noDataViewChanged);
    QSignalSpy texts(&vm, &InterestDetailViewModel::sortTextChanged);
    QSignalSpy alerts(&vm, &InterestDetailViewModel::networkAlert);
    vm.load();
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    EXPECT_EQ(analytics.events, QStringList{"monitor_page_open_wifi:-213"});
    ASSERT_EQ(noData.size(), 1);
    EXPECT_TRUE(vm.firstLoad());

    // The current sort again, or a tap outside the popup (4): nothing.
    vm.selectedSortType(0);
    vm.selectedSortType(4);
    EXPECT_EQ(texts.size(), 0);
    // Without network a sort choice only changes the title.
    reach.setStatus(NetworkStatus::NotReachable);
    vm.selectedSortType(1);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(texts.last()[0].toString(), QString::fromUtf8("只看楼主"));
    EXPECT_EQ(server.count(kTopicInfo), 1);
    reach.setStatus(NetworkStatus::ReachableViaWiFi);
    vm.selectedSortType(2);
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    EXPECT_EQ(server.requestsTo(kTopicInfo).back().params.value("flag").toInt(), 2);
    EXPECT_FALSE(noData.last()[0].toBool());
    ASSERT_TRUE(vm.topic());
    EXPECT_FALSE(vm.canLoadMore());  // 2 floors: complete
    EXPECT_FALSE(vm.showsNoContent());

    // A like runs when the member changes: it is given up.
    script("/qzpd/Service/DoLike", {codeReply(1)}, 1.0);
    vm.like(1);
    EXPECT_EQ(vm.topic()->sections[1]->likes, 1);
    EXPECT_FALSE(vm.likeTasks().isEmpty());
    signIn("x");
    EXPECT_TRUE(vm.likeTasks().isEmpty());
    EXPECT_EQ(vm.favoriteIconName(), "icon_favorite");
}

TEST_F(ReadingTest, TopicReportTargets)
{
    script(kTopicInfo, {floors(0, 2)});
    InterestDetailViewModel vm(env, "t1");
    QSignalSpy reports(&vm, &InterestDetailViewModel::openReport);
    vm.load();
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    vm.reportAt(0, 0);  // the title: the topic
    vm.reportAt(2, 2);  // a content part of floor 1: the floor
    vm.reportAt(2, 4);  // a comment of floor 1
    vm.reportAt(3, 0);  // the foundation: nothing
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[0], (QVariantList{"t1", -1, QString()}));
    EXPECT_EQ(reports[1], (QVariantList{"t1", 1, QString()}));
    EXPECT_EQ(reports[2], (QVariantList{"t1", 1, "k1"}));
}

TEST_F(ReadingTest, TopicTimingFollowsTheClock)
{
    script(kTopicInfo, {floors(0, 1)}, 0.3);
    InterestDetailViewModel vm(env, "t1");
    vm.load();
    clock.advance(3.2);  // the reply comes 3.2 s after the request on the screen's clock
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    EXPECT_EQ(analytics.events, QStringList{"monitor_page_open_wifi:7"});
}

// What the composer posted shows in the topic: a comment at the top of its
// floor at once, a new floor under the newest replies (sort 3, reloaded).
TEST_F(ReadingTest, TopicShowsWhatTheComposerPosted)
{
    script(kTopicInfo, {floors(0, 3), floors(0, 4)});
    shell::ScreenRouter router;
    QList<shell::ScreenRequest> composers;
    router.add("SocialSendToViewController", [&composers](const shell::ScreenRequest& r) {
        composers << r;
        return new kit::ViewController;
    });
    ReadingServices rs;
    rs.community.router = &router;
    rs.env = env;
    auto* screen = new InterestDetailController(rs, "t1");
    kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();
    InterestDetailViewModel* vm = screen->model();
    ASSERT_TRUE(waitUntil([&] { return vm->topic() && vm->detailTask() < 1; }));

    // A reply to the comment of floor 1 (its comment line is row 4).
    vm->commentReply(2, 4);
    ASSERT_EQ(composers.size(), 1);
    EXPECT_EQ(composers[0].type, 0);
    EXPECT_EQ(composers[0].flags, 1);
    ASSERT_TRUE(composers[0].completed);
    auto posted = std::make_shared<server::LVSComment>();
    posted->commentId = "new";
    posted->content = "谢谢分享 Thanks!";
    QSignalSpy inserted(vm, &InterestDetailViewModel::insertRows);
    composers[0].completed(QVariant::fromValue(server::LVSCommentPtr(posted)));
    ASSERT_EQ(vm->topic()->sections[1]->commentList->size(), 2u);
    EXPECT_EQ(vm->topic()->sections[1]->commentList->front()->commentId, "new");
    EXPECT_EQ(inserted.size(), 1);
    // Nothing came back (a failed or abandoned post): nothing changes.
    composers[0].completed(QVariant());
    EXPECT_EQ(vm->topic()->sections[1]->commentList->size(), 2u);

    // A new floor: the newest replies, loaded again.
    vm->writeSection();
    ASSERT_EQ(composers.size(), 2);
    EXPECT_EQ(composers[1].type, 2);
    composers[1].completed(QVariant());
    ASSERT_TRUE(waitUntil([&] { return server.count(kTopicInfo) == 2 && vm->detailTask() < 1; }));
    EXPECT_EQ(server.requestsTo(kTopicInfo).back().params.value("flag").toInt(), 3);
    EXPECT_EQ(vm->topic()->sections.size(), 4u);
}

TEST_F(ReadingTest, TopicLikeMarkRisesAndThePictureViewerSaves)
{
    script(kTopicInfo, {floors(0, 3)});
    ReadingServices rs;
    rs.env = env;
    QList<QImage> saved;
    rs.community.savePicture = [&saved](const lv::Image& image, std::function<void(int)> done) {
        saved << image.uprightPixels();
        done(0);
    };
    auto* screen = new InterestDetailController(rs, "t1");
    kit::NavigationController nav(screen);
    nav.resize(320, 568);
    nav.show();
    InterestDetailViewModel* vm = screen->model();
    ASSERT_TRUE(waitUntil([&] { return vm->topic() && vm->detailTask() < 1; }));
    screen->grab();  // lays the rows out, like buttons included

    // Liking the opening floor: a "+1" rises from beside its like button and goes.
    vm->like(0);
    QLabel* mark = screen->findChild<QLabel*>("likeMark");
    ASSERT_TRUE(mark);
    const int start = mark->y();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<QLabel*>("likeMark") || mark->y() <= start - 20; }));
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<QLabel*>("likeMark"); }));
    // Taking the like back: a "-1" sinks back to the button.
    vm->like(0);
    mark = screen->findChild<QLabel*>("likeMark");
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->y(), start - 25);

    // A picture opened from the topic saves into the album.
    QPixmap shown(40, 30);
    shown.fill(Qt::red);
    screen->openPicture(shown, QRect(10, 10, 40, 30), QString());
    auto* viewer = nav.findChild<LargeImageView*>();
    ASSERT_TRUE(viewer);
    viewer->saveImage();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].size(), QSize(40, 30));
    EXPECT_EQ(viewer->lastSaveAlert(), QString::fromUtf8("保存成功"));
}
