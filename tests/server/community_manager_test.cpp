// The community facade against the fake server: refusals, shared downloads
// of one address, removal of the running requester, the recommended-makeup
// list and its template downloads, the handlers that change shared models,
// one final notice per task, and the stored photos of unsent posts.
#include "net_fixture.h"

#include "server/lv_image_cache.h"
#include "server/lvs_manager.h"
#include "server/safe_file_name.h"

#include "common/DataSourceController.h"
#include "common/ZNPersistent.h"

#include <QDir>
#include <QFileInfo>

using namespace lv;
using namespace lv::server;
using lv::test::FakeHttpResponse;

namespace {

// Builds a real manager with its schedule, disk cache and recent-files table over a scratch
// folder, and records every starting, completed and removed notice in arrival order. Tests start
// calls, run the event loop through waitUntil, and then judge the outcome from those records.
class ManagerTest : public NetTest {
protected:
    // The services come first because makeManager hands the manager plain pointers to the
    // schedule, workflow and recent-files table.
    void SetUp() override
    {
        NetTest::SetUp();
        schedule = std::make_unique<LVSTaskSchedule>();
        cache = LVImageCache::createAt(scratch.file("cache"));
        workflow = std::make_unique<DataSourceController>();
        recent = std::make_unique<ZNPersistentRS>(scratch.file("recent.db"));
        makeManager({});
    }
    // Tasks are removed while the manager and its notice object still exist to hear about it. The
    // notice object then goes before the manager whose pointer it was given, and the base fixture
    // is torn down last.
    void TearDown() override
    {
        schedule->removeAllTask();
        notice.reset();
        manager.reset();
        NetTest::TearDown();
    }
    // Can be called again in the middle of a test to imitate a restart: the services and files
    // stay, while the manager, the recorded events and the observers are replaced. The observers
    // are registered with the manager's address, so they have to be rebuilt for each new one.
    void makeManager(const QVariant& storedAuthor)
    {
        notice.reset();
        manager.reset();
        LVSManager::Services s;
        s.schedule = schedule.get();
        s.diskImageCache = cache;
        s.workflow = workflow.get();
        s.recentFiles = recent.get();
        s.libraryFolder = scratch.file("Library");
        s.endpoints = endpoints;
        s.storedAuthor = storedAuthor;
        manager = std::make_unique<LVSManager>(s);
        notice = std::make_unique<LVSManagerNotice>(manager.get(), &center);
        events.clear();
        observers.clear();
        for (const char* n :
             {kManagerTaskStartingNotification, kManagerTaskCompletedNotification, kManagerTaskRemovedNotification})
            observers.emplace_back(
                center, center.addObserver(QString::fromLatin1(n), manager.get(), [this](const Notification& note) {
                    // The task is used without a null check, so every one of the three notices
                    // must carry one. The event is recorded before onEvent runs, so a hook already
                    // finds it in the list.
                    const auto t = taskFromUserInfo(note.userInfo);
                    events.push_back({note.name, t->tid()});
                    if (onEvent) onEvent(note);
                }));
    }
    // Makes a new author object on each call, so signing in twice with one id tests that members
    // are compared by id and not by pointer.
    void signIn(const QString& id)
    {
        auto user = std::make_shared<LVSAuthorDetail>();
        user->aid = id;
        user->nick = "me";
        manager->setLoginUser(user);
    }
    // The final notices (completed or removed) of a task.
    QStringList finals(int32_t tid) const
    {
        // Collects every final notice instead of stopping at the first, so a task that is told
        // twice shows up as a list of two.
        QStringList out;
        for (const auto& [name, id] : events)
            if (id == tid && name != kManagerTaskStartingNotification) out << name;
        return out;
    }
    bool ended(int32_t tid) const { return !finals(tid).isEmpty(); }
    // A refused call is recorded as a test failure and yields -1, so the test goes on without
    // reading an empty optional. Use it only for calls that must be accepted.
    int32_t taskOf(const std::optional<LVSResult>& r)
    {
        EXPECT_TRUE(r.has_value());
        return r ? r->taskId : -1;
    }

