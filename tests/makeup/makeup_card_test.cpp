// A post's makeup card against the loopback fake server: the star table, a
// try-on with the bytes already fetched, a tap while the fetch runs that
// completes by itself (or alerts when the fetch fails), and a card without
// callback that has no button and never fetches.
#include "kit/Assets.h"
#include "post_flows_fixture.h"

#include "makeupcard/UIMakeupView.h"

#include "server/lv_image_cache.h"

#include <QLabel>
#include <QPushButton>

using lv::makeup::MakeupCardViewModel;
using lv::makeup::StarKind;
using lv::test::FakeHttpResponse;

namespace {

// Builds the post part that the cards are made over. The tests here vary only the address. The
// default score of 3.5 gives the three full, one half and one empty star that the view test looks
// up by index, and 12 is the count its label must show.
lv::makeup::MakeupPartPtr part(const QString& url, float score = 3.5f)
{
    auto p = std::make_shared<lv::server::LVSCourseSecionContentMakeupPart>();
    p->mid = "m1";
    p->makeupUrl = url;
    p->score = score;
    p->actors = 12;
    return p;
}

class CardTest : public PostFlowsTest {
protected:
    // Handed to the views by address, so it lives in the fixture, which outlasts the cards a test
    // makes in its body.
    lv::server::UIImageCache memory;
};

TEST(MakeupCardStars, Table)
{
    using K = StarKind;
    // The rows pin the borders by what is left of the score at a star: 0.5 left at the fourth star
    // of 3.5 gives a half, 0.2 leaves the star empty, 0.31 is already enough for a half, and
    // exactly 0.7 is still a half.
    const struct {
        double score;
        std::array<StarKind, 5> kinds;
    } cases[] = {
        {3.5, {K::Full, K::Full, K::Full, K::Half, K::Empty}},
        {0.2, {K::Empty, K::Empty, K::Empty, K::Empty, K::Empty}},
        {5.0, {K::Full, K::Full, K::Full, K::Full, K::Full}},
        {0.7, {K::Half, K::Empty, K::Empty, K::Empty, K::Empty}},  // full only strictly above 0.7
        {0.31, {K::Half, K::Empty, K::Empty, K::Empty, K::Empty}},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeupCardViewModel::starKinds(c.score), c.kinds) << c.score;
}

TEST_F(CardTest, ViewShowsStarsCountAndButton)
{
    // Set before the card is laid out, because the fetch is under way by the end of relayout().
    server.onResponse("/look.ini", FakeHttpResponse::bytes("[Style]\r\n"));
    QList<QByteArray> tried;
    lv::makeup::UIMakeupView card(manager.get(), &memory, &reachability, part(server.baseUrl() + "/look.ini"),
                                  [&](const lv::makeup::MakeupPartPtr&, const QByteArray& b) { tried << b; });
    card.resize(300, 200);
    card.relayout();
    // With 3.5 the fourth star is the half one and the fifth the empty one, so the names show
    // which picture each kind got.
    EXPECT_EQ(card.starViews()[3]->objectName(), "icon_star3");
    EXPECT_EQ(card.starViews()[4]->objectName(), "icon_star2");
    EXPECT_EQ(card.actorsLabel()->text(), lv::kit::tr("makeup_card_actors").arg(12));
    ASSERT_NE(card.makeupButton(), nullptr);
    // The button is 80 by 80 in the bottom right corner of the 300 by 200 card: 300 - 80 = 220 and
    // 200 - 80 = 120.
    EXPECT_EQ(card.makeupButton()->geometry(), QRect(220, 120, 80, 80));
    ASSERT_TRUE(waitUntil([&] { return card.model()->data().has_value(); }));
    card.makeupButton()->click();  // bytes ready: at once, no loading
    EXPECT_EQ(tried, QList<QByteArray>{"[Style]\r\n"});
    EXPECT_FALSE(card.model()->loading());
}

TEST_F(CardTest, TapWhileFetchingCompletesByItselfOrAlerts)
{
    // Both answers are held back for 0.3 seconds so that the tap comes while the fetch still runs.
    FakeHttpResponse slow = FakeHttpResponse::bytes("[Style]\r\n");
    slow.delaySeconds = 0.3;
    server.onResponse("/slow.ini", slow);
    FakeHttpResponse failing = FakeHttpResponse::text("no", 404);
    failing.delaySeconds = 0.3;
    server.onResponse("/bad.ini", failing);
    const struct {
        const char* path;
        bool tried;
    } cases[] = {{"/slow.ini", true}, {"/bad.ini", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Declared before the view model, whose callback and signals write to them by reference:
        // locals are destroyed in reverse order, so the lists are still there while it goes away.
        QList<QByteArray> tried;
        QStringList alerts;
        QList<bool> loadingChanges;
        MakeupCardViewModel vm(manager.get(), &reachability, part(server.baseUrl() + c.path),
                               [&](const lv::makeup::MakeupPartPtr&, const QByteArray& b) { tried << b; });
        QObject::connect(&vm, &MakeupCardViewModel::alertRequested, [&](const QString& t) { alerts << t; });
        QObject::connect(&vm, &MakeupCardViewModel::loadingStateChanged, [&](bool on) { loadingChanges << on; });
        vm.relayout();
        // An id above zero means that a fetch was started; a card without callback keeps it at 0.
        ASSERT_GT(vm.fetchTaskId(), 0);
        vm.makeupClicked(true);
        EXPECT_TRUE(vm.loading());
        EXPECT_TRUE(tried.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !vm.loading(); }));
        // One tap switches loading on once and off once, also when the fetch fails.
        EXPECT_EQ(loadingChanges, (QList<bool>{true, false}));
        EXPECT_EQ(tried.size(), c.tried ? 1 : 0);
        EXPECT_EQ(alerts, c.tried ? QStringList() : QStringList{lv::kit::tr("makeup_card_load_failed")});
    }
}

