/*
 * Checks the feedback conversation: how records are kept on disk, how refreshes are merged, which
 * messages may be sent and how automatic answers are added. Tests that need a conversation get it
 * from make(), which always points at the same feedback.data, so a second object shows what really
 * reached the file. The welcome text is row 0 of the list but is not one of the records, so row
 * numbers run one ahead of record indexes.
 */
#include "settings_fixture.h"

#include "feedback/FeedbackHistory.h"

#include "platform/keyed_archive.h"

#include <QFile>
#include <QtNumeric>

using lv::settings::FeedbackHistory;
using lv::settings::FeedbackInfo;
using namespace settingstest;

namespace {

class Feedback : public SettingsTest {
protected:
    // The history receives a pointer to the fixture's clock and a callback that captures the
    // fixture, so it must not outlive the test. The clock stands at 2000 unless a test moves it,
    // which keeps record times independent of real time.
    std::unique_ptr<FeedbackHistory> make()
    {
        FeedbackHistory::Services s;
        s.file = documents() + "/feedback.data";
        s.endpoints = endpoints;
        s.clock = &clock;
        s.welcomeText = "Welcome";
        s.clearFeedback = [this] { ++cleared; };
        return std::make_unique<FeedbackHistory>(s);
    }
    lv::ManualClock clock{2000};
    int cleared = 0;
};

TEST_F(Feedback, HistoryRoundTripAndCap)
{
    auto h = make();
    EXPECT_EQ(h->rowCount(), 1);
    EXPECT_EQ(h->item(0).content, "Welcome");
    // One call adds two records here: the user's text with type 2, then the answer. The text "1"
    // under auto marks the answer as the robot's, and message type 1 with a link gives content
    // format 1.
    h->addMessageWithFeedback(
        "hello", {{"auto", "1"}, {"msg", QVariantMap{{"mtype", 1}, {"title", "T"}, {"url", "https://e.org"}}}}, 2);
    // A null text adds no user record, so this call brings just the answer and the total is 2 + 1
    // = 3.
    h->addMessageWithFeedback(QString(), {{"msg", QVariantMap{{"description", "only answer"}}}}, 0);
    ASSERT_EQ(h->records().size(), 3);
    EXPECT_TRUE(h->records()[0].isFromCustomer);
    EXPECT_EQ(h->records()[0].type, 2);
    EXPECT_EQ(h->records()[1].isRobot, 1);
    EXPECT_EQ(h->records()[1].contentFormat, 1);
    EXPECT_EQ(h->records()[2].isRobot, 0);
    EXPECT_EQ(h->records()[2].contentFormat, 0);
    EXPECT_TRUE(h->showsRobotPanel(2) == false);
    const auto back = make();
    EXPECT_EQ(back->records(), h->records());  // field by field, empty texts included

    // These 60 come on top of the 3 already there. The last record being "59" shows that the
    // oldest ones make room, and the welcome row survives because it is outside the cap.
    for (int i = 0; i < 60; ++i) h->addMessage({{"msg", QString::number(i)}});
    EXPECT_EQ(h->records().size(), FeedbackHistory::kMaxRecords);
    EXPECT_EQ(h->records().last().content, "59");
    EXPECT_EQ(make()->records().size(), FeedbackHistory::kMaxRecords);
    EXPECT_EQ(make()->item(0).content, "Welcome");

    // empty dictionaries append nothing and leave the file alone
    QFile f(documents() + "/feedback.data");
    // With the history at its cap, a record count could not reveal an extra append, so the return
    // value and the file size are checked instead.
    const qint64 size = f.size();
    EXPECT_FALSE(h->getReplyListResponse({{"list", QVariantList{QVariantMap{}, QVariantMap{}}}}, 1));
    EXPECT_EQ(QFile(documents() + "/feedback.data").size(), size);
}

TEST_F(Feedback, DamagedHistoryIsEmpty)
{
    const QString file = documents() + "/feedback.data";
    // The cases go wrong at successive depths: no archive at all, an archive that is not a list, a
    // list of plain numbers, a record whose content is a number, and a dictionary without the
    // class.
    const QByteArray cases[] = {
        "not an archive",
        lv::KeyedArchive::archive(QVariantMap{{"a", 1}}),
        lv::KeyedArchive::archive(QVariantList{1, 2, 3}),
        lv::KeyedArchive::archive(QVariantList{lv::KeyedArchive::object("FeedbackInfo", {{"content", 5}})}),
        lv::KeyedArchive::archive(QVariantList{QVariantMap{{"content", "no class"}}}),
        // a time that is no number (it never equals itself: the list written back
        // would not read as the same records) or no finite one
        lv::KeyedArchive::archive(QVariantList{lv::KeyedArchive::object("FeedbackInfo", {{"time", qQNaN()}})}),
        lv::KeyedArchive::archive(QVariantList{lv::KeyedArchive::object("FeedbackInfo", {{"time", qInf()}})}),
    };
    for (const QByteArray& bytes : cases) {
        ASSERT_TRUE(lv::writeFileAtomically(file, bytes));
        EXPECT_TRUE(FeedbackHistory::readFile(file).isEmpty()) << bytes.toHex().left(40).constData();
    }
    QFile::remove(file);
    // A missing file reads like a damaged one: an empty history.
    EXPECT_TRUE(FeedbackHistory::readFile(file).isEmpty());
}

TEST_F(Feedback, RefreshCallsMerge)
{
    // The delay keeps the first request open while the next two calls arrive. They share one
    // waiting refresh, so three calls make two requests.
    server.onJson("/qzpd/Service/GetReplyList2", R"({"code":1,"list":[{"mtype":0,"description":"reply"}]})", 0.3);
    auto h = make();
    h->refresh();
    h->refresh();
    h->refresh();
    ASSERT_TRUE(lv::test::waitUntil([&] { return h->refreshRequestsSent() == 2 && !h->refreshing(); }));
    // Longer than the reply delay of 0.3, so a third request would have been counted by now.
    lv::test::waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(server.count("/qzpd/Service/GetReplyList2"), 2);
    // Each of the two replies adds its one entry, and each successful list clears the feedback
    // count once.
    EXPECT_EQ(h->records().size(), 2);
    EXPECT_EQ(cleared, 2);

    // a failed list still lets the waiting refresh go out; nothing added, count untouched
    server.onJson("/qzpd/Service/GetReplyList2", R"({"code":-2})", 0.3);
    h->refresh();
    h->refresh();
    // The counter runs on from the first half: 2 + 2 = 4.
    ASSERT_TRUE(lv::test::waitUntil([&] { return h->refreshRequestsSent() == 4 && !h->refreshing(); }));
    EXPECT_EQ(h->records().size(), 2);
    EXPECT_EQ(cleared, 2);
}

TEST_F(Feedback, ComposerTrimAndLength)
{
    struct Row {
        QString text;
        QString trimmed;
        FeedbackHistory::SendCheck check;
    } rows[] = {
        {"  hi\t", "hi", FeedbackHistory::SendCheck::Ok},
        {" \t  ", "", FeedbackHistory::SendCheck::Empty},
        {"\nline\n", "\nline\n", FeedbackHistory::SendCheck::Ok},
        {QString(140, 'a'), QString(140, 'a'), FeedbackHistory::SendCheck::Ok},
        {QString(141, 'a'), QString(141, 'a'), FeedbackHistory::SendCheck::TooLong},
        {QString(69, 'a') + QString::fromUtf8("\U0001F600") + " ", QString(69, 'a') + QString::fromUtf8("\U0001F600"),
         FeedbackHistory::SendCheck::Ok},
        {QString(139, 'a') + QString::fromUtf8("\U0001F600"), QString(139, 'a') + QString::fromUtf8("\U0001F600"),
         FeedbackHistory::SendCheck::TooLong},  // an emoji counts two
    };
    // Spaces and tabs are cut at the ends but line breaks stay. The limit of 140 counts UTF-16
    // units: 69 letters and an emoji make 71 and pass, while 139 letters and an emoji make 141 and
    // are too long.
    for (const Row& r : rows) {
        EXPECT_EQ(FeedbackHistory::trimmedMessage(r.text), r.trimmed);
        EXPECT_EQ(FeedbackHistory::checkMessage(r.trimmed), r.check) << r.text.size();
    }
}

TEST_F(Feedback, SendGetsTheAutoReplyAndTheRobotQuestion)
{
    server.onJson("/qzpd/Service/feedback2",
                  R"({"code":1,"auto":1,"msg":{"mtype":0,"description":"Thanks, we read it."}})");
    server.onJson("/qzpd/Service/AutoReplyNotify", R"({"code":1,"auto":0,"msg":"A colleague will write."})");
    auto h = make();
    int code = 0;
    // A message that is blank after trimming is refused before anything is sent, which is why the
    // server sees one request in the end.
    EXPECT_FALSE(h->sendFeedback("   ", -1, {}));
    ASSERT_TRUE(h->sendFeedback("  my problem ", -1, [&](int c, const QVariantMap&) { code = c; }));
    EXPECT_FALSE(h->sendFeedback("again", -1, {}));  // one at a time
    ASSERT_TRUE(lv::test::waitUntil([&] { return code == 1; }));
    const auto req = server.requestsTo("/qzpd/Service/feedback2");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].params.value("f").toString(), "my problem");
    EXPECT_EQ(req[0].params.value("ftype").toString(), "-1");
    EXPECT_EQ(req[0].params.value("mtype").toString(), "0");
    ASSERT_EQ(h->records().size(), 2);
    EXPECT_EQ(h->records()[1].content, "Thanks, we read it.");
    // Row 2 is records()[1], the automatic answer, because the welcome text takes row 0.
    EXPECT_TRUE(h->showsRobotPanel(2));
    h->send(0);
    // The question disappears as soon as it is answered; the server's reply only adds the third
    // record.
    EXPECT_FALSE(h->showsRobotPanel(2));
    ASSERT_TRUE(lv::test::waitUntil([&] { return h->records().size() == 3; }));
    EXPECT_EQ(server.requestsTo("/qzpd/Service/AutoReplyNotify")[0].params.value("solved").toString(), "0");
    EXPECT_EQ(h->records()[2].content, "A colleague will write.");
}

}  // namespace
