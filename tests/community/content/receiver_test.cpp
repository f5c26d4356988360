// The list framework: the task-bound table source's state machine as one
// sequence table (calls and task events -> reports, flags, bound task), the
// routing of table calls and scroll callbacks, the page merge of the list
// source and its item removal, and isMe following the signed-in member.
#include "community_fixture.h"

#include "content/services/ListViewReceiver.h"

#include "server/lvs_community_requests.h"

#include <QSignalSpy>

using namespace lv;
using namespace lv::community;
using lv::test::FakeHttpResponse;

namespace {

// A source whose requests queue real tasks (to a server that never answers),
// or nothing when told so.
class ScriptedReceiver : public ListViewReceiver {
public:
    using ListViewReceiver::ListViewReceiver;
    // Set to false, the matching hook returns -1 without asking the manager, which is how a source
    // says that it queued nothing.
    bool loadQueues = true, moreQueues = true;
    int onLoadCalls = 0, onLoadMoreCalls = 0, cancelled = 0, completed = 0;
    // Observed inside onLoadCompleted: which load was ending.
    bool completedAsFirstPage = false;
    // Opens the protected completion hook to the tests, so a page can be merged without any task
    // or state change. It runs the override below, so it counts in completed as well.
    void merge(const server::LVSTaskResponsePtr& r, const server::LVSTaskRequestPtr& q) { onLoadCompleted(r, q); }

protected:
    // The returned id is what the source binds to. A request the manager refuses (null) counts as
    // nothing queued, the same as the switch.
    int32_t onLoad() override
    {
        ++onLoadCalls;
        if (!loadQueues) return -1;
        auto r = manager()->getCourseListWithPreviousId({}, 10, 100);
        return r ? r->taskId : -1;
    }
    int32_t onLoadMore() override
    {
        ++onLoadMoreCalls;
        if (!moreQueues) return -1;
        auto r = manager()->getCourseListWithPreviousId("last", 10, 100);
        return r ? r->taskId : -1;
    }
    void onLoadCancelled(const server::LVSTaskRequestPtr&) override { ++cancelled; }
    // The flag is read before the base class runs, because the tests want the state in which the
    // hook is entered: isLoading must still tell a first page from a next one at that moment.
    void onLoadCompleted(const server::LVSTaskResponsePtr& r, const server::LVSTaskRequestPtr& q) override
    {
        ++completed;
        completedAsFirstPage = isLoading();
        ListViewReceiver::onLoadCompleted(r, q);
    }
};

// Plays both partners of a source: it hears the state reports, and it may take table calls in
// place of the table. Which of the two a test uses depends on whether it is set by
// setStateDelegate or setDelegate.
class RecordingDelegate : public ReceiverDelegate, public ZNTableViewDelegate {
public:
    QList<int> reports;
    // While false, table calls are answered with false and not noted, which leaves them to the
    // table.
    bool takesTableCalls = false;
    // Left empty, the delegate has no offset to give and the source falls back to the table's.
    std::optional<QPointF> offset;
    QStringList calls;
    int scrolls = 0;
    void receiverStatechanged(int32_t state) override { reports << state; }
    bool reloadData() override { return record("reload"); }
    bool insertRowsAtIndexPaths(const QList<IndexPath>& r, int a) override
    {
        // value(0) yields a default path for an empty list where an index access would fail. One
        // row at 3 with animation 6 reads "insert 3+1 a6".
        return record(QString("insert %1+%2 a%3").arg(r.value(0).row).arg(r.size()).arg(a));
    }
    bool deleteRowsAtIndexPaths(const QList<IndexPath>& r, int a) override { return record(rows("delete", r, a)); }
    std::optional<QPointF> contentOffset() override { return offset; }
    void scrollViewDidScroll(ZNScrollView*) override { ++scrolls; }
    std::optional<bool> scrollViewShouldScrollToTop(ZNScrollView*) override { return false; }

