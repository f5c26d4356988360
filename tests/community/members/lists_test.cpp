// The member list sources against the fake community server: their page
// requests, empty rows, follow rows (pending, answered, refused, without a
// network, signed out, the member's own row), favourite removal with the
// refill of a thinned list, and the message kinds.
#include "member_fixture.h"

#include "lists/FollowersReceiver.h"
#include "lists/MessagesReceiver.h"
#include "lists/TopicsReceiver.h"
#include "pages/MemberCells.h"

#include <QMouseEvent>

#include <QSignalSpy>

using namespace lv::members;
using namespace lv::server;
using lv::test::CommunityRequest;
using lv::test::FakeCommunityServer;
using lv::test::FakeHttpResponse;

namespace {

class FakeHost : public MemberListHost {
public:
    bool network = true;
    bool signInSucceeds = true;
    std::function<void()> onSignIn;
    QStringList toasts;
    QStringList opened;
    int signIns = 0;
    bool checkNetworkAvailable() override { return network; }
    void showToast(const QString& text) override { toasts << text; }
    void loginWithCompletion(std::function<void(bool)> done) override
    {
        ++signIns;
        if (onSignIn) onSignIn();
        done(signInSucceeds);
    }
    void openUserPage(const LVSAuthorPtr& a) override { opened << "user " + a->aid; }
    void navigationWithCourse(const LVSCoursePtr& c) override { opened << "course " + c->cid; }
    void openMessage(const LVSMyMessagePtr& m) override { opened << "message " + m->messageId; }
};

// A page of `n` members "m<first>".. as the following list answers it.
QByteArray membersPage(int first, int n)
{
    QByteArray list;
    for (int i = 0; i < n; ++i) {
        if (i) list += ",";
        list += R"({"nickname":"N","userid":"m)" + QByteArray::number(first + i) + R"(","followed":0})";
    }
    return R"({"code":1,"totalnum":99,"list":[)" + list + "]}";
}

QByteArray topicsPage(int first, int n)
{
    QByteArray list;
    for (int i = 0; i < n; ++i) {
        if (i) list += ",";
        list += R"({"cid":"c)" + QByteArray::number(first + i) + R"(","title":"T","istop":"Y"})";
    }
    return R"({"code":1,"totalnum":99,"list":[)" + list + "]}";
}

class ListsTest : public membertest::MemberTest {
protected:
    template <class R> bool loaded(R& r)
    {
        return waitUntil([&] { return !r.isLoading() && !r.isLoadingMore() && r.boundTaskId() < 1; });
    }
    FakeHost host;
};

}  // namespace

TEST_F(ListsTest, PagesAskByTheLastItem)
{
    server.serveCommunity({});
    server.onJson("/qzpd/Service/MyFollowing", membersPage(0, 10));
    server.onJson("/qzpd/Service/MyTopics", topicsPage(0, 10));
    signIn("u1");
    FollowersReceiver follows(manager.get(), "a9", nullptr, kFollowers);
    ASSERT_TRUE(follows.start());
    ASSERT_TRUE(loaded(follows));
    ASSERT_EQ(follows.items().size(), 10);
    server.onJson("/qzpd/Service/MyFollowing", membersPage(10, 3));
    ASSERT_TRUE(follows.more());
    ASSERT_TRUE(loaded(follows));
    EXPECT_EQ(follows.items().size(), 13);
    const auto pages = server.requestsTo("/qzpd/Service/MyFollowing");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].params.value("preid").toString(), "");
    EXPECT_EQ(pages[0].params.value("flag").toInt(), 1);
    EXPECT_EQ(pages[0].params.value("targetid").toString(), "a9");
    EXPECT_EQ(pages[0].params.value("pagesize").toInt(), 10);
    EXPECT_EQ(pages[1].params.value("preid").toString(), "m9");

    TopicsReceiver topics(manager.get(), "a9", nullptr, kTopicsOfFollowed);
    topics.setHost(&host);
    ASSERT_TRUE(topics.start());
    ASSERT_TRUE(loaded(topics));
    ASSERT_TRUE(topics.more());
    ASSERT_TRUE(loaded(topics));
    const auto topicPages = server.requestsTo("/qzpd/Service/MyTopics");
    ASSERT_EQ(topicPages.size(), 2u);
    EXPECT_EQ(topicPages[0].params.value("flag").toInt(), 1);
    EXPECT_EQ(topicPages[1].params.value("preid").toString(), "c9");
    // No topic of these lists carries the top tag.
    EXPECT_FALSE(modelAt<LVSCourse>(topics.items(), 0)->isTop);
    topics.didSelectRow(3);
    topics.didSelectRow(99);
    EXPECT_EQ(host.opened, QStringList{"course c3"});

    MessagesReceiver messages(manager.get(), "u1", nullptr);
    ASSERT_TRUE(messages.start());
    ASSERT_TRUE(loaded(messages));
    EXPECT_EQ(server.requestsTo("/qzpd/Service/MyMessages").at(0).params.value("pagesize").toInt(), 10);
}

