// The user page source: the merged state of the profile and the embedded
// topics (every completion order gives one start and one end), the embedded
// list's updates shifted to section 1 index by index, the profile arrival,
// follow from the header, and the count buttons.
#include "member_fixture.h"

#include "services/MemberPictures.h"

#include "account/AccountHeaderModel.h"
#include "account/AccountInfoReceiver.h"
#include "account/AccountLogout.h"

#include "services/ShareCenter.h"

#include "platform/token_store.h"

#include <QHash>

using namespace lv::members;
using namespace lv::server;
using lv::community::IndexPath;
using lv::test::FakeHttpResponse;

namespace {

// Stands in for the screen around the page. Each request to open or show something becomes one
// line of text in log, so a test checks both what was asked and in which order.
class PageHost : public AccountHost {
public:
    bool network = true;
    // Runs inside loginWithCompletion, before the completion is called, so a test can sign a
    // member in and the page finds that member when it goes on.
    std::function<void()> onSignIn;
    QStringList log;
    bool checkNetworkAvailable() override { return network; }
    void showToast(const QString& text) override { log << "toast " + text; }
    // Completes before it returns and always reports success. What the page does after sign-in has
    // therefore happened by the time the button call that led here returns.
    void loginWithCompletion(std::function<void(bool)> done) override
    {
        log << "sign-in";
        if (onSignIn) onSignIn();
        done(true);
    }
    void openUserPage(const LVSAuthorPtr& a) override { log << "user " + a->aid; }
    void openMessages(const LVSAuthorDetailPtr& a) override { log << "messages " + a->aid; }
    void openFollowList(const QString& aid, int32_t type) override
    {
        log << QString("follows %1 %2").arg(aid).arg(type);
    }
    void openFollowingContainer(const LVSAuthorDetailPtr& a) override { log << "following " + a->aid; }
    void openTopics(const LVSAuthorDetailPtr& a, int32_t type) override
    {
        log << QString("topics %1 %2").arg(a->aid).arg(type);
    }
    void accountClicked() override { log << "account"; }
    void showLargeImage(const QImage& picture, const QRect& from) override
    {
        log << QString("viewer %1x%2 at %3,%4 %5x%6")
                   .arg(picture.width())
                   .arg(picture.height())
                   .arg(from.x())
                   .arg(from.y())
                   .arg(from.width())
                   .arg(from.height());
    }
};

// One object hears both the merged load state and the table updates. Rows are written as
// "section.row", so "insert 1.10 1.11" means rows 10 and 11 of section 1.
class Recorder : public lv::community::ReceiverDelegate, public lv::community::ZNTableViewDelegate {
public:
    // As the table of merged states below shows, 0 is the start, 1 an end whose later load
    // succeeded and 2 an end whose later load failed.
    QList<int> states;
    QStringList calls;
    void receiverStatechanged(int32_t s) override { states << s; }
    bool insertRowsAtIndexPaths(const QList<IndexPath>& rows, int) override
    {
        QStringList l;
        for (const auto& p : rows) l << QString("%1.%2").arg(p.section).arg(p.row);
        calls << "insert " + l.join(' ');
        return true;
    }
    bool deleteSections(const QList<int>& s, int) override
    {
        QStringList l;
        for (int i : s) l << QString::number(i);
        calls << "delete sections " + l.join(' ');
        return true;
    }
    bool reloadData() override
    {
        calls << "reload";
        return true;
    }
};

// The result is a list even for a single profile. The 3 new messages matter to the own page test,
// where opening the messages must bring them to 0.
LVSTaskResponsePtr profileReply(const QString& aid)
{
    auto r = std::make_shared<LVSTaskResponse>();
    auto p = std::make_shared<LVSAuthorDetail>();
    p->aid = aid;
    p->nick = "Loaded";
    p->newMessages = 3;
    r->result = QVariantList{QVariant::fromValue(p)};
    return r;
}

// Ids start at c0 on each call, so a second page made with this helper repeats ids of the first;
// the rows are appended all the same.
LVSTaskResponsePtr topicsReply(int n)
{
    auto r = std::make_shared<LVSTaskResponse>();
    QVariantList list;
    for (int i = 0; i < n; ++i) {
        auto c = std::make_shared<LVSCourse>();
        c->cid = QString("c%1").arg(i);
        list << QVariant::fromValue(c);
    }
    r->result = list;
    return r;
}

LVSTaskResponsePtr failure()
{
    auto r = std::make_shared<LVSTaskResponse>();
    r->error = LVError{kTaskResponseErrorDomain, -1, {}};
    return r;
}

// The tests end the loads by hand. The server never answers, the tasks are collected as they
// start, and complete() hands a made-up response to the manager's listeners, so a test picks the
// order in which loads end.
class AccountTest : public membertest::MemberTest {
protected:
    void SetUp() override
    {
        // The lines below use the server and the manager of the base fixture, so its setup goes
        // first.
        MemberTest::SetUp();
        FakeHttpResponse hang;
        // A reply that never comes cannot end a task before the test does, nor end it a second
        // time.
        hang.hang = true;
        server.http().setFallback([hang](const lv::test::FakeHttpRequest&) { return hang; });
        QObject::connect(manager.get(), &LVSManager::taskStarting, manager.get(),
                         [this](const LVSTaskPtr& t) { tasks.insert(t->tid(), t); });
    }
    // Emits the manager's completion signal for the task with this id, without going through the
    // network. A failed lookup leaves only this helper, not the calling test, because ASSERT
    // returns from the function it stands in.
    void complete(int32_t tid, const LVSTaskResponsePtr& r)
    {
        LVSTaskPtr task = tasks.value(tid);
        // A task that is still waiting has not been announced by taskStarting, so it is looked up
        // in the schedule's two lists as well.
        for (const auto& list : {schedule->queuedTasks(), schedule->runningTasks()})
            for (const auto& t : list)
                if (!task && t->tid() == tid) task = t;
        ASSERT_TRUE(task) << tid;
        emit manager->taskCompleted(task, r);
    }
    // Builds a page for the given member with the fixture's host and recorder attached before
    // anything is started, so the first state is heard too. The caller owns the page, which must
    // not outlive the fixture.
    std::unique_ptr<AccountInfoReceiver> page(const QString& aid)
    {
        auto author = std::make_shared<LVSAuthor>();
        author->aid = aid;
        AccountInfoReceiver::Services s;
        // Each write is appended instead of replacing the last one: the size of the list counts
        // the writes, and its last entry is the current record.
        s.storeAuthor = [this](const QVariantMap& m) { stored << m; };
        // An invalid QVariant stands for "no record stored yet".
        s.storedAuthor = [this] { return stored.isEmpty() ? QVariant() : QVariant(stored.last()); };
        auto r = std::make_unique<AccountInfoReceiver>(manager.get(), author, nullptr, s);
        r->setHost(&host);
        r->setStateDelegate(&recorder);
        r->setDelegate(&recorder);
        return r;
    }
    QHash<int32_t, LVSTaskPtr> tasks;
    QList<QVariantMap> stored;
    PageHost host;
    Recorder recorder;
};

}  // namespace