    // Shared with FakeTable, so a delete is written the same way whoever receives it: rows 1, 3
    // and 7 without animation give "delete 1,3,7 a0". Insertions are noted by first row and count,
    // deletions by every row, since these may have gaps.
    static QString rows(const QString& what, const QList<IndexPath>& r, int a)
    {
        QStringList s;
        for (const auto& p : r) s << QString::number(p.row);
        return QString("%1 %2 a%3").arg(what, s.join(','), QString::number(a));
    }

private:
    bool record(const QString& c)
    {
        if (!takesTableCalls) return false;
        calls << c;
        return true;
    }
};

// Does no layout and keeps only an offset and a log of calls. Tests assign offset directly to play
// the user's scrolling, which leaves no entry; only setContentOffset is logged.
class FakeTable : public ZNTableView {
public:
    QPointF offset;
    QStringList calls;
    QPointF contentOffset() const override { return offset; }
    void setContentOffset(QPointF o, bool animated) override
    {
        offset = o;
        calls << QString("offset %1 %2").arg(o.y()).arg(animated ? "animated" : "still");
    }
    void reloadData() override { calls << "reload"; }
    void insertRows(const QList<IndexPath>& r, int a) override
    {
        calls << QString("insert %1+%2 a%3").arg(r.value(0).row).arg(r.size()).arg(a);
    }
    void deleteRows(const QList<IndexPath>& r, int a) override { calls << RecordingDelegate::rows("delete", r, a); }
};

class ReceiverTest : public lv::test::CommunityFixture {
protected:
    // The server must be told to hang before a source starts anything. Tasks then stay open until
    // a test ends them by hand, so no real answer can disturb the order of the steps.
    void SetUp() override
    {
        CommunityFixture::SetUp();
        FakeHttpResponse hang;
        hang.hang = true;
        server.http().setFallback([hang](const lv::test::FakeHttpRequest&) { return hang; });
        receiver = std::make_unique<ScriptedReceiver>(manager.get(), QString());
        receiver->setStateDelegate(&delegate);
        receiver->setTableView(&table);
    }
    // The source was built on the fixture's manager, so it goes before the base class tears down.
    void TearDown() override
    {
        receiver.reset();
        CommunityFixture::TearDown();
    }
    // The ids count up from the given start, courses(3, 10) being "10", "11" and "12", so a test
    // can tell which items are left after a merge or a removal.
    QVariantList courses(int n, int from = 0)
    {
        QVariantList out;
        for (int i = 0; i < n; ++i) {
            auto c = std::make_shared<server::LVSCourse>();
            c->cid = QString::number(from + i);
            out << QVariant::fromValue(c);
        }
        return out;
    }
    // An empty previous id makes it a first page, anything else a later one. The required count is
    // what the number of results is measured against when the source decides whether more may
    // come.
    server::LVSTaskRequestPtr listRequest(const QString& previousId, int required = 10)
    {
        auto q = std::make_shared<server::LVSListRequest>(QString());
        q->previousId = previousId;
        q->setRequiredCount(required);
        return q;
    }