TEST_F(ListsTest, EmptyRowsByListAndMember)
{
    signIn("me");
    struct Row {
        int kind;  // 0 topics, 1 follows
        int type;
        QString member;
        QString text;
    };
    const Row rows[] = {
        {0, 0, "me", "您还没有发表过话题哟～"},
        {0, 0, "x", "TA还没有发表过话题"},
        {0, 1, "x", "您没有任何关注的话题，快去关注吧～"},
        {0, 2, "me", "您还没有收藏过话题哟～"},
        {0, 2, "x", "您还没有收藏过话题哟～"},
        {1, 0, "me", "您还没有关注任何人哟～"},
        {1, 0, "x", "TA还没有关注任何人"},
        {1, 1, "me", "您还没有任何粉丝哟～"},
        {1, 1, "x", "TA还没有任何粉丝"},
    };
    for (const Row& row : rows) {
        if (row.kind == 0)
            EXPECT_EQ(TopicsReceiver(manager.get(), row.member, nullptr, row.type).emptyText(), row.text);
        else
            EXPECT_EQ(FollowersReceiver(manager.get(), row.member, nullptr, row.type).emptyText(), row.text);
    }
    EXPECT_EQ(MessagesReceiver(manager.get(), "me", nullptr).emptyText(), "您还没有任何消息哟～");
    // The posted list under a user page: the header's 227 points are left out, never below 0.
    EXPECT_EQ(TopicsReceiver(manager.get(), "x", nullptr, 0).emptyRowHeight(400), 173);
    EXPECT_EQ(TopicsReceiver(manager.get(), "x", nullptr, 0).emptyRowHeight(100), 0);
    EXPECT_EQ(TopicsReceiver(manager.get(), "x", nullptr, 2).emptyRowHeight(400), 400);
    EXPECT_EQ(MessagesReceiver::rowHeight(14), 85);
}

TEST_F(ListsTest, FollowRows)
{
    server.serveCommunity({});
    server.onJson("/qzpd/Service/MyFollowing", membersPage(0, 3));
    server.onJson("/qzpd/Service/DoFollowing", R"({"code":1})", 0.3);
    signIn("m2");
    FollowersReceiver list(manager.get(), "a9", nullptr, kFollowing);
    list.setHost(&host);
    ASSERT_TRUE(list.start());
    ASSERT_TRUE(loaded(list));
    ASSERT_EQ(list.items().size(), 3);
    QSignalSpy reloaded(&list, &FollowersReceiver::rowReloaded);

    // The signed-in member's own row has no button; tapping it opens his page.
    EXPECT_FALSE(list.showsFollowButton(2));
    EXPECT_TRUE(list.showsFollowButton(0));
    list.followedClicked(2);
    EXPECT_EQ(host.opened, QStringList{"user m2"});

    // Two quick taps send one request; the second tells it is pending.
    list.followedClicked(0);
    list.followedClicked(0);
    EXPECT_EQ(host.toasts, QStringList{"添加关注中。。。"});
    EXPECT_EQ(list.pendingCount(), 1);
    EXPECT_FALSE(list.buttonFollowed(0));  // never ahead of the server
    ASSERT_TRUE(waitUntil([&] { return list.pendingCount() == 0; }));
    EXPECT_EQ(server.count("/qzpd/Service/DoFollowing"), 1);
    EXPECT_EQ(host.toasts.last(), "  关注成功！  ");
    EXPECT_TRUE(list.buttonFollowed(0));
    ASSERT_EQ(reloaded.count(), 1);
    EXPECT_EQ(reloaded.at(0).at(0).toInt(), 0);

    // Unfollowing, pending toast, then a refusal: the button stays.
    server.onJson("/qzpd/Service/DoFollowing", R"({"code":-5})", 0.3);
    list.followedClicked(0);
    list.followedClicked(0);
    EXPECT_EQ(host.toasts.last(), "取消关注中。。。");
    ASSERT_TRUE(waitUntil([&] { return list.pendingCount() == 0; }));
    EXPECT_EQ(host.toasts.last(), "取消关注失败");
    EXPECT_TRUE(list.buttonFollowed(0));
    list.followedClicked(1);
    ASSERT_TRUE(waitUntil([&] { return list.pendingCount() == 0; }));
    EXPECT_EQ(host.toasts.last(), "关注失败");
    EXPECT_FALSE(list.buttonFollowed(1));

    // Without a network nothing is sent or tracked.
    const int sent = server.count("/qzpd/Service/DoFollowing");
    host.network = false;
    list.followedClicked(1);
    EXPECT_EQ(list.pendingCount(), 0);
    QCoreApplication::processEvents();
    lv::test::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.count("/qzpd/Service/DoFollowing"), sent);
    EXPECT_EQ(schedule->queuedTasks().size() + schedule->runningTasks().size(), 0u);

    // Selecting a row opens the member's page.
    list.didSelectRow(1);
    EXPECT_EQ(host.opened.last(), "user m1");
}