    // Members are destroyed in reverse order, so the scratch folder and the notification center
    // outlive the observers and services declared below them.
    lv::test::ScratchDir scratch;
    NotificationCenter center;
    std::unique_ptr<LVSTaskSchedule> schedule;
    std::shared_ptr<LVImageCache> cache;
    std::unique_ptr<DataSourceController> workflow;
    std::unique_ptr<ZNPersistentRS> recent;
    std::unique_ptr<LVSManager> manager;
    std::unique_ptr<LVSManagerNotice> notice;
    std::vector<ScopedObserver> observers;
    std::vector<std::pair<QString, int32_t>> events;
    // Optional hook that runs inside the notice itself, for checking what is already true at that
    // moment.
    std::function<void(const Notification&)> onEvent;
};

FakeHttpResponse slowBytes(QByteArray body, double delay)
{
    FakeHttpResponse r = FakeHttpResponse::bytes(std::move(body));
    r.delaySeconds = delay;
    return r;
}

}  // namespace

TEST_F(ManagerTest, RefusalsAndSignIn)
{
    // Refusal means an empty optional: no task is created and no notice follows. Some of these
    // calls lack a signed-in member, others have an empty id or an image address with a scheme
    // that is not accepted.
    EXPECT_FALSE(manager->hasLogin());
    EXPECT_FALSE(manager->addComment("c", 1, "x", {}));
    EXPECT_FALSE(manager->doFavorite(std::make_shared<LVSCourse>(), true));
    EXPECT_FALSE(manager->myMessages({}, 10));
    EXPECT_FALSE(manager->doFollowing(std::make_shared<LVSAuthor>(), true));
    EXPECT_FALSE(manager->getSectionInfo("", 1));
    EXPECT_FALSE(manager->voteMakeup("", 3));
    EXPECT_FALSE(manager->userProfileWithUserId(""));
    EXPECT_FALSE(manager->getImageSource(""));
    EXPECT_FALSE(manager->getImageSource("file:///etc/passwd"));
    EXPECT_FALSE(manager->getImageSource("myapp://x"));
    server.onJson("/qzpd/Service/DoLike", R"({"code":1,"likes":3})");
    // Unlike a comment or a favourite, a like is accepted while signed out. The course has no cid,
    // so the request cannot be built, but the caller holds a task id and must still get its final
    // notice.
    const int32_t like = taskOf(manager->doLike(std::make_shared<LVSCourse>(), nullptr, true));
    ASSERT_TRUE(waitUntil([&] { return ended(like); }));
    EXPECT_EQ(finals(like), QStringList{kManagerTaskCompletedNotification});  // not built (no cid), still told once

    // A member whose id is the empty text counts as signed in, yet sign-in calls refuse.
    signIn("");
    EXPECT_TRUE(manager->hasLogin());
    EXPECT_FALSE(manager->addComment("c", 1, "x", {}));
    EXPECT_FALSE(manager->uploadImageComplete("a", 1));

    // Connected after the empty-id sign-in above, so the list can hold only the change to u7 and
    // the sign-out.
    QStringList ids;
    QObject::connect(manager.get(), &LVSManager::loginUserIdChanged, [&](const QString& id) { ids << id; });
    signIn("u7");
    signIn("u7");  // the same member again tells nobody
    manager->setMessageBadgeNumber(4);
    // Signing out also clears the badge count of 4 set just before, and the id becomes a null
    // text, which differs from the empty but signed-in id used earlier.
    manager->setLoginUser(nullptr);
    EXPECT_EQ(ids, (QStringList{"u7", QString()}));
    EXPECT_EQ(manager->messageBadgeNumber(), 0);
    EXPECT_TRUE(manager->loginUserId().isNull());
    EXPECT_FALSE(manager->uploadImageComplete("a", 3));
}

TEST_F(ManagerTest, StoredMemberIsReadAtStart)
{
    // The stored map alone restores the member and the badge count; no server call is involved.
    makeManager(QVariantMap{{"userid", "u5"}, {"nickname", "N"}, {"newmessages", 6}});
    EXPECT_EQ(manager->loginUserId(), "u5");
    EXPECT_EQ(manager->messageBadgeNumber(), 6);
    ASSERT_TRUE(manager->loginUser());
    EXPECT_EQ(manager->loginUser()->nick, "N");
}

