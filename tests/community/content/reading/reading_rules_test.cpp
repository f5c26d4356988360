// Rules of the community reading screens that need no server: the web
// course's link policy, the timing labels, the feed cache file, and the row
// heights of the course and topic tables.
#include "CommunityCommon.h"
#include "CourseDetailLayout.h"
#include "CourseFeedCache.h"
#include "ReadingTable.h"
#include "TopicDetailLayout.h"
#include "WebCourseLinks.h"

#include "services/ShellPorts.h"

#include "server/lv_image_cache.h"
#include "server/lvs_manager.h"
#include "server/lvs_task_schedule.h"
#include "server/server_config.h"
#include "server/zn_mockup.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace lv;
using namespace lv::community;
using namespace lv::server;

namespace {

struct RulesAnalytics : shell::Analytics {
    QStringList events;
    void event(const QString& name, const QVariantMap& a) override
    {
        events << (a.contains("label") ? name + ":" + a.value("label").toString() : name);
    }
};

LVSTaskResponsePtr ok()
{
    auto r = std::make_shared<LVSTaskResponse>();
    r->result = QVariantList{};
    return r;
}
LVSTaskResponsePtr failed(const char* domain, int code, bool withList = false)
{
    auto r = std::make_shared<LVSTaskResponse>();
    r->error = LVError{domain, code, {}};
    if (withList) r->result = QVariantList{};
    return r;
}

}  // namespace

