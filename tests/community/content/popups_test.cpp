// The report and sort popups over a host window: titles by what is reported,
// one report per tap run, the outcome texts, closing during a report, a
// report removed elsewhere; the sort list's marks, choices and backdrop taps.
#include "community_fixture.h"

#include "social/LVReportView.h"
#include "social/SortTypeView.h"

#include "kit/Metrics.h"

#include <QPushButton>
#include <QTest>

using namespace lv;
using namespace lv::community;
using lv::test::FakeHttpResponse;

namespace {

const bool kPopupsWithoutAnimations = (kit::setAnimationsEnabled(false), true);

class PopupsTest : public lv::test::CommunityFixture {
protected:
    void SetUp() override
    {
        CommunityFixture::SetUp();
        host.resize(320, 568);
        host.show();
        signIn("me");
    }
    void answerReports(const QByteArray& json, double delay = 0)
    {
        server.onJson("/qzpd/Service/DoReport", json, delay);
    }
    QWidget host;
};

}  // namespace

TEST_F(PopupsTest, ReportTitles)
{
    struct Row {
        int section;
        QString comment;
        const char* title;
    };
    const std::vector<Row> rows = {
        {-1, "", "举报此文章"}, {5, "", "举报此章节"}, {-1, "c9", "举报此评论"}, {5, "c9", "举报此评论"}};
    for (const Row& r : rows) {
        LVReportView view(manager.get(), &host);
        view.sectionId = r.section;
        view.commentId = r.comment;
        view.show();
        EXPECT_EQ(view.reportButton()->text(), QString::fromUtf8(r.title));
        EXPECT_EQ(view.geometry(), QRect(0, 0, 320, 568));
        view.hidden();
    }
}

TEST_F(PopupsTest, ReportOutcomes)
{
    struct Row {
        QByteArray reply;
        const char* text;
    };
    const std::vector<Row> rows = {{R"({"code":1})", LVReportView::kDoneText},
                                   {R"({"code":-9,"msg":"no"})", LVReportView::kFailedText}};
    for (const Row& row : rows) {
        answerReports(row.reply, 0.2);
        const int before = server.count("/qzpd/Service/DoReport");
        LVReportView view(manager.get(), &host);
        view.cid = "t1";
        QStringList texts;
        view.completedBlock = [&texts](const QString& t) { texts << t; };
        view.show();
        view.handleReport();
        const int32_t first = view.pendingTaskId();
        EXPECT_GT(first, 0);
        view.handleReport();  // a second tap sends nothing more
        EXPECT_EQ(view.pendingTaskId(), first);
        ASSERT_TRUE(lv::test::waitUntil([&] { return !texts.isEmpty(); }));
        EXPECT_EQ(texts, QStringList{QString::fromUtf8(row.text)});
        EXPECT_FALSE(view.isOpen());
        EXPECT_EQ(server.count("/qzpd/Service/DoReport"), before + 1);
    }
}

TEST_F(PopupsTest, ClosingOrRemovalDuringAReport)
{
    answerReports(R"({"code":1})", 0.5);
    LVReportView view(manager.get(), &host);
    QStringList texts;
    view.completedBlock = [&texts](const QString& t) { texts << t; };
    view.show();
    view.handleReport();
    ASSERT_GT(view.pendingTaskId(), 0);
    // a tap on the backdrop: the report goes, no text
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(160, 100));
    EXPECT_FALSE(view.isOpen());
    EXPECT_EQ(view.pendingTaskId(), -1);
    lv::test::waitUntil([] { return false; }, 0.8);
    EXPECT_TRUE(texts.isEmpty());

    // removed by someone else: the popup can report again
    view.show();
    view.handleReport();
    const int32_t task = view.pendingTaskId();
    manager->removeTask(task);
    EXPECT_EQ(view.pendingTaskId(), -1);
    view.handleReport();
    EXPECT_GT(view.pendingTaskId(), task);
    // no block: the popup still closes
    view.completedBlock = nullptr;
    ASSERT_TRUE(lv::test::waitUntil([&] { return !view.isOpen(); }));
}

TEST_F(PopupsTest, SortList)
{
    struct Row {
        const QList<SortEntry>* list;
        int shown;
        QList<bool> marked;
        int backdrop;
    };
    const std::vector<Row> rows = {{&kArticleSortList, 1, {false, true, false}, 3},
                                   {&kSectionSortList, 3, {false, false, false, true}, 4},
                                   {&kSectionSortList, 7, {false, false, false, false}, 4}};
    for (const Row& row : rows) {
        SortTypeView view(*row.list, &host);
        QList<int> chosen;
        view.selectedSortType = [&chosen](int v) { chosen << v; };
        view.show(row.shown);
        QList<bool> marked;
        for (QPushButton* b : view.buttons()) marked << b->isChecked();
        EXPECT_EQ(marked, row.marked);
        EXPECT_EQ(view.listFrame(), QRect(109, 44, 102, int(row.list->size()) * 32 + 24));
        EXPECT_EQ(view.buttons()[1]->geometry(), QRect(0, 48, 102, 32));
        // a tap on the backdrop reports the number of entries
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 400));
        EXPECT_FALSE(view.isOpen());
        // choosing the entry in force still reports it
        view.show(row.shown);
        view.buttons()[0]->click();
        EXPECT_EQ(chosen, (QList<int>{row.backdrop, (*row.list)[0].value}));
        EXPECT_FALSE(view.isOpen());
        // no delegate: still closes
        view.selectedSortType = nullptr;
        view.show(0);
        view.buttons()[1]->click();
        EXPECT_FALSE(view.isOpen());
    }
}
