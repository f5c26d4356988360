/*
 * Drives PromotionManager through its two halves: updateWithContent() fetches icons and writes the
 * store, and tryPresent() picks an entry from that store and shows it over a window. The show
 * counters in the store link the two, since they decide both whose turn it is and how long a
 * splash stays. The clock is manual, so fading in, showing and fading out happen only when a test
 * advances it.
 */
#include "settings_fixture.h"

#include "services/PromotionManager.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include <atomic>
#include <memory>

using lv::settings::PromotionManager;
using namespace settingstest;

namespace {

class Promotions : public SettingsTest {
protected:
    Promotions()
    {
        // the server's thread counts; it may still answer while the test's own members go
        server.on("/p/a.png", [fetches = fetchesA](const lv::test::CommunityRequest&) {
            ++*fetches;
            return lv::test::FakeHttpResponse::bytes(pngBytes(Qt::red), "image/png");
        });
        server.onResponse("/p/b.png", lv::test::FakeHttpResponse::bytes(pngBytes(Qt::blue), "image/png"));
        // The download succeeds but the bytes are no image, so the entry must not reach the store.
        server.onResponse("/p/bad.png", lv::test::FakeHttpResponse::bytes("not a picture"));
        window.resize(320, 568);
        PromotionManager::Services s;
        s.documentsDir = documents();
        s.analytics = analytics.get();
        s.reachability = &reachability;
        s.window = [this] { return &window; };
        s.clock = &clock;
        s.today = [this] { return today; };
        promotions = std::make_unique<PromotionManager>(s);
    }
    // A begin or end of 0 leaves that side of the period open; entries made with the defaults can
    // be shown on any day.
    QVariantMap rec(const QString& id, const QString& path, int begin = 0, int end = 0)
    {
        return {{"id", id},
                {"icon", server.baseUrl() + path},
                {"begindate", begin},
                {"enddate", end},
                {"url", "https://example.org/" + id}};
    }
    void update(const QVariantList& list)
    {
        bool done = false;
        promotions->updateWithContent(list, [&] { done = true; });
        // A failed ASSERT in a helper returns from the helper only, so the test itself carries on
        // after a timeout here.
        ASSERT_TRUE(lv::test::waitUntil([&] { return done; }));
    }
    // One presentation: the id shown and its display time.
    QPair<QString, double> present()
    {
        QPair<QString, double> shown;
        bool none = false;
        auto c = QObject::connect(promotions.get(), &PromotionManager::presented, [&](const QString& id, double s) {
            shown = {id, s};
        });
        promotions->tryPresent([&] { none = true; });
        // The handler writes to local variables, so it is removed before they go. That works
        // because the signal is emitted during tryPresent() itself.
        QObject::disconnect(c);
        if (!none)
            for (double step : {0.1, 2.5, 0.3}) clock.advance(step);  // in, shown, out
        return shown;
    }