TEST_F(ListsTest, FollowWhileSignedOutAndSigningOut)
{
    server.serveCommunity({});
    server.onJson("/qzpd/Service/MyFollowing", membersPage(0, 2));
    server.onJson("/qzpd/Service/DoFollowing", R"({"code":1})", 3);
    FollowersReceiver list(manager.get(), "a9", nullptr, kFollowers);
    list.setHost(&host);
    ASSERT_TRUE(list.start());
    ASSERT_TRUE(loaded(list));
    EXPECT_TRUE(list.showsFollowButton(0));

    // Signed out: the sign-in comes first, then the follow.
    host.onSignIn = [&] { signIn("u1"); };
    list.followedClicked(0);
    EXPECT_EQ(host.signIns, 1);
    EXPECT_EQ(list.pendingCount(), 1);

    // Signing out cancels the pending follow; every row reads "+关注".
    QList<int32_t> removed;
    QObject::connect(manager.get(), &LVSManager::taskRemoved, [&](const LVSTaskPtr& t) { removed << t->tid(); });
    modelAt<LVSAuthorDetail>(list.items(), 1)->followed = true;
    manager->setLoginUser(nullptr);
    EXPECT_EQ(list.pendingCount(), 0);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_FALSE(list.buttonFollowed(1));

    // A cancelled sign-in sends nothing.
    host.onSignIn = nullptr;
    host.signInSucceeds = false;
    list.followedClicked(1);
    EXPECT_EQ(list.pendingCount(), 0);
}

TEST_F(ListsTest, FavouriteRemovalAndRefill)
{
    server.serveCommunity({});
    server.onJson("/qzpd/Service/MyTopics", topicsPage(0, 10));
    signIn("me");
    TopicsReceiver favourites(manager.get(), "me", nullptr, kTopicsFavourites);
    favourites.setHost(&host);
    ASSERT_TRUE(favourites.start());
    ASSERT_TRUE(loaded(favourites));
    ASSERT_EQ(favourites.items().size(), 10);
    EXPECT_TRUE(favourites.canEditRow(0));

    // Without a network nothing changes.
    host.network = false;
    EXPECT_FALSE(favourites.commitDelete(3));
    EXPECT_EQ(favourites.items().size(), 10);

    // The row goes at once; the list, now 9, asks for the next page.
    host.network = true;
    server.onJson("/qzpd/Service/MyTopics", topicsPage(10, 2));
    server.onJson("/qzpd/Service/DoFavorite", R"({"code":1})", 2);
    EXPECT_TRUE(favourites.commitDelete(3));
    EXPECT_EQ(favourites.items().size(), 9);
    EXPECT_EQ(modelAt<LVSCourse>(favourites.items(), 3)->cid, "c4");
    ASSERT_TRUE(loaded(favourites));
    EXPECT_EQ(favourites.items().size(), 11);
    const auto pages = server.requestsTo("/qzpd/Service/MyTopics");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].params.value("preid").toString(), "c9");
    ASSERT_TRUE(waitUntil([&] { return server.count("/qzpd/Service/DoFavorite") == 1; }));
    const auto fav = server.requestsTo("/qzpd/Service/DoFavorite").at(0).params;
    EXPECT_EQ(fav.value("cid").toString(), "c3");
    EXPECT_EQ(fav.value("flag").toInt(), 0);

    // Only the signed-in member's own favourites can be edited.
    TopicsReceiver others(manager.get(), "x", nullptr, kTopicsFavourites);
    EXPECT_FALSE(others.canEditRow(0));
    TopicsReceiver posted(manager.get(), "me", nullptr, kTopicsPosted);
    EXPECT_FALSE(posted.canEditRow(0));
    EXPECT_TRUE(posted.useReplyDate());
    EXPECT_FALSE(favourites.useReplyDate());
}

