// The course detail against the fake community server: the first load with
// its timing event and retry, likes, favourites, follows, deletions and
// comment pages, each matched by its task id.
#include "reading_fixture.h"

#include "coursedetail/CourseDetailViewModel.h"

#include <QSignalSpy>

using namespace lv;
using namespace lv::community;

namespace {

const char* kInfo = "/qzpd/Service/CourseInfo";

// The tests below lean on these numbers: section id 11 keys the like tasks, "s1" is the comment
// the next page starts after, and the course's 7 comments drop to 6 after a deletion. "l1" belongs
// to "me", so a test that signs in as "me" can delete it.
QByteArray detailReply(int likes = 0, bool favorited = false)
{
    const QVariantMap d{
        {"cid", "c1"},
        {"title", "如何画出自然的眉毛 Natural brows ✨"},
        {"favorited", favorited ? 1 : 0},
        {"comments", 7},
        {"author", QVariantMap{{"userid", "au"}, {"nickname", "作者"}}},
        {"section",
         QVariantList{QVariantMap{{"sectionid", 11},
                                  {"likes", likes},
                                  {"comments", 12},
                                  {"list", QVariantList{QVariantMap{{"type", "text"}, {"content", "第一步"}}}},
                                  {"commentlist", QVariantList{QVariantMap{{"commentid", "s1"}, {"content", "好"}}}}}}},
        {"commentlist",
         QVariantList{QVariantMap{{"commentid", "l1"}, {"content", "mine"}, {"author", QVariantMap{{"userid", "me"}}}},
                      QVariantMap{{"commentid", "l2"}, {"content", "other"}}}},
    };
    return listReply({d});
}

class CourseTest : public ReadingTest {
protected:
    // Script the CourseInfo reply before calling this, since the load starts at once. A failed
    // wait is only an EXPECT, because ASSERT cannot be used in a function that returns a value, so
    // the model comes back even then.
    std::unique_ptr<CourseDetailViewModel> open()
    {
        auto vm = std::make_unique<CourseDetailViewModel>(env, "c1");
        vm->load();
        EXPECT_TRUE(waitUntil([&] { return vm->detailTask() < 1; }));
        return vm;
    }
};

}  // namespace

TEST_F(CourseTest, FirstLoadTimingAndRetry)
{
    // The replies are taken in order: the first load is refused with -2 and the retry gets the
    // course.
    script(kInfo, {codeReply(-2), detailReply()});
    CourseDetailViewModel vm(env, "c1");
    QSignalSpy retry(&vm, &CourseDetailViewModel::retryViewChanged);
    QSignalSpy alerts(&vm, &CourseDetailViewModel::networkAlert);
    vm.load();
    EXPECT_FALSE(vm.canRefresh());
    // An id below 1 means that no course request is running, whether the last one succeeded or
    // failed.
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    EXPECT_EQ(analytics.events, QStringList{"monitor_page_open_wifi:-2"});  // the server's code
    ASSERT_EQ(retry.size(), 1);
    EXPECT_TRUE(retry[0][0].toBool());
    EXPECT_TRUE(vm.firstLoad());  // the retry view lies over the waiting animation

    // Offline, a retry only raises the alert. The request count staying at 1 shows that nothing
    // was sent.
    reach.setStatus(NetworkStatus::NotReachable);
    vm.retry();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(server.count(kInfo), 1);
    // The connection kind goes into the event name and the result code after the colon, so this
    // retry logs "3g" and 1 where the first load logged "wifi" and -2.
    reach.setStatus(NetworkStatus::ReachableViaWWAN);
    vm.retry();
    ASSERT_TRUE(waitUntil([&] { return vm.course() != nullptr; }));
    EXPECT_EQ(retry.last()[0].toBool(), false);
    EXPECT_FALSE(vm.firstLoad());
    ASSERT_EQ(analytics.events.size(), 2);
    EXPECT_EQ(analytics.events[1], "monitor_page_open_3g:1");
    EXPECT_EQ(vm.course()->title, QString::fromUtf8("如何画出自然的眉毛 Natural brows ✨"));

    // A pull while the course request runs queues nothing; a pull's reply sends no timing event.
    vm.refresh(true);
    vm.refresh(true);
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    // Three requests in all: the failed load, the retry and the first pull. The second pull adds
    // none.
    EXPECT_EQ(server.count(kInfo), 3);
    EXPECT_EQ(analytics.events.size(), 2);
}