// Whatever order the profile and the topics end in, the screen hears one
// start and one end, the end being the later of the two.
TEST_F(AccountTest, MergedStateOfTheTwoLoads)
{
    struct Row {
        const char* order;
        bool profileFirst;
        bool profileOk;
        bool topicsOk;
        // All the states the recorder should have heard by the time both loads are over.
        QList<int> states;
    };
    // The result follows the load that ends last, not the worse of the two: a failed profile
    // followed by good topics ends with 1, and good topics followed by a failed profile with 2.
    const Row rows[] = {
        {"profile, then topics", true, true, true, {0, 1}},
        {"topics, then profile", false, true, true, {0, 1}},
        {"profile fails, then topics", true, false, true, {0, 1}},
        {"topics fail, then profile", false, true, false, {0, 1}},
        {"profile, then topics fail", true, true, false, {0, 2}},
        {"topics, then profile fails", false, false, true, {0, 2}},
    };
    signIn("u1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.order);
        // The recorder is shared by all rows, so it is emptied before the new page can report its
        // start.
        recorder.states.clear();
        recorder.calls.clear();
        auto r = page("a9");
        ASSERT_TRUE(r->start());
        // Both ids are taken while the two loads are pending, so either can be ended first.
        const int32_t profile = r->boundTaskId();
        ASSERT_TRUE(r->internalReceiver());
        const int32_t topics = r->internalReceiver()->boundTaskId();
        ASSERT_GT(profile, 0);
        ASSERT_GT(topics, 0);
        EXPECT_EQ(recorder.states, QList<int>{0});
        EXPECT_EQ(r->numberOfSections(), 2);
        auto endProfile = [&] { complete(profile, row.profileOk ? profileReply("a9") : failure()); };
        auto endTopics = [&] { complete(topics, row.topicsOk ? topicsReply(3) : failure()); };
        if (row.profileFirst) {
            endProfile();
            // Still the start alone: the first load to end must not be reported as the end of the
            // whole.
            EXPECT_EQ(recorder.states, QList<int>{0});
            // No reload while the topics are still loading.
            EXPECT_FALSE(recorder.calls.contains("reload"));
            endTopics();
        } else {
            endTopics();
            EXPECT_EQ(recorder.states, QList<int>{0});
            endProfile();
        }
        EXPECT_EQ(recorder.states, row.states);
        EXPECT_FALSE(r->mergedIsLoading());
        // The author made in page() has no nick, so a failed profile leaves it empty.
        EXPECT_EQ(r->author()->nick, row.profileOk ? "Loaded" : "");
        EXPECT_EQ(r->numberOfRows(1), row.topicsOk ? 3 : 0);
    }
}

