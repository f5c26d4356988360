// The group article list, the interest groups, the web course's record and
// links, and the community entrance's tabs and badge.
#include "reading_fixture.h"

#include "SocialEntranceViewModel.h"
#include "groups/InterestGroupViewModel.h"
#include "groups/InterestListViewModel.h"
#include "webcourse/WebCourseViewModel.h"

#include <QSignalSpy>

using namespace lv;
using namespace lv::community;

namespace {

// Ids run on from `from`, so articles(10, 4) gives a10 to a13 and no id of the first page, a0 to
// a9, comes back on the second.
QVariantList articles(int from, int n)
{
    QVariantList l;
    for (int i = from; i < from + n; ++i) l << QVariantMap{{"cid", QString("a%1").arg(i)}, {"title", "帖子"}};
    return l;
}

// Gives the view model fixed answers. Only the lumvi scheme is claimed as a command, the action
// ends up as the label of the share event, and callback stays writable so that a test can change
// it between shares.
struct RecordingShare : shell::ShareHandler {
    QUrl callback{"https://pages.lumvi.com/cb"};
    bool handleUrl(const QUrl& url) override { return url.scheme() == "lumvi"; }
    QString action() const override { return "summer"; }
    QUrl callbackUrl() const override { return callback; }
};

}  // namespace

TEST_F(ReadingTest, GroupListPagesSortsAndTimesTheShowGroup)
{
    // The delay keeps a request running long enough for the calls that must find the list busy.
    // The empty third reply is the last one, so it repeats and serves the sort changes whether or
    // not the abandoned one reached the server.
    script("/qzpd/Service/ArticleList", {listReply(articles(0, 10)), listReply(articles(10, 4)), listReply({})}, 0.1);
    auto group = std::make_shared<server::LVSArticleGroup>();
    group->type = 202;
    InterestListViewModel vm(env, group);
    QSignalSpy stops(&vm, &InterestListViewModel::loadMoreStopped);
    QSignalSpy texts(&vm, &InterestListViewModel::sortTextChanged);
    QSignalSpy loads(&vm, &InterestListViewModel::startLoading);
    EXPECT_TRUE(vm.useReplyDate());  // sort 1 at creation
    vm.reload(false);
    vm.reload(false);  // one request at a time
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    EXPECT_EQ(vm.items().size(), 10u);
    EXPECT_TRUE(vm.canLoadMore());
    // The fixture's clock stands still, so the page takes 0 seconds, which is label 1; the wifi
    // part comes from the fake reachability.
    EXPECT_EQ(analytics.events, QStringList{"monitor_getlist_wifi:1"});
    // With more to load, refresh(false) asks for the next page, and its 4 articles are added to
    // the 10 already there.
    vm.refresh(false);
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    EXPECT_EQ(vm.items().size(), 14u);
    EXPECT_EQ(stops.last()[0].toInt(), 2);  // a short page ends the list
    EXPECT_EQ(analytics.events.size(), 1);  // next pages are not timed
    const auto reqs = server.requestsTo("/qzpd/Service/ArticleList");
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].params.value("gid").toInt(), 202);
    EXPECT_EQ(reqs[0].params.value("sort").toInt(), 1);
    // The next page is asked for by the id of the last article shown, not by a page number.
    EXPECT_EQ(reqs[1].params.value("preid").toString(), "a9");
    // Each request tells the list which end loads: the first page, then a later one.
    ASSERT_EQ(loads.size(), 2);
    EXPECT_FALSE(loads[0][0].toBool());
    EXPECT_TRUE(loads[1][0].toBool());

    vm.selectedSortType(1);  // the current one
    vm.selectedSortType(3);  // a tap outside
    EXPECT_EQ(texts.size(), 0);
    // A sort chosen while a page loads gives that page up and loads the new sort.
    vm.selectedSortType(2);
    vm.selectedSortType(0);
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    // Only the newest request is looked at, because the one for sort 2 may or may not have been
    // sent before it was given up.
    EXPECT_EQ(server.requestsTo("/qzpd/Service/ArticleList").back().params.value("sort").toInt(), 0);
    EXPECT_EQ(texts.last()[0].toString(), QString::fromUtf8("最新话题"));

    QSignalSpy composer(&vm, &InterestListViewModel::openComposer);
    vm.write();
    // The composer gets the type of the group the list was made with.
    EXPECT_EQ(composer[0], (QVariantList{202, false}));
}