TEST_F(CourseTest, LikesAreOptimisticAndANewerTapGivesTheOlderUp)
{
    script(kInfo, {detailReply(0)});
    // The reply is held back for 0.3 s, so both taps fall before it.
    script("/qzpd/Service/DoLike", {codeReply(-2)}, 0.3);
    auto vm = open();
    ASSERT_TRUE(vm->course());
    // This refers to the section inside the loaded course, so the checks below see each change the
    // model makes in place. It holds only as long as no reload replaces the course.
    const auto& s = vm->course()->sections[0];
    vm->like(0);
    EXPECT_TRUE(s->liked);
    EXPECT_EQ(s->likes, 1);
    // The tasks are keyed by section id, here 11. A missing key gives 0, so an id above 0 proves
    // that the like was queued.
    const int32_t first = vm->likeTasks().value(11);
    EXPECT_GT(first, 0);
    vm->like(0);  // before the reply: the first request is given up
    // The second tap undoes the first locally, taking the likes from 0 to 1 and back to 0 without
    // waiting for the server.
    EXPECT_FALSE(s->liked);
    EXPECT_EQ(s->likes, 0);
    EXPECT_NE(vm->likeTasks().value(11), first);
    ASSERT_TRUE(waitUntil([&] { return vm->likeTasks().isEmpty(); }));
    // The server refused: the member's state stays.
    EXPECT_FALSE(s->liked);
    EXPECT_EQ(s->likes, 0);
}

TEST_F(CourseTest, FavouriteAsksForSignInAndTellsTheOutcome)
{
    script(kInfo, {detailReply()});
    script("/qzpd/Service/DoFavorite", {codeReply(-3), codeReply(1)});
    auto vm = open();
    QSignalSpy toasts(vm.get(), &CourseDetailViewModel::toast);
    QSignalSpy icons(vm.get(), &CourseDetailViewModel::favoriteIconChanged);
    vm->favorite();
    EXPECT_EQ(signInAsked, 1);
    EXPECT_EQ(server.count("/qzpd/Service/DoFavorite"), 0);
    signIn("me");
    // The tap made while signed out is carried on by this call, so the favourite starts without
    // another tap.
    pendingSignIn(true);
    EXPECT_GT(vm->favoriteTask(), 0);
    vm->favorite();  // while it runs
    EXPECT_EQ(toasts.last()[0].toString(), QString::fromUtf8("正在收藏中，请等待！"));
    ASSERT_TRUE(waitUntil([&] { return vm->favoriteTask() < 1; }));
    EXPECT_EQ(toasts.last()[0].toString(), QString::fromUtf8(" 收藏失败，请检查网络连接！ "));
    EXPECT_FALSE(vm->course()->favorited);
    vm->favorite();
    ASSERT_TRUE(waitUntil([&] { return vm->favoriteTask() < 1; }));
    EXPECT_EQ(toasts.last()[0].toString(), QString::fromUtf8("  收藏成功！  "));
    EXPECT_TRUE(vm->course()->favorited);
    EXPECT_EQ(icons.last()[0].toString(), "icon_favorite_push");
    // Three taps, two requests: the one continued after the sign-in and the last one. The tap made
    // while a request ran sent nothing.
    EXPECT_EQ(server.count("/qzpd/Service/DoFavorite"), 2);
}

TEST_F(CourseTest, FollowDeleteAndCommentPages)
{
    script(kInfo, {detailReply()});
    script("/qzpd/Service/DoFollowing", {codeReply(1)}, 0.2);
    script("/qzpd/Service/DelComment", {codeReply(1)}, 0.2);
    script("/qzpd/Service/CommentList",
           {listReply({QVariantMap{{"commentid", "s2"}, {"content", "二"}}, QVariantMap{{"commentid", "s3"}}})}, 0.2);
    signIn("me");
    auto vm = open();
    QSignalSpy toasts(vm.get(), &CourseDetailViewModel::toast);
    QSignalSpy inserted(vm.get(), &CourseDetailViewModel::insertRows);
    QSignalSpy deleted(vm.get(), &CourseDetailViewModel::deleteRows);

    vm->follow();
    vm->follow();
    EXPECT_EQ(toasts.last()[0].toString(), QString::fromUtf8("添加关注中。。。"));
    // Deleting the own latest comment (row 2 of the last section), twice.
    const int last = 2;
    vm->deleteComment(last, 2);
    vm->deleteComment(last, 2);
    EXPECT_EQ(toasts.last()[0].toString(), QString::fromUtf8("正在删除中。。。"));
    // Two taps on the section's closing row (p = 1, c = 1: row 4) queue one page.
    vm->selectRow(1, 4);
    vm->selectRow(1, 4);
    // The counts are read only once everything has ended, so a duplicate request from a second tap
    // would show up in them.
    ASSERT_TRUE(idle());
    EXPECT_EQ(server.count("/qzpd/Service/DoFollowing"), 1);
    EXPECT_EQ(server.count("/qzpd/Service/DelComment"), 1);
    EXPECT_EQ(server.count("/qzpd/Service/CommentList"), 1);
    // The page is asked for by the id of the last comment already held, not by a page number.
    EXPECT_EQ(server.requestsTo("/qzpd/Service/CommentList")[0].params.value("preid").toString(), "s1");
    EXPECT_TRUE(vm->course()->author->followed);
    ASSERT_EQ(vm->course()->lastComments.size(), 1u);
    EXPECT_EQ(vm->course()->lastComments[0]->commentId, "l2");
    EXPECT_EQ(vm->course()->comments, 6);
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0][1].value<QList<int>>(), QList<int>{2});
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][0].toInt(), 1);
    // The closing row was at 4, so the two new comments take rows 4 and 5 and push it down to 6.
    EXPECT_EQ(inserted[0][1].value<QList<int>>(), (QList<int>{4, 5}));  // after the first comment
    EXPECT_EQ(vm->course()->sections[0]->commentList->size(), 3u);
    // Follow and deletion run side by side and may end in either order, so the toasts are looked
    // up anywhere in the list.
    EXPECT_TRUE(toasts.contains(QVariantList{QString::fromUtf8("  关注成功！  ")}));
    EXPECT_TRUE(toasts.contains(QVariantList{QString::fromUtf8("  删除评论成功  ")}));
}