    // Declared before the source, which points to both of them: members are destroyed in reverse
    // order, so the source goes first.
    RecordingDelegate delegate;
    FakeTable table;
    std::unique_ptr<ScriptedReceiver> receiver;
};

enum class Op {
    Start,
    Stop,
    More,
    Pause,
    Resume,
    CompleteOk,     // the bound task ends without error (total 5)
    CompleteError,  // the bound task ends with a transport error
    RemoveOutside,  // someone else removes the bound task
    LoadQueuesNothing,
    LoadQueues,
    MoreQueuesNothing,
    ForeignComplete,  // a task the source never bound ends
};

// One call or event with all that must be seen after it. The flags are written out in full each
// time, so a step that should change nothing is checked as strictly as one that should.
struct Step {
    Op op;
    int returns;         // -1: not checked, else 0 / 1
    QList<int> reports;  // reports made by this step
    const char* flags;   // "F" first loading, "L" loading, "M" loading more, "T" task bound; "-" otherwise
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Four places, always in the order F, L, M, T. A running first load on a fresh source gives
// "FL-T"; paused it gives "FL--", still loading but with no task bound.
QString flagsOf(const TableViewReceiver& r)
{
    return QString("%1%2%3%4")
        .arg(r.isFirstLoading() ? 'F' : '-')
        .arg(r.isLoading() ? 'L' : '-')
        .arg(r.isLoadingMore() ? 'M' : '-')
        .arg(r.boundTaskId() > 0 ? 'T' : '-');
}

}  // namespace

TEST_F(ReceiverTest, StateMachineSequences)
{
    // As the sequences show, report 0 is a start, 1 and 2 are the good and bad end of a first
    // page, 3 and 4 those of a next page. "next page, then a start drops it" therefore reports 4
    // before 0: the running next page is closed as failed before the new first page begins.
    const std::vector<Sequence> sequences = {
        {"nothing queued on a fresh source", {{Op::LoadQueuesNothing, -1, {}, "F---"}, {Op::Start, 0, {}, "F---"}}},
        {"first page loads", {{Op::Start, 1, {0}, "FL-T"}, {Op::CompleteOk, -1, {1}, "----"}}},
        {"a start replacing a running first page reports one start",
         {{Op::Start, 1, {0}, "FL-T"}, {Op::Start, 1, {}, "FL-T"}, {Op::CompleteError, -1, {2}, "----"}}},
        {"stop during the first page",
         {{Op::Start, 1, {0}, "FL-T"}, {Op::Stop, -1, {2}, "----"}, {Op::Stop, -1, {}, "----"}}},
        // A start that queues nothing after a finished page leaves nothing loading.
        {"no phantom load",
         {{Op::Start, 1, {0}, "FL-T"},
          {Op::CompleteOk, -1, {1}, "----"},
          {Op::LoadQueuesNothing, -1, {}, "----"},
          {Op::Start, 0, {}, "----"},
          {Op::LoadQueues, -1, {}, "----"},
          {Op::Start, 1, {0}, "-L-T"},
          {Op::CompleteOk, -1, {1}, "----"}}},
        // A pull that queues nothing while a first page loads ends that load.
        {"a start that queues nothing ends the load it replaced",
         {{Op::Start, 1, {0}, "FL-T"}, {Op::LoadQueuesNothing, -1, {}, "FL-T"}, {Op::Start, 0, {2}, "----"}}},
        {"more while a task is bound", {{Op::Start, 1, {0}, "FL-T"}, {Op::More, 1, {}, "FL-T"}}},
        {"next page, then a start drops it",
         {{Op::More, 1, {0}, "F-MT"}, {Op::Start, 1, {4, 0}, "FL-T"}, {Op::CompleteOk, -1, {1}, "----"}}},
        {"next page ends",
         {{Op::Start, 1, {0}, "FL-T"},
          {Op::CompleteOk, -1, {1}, "----"},
          {Op::More, 1, {0}, "--MT"},
          {Op::CompleteOk, -1, {3}, "----"},
          {Op::More, 1, {0}, "--MT"},
          {Op::CompleteError, -1, {4}, "----"}}},
        {"more that queues nothing", {{Op::MoreQueuesNothing, -1, {}, "F---"}, {Op::More, 0, {}, "F---"}}},
        {"removed from outside",
         {{Op::Start, 1, {0}, "FL-T"},
          {Op::RemoveOutside, -1, {2}, "----"},
          {Op::More, 1, {0}, "--MT"},
          {Op::RemoveOutside, -1, {4}, "----"}}},
        {"pause and resume a first page",
         {{Op::Start, 1, {0}, "FL-T"},
          {Op::Pause, -1, {}, "FL--"},
          {Op::Pause, -1, {}, "FL--"},
          {Op::Resume, -1, {}, "FL-T"},
          {Op::Resume, -1, {}, "FL-T"},
          {Op::CompleteOk, -1, {1}, "----"}}},
        {"pause and resume a next page",
         {{Op::Start, 1, {0}, "FL-T"},
          {Op::CompleteOk, -1, {1}, "----"},
          {Op::More, 1, {0}, "--MT"},
          {Op::Pause, -1, {}, "--M-"},
          {Op::Resume, -1, {}, "--MT"},
          {Op::CompleteOk, -1, {3}, "----"}}},
        {"resumed next page that queues nothing ends",
         {{Op::More, 1, {0}, "F-MT"},
          {Op::Pause, -1, {}, "F-M-"},
          {Op::MoreQueuesNothing, -1, {}, "F-M-"},
          {Op::Resume, -1, {4}, "F---"}}},
        {"stop after pause",
         {{Op::Start, 1, {0}, "FL-T"},
          {Op::Pause, -1, {}, "FL--"},
          {Op::Stop, -1, {2}, "----"},
          {Op::Resume, -1, {}, "----"}}},
        {"foreign tasks are ignored",
         {{Op::Start, 1, {0}, "FL-T"}, {Op::ForeignComplete, -1, {}, "FL-T"}, {Op::CompleteOk, -1, {1}, "----"}}},
    };

    // Each sequence gets its own source, since the queue switches and the first-loading flag carry
    // over from step to step. The delegate is shared by them all, so its reports are cleared
    // before every step.
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.name);
        receiver = std::make_unique<ScriptedReceiver>(manager.get(), QString());
        receiver->setStateDelegate(&delegate);
        receiver->setTableView(&table);
        int stepNo = 0;
        for (const Step& step : seq.steps) {
            SCOPED_TRACE(stepNo++);
            delegate.reports.clear();
            int returned = -1;
            // Read before the operation, because completing or removing the task unbinds it and
            // the id could not be asked for afterwards.
            const int32_t bound = receiver->boundTaskId();
            switch (step.op) {
            case Op::Start:
                returned = receiver->start();
                break;
            case Op::Stop:
                receiver->stop();
                break;
            case Op::More:
                returned = receiver->more();
                break;
            case Op::Pause:
                receiver->pause();
                break;
            case Op::Resume:
                receiver->resume();
                break;
            case Op::CompleteOk:
                complete(bound, ok(5));
                break;
            case Op::CompleteError:
                complete(bound, failed());
                break;
            case Op::RemoveOutside:
                // Goes through the manager and not the source, so the source learns of it only
                // from the manager's event. It has to end the load as a failure: 2 for a first
                // page, 4 for a next one.
                manager->removeTask(bound);
                break;
            case Op::LoadQueuesNothing:
                receiver->loadQueues = false;
                break;
            case Op::LoadQueues:
                receiver->loadQueues = true;
                break;
            case Op::MoreQueuesNothing:
                receiver->moreQueues = false;
                break;
            // A real task of the same kind, queued past the source. Its end must change neither
            // reports nor flags, so the source has to compare task ids and not just react to any
            // list request. It is removed at the end to leave nothing behind in the queue.
            case Op::ForeignComplete: {
                auto other = manager->getCourseListWithPreviousId({}, 10, 100);
                ASSERT_TRUE(other);
                complete(other->taskId, ok(9));
                manager->removeTask(other->taskId);
                break;
            }
            }
            // Only start and more return something; the other operations carry -1 and skip this
            // check.
            if (step.returns >= 0) {
                EXPECT_EQ(returned, step.returns);
            }
            EXPECT_EQ(delegate.reports, step.reports);
            EXPECT_EQ(flagsOf(*receiver), QString(step.flags));
        }
    }
}