TEST_F(AccountTest, EmbeddedUpdatesMoveToSectionOne)
{
    // Each index grows by one and the gaps stay: 0, 2, 5 give 1, 3, 6 and not 1, 2, 3. Section 0
    // of the embedded list is section 1 of the page.
    EXPECT_EQ(AccountInfoReceiver::reindexSet({0, 2, 5}), (QList<int>{1, 3, 6}));
    EXPECT_EQ(AccountInfoReceiver::reindexSet({}), QList<int>{});
    // Only the section moves; the row is kept.
    EXPECT_EQ(AccountInfoReceiver::reindex({{0, 0}, {0, 9}, {2, 1}}), (QList<IndexPath>{{1, 0}, {1, 9}, {3, 1}}));

    auto r = page("a9");
    ASSERT_TRUE(r->start());
    const int32_t topics = r->internalReceiver()->boundTaskId();
    // The profile is left pending for the whole test, so the embedded list's updates must get
    // through while the page still counts as loading.
    complete(topics, topicsReply(10));
    ASSERT_TRUE(r->internalReceiver()->more());
    // more() starts a new task, so the bound id is read again; the one taken above belongs to the
    // first load.
    complete(r->internalReceiver()->boundTaskId(), topicsReply(2));
    // Ten rows are there already, so the two new ones are rows 10 and 11.
    EXPECT_TRUE(recorder.calls.contains("insert 1.10 1.11")) << recorder.calls.join(" | ").toStdString();
    // The embedded list's own section updates go on shifted, gaps kept.
    r->internalReceiver()->deleteSections({0, 2}, 0);
    EXPECT_EQ(recorder.calls.last(), "delete sections 1 3");
}