TEST(WebCourseLinks, PolicyTable)
{
    WebCourseHosts hosts;
    hosts.shortLinkHost = "t.cn";
    hosts.ownDomains = {"lumvi.com", "lumvi.cn"};
    const QString start = "https://www.lumvi.com/course/7.html";
    const QString callback = "https://api.lumvi.com/cb?x=1";
    const auto commands = [](const QUrl& u) { return u.scheme() == "lumvi"; };
    struct Case {
        const char* url;
        WebCourseLink expected;
    } cases[] = {
        {"https://www.lumvi.com/course/7.html", WebCourseLink::Load},  // the start page
        {"https://api.lumvi.com/cb?x=1", WebCourseLink::Load},         // the share layer's callback
        {"lumvi://share?action=x", WebCourseLink::Command},
        {"http://t.cn/abc", WebCourseLink::Load},
        {"http://T.CN/abc", WebCourseLink::Load},
        {"http://xt.cn/abc", WebCourseLink::Refuse},
        {"http://t.cn.evil.example/abc", WebCourseLink::Refuse},
        {"https://m.lumvi.cn/a", WebCourseLink::Load},
        {"https://lumvi.com/", WebCourseLink::Load},
        {"https://lumvi.com.evil.example/", WebCourseLink::Refuse},  // look-alike: the domain is not the suffix
        {"https://evillumvi.com/", WebCourseLink::Refuse},           // no label boundary
        {"https://example.org/", WebCourseLink::Refuse},
        {"javascript:alert(1)", WebCourseLink::Refuse},  // hostless schemes never load
        {"data:text/html,<b>x</b>", WebCourseLink::Refuse},
        {"file:///etc/passwd", WebCourseLink::Refuse},
        {"about:blank", WebCourseLink::Refuse},
        {"ftp://lumvi.com/x", WebCourseLink::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webCourseLinkAction(QUrl(c.url), start, callback, hosts, commands), c.expected) << c.url;
    // A start address that is no web address never loads as such.
    EXPECT_EQ(webCourseLinkAction(QUrl("file:///x"), "file:///x", {}, hosts, commands), WebCourseLink::Refuse);
    // Without a share layer command URLs are refused.
    EXPECT_EQ(webCourseLinkAction(QUrl("lumvi://x"), start, {}, hosts, nullptr), WebCourseLink::Refuse);
}

TEST(CommunityTiming, LabelsAndEvents)
{
    struct Case {
        LVSTaskResponsePtr r;
        double seconds;
        int cap;
        int label;
    } cases[] = {
        {ok(), 0, 20, 1},
        {ok(), 0.3, 20, 1},
        {ok(), 3.2, 20, 7},
        {ok(), 9.4, 20, 19},
        {ok(), 9.5, 20, 20},
        {ok(), 12, 20, 20},
        {ok(), 4.5, 10, 10},
        {ok(), 4.4, 10, 9},
        {failed(kBrisoltRequestErrorDomain, -213), 3, 20, -213},
        {failed(kBrisoltRequestErrorDomain, -2), 1, 20, -2},
        {failed(kTaskResponseErrorDomain, -1), 1, 20, 0},
        {failed(kURLErrorDomain, -1001), 1, 20, 0},
        {failed(kURLErrorDomain, 0), 1, 20, 0},  // a code-0 transport error is a failure
    };
    for (const auto& c : cases) EXPECT_EQ(timingLabel(c.r, c.seconds, c.cap), c.label) << c.seconds;

    RulesAnalytics analytics;
    test::FakeReachability reach(NetworkStatus::ReachableViaWWAN);
    CommunityEnv env;
    env.analytics = &analytics;
    env.reachability = &reach;
    sendTimingEvent(env, "monitor_page_open_", 7);
    reach.setStatus(NetworkStatus::ReachableViaWiFi);
    sendTimingEvent(env, "monitor_page_open_", 7);
    reach.setStatus(NetworkStatus::NotReachable);
    sendTimingEvent(env, "monitor_getlist_", 7);
    EXPECT_EQ(analytics.events,
              (QStringList{"monitor_page_open_3g:7", "monitor_page_open_wifi:7", "monitor_getlist_wifi:0"}));
}

TEST(CommunityErrors, CodeZeroIsASuccessOnlyWithTheServersList)
{
    EXPECT_TRUE(responseSucceeded(ok()));
    EXPECT_TRUE(responseSucceeded(failed(kBrisoltRequestErrorDomain, 0, true)));
    EXPECT_FALSE(responseSucceeded(failed(kURLErrorDomain, 0)));
    EXPECT_FALSE(responseSucceeded(failed(kBrisoltRequestErrorDomain, -2, true)));
    EXPECT_FALSE(responseSucceeded(nullptr));
}

TEST(CourseFeedCache, FileCases)
{
    test::ScratchDir dir;
    const QString path = courseFeedCachePath(dir.path(), 100);
    EXPECT_TRUE(path.endsWith("/catalog100.index"));
    EXPECT_TRUE(readCourseFeedCache(path).empty());  // missing

    QDir().mkpath(path);  // a folder of that name
    EXPECT_TRUE(readCourseFeedCache(path).empty());
    QDir(path).removeRecursively();

    const auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    write("not json");
    EXPECT_TRUE(readCourseFeedCache(path).empty());
    write(R"({"cid":"1"})");  // an object, not an array
    EXPECT_TRUE(readCourseFeedCache(path).empty());
    write(R"([1, "x", null, [2], {"cid":"7","title":"标题 🌸","stype":1}, {"cid":"8"}])");
    const auto read = readCourseFeedCache(path);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->cid, "7");
    EXPECT_EQ(read[0]->title, QString::fromUtf8("标题 🌸"));
    EXPECT_EQ(read[0]->displayType, 1);

    std::vector<LVSCoursePtr> twelve;
    for (int i = 0; i < 12; ++i) {
        auto c = std::make_shared<LVSCourse>();
        c->cid = QString::number(i);
        c->title = "t" + QString::number(i);
        twelve.push_back(c);
    }
    const QVariantList entries = courseFeedCacheEntries(twelve);
    EXPECT_EQ(entries.size(), 10);
    ASSERT_TRUE(writeCourseFeedCache(path, entries));
    const auto back = readCourseFeedCache(path);
    ASSERT_EQ(back.size(), 10u);
    EXPECT_EQ(back[9]->cid, "9");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\n    "));  // pretty-printed
}

namespace {

LVSCourseDetailPtr course(const QByteArray& json)
{
    return LVSCourseDetail::withDictionary(QJsonDocument::fromJson(json).object().toVariantMap());
}

}  // namespace