// The group table follows the program's language: English has no Chinese
// left in any shown text, Chinese keeps its titles, and a group found by type
// (the makeup page's and the result screen's jumps) reads like the screen.
TEST_F(ReadingTest, InterestGroupsTableFollowsTheLanguage)
{
    const QString was = Strings::language();
    // Flattens the table, each section's title followed by its groups' titles, so one comparison
    // checks the wording, the order and which section holds which group.
    const auto titles = [](const std::vector<InterestSection>& sections) {
        QStringList out;
        for (const auto& s : sections) {
            out << s.title;
            for (const auto& g : s.groups) out << g->title;
        }
        return out;
    };
    // en-GB stands for the regional forms: they must get the same English table as plain en.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("en-GB")}) {
        SCOPED_TRACE(language.toStdString());
        const auto sections = loadInterestSections(interestGroupsTable(language));
        ASSERT_EQ(sections.size(), 3u);
        QList<int> types;
        for (const auto& s : sections) {
            EXPECT_FALSE(isChineseText(s.title)) << s.title.toStdString();
            for (const auto& g : s.groups) {
                types << g->type;
                for (const QString& text : {g->title, g->description, g->detail}) {
                    // An empty text would also have no Chinese in it, so emptiness is ruled out
                    // separately.
                    EXPECT_FALSE(text.isEmpty());
                    EXPECT_FALSE(isChineseText(text)) << text.toStdString();
                }
            }
        }
        EXPECT_EQ(types, (QList<int>{201, 202, 203, 204, 205}));
        EXPECT_EQ(titles(sections), (QStringList{"banner", "Talk", "Chat", "Show your look", "Beauty", "Makeup tips",
                                                 "Skin care", "Body & style"}));
    }
    const QStringList chinese{"banner",      "聊聊 Talk", "闲聊吧",   "晒美照",
                              "变美 Beauty", "化妆技巧",  "护肤心得", "美体塑形"};
    // Japanese has no table of its own here and gets the Chinese titles, not the English ones.
    for (const QString& language : {QStringLiteral("zh-Hans"), QStringLiteral("ja")}) {
        SCOPED_TRACE(language.toStdString());
        EXPECT_EQ(titles(loadInterestSections(interestGroupsTable(language))), chinese);
    }
    // The icons stay one per type whatever the language.
    const auto en = loadInterestSections(interestGroupsTable("en")),
               zh = loadInterestSections(interestGroupsTable("zh-Hans"));
    // Section 0 is the banner and has no groups, so the comparison starts at 1. It indexes both
    // tables by the English sizes and so relies on them having the same shape.
    for (size_t i = 1; i < en.size(); ++i)
        for (size_t j = 0; j < en[i].groups.size(); ++j) EXPECT_EQ(en[i].groups[j]->icon, zh[i].groups[j]->icon);

    // articleGroupByType() takes no language and reads the program's current one, so the test has
    // to switch it.
    Strings::setLanguage("en");
    const auto makeup = articleGroupByType(203);
    Strings::setLanguage("zh-Hans");
    const auto makeupZh = articleGroupByType(203);
    // The language is shared by the whole test program. It is put back before the ASSERT below,
    // since a failing ASSERT leaves the test at once and would skip the restore.
    Strings::setLanguage(was);
    ASSERT_TRUE(makeup && makeupZh);
    EXPECT_EQ(makeup->title, "Makeup tips");
    EXPECT_EQ(makeupZh->title, QString::fromUtf8("化妆技巧"));
}

TEST_F(ReadingTest, InterestGroupsTableAndBanner)
{
    // No table is passed, so this test compares types and shape only, not titles, which depend on
    // the language.
    const auto sections = loadInterestSections();
    ASSERT_GE(sections.size(), 2u);
    EXPECT_TRUE(sections[0].groups.empty());  // the banner section
    QList<int> types;
    for (const auto& s : sections)
        for (const auto& g : s.groups) types << g->type;
    EXPECT_EQ(types, (QList<int>{201, 202, 203, 204, 205}));
    // Text that does not parse gives an empty list; likewise an unknown type below gives a null
    // group.
    EXPECT_TRUE(loadInterestSections("not json").empty());
    ASSERT_TRUE(articleGroupByType(203));
    EXPECT_FALSE(articleGroupByType(999));

    script("/qzpd/Service/BannerList",
           {listReply({QVariantMap{{"bid", "9"}, {"type", 1}, {"url", "http://x"}}}), listReply({})}, 0.1);
    // The first reply brings one banner and the second none. The delay makes the pull right after
    // load() meet a running request, and the count of 1 shows that it was not sent.
    InterestGroupViewModel vm(env);
    QSignalSpy ended(&vm, &InterestGroupViewModel::refreshEnded);
    QSignalSpy opened(&vm, &InterestGroupViewModel::openGroup);
    vm.load();
    vm.refresh(true);  // a pull while the banner runs asks for nothing new
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    EXPECT_EQ(server.count("/qzpd/Service/BannerList"), 1);
    EXPECT_EQ(vm.banners().size(), 1u);
    vm.refresh(true);
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoading(); }));
    EXPECT_EQ(vm.banners().size(), 1u);  // an empty reply keeps the banners
    EXPECT_TRUE(ended.last()[0].toBool());
    // The banner section has no groups but still takes one row; the last section has no footer
    // below it.
    EXPECT_EQ(vm.rowCount(0), 1);
    EXPECT_EQ(vm.footerHeight(int(sections.size()) - 1), 0);
    // Row 1 of section 1 is that section's second group, type 202.
    vm.selectRow(1, 1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(analytics.events.last(), "school_show");
    vm.bannerSelected(1);  // beyond the banners: nothing
    vm.bannerSelected(0);
    // The label is the banner's bid from the reply.
    EXPECT_EQ(analytics.events.last(), "school_banner_gup:9");
}