TEST_F(AccountTest, ProfileOfTheSignedInMemberIsStored)
{
    signIn("u1");
    auto r = page("u1");
    EXPECT_TRUE(r->isMe());
    ASSERT_TRUE(r->start());
    complete(r->boundTaskId(), profileReply("u1"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value("nickname").toString(), "Loaded");
    // The profile reaches three places: the page, the stored record and the manager's signed-in
    // member.
    EXPECT_EQ(manager->loginUser()->nick, "Loaded");
    EXPECT_EQ(r->sectionTitle(), "我的话题");

    // Own page, 3 unread: the badge goes, the record is rewritten, the list opens.
    manager->setMessageBadgeNumber(3);
    r->tabButtonClicked(AccountInfoReceiver::kTagMessages);
    EXPECT_EQ(manager->messageBadgeNumber(), 0);
    // The profile arrived with 3 new messages; opening the list clears that count as well as the
    // badge.
    EXPECT_EQ(r->author()->newMessages, 0);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].value("newmessages").toInt(), 0);
    EXPECT_EQ(host.log.last(), "messages u1");
    // No unread: no rewrite.
    manager->setMessageBadgeNumber(2);
    r->tabButtonClicked(AccountInfoReceiver::kTagMessages);
    // The badge and the profile's count are separate. The count is 0 already, so nothing is
    // stored, yet the badge of 2 still goes.
    EXPECT_EQ(manager->messageBadgeNumber(), 0);
    EXPECT_EQ(stored.size(), 2);

    r->tabButtonClicked(AccountInfoReceiver::kTagFollowers);
    r->tabButtonClicked(AccountInfoReceiver::kTagFollowings);
    r->tabButtonClicked(AccountInfoReceiver::kTagFavourites);
    // No button has this tag and it must be ignored. A line logged for it would shift the last
    // four lines compared below.
    r->tabButtonClicked(7);
    r->accountClicked();
    EXPECT_EQ(host.log.mid(host.log.size() - 4),
              (QStringList{"follows u1 1", "following u1", "topics u1 2", "account"}));

    // The stored record is read again when the page shows again.
    QVariantMap edited = stored.last();
    edited.insert("nickname", "Edited");
    stored << edited;
    r->reloadAuthorInfo();
    // The new nick is only in the stored list, so finding it on the page shows that the record was
    // read again.
    EXPECT_EQ(r->author()->nick, "Edited");
}

TEST_F(AccountTest, FollowFromTheHeader)
{
    auto r = page("a9");
    EXPECT_FALSE(r->isMe());
    EXPECT_EQ(r->sectionTitle(), "TA的话题");
    // Signed out: sign-in first, then a follow with YES.
    host.onSignIn = [&] { signIn("u1"); };
    // The host signs in and completes within this call, so the follow task exists when the next
    // lines look for it.
    r->followingButtonClicked();
    EXPECT_EQ(host.log.value(0), "sign-in");
    const int32_t follow = r->followTaskId();
    ASSERT_GT(follow, 0);
    // Comes while the first follow is pending. The first task's id stays the one that counts, as
    // its completion below still ends the follow.
    r->doFollowing(true);
    EXPECT_EQ(host.log.last(), "toast 添加关注中。。。");
    // The header waits for the server's answer and does not change when the request is sent.
    EXPECT_FALSE(r->headerFollowed());
    // A response without an error counts as success, even with no result.
    complete(follow, std::make_shared<LVSTaskResponse>());
    EXPECT_EQ(host.log.last(), "toast   关注成功！  ");
    EXPECT_TRUE(r->headerFollowed());
    // -1 means that no follow or unfollow is pending.
    EXPECT_EQ(r->followTaskId(), -1);

    // Unfollow refused: the state stays.
    r->followingButtonClicked();
    // The header now shows a followed member, so the same button asked for the opposite.
    complete(r->followTaskId(), failure());
    EXPECT_EQ(host.log.last(), "toast 取消关注失败");
    EXPECT_TRUE(r->headerFollowed());

    // Without a network nothing is queued.
    host.network = false;
    r->followingButtonClicked();
    // The member is signed in by now, so only the missing network can have stopped the request.
    EXPECT_EQ(r->followTaskId(), -1);
}