TEST_F(ReceiverTest, CompletionDetails)
{
    QSignalSpy counts(receiver.get(), &TableViewReceiver::countChanged);
    receiver->start();
    const int32_t first = receiver->boundTaskId();
    receiver->start();  // replaces the first task; its removal is not heard
    EXPECT_EQ(receiver->cancelled, 0);
    // One task in all, queued or running: the replaced one really left the schedule and was not
    // merely forgotten by the source.
    EXPECT_EQ(schedule->queuedTasks().size() + schedule->runningTasks().size(), 1u);
    complete(first, ok(7));  // the old task's late answer matches nothing
    EXPECT_EQ(receiver->completed, 0);
    // The code given here has to come back unchanged in lastError. The next good page clears it
    // again.
    complete(receiver->boundTaskId(), failed(-3));
    EXPECT_EQ(receiver->completed, 1);  // the hook runs on errors too, as a first page
    EXPECT_TRUE(receiver->completedAsFirstPage);
    ASSERT_TRUE(receiver->lastError());
    EXPECT_EQ(receiver->lastError()->code, -3);
    EXPECT_EQ(receiver->count(), 0);  // unchanged by an error
    receiver->start();
    complete(receiver->boundTaskId(), ok(5));
    EXPECT_FALSE(receiver->lastError());
    EXPECT_EQ(receiver->count(), 5);
    receiver->start();
    complete(receiver->boundTaskId(), ok(5));
    // The total went from 0 to 5 with the first good page and stayed there with the second, hence
    // one signal for two completions.
    EXPECT_EQ(counts.size(), 1);  // the same total is no change
    // A task that ended without any response is a failure.
    receiver->start();
    complete(receiver->boundTaskId(), nullptr);
    EXPECT_TRUE(receiver->lastError());
    EXPECT_EQ(delegate.reports.last(), kReceiverLoadFailed);
    // Removal from outside runs the cancel hook.
    receiver->start();
    manager->removeTask(receiver->boundTaskId());
    // Compare the replaced first task above, which left this count at 0: the hook is for removals
    // the source did not make itself.
    EXPECT_EQ(receiver->cancelled, 1);
}