TEST_F(CourseTest, ASignInChangeGivesRunningTasksUpAndForeignIdsChangeNothing)
{
    script(kInfo, {detailReply()});
    // The one-second delay keeps the like running through all the steps below.
    script("/qzpd/Service/DoLike", {codeReply(1)}, 1.0);
    auto vm = open();
    QSignalSpy reloads(vm.get(), &CourseDetailViewModel::reloadTable);
    // Nobody is signed in here: unlike a favourite, a like starts a task without asking for a
    // sign-in.
    vm->like(0);
    ASSERT_FALSE(vm->likeTasks().isEmpty());
    // Another screen's like of the same section ends: not ours.
    auto otherTask = manager->doLike(vm->course(), vm->course()->sections[0], true);
    ASSERT_TRUE(otherTask);
    // Both tasks like section 11, so only the task id tells them apart. Matching by section would
    // wrongly clear the model's own entry.
    manager->removeTask(otherTask->taskId);
    EXPECT_FALSE(vm->likeTasks().isEmpty());
    signIn("someone");
    EXPECT_TRUE(vm->likeTasks().isEmpty());
    EXPECT_EQ(reloads.size(), 1);
    // Giving the task up does not roll the optimistic like back.
    EXPECT_TRUE(vm->course()->sections[0]->liked);  // as the member left it
}

TEST_F(CourseTest, FailedFollowAndDeletionTellTheMemberAndChangeNothing)
{
    script(kInfo, {detailReply()});
    script("/qzpd/Service/DoFollowing", {codeReply(-2)});
    script("/qzpd/Service/DelComment", {codeReply(-1)});
    signIn("me");
    auto vm = open();
    QSignalSpy toasts(vm.get(), &CourseDetailViewModel::toast);
    QSignalSpy deleted(vm.get(), &CourseDetailViewModel::deleteRows);
    vm->follow();
    vm->deleteComment(2, 2);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(vm->course()->author->followed);
    // The comment leaves the list only when the server confirms, so a refused deletion has no row
    // to put back.
    EXPECT_EQ(vm->course()->lastComments.size(), 2u);
    EXPECT_EQ(deleted.size(), 0);
    EXPECT_TRUE(toasts.contains(QVariantList{QString::fromUtf8("关注失败")}));
    EXPECT_TRUE(toasts.contains(QVariantList{QString::fromUtf8("删除评论失败，请检查网络连接！")}));
    // Without network neither is sent.
    reach.setStatus(NetworkStatus::NotReachable);
    QSignalSpy alerts(vm.get(), &CourseDetailViewModel::networkAlert);
    vm->follow();
    vm->deleteComment(2, 2);
    // One alert for the follow and one for the deletion, while the request counts stay at the 1
    // each from before.
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_EQ(server.count("/qzpd/Service/DoFollowing"), 1);
    EXPECT_EQ(server.count("/qzpd/Service/DelComment"), 1);
}

TEST_F(CourseTest, GivingTheCourseRequestUpEndsTheRefreshInsideTheRemoval)
{
    script(kInfo, {detailReply(), detailReply()});
    auto vm = open();
    // The slow reply keeps the pull running until it is removed below.
    script(kInfo, {detailReply()}, 2.0);
    vm->refresh(true);
    ASSERT_GT(vm->detailTask(), 0);
    // The spy starts after the pull has begun, so it records only the end that the removal causes.
    QSignalSpy ended(vm.get(), &CourseDetailViewModel::refreshEnded);
    // No event loop runs between this call and the checks, so refreshEnded has to be emitted
    // before it returns.
    vm->removeAllTasks();
    // The removal notice arrived inside removeTask while the id was still held.
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended[0][0].toBool());
    EXPECT_EQ(vm->detailTask(), -1);
    // The first load had already succeeded, so a pull that is given up does not bring the
    // first-load state back.
    EXPECT_FALSE(vm->firstLoad());
}