TEST_F(ManagerTest, TwoRequestersShareOneDownload)
{
    const QString address = server.baseUrl() + "/img/a.png";
    // The width becomes part of the address: 160 asks for "@160w", and that longer address is also
    // the cache key. The 0.3 s delay keeps the first download open while the second requester
    // joins.
    server.onResponse("/img/a.png@160w", slowBytes("PNGBYTES", 0.3));
    std::vector<bool> cachedAtNotice;
    // Looks in the cache from within each completed notice, which proves that the bytes are stored
    // before anyone is told. A check after the wait could not show that order.
    onEvent = [&](const Notification& n) {
        if (n.name == kManagerTaskCompletedNotification)
            cachedAtNotice.push_back(cache->getImageData(address + "@160w").has_value());
    };
    const int32_t first = taskOf(manager->getImageSource(address, true, 160));
    const int32_t second = taskOf(manager->getImageSource(address, true, 160));
    ASSERT_GT(first, 0);
    // Each requester gets its own, rising task id although only one download runs, so either can
    // be removed without the other.
    ASSERT_GT(second, first);
    ASSERT_TRUE(waitUntil([&] { return ended(first) && ended(second); }));
    EXPECT_EQ(server.count("/img/a.png@160w"), 1);
    std::vector<int32_t> completedOrder;
    for (const auto& [name, id] : events)
        if (name == kManagerTaskCompletedNotification) completedOrder.push_back(id);
    // The requester that was waiting is told before the one whose task did the download.
    EXPECT_EQ(completedOrder, (std::vector<int32_t>{second, first}));
    EXPECT_EQ(cachedAtNotice, (std::vector<bool>{true, true}));
    EXPECT_EQ(manager->pendingImageAddresses(), 0);

    // Now on disk: the bytes at once, nothing queued.
    const auto cached = manager->getImageSource(address, true, 160);
    ASSERT_TRUE(cached && cached->items);
    // Task id 0 means that nothing was queued. With items the answer came from the disk cache;
    // without items, as in the unforced call below, the image is not there and was not requested.
    EXPECT_EQ(cached->taskId, 0);
    EXPECT_EQ(cached->items->value(0).toByteArray(), "PNGBYTES");
    const auto notForced = manager->getImageSource(address + "x", false, 0);
    ASSERT_TRUE(notForced);
    EXPECT_EQ(notForced->taskId, 0);
    EXPECT_FALSE(notForced->items);
    EXPECT_TRUE(schedule->queuedTasks().empty() && schedule->runningTasks().empty());
}

TEST_F(ManagerTest, WideRequestsAreCappedAndFailuresReachEveryRequester)
{
    // A width of 2000 is cut to 1024, so only the "@1024w" address is answered here. The 404 ends
    // both tasks with a completed notice, because removed is kept for cancelled tasks, and leaves
    // nothing in the cache.
    const QString address = server.baseUrl() + "/img/b.png";
    server.onResponse("/img/b.png@1024w", FakeHttpResponse::text("gone", 404));
    const int32_t a = taskOf(manager->getImageSource(address, true, 2000));
    const int32_t b = taskOf(manager->getImageSource(address, true, 2000));
    ASSERT_TRUE(waitUntil([&] { return ended(a) && ended(b); }));
    EXPECT_EQ(server.count("/img/b.png@1024w"), 1);
    EXPECT_EQ(finals(a), QStringList{kManagerTaskCompletedNotification});
    EXPECT_EQ(finals(b), QStringList{kManagerTaskCompletedNotification});
    EXPECT_FALSE(cache->getImageData(address + "@1024w"));
}

TEST_F(ManagerTest, RemovingTheRunningRequesterHandsTheDownloadOn)
{
    const QString address = server.baseUrl() + "/img/c.png";
    // The 0.4 s delay leaves time to remove the requester while its download runs. It is also
    // shorter than the 0.6 s wait further down, so a late reply would arrive within that wait.
    server.onResponse("/img/c.png", slowBytes("C", 0.4));
    const int32_t first = taskOf(manager->getImageSource(address));
    const int32_t second = taskOf(manager->getImageSource(address));
    const int32_t third = taskOf(manager->getImageSource(address));
    // Waits until the server has seen the request, so that the first task is truly running and not
    // merely queued when it is removed.
    ASSERT_TRUE(waitUntil([&] { return server.count("/img/c.png") == 1; }));
    // Removes the running requester together with one that waits, so the download has to pass to
    // the second, the only one left. The removed notices are sent during the call, which is why
    // they are checked without waiting.
    manager->removeTasks({first, third});
    EXPECT_EQ(finals(first), QStringList{kManagerTaskRemovedNotification});
    EXPECT_EQ(finals(third), QStringList{kManagerTaskRemovedNotification});
    ASSERT_TRUE(waitUntil([&] { return ended(second); }));
    EXPECT_EQ(finals(second), QStringList{kManagerTaskCompletedNotification});
    EXPECT_EQ(server.count("/img/c.png"), 2);        // the second requester downloaded it again
    lv::test::waitUntil([] { return false; }, 0.6);  // the first download's late end is not heard
    EXPECT_EQ(finals(first), QStringList{kManagerTaskRemovedNotification});
    // The address must leave the pending table once the last requester is served.
    EXPECT_EQ(manager->pendingImageAddresses(), 0);
    EXPECT_TRUE(cache->getImageData(address).has_value());
}