TEST(CourseDetailLayout, SectionsRowsAndHeights)
{
    FixedTextMeasure m;  // 6 x 14 per character at size 12
    CourseDetailLayout layout(m);
    EXPECT_EQ(CourseDetailLayout::sectionCount(nullptr), 0);

    const auto c = course(R"({"cid":"9","title":"Short","comments":0,"author":{"userid":"a1","nickname":"Ann"},
        "section":[
          {"sectionid":5,"likes":0,"comments":3,"list":[{"type":"text","content":"hello"},
                                                   {"type":"image","viewurl":"http://x/p.jpg","thumb_w":0,"thumb_h":100},
                                                   {"type":"video","content":"v"}],
           "commentlist":[{"commentid":"c1","content":"hi","author":{"userid":"a1","nickname":"Ann"}}]},
          {"sectionid":6,"list":[{"type":"image","viewurl":"http://x/q.jpg","thumb_w":592,"thumb_h":296}]}],
        "link":[],"commentlist":[]})");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->sections.size(), 2u);
    // No related courses: N + 2 sections, the latest comments right after the last section.
    EXPECT_EQ(CourseDetailLayout::sectionCount(c.get()), 4);
    EXPECT_EQ(CourseDetailLayout::latestSection(c.get()), 3);
    EXPECT_EQ(CourseDetailLayout::rowCount(c.get(), 1), 3 + 2 + 1 + 1);  // p + 2 + c + 1
    EXPECT_EQ(CourseDetailLayout::rowCount(c.get(), 2), 1 + 2);          // no comments: p + 2, no closing row
    EXPECT_EQ(CourseDetailLayout::rowCount(c.get(), 3), 3);              // m + 3

    // Header: one line of 18-point text (14 * 18 / 12 = 21) + 87.
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 0, 0), 21 + 87);
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 1, 0), 5);  // spacer
    // A text part (the course font defaults to 16 points): 10 + one line (14 * 16 / 12) + 10.
    EXPECT_NEAR(layout.rowHeight(c.get(), 1, 1), 10 + 14.0 * 16 / 12 + 10, 1e-9);
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 1, 2), 0 + 0 + 10);  // image without a width: 10
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 1, 3), 0);           // a video part: empty
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 1, 4), 32);          // bar
    // The first comment starts 17 lower; the author's own comment carries the badge (34 more).
    const QString body = layout.commentBody(*c, *(*c->sections[0]->commentList)[0]);
    EXPECT_GE(m.width(body.left(body.size() - 2), {12, false}, 1e9), 3 * 6 + 34 + 12);
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 1, 5), 17 + 14 + 5);
    // Closing row: 1 of 3 comments loaded: one line + 25.
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 1, 6), 14 + 25);
    // The first part of the second section: 10 + floor(296 * 296 / 592) + 10.
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 2, 1), 10 + 148 + 10);
    // Latest comments: title row (one 16-point line + 25), none yet: the sofa row of 137.
    EXPECT_NEAR(layout.rowHeight(c.get(), 3, 1), 14.0 * 16 / 12 + 25, 1e-9);
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 3, 2), 137);
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 3, 3), 0);  // outside the table
}

TEST(CourseDetailLayout, PictureSizesAreClamped)
{
    EXPECT_EQ(pictureHeight(0, 100, 296), 0);
    EXPECT_EQ(pictureHeight(-5, 100, 296), 0);
    EXPECT_EQ(pictureHeight(100, -5, 296), 0);
    EXPECT_EQ(pictureHeight(592, 296, 296), 148);
    EXPECT_EQ(pictureHeight(3, 7, 296), 690);               // floor(296 * 7 / 3)
    EXPECT_EQ(pictureHeight(1, 2147483647, 296), 8 * 296);  // a lying size stays on screen
}

TEST(CourseDetailLayout, RelatedAndLatestComments)
{
    FixedTextMeasure m;
    CourseDetailLayout layout(m);
    const auto c = course(R"({"cid":"9","title":"T","comments":7,"section":[],
        "link":[{"cid":"r1","stype":0},{"cid":"r2","stype":2}],
        "commentlist":[{"commentid":"l1","content":"one"},{"commentid":"l2","content":"two"}]})");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->relativeCourseList.size(), 2u);
    EXPECT_EQ(CourseDetailLayout::sectionCount(c.get()), 3);
    EXPECT_EQ(CourseDetailLayout::rowAt(c.get(), 1, 1).kind, CourseRow::RelatedTitle);
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 1, 2), 76);
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 1, 3), 84);  // the last related course
    EXPECT_EQ(CourseDetailLayout::rowAt(c.get(), 2, 3).kind, CourseRow::LatestComment);
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 2, 2), 14 * 13.0 / 12 + 59 + 15);
    // 2 of 7 loaded, more than 5: the "more comments" line.
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 2, 4), 14 + 10 + 20);
    c->comments = 5;  // 5 or fewer in all: no line
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 2, 4), 10);
    c->comments = 2;
    EXPECT_DOUBLE_EQ(layout.rowHeight(c.get(), 2, 4), 10);
}