TEST_F(ReadingTest, WebCourseRecordFavouriteAndLinks)
{
    // The first CourseInfo reply fails and the second brings the record, which leads through the
    // retry view. The plain page must not ask for a record, or it would use up the failure meant
    // for vm.
    script("/qzpd/Service/CourseInfo", {codeReply(-1), listReply({QVariantMap{{"cid", "w1"}, {"favorited", 0}}})});
    script("/qzpd/Service/DoFavorite", {codeReply(1)});
    WebCourseViewModel plain(env, "", "https://www.lumvi.com/p.html");
    EXPECT_EQ(plain.mode(), WebCourseViewModel::NoBar);
    EXPECT_EQ(plain.barHeight(), 0);
    plain.load();
    EXPECT_EQ(plain.detailTask(), -1);  // no record for a plain page
    // A start address that is no web address is dropped, even with a course id.
    EXPECT_TRUE(WebCourseViewModel(env, "w1", "file:///etc/passwd").startUrl().isEmpty());

    WebCourseViewModel vm(env, "w1", "https://www.lumvi.com/w1.html");
    WebCourseHosts hosts;
    hosts.shortLinkHost = "t.cn";
    hosts.ownDomains = {"lumvi.com"};
    vm.setHosts(hosts);
    RecordingShare share;
    vm.setShareHandler(&share);
    EXPECT_EQ(vm.decide(QUrl("https://www.lumvi.com/w1.html")), WebCourseLink::Load);
    EXPECT_EQ(vm.decide(QUrl("https://pages.lumvi.com/cb")), WebCourseLink::Load);
    // This is a command only because the share handler claims the lumvi scheme.
    EXPECT_EQ(vm.decide(QUrl("lumvi://share")), WebCourseLink::Command);
    // The own domain stands at the front of this host, not at its end, so it does not count as a
    // subdomain.
    EXPECT_EQ(vm.decide(QUrl("https://lumvi.com.example.net/")), WebCourseLink::Refuse);

    QSignalSpy retry(&vm, &WebCourseViewModel::retryViewChanged);
    QSignalSpy toasts(&vm, &WebCourseViewModel::toast);
    vm.load();
    vm.favorite();  // before the record
    EXPECT_EQ(toasts.last()[0].toString(), QString::fromUtf8("骚年，还在获取话题详情哦～～～～"));
    // Task ids are positive while a request runs, so a value below 1 means that it has ended,
    // failed or not.
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    ASSERT_EQ(retry.size(), 1);
    vm.retry();
    ASSERT_TRUE(waitUntil([&] { return vm.course() != nullptr; }));
    signIn("me");
    vm.favorite();
    vm.favorite();  // ignored while the first runs
    ASSERT_TRUE(waitUntil([&] { return vm.favoriteTask() < 1; }));
    // Of three favorite() calls one reaches the server: the first came before the record and only
    // showed a toast, the third met the running request.
    EXPECT_EQ(server.count("/qzpd/Service/DoFavorite"), 1);
    EXPECT_EQ(toasts.last()[0].toString(), QString::fromUtf8("  收藏成功  "));
    // The record came with favorited 0, so the pushed icon follows from the successful favourite.
    EXPECT_EQ(vm.favoriteIconName(), "icon_favorite_push");
}