TEST_F(ReceiverTest, PauseKeepsTheScrollPosition)
{
    receiver->start();
    // Ten of twenty items, so there is a next page to ask for and the pause below falls into that
    // load.
    complete(receiver->boundTaskId(), ok(20, courses(10)));
    receiver->more();
    // The offset is 300 when the pause comes and is set to 0 before the resume. Only a position
    // remembered by pause can bring 300 back.
    table.offset = {0, 300};
    table.calls.clear();
    receiver->pause();
    table.offset = {0, 0};
    receiver->resume();
    // a next page is asked again and the list comes back where it was, without animation
    EXPECT_EQ(table.calls, (QStringList{"reload", "offset 300 still"}));
    // One call from more and one from resume: the paused request is not picked up again but asked
    // anew.
    EXPECT_EQ(receiver->onLoadMoreCalls, 2);

    // A restarted first page shows the list from the top.
    receiver->start();
    // 120 is the position at the pause, yet the resume must give 0, because the load that was
    // interrupted is a first page and not a next one.
    table.offset = {0, 120};
    receiver->pause();
    table.calls.clear();
    receiver->resume();
    EXPECT_EQ(table.calls, (QStringList{"reload", "offset 0 still"}));

    // resume without pause does not reload
    table.calls.clear();
    // The resume before this one used up the pause. A second must not reload, or the list would
    // jump under the user.
    receiver->resume();
    EXPECT_TRUE(table.calls.isEmpty());
}

