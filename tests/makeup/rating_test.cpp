// Rating a post's makeup against the loopback fake server: a vote the server
// takes (or had already: -211) closes the popup and completes once; a failed
// vote keeps it open with its alert; a second submit while one is in flight
// and a popup closed in flight send nothing more and show nothing late.
#include "kit/Assets.h"
#include "post_flows_fixture.h"

#include "templaterating/LVSScore.h"
#include "templaterating/PostTemplateBar.h"
#include "templaterating/PostTemplateBarViewModel.h"

#include <QPushButton>
#include <QTest>
#include <QUrl>

using lv::makeup::LVSScoreViewModel;
using lv::makeup::PostTemplateBarViewModel;

namespace {

std::shared_ptr<LVSMakeupTemplate> post(const QString& mid)
{
    auto t = std::make_shared<LVSMakeupTemplate>();
    t->mid = mid;
    t->templateData = "[Lipstick]\r\nEnable=1\r\n";
    return t;
}

class RatingTest : public PostFlowsTest {
protected:
    QString votePath() const { return QUrl(endpoints->url(lv::server::kEndpointMakeupScore)).path(); }
};

TEST_F(RatingTest, VoteOutcomes)
{
    const struct {
        int code;
        bool success;
    } cases[] = {{1, true}, {-211, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        server.serveCommunity({c.code, false, 0.05});
        const int before = server.count(votePath());
        LVSScoreViewModel vm(manager.get(), &reachability);
        int completions = 0;
        QStringList alerts;
        vm.setCompletion([&](bool ok) { completions += ok ? 1 : 100; });
        QObject::connect(&vm, &LVSScoreViewModel::alertRequested, [&](const QString& t) { alerts << t; });
        vm.startWithTemplate(post("m7"));
        EXPECT_TRUE(vm.isOpen());
        EXPECT_EQ(vm.rating(), 5);
        vm.setRating(4);
        vm.submit();
        EXPECT_TRUE(vm.sending());
        EXPECT_EQ(vm.submitTitle(), lv::kit::tr("rating_sending"));
        vm.submit();  // in flight: ignored
        ASSERT_TRUE(waitUntil([&] { return !vm.sending(); }));
        spin(0.1);
        EXPECT_EQ(server.count(votePath()) - before, 1);
        const auto sent = server.requestsTo(votePath()).back();
        EXPECT_EQ(sent.params.value("mid").toString(), "m7");
        EXPECT_EQ(sent.params.value("score").toString(), "4");
        EXPECT_EQ(completions, c.success ? 1 : 0);
        EXPECT_EQ(vm.isOpen(), !c.success);
        EXPECT_EQ(alerts, c.success ? QStringList() : QStringList{LVSScoreViewModel::failureText()});
        if (!c.success) {
            EXPECT_EQ(vm.submitTitle(), lv::kit::tr("rating_submit"));
            EXPECT_EQ(vm.rating(), 4);  // kept for a retry
        }
    }
}

TEST_F(RatingTest, ClosedInFlightSendsNothingMoreAndShowsNothingLate)
{
    server.serveCommunity({1, false, 0.4});
    LVSScoreViewModel vm(manager.get(), &reachability);
    int completions = 0;
    int alerts = 0;
    vm.setCompletion([&](bool) { ++completions; });
    QObject::connect(&vm, &LVSScoreViewModel::alertRequested, [&] { ++alerts; });
    vm.startWithTemplate(post("m8"));
    vm.submit();
    ASSERT_TRUE(vm.sending());
    vm.submit();
    vm.close();
    EXPECT_FALSE(vm.isOpen());
    EXPECT_FALSE(vm.sending());
    spin(0.8);
    EXPECT_LE(server.count(votePath()), 1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(alerts, 0);
    // Reopened: a fresh popup with five stars, nothing of the dropped vote.
    vm.startWithTemplate(post("m8"));
    EXPECT_EQ(vm.rating(), 5);
    EXPECT_EQ(vm.submitTitle(), lv::kit::tr("rating_submit"));
    spin(0.2);
    EXPECT_EQ(completions, 0);
}

TEST_F(RatingTest, NoNetworkAlertsAndSendsNothing)
{
    server.serveCommunity({1, false, 0});
    reachability.setStatus(lv::NetworkStatus::NotReachable);
    LVSScoreViewModel vm(manager.get(), &reachability);
    QStringList alerts;
    QObject::connect(&vm, &LVSScoreViewModel::alertRequested, [&](const QString& t) { alerts << t; });
    vm.startWithTemplate(post("m9"));
    vm.submit();
    EXPECT_EQ(alerts, QStringList{"IPMMessage1"});
    EXPECT_FALSE(vm.sending());
    // An empty id is refused by the facade: nothing sent, nothing changes.
    reachability.setStatus(lv::NetworkStatus::ReachableViaWiFi);
    vm.startWithTemplate(post(""));
    vm.submit();
    EXPECT_FALSE(vm.sending());
    spin(0.1);
    EXPECT_EQ(server.count(votePath()), 0);
}

TEST_F(RatingTest, BarRatesThePostsMakeupAndThanksOnce)
{
    server.serveCommunity({1, false, 0});
    std::shared_ptr<LVSMakeupTemplate> current;
    PostTemplateBarViewModel::Services s;
    s.manager = manager.get();
    s.reachability = &reachability;
    s.postTemplate = [&] { return current; };
    QWidget page;
    page.resize(320, 568);
    auto* bar = new lv::makeup::PostTemplateBar(new PostTemplateBarViewModel(s), &page);
    QStringList toasts;
    QObject::connect(bar->model(), &PostTemplateBarViewModel::toastRequested, [&](const QString& t) { toasts << t; });
    bar->rateButton()->click();  // no post makeup: nothing
    EXPECT_EQ(bar->model()->score(), nullptr);
    current = post("m1");
    bar->rateButton()->click();
    LVSScoreViewModel* score = bar->model()->score();
    ASSERT_NE(score, nullptr);
    EXPECT_TRUE(score->isOpen());
    auto* popup = page.findChild<lv::makeup::LVSScore*>();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->stars()->rating(), 5);
    // A tap on the card keeps the popup; one on the dark layer outside closes it.
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->card()->geometry().center());
    EXPECT_TRUE(score->isOpen());
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(score->isOpen());
    bar->rateButton()->click();
    EXPECT_TRUE(score->isOpen());
    popup->submitButton()->click();  // stars untouched: 5
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(server.requestsTo(votePath()).back().params.value("score").toString(), "5");
    EXPECT_EQ(toasts, QStringList{PostTemplateBarViewModel::thanks()});
    EXPECT_FALSE(score->isOpen());
    // Leaving the page drops the popup; the next tap makes a new one.
    bar->rateButton()->click();
    bar->model()->pageWillDisappear();
    EXPECT_EQ(bar->model()->score(), nullptr);
}

}  // namespace