TEST_F(ReadingTest, WebCourseTipsBarAndTheCallbackAfterAShare)
{
    // Scripted so that a request would succeed; the count of 0 further down then shows that load()
    // in this mode never asks.
    script("/qzpd/Service/CourseInfo", {listReply({QVariantMap{{"cid", "w1"}}})});
    // Mode 2 with a course id: the more-tips bar and no course record.
    WebCourseViewModel tips(env, "w1", "https://www.lumvi.com/t.html", WebCourseViewModel::MakeupTipsBar);
    EXPECT_EQ(tips.barHeight(), 50);
    EXPECT_FALSE(tips.showsCourseButtons());
    tips.load();
    EXPECT_EQ(tips.detailTask(), -1);
    QSignalSpy group(&tips, &WebCourseViewModel::openMakeupGroup);
    tips.lookupMore();
    EXPECT_EQ(group.size(), 1);
    EXPECT_EQ(analytics.events.last(), "makeup_gotorosmel");
    EXPECT_EQ(server.count("/qzpd/Service/CourseInfo"), 0);

    // A successful share: counted with its action; the callback loads, signed only on an own host.
    WebCourseHosts hosts;
    hosts.shortLinkHost = "t.cn";
    hosts.ownDomains = {"lumvi.com"};
    tips.setHosts(hosts);
    QSignalSpy loads(&tips, &WebCourseViewModel::loadCallback);
    tips.shareSucceeded();  // no share layer: nothing
    EXPECT_EQ(loads.size(), 0);
    RecordingShare share;
    tips.setShareHandler(&share);
    // One callback address, how often loadCallback must fire for it, and the signed flag it must
    // carry.
    struct Case {
        const char* callback;
        int loads;
        bool signedLoad;
    };
    // Web addresses load and other schemes or an empty address do not. The short link host loads
    // unsigned because it is not among ownDomains, while pages.lumvi.com is signed as a subdomain
    // of lumvi.com.
    for (const Case& c :
         {Case{"https://pages.lumvi.com/cb?x=1", 1, true}, Case{"http://lumvi.com/cb", 1, true},
          Case{"https://lumvi.com.example.net/cb", 1, false}, Case{"https://t.cn/abc", 1, false},
          Case{"javascript:alert(1)", 0, false}, Case{"file:///etc/passwd", 0, false}, Case{"", 0, false}}) {
        SCOPED_TRACE(c.callback);
        share.callback = QUrl(c.callback);
        loads.clear();
        analytics.events.clear();
        tips.shareSucceeded();
        // The share is counted even when its callback is not loaded.
        EXPECT_EQ(analytics.events, QStringList{"activity_success:summer"});
        ASSERT_EQ(loads.size(), c.loads);
        if (c.loads) {
            EXPECT_EQ(loads[0][0].toUrl(), QUrl(c.callback));
            EXPECT_EQ(loads[0][1].toBool(), c.signedLoad);
        }
    }

    // The share sheet's answers: only successful microblog and QZone shares are counted.
    const struct {
        // Status 0 is success: type 1 with status 2 logs nothing, and type 4 logs nothing even
        // with status 0.
        int type, status;
        QStringList events;
    } answers[] = {{1, 0, {"selfcapture_sharetosina"}}, {3, 0, {"selfcapture_sharetoqzone"}}, {4, 0, {}}, {1, 2, {}}};
    for (const auto& a : answers) {
        analytics.events.clear();
        tips.shareAnswered(a.type, a.status);
        EXPECT_EQ(analytics.events, a.events) << a.type << "/" << a.status;
    }
}

TEST_F(ReadingTest, EntranceTabsAndBadge)
{
    // Up to 9 the number itself is shown and from 10 on an N. Zero still has a text but is hidden.
    struct Case {
        int n;
        const char* text;
        bool visible;
    } cases[] = {{0, "0", false}, {9, "9", true}, {10, "N", true}, {250, "N", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(badgeFor(c.n).text, c.text);
        EXPECT_EQ(badgeFor(c.n).visible, c.visible);
    }
    EXPECT_EQ(SocialEntranceViewModel(manager.get(), nullptr, 0).currentTab(), 0);
    // The tabs are 0 and 1; a start tab outside that range, above or below, falls back to 1.
    EXPECT_EQ(SocialEntranceViewModel(manager.get(), nullptr, 2).currentTab(), 1);
    EXPECT_EQ(SocialEntranceViewModel(manager.get(), nullptr, -1).currentTab(), 1);

    // Without a start tab it opens on 1, and creating it already logs the display event.
    SocialEntranceViewModel vm(manager.get(), &analytics);
    EXPECT_EQ(analytics.events, QStringList{"school_display"});
    vm.load();  // signed out: no profile request
    EXPECT_LT(vm.userInfoTask(), 1);
    EXPECT_FALSE(vm.selectTab(1));  // already shown: no event
    EXPECT_TRUE(vm.selectTab(0));
    EXPECT_EQ(analytics.events.last(), "school_recommend");
    QSignalSpy badges(&vm, &SocialEntranceViewModel::badgeChanged);
    // The number is set on the manager, not the view model, so this checks that the change is
    // passed on; 12 is above 9 and shows as N.
    manager->setMessageBadgeNumber(12);
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(vm.badge().text, "N");

    server.onJson("/qzpd/Service/UserProfile", R"({"code":1,"list":[{"userid":"me","newmessages":3}]})");
    signIn("me");
    SocialEntranceViewModel signedIn(manager.get(), nullptr);
    signedIn.load();
    // The task is still set right after load() because its reply is handled later; it returns to
    // -1 when the request ends.
    EXPECT_GT(signedIn.userInfoTask(), 0);
    ASSERT_TRUE(waitUntil([&] { return signedIn.userInfoTask() == -1; }));
}