// One member record is edited step by step, and each later check builds on the values left by the
// earlier ones.
TEST(AccountHeader, CountsBadgesAndStrip)
{
    LVSAuthorDetail m;
    // 9999 is the largest count written out; from 10000 on the text stays "9999+".
    m.messages = 9999;
    m.followers = 10000;
    m.followings = 3;
    m.favorites = 0;
    // 9 is the largest message badge shown as a number, as 10 gives "N" below. Followers follow
    // another rule: 100 gives "99+" and 0 gives no badge.
    m.newMessages = 9;
    m.newFollowers = 100;
    m.level = 1;
    m.city = "广州";
    // The flags say whether this is the member's own page and whether someone is signed in. The
    // year is passed in, so the expected ages do not depend on the clock.
    auto own = AccountHeaderModel::of(m, true, true, 2026);
    ASSERT_EQ(own.columns.size(), 4);
    EXPECT_EQ(own.columns[0].label, "消息");
    EXPECT_EQ(own.columns[0].count, "9999");
    EXPECT_EQ(own.columns[0].badge, "9");
    EXPECT_EQ(own.columns[1].count, "9999+");
    EXPECT_EQ(own.columns[1].badge, "99+");
    // Tags do not follow the column order: the second column has 4 and the fourth has 3. Clicks
    // are told apart by tag, so a column must keep its own tag when it moves.
    EXPECT_EQ(own.columns[1].tag, 4);
    EXPECT_EQ(own.columns[3].tag, 3);
    EXPECT_TRUE(own.levelMark);
    EXPECT_TRUE(own.accountButton);
    EXPECT_FALSE(own.follow);
    // No birth date: "-" as age and constellation; the city follows.
    EXPECT_EQ(own.strip, (QStringList{"-", "-", "广州"}));
    m.newMessages = 10;
    m.newFollowers = 0;
    m.city.clear();
    m.level = 2;
    own = AccountHeaderModel::of(m, true, true, 2026);
    EXPECT_EQ(own.columns[0].badge, "N");
    EXPECT_EQ(own.columns[1].badge, "");
    // An empty city takes no place in the strip; the two dashes remain.
    EXPECT_EQ(own.strip.size(), 2);
    EXPECT_FALSE(own.levelMark);

    // Another member's page: two columns, no badges, the follow button.
    m.followed = true;
    auto other = AccountHeaderModel::of(m, false, true, 2026);
    ASSERT_EQ(other.columns.size(), 2);
    EXPECT_EQ(other.columns[0].label, "粉丝");
    EXPECT_EQ(other.columns[0].badge, "");
    EXPECT_EQ(other.columns[1].label, "关注");
    EXPECT_FALSE(other.accountButton);
    ASSERT_TRUE(other.follow);
    EXPECT_EQ(other.follow->title, "取消关注");
    EXPECT_EQ(other.follow->background, "e5e5e5");
    // The record still says followed, but with nobody signed in the button offers to follow.
    EXPECT_EQ(AccountHeaderModel::of(m, false, false, 2026).follow->title, "+关注");  // signed out
    m.birth_year = 2000;
    // In 2026 a birth year of 2000 gives 26, which is shown only as "25+"; 2006 gives 20, which is
    // shown exactly. A negative year gives the text for a hidden age.
    EXPECT_EQ(AccountHeaderModel::of(m, false, false, 2026).strip.value(0), "25岁+");
    m.birth_year = 2006;
    EXPECT_EQ(AccountHeaderModel::of(m, false, false, 2026).strip.value(0), "20岁");
    m.birth_year = -1;
    EXPECT_EQ(AccountHeaderModel::of(m, false, false, 2026).strip.value(0), "年龄保密");
}

TEST_F(AccountTest, LogoutClearsTheServiceTokens)
{
    struct Row {
        QString source;
        QStringList cleared;  // token keys gone afterwards
        QStringList kept;
    };
    using namespace lv::share;
    // A known source clears only its own service's token. An empty source does not tell which
    // service was used, so all three go.
    const Row rows[] = {
        {"qq", {tokens::TencentToken}, {tokens::SinaToken, tokens::WechatToken}},
        {"weibo", {tokens::SinaToken}, {tokens::TencentToken, tokens::WechatToken}},
        {"", {tokens::SinaToken, tokens::TencentToken, tokens::WechatToken}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source.toStdString());
        lv::test::ScratchDir dir;
        lv::TokenStore store(dir.file("tokens"));
        // All three tokens are set in each round, so a kept token shows that logout left it alone.
        for (const QString& k : {tokens::SinaToken, tokens::TencentToken, tokens::WechatToken}) store.setString(k, "t");
        ShareCenter::Services s;
        // The center gets only a pointer, so the store is declared first and outlives it.
        s.tokens = &store;
        ShareCenter center(s);
        auto member = std::make_shared<LVSAuthorDetail>();
        member->aid = "u1";
        member->source = row.source;
        manager->setLoginUser(member);
        int removed = 0;
        logoutMember({manager.get(), &center, [&] { ++removed; }});
        // The callback that removes the stored record runs once, whatever the source.
        EXPECT_EQ(removed, 1);
        EXPECT_FALSE(manager->hasLogin());
        for (const QString& k : row.cleared) EXPECT_FALSE(store.has(k)) << k.toStdString();
        for (const QString& k : row.kept) EXPECT_TRUE(store.has(k)) << k.toStdString();
    }
    // Nobody signed in: only the record goes.
    int removed = 0;
    // With nobody signed in no source is known, and a null center is accepted.
    logoutMember({manager.get(), nullptr, [&] { ++removed; }});
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(shareTypeOfSource("weixin"), 4);
    // 0 is the answer for a source that is not known.
    EXPECT_EQ(shareTypeOfSource("mail"), 0);
}

