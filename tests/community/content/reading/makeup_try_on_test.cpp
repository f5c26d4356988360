// Trying a topic's makeup on: the card behind a painted makeup part is made
// once per part, its loading blocks the screen's touches, its style text
// opens the photo sheet with the part's makeup (or starts the open sheet
// again), and leaving the screen closes the sheet; a new topic drops the cards.
#include "reading_fixture.h"

#include "DetailRows.h"
#include "topicdetail/InterestDetailViewModel.h"

#include <QSignalSpy>

using namespace lv;
using namespace lv::community;

namespace {

struct FakeCard : MakeupCard {
    MakeupPartPtr part;
    MakeupCardHooks hooks;
    int taps = 0;
    void tap() override { ++taps; }
};

struct FakeSheet : MakeupSourceSheet {
    std::vector<std::shared_ptr<LVSMakeupTemplate>>* started;
    int* closed;
    void startWithTemplate(std::shared_ptr<LVSMakeupTemplate> m) override { started->push_back(m); }
    void close() override { ++*closed; }
};

QByteArray makeupTopic(const QString& cid)
{
    const QVariantMap makeup{{"type", "makeup"}, {"viewurl", "http://127.0.0.1/p1.png"},
                             {"thumb_w", 600},   {"thumb_h", 600},
                             {"mid", "m42"},     {"score", 3.5},
                             {"actors", 12},     {"makeupurl", "http://127.0.0.1/m42.ini"}};
    const QVariantMap floor{{"sectionid", 0},
                            {"author", QVariantMap{{"userid", "u"}, {"nickname", "楼主"}}},
                            {"list", QVariantList{QVariantMap{{"type", "text"}, {"content", "试试这个妆"}}, makeup}}};
    return listReply({QVariantMap{{"cid", cid}, {"title", "Makeup 妆容"}, {"section", QVariantList{floor}}}});
}

}  // namespace

TEST_F(ReadingTest, TopicMakeupCardOpensTheTryOnSheet)
{
    script("/qzpd/Service/CourseInfo", {makeupTopic("t1")});
    InterestDetailViewModel vm(env, "t1");
    std::vector<FakeCard*> cards;
    std::vector<std::shared_ptr<LVSMakeupTemplate>> started;
    int sheets = 0, closed = 0;
    MakeupTryOnPorts ports;
    ports.makeCard = [&](const MakeupPartPtr& part, MakeupCardHooks hooks) {
        auto card = std::make_unique<FakeCard>();
        card->part = part;
        card->hooks = std::move(hooks);
        cards.push_back(card.get());
        return std::unique_ptr<MakeupCard>(std::move(card));
    };
    ports.makeSheet = [&] {
        ++sheets;
        auto s = std::make_unique<FakeSheet>();
        s->started = &started;
        s->closed = &closed;
        return std::unique_ptr<MakeupSourceSheet>(std::move(s));
    };
    MakeupTryOn* tryOn = vm.makeupTryOn();
    ASSERT_TRUE(tryOn);
    EXPECT_FALSE(tryOn->available());
    tryOn->setPorts(ports);
    vm.load();
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    ASSERT_TRUE(vm.topic());
    // A copy: the pull-down below replaces the topic these parts belong to.
    const auto parts = *vm.topic()->sections[0]->contentPartList;
    ASSERT_EQ(parts.size(), 2u);
    const auto part = std::dynamic_pointer_cast<server::LVSCourseSecionContentMakeupPart>(parts[1]);
    ASSERT_TRUE(part);

    // The try-on button is the card's bottom right 80 x 80; the rest of the card is the picture.
    const double W = 320;
    const auto pic = partPicture(*part, W, 0, 1);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->frame, QRectF(12, 0, 296, 296));
    EXPECT_FALSE(tapTryOn(parts[1], W, 0, QPointF(100, 100), tryOn));
    EXPECT_FALSE(tapTryOn(parts[0], W, 0, QPointF(300, 290), tryOn));  // a text part has no card
    EXPECT_TRUE(cards.empty());
    ASSERT_TRUE(tapTryOn(parts[1], W, 0, QPointF(300, 290), tryOn));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]->part, part);
    EXPECT_EQ(cards[0]->taps, 1);
    tryOn->prepare(part);  // painting the row again keeps the card
    EXPECT_EQ(cards.size(), 1u);

    // The fetch runs: the screen takes no touches until it ends.
    QSignalSpy blocked(tryOn, &MakeupTryOn::touchesBlocked);
    cards[0]->hooks.loadingChanged(true);
    EXPECT_TRUE(tryOn->loading(part));
    cards[0]->hooks.loadingChanged(false);
    ASSERT_EQ(blocked.size(), 2);
    EXPECT_TRUE(blocked[0][0].toBool());
    EXPECT_FALSE(blocked[1][0].toBool());

    // The style text: the sheet opens with the part's makeup.
    cards[0]->hooks.completion(part, "[lips]\ncolor=1\n");
    EXPECT_EQ(sheets, 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]->mid, "m42");
    EXPECT_FLOAT_EQ(started[0]->score, 3.5f);
    EXPECT_EQ(started[0]->templateData, QByteArray("[lips]\ncolor=1\n"));
    EXPECT_TRUE(tryOn->sheetOpen());
    // A second try while the sheet is open starts the same sheet again.
    cards[0]->hooks.completion(part, "[eyes]\n");
    EXPECT_EQ(sheets, 1);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1]->templateData, QByteArray("[eyes]\n"));

    // Leaving the screen closes the sheet; the next try makes a new one.
    tryOn->closeAddMakeupBar();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(tryOn->sheetOpen());
    tryOn->closeAddMakeupBar();
    EXPECT_EQ(closed, 1);

    // A new topic (pull-down) drops the old cards, and with them a block of touches.
    cards[0]->hooks.loadingChanged(true);
    const auto before = cards[0]->hooks;
    vm.refresh(true);
    ASSERT_TRUE(waitUntil([&] { return vm.detailTask() < 1; }));
    ASSERT_NE(vm.topic()->sections[0]->contentPartList->at(1), parts[1]);
    ASSERT_GE(blocked.size(), 4);
    EXPECT_FALSE(blocked.last()[0].toBool());
    before.loadingChanged(false);  // a late report of a dropped card changes nothing
    EXPECT_EQ(blocked.size(), 4);
}

TEST_F(ReadingTest, MakeupCardWithoutTheProgramsPortsHasNoButton)
{
    auto part = std::make_shared<server::LVSCourseSecionContentMakeupPart>();
    part->type = "makeup";
    part->displayWidth = 100;
    part->displayHeight = 100;
    MakeupTryOn tryOn;
    EXPECT_FALSE(tapTryOn(part, 320, 10, QPointF(300, 300), &tryOn));
    EXPECT_FALSE(tapTryOn(part, 320, 10, QPointF(300, 300), nullptr));
    tryOn.openAddMakeupBar(part, "x");  // no sheet to open: nothing happens
    EXPECT_FALSE(tryOn.sheetOpen());
    ASSERT_TRUE(tryOn.lastTemplate());
    EXPECT_EQ(tryOn.lastTemplate()->templateData, QByteArray("x"));
}
