/*
 * Runs RemoteResources against a fake HTTP server and checks what a device token sync leaves in
 * the settings, in the Documents folder and in the flags that screens read. The fixture wires a
 * PromotionManager into RemoteResources, and each test scripts a reply, starts a sync or a single
 * slot update, then inspects the outcome. The end of a sync and the arrival of its pictures are
 * separate events, so tests wait a second time for flags that depend on a downloaded file. Checks
 * that nothing happened use settle(), because there is no condition to wait for.
 */
#include "settings_fixture.h"

#include "services/PromotionManager.h"
#include "services/RemoteResources.h"

#include "common/DataSourceController.h"
#include "platform/crypto.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using lv::settings::PromotionManager;
using lv::settings::RemoteResources;
using namespace settingstest;

namespace {

const char* kSync = "/qzpd/Service/UpdateDeviceToken2";
const char* kCount = "/qzpd/Service/Checkreply";

class ContentSync : public SettingsTest {
protected:
    // Each address serves its own colour, so the pictures differ in bytes. The digest test relies
    // on fn.png being the blue one, since it hashes the same blue picture to get the right digest.
    ContentSync()
    {
        server.onResponse("/icons/fn.png", lv::test::FakeHttpResponse::bytes(pngBytes(Qt::blue), "image/png"));
        server.onResponse("/icons/rmd.png", lv::test::FakeHttpResponse::bytes(pngBytes(Qt::green), "image/png"));
        server.onResponse("/bg/home.jpg", lv::test::FakeHttpResponse::bytes(pngBytes(Qt::yellow, 32, 56), "image/png"));
        server.onResponse("/act/p.png", lv::test::FakeHttpResponse::bytes(pngBytes(Qt::cyan), "image/png"));
        server.onResponse("/promo/a.png", lv::test::FakeHttpResponse::bytes(pngBytes(Qt::magenta), "image/png"));
        // Registered before any sync because a full sync also refreshes the feedback count: the
        // first test sees replyNum() reach 3 without asking for it.
        server.onJson(kCount, R"({"code":1,"num":3})");
        PromotionManager::Services ps;
        ps.documentsDir = documents();
        ps.analytics = analytics.get();
        ps.reachability = &reachability;
        // RemoteResources takes a plain pointer to this manager, so it has to exist first. As a
        // member declared before sync it is also destroyed after it.
        promotions = std::make_unique<PromotionManager>(ps);
        RemoteResources::Services s;
        s.settings = settings.get();
        s.workflow = &workflow;
        s.reachability = &reachability;
        s.analytics = analytics.get();
        s.promotions = promotions.get();
        s.documentsDir = documents();
        s.endpoints = endpoints;
        s.updateMakeupTemplates = [this](int v) { makeupVersions << v; };
        // The day is a yyyymmdd number. Fixing it keeps the background that starts on 20261201 in
        // range on whatever day the tests run.
        s.today = [] { return 20261213; };
        sync = std::make_unique<RemoteResources>(s);
    }
    QString icon(const QString& path) const { return server.baseUrl() + path; }
    // Replaces the scripted sync reply, so a test can call it again between runs. Code 1 stands
    // for success, and the content sits one level down under "info".
    void reply(const QVariantMap& info, int code = 1)
    {
        server.onJson(kSync, QJsonDocument::fromVariant(QVariantMap{{"code", code}, {"info", info}}).toJson());
    }
    // Runs a full sync and waits for its reply and every download it started.
    bool run(bool reset = true)
    {
        // Cleared before the call, or a second run in the same test would return at once on the
        // first run's signal. The ready and completed members are left alone and keep adding up,
        // so a test that needs fresh values clears them itself.
        finished = false;
        sync->updateDeviceToken(
            "tok", reset, [this] { ++ready; }, [this](bool ok) { completed << ok; }, 2);
        return lv::test::waitUntil([this] { return finished; });
    }
    // The predicate is never true, so this spends the full 0.3 limit. It gives an unwanted request
    // or a late change time to show before a test asserts that there was none.
    bool settle()
    {
        // downloads run in the background; wait until nothing is pending
        lv::test::waitUntil([] { return false; }, 0.3);
        return true;
    }
    // One entry for each kind of content, with numbers that cannot be confused in the checks
    // (function 7, puzzle 5, makeup 9). The digest "x" does not match the icon and yet the icon is
    // accepted, while a wrong digest of 32 digits is refused in the digest test; "x" still takes
    // part in the file name.
    QVariantMap fullInfo() const
    {
        return {{"shownsxy", true},
                {"promotions", QVariantList{QVariantMap{{"id", "A"}, {"icon", icon("/promo/a.png")}}}},
                {"functions", QVariantList{QVariantMap{{"id", 7}, {"icon", icon("/icons/fn.png")}, {"iconmd5", "x"}}}},
                {"background",
                 QVariantList{QVariantMap{{"url", icon("/bg/home.jpg")}, {"begindate", 20261201}, {"enddate", 0}}}},
                {"puzzleversion", 5},
                {"makeupversion", 9},
                {"recommend", QVariantList{QVariantMap{{"id", 2}, {"icon", icon("/icons/rmd.png")}}}},
                {"actions", QVariantList{QVariantMap{
                                {"id", 4}, {"pictureurl", icon("/act/p.png")}, {"forfunctions", QVariantList{0, 2}}}}}};
    }