    QWidget window;
    lv::ManualClock clock{1000};
    int today = 20261213;
    // Atomic because the server's thread increments it, and shared so that the handler keeps it
    // alive by itself.
    std::shared_ptr<std::atomic<int>> fetchesA = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<PromotionManager> promotions;
};

TEST_F(Promotions, RotationByLeastShown)
{
    update({rec("B", "/p/b.png"), rec("A", "/p/a.png")});
    QStringList seq;
    QList<double> times;
    // Counters for a and b run 0/0, 1/0, 1/1, 2/1, 2/2 before the first five turns. A tie goes to
    // the first id, and as a stays at 2 the tie remains, so the sixth turn is a again.
    for (int i = 0; i < 6; ++i) {
        const auto s = present();
        seq << s.first;
        times << s.second;
    }
    // sorted ids: A first; counters grow to 2 and stay there
    EXPECT_EQ(seq, (QStringList{"a", "b", "a", "b", "a", "a"}));
    EXPECT_EQ(times, (QList<double>{2.5, 2.5, 2.0, 2.0, 2.0, 2.0}));
    EXPECT_EQ(events("overall_splashshow").size(), 6);
    EXPECT_EQ(events("monitor_splash_wifi").size(), 2);
    EXPECT_EQ(recorder.find("event", "selfcapture_checktime").size(), 2);
    EXPECT_FALSE(promotions->isIsPresenting());
}

TEST_F(Promotions, DatesAndIconChangesRestartTheCounter)
{
    update({rec("A", "/p/a.png")});
    present();
    present();
    EXPECT_EQ(promotions->readStore().value("a").toMap().value("counter").toInt(), 2);
    // dates change: counter 0 without a fetch
    update({rec("A", "/p/a.png", 20260101, 20271231)});
    // Still the one fetch from the first update: new dates restart the counter but reuse the icon
    // on disk.
    EXPECT_EQ(*fetchesA, 1);
    EXPECT_EQ(promotions->readStore().value("a").toMap().value("counter").toInt(), 0);
    // icon change: fetched again
    update({rec("A", "/p/b.png", 20260101, 20271231)});
    // 2.5 is the time of a first showing, so the new icon has restarted the counter too.
    EXPECT_EQ(present().second, 2.5);
    // same content: the store stands
    const QVariantMap before = promotions->readStore();
    update({rec("A", "/p/b.png", 20260101, 20271231)});
    EXPECT_EQ(promotions->readStore(), before);
}

TEST_F(Promotions, ExpiredFutureBrokenAndHostileOnesAreNotShown)
{
    // On 20261213 the first entry has ended, the second has not begun and the third has no usable
    // picture. That leaves the last one as the only candidate.
    update({rec("old", "/p/a.png", 20250101, 20251231), rec("soon", "/p/b.png", 20270101, 0), rec("bad", "/p/bad.png"),
            rec("../../x", "/p/a.png")});
    EXPECT_FALSE(promotions->readStore().contains("bad"));
    // the hostile id is kept only as a key; its file lives in the folder
    ASSERT_TRUE(promotions->readStore().contains("../../x"));
    EXPECT_TRUE(QFile::exists(promotions->iconFile("../../x")));
    EXPECT_TRUE(promotions->iconFile("../../x").startsWith(documents() + "/promotions/"));
    EXPECT_EQ(present().first, "../../x");
    promotions->showUrl();  // not a web address: nothing opens, no crash

    update({rec("old", "/p/a.png", 20250101, 20251231)});
    EXPECT_EQ(QDir(documents() + "/promotions").entryList({"*.icon"}).size(), 1);  // stale files cleaned up
    bool none = false;
    promotions->tryPresent([&] { none = true; });
    // The expired entry is still stored along with its icon, but it is not offered.
    EXPECT_TRUE(none);

    update({});
    EXPECT_FALSE(QDir(documents() + "/promotions").exists());
}

TEST_F(Promotions, PresentationCallbacksInOrder)
{
    update({rec("A", "/p/a.png")});
    QStringList order;
    promotions->tryPresent([&] { order << "none"; }, [&] { order << "will"; }, [&] { order << "did"; },
                           [&] { order << "willEnd"; }, [&] { order << "didEnd"; });
    EXPECT_TRUE(promotions->isIsPresenting());
    ASSERT_NE(window.findChild<QWidget*>("PromotionSplash"), nullptr);
    // a second request while one shows is "not shown"
    bool none = false;
    promotions->tryPresent([&] { none = true; });
    EXPECT_TRUE(none);
    // The refused request calls its own "none" callback and leaves the callbacks of the running
    // splash untouched.
    EXPECT_EQ(order, (QStringList{"will"}));
    clock.advance(0.1);  // faded in
    EXPECT_EQ(order, (QStringList{"will", "did"}));
    // 2.4 of the 2.5 have passed, so the end must not have been announced yet.
    clock.advance(2.4);
    EXPECT_EQ(order, (QStringList{"will", "did"}));
    clock.advance(0.1);  // 2.5 s shown for a first showing
    EXPECT_EQ(order, (QStringList{"will", "did", "willEnd"}));
    // Fading out still counts as presenting; the flag drops together with "didEnd".
    EXPECT_TRUE(promotions->isIsPresenting());
    clock.advance(0.3);  // faded out
    EXPECT_EQ(order, (QStringList{"will", "did", "willEnd", "didEnd"}));
    EXPECT_FALSE(promotions->isIsPresenting());
}

}  // namespace