TEST(TopicDetailLayout, RowsHeightsAndFloorLabels)
{
    FixedTextMeasure m;
    TopicDetailLayout layout(m);
    const auto t = course(
        R"({"cid":"t1","title":"A very long topic title that wraps over more than two lines of text on the screen for sure",
        "author":{"userid":"o","nickname":"Owner"},
        "section":[
          {"sectionid":0,"likes":0,"list":[{"type":"image","viewurl":"u","thumb_w":0,"thumb_h":9},{"type":"audio"}]},
          {"sectionid":3,"likes":1,"comments":5,"list":[{"type":"text","content":"x"}],
           "commentlist":[{"commentid":"a","content":"c1","author":{"userid":"o","nickname":"Owner"}},
                          {"commentid":"b","content":"c2","author":{"userid":"z","nickname":"Zed"}},
                          {"commentid":"c","content":"c3","author":{"userid":"z","nickname":"Zed"}}]}]})");
    ASSERT_TRUE(t);
    EXPECT_EQ(TopicDetailLayout::sectionCount(t.get()), 4);
    EXPECT_EQ(TopicDetailLayout::rowCount(t.get(), 1), 2 + 3);       // k + 3 without comments
    EXPECT_EQ(TopicDetailLayout::rowCount(t.get(), 2), 1 + 4 + 3);   // k + 4 + c
    EXPECT_EQ(TopicDetailLayout::rowCount(t.get(), 3), 1);           // foundation
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 0, 0), 2 * 21 + 40);  // title: at most 2 lines of 18 points
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 1, 1), 49);
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 1, 2), 20);  // a picture without width, first part
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 1, 3), 0);   // audio, not first
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 1, 4), 32);
    EXPECT_EQ(TopicDetailLayout::rowAt(t.get(), 2, 4).kind, TopicRow::Comment);
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 2, 4), 17 + 14 + 5);
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 2, 5), 14 + 5);
    EXPECT_EQ(TopicDetailLayout::rowAt(t.get(), 2, 7).kind, TopicRow::Foot);
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 2, 7), 14 + 25);  // 3 of 5 listed
    t->sections[1]->comments = 3;
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 2, 7), 15);
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 3, 0, false), 58);
    EXPECT_DOUBLE_EQ(layout.rowHeight(t.get(), 3, 0, true), 0);
    // The owner's comment text starts 34 points further right.
    const double owner = m.width(layout.commentBody(*t, *(*t->sections[1]->commentList)[0]), {12, false}, 1e9);
    EXPECT_GE(owner, 5 * 6 + 34 + 12 + 2 * 6);
    EXPECT_EQ(floorLabel(0), QString::fromUtf8("楼主"));
    EXPECT_EQ(floorLabel(1), QString::fromUtf8("沙发"));
    EXPECT_EQ(floorLabel(2), QString::fromUtf8("板凳"));
    EXPECT_EQ(floorLabel(3), QString::fromUtf8("3楼"));
    EXPECT_EQ(floorLabel(27), QString::fromUtf8("27楼"));
}

// Rows' pictures found in the community manager's cache are decoded off the
// main thread like downloaded ones: get() answers nothing at first and
// arrived() follows; a picture wider than the cap is never decoded.
TEST(RowImages, CachedPicturesAreDecodedInTheBackgroundAndCapped)
{
    lv::test::ScratchDir scratch;
    ServerConfig cfg;
    cfg.apiHost = "http://127.0.0.1:9";
    cfg.webHost = cfg.apiHost;
    LVSTaskSchedule schedule;
    LVSManager::Services s;
    s.schedule = &schedule;
    s.diskImageCache = LVImageCache::createAt(scratch.file("cache"));
    s.libraryFolder = scratch.file("Library");
    s.endpoints = std::make_shared<const ZNMockup>(cfg, scratch.file("Documents/mockup.json"));
    LVSManager manager(s);
    auto png = [](QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::green);
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "PNG");
        return bytes;
    };
    const QString small = "http://pictures.example/small.png", wide = "http://pictures.example/wide.png";
    s.diskImageCache->addImageData(png({30, 20}), small);
    s.diskImageCache->addImageData(png({RowImages::kMaxSide + 1, 2}), wide);

    RowImages images(&manager);
    int arrived = 0;
    QObject::connect(&images, &RowImages::arrived, [&] { ++arrived; });
    EXPECT_TRUE(images.get(wide).isNull());
    EXPECT_TRUE(images.get(small).isNull()) << "not decoded on the main thread";
    ASSERT_TRUE(lv::test::waitUntil([&] { return arrived > 0; }));
    EXPECT_EQ(images.get(small).size(), QSize(30, 20));
    // The wide picture was handed to the background first and refused there.
    EXPECT_EQ(arrived, 1);
    EXPECT_TRUE(images.get(wide).isNull());
    schedule.removeAllTask();
}