    DataSourceController workflow;
    std::unique_ptr<PromotionManager> promotions;
    std::unique_ptr<RemoteResources> sync;
    QList<int> makeupVersions;
    int ready = 0;
    // Holds one entry for each completion call, so comparing with a list of one value checks the
    // result and the number of calls together.
    QList<bool> completed;
    bool finished = false;
    QMetaObject::Connection c_ = {};

    void SetUp() override
    {
        // Connected once here, so every run() in a test sees the signal. Using sync as the context
        // ends the connection together with the object.
        QObject::connect(sync.get(), &RemoteResources::syncFinished, sync.get(), [this] { finished = true; });
    }
};

TEST_F(ContentSync, GoodReplyFillsKeysFilesFlagsAndCallbacks)
{
    reply(fullInfo());
    ASSERT_TRUE(run());
    // The checks from here to the puzzle flag need no further wait: these values are in place by
    // the time syncFinished arrives. The picture slots and the feedback count come later.
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(completed, QList<bool>{true});
    EXPECT_TRUE(workflow.shownsxy());
    EXPECT_TRUE(sync->hasPromotion());
    EXPECT_EQ(makeupVersions, QList<int>{9});
    EXPECT_EQ(settings->intForKey(kCurrentPuzzleLibraryVersion), 5);
    EXPECT_TRUE(settings->boolForKey(kCurrentPuzzleLibraryUpdating));
    EXPECT_TRUE(sync->hasPuzzleNewVersion());
    ASSERT_TRUE(lv::test::waitUntil(
        [&] { return sync->hasFunction() && sync->hasRecommend() && sync->background() && sync->replyNum() == 3; }));
    // files named by the program, inside their folders
    const QString fn = sync->iconPath(kHomeFunctionIcon);
    EXPECT_TRUE(QFileInfo(fn).absolutePath().endsWith("/Documents/DynamicFunction"));
    EXPECT_EQ(QFileInfo(fn).fileName(), RemoteResources::fileNameFor(icon("/icons/fn.png"), "x"));
    EXPECT_TRUE(QFileInfo::exists(fn));
    EXPECT_TRUE(settings->boolForKey(kSettingRecommendNew));
    EXPECT_EQ(settings->objectForKey(kHomeFunction).toMap().value("id").toInt(), 7);
    // The background began on 20261201 and today is 20261213; an end date of 0 does not expire it.
    EXPECT_TRUE(sync->background()->isAvaildate());
    EXPECT_TRUE(QFileInfo::exists(sync->background()->iconUrl()));
    EXPECT_EQ(settings->objectForKey(kSNSAction4Functions).toList(), (QVariantList{0, 2}));
    EXPECT_TRUE(sync->hasSNSActivity());
    EXPECT_TRUE(QFileInfo::exists(documents() + "/promotions/promotions.data"));
    EXPECT_EQ(events("monitor_brisolt_wifi").size(), 1);
    const auto& reqs = server.requestsTo(kSync);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].params.value("dt").toString(), "tok");
    EXPECT_EQ(reqs[0].params.value("flag").toString(), "2");
}

