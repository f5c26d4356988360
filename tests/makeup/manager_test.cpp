// The template manager: part lists with the custom entry, new flags, the
// index lock, and locked templates with their unlock on return.
#include "MakeupTemplateManager.h"
#include "makeup_fixture.h"
#include "support/qt_test_util.h"

#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <QSignalSpy>

#include <atomic>
#include <thread>

using lv::makeup::MakeupTemplateManager;
using lv::makeup::ResourceUtility;

namespace {

// Each test gets its own index files, settings, clock and notification centre. Time moves only
// when a test advances the clock, so the waits for an unlock need no real sleeping. The file
// rewrites do run in real time and have to be waited for.
class ManagerTest : public MakeupTest {
protected:
    void SetUp() override
    {
        MakeupTest::SetUp();
        lv::AppContext::Options o;
        o.settingsFile = home.path() + "/Documents/GlobalConfig.data";
        o.clock = &clock;
        context = std::make_unique<lv::AppContext>(o);
        // The last two arguments of server() are locked and new, as the tests read them back: s1
        // (21) is new, s2 (22) is locked. The unlock tests rely on s2 being at index 2.
        ASSERT_TRUE(ResourceUtility::saveTemplatesUnderPath(
            "eye_shadow", {builtIn("shadow_1"), server("s1", 21, false, true), server("s2", 22, true, false)}));
        ASSERT_TRUE(ResourceUtility::saveTemplatesUnderPath("blush", {builtIn("blush_1"), builtIn("blush_2")}));
        // Two new templates whose names differ only in case, so a lookup by name that ignores case
        // finds "Rose" for both.
        ASSERT_TRUE(ResourceUtility::saveTemplatesUnderPath(
            "lipstick", {builtIn("lip_1"), server("Rose", 31, false, true), server("rose", 32, false, true)}));
    }
    // Builds a new manager on every call, over the context's settings, workflow and index lock.
    // Two calls therefore give two managers on the same files, and dropping one to make another
    // stands for a restart of the program.
    std::unique_ptr<MakeupTemplateManager> manager()
    {
        MakeupTemplateManager::Services s;
        s.settings = context->settings();
        s.workflow = context->workflow();
        s.notifications = &center;
        s.clock = &clock;
        s.indexLock = context->templateIndexLock();
        // Records an event and its label as one string, such as "makeup_unlocked:22", so a test
        // can compare the full sequence at once.
        s.analytics = [this](const QString& e, const QString& l) { events << e + ":" + l; };
        return std::make_unique<MakeupTemplateManager>(s);
    }
    // Reduces a list to its order. The custom entry is recognised by its flag, not its name. An
    // absent list comes out empty here, so a test for an unknown type has to look at has_value()
    // itself.
    static QStringList shape(const std::optional<QVariantList>& list)
    {
        QStringList out;
        for (const QVariant& v : list.value_or(QVariantList()))
            out << (v.toMap().value("custom").toBool() ? QString("custom") : v.toMap().value("name").toString());
        return out;
    }
    // The spy starts counting here, so a rewrite reported before the call is not seen. Call it
    // straight after the action that starts the rewrite, with no event processing in between.
    bool waitRewrite(MakeupTemplateManager& m, int count = 1)
    {
        QSignalSpy spy(&m, &MakeupTemplateManager::indexRewritten);
        return lv::test::waitUntil([&] { return spy.count() >= count; }, 5);
    }

    // Declared before the context, which keeps a pointer to it: members are destroyed in reverse
    // order, so the clock outlives the context.
    lv::ManualClock clock{1.0e9};
    lv::NotificationCenter center;
    std::unique_ptr<lv::AppContext> context;
    QStringList events;
};

}  // namespace

TEST_F(ManagerTest, ListsCarryTheCustomEntryByMode)
{
    // Before a face type is set, the custom entry closes the eye shadow and blush lists, and
    // lipstick has none. An unknown type gives no list at all, but a count of 0 rather than an
    // error.
    auto m = manager();
    EXPECT_EQ(shape(m->allTemplatesForType("eye_shadow")), (QStringList{"shadow_1", "s1", "s2", "custom"}));
    EXPECT_EQ(shape(m->allTemplatesForType("blush")), (QStringList{"blush_1", "blush_2", "custom"}));
    EXPECT_EQ(shape(m->allTemplatesForType("lipstick")), (QStringList{"lip_1", "Rose", "rose"}));
    EXPECT_FALSE(m->allTemplatesForType("iris").has_value());
    EXPECT_EQ(m->typeNewTemplateNumber("iris"), 0);
    EXPECT_EQ(m->typeNewTemplateNumber("eye_shadow"), 1);

    // The mode is set before start(). In this mode eye shadow keeps its first template and the
    // custom entry, while blush keeps both templates with the custom entry moved to index 1.
    // Lipstick stays as it was.
    context->workflow()->setNivolaFaceType(DataSourceController::FaceType::MakeupDesign);  // makeup design
    m->start();
    EXPECT_EQ(shape(m->allTemplatesForType("eye_shadow")), (QStringList{"shadow_1", "custom"}));
    EXPECT_EQ(shape(m->allTemplatesForType("blush")), (QStringList{"blush_1", "custom", "blush_2"}));
    EXPECT_EQ(shape(m->allTemplatesForType("lipstick")), (QStringList{"lip_1", "Rose", "rose"}));
    m->stop();
}