TEST_F(ManagerTest, RemovingAWaitingRequesterKeepsTheDownload)
{
    const QString address = server.baseUrl() + "/img/d.png";
    server.onResponse("/img/d.png", slowBytes("D", 0.2));
    const int32_t first = taskOf(manager->getImageSource(address));
    const int32_t second = taskOf(manager->getImageSource(address));
    // The second task only waits on the first one's download, so removing it must not disturb that
    // download: the server is asked once and the first requester completes as usual.
    manager->removeTask(second);
    EXPECT_EQ(finals(second), QStringList{kManagerTaskRemovedNotification});
    ASSERT_TRUE(waitUntil([&] { return ended(first); }));
    EXPECT_EQ(finals(first), QStringList{kManagerTaskCompletedNotification});
    EXPECT_EQ(finals(second), QStringList{kManagerTaskRemovedNotification});
    EXPECT_EQ(server.count("/img/d.png"), 1);
}

TEST_F(ManagerTest, RecommendedMakeupsAndTheirTemplates)
{
    const QString base = server.baseUrl();
    // Three makeups, of which two have templates on the fake server and the third has a file
    // address that must not be fetched. All three still enter the shared list, as the size check
    // below shows.
    server.onJson(
        "/qzpd/Service/MakeupList",
        QString(
            R"({"code":1,"list":[{"mid":"m1","makeupurl":"%1/t/m1.txt"},{"mid":"m2","makeupurl":"%1/t/m2.txt"},{"mid":"m3","makeupurl":"file:///etc/passwd"}]})")
            .arg(base)
            .toUtf8());
    server.onResponse("/t/m1.txt", FakeHttpResponse::text("[Style]\r\nName=m1\r\n"));
    // The 3 s delay keeps this template loading until the refreshed list arrives, so there is a
    // running download to cancel.
    server.onResponse("/t/m2.txt", slowBytes("late", 3.0));
    const int32_t list = taskOf(manager->listMakeup());
    EXPECT_FALSE(manager->listMakeup());  // one at a time
    // The list's own notice does not mean that its templates are there; they are fetched by tasks
    // of their own, so both conditions are awaited.
    ASSERT_TRUE(waitUntil([&] { return ended(list) && manager->makeupTemplate("m1").has_value(); }));
    EXPECT_EQ(*manager->makeupTemplate("m1"), "[Style]\r\nName=m1\r\n");
    EXPECT_EQ(workflow->recommendMakeups().size(), 3);
    // The id goes back to -1 after a successful list, which is what lets listMakeup be called
    // again below.
    EXPECT_EQ(manager->listMakeupTaskId(), -1);
    ASSERT_TRUE(waitUntil([&] { return server.count("/t/m2.txt") == 1; }));  // still loading

    // A refreshed list with nothing in it cancels the template still loading.
    server.onJson("/qzpd/Service/MakeupList", R"({"code":1,"list":[]})");
    // Marks where the second list begins, so that only removals caused by the refresh are counted.
    const size_t before = events.size();
    const int32_t again = taskOf(manager->listMakeup());
    ASSERT_TRUE(waitUntil([&] { return ended(again); }));
    int removed = 0;
    for (size_t i = before; i < events.size(); ++i)
        if (events[i].first == kManagerTaskRemovedNotification) ++removed;
    // Only m2 was still loading: m1 had finished and the file address of m3 never became a
    // download. A count of 2 or more would mean that tasks already ended were told again.
    EXPECT_EQ(removed, 1);
    // The refresh also drops the text of m1, which had been downloaded, because m1 is no longer in
    // the list.
    EXPECT_FALSE(manager->makeupTemplate("m1"));
    EXPECT_FALSE(manager->makeupTemplate("m2"));
    EXPECT_TRUE(workflow->recommendMakeups().isEmpty());
    EXPECT_TRUE(schedule->runningTasks().empty());
}

TEST_F(ManagerTest, FailedMakeupListBlocksLaterLists)
{
    server.onJson("/qzpd/Service/MakeupList", R"({"code":0})");
    const int32_t list = taskOf(manager->listMakeup());
    ASSERT_TRUE(waitUntil([&] { return ended(list); }));
    // With code 0 the finished task's id is kept, in contrast to the -1 after a success, and
    // listMakeup refuses while an id is held.
    EXPECT_EQ(manager->listMakeupTaskId(), list);
    EXPECT_FALSE(manager->listMakeup());
}

TEST_F(ManagerTest, HandlersChangeSharedModelsBeforeTheNotice)
{
    signIn("u1");
    server.onJson("/qzpd/Service/DoFavorite", R"({"code":1})");
    server.onJson("/qzpd/Service/WriteComment", R"({"code":1,"commentid":"k"})");
    server.onJson("/qzpd/Service/UserProfile", R"({"code":1,"userid":"u1","newmessages":9})");
    auto course = std::make_shared<LVSCourse>();
    course->cid = "c1";
    // Filled in from inside taskCompleted, so it shows the state of the shared course at the
    // moment listeners are told. Reading the course after the wait would not prove that the change
    // came first.
    bool favouriteSeen = false;
    LVSCommentPtr comment;
    QObject::connect(manager.get(), &LVSManager::taskCompleted, [&](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) {
        if (std::dynamic_pointer_cast<LVSDoFavoriteRequest>(t->request())) favouriteSeen = course->favorited;
        if (std::dynamic_pointer_cast<LVSAddCommentRequest>(t->request()) && r && r->result)
            comment = modelAt<LVSComment>(*r->result, 0);
    });
    const int32_t fav = taskOf(manager->doFavorite(course, true));
    const int32_t add = taskOf(manager->addComment("c1", 2, "nice", {}));
    const int32_t profile = taskOf(manager->userProfile());
    ASSERT_TRUE(waitUntil([&] { return ended(fav) && ended(add) && ended(profile); }));
    EXPECT_TRUE(favouriteSeen);
    ASSERT_TRUE(comment);
    // The reply holds only a comment id, so the author is filled in locally. Comparing the
    // pointers shows that it is the signed-in member's own object and not a copy.
    EXPECT_EQ(comment->author, std::static_pointer_cast<LVSAuthor>(manager->loginUser()));
    // Fetching the member's own profile moves the badge to the newmessages value in the reply.
    EXPECT_EQ(manager->messageBadgeNumber(), 9);
}

TEST_F(ManagerTest, TracesCarryTheirPairs)
{
    server.onJson("/qzpd/Service/TrackLog", R"({"code":1})");
    manager->traceLog({});  // no type: nothing
    manager->traceLogMakeupTrial("m9");
    auto course = std::make_shared<LVSCourse>();
    course->cid = "c3";
    manager->traceLogCourseShared(course, "wechat");
    // Exactly two requests for three calls: the one without a type sent nothing.
    ASSERT_TRUE(waitUntil([&] { return server.count("/qzpd/Service/TrackLog") == 2; }));
    const auto sent = server.requestsTo("/qzpd/Service/TrackLog");
    // Sorted by type because the order in which the two requests reach the server is not part of
    // what is tested.
    std::map<QString, QVariantMap> byType;
    for (const auto& r : sent) byType[r.params.value("type").toString()] = r.params;
    EXPECT_EQ(byType["school_trymakeup"].value("para1").toString(), "m9");
    EXPECT_EQ(byType["share"].value("para3").toString(), "wechat");
    EXPECT_EQ(byType["share"].value("para2").toString(), "");
    // Nobody is signed in here, and the userid is then left out altogether instead of being sent
    // empty.
    EXPECT_FALSE(byType["share"].contains("userid"));
}

TEST_F(ManagerTest, EveryTaskEndsWithExactlyOneNotice)
{
    signIn("u1");
    // The 0.3 s delay holds every request open long enough for the schedule to fill and for two
    // tasks to be removed.
    server.onJson("/qzpd/Service/CourseList", R"({"code":1,"list":[]})", 0.3);
    std::vector<int32_t> tasks;
    for (int i = 0; i < 14; ++i) tasks.push_back(taskOf(manager->getCourseListWithPreviousId({}, 10, 100)));
    // Ten tasks run at once, so of the 14 those with indexes 0 to 9 are running and 10 to 13 are
    // waiting. Index 0 below is therefore a running task and index 12 a waiting one.
    EXPECT_EQ(schedule->runningTasks().size(), 10u);
    manager->removeTasks({tasks[0], tasks[12]});  // one running, one waiting
    ASSERT_TRUE(waitUntil([&] {
        for (int32_t t : tasks)
            if (!ended(t)) return false;
        return true;
    }));
    // Keeps the event loop going for longer than the reply delay, so a late reply to the removed
    // running task would be recorded as a second notice.
    lv::test::waitUntil([] { return false; }, 0.4);
    for (int32_t t : tasks) EXPECT_EQ(finals(t).size(), 1) << t;
    EXPECT_EQ(finals(tasks[0]), QStringList{kManagerTaskRemovedNotification});
    EXPECT_EQ(finals(tasks[12]), QStringList{kManagerTaskRemovedNotification});
}

// ---- stored photos of unsent posts ----

TEST_F(ManagerTest, SafeFileNames)
{
    // Path separators of both kinds, control characters, the two dot names, the empty name and a
    // name of 201 characters are all refused.
    for (const QString& bad : {QString(""), QString("."), QString(".."), QString("../x"), QString("a/b"),
                               QString("a\\b"), QString("a") + QChar(0) + "b", QString("a\nb"), QString(201, 'x')})
        EXPECT_FALSE(safeFileName(bad)) << bad.toStdString();
    // Accepted names come back unchanged. Two dots within a name are harmless because they only
    // climb a folder when they stand alone between separators.
    for (const QString& good : {QString("photo-1"), QString("a..b"), QString("图片"), QString(".hidden")})
        EXPECT_EQ(safeFileName(good), good);
}

TEST_F(ManagerTest, UnsentPostPhotosSurviveARestartAndRefuseTraversal)
{
    // Width and height differ, so the size check after the restart would also notice swapped
    // sides.
    QImage pixels(8, 6, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    const QByteArray jpeg = lv::Image(pixels).jpegData(0.9);
    // Face data is required, so an empty value is refused even with a good name and photo.
    EXPECT_FALSE(manager->addTopicRecentFile(jpeg, "p1", {}));
    EXPECT_FALSE(manager->addTopicRecentFile(jpeg, "../escape", "FF"));
    EXPECT_FALSE(manager->addTopicRecentFile(jpeg, "..", "FF"));
    // These are the places one and two levels above the photo folder where an escaping name could
    // have left its file. Checking them shows that the refusal came before any writing.
    EXPECT_FALSE(QFileInfo::exists(scratch.file("Library/lumViSocail/escape.jpg")));
    EXPECT_FALSE(QFileInfo::exists(scratch.file("Library/escape.jpg")));
    ASSERT_TRUE(manager->addTopicRecentFile(jpeg, "p1", "FACES1"));
    ASSERT_TRUE(manager->addTopicRecentFile(jpeg, "p2", "FACES2"));
    ASSERT_TRUE(manager->addTopicRecentFile(jpeg, "p1", "FACES1b"));  // again: newest, overwritten
    EXPECT_TRUE(QFileInfo::exists(scratch.file("Library/lumViSocail/topicrecentfiles/p1.jpg")));

    // A new manager over the same folder and table (a restart).
    recent = std::make_unique<ZNPersistentRS>(scratch.file("recent.db"));
    makeManager({});
    // The newest name comes first and none is listed twice: p1 was saved, then p2, then p1 again,
    // which moves p1 to the front.
    EXPECT_EQ(recent->fetchRecentFiles(), (QStringList{"p1", "p2"}));
    const auto image = manager->topicRecentSourceImageFromName("p1");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels().size(), QSize(8, 6));
    // The second save of p1 replaced its face data as well as its photo.
    EXPECT_EQ(manager->topicRecentFaceFeaturesFromName("p1"), QByteArray("FACES1b"));
    EXPECT_FALSE(manager->topicRecentSourceImageFromName("../p1"));
    EXPECT_FALSE(manager->topicRecentFaceFeaturesFromName("never"));

    // A corrupt photo reads as none.
    QFile broken(*manager->makeTopicRecentSourceImageFile("p2"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a jpeg");
    broken.close();
    EXPECT_FALSE(manager->topicRecentSourceImageFromName("p2"));

    EXPECT_TRUE(manager->deleteTopicRecentFile("p2"));
    EXPECT_TRUE(manager->deleteTopicRecentFile("p2"));  // files already gone: still true
    EXPECT_FALSE(manager->deleteTopicRecentFile(""));
    EXPECT_EQ(recent->fetchRecentFiles(), QStringList{"p1"});
    // The .ff file must not stay behind when the post is deleted.
    EXPECT_FALSE(QFileInfo::exists(scratch.file("Library/lumViSocail/topicrecentfiles/p2.ff")));

    // The member folder: none signed out, none for a member id that is no safe name.
    EXPECT_FALSE(manager->userFolder());
    // The sign-in itself is accepted, since ids come from outside and are not filtered there. The
    // name check happens when a folder is asked for, and gives none.
    signIn("../../etc");
    EXPECT_FALSE(manager->userFolder());
    signIn("u42");
    ASSERT_TRUE(manager->userFolder());
    EXPECT_EQ(*manager->userFolder(), scratch.file("Library/lumViSocail/u42"));
    // The folder must already exist when its path is handed out, so callers can write into it
    // without creating it.
    EXPECT_TRUE(QFileInfo(*manager->userFolder()).isDir());
}

// Every facade call against the fake's canned replies: success, the
// "already done" code and empty lists.
TEST_F(ManagerTest, EveryCallAgainstTheCannedServer)
{
    signIn("u1");
    auto course = std::make_shared<LVSCourse>();
    course->cid = "c1";
    auto author = std::make_shared<LVSAuthor>();
    author->aid = "a1";
    auto me = std::make_shared<LVSAuthorDetail>();
    me->aid = "u1";
    me->nick = "Me";
    auto account = std::make_shared<LVS3rdPartyAccountInfo>();
    account->openid = "o";
    account->nickName = "n";
    account->source = "wx";
    account->city = "c";
    QImage pixels(4, 4, QImage::Format_RGB32);
    pixels.fill(Qt::green);
    using Call = std::function<std::optional<LVSResult>()>;
    // The labels link each call to its outcome and to the failing sets below, so each must be
    // unique; a repeated label would leave the outcome map short and the wait would time out.
    // Calls are stored as lambdas so that every mode can issue them afresh.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"feed", [&] { return manager->getCourseListWithPreviousId({}, 10, 100); }},
        {"page", [&] { return manager->getCourseInfo("c1"); }},
        {"section", [&] { return manager->getSectionInfo("c1", 1); }},
        {"comments", [&] { return manager->getComments("c1", 1, {}, 10); }},
        {"add comment", [&] { return manager->addComment("c1", 1, "x", {}); }},
        {"del comment", [&] { return manager->delComment("c1", 1, "k1"); }},
        {"like", [&] { return manager->doLike(course, nullptr, true); }},
        {"favourite", [&] { return manager->doFavorite(course, true); }},
        {"report", [&] { return manager->doReport("c1", 1, {}); }},
        {"banners", [&] { return manager->bannerOfInterestGroup(); }},
        {"articles", [&] { return manager->articlesWithGroupType(201, 0, {}, 10); }},
        {"vote", [&] { return manager->voteMakeup("m1", 4); }},
        {"sync", [&] { return manager->accountSync(account); }},
        {"profile update", [&] { return manager->updateUserProfile(me); }},
        {"icon", [&] { return manager->updateUserIcon("jpeg"); }},
        {"profile", [&] { return manager->userProfile(); }},
        {"follow", [&] { return manager->doFollowing(author, true); }},
        {"followings", [&] { return manager->myFollowing({}, 10); }},
        {"topics", [&] { return manager->myTopics({}, 10); }},
        {"messages", [&] { return manager->myMessages({}, 10); }},
        {"article", [&] { return manager->addArticle("t", "c", 201, {}, 1, false); }},
        {"del article", [&] { return manager->delArticle("c1"); }},
        {"photo", [&] { return manager->uploadArticleImage("a77", 0, 0, 2, lv::Image(pixels), true); }},
        {"template", [&] { return manager->uploadArticleMakeupTemplate("a77", 0, 1, 2, "[Style]"); }},
        {"complete", [&] { return manager->uploadImageComplete("a77", 0); }},
    };
    struct Mode {
        lv::test::FakeCommunityServer::CommunityReplies replies;
        std::set<std::string> failing;  // calls that end with an error
    };
    const std::set<std::string> all = [&] {
        std::set<std::string> s;
        for (const auto& c : calls) s.insert(c.first);
        return s;
    }();
    // With code -211 these four calls still count as a success, since the server is saying that
    // the action was already done. For every other call the same code is an error.
    std::set<std::string> allBut = all;
    for (const char* ok : {"like", "report", "vote", "follow"}) allBut.erase(ok);
    // The modes are plain success, the "already done" code, and success with empty lists. In the
    // last one only adding an article fails.
    const std::vector<Mode> modes = {{{1, false, 0}, {}}, {{-211, false, 0}, allBut}, {{1, true, 0.05}, {"article"}}};
    for (const Mode& mode : modes) {
        server.serveCommunity(mode.replies);
        std::map<int32_t, std::string> names;
        // All calls are issued before the listener is connected. This works only while no task
        // ends inside the call itself; the replies arrive once waitUntil runs the event loop.
        for (const auto& [name, call] : calls) names[taskOf(call())] = name;
        std::map<std::string, LVSTaskResponsePtr> outcome;
        auto conn = QObject::connect(manager.get(), &LVSManager::taskCompleted,
                                     [&](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) {
                                         // Ignores tasks that this mode did not start, so only the
                                         // listed calls count towards the size awaited below.
                                         if (names.count(t->tid())) outcome[names[t->tid()]] = r;
                                     });
        ASSERT_TRUE(waitUntil([&] { return outcome.size() == calls.size(); }));
        // The listener refers to names and outcome, which end with this pass of the loop, so it
        // must be disconnected before they go.
        QObject::disconnect(conn);
        for (const auto& [name, r] : outcome) {
            SCOPED_TRACE(name + " code " + std::to_string(mode.replies.code));
            ASSERT_TRUE(r);
            // Checks both directions: a call in the failing set must carry an error, and any other
            // call must not.
            EXPECT_EQ(r->error.has_value(), mode.failing.count(name) == 1) << (r->error ? r->error->code : 0);
        }
        if (mode.replies.code == 1 && !mode.replies.emptyLists) {
            auto page = modelAt<LVSCourseDetail>(*outcome["page"]->result, 0);
            ASSERT_TRUE(page);
            EXPECT_EQ(page->font.fontSize, 14);
            ASSERT_EQ(page->sections.size(), 1u);
            EXPECT_EQ(modelAt<LVSCourse>(*outcome["feed"]->result, 0)->author->nick, "Ann");
            EXPECT_EQ(outcome["feed"]->externalData.size(), 1);
            EXPECT_EQ(modelAt<LVSMyMessage>(*outcome["messages"]->result, 0)->contentOfAtComment, "mine");
            EXPECT_EQ(outcome["photo"]->result->value(0).toString(), "http://127.0.0.1:9/img/up.jpg");
            // The count comes from the profile call in the list, whose handler updates the badge.
            EXPECT_EQ(manager->messageBadgeNumber(), 2);
        }
        if (mode.replies.emptyLists) {
            // An empty list is a success with a result that holds no items, not a missing result.
            EXPECT_TRUE(outcome["feed"]->result->isEmpty());
        }
    }
}

TEST_F(ManagerTest, PostPhotosWaitLongerThanTemplates)
{
    signIn("u1");
    server.serveCommunity({1, false, 0});
    QImage pixels(4, 4, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    const int32_t photo = taskOf(manager->uploadArticleImage("a", 0, 0, 2, lv::Image(pixels), false));
    const int32_t text = taskOf(manager->uploadArticleMakeupTemplate("a", 0, 1, 2, "[Style]"));
    std::map<int32_t, double> timeouts;
    // Read straight after the calls, before the event loop runs again, so both uploads are still
    // in the running list. The cast picks out upload requests, the only ones here that matter.
    for (const auto& t : schedule->runningTasks())
        if (auto up = std::dynamic_pointer_cast<LVSUploadImgRequest>(t->request())) timeouts[t->tid()] = up->timeout();
    EXPECT_DOUBLE_EQ(timeouts[photo], 90.0);
    EXPECT_DOUBLE_EQ(timeouts[text], 30.0);
    // Lets both uploads finish, so that teardown has no running task to cancel.
    ASSERT_TRUE(waitUntil([&] { return ended(photo) && ended(text); }));
}