// The head picture opens the viewer from the rectangle the picture covers
// in its view; a head picture that shows nothing opens nothing.
TEST_F(AccountTest, HeadPictureOpensTheViewer)
{
    auto r = page("a9");
    r->iconClicked(QImage(), QRect(21, 71, 84, 84));
    EXPECT_TRUE(host.log.isEmpty());
    QImage wide(200, 100, QImage::Format_RGB32);
    r->iconClicked(wide, QRect(21, 71, 84, 84));
    // The height fills the 84 square, so 200x100 becomes 168x84. The 84 of extra width is split
    // between the sides: 21 - 42 = -21.
    EXPECT_EQ(host.log.value(0), "viewer 200x100 at -21,71 168x84");
    QImage tall(100, 300, QImage::Format_RGB32);
    r->iconClicked(tall, QRect(21, 71, 84, 84));
    // Here the width fills: 100x300 becomes 84x252, and half of the extra 168 goes above, 71 - 84
    // = -13.
    EXPECT_EQ(host.log.value(1), "viewer 100x300 at 21,-13 84x252");
}

TEST(MemberPictures, CoverRectangles)
{
    struct Row {
        QSize picture;
        QRect expected;
    };
    // The view does not start at the origin, so the offsets are tested too. A 300x100 picture
    // becomes 180x60 and starts at 10 - (180 - 90) / 2 = -35; a square becomes 90x90 and starts at
    // 20 - 15 = 5.
    const QRect view(10, 20, 90, 60);
    const Row rows[] = {
        {{300, 100}, {-35, 20, 180, 60}},  // wider than high: the height fills, the sides overflow
        {{100, 300}, {10, -85, 90, 270}},  // higher than wide: the width fills
        {{100, 100}, {10, 5, 90, 90}},     // square counts as "otherwise"
        {{0, 0}, view},                    // no picture: the view itself
    };
    for (const Row& row : rows)
        EXPECT_EQ(lv::members::coverRect(view, row.picture), row.expected) << row.picture.width();
    const QImage tile = lv::members::initialPicture("lily", 84);
    EXPECT_EQ(tile.size(), QSize(84, 84));
    int letter = 0;  // pixels of the letter, unlike the tile's corner
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x) letter += tile.pixel(x, y) != tile.pixel(0, 0);
    // The exact number depends on the font, so the test asks only for enough differing pixels to
    // show that something was drawn.
    EXPECT_GT(letter, 50);
}

// Short of memory a pending follow is cancelled (its task removed) and the
// page keeps its shown list.
TEST_F(AccountTest, MemoryWarningCancelsAPendingFollow)
{
    signIn("u1");
    auto r = page("a9");
    r->start();
    ASSERT_TRUE(r->internalReceiver());
    r->followingButtonClicked();
    const int32_t follow = r->followTaskId();
    // The server never answers, so the follow is still pending when the warning comes.
    ASSERT_GT(follow, 0);
    QList<int32_t> removed;
    const auto watch =
        QObject::connect(manager.get(), &LVSManager::taskRemoved, [&](const LVSTaskPtr& t) { removed << t->tid(); });
    r->didReceiveMemoryWarning();
    // The handler writes to a local list, so it is disconnected before that list can go out of
    // scope.
    QObject::disconnect(watch);
    EXPECT_EQ(r->followTaskId(), -1);
    EXPECT_TRUE(removed.contains(follow));
    EXPECT_TRUE(r->internalReceiver());
}