TEST_F(ManagerTest, NodeAccessors)
{
    EXPECT_TRUE(MakeupTemplateManager::isDefault(builtIn("a")));
    // The id decides: 0 counts as a default template even when it is built by server(), and 5 does
    // not.
    EXPECT_TRUE(MakeupTemplateManager::isDefault(server("a", 0, false, false)));
    EXPECT_FALSE(MakeupTemplateManager::isDefault(server("a", 5, false, false)));
    EXPECT_EQ(MakeupTemplateManager::iconPath(builtIn("a")), "a/icon.png");
    EXPECT_FALSE(MakeupTemplateManager::isNew(builtIn("a")));
    EXPECT_TRUE(MakeupTemplateManager::locked(server("a", 5, true, false)));
    EXPECT_EQ(MakeupTemplateManager::GetMakeupSubPath("blush/a/1.txt", builtIn("a")),
              resources.path() + "/makeup.bundle/makeup/blush/a/1.txt");
}

TEST_F(ManagerTest, SelectingANewTemplateCountsDownAndRewritesTheFirstNameMatch)
{
    auto m = manager();
    struct Step {
        qint64 counterBefore;
        int index;
        bool result;
        qint64 counterAfter;
    };
    // Step by step: index 2 is new, so it is cleared and the counter goes from 1 to 0. Selecting
    // it again changes nothing, and 5 stays 5. Index 1 is still new, so 5 becomes 4. Index 0 was
    // never new.
    const Step steps[] = {{1, 2, true, 0}, {5, 2, false, 5}, {5, 1, true, 4}, {0, 0, false, 0}};
    int rewrites = 0;
    for (const Step& s : steps) {
        // The counter is set afresh for each step, so counterAfter shows what that one selection
        // did.
        context->settings()->setObject(s.counterBefore, kMakeupNewTemplateNumber);
        EXPECT_EQ(m->selectTemplate("lipstick", s.index), s.result);
        if (s.result) {
            EXPECT_TRUE(waitRewrite(*m, 1)) << ++rewrites;
        }
        EXPECT_EQ(context->settings()->integerForKey(kMakeupNewTemplateNumber), s.counterAfter);
    }
    // "rose" (index 2) and "Rose" (index 1) differ only in case: each clear hit the first in the file.
    const QVariantList file = index("lipstick");
    // The second rewrite looked for "rose" or "Rose" and again ended at file[1], so file[2] keeps
    // its flag although both selections succeeded. The copy in memory is cleared by index, which
    // is why the count below is 0.
    EXPECT_FALSE(file[1].toMap().value("isNew").toBool());
    EXPECT_TRUE(file[2].toMap().value("isNew").toBool());
    EXPECT_EQ(m->typeNewTemplateNumber("lipstick"), 0);  // both cleared in memory
}

TEST_F(ManagerTest, IndexRewritesNeverInterleave)
{
    // Two managers over the same index hold the one lock the context owns.
    auto a = manager(), b = manager();
    // Addresses are compared, because two separate mutexes would each lock without complaint and
    // protect nothing between the managers.
    ASSERT_EQ(&a->indexLock(), context->templateIndexLock().get());
    ASSERT_EQ(&b->indexLock(), &a->indexLock());
    std::atomic<int> inside{0}, overlaps{0};
    auto job = [&](MakeupTemplateManager* m) {
        for (int i = 0; i < 20; ++i) {
            // The lock has to cover both the read and the save. If it covered the save alone, both
            // threads could read the same list and the later save would drop the other's entry.
            std::lock_guard<std::mutex> g(m->indexLock());
            if (++inside > 1) ++overlaps;
            auto list = ResourceUtility::GetMakeupTemplateIndices("blush").value();
            list << builtIn(QString("n%1").arg(list.size()));
            ResourceUtility::saveTemplatesUnderPath("blush", list);
            // Comes before the guard is released at the end of the loop body, so the next holder
            // starts again from 0.
            --inside;
        }
    };
    std::thread ta(job, a.get()), tb(job, b.get());
    ta.join();
    tb.join();
    EXPECT_EQ(overlaps.load(), 0);
    // The 2 templates from SetUp plus 2 threads times 20 entries.
    EXPECT_EQ(index("blush").size(), 42);  // no lost update
}

TEST_F(ManagerTest, RewriteWaitsForTheSharedLock)
{
    auto a = manager();
    context->settings()->setObject(qint64(1), kMakeupNewTemplateNumber);
    QSignalSpy rewritten(a.get(), &MakeupTemplateManager::indexRewritten);
    {
        // Another manager's rewrite under way: this one's waits for it.
        std::lock_guard<std::mutex> held(*context->templateIndexLock());
        // Returns true while this thread holds the mutex, so selecting does not wait for the file;
        // the rewrite takes the lock elsewhere and later.
        ASSERT_TRUE(a->selectTemplate("lipstick", 1));
        EXPECT_FALSE(lv::test::waitUntil([&] { return rewritten.count() > 0; }, 0.3));
        // With the lock held, the file must still have the old flag even though the selection has
        // already been accepted.
        EXPECT_TRUE(index("lipstick")[1].toMap().value("isNew").toBool());
    }
    EXPECT_TRUE(lv::test::waitUntil([&] { return rewritten.count() > 0; }, 5));
    EXPECT_FALSE(index("lipstick")[1].toMap().value("isNew").toBool());
}