TEST_F(ReceiverTest, RoutingOfTableCallsAndScrolls)
{
    // Without table or delegate: nothing reached, offset zero, scroll to top allowed.
    ScriptedReceiver bare(manager.get(), QString());
    // False means that nobody took the call. With a table or a willing delegate the same call
    // returns true.
    EXPECT_FALSE(bare.reloadData());
    EXPECT_EQ(bare.contentOffset(), QPointF());
    EXPECT_EQ(bare.scrollViewShouldScrollToTop(nullptr), true);

    // A delegate that does not take a call leaves it to the table.
    receiver->setDelegate(&delegate);
    table.offset = {0, 42};
    EXPECT_TRUE(receiver->reloadData());
    EXPECT_EQ(table.calls, QStringList{"reload"});
    EXPECT_EQ(receiver->contentOffset(), QPointF(0, 42));
    // A delegate that takes them gets them instead of the table.
    delegate.takesTableCalls = true;
    delegate.offset = QPointF(0, 7);
    table.calls.clear();
    EXPECT_TRUE(receiver->reloadData());
    EXPECT_EQ(delegate.calls, QStringList{"reload"});
    EXPECT_TRUE(table.calls.isEmpty());
    EXPECT_EQ(receiver->contentOffset(), QPointF(0, 7));
    // Scroll callbacks go to the delegate only, with its answers.
    receiver->scrollViewDidScroll(&table);
    EXPECT_EQ(delegate.scrolls, 1);
    // The delegate's false must come through as it is, although a source without a delegate
    // answers true.
    EXPECT_EQ(receiver->scrollViewShouldScrollToTop(&table), false);
    // A source is the delegate of another source: calls pass through.
    ScriptedReceiver outer(manager.get(), QString());
    // The outer source has no table, so the insertion can only be noted if it is handed on to the
    // last delegate. The path is receiver, outer, delegate, and the animation (6) arrives
    // unchanged.
    outer.setDelegate(&delegate);
    receiver->setDelegate(&outer);
    delegate.calls.clear();
    receiver->insertRowsAtIndexPaths({{0, 3}}, kRowAnimationMiddle);
    EXPECT_EQ(delegate.calls, QStringList{"insert 3+1 a6"});
}