TEST_F(ListsTest, MessageKinds)
{
    struct Row {
        int type;
        QString text;
        bool opens;
    };
    const Row rows[] = {
        {0, "评论了你的文章: Title", true},
        {1, "回复了你的评论: mine", true},
        {2, "参与了您得话题: Title", true},
        {5, "未知消息，需要最新版本才能查看", false},
        {-1, "未知消息，需要最新版本才能查看", false},
    };
    for (const Row& row : rows) {
        LVSMyMessage m;
        m.type = row.type;
        m.title = "Title";
        m.contentOfAtComment = "mine";
        EXPECT_EQ(MessagesReceiver::kindText(m), row.text) << row.type;
    }
    // Selecting: known kinds open the thread; the avatar opens the author.
    server.serveCommunity({});
    QByteArray list;
    for (const Row& row : rows) {
        if (!list.isEmpty()) list += ",";
        list += R"({"messageid":"g)" + QByteArray::number(row.type) + R"(","type":)" + QByteArray::number(row.type) +
                R"(,"author":{"userid":"a)" + QByteArray::number(row.type) + R"("},"content":"c"})";
    }
    server.onJson("/qzpd/Service/MyMessages", R"({"code":1,"list":[)" + list + "]}");
    signIn("me");
    MessagesReceiver messages(manager.get(), "me", nullptr);
    messages.setHost(&host);
    ASSERT_TRUE(messages.start());
    ASSERT_TRUE(loaded(messages));
    ASSERT_EQ(messages.items().size(), 5);
    for (int i = 0; i < 5; ++i) messages.didSelectRow(i);
    EXPECT_EQ(host.opened, (QStringList{"message g0", "message g1", "message g2"}));
    messages.homeClicked(1);
    EXPECT_EQ(host.opened.last(), "user a1");
}

// The rows' own controls: the delete button of an own favourite removes it
// (others' favourites have none); a message's avatar opens its author's page.
TEST_F(ListsTest, FavouriteDeleteButtonAndMessageAvatar)
{
    auto release = [](QPoint at) {
        return QMouseEvent(QEvent::MouseButtonRelease, QPointF(at), QPointF(at), Qt::LeftButton, Qt::NoButton,
                           Qt::NoModifier);
    };
    QStyleOptionViewItem option;
    option.rect = QRect(0, 70, 320, 70);
    server.serveCommunity({});
    server.onJson("/qzpd/Service/MyTopics", topicsPage(0, 3));
    server.onJson("/qzpd/Service/DoFavorite", R"({"code":1})");
    signIn("me");
    TopicsReceiver favourites(manager.get(), "me", nullptr, kTopicsFavourites);
    favourites.setHost(&host);
    ASSERT_TRUE(favourites.start());
    ASSERT_TRUE(loaded(favourites));
    ASSERT_EQ(favourites.items().size(), 3);
    MemberCellDelegate cells(&favourites);
    auto outside = release(option.rect.topLeft() + QPoint(20, 20));
    EXPECT_FALSE(cells.editorEvent(&outside, &favourites, option, favourites.index(1, 0)));
    auto onDelete = release(MemberCellDelegate::deleteButtonRect(option.rect).center());
    EXPECT_TRUE(cells.editorEvent(&onDelete, &favourites, option, favourites.index(1, 0)));
    ASSERT_EQ(favourites.items().size(), 2);
    EXPECT_EQ(modelAt<LVSCourse>(favourites.items(), 1)->cid, "c2");
    ASSERT_TRUE(waitUntil([&] { return server.count("/qzpd/Service/DoFavorite") == 1; }));
    EXPECT_EQ(server.requestsTo("/qzpd/Service/DoFavorite").at(0).params.value("cid").toString(), "c1");

    TopicsReceiver others(manager.get(), "x", nullptr, kTopicsFavourites);
    MemberCellDelegate othersCells(&others);
    auto again = release(MemberCellDelegate::deleteButtonRect(option.rect).center());
    EXPECT_FALSE(othersCells.editorEvent(&again, &others, option, others.index(0, 0)));

    server.onJson("/qzpd/Service/MyMessages",
                  R"({"code":1,"list":[{"messageid":"g1","type":1,"author":{"userid":"a7"},"content":"c"}]})");
    MessagesReceiver messages(manager.get(), "me", nullptr);
    messages.setHost(&host);
    ASSERT_TRUE(messages.start());
    ASSERT_TRUE(loaded(messages));
    MemberCellDelegate messageCells(&messages);
    auto onAvatar = release(MemberCellDelegate::messageAvatarRect(option.rect).center());
    EXPECT_TRUE(messageCells.editorEvent(&onAvatar, &messages, option, messages.index(0, 0)));
    EXPECT_EQ(host.opened.last(), "user a7");
}