TEST_F(ManagerTest, PendingUnlockIsGrantedOnlyAfterFiveSeconds)
{
    auto m = manager();
    m->start();
    QVariantMap posted;
    // The observer writes to a local variable, so an empty map means that no unlock was announced.
    center.addObserver(lv::makeup::kTemplateUnlocked, nullptr, [&](const lv::Notification& n) { posted = n.userInfo; });
    QSignalSpy unlocked(m.get(), &MakeupTemplateManager::templateUnlocked);

    // Back after 3 s: dropped, still locked.
    EXPECT_FALSE(m->tryUnlockTemplate("eye_shadow", 22));
    clock.advance(3);
    center.post(lv::makeup::kWillEnterForeground);
    // The early return also removes the stored try. Waiting longer afterwards would not grant it;
    // the user has to try again.
    EXPECT_FALSE(context->settings()->objectForKey(kMakeupTryUnlockTemplate).isValid());
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(unlocked.count(), 0);
    EXPECT_TRUE(index("eye_shadow")[2].toMap().value("locked").toBool());

    // A second try replaces the first; back after 6 s: unlocked in memory and in the file.
    m->tryUnlockTemplate("eye_shadow", 21);
    m->tryUnlockTemplate("eye_shadow", 22);
    clock.advance(6);
    center.post(lv::makeup::kWillEnterForeground);
    // The complete list of events: neither the dropped try nor the replaced one for 21 was
    // reported.
    EXPECT_EQ(events, QStringList{"makeup_unlocked:22"});
    EXPECT_EQ(posted.value("function").toString(), "eye_shadow");
    EXPECT_EQ(posted.value("templateId").toLongLong(), 22);
    EXPECT_TRUE(posted.contains("time"));
    ASSERT_EQ(unlocked.count(), 1);
    EXPECT_EQ(unlocked[0][0].toString(), "eye_shadow");
    EXPECT_EQ(unlocked[0][1].toLongLong(), 22);
    // Memory is already unlocked when post() returns, but the file follows later, hence the wait
    // before reading it.
    EXPECT_FALSE(MakeupTemplateManager::locked(m->allTemplatesForType("eye_shadow")->at(2).toMap()));
    ASSERT_TRUE(waitRewrite(*m));
    EXPECT_FALSE(index("eye_shadow")[2].toMap().value("locked").toBool());
    m->stop();
}

// On the desktop the store opens in the browser: the window getting the focus
// back is the return that grants the template.
TEST_F(ManagerTest, PendingUnlockIsGrantedWhenTheProgramIsActiveAgain)
{
    auto m = manager();
    m->start();
    QSignalSpy unlocked(m.get(), &MakeupTemplateManager::templateUnlocked);
    m->tryUnlockTemplate("eye_shadow", 22);
    clock.advance(8);
    center.post(lv::makeup::kDidBecomeActive);
    ASSERT_EQ(unlocked.count(), 1);
    EXPECT_FALSE(MakeupTemplateManager::locked(m->allTemplatesForType("eye_shadow")->at(2).toMap()));
    // The first return used up the stored try, so a second one finds nothing to grant.
    center.post(lv::makeup::kDidBecomeActive);
    EXPECT_EQ(unlocked.count(), 1) << "granted once";
    ASSERT_TRUE(waitRewrite(*m));
    m->stop();
}

TEST_F(ManagerTest, PendingUnlockSurvivesARestartAndSparesTheCustomEntry)
{
    context->workflow()->setNivolaFaceType(DataSourceController::FaceType::MakeupDesign);
    ASSERT_TRUE(ResourceUtility::saveTemplatesUnderPath("blush", {builtIn("blush_1"), server("b", 41, true, false)}));
    // This manager is destroyed at the end of the statement. What is left of the try is in the
    // settings, where the next manager finds it.
    manager()->tryUnlockTemplate("blush", 41);
    clock.advance(60);
    auto m = manager();
    m->start();  // the page opens later: granted at once
    const QStringList s = shape(m->allTemplatesForType("blush"));
    EXPECT_EQ(s, (QStringList{"blush_1", "custom", "b"}));
    // The custom entry exists in memory and not in the file, so template "b" is index 2 here and
    // index 1 in the file below. An unlock that used the list position for both would change the
    // wrong entry.
    EXPECT_FALSE(MakeupTemplateManager::locked(m->allTemplatesForType("blush")->at(2).toMap()));
    EXPECT_TRUE(m->allTemplatesForType("blush")->at(1).toMap().value("custom").toBool());
    ASSERT_TRUE(waitRewrite(*m));
    EXPECT_FALSE(index("blush")[1].toMap().value("locked").toBool());
    m->stop();
}