TEST_F(CardTest, ACardGoingAwayDropsItsFetchQuietly)
{
    FakeHttpResponse slow = FakeHttpResponse::bytes("[Style]\r\n");
    slow.delaySeconds = 0.3;
    server.onResponse("/gone.ini", slow);
    int tried = 0;
    // On the heap, so that the test can destroy it at a chosen moment in the middle of the fetch.
    auto* card =
        new lv::makeup::UIMakeupView(manager.get(), &memory, &reachability, part(server.baseUrl() + "/gone.ini"),
                                     [&](const lv::makeup::MakeupPartPtr&, const QByteArray&) { ++tried; });
    card->resize(200, 200);
    card->relayout();
    card->makeupButton()->click();  // waiting on the fetch
    ASSERT_TRUE(card->model()->loading());
    delete card;
    // Longer than the 0.3 seconds of the answer, so a late reply would have come in by now and
    // shown itself in the counts below.
    spin(0.5);
    EXPECT_EQ(tried, 0);
    EXPECT_EQ(manager->pendingImageAddresses(), 0);
}

TEST_F(CardTest, NoCallbackNoButtonNoFetchAndOfflineTapAlerts)
{
    lv::makeup::UIMakeupView card(manager.get(), &memory, &reachability, part(server.baseUrl() + "/x.ini"), {});
    card.resize(200, 200);
    card.relayout();
    EXPECT_EQ(card.makeupButton(), nullptr);
    EXPECT_EQ(card.model()->fetchTaskId(), 0);
    // A request started by mistake would need a moment to reach the server, so the loop runs a
    // little before the count is read.
    spin(0.1);
    EXPECT_EQ(server.http().requests().size(), 0u);

    // Offline, nothing fetched: the offline alert and no fetch.
    reachability.setStatus(lv::NetworkStatus::NotReachable);
    QStringList alerts;
    // relayout() is not called here, so the tap finds neither bytes nor a running fetch and the
    // network status decides.
    MakeupCardViewModel vm(manager.get(), &reachability, part("not a web address"),
                           [](const lv::makeup::MakeupPartPtr&, const QByteArray&) {});
    QObject::connect(&vm, &MakeupCardViewModel::alertRequested, [&](const QString& t) { alerts << t; });
    vm.makeupClicked(true);
    EXPECT_EQ(alerts, QStringList{"IPMMessage1"});
    // Turning loading off when it is off answers false.
    EXPECT_FALSE(vm.loadingChanged(false));
    EXPECT_FALSE(vm.loadingChanged(true));  // changed: the negation
    // Loading was turned on one line above, so this is a change again and the answer is the
    // negation of false.
    EXPECT_TRUE(vm.loadingChanged(false));
}

}  // namespace
