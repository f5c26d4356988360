/*
 * Checks which analytics records come out of the helper's calls and which server-driven module is
 * chosen on a given day. AnalyticsHelper passes events to an AnalyticsRecorder, at once or through
 * a bounded cache that is sent on request, and the tests read the recorder or its file. Time comes
 * from a manual clock and from functions that return a fixed day, so those results do not change
 * with the calendar. The last test catches the launch ping on a local HTTP server.
 */
#include "services/AnalyticsHelper.h"
#include "services/RemoteModule.h"

#include "platform/dispatch.h"
#include "support/fake_http_server.h"
#include "support/qt_test_util.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using lv::settings::AnalyticsHelper;
using lv::settings::AnalyticsRecorder;
using lv::settings::RemoteModule;
using lv::settings::RemoteModuleList;
using lv::settings::RemoteModulePtr;

// The helper gets plain pointers, so the recorder and the clock must outlive it. The tests declare
// them first for that reason.
static AnalyticsHelper::Options options(AnalyticsRecorder* recorder, lv::Clock* clock = nullptr)
{
    AnalyticsHelper::Options o;
    o.recorder = recorder;
    o.clock = clock;
    return o;
}

TEST(Analytics, PortCallsBecomeTheLibrarysCallsInTheFile)
{
    lv::test::ScratchDir dir;
    AnalyticsRecorder recorder(dir.file("Library/analytics.jsonl"));
    AnalyticsHelper::Options options;
    options.recorder = &recorder;
    options.appKey = "k";
    options.version = "1.0";
    AnalyticsHelper a(options);
    a.event("overall_selfcapture");
    a.event("makeup_unlocked", {{"label", "42"}});
    a.event("selfcapture_checktime", {{"durations", 7}});
    a.event("beautify_savephoto", {{"whiten", true}, {"soften", false}});
    // An empty id and an empty page name are dropped without a record: of the eight calls here,
    // six leave one.
    a.event("");  // no id: nothing
    a.beginLogView("HomeViewController");
    a.endLogView("HomeViewController");
    a.beginLogView("");  // no page: nothing

    const auto& r = recorder.records();
    ASSERT_EQ(r.size(), 6);
    // An event without a label has no such key at all, rather than an empty one.
    EXPECT_FALSE(r[0].contains("label"));
    EXPECT_EQ(r[1].value("label").toString(), "42");
    EXPECT_EQ(r[2].value("durations").toInt(), 7);
    EXPECT_TRUE(r[3].value("attributes").toObject().value("whiten").toBool());
    EXPECT_EQ(r[4].value("op").toString(), "beginLogPageView");
    EXPECT_EQ(r[5].value("page").toString(), "HomeViewController");

    QFile f(dir.file("Library/analytics.jsonl"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Splitting at the final newline yields an empty seventh piece; a missing one would mean that
    // the last record was not ended.
    ASSERT_EQ(lines.size(), 7);  // six lines and the final newline
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("id").toString(), "makeup_unlocked");
    // It holds the device id: the user's alone.
    EXPECT_EQ(f.permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST(Analytics, CacheIsHandedOnOldestFirstAndStaysBounded)
{
    AnalyticsRecorder recorder;
    AnalyticsHelper a(options(&recorder));
    a.beginTrack();  // caches "overall_launch"
    a.cacheEvent("overall_pushlaunch", "1");
    EXPECT_EQ(a.cachedEventCount(), 2);
    // Caching must leave the recorder untouched until the events are sent.
    EXPECT_TRUE(recorder.find("event").isEmpty());
    a.sendAllCachedEvents();
    const auto sent = recorder.find("event");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value("id").toString(), "overall_launch");
    EXPECT_FALSE(sent[0].contains("label"));
    EXPECT_EQ(sent[1].value("label").toString(), "1");
    EXPECT_EQ(a.cachedEventCount(), 0);

    // Adds 50 more than the cache holds. The oldest are dropped, so labels 0 to 49 are lost and
    // the first one sent is "50".
    for (int i = 0; i < AnalyticsHelper::kMaxCachedEvents + 50; ++i) a.cacheEvent("makeup_lockrmd", QString::number(i));
    EXPECT_EQ(a.cachedEventCount(), AnalyticsHelper::kMaxCachedEvents);
    a.sendAllCachedEvents();
    EXPECT_EQ(recorder.find("event", "makeup_lockrmd").first().value("label").toString(), "50");
}

TEST(Analytics, TimingBucketsAndFamilies)
{
    struct Row {
        qint64 ms;
        bool answered;
        int cap, bucket;
    } rows[] = {{0, true, 20, 1},      {499, true, 20, 1},    {500, true, 20, 2}, {9999, true, 20, 20},
                {60000, true, 20, 20}, {60000, true, 10, 10}, {100, false, 20, 0}};
    // Buckets are half a second wide and start at 1: 499 ms gives 1, 500 ms gives 2, and 9999 ms
    // gives 19 + 1 = 20. Longer times stop at the cap, so 60000 ms gives 20 or 10. Without an
    // answer the bucket is 0, whatever the time.
    for (const Row& r : rows) EXPECT_EQ(AnalyticsHelper::timingBucket(r.ms, r.answered, r.cap), r.bucket) << r.ms;

    AnalyticsRecorder recorder;
    AnalyticsHelper a(options(&recorder));
    // The first number picks the ending of the event name: 1 gives "wifi", 2 gives "3g" and 0
    // gives "nonetwork". The second becomes the label, which is left out when there is no network.
    a.reportTiming("monitor_brisolt_", 1, 3);
    a.reportTiming("monitor_brisolt_", 2, 4);
    a.reportTiming("monitor_brisolt_", 0, 0);
    EXPECT_EQ(recorder.find("event", "monitor_brisolt_wifi").value(0).value("label").toString(), "3");
    EXPECT_EQ(recorder.find("event", "monitor_brisolt_3g").value(0).value("label").toString(), "4");
    EXPECT_FALSE(recorder.find("event", "monitor_brisolt_nonetwork").value(0).contains("label"));
}

TEST(Analytics, BackgroundAndForegroundKeepTheActivationTime)
{
    AnalyticsRecorder recorder;
    lv::ManualClock clock(1000);
    AnalyticsHelper a(options(&recorder, &clock));
    a.beginTrack();
    EXPECT_EQ(a.lastActivateTimestamp(), 1000);
    a.applicationWillEnterForeground();  // not in the background: nothing
    EXPECT_FALSE(a.isBackground());
    a.applicationDidEnterBackground();
    EXPECT_TRUE(a.isBackground());
    // Zero marks that there is no active period; the next return to the foreground sets the time
    // anew.
    EXPECT_EQ(a.lastActivateTimestamp(), 0);
    clock.advance(5);
    a.applicationWillEnterForeground();
    EXPECT_FALSE(a.isBackground());
    // The clock stood at 1000 and moved on by 5.
    EXPECT_EQ(a.lastActivateTimestamp(), 1005);
}

// ---- server-driven modules ----

TEST(RemoteModules, DatesAreInclusiveAndZeroIsOpen)
{
    struct Row {
        int begin, end, today;
        bool local, valid;
    } rows[] = {
        {20261201, 20261231, 20261201, true, true},  {20261201, 20261231, 20261231, true, true},
        {20261201, 20261231, 20270101, true, false}, {20261201, 20261231, 20261130, true, false},
        {20261201, 0, 20991231, true, true},         {0, 0, 20261213, true, true},
        {20300101, 20300102, 20261213, false, true},
    };
    // Dates are numbers in the form year, month, day, so comparing them as integers puts them in
    // order. Both end days count as valid and 0 leaves a side open. In the last row the module is
    // not local, and it is valid although its first day lies ahead.
    for (const Row& r : rows) {
        // One date is passed as text and the other as a number, since both forms have to be read.
        RemoteModule m({{"begindate", QString::number(r.begin)}, {"enddate", r.end}}, r.local,
                       [&r] { return r.today; });
        EXPECT_EQ(m.isAvaildate(), r.valid) << r.begin << " " << r.end << " " << r.today;
    }
    // Leading digits count and the rest is ignored; a missing value reads as 0.
    EXPECT_EQ(RemoteModule::integerValue("12ab"), 12);
    EXPECT_EQ(RemoteModule::integerValue(QVariant()), 0);
    EXPECT_TRUE(RemoteModule({{"redirect", "1"}}, true).redirect());
    EXPECT_FALSE(RemoteModule({{"redirect", 2}}, true).redirect());
}

// A local module seen on the fixed day 20261213. The default end of 0 leaves it open, while an end
// of 20200101 makes it expired.
static RemoteModulePtr mod(const QString& url, int end = 0)
{
    return std::make_shared<RemoteModule>(QVariantMap{{"url", url}, {"enddate", end}}, true, [] { return 20261213; });
}

TEST(RemoteModules, ListRotationAndUpdateKeepTheCurrentEntry)
{
    RemoteModuleList list({mod("a"), mod("b"), mod("c")});
    EXPECT_EQ(list.currentModule()->url(), "a");
    EXPECT_EQ(list.nextModule()->url(), "b");  // starts at the second entry
    EXPECT_EQ(list.nextModule()->url(), "c");
    EXPECT_EQ(list.nextModule()->url(), "a");
    // This step also leaves "b" as the current entry, which the update below depends on.
    EXPECT_EQ(list.nextModule()->url(), "b");  // from the first, again the second

    RemoteModuleList expired({mod("x", 20200101), mod("y", 20200101)});
    // With no valid entry there is no next module and the index is -1, yet currentModule() still
    // falls back to the first entry.
    EXPECT_EQ(expired.nextModule(), nullptr);
    EXPECT_EQ(expired.currentIndex(), -1);
    EXPECT_EQ(expired.currentModule()->url(), "x");

    // current "b"; the new list still holds "B" after a valid "z"
    list.updateModules({mod("z"), mod("B"), mod("c")});
    // The current entry is found again by its URL without regard to case, so "b" matches "B" and
    // the valid "z" before it is passed over.
    EXPECT_EQ(list.currentModule()->url(), "B");
    list.updateModules({mod("q", 20200101), mod("r")});
    // "B" is not in the new list, so the first valid entry is taken, which skips the expired "q".
    EXPECT_EQ(list.currentModule()->url(), "r");
}

// The launch ping: one GET on the log host with every value encoded; no
// log host, no ping.
TEST(AnalyticsPing, OneEncodedGetOnTheLogHost)
{
    lv::test::FakeHttpServer server;
    server.route("/ping/abc/", [](const lv::test::FakeHttpRequest&) { return lv::test::FakeHttpResponse::text("ok"); });
    lv::settings::AnalyticsRecorder recorder;
    lv::settings::AnalyticsHelper::Options o;
    o.recorder = &recorder;
    o.appKey = "abc";
    o.logHost = server.baseUrl();
    // The space, "&" and "/" would each damage the query or be misread in it if they were not
    // encoded.
    o.deviceName = "Desk & Co/1";
    o.idfv = "v-1";
    lv::settings::AnalyticsHelper analytics(o);
    analytics.beginTrack();
    // The ping goes out in the background, so beginTrack() returns before the server has seen it.
    ASSERT_TRUE(lv::test::waitUntil([&] { return !server.requests().empty(); }));
    // The encoded "%26" keeps the name from being split into two parameters. Values that were not
    // set still appear, with nothing after the equals sign.
    EXPECT_EQ(server.requests().front().target.toStdString(),
              std::string("/ping/abc/?devicename=Desk%20%26%20Co%2F1&mac=&idfa=&idfv=v-1"));
    EXPECT_EQ(analytics.cachedEventCount(), 1);  // "overall_launch" waits for the first resign-active

    o.logHost.clear();
    EXPECT_FALSE(lv::settings::AnalyticsHelper(o).pingUrl().isValid());
    o.logHost = "ftp://example.test";
    // A host with another scheme than HTTP gives no ping address, just like a missing host.
    EXPECT_FALSE(lv::settings::AnalyticsHelper(o).pingUrl().isValid());
}