TEST_F(ContentSync, AbsentOrEmptyListsClearTheirSlots)
{
    reply(fullInfo());
    ASSERT_TRUE(run());
    ASSERT_TRUE(lv::test::waitUntil([&] { return sync->hasFunction() && sync->background(); }));
    // The paths are read while the slots are full. After the second sync the keys are gone and
    // background() is null, so nothing would be left to say which files should have disappeared.
    const QString fn = sync->iconPath(kHomeFunctionIcon);
    const QString bg = sync->background()->iconUrl();
    const QString act = sync->iconPath(kLastSNSActionIconURL);
    // The action picture arrives by its own download. Without this wait, the later check that the
    // file is gone could pass for a file that had never been written.
    ASSERT_TRUE(lv::test::waitUntil([&] { return QFileInfo::exists(act); }));

    struct Row {
        const char* key;
        QVariant value;  // invalid: absent
    };
    // absent and empty lists behave the same
    QVariantMap info = fullInfo();
    info.remove("functions");
    info.insert("background", QVariantList{});
    info.remove("actions");
    info.remove("promotions");
    reply(info);
    ASSERT_TRUE(run());
    EXPECT_FALSE(sync->hasFunction());
    EXPECT_FALSE(QFileInfo::exists(fn));
    EXPECT_FALSE(settings->objectForKey(kHomeFunction).isValid());
    EXPECT_FALSE(settings->objectForKey(kHomeFunctionIcon).isValid());
    EXPECT_EQ(sync->background(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(bg));
    EXPECT_FALSE(settings->objectForKey(kBgUrl).isValid());
    EXPECT_FALSE(sync->hasSNSActivity());
    EXPECT_FALSE(QFileInfo::exists(act));
    EXPECT_FALSE(settings->objectForKey(kSNSActionURL).isValid());
    // Without promotions in the reply the whole folder goes, not just the icons in it.
    EXPECT_FALSE(QFileInfo::exists(documents() + "/promotions"));
    EXPECT_TRUE(sync->hasPromotion());  // only a reset clears it
}

TEST_F(ContentSync, SlotRenewal)
{
    reply(fullInfo());
    ASSERT_TRUE(run());
    ASSERT_TRUE(lv::test::waitUntil([&] { return sync->hasFunction(); }));
    const QString fn = sync->iconPath(kHomeFunctionIcon);

    // same id, file present: no fetch
    const int before = server.count("/icons/fn.png");
    sync->resetResources();
    sync->updateFunctions(fullInfo().value("functions").toList());
    // Checked without a wait: the picture is already on disk, so the slot needs no download to be
    // on.
    EXPECT_TRUE(sync->hasFunction());
    settle();
    EXPECT_EQ(server.count("/icons/fn.png"), before);

    // file gone: the same name is fetched again
    QFile::remove(fn);
    sync->resetResources();
    sync->updateFunctions(fullInfo().value("functions").toList());
    ASSERT_TRUE(lv::test::waitUntil([&] { return sync->hasFunction(); }));
    EXPECT_EQ(sync->iconPath(kHomeFunctionIcon), fn);
    EXPECT_TRUE(QFileInfo::exists(fn));
    EXPECT_EQ(server.count("/icons/fn.png"), before + 1);
}

TEST_F(ContentSync, HostileAddressesAndWrongDigestsWriteNothingOutside)
{
    server.onResponse("/x/..%2F..%2Fescape.png", lv::test::FakeHttpResponse::bytes(pngBytes(), "image/png"));
    const QString hostile = icon("/x/..%2F..%2Fescape.png");
    // Decoding %2F would turn the end of this address into ../../escape.png. The generated name
    // has to be free of slashes while still ending in .png.
    const QString name = RemoteResources::fileNameFor(hostile, "");
    EXPECT_FALSE(name.contains('/'));
    EXPECT_TRUE(name.endsWith(".png"));
    // The ending .data is not carried over; such an address gets .img instead.
    EXPECT_TRUE(RemoteResources::fileNameFor(icon("/a/serverPicture.data"), "").endsWith(".img"));

    // a digest that does not match: nothing is written and the tile stays hidden
    sync->updateFunctions({QVariantMap{{"id", 1}, {"icon", icon("/icons/fn.png")}, {"iconmd5", QString(32, 'a')}}});
    settle();
    EXPECT_FALSE(sync->hasFunction());
    EXPECT_FALSE(QFileInfo::exists(sync->iconPath(kHomeFunctionIcon)));
    // the right digest: written
    sync->updateFunctions({QVariantMap{
        {"id", 2}, {"icon", icon("/icons/fn.png")}, {"iconmd5", lv::crypto::md5Hex(pngBytes(Qt::blue), false)}}});
    ASSERT_TRUE(lv::test::waitUntil([&] { return sync->hasFunction(); }));

    // a stored path that leaves Documents is no path
    settings->setObject(QString("../../etc/passwd"), kHomeFunctionIcon);
    EXPECT_TRUE(sync->iconPath(kHomeFunctionIcon).isEmpty());
}

TEST_F(ContentSync, FailuresAndOperationOne)
{
    struct Row {
        const char* what;
        QByteArray body;
        int status;
    } rows[] = {
        {"server code", R"({"code":-3})", 200},
        {"no info", R"({"code":1})", 200},
        {"info not an object", R"({"code":1,"info":[1]})", 200},
        {"status 500", "", 500},
    };
    // Every kind of failure must still call both callbacks, ready once and completed with false,
    // so that a caller waiting on either is released. Both records are reset for each row because
    // they add up over runs.
    for (const Row& r : rows) {
        server.onResponse(kSync, lv::test::FakeHttpResponse::json(r.body, r.status));
        ready = 0;
        completed.clear();
        ASSERT_TRUE(run()) << r.what;
        EXPECT_EQ(ready, 1) << r.what;
        EXPECT_EQ(completed, QList<bool>{false}) << r.what;
    }
    EXPECT_EQ(events("monitor_brisolt_wifi").last(), "0");

    // operation 1 never looks at the reply
    reply(fullInfo());
    completed.clear();
    finished = false;
    // Called directly because run() always asks for operation 2. The scripted reply is a good one,
    // yet completion reports false and the function slot stays empty. The ready callback may be
    // left empty.
    sync->updateDeviceToken(
        "tok", true, {}, [this](bool ok) { completed << ok; }, 1);
    ASSERT_TRUE(lv::test::waitUntil([this] { return finished; }));
    EXPECT_EQ(completed, QList<bool>{false});
    EXPECT_FALSE(sync->hasFunction());
}

TEST_F(ContentSync, OfflineStartAnswersOnce)
{
    reachability.setStatus(lv::NetworkStatus::NotReachable);
    server.onResponse(kSync, lv::test::FakeHttpResponse::json("", 503));
    ASSERT_TRUE(run());
    // Being offline does not stop the request, so there are two moments at which ready could be
    // called; it must be called at just one of them.
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(completed, QList<bool>{false});
    EXPECT_EQ(events("monitor_brisolt_nonetwork").size(), 2);  // at once and at the reply
}

TEST_F(ContentSync, FeedbackCountAndPuzzleVersion)
{
    // The number comes as text here and as a plain number in the fixture's reply; both have to be
    // read as an integer.
    server.onJson(kCount, R"({"code":1,"num":"4"})");
    sync->resetFeedbackNumber();
    ASSERT_TRUE(lv::test::waitUntil([&] { return sync->replyNum() == 4; }));
    server.onJson(kCount, R"({"code":-1})");
    sync->resetFeedbackNumber();
    settle();
    EXPECT_EQ(sync->replyNum(), 4);  // a failed count leaves it
    sync->clearFeedback();
    // The count drops to 0 at once, and the request that tells the server is waited for
    // separately.
    EXPECT_EQ(sync->replyNum(), 0);
    ASSERT_TRUE(lv::test::waitUntil([&] { return server.count("/qzpd/Service/ClearMsgBadge") == 1; }));

    // The stored version is newer than the 5 on offer, so the sync must neither announce an update
    // nor write the lower number over the 6.
    settings->setObject(6, kCurrentPuzzleLibraryVersion);
    QVariantMap info = fullInfo();
    reply(info);  // 5 <= 6: nothing
    ASSERT_TRUE(run());
    EXPECT_FALSE(sync->hasPuzzleNewVersion());
    EXPECT_EQ(settings->intForKey(kCurrentPuzzleLibraryVersion), 6);
}

}  // namespace