TEST_F(ReceiverTest, PageMergeTable)
{
    // One merge: the items held before it, the page that comes in and what the source holds and
    // says afterwards. Every request here asks for 10 items.
    struct Row {
        const char* name;
        int held;          // items before
        QString previous;  // previous id of the request ("" first page)
        int results;
        bool error;
        int itemsAfter;
        bool hasMore, supported;
        QStringList calls;
    };
    // A page as long as asked for means more may come, so 10 results give hasMore and 9 do not.
    // loadMoreSupported is stricter about first pages: a short one turns it off, while a short or
    // empty later page leaves it on. An error keeps the items and both flags as the four held
    // items had left them.
    const std::vector<Row> rows = {
        {"full first page", 4, "", 10, false, 10, true, true, {"reload"}},
        {"short first page", 4, "", 9, false, 9, false, false, {"reload"}},
        {"empty first page", 4, "", 0, false, 0, false, false, {"reload"}},
        {"later page appends", 20, "19", 3, false, 23, false, true, {"insert 20+3 a6"}},
        {"full later page", 10, "9", 10, false, 20, true, true, {"insert 10+10 a6"}},
        {"empty later page keeps the footer", 10, "9", 0, false, 10, false, true, {}},
        {"error changes nothing", 4, "9", 5, true, 4, false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedReceiver r(manager.get(), QString());
        r.setTableView(&table);
        // the items held, from a full first page (and full later pages)
        r.merge(ok(100, courses(std::min(row.held, 10))), listRequest({}));
        // Builds the held items in pages of ten. For 20 held, the first merge brings ids 0 to 9
        // and one round of the loop brings 10 to 19.
        for (int held = 10; held < row.held; held += 10)
            r.merge(ok(100, courses(std::min(10, row.held - held), held)), listRequest("x"));
        ASSERT_EQ(r.items().size(), row.held);
        table.calls.clear();
        QSignalSpy inserted(&r, &QAbstractItemModel::rowsInserted);
        // The new ids start at 100, clear of those already held. The spy is made after the
        // filling, so it sees this merge alone.
        r.merge(row.error ? failed() : ok(100, courses(row.results, 100)), listRequest(row.previous));
        EXPECT_EQ(r.items().size(), row.itemsAfter);
        EXPECT_EQ(r.rowCount(), row.itemsAfter);
        EXPECT_EQ(r.hasMoreItems(), row.hasMore);
        EXPECT_EQ(r.loadMoreSupported(), row.supported);
        EXPECT_EQ(table.calls, row.calls);
        // Only a later page with results is an insertion for the model; a first page replaces the
        // whole list. The second signal argument is the first new row, which must equal the number
        // held before: 20 held and 3 new start at row 20.
        if (!row.previous.isEmpty() && row.results > 0 && !row.error) {
            ASSERT_EQ(inserted.size(), 1);
            EXPECT_EQ(inserted[0][1].toInt(), row.held);
        }
    }
}

TEST_F(ReceiverTest, RemovingItems)
{
    // One removal, with the table calls it makes, the first ids left and the number of next pages
    // it asks for.
    struct Row {
        const char* name;
        int held;
        bool hasMore;
        std::set<int> remove;
        QStringList calls;
        QStringList cidsLeft;  // first few
        int moreAsked;
    };
    // With more to come, going from 10 items to 9 asks for the next page, while going from 11 to
    // 10 does not. Removing the only item reloads the table instead of deleting a row, and an
    // empty set touches nothing.
    const std::vector<Row> rows = {
        {"one of ten, more may come", 10, true, {4}, {"delete 4 a0"}, {"0", "1", "2", "3", "5"}, 1},
        {"one of eleven", 11, true, {0}, {"delete 0 a0"}, {"1", "2", "3", "4", "5"}, 0},
        {"rows that are not next to each other",
         11,
         false,
         {1, 3, 7},
         {"delete 1,3,7 a0"},
         {"0", "2", "4", "5", "6"},
         0},
        {"the last item", 1, false, {0}, {"reload"}, {}, 0},
        {"nothing", 5, false, {}, {}, {"0", "1", "2", "3", "4"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedReceiver r(manager.get(), QString());
        r.setTableView(&table);
        r.merge(ok(100, courses(std::min(row.held, 10))), listRequest({}));
        // a later page as full as asked: more may still come
        if (row.held > 10) r.merge(ok(100, courses(row.held - 10, 10)), listRequest("9", row.held - 10));
        // An empty later page ends the list without changing the items held. It is merged
        // directly, so it does not count in onLoadMoreCalls.
        if (!row.hasMore) r.merge(ok(100, {}), listRequest("z"));
        ASSERT_EQ(r.hasMoreItems(), row.hasMore);
        table.calls.clear();
        r.removeItemsAtIndexes(row.remove);
        EXPECT_EQ(table.calls, row.calls);
        QStringList left;
        // Compares five ids at most, fewer when the list is shorter. The type is spelled out
        // because size() does not return an int and std::min needs both sides alike.
        for (int i = 0; i < std::min<int>(5, r.items().size()); ++i)
            left << server::modelAt<server::LVSCourse>(r.items(), i)->cid;
        EXPECT_EQ(left, row.cidsLeft);
        EXPECT_EQ(r.onLoadMoreCalls, row.moreAsked);
    }
}

TEST_F(ReceiverTest, IsMeFollowsTheSignedInMember)
{
    // Notes both hooks in one list, so their order can be checked, and writes down the value isMe
    // has at the time its hook runs.
    struct Watcher : ListViewReceiver {
        using ListViewReceiver::ListViewReceiver;
        QStringList events;
        void onIsMeChanged() override { events << QString("isMe %1").arg(isMe()); }
        void onAuhtorizationChanged() override { events << "auth"; }
    };
    signIn("42");
    // Made after the sign-in, so their lists start empty and hold only what the later changes
    // cause.
    Watcher own(manager.get(), "42");
    Watcher other(manager.get(), "7");
    Watcher nobody(manager.get(), QString());
    EXPECT_TRUE(own.isMe());
    EXPECT_FALSE(other.isMe());
    QSignalSpy spy(&own, &LumviResourceReceiver::isMeChanged);
    manager->setLoginUser(nullptr);  // signing out
    // The isMe hook comes before the authorization hook, so code in the latter can already rely on
    // the new value.
    EXPECT_EQ(own.events, (QStringList{"isMe 0", "auth"}));
    EXPECT_EQ(spy.size(), 1);
    signIn("99");  // another member, while a third member's list is shown
    // Once for the sign-out and once for the new member. There is no isMe entry, as "7" was not
    // the signed-in member before or after either change.
    EXPECT_EQ(other.events, (QStringList{"auth", "auth"}));
    // A source without an owner id belongs to nobody, whoever is signed in.
    EXPECT_FALSE(nobody.isMe());
}
